// Faults that must lose nothing, made for real: closed standard descriptors, a file size limit
// (RLIMIT_FSIZE) where a full disk cannot be made, links, hard links and FIFOs planted where a
// result file or a data file should be, data files that are links, standard output to a broken
// pipe or a full device, temporaries that a killed rewrite left, and --init among things that are
// not data files. Each row says what the program must write, its exit status and everything the
// folder holds afterwards: every file with its content, every link with its target, every FIFO
// and folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// What stands at a path of the folder.

enum class Kind { file, link, fifo, folder, hard_link };

struct Entry {
  Kind kind = Kind::file;
  std::string text;  // a file's content, a link's target; a hard link (set up only): the file
  mode_t mode = 0;   // permission bits, set up and compared when not 0
  bool any_content = false;  // a file whose content a row's own check looks at
};

Entry File(std::string content, mode_t mode = 0) { return {Kind::file, std::move(content), mode}; }
Entry Any_File() { return {.kind = Kind::file, .any_content = true}; }
Entry Link(std::string target) { return {Kind::link, std::move(target)}; }
Entry Hard_Link(std::string to) { return {Kind::hard_link, std::move(to)}; }
Entry Fifo() { return {Kind::fifo}; }
Entry Folder() { return {Kind::folder}; }

// Paths relative to the folder, a folder before what it holds.
using Tree = std::map<std::string, Entry>;

std::string Describe(const Entry& entry) {
  std::string text;
  switch (entry.kind) {
    case Kind::file:
      text = entry.any_content ? "a file" : "file \"" + Visible(entry.text) + "\"";
      break;
    case Kind::hard_link: text = "hard link to " + entry.text; break;
    case Kind::link: text = "link to " + entry.text; break;
    case Kind::fifo: text = "FIFO"; break;
    case Kind::folder: text = "folder"; break;
  }
  if (entry.mode != 0) {
    char bits[32];
    std::snprintf(bits, sizeof bits, " (mode %04o)", static_cast<unsigned>(entry.mode));
    text += bits;
  }
  return text;
}

void Make(const Tree& tree) {
  for (const auto& [path, entry] : tree) {
    switch (entry.kind) {
      case Kind::file: Write_File(path, entry.text); break;
      case Kind::link: ASSERT_EQ(::symlink(entry.text.c_str(), path.c_str()), 0) << path; break;
      case Kind::hard_link: ASSERT_EQ(::link(entry.text.c_str(), path.c_str()), 0) << path; break;
      case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; break;
      case Kind::folder: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; break;
    }
    if (entry.mode != 0) {
      ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0) << path;
    }
  }
}

// Everything below `dir`, links not followed; a hard link shows as the file it is.
Tree Listing(const std::string& dir) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    const std::string path = item.path().lexically_relative(dir).string();
    struct stat status {};
    if (::lstat(item.path().c_str(), &status) != 0) continue;
    // The record of who holds a folder's lock is the program's own, and stays once made.
    if (item.path().filename() == ".netprinter.lock" && S_ISREG(status.st_mode)) continue;
    // The job table is made at the first admission, with times and process ids.
    if (item.path().filename() == "jobs.json" && S_ISREG(status.st_mode)) continue;
    Entry entry;
    if (S_ISLNK(status.st_mode)) {
      entry = Link(fs::read_symlink(item.path()).string());
    } else if (S_ISDIR(status.st_mode)) {
      entry = Folder();
    } else if (S_ISFIFO(status.st_mode)) {
      entry = Fifo();
    } else {
      entry = File(Read_File(item.path().string()).value_or("<unreadable>"));
    }
    entry.mode = status.st_mode & 07777;
    tree[path] = entry;
  }
  return tree;
}

bool Matches(const Entry& actual, const Entry& expected) {
  if (actual.kind != expected.kind) return false;
  if (!expected.any_content && actual.text != expected.text) return false;
  return expected.mode == 0 || actual.mode == expected.mode;
}

void Expect_Tree(const std::string& dir, const Tree& expected) {
  const Tree actual = Listing(dir);
  for (const auto& [path, entry] : expected) {
    auto found = actual.find(path);
    if (found == actual.end()) {
      ADD_FAILURE() << path << " is missing afterwards; expected " << Describe(entry);
    } else if (!Matches(found->second, entry)) {
      ADD_FAILURE() << path << " afterwards: " << Describe(found->second) << "; expected "
                    << Describe(entry);
    }
  }
  for (const auto& [path, entry] : actual) {
    if (!expected.count(path)) ADD_FAILURE() << "unexpected " << path << ": " << Describe(entry);
  }
}

// `before` with the changes: a new entry, or nullopt for one that must be gone. A hard link
// shows afterwards as a file.
Tree After(const Tree& before, const std::map<std::string, std::optional<Entry>>& changes) {
  Tree after = before;
  for (auto& [path, entry] : after) {
    if (entry.kind == Kind::hard_link) entry = File(before.at(entry.text).text);
  }
  for (const auto& [path, change] : changes) {
    if (change) {
      after[path] = *change;
    } else {
      after.erase(path);
    }
  }
  return after;
}

// ---------------------------------------------------------------------------------------------
// The rows.

struct Fault_Case {
  std::string name;
  Tree before;
  std::string input;
  std::vector<std::string> args;
  Stream out_stream = Stream::pipe;
  Stream err_stream = Stream::pipe;
  std::optional<std::uint64_t> file_size_limit;
  // Standard output, clock masked: one of these, where a worker's banner may come on either
  // side of a prompt; none: not compared.
  std::vector<std::string> out;
  std::string err;
  int status = 0;
  std::map<std::string, std::optional<Entry>> changes;  // what differs afterwards
  std::function<void()> check;                          // and what a row looks at besides
};

void PrintTo(const Fault_Case& c, std::ostream* os) { *os << c.name; }

const std::string hello = "hello\n";  // ink 5, one page
const Tree plain = {{"consumables.txt", File("3000 100")},
                    {"registereduser.txt", File("kim")},
                    {"waitqueue.txt", File("")},
                    {"job.txt", File(hello)}};

Tree With(Tree tree, const Tree& more) {
  for (const auto& [path, entry] : more) tree[path] = entry;
  return tree;
}

// The console of one request of `user` for a job (of ink 5 and a page, unless told) up to the
// prompt that follows its printing banner: all of it, when the job ends unprinted.
// The result of `pages` pages of nine lines "abcdefghi", each with its page banner.
std::string Pages_Of_Nine_Lines(int pages) {
  std::string result;
  for (int page = 1; page <= pages; ++page) {
    result += Repeat("abcdefghi\n", 9) + Page_Banner(page + 1);
  }
  return result;
}

std::string Job_Start(const std::string& user = "kim", long ink = 5, long pages = 1) {
  return id_prompt + file_prompt + Waiting_Banner(3000, 100) + Welcome(user) + Need(ink, pages) +
         Printing_Banner(3000, 100, user, ink, pages) + id_prompt;
}

// A job's end when its result file cannot be written.
std::string Unprinted(const std::string& file, const std::string& reason,
                      const std::string& result = "") {
  return "netprinter: cannot write " + (result.empty() ? "result_of_" + file : result) + ": " +
         reason + "; the job for " + file + " ends unprinted\n";
}

// Both orders of a job's done banner and the prompt written after its request.
std::vector<std::string> Either_Order(const std::string& head, const std::string& done) {
  return {head + id_prompt + done, head + done + id_prompt};
}

// Every line of the job log is one JSON object of an event: these events, in any order.
std::function<void()> Job_Log_Holds(std::vector<std::string> events) {
  return [events] {
    const std::string log = Read_File("events.log").value_or("");
    const Log_Lines lines = Parse_Log(log);
    ASSERT_EQ(lines.bad, std::vector<std::string>{}) << Visible(log);
    std::vector<std::string> logged;
    for (const nlohmann::json& line : lines.objects) {
      ASSERT_TRUE(line.contains("event")) << line.dump();
      logged.push_back(line["event"].get<std::string>());
    }
    std::sort(logged.begin(), logged.end());
    std::vector<std::string> expected = events;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logged, expected);
  };
}

const std::string too_large = "File too large";
const std::string not_appended =
    "netprinter: cannot append to registereduser.txt: File too large; it is left as it was\n";

std::vector<Fault_Case> Cases() {
  const std::string wait = Waiting_Banner(3000, 100);
  // A request for a text that no job could print, refused as a missing file.
  const std::string not_printable =
      greeting + id_prompt + file_prompt + Refusal("File is not exist") + wait + id_prompt;
  const std::string add_head = greeting + id_prompt + file_prompt + user_prompt + wait;
  const std::string& delete_head = add_head;  // the same prompts and banner
  const Tree bad_and_job =
      With(plain, {{"bad.txt", File(hello)}, {"result_of_bad.txt", Link("registereduser.txt")}});
  const std::string bad_add_print = "kim bad.txt\nchief add lee\nkim job.txt\n";
  const std::map<std::string, std::optional<Entry>> after_bad_add_print = {
      {"registereduser.txt", File("kim\nlee")},
      {"consumables.txt", File("2995 99")},
      {"result_of_job.txt", File(hello)},
      {"events.log", Any_File()}};
  const std::vector<std::string> bad_add_print_events = {"refused", "add", "admitted", "done"};
  return {
      // Standard descriptors closed at start: no data file (nor the job log) is opened on 1 or 2
      // to take the console's output or a message, and the requests still end as they should:
      // the first one's result file is refused, the second one prints. (Standard output is not
      // compared: whether the job has ended shows in the banners that follow.)
      {.name = "stdout closed at start",
       .before = bad_and_job,
       .input = bad_add_print,
       .args = {"--job-log", "events.log"},
       .out_stream = Stream::closed,
       .changes = after_bad_add_print,
       .check = Job_Log_Holds(bad_add_print_events)},
      {.name = "stderr closed at start",
       .before = bad_and_job,
       .input = bad_add_print,
       .args = {"--job-log", "events.log"},
       .err_stream = Stream::closed,
       .changes = after_bad_add_print,
       .check = Job_Log_Holds(bad_add_print_events)},
      {.name = "stdout and stderr closed at start",
       .before = bad_and_job,
       .input = bad_add_print,
       .args = {"--job-log", "events.log"},
       .out_stream = Stream::closed,
       .err_stream = Stream::closed,
       .changes = after_bad_add_print,
       .check = Job_Log_Holds(bad_add_print_events)},

      // A file size limit (a full disk): the registry is as it was, byte for byte, the message
      // gives the reason, and the printer goes on with its report; SIGXFSZ ends nothing.
      {.name = "add at a size limit",
       .before = With(plain, {{"registereduser.txt", File("kim\nlee")}}),
       .input = "chief add abcdefghijkl\n",
       .file_size_limit = 7,
       .out = {add_head + Admin_Report("", 3000, 100, {"kim", "lee"}) + id_prompt},
       .err = not_appended},
      {.name = "add cut by a size limit mid-name",
       .before = With(plain, {{"registereduser.txt", File("kim\nlee")}}),
       .input = "chief add abcdefghijkl\n",
       .file_size_limit = 12,
       .out = {add_head + Admin_Report("", 3000, 100, {"kim", "lee"}) + id_prompt},
       .err = not_appended},
      {.name = "delete over a size limit",
       .before = With(plain, {{"registereduser.txt", File("kim\nlee\nann\nbob\nsue")}}),
       .input = "chief delete lee\n",
       .file_size_limit = 8,
       .out = {add_head + Admin_Report("", 3000, 100, {"kim", "lee", "ann", "bob", "sue"}) +
               id_prompt},
       .err = "netprinter: cannot rewrite registereduser.txt: " + too_large +
              "; it is left as it was\n"},
      // Charged and settled; the result file keeps what fitted: five pages and eight lines of
      // six pages (the job table, a few hundred bytes, fits under the limit).
      {.name = "print cut by a size limit",
       .before = With(plain, {{"job.txt", File(Repeat("abcdefghi\n", 54))}}),
       .input = "kim job.txt\n",
       .file_size_limit = 600,
       .out = {greeting + Job_Start("kim", 486, 6)},
       .err = Unprinted("job.txt", too_large),
       .changes = {{"consumables.txt", File("2514 94")},
                   {"result_of_job.txt", File(Pages_Of_Nine_Lines(5) + Repeat("abcdefghi\n", 8))}}},

      // The message that quotes the text's name shows its control bytes as escapes.
      {.name = "print refused at a size limit quotes the name visibly",
       .before = With(plain, {{"\x1b[2Jjob.txt", File(hello)}}),
       .input = "kim \x1b[2Jjob.txt\n",
       .file_size_limit = 4,
       .out = {greeting + id_prompt + file_prompt + wait + Welcome("kim") + Need(5, 1) + id_prompt},
       .err = "netprinter: the job for \\x1b[2Jjob.txt is refused and nothing is charged: "
              "cannot rewrite waitqueue.txt: " +
              too_large + "\n"},

      // A result file planted where the job would write it, before the job is asked for: the
      // request is refused like a missing file, before anything is charged or queued, and
      // nothing reaches the file the plant leads to.
      {.name = "result linked to the registry",
       .before = With(plain, {{"result_of_job.txt", Link("registereduser.txt")}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      {.name = "result linked to the stock",
       .before = With(plain, {{"result_of_job.txt", Link("consumables.txt")}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      {.name = "result linked to nothing yet",
       .before = With(plain, {{"result_of_job.txt", Link("planted.txt")}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      {.name = "result a hard link of the registry",
       .before = With(plain, {{"result_of_job.txt", Hard_Link("registereduser.txt")}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      {.name = "result a hard link of the text",
       .before = With(plain, {{"result_of_job.txt", Hard_Link("job.txt")}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      {.name = "result a folder",
       .before = With(plain, {{"result_of_job.txt", Folder()}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      {.name = "result there wider than its text",
       .before = With(
           plain, {{"job.txt", File(hello, 0600)}, {"result_of_job.txt", File("earlier\n", 0644)}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},
      // A result file of this user that is there already takes the job after what it held.
      {.name = "result there already",
       .before = With(plain, {{"result_of_job.txt", File("earlier\n")}}),
       .input = "kim job.txt\n",
       .out = Either_Order(greeting + id_prompt + file_prompt + wait + Welcome("kim") + Need(5, 1) +
                               Printing_Banner(3000, 100, "kim", 5, 1),
                           Done_Banner(2995, 99, "kim", 5, 1)),
       .changes = {{"consumables.txt", File("2995 99")},
                   {"result_of_job.txt", File("earlier\n" + hello)}}},
      // "result_of_" and the name must fit the system's limit for a name (255 bytes).
      {.name = "result name one byte too long",
       .before = With(plain, {{std::string(246, 'n'), File(hello)}}),
       .input = "kim " + std::string(246, 'n') + "\n",
       .out = {not_printable}},
      {.name = "result name as long as a name may be",
       .before = With(plain, {{std::string(245, 'n'), File(hello)}}),
       .input = "kim " + std::string(245, 'n') + "\n",
       .out = Either_Order(greeting + id_prompt + file_prompt + wait + Welcome("kim") + Need(5, 1) +
                               Printing_Banner(3000, 100, "kim", 5, 1),
                           Done_Banner(2995, 99, "kim", 5, 1)),
       .changes = {{"consumables.txt", File("2995 99")},
                   {"result_of_" + std::string(245, 'n'), File(hello)}}},

      // A name with a '/' is refused before it is opened, whatever it would lead to: the text
      // itself or a data file, through folders or links.
      {.name = "text whose result is itself, a data file",
       .before = With(plain, {{"a", Folder()}, {"result_of_a", Folder()}}),
       .input = "kim a/../consumables.txt\n",
       .out = {not_printable}},
      {.name = "text whose result is itself",
       .before = With(plain, {{"a", Folder()}, {"result_of_a", Folder()}}),
       .input = "kim a/../job.txt\n",
       .out = {not_printable}},
      {.name = "result reaching the registry by a link",
       .before = With(
           plain,
           {{"a", Folder()}, {"a/registereduser.txt", File(hello)}, {"result_of_a", Link(".")}}),
       .input = "kim a/registereduser.txt\n",
       .out = {not_printable}},
      {.name = "text in a folder",
       .before =
           With(plain, {{"a", Folder()}, {"a/job.txt", File(hello)}, {"result_of_a", Folder()}}),
       .input = "kim a/job.txt\n",
       .out = {not_printable}},
      {.name = "text by an absolute name",
       .before = plain,
       .input = "kim /etc/hostname\n",
       .out = {not_printable}},

      // FIFOs: nothing waits for a writer or a reader that never comes.
      {.name = "stock a FIFO",
       .before = With(plain, {{"consumables.txt", Fifo()}}),
       .input = "chief current\n",
       .out = {greeting + id_prompt + file_prompt + Banner_Head()},
       .err = "netprinter: consumables.txt is not a regular file\n",
       .status = 1},
      {.name = "registry a FIFO",
       .before = With(plain, {{"registereduser.txt", Fifo()}}),
       .input = "chief add lee\n",
       .out = {add_head},
       .err = "netprinter: registereduser.txt is not a regular file\n",
       .status = 1},
      // A delete that cannot read the registry ends before its rewrite has begun: no temporary
      // file is left for the next program to clear.
      {.name = "delete from a registry that is a FIFO",
       .before = With(plain, {{"registereduser.txt", Fifo()}}),
       .input = "chief delete kim\n",
       .out = {delete_head},
       .err = "netprinter: registereduser.txt is not a regular file\n",
       .status = 1},
      {.name = "wait queue a FIFO",
       .before = With(plain, {{"waitqueue.txt", Fifo()}}),
       .input = "kim job.txt\n",
       .out = {greeting + id_prompt + file_prompt + wait + Welcome("kim")},
       .err = "netprinter: waitqueue.txt is not a regular file\n",
       .status = 1},
      // Refused without being opened, so nobody on its other side sees a writer come and go.
      {.name = "result a FIFO",
       .before = With(plain, {{"result_of_job.txt", Fifo()}}),
       .input = "kim job.txt\n",
       .out = {not_printable}},

      // A new result file is no wider open than its text.
      {.name = "result no wider than its text",
       .before = With(plain, {{"job.txt", File(hello, 0600)}}),
       .input = "kim job.txt\n",
       .out = Either_Order(greeting + id_prompt + file_prompt + wait + Welcome("kim") + Need(5, 1) +
                               Printing_Banner(3000, 100, "kim", 5, 1),
                           Done_Banner(2995, 99, "kim", 5, 1)),
       .changes = {{"consumables.txt", File("2995 99")}, {"result_of_job.txt", File(hello, 0600)}}},

      // Data files that are links (one through a second link) are changed at their targets, and
      // stay links: an add and a delete see each other's work.
      {.name = "data files that are links",
       .before = With(plain, {{"shared", Folder()},
                              {"shared/stock.txt", File("3000 100")},
                              {"shared/users.txt", File("kim")},
                              {"shared/queue.txt", File("")},
                              {"consumables.txt", Link("shared/stock.txt")},
                              {"registereduser.txt", Link("users.lnk")},
                              {"users.lnk", Link("shared/users.txt")},
                              {"waitqueue.txt", Link("shared/queue.txt")}}),
       .input = "chief add lee\nchief delete kim\nchief add ann\nchief ink -50\nlee job.txt\n",
       .out = Either_Order(
           add_head + Admin_Report("", 3000, 100, {"kim", "lee"}) + id_prompt + file_prompt +
               user_prompt + wait + Admin_Report("", 3000, 100, {"lee"}) + id_prompt + file_prompt +
               user_prompt + wait + Admin_Report("", 3000, 100, {"lee", "ann"}) + id_prompt +
               file_prompt + refill_prompt + wait + Admin_Report("", 2950, 100, {"lee", "ann"}) +
               id_prompt + file_prompt + Waiting_Banner(2950, 100) + Welcome("lee") + Need(5, 1) +
               Printing_Banner(2950, 100, "lee", 5, 1),
           Done_Banner(2945, 99, "lee", 5, 1)),
       .changes = {{"shared/stock.txt", File("2945 99")},
                   {"shared/users.txt", File("lee\nann")},
                   {"result_of_job.txt", File(hello)}}},

      // Standard output that cannot be written, from the start: nothing is read or changed,
      // one message, status 1, and no death by SIGPIPE.
      {.name = "stdout to a broken pipe",
       .before = plain,
       .input = "chief add lee\nkim job.txt\n",
       .out_stream = Stream::reader_gone,
       .err = "netprinter: cannot write standard output: Broken pipe\n",
       .status = 1},
      {.name = "stdout to a full device",
       .before = plain,
       .input = "chief add lee\nkim job.txt\n",
       .out_stream = Stream::full_device,
       .err = "netprinter: cannot write standard output: No space left on device\n",
       .status = 1},
      {.name = "help to a broken pipe",
       .args = {"--help"},
       .out_stream = Stream::reader_gone,
       .err = "netprinter: cannot write standard output: Broken pipe\n",
       .status = 1},
      {.name = "version to a full device",
       .args = {"--version"},
       .out_stream = Stream::full_device,
       .err = "netprinter: cannot write standard output: No space left on device\n",
       .status = 1},

      // Temporaries of rewrites that a killed program left go with the next change; files that
      // only look like them stay.
      {.name = "stale rewrite temporaries removed",
       .before = With(plain, {{"registereduser.txt.netprinter-999999-0.tmp", File("kim\nhalf")},
                              {"consumables.txt.netprinter-4711-12.tmp", File("12")},
                              {"waitqueue.txt.netprinter-1-2.tmp", File("")},
                              {"registereduser.txt.999999-0.tmp", File("a user's own")},
                              {"registereduser.txt.netprinter-4711.tmp", File("a")},
                              {"registereduser.txt.netprinter-x1-2.tmp", File("b")},
                              {"registereduser.txt.netprinter-1-2x.tmp", File("c")},
                              {"registereduser.txt.netprinter-1-.tmp", File("d")},
                              {"registereduser.txt.netprinter--2.tmp", File("e")},
                              {"registereduser.txt.netprinter-1-2-3.tmp", File("f")},
                              {"registereduser.txt.netprinter-1-2.tmp.old", File("g")},
                              {"registereduser.txtnetprinter-1-2.tmp", File("h")},
                              {"job.txt.netprinter-1-2.tmp", File("i")},
                              {"consumables.txt.netprinter-3-4.tmp", Folder()}}),
       .input = "chief ink -50\n",
       .out = {greeting + id_prompt + file_prompt + refill_prompt + wait +
               Admin_Report("", 2950, 100, {"kim"}) + id_prompt},
       .changes = {{"consumables.txt", File("2950 100")},
                   {"registereduser.txt.netprinter-999999-0.tmp", std::nullopt},
                   {"consumables.txt.netprinter-4711-12.tmp", std::nullopt},
                   {"waitqueue.txt.netprinter-1-2.tmp", std::nullopt}}},
      // A link's target in this folder is this folder's to clean; one in another folder is
      // cleaned under that folder's lock, which the program takes as it writes there.
      {.name = "temporary beside a link's target here removed",
       .before = With(plain, {{"users.txt", File("kim")},
                              {"users.txt.netprinter-31-4.tmp", File("kim\nha")},
                              {"registereduser.txt", Link("users.txt")}}),
       .input = "chief add lee\n",
       .out = {add_head + Admin_Report("", 3000, 100, {"kim", "lee"}) + id_prompt},
       .changes = {{"users.txt", File("kim\nlee")},
                   {"users.txt.netprinter-31-4.tmp", std::nullopt}}},
      {.name = "temporary beside a target elsewhere removed under its lock",
       .before = With(plain, {{"shared", Folder()},
                              {"shared/users.txt", File("kim")},
                              {"shared/users.txt.netprinter-31-4.tmp", File("kim\nha")},
                              {"registereduser.txt", Link("shared/users.txt")}}),
       .input = "chief add lee\n",
       .out = {add_head + Admin_Report("", 3000, 100, {"kim", "lee"}) + id_prompt},
       .changes = {{"shared/users.txt", File("kim\nlee")},
                   {"shared/users.txt.netprinter-31-4.tmp", std::nullopt}}},
      // A reader takes no lock, so it cannot know that nobody is writing them.
      {.name = "status leaves temporaries",
       .before = With(plain, {{"registereduser.txt.netprinter-999999-0.tmp", File("kim\nhalf")}}),
       .args = {"--status"},
       .out = {"ink:   3000 of 3000 units\npaper: 100 of 100 sheets\nregistered users: 1\n"
               "  1. kim\nwait queue, oldest first: 0 names\nthe queue admits 6 more jobs\n"}},

      // --init among things that are not data files: named, left alone, status 1.
      {.name = "init with a dangling registry link",
       .before = {{"registereduser.txt", Link("users.txt")}},
       .args = {"--init"},
       .out = {"created consumables.txt (ink 3000, paper 100)\ncreated waitqueue.txt (empty)\n"},
       .err = "netprinter: registereduser.txt is a symbolic link to nothing; remove it or make "
              "it point to a file\n",
       .status = 1,
       .changes = {{"consumables.txt", File("3000 100")}, {"waitqueue.txt", File("")}}},
      {.name = "init with a folder for the wait queue",
       .before = {{"waitqueue.txt", Folder()}, {"waitqueue.txt/names", File("kim")}},
       .args = {"--init"},
       .out = {"created consumables.txt (ink 3000, paper 100)\n"
               "created registereduser.txt (no registered user)\n"},
       .err = "netprinter: waitqueue.txt is not a regular file; move it away and run --init "
              "again\n",
       .status = 1,
       .changes = {{"consumables.txt", File("3000 100")}, {"registereduser.txt", File("")}}},
      {.name = "init with a FIFO for the stock",
       .before = {{"consumables.txt", Fifo()}},
       .args = {"--init"},
       .out = {"created registereduser.txt (no registered user)\ncreated waitqueue.txt (empty)\n"},
       .err = "netprinter: consumables.txt is not a regular file; move it away and run --init "
              "again\n",
       .status = 1,
       .changes = {{"registereduser.txt", File("")}, {"waitqueue.txt", File("")}}},
      {.name = "init takes a link to a file as present",
       .before = {{"shared", Folder()},
                  {"shared/users.txt", File("kim")},
                  {"registereduser.txt", Link("shared/users.txt")}},
       .args = {"--init"},
       .out = {"created consumables.txt (ink 3000, paper 100)\ncreated waitqueue.txt (empty)\n"},
       .changes = {{"consumables.txt", File("3000 100")}, {"waitqueue.txt", File("")}}},
  };
}

class Fault : public ::testing::TestWithParam<Fault_Case> {};

TEST_P(Fault, Row) {
  const Fault_Case& c = GetParam();
  Scratch_Dir dir;
  Make(c.before);
  if (HasFatalFailure()) return;

  Program_Run run = Run_Program({.args = c.args,
                                 .input = c.input,
                                 .dir = dir.path(),
                                 .time_limit_seconds = 10,
                                 .out = c.out_stream,
                                 .err = c.err_stream,
                                 .file_size_limit = c.file_size_limit});

  ASSERT_FALSE(run.timed_out) << "the program hung";
  EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  if (!c.out.empty()) {
    const std::string out = Mask_Clock(run.out);
    bool matched = false;
    for (const std::string& expected : c.out) matched |= out == expected;
    if (!matched) {
      EXPECT_EQ(Visible(out), Visible(c.out.front()));
    }
  }
  Expect_Tree(dir.path(), After(c.before, c.changes));
  if (c.check) c.check();
}

INSTANTIATE_TEST_SUITE_P(, Fault, ::testing::ValuesIn(Cases()), Case_Name());

// ---------------------------------------------------------------------------------------------
// Faults that a row cannot set up: a reader on a FIFO, a pipe that breaks while a job prints,
// files of other users.

Files Plain_Files() {
  return {{"consumables.txt", "3000 100"},
          {"registereduser.txt", "kim"},
          {"waitqueue.txt", ""},
          {"job.txt", hello}};
}

// With a reader the FIFO would open without blocking; it is still refused, before anything is
// charged, and nothing reaches it.
TEST(Fault_Result, FifoWithAReaderGetsNothing) {
  Scratch_Dir dir;
  Write_Files(Plain_Files());
  ASSERT_EQ(::mkfifo("result_of_job.txt", 0644), 0);
  const int reader = ::open("result_of_job.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  Program_Run run =
      Run_Program({.input = "kim job.txt\n", .dir = dir.path(), .time_limit_seconds = 10});
  char byte;
  const ssize_t got = ::read(reader, &byte, 1);
  ::close(reader);

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Visible(Mask_Clock(run.out)),
            Visible(greeting + id_prompt + file_prompt + Refusal("File is not exist") +
                    Waiting_Banner(3000, 100) + id_prompt));
  EXPECT_LE(got, 0) << "a byte reached the FIFO";
  EXPECT_EQ(Read_File("consumables.txt"), "3000 100");
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
}

// Standard output breaks while a job prints (nineteen lines, estimated at two pages: it waits a
// second after its first). The program reads no further request, lets the job print to its end
// and settle, and exits 1 with one message; no SIGPIPE.
TEST(Fault_Output, BrokenPipeLetsTheRunningJobSettle) {
  Scratch_Dir dir;
  const std::string text = Repeat("ab\n", 19);  // ink 38, 2 pages
  Write_Files(Plain_Files());
  Write_File("long.txt", text);

  Program_Session session({.dir = dir.path(), .time_limit_seconds = 20});
  Output_Script script(session);
  session.Type("kim long.txt\n");
  ASSERT_TRUE(script.Next(greeting + Job_Start("kim", 38, 2)));
  session.Close_Output();
  // The answer's prompt is the first write that fails: the request is dropped.
  session.Type("chief add lee\n");
  session.End_Input();
  Program_Run run = session.Wait();

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "netprinter: cannot write standard output: Broken pipe\n");
  const Files expected = {
      {"consumables.txt", "2962 98"},
      {"registereduser.txt", "kim"},
      {"waitqueue.txt", ""},
      {"job.txt", hello},
      {"long.txt", text},
      {"result_of_long.txt",
       Repeat("ab\n", 9) + Page_Banner(2) + Repeat("ab\n", 9) + Page_Banner(3) + "ab\n"},
  };
  EXPECT_EQ(Files_In(dir.path()), expected);
}

// A real full disk, where the superuser can make one: a small tmpfs mounted on the scratch folder
// in a mount namespace of the test's own, filled up. The registry ends 6 bytes short of a page,
// so the add's write goes in part before the disk refuses the rest, and is taken back; a delete's
// rewrite cannot be written and leaves the old file and no temporary. Neither ends the printer.
TEST(Fault_Disk, FullDiskTakesBackAddKeepsOldOnDelete) {
  Scratch_Dir dir;
  Small_Disk disk(dir.path(), "64k");
  if (!disk.Why_Not().empty()) GTEST_SKIP() << disk.Why_Not();

  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::string registry = "kim\nlee\n";
  registry += std::string(page - 6 - registry.size(), 'x');
  Write_Files(Plain_Files());
  Write_File("registereduser.txt", registry);
  {
    const int filler = ::open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::string block(page, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(filler);
  }
  const Files before = Files_In(".");

  Program_Run add = Run_Program(
      {.input = "chief add abcdefghijkl\n", .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_EQ(add.status, 0);
  EXPECT_EQ(add.err,
            "netprinter: cannot append to registereduser.txt: No space left on device; it is left "
            "as it was\n");
  const std::string report =
      Admin_Report("", 3000, 100, {"kim", "lee", std::string(page - 6 - 8, 'x')});
  EXPECT_EQ(Visible(Mask_Clock(add.out)), Visible(greeting + id_prompt + file_prompt + user_prompt +
                                                  Waiting_Banner(3000, 100) + report + id_prompt));
  EXPECT_TRUE(Files_In(".") == before) << "a file changed";

  Program_Run remove =
      Run_Program({.input = "chief delete lee\n", .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_EQ(remove.status, 0);
  EXPECT_EQ(remove.err,
            "netprinter: cannot rewrite registereduser.txt: No space left on device; it is left "
            "as it was\n");
  EXPECT_TRUE(Files_In(".") == before) << "a file changed, or a temporary was left";
}

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  ino_t inode = 0;
};

Owner Owner_Of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777, status.st_ino};
}

void Give(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The superuser rewrites files of other users: each keeps its owner, group and mode.
TEST(Fault_Owner, RewriteByRootKeepsOwnerGroupMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give the data files away";
  Scratch_Dir dir;
  Write_Files(Plain_Files());
  Write_File("registereduser.txt", "kim\nlee");
  Give("registereduser.txt", 65534, 65533, 0640);
  Give("consumables.txt", 65532, 65534, 0604);
  const Owner registry = Owner_Of("registereduser.txt");
  const Owner stock = Owner_Of("consumables.txt");

  Program_Run run = Run_Program(
      {.input = "chief delete lee\nchief ink -50\n", .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  EXPECT_EQ(Read_File("registereduser.txt"), "kim");
  EXPECT_EQ(Read_File("consumables.txt"), "2950 100");
  for (const auto& [path, before] :
       {std::pair{"registereduser.txt", registry}, std::pair{"consumables.txt", stock}}) {
    const Owner after = Owner_Of(path);
    EXPECT_NE(after.inode, before.inode) << path << " was not rewritten";
    EXPECT_EQ(after.uid, before.uid) << path;
    EXPECT_EQ(after.gid, before.gid) << path;
    EXPECT_EQ(after.mode, before.mode) << path;
  }
}

constexpr const char* setpriv = "/usr/bin/setpriv";

// The program run in `dir` as the user `uid`, of the group `uid` and also of `group`.
Program_Run Run_As(uid_t uid, gid_t group, const std::string& dir, const std::string& input) {
  return Run_Program({.args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                               "--groups=" + std::to_string(group), "--", Program_Path()},
                      .input = input,
                      .dir = dir,
                      .time_limit_seconds = 10,
                      .program = setpriv});
}

// A member of the files' group who owns none of them: the rewrite cannot keep the owner, but
// keeps the group, so another member can still open the registry afterwards.
TEST(Fault_Owner, RewriteByAGroupMemberKeepsTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start the program as others";
  if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
  constexpr gid_t group = 4242;
  constexpr uid_t writer = 4343, other_member = 4444;
  Scratch_Dir dir;
  Write_Files(Plain_Files());
  Write_File("registereduser.txt", "kim\nlee\nann");
  ASSERT_EQ(::chown(dir.path().c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0770), 0);
  for (const char* path : {"consumables.txt", "registereduser.txt", "waitqueue.txt"}) {
    Give(path, 0, group, 0660);
  }
  auto as_member = [&](uid_t uid, const std::string& input) {
    return Run_As(uid, group, dir.path(), input);
  };
  Program_Run probe = as_member(writer, "");
  if (probe.status != 0) {
    GTEST_SKIP() << "cannot run the program as uid " << writer << ": " << probe.err;
  }

  Program_Run run = as_member(writer, "chief delete lee\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Read_File("registereduser.txt"), "kim\nann");
  const Owner after = Owner_Of("registereduser.txt");
  EXPECT_EQ(after.uid, writer) << "only the superuser may give a file away";
  EXPECT_EQ(after.gid, group);
  EXPECT_EQ(after.mode, mode_t{0660});

  Program_Run next = as_member(other_member, "chief add bob\n");
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(Read_File("registereduser.txt"), "kim\nann\nbob");
}

// A wait queue that is missing from a folder this user may not write to: the message gives the
// reason the queue could not be created, not that of a later look at the name.
TEST(Fault_Owner, QueueThatCannotBeCreatedSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start the program as others";
  if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
  constexpr uid_t user = 4343;
  Scratch_Dir dir;
  Write_Files(Plain_Files());
  Write_File("registereduser.txt", "kim");
  Write_File("letter.txt", "hello\n");
  ASSERT_EQ(::unlink("waitqueue.txt"), 0);
  // The user's own result file is there, so the request gets as far as the queue.
  Write_File("result_of_letter.txt", "");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const char* path :
       {"consumables.txt", "registereduser.txt", "letter.txt", "result_of_letter.txt"}) {
    Give(path, user, user, 0644);
  }
  Program_Run probe = Run_As(user, user, dir.path(), "");
  if (probe.status != 0)
    GTEST_SKIP() << "cannot run the program as uid " << user << ": " << probe.err;

  Program_Run run = Run_As(user, user, dir.path(), "kim letter.txt\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "netprinter: cannot open or create waitqueue.txt: Permission denied\n");
  EXPECT_FALSE(File_Exists("waitqueue.txt"));
}

// The folder of a console whose data files are links into a shared folder, in a folder this
// user may not write to: no result file can be made there, so the request is refused before it
// is charged (it would otherwise be charged in full and print nothing). Run as another user where
// the superuser can start one, else with the folder's write permission taken away.
TEST(Fault_Owner, UnwritableFolderRefusesBeforeTheCharge) {
  constexpr uid_t user = 4343;
  const bool as_other = ::geteuid() == 0;
  if (as_other && ::access(setpriv, X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
  Scratch_Dir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir("shared", 0755), 0);
  ASSERT_EQ(::mkdir("printer", 0755), 0);
  Write_Files(
      {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}},
      "shared");
  Write_File("printer/letter.txt", hello);
  for (const char* name : {"consumables.txt", "registereduser.txt", "waitqueue.txt"}) {
    ASSERT_EQ(::symlink(("../shared/" + std::string(name)).c_str(),
                        ("printer/" + std::string(name)).c_str()),
              0);
  }
  const std::string printer = dir.path() + "/printer";
  if (as_other) {
    for (const char* path : {"shared", "shared/consumables.txt", "shared/registereduser.txt",
                             "shared/waitqueue.txt", "printer/letter.txt"}) {
      ASSERT_EQ(::chown(path, user, user), 0) << path;
    }
    Program_Run probe = Run_As(user, user, printer, "");
    if (probe.status != 0) {
      GTEST_SKIP() << "cannot run the program as uid " << user << ": " << probe.err;
    }
  } else {
    ASSERT_EQ(::chmod("printer", 0555), 0);
  }
  const Files shared_before = Files_In(dir.path() + "/shared");
  const Files printer_before = Files_In(printer);

  const Program_Run run =
      as_other
          ? Run_As(user, user, printer, "kim letter.txt\n")
          : Run_Program({.input = "kim letter.txt\n", .dir = printer, .time_limit_seconds = 10});
  ::chmod("printer", 0755);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Visible(Mask_Clock(run.out)),
            Visible(greeting + id_prompt + file_prompt + Refusal("File is not exist") +
                    Waiting_Banner(3000, 100) + id_prompt));
  EXPECT_EQ(Files_In(dir.path() + "/shared"), shared_before) << "the request was charged or queued";
  EXPECT_EQ(Files_In(printer), printer_before);
  EXPECT_FALSE(File_Exists("printer/result_of_letter.txt"));
}

// A neighbour's attack on a shared folder: their link "lnk" to a folder below and a folder
// "result_of_lnk" make "lnk/../../victim" a text of the folder (printer/victim) whose result file
// would be a file outside it (here the file beside the folder; in life the user's ~/.profile, or
// a file of root's). The name is refused before anything is opened, charged or queued, and no
// file anywhere changes. The link is made by another user where the superuser can start one.
TEST(Fault_Name, NeighboursLinkLeadsNowhereOutside) {
  constexpr uid_t neighbour = 4343;
  constexpr gid_t group = 4242;
  Scratch_Dir dir;
  Write_File("victim", "precious\n");
  const std::string printer = dir.path() + "/printer";
  for (const char* folder : {"printer", "printer/a", "printer/a/b", "printer/result_of_lnk"}) {
    ASSERT_EQ(::mkdir(folder, 0775), 0) << folder;
  }
  Write_Files(Plain_Files(), printer);
  Write_File("printer/victim", hello);
  if (::geteuid() == 0 && ::access(setpriv, X_OK) == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown("printer", 0, group), 0);
    ASSERT_EQ(::chmod("printer", 0775), 0);
    const Program_Run ln = Run_Program(
        {.args = {"--reuid=" + std::to_string(neighbour), "--regid=" + std::to_string(neighbour),
                  "--groups=" + std::to_string(group), "--", "/bin/ln", "-s", "a/b", "lnk"},
         .dir = printer,
         .time_limit_seconds = 10,
         .program = setpriv});
    ASSERT_EQ(ln.status, 0) << ln.err;
    struct stat link {};
    ASSERT_EQ(::lstat("printer/lnk", &link), 0);
    EXPECT_EQ(link.st_uid, neighbour);
  } else {
    ASSERT_EQ(::symlink("a/b", "printer/lnk"), 0);
  }
  const Files outside_before = Files_In(dir.path());
  const Files printer_before = Files_In(printer);

  const Program_Run run =
      Run_Program({.input = "kim lnk/../../victim\n", .dir = printer, .time_limit_seconds = 10});

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Visible(Mask_Clock(run.out)),
            Visible(greeting + id_prompt + file_prompt + Refusal("File is not exist") +
                    Waiting_Banner(3000, 100) + id_prompt));
  EXPECT_EQ(Files_In(dir.path()), outside_before) << "a file outside the folder changed";
  EXPECT_EQ(Files_In(printer), printer_before) << "the request was charged or queued";
  EXPECT_TRUE(std::filesystem::is_empty("printer/result_of_lnk"));
  EXPECT_TRUE(std::filesystem::is_empty("printer/a/b"));
}

}  // namespace
