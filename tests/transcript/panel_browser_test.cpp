// The status page in a real browser: headless Chromium loads it from the running program, runs
// its script, and the test reads the document as the script left it (--dump-dom) or takes a
// picture of it (--screenshot). What the page must show is checked there: the stock, both print
// slots with their page and progress, a stopped job, the wait queue with its marks, the users,
// the last twenty events newest first, updates without a reload, and every name as text.
//
// Chromium is found through NETPRINTER_CHROMIUM or as chromium on the PATH; without it these
// tests are skipped. NETPRINTER_SCREENSHOT=FILE copies the picture of two jobs printing to FILE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

std::string Find_Chromium() {
  if (const char* set = std::getenv("NETPRINTER_CHROMIUM"); set && *set) {
    return ::access(set, X_OK) == 0 ? set : "";
  }
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::size_t at = 0;
    while (at <= folders.size()) {
      const std::size_t end = std::min(folders.find(':', at), folders.size());
      const std::string candidate = folders.substr(at, end - at) + "/" + name;
      if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
  }
  return "";
}

const char* const no_chromium =
    "no Chromium: install Debian's chromium (apt-get install chromium) or set "
    "NETPRINTER_CHROMIUM to a Chromium binary";

// A folder of its own for each browser run, so no run sees another's profile.
class Profile_Folder {
 public:
  Profile_Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/netprinter-chromium-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Profile_Folder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Profile_Folder(const Profile_Folder&) = delete;
  Profile_Folder& operator=(const Profile_Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Browser_Run {
  bool ok = false;
  std::string out;  // the document, for a dump
  std::string log;  // the browser's messages, the page's console among them
};

// Runs headless Chromium on `url` with `extra` arguments; `budget_ms` of page time (virtual
// time, which runs on at once while nothing is pending) pass before it dumps or shoots.
Browser_Run Run_Browser(const std::string& chromium, const std::string& url,
                        std::vector<std::string> extra, int budget_ms) {
  Profile_Folder profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path(),
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--virtual-time-budget=" + std::to_string(budget_ms)};
  // Chromium's sandbox refuses to run as root.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  const Program_Run run = Run_Program(
      {.args = args, .dir = profile.path(), .time_limit_seconds = 60, .program = chromium});
  return {!run.timed_out && run.status == 0, run.out, run.err};
}

Browser_Run Dump(const std::string& chromium, const std::string& url, int budget_ms = 1000) {
  return Run_Browser(chromium, url, {"--dump-dom"}, budget_ms);
}

bool Shoot(const std::string& chromium, const std::string& url, const std::string& png) {
  return Run_Browser(chromium, url, {"--screenshot=" + png, "--window-size=1200,460"}, 1000).ok;
}

// What the page wrote on its console, one line a message: script errors and refusals of its own
// policy; "" when it wrote nothing.
std::string Console_Messages(const std::string& log) {
  std::string messages;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    if (line.find(":CONSOLE") != std::string::npos) messages += line + "\n";
    at = end + 1;
  }
  return messages;
}

// The markup of one print slot in a dumped document, or "".
std::string Slot_Markup(const std::string& dom, int slot) {
  const std::size_t at = dom.find("<article class=\"slot\" id=\"slot-" + std::to_string(slot));
  if (at == std::string::npos) return "";
  const std::size_t end = dom.find("</article>", at);
  return end == std::string::npos ? "" : dom.substr(at, end - at);
}

std::string First_Match(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// What a slot shows.
struct Slot_Shown {
  std::string state, file, user;
  int page = 0, pages = 0;
  double fill = -1;  // the progress bar's width in per cent
};

Slot_Shown Slot_Of(const std::string& dom, int slot) {
  const std::string markup = Slot_Markup(dom, slot);
  Slot_Shown shown;
  shown.state = First_Match(markup, R"re(data-state="([a-z]+)")re");
  shown.file = First_Match(markup, R"(<dd class="file">([^<]*)</dd>)");
  shown.user = First_Match(markup, R"(<dd class="user">([^<]*)</dd>)");
  std::smatch match;
  if (std::regex_search(markup, match, std::regex(R"(<p class="pages">page (\d+) of (\d+)</p>)"))) {
    shown.page = std::stoi(match[1].str());
    shown.pages = std::stoi(match[2].str());
  }
  const std::string fill = First_Match(markup, R"(class="fill" style="width: ([0-9.]+)%;")");
  if (!fill.empty()) shown.fill = std::stod(fill);
  return shown;
}

// The texts of the events, newest first.
std::vector<std::string> Events_Shown(const std::string& dom) {
  std::vector<std::string> events;
  const std::regex item(
      R"re(<li data-kind="([a-z]+)"><span class="time">\d\d:\d\d:\d\d</span>)re"
      R"re(<span class="kind">[a-z]+</span><span class="what">([^<]*)</span></li>)re");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), item); it != std::sregex_iterator();
       ++it) {
    events.push_back((*it)[1].str() + ": " + (*it)[2].str());
  }
  return events;
}

// A text of `pages` full pages whose every page begins with a long run of tabs, which take no
// column and no ink: each page takes the worker a second or two to write (it appends byte by
// byte), so a page stays on the screen long enough to be seen on a slow machine too.
std::string Slow_Pages(int pages) {
  std::string text;
  for (int page = 0; page < pages; ++page) {
    text += std::string(300000, '\t') + Repeat("abcdefghi\n", 9);
  }
  return text;
}

// Two jobs printing (kim's report in slot 0, three slow pages; lee's minutes in slot 1, eight
// pages), sam's letter waiting in the queue, and a refused request.
class Two_Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = Find_Chromium();
    if (chromium_.empty()) GTEST_SKIP() << no_chromium;
    Write_File("consumables.txt", "3000 100");
    Write_File("registereduser.txt", "kim\nlee\nsam");
    Write_File("waitqueue.txt", "");
    Write_File("report.txt", Slow_Pages(3));
    Write_File("minutes.txt", Repeat("agreed on\n", 72));
    Write_File("letter.txt", "Dear Lee,\nSee you.\n");
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir_.path(), .time_limit_seconds = 120});
    const std::optional<std::uint16_t> port = Wait_For_Panel(*session_);
    ASSERT_TRUE(port) << session_->Err();
    port_ = *port;
    url_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
    session_->Type("kim report.txt\nlee minutes.txt\nsam letter.txt\nnobody letter.txt\n");
    ASSERT_TRUE(session_->Read_Until(
        [](const std::string& out) { return out.find("Not registered User") != std::string::npos; },
        std::chrono::seconds(30)));
  }

  Scratch_Dir dir_;
  std::string chromium_;
  std::unique_ptr<Program_Session> session_;
  std::uint16_t port_ = 0;
  std::string url_;
};

TEST_F(Two_Jobs, PageShowsStockSlotsQueueUsersEvents) {
  // While the test holds the folder's lock, a job that has written its pages waits for it to
  // settle: the report stays in its slot, however long the browser takes to start.
  Folder_Lock_Held hold(dir_.path());
  const Browser_Run page = Dump(chromium_, url_);
  hold.Release();
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "") << "the page's console";

  // The stock after both charges (243 ink and 3 sheets, 576 and 8), against the limits, as
  // numbers and as the share of each gauge's arc.
  EXPECT_NE(dom.find(R"(<span class="value" id="ink-value">2181 / 3000 units</span>)"),
            std::string::npos);
  EXPECT_NE(dom.find(R"(<span class="value" id="paper-value">89 / 100 sheets</span>)"),
            std::string::npos);
  EXPECT_EQ(
      First_Match(dom, R"(id="ink-gauge">[\s\S]*?class="level"[^>]*stroke-dasharray: ([0-9.]+))"),
      "72.7");
  EXPECT_EQ(
      First_Match(dom, R"(id="paper-gauge">[\s\S]*?class="level"[^>]*stroke-dasharray: ([0-9.]+))"),
      "89");

  const Slot_Shown report = Slot_Of(dom, 0);
  EXPECT_EQ(report.state, "printing");
  EXPECT_EQ(report.file, "report.txt");
  EXPECT_EQ(report.user, "kim");
  EXPECT_EQ(report.pages, 3);
  EXPECT_GE(report.page, 1);
  EXPECT_GE(report.fill, 0);
  const Slot_Shown minutes = Slot_Of(dom, 1);
  EXPECT_EQ(minutes.state, "printing");
  EXPECT_EQ(minutes.file, "minutes.txt");
  EXPECT_EQ(minutes.user, "lee");
  EXPECT_EQ(minutes.pages, 8);

  // Oldest first; the two that print are marked so, the letter that no worker prints waits.
  EXPECT_NE(
      dom.find(R"(<ol id="queue" class="names">)"
               R"(<li class="printing">report.txt<span class="tag printing">printing</span></li>)"
               R"(<li class="printing">minutes.txt<span class="tag printing">printing</span></li>)"
               R"(<li class="waiting">letter.txt<span class="tag waiting">waiting</span></li>)"
               R"(</ol>)"),
      std::string::npos)
      << dom;
  EXPECT_NE(dom.find(R"(<p id="admissible" class="note">admits 3 more jobs</p>)"),
            std::string::npos);
  EXPECT_NE(dom.find(R"(<span class="count" id="users-count">(3)</span>)"), std::string::npos);
  EXPECT_NE(dom.find(R"(<ol id="users" class="names"><li>kim</li><li>lee</li><li>sam</li></ol>)"),
            std::string::npos);

  const std::vector<std::string> expected_events = {
      "refused: nobody letter.txt: unregistered",
      "admitted: sam printing letter.txt: ink 15, paper 1 (waiting for a worker)",
      "admitted: lee printing minutes.txt: ink 576, paper 8",
      "admitted: kim printing report.txt: ink 243, paper 3",
  };
  EXPECT_EQ(Events_Shown(dom), expected_events);
  EXPECT_NE(dom.find(R"(id="problems-card" hidden="")"), std::string::npos) << "a problem shown";
  EXPECT_NE(dom.find(R"(<p id="connection" class="connection">live, updated )"), std::string::npos);

  // Looking showed up nowhere but in the address line.
  EXPECT_EQ(session_->Err(), Panel_Line(port_));
}

// The page count of slot 0 goes on while the page is read again and again, and its bar grows.
// The picture is taken between the reads, while both jobs print.
TEST_F(Two_Jobs, PageCountAdvancesAsTheJobPrints) {
  const std::string png = dir_.path() + "/status-page.png";
  std::optional<Slot_Shown> first;
  std::optional<Slot_Shown> later;
  bool shot = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!later && std::chrono::steady_clock::now() < give_up) {
    const Browser_Run page = Dump(chromium_, url_);
    ASSERT_TRUE(page.ok) << page.log;
    const Slot_Shown slot = Slot_Of(page.out, 0);
    if (slot.state != "printing" || slot.file != "report.txt") break;  // the job has ended
    ASSERT_EQ(slot.pages, 3);
    if (!first) {
      first = slot;
    } else if (slot.page > first->page) {
      later = slot;
    }
    if (!shot) shot = Shoot(chromium_, url_, png);
  }
  ASSERT_TRUE(first) << "the job was never seen printing";
  ASSERT_TRUE(later) << "the page stayed at page " << first->page << " of 3";
  EXPECT_GT(later->fill, first->fill);

  ASSERT_TRUE(shot);
  const std::optional<std::string> picture = Read_File(png);
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->size(), 1000u);
  EXPECT_EQ(picture->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "not a PNG";
  if (const char* keep = std::getenv("NETPRINTER_SCREENSHOT"); keep && *keep) {
    Write_File(keep, *picture);
  }

  // The report need not print on (on a slow machine its pages take long): it is stopped and its
  // name stays queued with the letter's (unless it ended just before the stop came); the minutes
  // print to their end.
  session_->Type("stop\n");
  session_->End_Input();
  const Program_Run run = session_->Wait();
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(port_));
  const std::string queue = Read_File("waitqueue.txt").value_or("");
  EXPECT_TRUE(queue == "report.txt\nletter.txt" || queue == "letter.txt") << queue;
  std::string minutes;
  for (int page = 1; page <= 8; ++page) minutes += Repeat("agreed on\n", 9) + Page_Banner(page + 1);
  EXPECT_EQ(Read_File("result_of_minutes.txt"), minutes);
}

// A stopped job stays in its slot, marked as stopped, and its name waits in the queue; the
// event list holds the last twenty, newest first.
TEST(Panel_Browser, StoppedJobAndLastTwentyEvents) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Write_File("long.txt", Repeat("abcdefghi\n", 90));
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();

  // Twenty-two refusals, the job, its stop, and the stop's own request for a missing file.
  std::string input;
  for (int i = 1; i <= 22; ++i) input += "kim f" + std::to_string(100 + i).substr(1) + ".txt\n";
  session.Type(input + "kim long.txt\nstop last.txt\n");
  ASSERT_TRUE(session.Read_Until(
      [](const std::string& out) {
        const std::size_t stop = out.find("Stop Button");
        return stop != std::string::npos &&
               out.find("File is not exist", stop) != std::string::npos;
      },
      std::chrono::seconds(30)));

  const Browser_Run page = Dump(chromium, "http://127.0.0.1:" + std::to_string(*port) + "/");
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "");

  const Slot_Shown stopped = Slot_Of(dom, 0);
  EXPECT_EQ(stopped.state, "stopped");
  EXPECT_NE(Slot_Markup(dom, 0).find(R"(<p class="state">stopped</p>)"), std::string::npos);
  EXPECT_EQ(stopped.file, "long.txt");
  EXPECT_EQ(stopped.user, "kim");
  EXPECT_EQ(stopped.pages, 10);
  EXPECT_EQ(Slot_Of(dom, 1).state, "idle");
  EXPECT_NE(
      dom.find(R"(<li class="waiting">long.txt<span class="tag waiting">waiting</span></li>)"),
      std::string::npos);

  std::vector<std::string> expected = {
      "refused: stop last.txt: file missing",
      "stopped: kim long.txt stopped by stop",
      "admitted: kim printing long.txt: ink 810, paper 10",
  };
  for (int i = 22; expected.size() < 20; --i) {
    expected.push_back("refused: kim f" + std::to_string(100 + i).substr(1) + ".txt: file missing");
  }
  EXPECT_EQ(Events_Shown(dom), expected);

  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
}

// Long lists show their first 500 names and say how many more there are: the registry and a
// queue that has grown by hand alike.
TEST(Panel_Browser, LongListsShowTheirFirstNamesAndACount) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  std::string users, queue;
  for (int i = 1; i <= 620; ++i) users += "user" + std::to_string(i) + "\n";
  for (int i = 1; i <= 503; ++i) queue += "file" + std::to_string(i) + ".txt\n";
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", users);
  Write_File("waitqueue.txt", queue);
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();

  const Browser_Run page = Dump(chromium, "http://127.0.0.1:" + std::to_string(*port) + "/");
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "");
  auto list = [&](const std::string& id) {
    const std::size_t at = dom.find("<ol id=\"" + id + "\"");
    const std::size_t end = dom.find("</ol>", at);
    return at == std::string::npos || end == std::string::npos ? "" : dom.substr(at, end - at);
  };
  const std::string shown_users = list("users");
  EXPECT_EQ(Count_Of(shown_users, "<li>"), 500u);
  EXPECT_NE(shown_users.find("<li>user500</li><li class=\"more\">\u2026 and 120 more</li>"),
            std::string::npos);
  const std::string shown_queue = list("queue");
  EXPECT_EQ(Count_Of(shown_queue, "<li class=\"waiting\">"), 500u);
  EXPECT_NE(shown_queue.find("<span class=\"tag waiting\">waiting</span></li>"
                             "<li class=\"more\">\u2026 and 3 more</li>"),
            std::string::npos);
  EXPECT_NE(dom.find("<span class=\"count\" id=\"queue-count\">(503)</span>"), std::string::npos);

  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
}

// The page reads /status.json again and again, at least twice a second, without loading itself
// again. A small relay between the browser and the program counts the requests; in the browser's
// virtual time three seconds of the page pass exactly, however busy the machine.
TEST(Panel_Browser, PollsTwiceASecondWithoutReload) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  // No ink and little paper: an empty gauge and a low one.
  Write_File("consumables.txt", "0 10");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();

  Http_Relay relay(*port);
  const std::uint16_t relay_port = relay.Port();

  const Browser_Run page =
      Dump(chromium, "http://127.0.0.1:" + std::to_string(relay_port) + "/", 3000);
  relay.Stop();
  ASSERT_TRUE(page.ok) << page.log;
  EXPECT_EQ(relay.Asked("/"), 1);
  EXPECT_GE(relay.Asked("/status.json"), 6) << "fewer than two reads a second";
  EXPECT_NE(page.out.find(R"(<span class="value" id="ink-value">0 / 3000 units</span>)"),
            std::string::npos);
  EXPECT_NE(page.out.find(R"(<figure class="gauge low empty" id="ink-gauge">)"), std::string::npos);
  EXPECT_NE(page.out.find(R"(<figure class="gauge low" id="paper-gauge">)"), std::string::npos);

  session.End_Input();
  EXPECT_EQ(session.Wait().status, 0);
}

// ---------------------------------------------------------------------------------------------
// Names are data. A user or a file whose name is markup, quotes, entities or bytes that are not
// UTF-8 prints, and the page shows the name as text everywhere it appears: no element, attribute
// or handler comes of it.

struct Injection_Case {
  std::string name;
  std::string user;        // as registered and typed
  std::string file;        // as typed; a name with a '/' lies in a folder of that name
  std::string shown_user;  // as the dumped document must hold it
  std::string shown_file;
};

void PrintTo(const Injection_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Injection_Case> Injection_Cases() {
  return {
      {"img in user", "<img/src=x/onerror=alert(1)>", "job.txt",
       "&lt;img/src=x/onerror=alert(1)&gt;", "job.txt"},
      {"svg in file", "kim", "\"><svg/onload=alert(1)>.txt", "kim",
       "\"&gt;&lt;svg/onload=alert(1)&gt;.txt"},
      {"script in user", "<script>alert(1)</script>", "job.txt",
       "&lt;script&gt;alert(1)&lt;/script&gt;", "job.txt"},
      {"quotes", "o'neil\"s", "it's\"quoted\".txt", "o'neil\"s", "it's\"quoted\".txt"},
      {"entities", "&lt;b&gt;", "&amp;.txt", "&amp;lt;b&amp;gt;", "&amp;amp;.txt"},
      {"not utf8",
       "b\xFF"
       "d",
       "caf\xE9.txt",
       "b\xEF\xBF\xBD"
       "d",
       "caf\xEF\xBF\xBD.txt"},
  };
}

// The elements the page itself is made of.
const std::vector<std::string> page_elements = {
    "html", "head",    "meta",    "title", "link", "script", "body", "header", "h1",
    "p",    "main",    "section", "h2",    "div",  "figure", "svg",  "path",   "figcaption",
    "span", "article", "h3",      "dl",    "dt",   "dd",     "ol",   "li",     "ul"};

class Panel_Injection : public ::testing::TestWithParam<Injection_Case> {};

TEST_P(Panel_Injection, NamesStayText) {
  const Injection_Case& c = GetParam();
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "lee\n" + c.user);
  Write_File("waitqueue.txt", "");
  if (const std::size_t slash = c.file.rfind('/'); slash != std::string::npos) {
    std::filesystem::create_directories(c.file.substr(0, slash));
    std::filesystem::create_directories("result_of_" + c.file.substr(0, slash));
  }
  Write_File(c.file, Repeat("abcdefghi\n", 90));
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  session.Type(c.user + " " + c.file + "\n");
  ASSERT_TRUE(session.Read_Until(
      [](const std::string& out) { return out.find("3.Printing") != std::string::npos; },
      std::chrono::seconds(30)))
      << Visible(session.Out());

  // The job stays in its slot, however slow the browser: see Two_Jobs.
  Folder_Lock_Held hold(dir.path());
  const Browser_Run page = Dump(chromium, "http://127.0.0.1:" + std::to_string(*port) + "/");
  hold.Release();
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "");

  // The names, as text, wherever the page shows them.
  EXPECT_EQ(Slot_Of(dom, 0).user, c.shown_user) << dom;
  EXPECT_EQ(Slot_Of(dom, 0).file, c.shown_file) << dom;
  EXPECT_NE(dom.find("<li>" + c.shown_user + "</li>"), std::string::npos) << "users: " << dom;
  EXPECT_NE(dom.find("<li class=\"printing\">" + c.shown_file + "<span"), std::string::npos)
      << "queue: " << dom;
  const std::vector<std::string> events = Events_Shown(dom);
  ASSERT_EQ(events.size(), 1u) << dom;
  EXPECT_EQ(events[0],
            "admitted: " + c.shown_user + " printing " + c.shown_file + ": ink 810, paper 10");

  // Nothing but the page's own elements, and no handler on any of them.
  const std::regex tag(R"re(<([a-zA-Z][a-zA-Z0-9-]*)([^>]*)>)re");
  const std::regex handler(R"re(\son[a-zA-Z]+\s*=)re");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tag); it != std::sregex_iterator();
       ++it) {
    std::string element = (*it)[1].str();
    for (char& letter : element) letter = static_cast<char>(std::tolower(letter));
    EXPECT_NE(std::find(page_elements.begin(), page_elements.end(), element), page_elements.end())
        << "an element the page does not make: " << it->str();
    EXPECT_FALSE(std::regex_search((*it)[2].str(), handler)) << "a handler: " << it->str();
  }
  EXPECT_EQ(Count_Of(dom, "<img"), 0u);
  EXPECT_EQ(Count_Of(dom, "<svg"), 2u) << "the two gauges are the page's only pictures";
  EXPECT_EQ(Count_Of(dom, "<script"), 1u);

  session.Type("stop\n");
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
}

INSTANTIATE_TEST_SUITE_P(Names, Panel_Injection, ::testing::ValuesIn(Injection_Cases()),
                         Case_Name());

}  // namespace
