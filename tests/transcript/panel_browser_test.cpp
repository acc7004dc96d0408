// The status page in a real browser: headless Chromium loads it from the running program, runs
// its script, and the test reads the document as the script left it (--dump-dom) or takes a
// picture of it (--screenshot). What the page must show is checked there: the stock, both print
// slots with their page and progress, a stopped job, the wait queue with its marks, the users,
// the last twenty events newest first, updates without a reload, and every name as text.
//
// Chromium is found through NETPRINTER_CHROMIUM or as chromium on the PATH; without it these
// tests are skipped. NETPRINTER_SCREENSHOT=FILE copies the picture of two jobs printing to FILE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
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
                        std::vector<std::string> extra, int budget_ms,
                        std::map<std::string, std::string> env = {}) {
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
                                   "--v=0"};
  // Without a budget the page runs on the machine's clock, a read that waits for its answer
  // included, and the document is taken once the page has loaded.
  if (budget_ms > 0) args.push_back("--virtual-time-budget=" + std::to_string(budget_ms));
  // Chromium's sandbox refuses to run as root.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  const Program_Run run = Run_Program({.args = args,
                                       .dir = profile.path(),
                                       .env = std::move(env),
                                       .time_limit_seconds = 60,
                                       .program = chromium});
  return {!run.timed_out && run.status == 0, run.out, run.err};
}

Browser_Run Dump(const std::string& chromium, const std::string& url, int budget_ms = 1000) {
  return Run_Browser(chromium, url, {"--dump-dom"}, budget_ms);
}

bool Shoot(const std::string& chromium, const std::string& url, const std::string& png) {
  return Run_Browser(chromium, url, {"--screenshot=" + png, "--window-size=1200,640"}, 1000).ok;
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
  int page = 0, pages = 0, printed = -1;
  double fill = -1;  // the progress bar's width in per cent
};

Slot_Shown Slot_Of(const std::string& dom, int slot) {
  const std::string markup = Slot_Markup(dom, slot);
  Slot_Shown shown;
  shown.state = First_Match(markup, R"re(data-state="([a-z]+)")re");
  shown.file = First_Match(markup, R"(<dd class="file">([^<]*)</dd>)");
  shown.user = First_Match(markup, R"(<dd class="user">([^<]*)</dd>)");
  std::smatch match;
  // "7 of 40 pages printed, printing page 8": the page is the one under way, or the last
  // printed when none is.
  if (std::regex_search(markup, match,
                        std::regex(R"(<p class="pages">(\d+) of (\d+) pages? printed)"
                                   R"((?:, printing page (\d+))?</p>)"))) {
    shown.printed = std::stoi(match[1].str());
    shown.pages = std::stoi(match[2].str());
    shown.page = match[3].matched ? std::stoi(match[3].str()) : shown.printed;
  }
  const std::string fill = First_Match(markup, R"(class="fill" style="width: ([0-9.]+)%;")");
  if (!fill.empty()) shown.fill = std::stod(fill);
  return shown;
}

// The texts of the events, newest first.
std::vector<std::string> Events_Shown(const std::string& shown_dom) {
  std::vector<std::string> events;
  // Each name of an event is a run of its own (<bdi>): read as the text it is.
  const std::string dom = std::regex_replace(shown_dom, std::regex("</?bdi>"), "");
  const std::regex item(
      R"re(<li data-kind="([a-z]+)"><span class="time">\d\d:\d\d:\d\d</span>)re"
      R"re(<span class="kind">[a-z]+</span><span class="what">([^<]*)</span></li>)re");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), item); it != std::sregex_iterator();
       ++it) {
    events.push_back((*it)[1].str() + ": " + (*it)[2].str());
  }
  return events;
}

// What every probe starts with (the page's own probe, or one in the page around it at /frame).
// When(test, then) runs `then` once `test` holds (looked at every
// 50 ms of page time); Answers() is how many answers to /status.json the page has had; Note(key,
// value) records a finding and Report() writes them all into <pre id="probe"> as "key=value"
// lines. Contrast(where) records the lowest contrast of any text on the page, and each text
// under the WCAG AA ratio (4.5:1, 3:1 for large text), under "where".
const char* const probe_library = R"js(
"use strict";
const probe_notes = [];
function Note(key, value) { probe_notes.push(key + "=" + value); }
function Report() {
  // In a frame, into the page around it: the dump is of that page.
  const target = window.parent !== window ? window.parent.document : document;
  const pre = target.createElement("pre");
  pre.id = "probe";
  pre.textContent = probe_notes.join("\n");
  target.body.appendChild(pre);
}
function When(test, then, tries = 400) {
  if (test()) then();
  else if (tries > 0) setTimeout(() => When(test, then, tries - 1), 50);
  else { Note("timeout", "yes"); Report(); }
}
let probe_answers = 0;
const probe_fetch = window.fetch;
window.fetch = function (...args) {
  return probe_fetch.apply(this, args).then(response => { ++probe_answers; return response; });
};
function Answers() { return probe_answers; }
function Rgb(text) {
  const parts = text.match(/rgba?\(([^)]*)\)/)[1].split(/[\s,\/]+/).filter(p => p).map(Number);
  return {r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1};
}
function Luminance(c) {
  const f = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
}
function Background(element) {
  for (let e = element; e; e = e.parentElement) {
    const c = Rgb(getComputedStyle(e).backgroundColor);
    if (c.a > 0) return c;
  }
  return {r: 255, g: 255, b: 255, a: 1};
}
function Name_Of(element) {
  return element.tagName.toLowerCase() + (element.id ? "#" + element.id : "") +
         (element.className && typeof element.className === "string" ?
          "." + element.className.split(" ").join(".") : "");
}
function Contrast(where) {
  let lowest = 100;
  const failing = [];
  for (const element of document.body.querySelectorAll("*")) {
    if (element.id === "probe" || element.closest("[hidden]") || element.closest("svg")) continue;
    const own = Array.from(element.childNodes).some(n => n.nodeType === 3 && n.textContent.trim());
    if (!own || element.getClientRects().length === 0) continue;
    const style = getComputedStyle(element);
    const fg = Luminance(Rgb(style.color));
    const bg = Luminance(Background(element));
    const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    lowest = Math.min(lowest, ratio);
    if (ratio < (large ? 3 : 4.5)) failing.push(Name_Of(element) + ":" + ratio.toFixed(2));
  }
  Note(where + "_lowest_contrast", lowest.toFixed(2));
  Note(where + "_failing_contrast", failing.join(","));
}
)js";

// The relay between the browser and the program (see Http_Relay), which counts what the page
// asks for and can run a test's step at a given read of /status.json or add a probe to the page.
// A probe here is the probe library and the test's script after it.
using Relay_Options = Http_Relay_Options;

class Relay : public Http_Relay {
 public:
  explicit Relay(std::uint16_t program_port, Relay_Options options = {})
      : Http_Relay(program_port, With_Library(std::move(options))) {}

  int Page_Loads() const { return Asked("/"); }
  int Status_Reads() const { return Asked("/status.json"); }

 private:
  static Relay_Options With_Library(Relay_Options options) {
    if (!options.probe.empty()) options.probe = probe_library + options.probe;
    return options;
  }
};

// The probe's findings in a dumped document, by key.
std::map<std::string, std::string> Probe_Findings(const std::string& dom) {
  std::map<std::string, std::string> found;
  const std::size_t at = dom.find("<pre id=\"probe\">");
  if (at == std::string::npos) return found;
  const std::size_t begin = at + std::string("<pre id=\"probe\">").size();
  std::string text = dom.substr(begin, dom.find("</pre>", begin) - begin);
  for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (std::size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1)) {
      text.replace(e, entity.size(), plain);
    }
  }
  std::size_t line = 0;
  while (line < text.size()) {
    const std::size_t end = std::min(text.find('\n', line), text.size());
    const std::string entry = text.substr(line, end - line);
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) found[entry.substr(0, equals)] = entry.substr(equals + 1);
    line = end + 1;
  }
  return found;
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

// Text or an attribute's value of a dumped document as the characters it stands for.
std::string Unescaped(std::string text) {
  for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}}) {
    for (std::size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1)) {
      text.replace(e, entity.size(), plain);
    }
  }
  return text;
}

// The rows of a job list ("jobs", or "finished" for the jobs that ended last):
// "number|ID|file|state|pages|detail".
std::vector<std::string> Jobs_Shown(const std::string& dom, const std::string& id = "jobs") {
  std::vector<std::string> jobs;
  const std::size_t at = dom.find("<tbody id=\"" + id + "\">");
  const std::size_t end = dom.find("</tbody>", at);
  if (at == std::string::npos || end == std::string::npos) return jobs;
  const std::string list = dom.substr(at, end - at);
  const std::regex row(
      R"re(<tr class="([a-z]+)"><td class="n">([^<]*)</td>)re"
      R"re(<td class="file"><span class="name" title="([^"]*)">([^<]*)</span>)re"
      R"re(<span class="id" title="([^"]*)">([^<]*)</span></td>)re"
      R"re(<td class="state"><span class="tag ([a-z]+)">([a-z]+)</span>)re"
      R"re(<span class="pages">([^<]*)</span><span class="detail">([^<]*)</span></td></tr>)re");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    EXPECT_EQ(m[1].str(), m[8].str()) << "the row's class is its state";
    EXPECT_EQ(m[7].str(), m[8].str()) << "the tag's class is its state";
    EXPECT_EQ(Unescaped(m[3].str()), Unescaped(m[4].str()))
        << "the name's tooltip is the whole name";
    EXPECT_EQ(Unescaped(m[5].str()), Unescaped(m[6].str())) << "the ID's tooltip is the whole ID";
    jobs.push_back(m[2].str() + "|" + m[6].str() + "|" + m[4].str() + "|" + m[8].str() + "|" +
                   m[9].str() + "|" + m[10].str());
  }
  return jobs;
}

// The items of a numbered name list ("users"): "number name".
std::vector<std::string> Names_Shown(const std::string& dom, const std::string& id) {
  std::vector<std::string> names;
  const std::size_t at = dom.find("<ol id=\"" + id + "\"");
  const std::size_t end = dom.find("</ol>", at);
  if (at == std::string::npos || end == std::string::npos) return names;
  const std::string list = dom.substr(at, end - at);
  const std::regex item(
      R"re(<li><span class="n" aria-hidden="true">([^<]*)</span><span class="name">([^<]*)</span></li>)re");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator();
       ++it) {
    names.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  return names;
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

  // The jobs, oldest first, with their numbers and IDs: the two that print, with their pages
  // and slots, and the letter, which waits for a slot (it starts when one frees).
  const std::vector<std::string> jobs = Jobs_Shown(dom);
  ASSERT_EQ(jobs.size(), 3u) << dom;
  EXPECT_TRUE(std::regex_match(
      jobs[0],
      std::regex(R"(#1\|kim\|report\.txt\|printing\|[0-3] of 3 pages printed\|slot 0, admitted )"
                 R"(\d\d:\d\d:\d\d, ends about \d\d:\d\d:\d\d, charged ink 243, 3 sheets)")))
      << jobs[0];
  EXPECT_TRUE(std::regex_match(
      jobs[1],
      std::regex(R"(#2\|lee\|minutes\.txt\|printing\|[0-8] of 8 pages printed\|slot 1, admitted )"
                 R"(\d\d:\d\d:\d\d, ends about \d\d:\d\d:\d\d, charged ink 576, 8 sheets)")))
      << jobs[1];
  EXPECT_TRUE(std::regex_match(
      jobs[2],
      std::regex(
          R"(#3\|sam\|letter\.txt\|waiting\|1 page\|for a slot, admitted )"
          R"(\d\d:\d\d:\d\d, ends about \d\d:\d\d:\d\d, charges ink 15, 1 sheet as it starts)")))
      << jobs[2];
  EXPECT_EQ(Jobs_Shown(dom, "finished"), std::vector<std::string>{});
  EXPECT_NE(dom.find(R"(<span class="count" id="jobs-count">(3 in the queue)</span>)"),
            std::string::npos);
  // The test holds the folder's lock: while it does, nothing is admitted.
  EXPECT_NE(dom.find(R"(<p id="admissible" class="note">admits 0 more jobs (folder locked by )"
                     R"(another process)</p>)"),
            std::string::npos);
  EXPECT_NE(dom.find(R"(<span class="count" id="users-count">(3)</span>)"), std::string::npos);
  EXPECT_EQ(Names_Shown(dom, "users"), (std::vector<std::string>{"1. kim", "2. lee", "3. sam"}));

  // One state at the top, in words: the lock the test holds keeps the next print out, and says
  // who holds it, with the printing beside it; the printer's identity, its page counter and its
  // uptime.
  EXPECT_NE(
      dom.find(
          R"(<div id="overall" class="overall" data-level="error" role="status" aria-live="polite" aria-atomic="true">)"),
      std::string::npos)
      << dom;
  EXPECT_NE(dom.find(R"(<span id="overall-state" class="headline">Folder locked by another )"
                     R"(process</span>)"),
            std::string::npos);
  EXPECT_NE(dom.find(R"(<span id="overall-more" class="more">(printing)</span>)"),
            std::string::npos);
  EXPECT_NE(
      dom.find("no job is admitted while process " + std::to_string(::getpid()) + " holds it"),
      std::string::npos)
      << dom;
  EXPECT_NE(
      dom.find("<title>" + Default_Printer_Name() + ": folder locked by another process</title>"),
      std::string::npos);
  EXPECT_NE(dom.find("<dd id=\"fact-name\">" + Default_Printer_Name() + "</dd>"),
            std::string::npos);
  EXPECT_NE(
      dom.find("<dd id=\"fact-folder\">" + std::filesystem::current_path().string() + "</dd>"),
      std::string::npos);
  // An address may break after its separators only, never inside a number or a name.
  EXPECT_NE(dom.find("<li>http://<wbr>127.0.0.1:<wbr>" + std::to_string(port_) + "/</li>"),
            std::string::npos)
      << "the program's own address";
  EXPECT_NE(dom.find("<dd id=\"fact-printer-uri\">ipp://<wbr>127.0.0.1:<wbr>" +
                     std::to_string(port_) + "/<wbr>ipp/<wbr>print</dd>"),
            std::string::npos)
      << "the printer's URI";
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"(<dd id="fact-version">\d+\.\d+\.\d+</dd>)")));
  EXPECT_TRUE(std::regex_search(
      dom, std::regex(R"(<dd id="fact-pages">\d+ pages? printed since it started</dd>)")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"(<dd id="fact-uptime">\d+ (s|min)</dd>)")));

  // Each slot's progress bar tells assistive technology how far it has come.
  for (int slot = 0; slot < 2; ++slot) {
    EXPECT_TRUE(std::regex_search(
        Slot_Markup(dom, slot),
        std::regex(
            R"re(<div class="bar" role="progressbar" aria-label="slot \d progress" aria-valuemin="0" aria-valuemax="100" aria-valuenow="\d+" aria-valuetext="\d of \d pages? printed(, printing page \d)?">)re")))
        << Slot_Markup(dom, slot);
  }

  const std::vector<std::string> expected_events = {
      "refused: nobody letter.txt: not registered",
      "admitted: sam queued letter.txt, waiting for a slot: 1 page, ink 15, charged when it starts",
      "admitted: lee printing minutes.txt: 8 pages, ink 576",
      "admitted: kim printing report.txt: 3 pages, ink 243",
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
  // name leaves the queue; the slot it frees prints the letter, which waited for one, and the
  // minutes print to their end.
  session_->Type("stop\n");
  session_->End_Input();
  const Program_Run run = session_->Wait();
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(port_));
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_TRUE(Read_File("result_of_letter.txt")) << "the letter that waited was never printed";
  std::string minutes;
  for (int page = 1; page <= 8; ++page) minutes += Repeat("agreed on\n", 9) + Page_Banner(page + 1);
  EXPECT_EQ(Read_File("result_of_minutes.txt"), minutes);
}

// A stopped job stays in its slot, marked as stopped, and its name leaves the queue; the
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
  // Its name leaves the queue; the job has ended, so it is among the jobs that ended last, as
  // stopped, and no longer in the list of jobs that wait or print.
  EXPECT_EQ(Jobs_Shown(dom), std::vector<std::string>{});
  const std::vector<std::string> finished = Jobs_Shown(dom, "finished");
  ASSERT_EQ(finished.size(), 1u) << dom;
  EXPECT_TRUE(std::regex_match(
      finished[0], std::regex(R"(#1\|kim\|long\.txt\|stopped\|\d+ of 10 pages printed\|ended )"
                              R"(\d\d:\d\d:\d\d, charged ink 810, 10 sheets)")))
      << finished[0];
  EXPECT_EQ(Count_Of(dom, ">waiting<"), 0u);

  std::vector<std::string> expected = {
      "refused: stop last.txt: no such file",
      "stopped: kim long.txt stopped by stop",
      "admitted: kim printing long.txt: 10 pages, ink 810",
  };
  for (int i = 22; expected.size() < 20; --i) {
    expected.push_back("refused: kim f" + std::to_string(100 + i).substr(1) + ".txt: no such file");
  }
  EXPECT_EQ(Events_Shown(dom), expected);

  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
}

// A network client's job that the stock does not cover is held: the page tells it apart from a
// job that waits in the queue, with what it waits for, when it was accepted and what it will
// cost, and tells the hold among the events.
TEST(Panel_Browser, HeldJobShownWithWhatItWaitsFor) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 0");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  Http_Client client("127.0.0.1", *port);
  Ipp_Message request = Ipp_Request(
      IPP_OP_PRINT_JOB, "ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print", "kim");
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "letter.txt");
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "text/plain");
  const std::optional<Ipp_Reply> printed = Post_Ipp(client, request.get(), "Dear Kim,\n");
  ASSERT_TRUE(printed);
  ASSERT_EQ(printed->Status(), IPP_STATUS_OK);

  const Browser_Run page = Dump(chromium, "http://127.0.0.1:" + std::to_string(*port) + "/");
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "");
  const std::vector<std::string> jobs = Jobs_Shown(dom);
  ASSERT_EQ(jobs.size(), 1u) << dom;
  EXPECT_TRUE(std::regex_match(
      jobs[0], std::regex("#1\\|kim\\|\u201cletter\\.txt\u201d\\|held\\|1 page\\|"
                          "until a refill of paper, over IPP, accepted \\d\\d:\\d\\d:\\d\\d, "
                          "charges ink 8, 1 sheet as it starts")))
      << jobs[0];
  const std::vector<std::string> events = Events_Shown(dom);
  ASSERT_EQ(events.size(), 1u) << dom;
  EXPECT_TRUE(std::regex_match(
      events[0], std::regex("held: kim ipp-\\d+-1\\.txt held until a refill of paper: 1 page, "
                            "ink 8, charged when it starts")))
      << events[0];
  session.End_Input();
  EXPECT_EQ(session.Wait().status, 0);
}

// A job whose console has ended (its process made and reaped here) and a queue entry that no
// job claims are lost, with the reason, never waiting; the job that ended is among those that
// ended last.
TEST(Panel_Browser, LostJobsAndEntriesShownAsLost) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int child_status = 0;
  ::waitpid(child, &child_status, 0);
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim\nsam");
  Write_File("waitqueue.txt", "old.txt\ngone.txt");
  Write_File("jobs.json",
             R"({"next": 5, "jobs": [
  {"number": 3, "id": "kim", "file": "d.txt", "result": "result_of_d.txt",
   "admitted": "2026-03-05T09:07:03+01:00", "ended": "2026-03-05T09:08:03+01:00", "ink": 10,
   "pages": 3, "pages_done": 3, "state": "done", "owner": {"pid": 1, "start": 1}},
  {"number": 4, "id": "sam", "file": "gone.txt", "result": "result_of_gone.txt",
   "admitted": "2026-03-05T09:07:05+01:00", "ink": 10, "pages": 12, "pages_done": 0,
   "state": "waiting", "owner": {"pid": )" +
                 std::to_string(child) + R"(, "start": 1}}]})");
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();

  const Browser_Run page = Dump(chromium, "http://127.0.0.1:" + std::to_string(*port) + "/");
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "");
  EXPECT_EQ(Jobs_Shown(dom),
            (std::vector<std::string>{
                "||old.txt|lost||no job claims this queue entry",
                "#4|sam|gone.txt|lost|0 of 12 pages printed|left by a process that has ended, "
                "admitted 2026-03-05 09:07:05, not charged ink 10, 12 sheets"}));
  EXPECT_EQ(Jobs_Shown(dom, "finished"),
            (std::vector<std::string>{"#3|kim|d.txt|done|3 of 3 pages printed|ended 2026-03-05 "
                                      "09:08:03, charged ink 10, 3 sheets"}));
  EXPECT_EQ(Count_Of(dom, ">waiting<"), 0u);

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
  const std::vector<std::string> users_shown = Names_Shown(dom, "users");
  ASSERT_EQ(users_shown.size(), 500u);
  EXPECT_EQ(users_shown[9], "10. user10");
  EXPECT_EQ(users_shown[499], "500. user500");
  EXPECT_NE(dom.find(R"(<span class="count" id="users-count">(620, the first 500 shown)</span>)"),
            std::string::npos);
  const std::vector<std::string> jobs = Jobs_Shown(dom);
  ASSERT_EQ(jobs.size(), 500u);
  // The folder has no job table: its queue names are entries that no job claims.
  EXPECT_EQ(jobs[0], "||file1.txt|lost||no job claims this queue entry");
  EXPECT_EQ(jobs[499], "||file500.txt|lost||no job claims this queue entry");
  EXPECT_NE(dom.find(R"(<span class="count" id="jobs-count">(503 in the queue)</span>)"),
            std::string::npos);
  EXPECT_NE(dom.find("<p id=\"jobs-more\" class=\"note\">\u2026 and 3 more in the queue</p>"),
            std::string::npos);
  EXPECT_NE(dom.find(R"(<p id="admissible" class="note">admits 0 more jobs (queue full, 500 )"
                     R"(entries lost among the first 500)</p>)"),
            std::string::npos);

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

  Relay relay(*port);
  ASSERT_TRUE(relay.ok());
  const Browser_Run page = Dump(chromium, relay.Url(), 3000);
  ASSERT_TRUE(page.ok) << page.log;
  EXPECT_EQ(relay.Page_Loads(), 1);
  EXPECT_GE(relay.Status_Reads(), 6) << "fewer than two reads a second";
  EXPECT_NE(page.out.find(R"(<span class="value" id="ink-value">0 / 3000 units</span>)"),
            std::string::npos);
  EXPECT_NE(page.out.find(R"(<figure class="gauge low empty" id="ink-gauge">)"), std::string::npos);
  EXPECT_NE(page.out.find(R"(<figure class="gauge low" id="paper-gauge">)"), std::string::npos);
  // Not by colour alone: the gauges say so in words, and the state at the top is the one that
  // keeps the printer from printing, the low paper beside it.
  EXPECT_NE(page.out.find("<span class=\"word\" id=\"ink-word\">\u26A0 empty</span>"),
            std::string::npos);
  EXPECT_NE(page.out.find("<span class=\"word\" id=\"paper-word\">\u26A0 low</span>"),
            std::string::npos);
  EXPECT_NE(page.out.find(R"(data-level="error")"), std::string::npos);
  EXPECT_NE(page.out.find(R"(<span id="overall-state" class="headline">Out of ink</span>)"),
            std::string::npos);
  EXPECT_NE(page.out.find(R"(<span id="overall-more" class="more">(Low paper)</span>)"),
            std::string::npos);

  session.End_Input();
  EXPECT_EQ(session.Wait().status, 0);
}

// A console with its status page in a scratch folder: kim and eleven more users (the tenth and
// later show two-digit numbers), the stock full unless told, and the wait queue as given.
struct Console_With_Page {
  explicit Console_With_Page(const std::string& queue = "",
                             std::map<std::string, std::string> env = {},
                             const std::string& stock = "3000 100") {
    std::string users = "kim\n";
    for (int i = 2; i <= 12; ++i) users += "user" + std::to_string(i) + "\n";
    Write_File("consumables.txt", stock);
    Write_File("registereduser.txt", users);
    Write_File("waitqueue.txt", queue);
    session = std::make_unique<Program_Session>(Program_Call{.args = {"--panel=0"},
                                                             .dir = dir.path(),
                                                             .env = std::move(env),
                                                             .time_limit_seconds = 120});
    if (const std::optional<std::uint16_t> found = Wait_For_Panel(*session)) port = *found;
  }
  // Types a request and reads until the console has answered it with `answer`.
  bool Ask(const std::string& request, const std::string& answer) {
    const std::size_t before = Count_Of(session->Out(), answer);
    session->Type(request);
    return session->Read_Until(
        [&](const std::string& out) { return Count_Of(out, answer) > before; },
        std::chrono::seconds(30));
  }

  Scratch_Dir dir;
  std::unique_ptr<Program_Session> session;
  std::uint16_t port = 0;
};

std::string Printer_Time(const std::string& status_body) {
  const nlohmann::json status = nlohmann::json::parse(status_body, nullptr, false);
  if (status.is_discarded() || !status.contains("printer")) return "";
  return status["printer"]["time"].get<std::string>();
}

// The printer is killed while it prints. The page no longer says "live" nor that the slot
// prints: the state at the top is "No answer since" the time of the last answer, in the
// printer's clock, the cards are greyed out (their text still meeting AA contrast), and the slot
// says what it was last seen doing.
TEST(Panel_Browser, NoAnswerOnceThePrinterHasEnded) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Console_With_Page printer;
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  Write_File("report.txt", Slow_Pages(3));
  ASSERT_TRUE(printer.Ask("kim report.txt\n", "3.Printing"));

  // The job stays in its slot until the program is killed (see Two_Jobs); at the page's third
  // read the relay hands back the answer and kills the program, so every later read fails.
  Folder_Lock_Held hold(printer.dir.path());
  Relay relay(printer.port, {.probe = R"js(
When(() => document.getElementById("cards").classList.contains("stale"), () => {
  Contrast("stale");
  Report();
});
)js",
                             .step = [&](int read, const std::string&) {
                               if (read == 3) printer.session->Stop(SIGKILL);
                             }});
  ASSERT_TRUE(relay.ok());
  const Browser_Run page = Dump(chromium, relay.Url(), 3000);
  hold.Release();
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  EXPECT_EQ(Console_Messages(page.log), "");
  EXPECT_GE(relay.Status_Reads(), 4);

  const std::string last = Printer_Time(relay.Last_Status());
  ASSERT_EQ(last.size(), 25u) << relay.Last_Status();
  const std::string since = last.substr(11, 8);
  EXPECT_NE(dom.find(R"(data-level="lost")"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<span id=\"overall-state\" class=\"headline\">No answer since " + since +
                     "</span>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<p id=\"connection\" class=\"connection lost\">no answer from the printer "
                     "since " +
                     since + " (HTTP 502)</p>"),
            std::string::npos);
  EXPECT_EQ(Count_Of(dom, "live, updated"), 0u);
  EXPECT_NE(dom.find(R"(<main id="cards" class="stale">)"), std::string::npos);
  EXPECT_NE(dom.find("<p id=\"stale-note\" class=\"stale-note\">No answer since " + since +
                     ": what follows is the printer as it was then.</p>"),
            std::string::npos);
  EXPECT_NE(Slot_Markup(dom, 0).find(R"(<p class="state">no answer (last seen printing)</p>)"),
            std::string::npos)
      << Slot_Markup(dom, 0);
  EXPECT_NE(Slot_Markup(dom, 1).find(R"(<p class="state">no answer (last seen idle)</p>)"),
            std::string::npos);

  const std::map<std::string, std::string> found = Probe_Findings(dom);
  ASSERT_TRUE(found.count("stale_failing_contrast")) << dom;
  EXPECT_EQ(found.at("stale_failing_contrast"), "");
  EXPECT_GE(std::stod(found.at("stale_lowest_contrast")), 4.5);
}

// The printer is stopped (SIGSTOP): it takes connections and answers none. After two seconds
// without an answer the page says so, though the read has not failed.
TEST(Panel_Browser, NoAnswerWithinTwoSecondsIsNoAnswer) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Console_With_Page printer;
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  // In the browser's virtual time no time passes while a read waits for its answer, so this page
  // runs on the machine's clock: the probe holds its load, and so the dump, until the page has
  // given up on the read that the stopped program does not answer, which it shows at once and
  // then asks again.
  std::atomic<bool> stopped{false};
  // The relay as its own threads see it: set once it is made, before the browser asks anything.
  std::atomic<const Relay*> asked{nullptr};
  std::unique_ptr<Relay> relay = std::make_unique<Relay>(
      printer.port,
      Relay_Options{.probe = R"js(
const hold = document.createElement("img");
hold.src = "/hold";
hold.alt = "";
document.head.appendChild(hold);
)js",
                    .step =
                        [&](int read, const std::string&) {
                          if (read != 2) return;
                          ::kill(printer.session->Pid(), SIGSTOP);
                          stopped = true;
                        },
                    .hold =
                        [&] {
                          // Read 2 stops the program; read 3 has no answer; read 4 comes once
                          // the page has shown that.
                          const auto give_up =
                              std::chrono::steady_clock::now() + std::chrono::seconds(40);
                          const Relay* made = asked.load();
                          while (!(stopped && made && made->Asked("/status.json") >= 4) &&
                                 std::chrono::steady_clock::now() < give_up) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                          }
                        }});
  ASSERT_TRUE(relay->ok());
  asked.store(relay.get());
  const Browser_Run page = Dump(chromium, relay->Url(), 0);
  ::kill(printer.session->Pid(), SIGCONT);
  const std::vector<std::string> relayed = relay->Statuses();
  relay.reset();
  ASSERT_TRUE(page.ok) << page.log;
  ASSERT_FALSE(relayed.empty());
  // The page says since when by the printer's clock of the last answer it took. That is the
  // relay's last, or on a busy machine one before it: an answer that took over two seconds to
  // come was no answer to the page, though the relay passed it on.
  std::set<std::string> clocks;
  for (const std::string& status : relayed) {
    const std::string time = Printer_Time(status);
    ASSERT_EQ(time.size(), 25u) << status;
    clocks.insert(time.substr(11, 8));
  }
  const std::string last = Printer_Time(relayed.back()).substr(11, 8);
  const std::string head =
      "<p id=\"connection\" class=\"connection lost\">no answer from the "
      "printer since ";
  const std::size_t at = page.out.find(head);
  ASSERT_NE(at, std::string::npos) << page.out;
  const std::string since = page.out.substr(at + head.size(), 8);
  EXPECT_EQ(page.out.substr(at + head.size() + 8, 22), " (none within 2 s)</p>") << page.out;
  EXPECT_EQ(clocks.count(since), 1u) << since << " is not the time of an answer the relay passed";
  EXPECT_LE(since, last) << since << " against the relay's last, " << last;
  EXPECT_NE(page.out.find(R"(<main id="cards" class="stale">)"), std::string::npos);

  printer.session->End_Input();
  EXPECT_EQ(printer.session->Wait().status, 0);
}

// A viewer selects a name to copy it; the page goes on reading the printer, and a new event comes
// in, yet the name stays selected: the lists are changed in place, not built again.
TEST(Panel_Browser, SelectionSurvivesThePolls) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Console_With_Page printer("old.txt\nolder.txt");
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  Write_File("first.txt", "one\n");
  Write_File("second.txt", "two\n");
  ASSERT_TRUE(printer.Ask("nobody first.txt\n", "Not registered User"));

  // The tenth user's name is selected once the page shows it; a refusal is typed at the page's
  // fourth read, and the probe waits for three more answers and for the new event on the page.
  // The relay is gone (its threads joined) before the test types again.
  auto relay = std::make_unique<Relay>(
      printer.port, Relay_Options{.probe = R"js(
When(() => document.querySelectorAll("#users li").length >= 12, () => {
  const item = document.querySelectorAll("#users li")[9];
  const name = item.querySelector(".name");
  const text = name.firstChild;
  const range = document.createRange();
  range.selectNodeContents(name);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  Note("selected", selection.toString());
  const events = Array.from(document.querySelectorAll("#events li"));
  const rows = Array.from(document.querySelectorAll("#jobs tr"));
  const start = Answers();
  When(() => Answers() >= start + 3 &&
             document.querySelectorAll("#events li").length > events.length, () => {
    Note("still_selected", selection.toString());
    Note("same_text", selection.rangeCount === 1 &&
                      selection.getRangeAt(0).intersectsNode(text) && text.isConnected);
    Note("item_kept", item.isConnected);
    Note("events_kept", events.length > 0 && events.every(e => e.isConnected));
    Note("rows_kept", rows.length === 2 && rows.every(r => r.isConnected));
    Report();
  });
});
)js",
                                  .step = [&](int read, const std::string&) {
                                    if (read == 4) printer.session->Type("nobody second.txt\n");
                                  }});
  ASSERT_TRUE(relay->ok());
  const Browser_Run page = Dump(chromium, relay->Url(), 3000);
  relay.reset();
  ASSERT_TRUE(page.ok) << page.log;
  EXPECT_EQ(Console_Messages(page.log), "");
  const std::map<std::string, std::string> found = Probe_Findings(page.out);
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"selected", "user10"},
                                                       {"still_selected", "user10"},
                                                       {"same_text", "true"},
                                                       {"item_kept", "true"},
                                                       {"events_kept", "true"},
                                                       {"rows_kept", "true"}}))
      << page.out;
  EXPECT_EQ(Events_Shown(page.out),
            (std::vector<std::string>{"refused: nobody second.txt: not registered",
                                      "refused: nobody first.txt: not registered"}));

  printer.session->End_Input();
  EXPECT_EQ(printer.session->Wait().status, 0);
}

// On a window 320 px wide nothing sticks out sideways (long names wrap), the numbers from the
// tenth on show in full, and every text meets the AA contrast ratio on its background.
TEST(Panel_Browser, NarrowWindowHoldsAndEveryLabelMeetsContrast) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  const std::string long_name(90, 'w');
  // Low ink and paper, so that the warning colours are on the page too.
  Console_With_Page printer(long_name + ".txt\nshort.txt", {}, "400 5");
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  ASSERT_TRUE(printer.Ask(long_name + " " + long_name + ".txt\n", "File is not exist"));
  Write_File("report.txt", Slow_Pages(3));
  ASSERT_TRUE(printer.Ask("kim report.txt\n", "3.Printing"));

  // The page in a frame 320 px wide (a browser window does not get narrower than 500 px).
  Folder_Lock_Held hold(printer.dir.path());
  Relay relay(printer.port,
              {.probe = R"js(
When(() => !document.getElementById("cards").hidden &&
           document.querySelectorAll("#users li").length >= 12, () => {
  const root = document.documentElement;
  Note("window", window.innerWidth);
  Note("viewport", root.clientWidth);
  Note("scroll_width", root.scrollWidth);
  const outside = [];
  for (const e of document.body.querySelectorAll("*")) {
    if (e.id === "probe" || e.closest("[hidden]")) continue;
    const r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (r.left < -0.5 || r.right > root.clientWidth + 0.5) outside.push(Name_Of(e));
  }
  Note("outside", outside.slice(0, 5).join(","));
  const list = document.getElementById("users").getBoundingClientRect();
  const cut = [];
  document.querySelectorAll("#users li").forEach((li, i) => {
    const number = li.querySelector(".n");
    const n = number.getBoundingClientRect();
    const name = li.querySelector(".name").getBoundingClientRect();
    if (number.textContent !== (i + 1) + "." || n.width < 1 || n.left < list.left - 0.5 ||
        n.right > name.left + 0.5 || number.scrollWidth > Math.ceil(n.width)) {
      cut.push(i + 1);
    }
  });
  Note("numbers_cut", cut.join(","));
  Contrast("live");
  Report();
});
)js",
               .frame = R"(<!doctype html><html><body style="margin:0">)"
                        R"(<iframe src="/" style="width:320px;height:800px;border:0">)"
                        R"(</iframe></body></html>)"});
  ASSERT_TRUE(relay.ok());
  const Browser_Run page = Run_Browser(chromium, relay.Url() + "frame", {"--dump-dom"}, 1000);
  hold.Release();
  ASSERT_TRUE(page.ok) << page.log;
  EXPECT_EQ(Console_Messages(page.log), "");
  const std::map<std::string, std::string> found = Probe_Findings(page.out);
  ASSERT_TRUE(found.count("viewport")) << page.out;
  EXPECT_EQ(found.at("window"), "320");
  EXPECT_EQ(found.at("scroll_width"), found.at("viewport")) << "the page scrolls sideways";
  EXPECT_EQ(found.at("outside"), "");
  EXPECT_EQ(found.at("numbers_cut"), "");
  EXPECT_EQ(found.at("live_failing_contrast"), "");
  EXPECT_GE(std::stod(found.at("live_lowest_contrast")), 4.5);

  printer.session->Type("stop\n");
  printer.session->End_Input();
  EXPECT_EQ(printer.session->Wait().status, 0);
}

// Without scripts the page says that it cannot show the printer, instead of the look of a
// healthy idle one: no card is shown. The page is shown in a frame that may run no script (a
// browser dumps no document when scripts are off everywhere); the page around it looks.
TEST(Panel_Browser, WithoutScriptsThePageSaysSo) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Console_With_Page printer;
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  Relay relay(printer.port, {.frame = R"html(<!doctype html><html><body>
<iframe id="page" sandbox="allow-same-origin" src="/" style="width:800px;height:600px"></iframe>
<pre id="probe"></pre>
<script>
"use strict";
function Look(tries) {
  const page = document.getElementById("page").contentDocument;
  const message = page && page.querySelector("noscript p.noscript");
  if (!message || !page.getElementById("cards")) {
    if (tries > 0) setTimeout(() => Look(tries - 1), 50);
    return;
  }
  document.getElementById("probe").textContent = [
    "message_shown=" + (message.getClientRects().length > 0),
    "cards_shown=" + (page.getElementById("cards").getClientRects().length > 0),
    "text=" + page.body.innerText.replace(/\s+/g, " ").trim(),
  ].join("\n");
}
Look(200);
</script></body></html>)html"});
  ASSERT_TRUE(relay.ok());
  const Browser_Run page = Dump(chromium, relay.Url() + "frame");
  ASSERT_TRUE(page.ok) << page.log;
  const std::map<std::string, std::string> found = Probe_Findings(page.out);
  ASSERT_TRUE(found.count("text")) << page.out;
  EXPECT_EQ(found.at("message_shown"), "true");
  EXPECT_EQ(found.at("cards_shown"), "false");
  EXPECT_EQ(found.at("text"),
            "netprinter This page needs JavaScript to show the "
            "printer. Without it the page cannot tell whether the printer is ready, printing or "
            "out of stock. Allow scripts for this address, or run netprinter --status in the "
            "printer's folder.");
  EXPECT_EQ(relay.Status_Reads(), 0) << "a script ran";

  printer.session->End_Input();
  EXPECT_EQ(printer.session->Wait().status, 0);
}

// Every time is the printer's clock, 24-hour, even in a browser 26 hours ahead of it: the
// printer's today has no date, an event of another day has its date.
TEST(Panel_Browser, TimesAreThePrintersClock) {
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  // POSIX zone names count west as positive: the printer at UTC-12, the browser at UTC+14.
  Console_With_Page printer("", {{"TZ", "Etc/GMT+12"}});
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  Write_File("first.txt", "one\n");
  Write_File("second.txt", "two\n");
  ASSERT_TRUE(printer.Ask("nobody first.txt\n", "Not registered User"));
  ASSERT_TRUE(printer.Ask("nobody second.txt\n", "Not registered User"));

  // The older event is moved to another day on its way to the page.
  Relay relay(printer.port, {.rewrite = [](const std::string& body) {
                nlohmann::json status = nlohmann::json::parse(body);
                status["events"][1]["time"] = "2001-02-03T04:05:06-12:00";
                return status.dump();
              }});
  ASSERT_TRUE(relay.ok());
  const Browser_Run page =
      Run_Browser(chromium, relay.Url(), {"--dump-dom"}, 1000, {{"TZ", "Etc/GMT-14"}});
  ASSERT_TRUE(page.ok) << page.log;
  const std::string& dom = page.out;
  const std::string last = Printer_Time(relay.Last_Status());
  ASSERT_EQ(last.size(), 25u);
  EXPECT_EQ(last.substr(19), "-12:00");
  EXPECT_NE(dom.find("<p id=\"connection\" class=\"connection\">live, updated " +
                     last.substr(11, 8) + "</p>"),
            std::string::npos)
      << dom;
  const nlohmann::json status = nlohmann::json::parse(relay.Last_Status());
  const std::string newest = status["events"][0]["time"];
  EXPECT_NE(dom.find("<li data-kind=\"refused\"><span class=\"time\">" + newest.substr(11, 8) +
                     "</span>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find(R"(<li data-kind="refused"><span class="time">2001-02-03 04:05:06</span>)"),
            std::string::npos);

  printer.session->End_Input();
  EXPECT_EQ(printer.session->Wait().status, 0);
}

// ---------------------------------------------------------------------------------------------
// Names are data. A user or a file whose name is markup, quotes, entities or bytes that are not
// UTF-8 prints, and the page shows the name as text everywhere it appears: no element, attribute
// or handler comes of it.

struct Injection_Case {
  std::string name;
  std::string user;        // as registered and typed
  std::string file;        // as typed
  std::string shown_user;  // as the dumped document must hold it
  std::string shown_file;
};

void PrintTo(const Injection_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Injection_Case> Injection_Cases() {
  return {
      {"img in user", "<img/src=x/onerror=alert(1)>", "job.txt",
       "&lt;img/src=x/onerror=alert(1)&gt;", "job.txt"},
      {"svg in file", "kim", "\"><svg><script>alert(1)<script>.txt", "kim",
       "\"&gt;&lt;svg&gt;&lt;script&gt;alert(1)&lt;script&gt;.txt"},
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
    "html", "head",       "meta",   "title",   "link",  "script", "body",   "header",
    "h1",   "p",          "main",   "section", "h2",    "div",    "figure", "svg",
    "path", "figcaption", "span",   "article", "h3",    "dl",     "dt",     "dd",
    "ol",   "li",         "ul",     "table",   "thead", "tbody",  "tr",     "th",
    "td",   "noscript",   "strong", "code",    "bdi",   "wbr"};

class Panel_Injection : public ::testing::TestWithParam<Injection_Case> {};

TEST_P(Panel_Injection, NamesStayText) {
  const Injection_Case& c = GetParam();
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "lee\n" + c.user);
  Write_File("waitqueue.txt", "");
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
  EXPECT_EQ(Names_Shown(dom, "users"), (std::vector<std::string>{"1. lee", "2. " + c.shown_user}))
      << dom;
  const std::vector<std::string> jobs = Jobs_Shown(dom);
  ASSERT_EQ(jobs.size(), 1u) << dom;
  EXPECT_EQ(jobs[0].substr(0, jobs[0].find("|printing|")),
            "#1|" + c.shown_user + "|" + c.shown_file)
      << jobs[0];
  const std::vector<std::string> events = Events_Shown(dom);
  ASSERT_EQ(events.size(), 1u) << dom;
  EXPECT_EQ(events[0],
            "admitted: " + c.shown_user + " printing " + c.shown_file + ": 10 pages, ink 810");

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

// ---------------------------------------------------------------------------------------------
// The page's states as an operator meets them, each looked at in a browser driven through the
// DevTools protocol: what the headline, the title and the alerts say, and what axe-core (the
// accessibility checker, run in the page) finds, in the light and the dark scheme and under
// forced colours (high contrast), which the protocol emulates.

namespace {

// axe-core's script, as the test set-up installs it (tools/lib.sh), or NETPRINTER_AXE_CORE.
std::string Find_Axe_Core() {
  if (const char* set = std::getenv("NETPRINTER_AXE_CORE"); set && *set) return set;
  return NETPRINTER_AXE_CORE;
}

// Headless Chromium on a debugging port of its own, one page of it attached; commands are sent
// and answered over the protocol's WebSocket.
class Dev_Tools {
 public:
  explicit Dev_Tools(const std::string& chromium) {
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                              "--disable-background-networking", "--disable-component-update",
                              "--disable-sync", "--user-data-dir=" + profile_.path(),
                              "--remote-debugging-port=0", "--no-sandbox", "about:blank"},
                     .dir = profile_.path(),
                     .time_limit_seconds = 120,
                     .program = chromium});
    // The browser writes its port and path once it listens.
    std::string active;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      active = Read_File(profile_.path() + "/DevToolsActivePort").value_or("");
      if (std::count(active.begin(), active.end(), '\n') >= 1 && active.back() != '\n') break;
      session_->Read_For(std::chrono::milliseconds(50));
    }
    const std::size_t line = active.find('\n');
    if (line == std::string::npos) return;
    const std::string port = active.substr(0, line);
    ws_.next_layer().connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))});
    // No answer within this long fails the test instead of hanging it.
    const timeval patience{30, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience,
                 sizeof patience);
    ws_.handshake("127.0.0.1:" + port, active.substr(line + 1));
    const nlohmann::json target = Call("Target.createTarget", {{"url", "about:blank"}}, false);
    page_ = Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}},
                 false)["sessionId"];
    Call("Page.enable");
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", 1200}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});
    ok_ = true;
  }

  ~Dev_Tools() {
    try {
      if (ok_) Call("Browser.close", nlohmann::json::object(), false);
    } catch (const std::exception&) {
    }
    session_->Wait();
  }

  bool ok() const { return ok_; }
  std::string Log() const { return session_->Err(); }

  // Sends a command (to the page, or to the browser) and gives its result.
  nlohmann::json Call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                      bool to_page = true) {
    const int id = ++last_id_;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (to_page) message["sessionId"] = page_;
    ws_.text(true);
    ws_.write(boost::asio::buffer(message.dump()));
    for (;;) {
      const nlohmann::json answer = Next();
      if (answer.value("id", 0) != id) continue;
      if (answer.contains("error")) {
        ADD_FAILURE() << method << ": " << answer["error"].dump();
        return nlohmann::json::object();
      }
      return answer["result"];
    }
  }

  // Loads `url` with the media features given (prefers-color-scheme, forced-colors and so on)
  // and waits until the page has shown an answer of the printer.
  void Open(const std::string& url, const nlohmann::json& features) {
    Call("Emulation.setEmulatedMedia", {{"features", features}});
    Call("Page.navigate", {{"url", url}});
    for (;;) {
      if (Next().value("method", "") == "Page.loadEventFired") break;
    }
    Evaluate(R"js(new Promise(done => {
      const look = () => document.getElementById("cards").hidden ? setTimeout(look, 20) : done(1);
      look();
    }))js");
  }

  // The value of a JavaScript expression in the page, a promise's awaited.
  nlohmann::json Evaluate(const std::string& expression) {
    const nlohmann::json result =
        Call("Runtime.evaluate",
             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (result.contains("exceptionDetails")) {
      ADD_FAILURE() << result["exceptionDetails"].dump();
      return nullptr;
    }
    return result.contains("result") ? result["result"].value("value", nlohmann::json())
                                     : nlohmann::json();
  }

  // What axe-core finds against WCAG 2.x A and AA and its best practices: "rule: element, ..."
  // for each violation.
  std::vector<std::string> Axe_Violations(const std::string& axe_source) {
    Evaluate(axe_source + "\n;true");
    const nlohmann::json found = Evaluate(R"js(
      axe.run(document, {resultTypes: ["violations"]}).then(r => r.violations.map(v =>
          v.id + ": " + v.nodes.map(n => n.target.join(" ")).join(", ")))
    )js");
    return found.is_array() ? found.get<std::vector<std::string>>() : std::vector<std::string>{"?"};
  }

  // The page as a PNG.
  std::string Screenshot() {
    const std::string base64 = Call("Page.captureScreenshot", {{"format", "png"}})["data"];
    std::string png(boost::beast::detail::base64::decoded_size(base64.size()), '\0');
    png.resize(
        boost::beast::detail::base64::decode(png.data(), base64.data(), base64.size()).first);
    return png;
  }

 private:
  nlohmann::json Next() {
    boost::beast::flat_buffer buffer;
    ws_.read(buffer);
    return nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
  }

  Profile_Folder profile_;
  std::unique_ptr<Program_Session> session_;
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  std::string page_;
  int last_id_ = 0;
  bool ok_ = false;
};

// One state of the printer: its data files, what is typed at its console (and what it answers
// before the page is looked at), and what the page must say of it.
struct Page_State {
  std::string name;
  std::string consumables = "3000 100";
  std::string users = "kim";
  std::string queue;
  std::vector<std::pair<std::string, std::string>> texts;  // files to print: name, content
  std::string typed;
  std::string answered;  // the console's answer to wait for before looking
  bool hold_lock = false;
  std::string headline;
  std::string title;  // after the printer's name: its state, or "" when ready
  std::string remedy, admits;
};

void PrintTo(const Page_State& state, std::ostream* os) { *os << state.name; }

// A right-to-left user's name, and a file whose name holds a right-to-left override.
const std::string rtl_user = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom, in Hebrew letters
const std::string overriding_file = "invoice\xE2\x80\xAEtxt.exe";

std::vector<Page_State> Page_States() {
  return {
      {.name = "ready",
       .headline = "Ready",
       .title = "",
       .remedy = "",
       .admits = "admits 6 more jobs"},
      {.name = "lost_queue",
       .queue = "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\nf.txt\n",
       .headline = "Queue full, 6 entries lost",
       .title = ": queue full, 6 entries lost",
       .remedy = "Queue full, 6 entries lost: every print is refused until the lost entries are "
                 "removed: run netprinter --clear-queue in its folder",
       .admits = "admits 0 more jobs (queue full, 6 entries lost)"},
      {.name = "out_of_paper",
       .consumables = "3000 0",
       .headline = "Out of paper",
       .title = ": out of paper",
       .remedy = "Out of paper: type chief paper 100 at its console",
       .admits = "admits 0 more jobs (out of paper)"},
      {.name = "unreadable_stock",
       .consumables = "plenty",
       .headline = "Cannot read its files",
       .title = ": cannot read its files",
       .remedy = "Cannot read its files: nothing is admitted until consumables.txt can be read: "
                 "see Problems, or run netprinter --status in its folder",
       .admits = "admits 0 more jobs (cannot read its files)"},
      {.name = "hostile_names",
       .users = "kim\n" + rtl_user,
       .texts = {{overriding_file, Slow_Pages(3)}, {"memo.txt", Slow_Pages(3)}},
       .typed = "kim " + overriding_file + "\n" + rtl_user + " memo.txt\n",
       .answered = "User " + rtl_user + ", Consumables",
       .hold_lock = true,
       .headline = "Folder locked by another process",
       .title = ": folder locked by another process",
       .remedy = "",
       .admits = "admits 0 more jobs (folder locked by another process)"},
  };
}

class Panel_States : public ::testing::TestWithParam<Page_State> {};

// What the page shows of itself, as the probe reads it.
const char* const state_probe = R"js(({
  headline: document.getElementById("overall-state").textContent,
  title: document.title,
  alerts: Array.from(document.querySelectorAll("#alerts li")).map(li => li.textContent),
  admits: document.getElementById("admissible").textContent,
  events_none: document.getElementById("events-none").hidden ? "" :
               document.getElementById("events-none").textContent,
  slot_files: Array.from(document.querySelectorAll(".slot dd.file")).map(e => e.textContent),
  event_names: Array.from(document.querySelectorAll("#events .what bdi")).map(e => e.textContent),
  job_names: Array.from(document.querySelectorAll("#jobs .name")).map(e => e.textContent),
  users_focus: (() => { const u = document.getElementById("users"); u.focus();
                        return document.activeElement === u; })(),
}))js";

TEST_P(Panel_States, HeadlineTitleAlertsAndNoAxeViolation) {
  const Page_State& state = GetParam();
  const std::string chromium = Find_Chromium();
  if (chromium.empty()) GTEST_SKIP() << no_chromium;
  const std::optional<std::string> axe = Read_File(Find_Axe_Core());
  if (!axe) {
    GTEST_SKIP() << "no axe-core at " << Find_Axe_Core()
                 << ": tools/test installs it (npm), or set NETPRINTER_AXE_CORE";
  }
  Scratch_Dir dir;
  Write_File("consumables.txt", state.consumables);
  Write_File("registereduser.txt", state.users);
  Write_File("waitqueue.txt", state.queue);
  for (const auto& [name, content] : state.texts) Write_File(name, content);
  Program_Session printer({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(printer);
  ASSERT_TRUE(port) << printer.Err();
  if (!state.typed.empty()) {
    printer.Type(state.typed);
    const std::string answered = state.answered;
    ASSERT_TRUE(printer.Read_Until(
        [&answered](const std::string& out) { return out.find(answered) != std::string::npos; },
        std::chrono::seconds(30)))
        << Visible(printer.Out());
  }
  std::optional<Folder_Lock_Held> hold;
  if (state.hold_lock) hold.emplace(dir.path());

  Dev_Tools browser(chromium);
  ASSERT_TRUE(browser.ok()) << browser.Log();
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/";
  const char* const shots = std::getenv("NETPRINTER_STATE_SCREENSHOTS");
  const std::vector<std::pair<std::string, nlohmann::json>> looks = {
      {"light", nlohmann::json::array({{{"name", "prefers-color-scheme"}, {"value", "light"}}})},
      {"dark", nlohmann::json::array({{{"name", "prefers-color-scheme"}, {"value", "dark"}},
                                      {{"name", "prefers-reduced-motion"}, {"value", "reduce"}}})},
      {"forced", nlohmann::json::array({{{"name", "forced-colors"}, {"value", "active"}}})},
  };
  for (const auto& [look, features] : looks) {
    SCOPED_TRACE(look);
    browser.Open(url, features);
    const nlohmann::json shown = browser.Evaluate(state_probe);
    ASSERT_TRUE(shown.is_object()) << shown.dump();
    EXPECT_EQ(shown["headline"], state.headline);
    EXPECT_EQ(shown["title"], Default_Printer_Name() + state.title);
    if (!state.remedy.empty()) {
      EXPECT_EQ(shown["alerts"][0], state.remedy) << shown.dump();
    } else if (state.headline == "Ready") {
      EXPECT_EQ(shown["alerts"], nlohmann::json::array());
    }
    EXPECT_EQ(shown["admits"], state.admits);
    EXPECT_EQ(shown["users_focus"], true) << "the users' list takes the focus";
    if (state.typed.empty()) {
      EXPECT_EQ(shown["events_none"], "No events since the printer started.");
    } else {
      EXPECT_EQ(shown["events_none"], "");
    }
    if (state.name == "hostile_names") {
      // The override is an escape, as the command line shows it, and every name of an event is
      // a run of its own.
      const std::string escaped = "invoice\\xe2\\x80\\xaetxt.exe";
      EXPECT_EQ(shown["slot_files"], nlohmann::json::array({escaped, "memo.txt"})) << shown.dump();
      EXPECT_EQ(shown["job_names"], nlohmann::json::array({escaped, "memo.txt"})) << shown.dump();
      EXPECT_EQ(shown["event_names"], nlohmann::json::array({rtl_user, "memo.txt", "kim", escaped}))
          << shown.dump();
    }
    if (look == "forced") {
      // Under forced colours the cards and the bars keep edges of the system's text colour.
      const nlohmann::json edges = browser.Evaluate(R"js(({
        forced: matchMedia("(forced-colors: active)").matches,
        card: getComputedStyle(document.getElementById("stock-card")).borderTopStyle,
        bar: getComputedStyle(document.querySelector("#slot-0 .bar")).borderTopWidth,
      }))js");
      EXPECT_EQ(edges, nlohmann::json::parse(R"({"forced": true, "card": "solid", "bar": "1px"})"));
    }
    if (look == "dark") {
      const nlohmann::json dark = browser.Evaluate(R"js(({
        background: getComputedStyle(document.body.parentElement).backgroundColor,
        motion: getComputedStyle(document.querySelector("#slot-0 .fill")).transitionDuration,
      }))js");
      EXPECT_EQ(dark,
                nlohmann::json::parse(R"j({"background": "rgb(15, 23, 42)", "motion": "0s"})j"));
    }
    EXPECT_EQ(browser.Axe_Violations(*axe), std::vector<std::string>{});
    if (shots && *shots) {
      Write_File(std::string(shots) + "/" + state.name + "-" + look + ".png", browser.Screenshot());
    }
  }
  hold.reset();

  if (!state.typed.empty()) printer.Type("stop\nstop\n");
  printer.End_Input();
  const Program_Run run = printer.Wait();
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(States, Panel_States, ::testing::ValuesIn(Page_States()), Case_Name());

}  // namespace
