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
  const std::string add_head = greeting + id_prompt + file_prompt + user_prompt + wait;
  const std::string& delete_head = add_head;  // the same prompts and banner
  const Tree bad_and_job =
      With(plain, {{"bad.txt", File(hello)}, {"result_of_bad.txt", Link("registereduser.txt")}});
  const std::string bad_add_print = "kim bad.txt\nchief add lee\nkim job.txt\n";
  const std::map<std::string, std::optional<Entry>> after_bad_add_print = {
      {"registereduser.txt", File("kim\nlee")},
      {"consumables.txt", File("2990 98")},
      {"result_of_job.txt", File(hello)},
      {"events.log", Any_File()}};
  const std::vector<std::string> bad_add_print_events = {"admitted", "unprinted", "add", "admitted",
                                                         "done"};
  return {
      // Standard descriptors closed at start: no data file (nor the job log) is opened on 1 or 2
      // to take the console's output or a message, and the jobs still print or end as they
      // should: the first one's result file is refused, the second one prints. (Standard output
      // is not compared: whether the first job has ended shows in the banners that follow.)
      {.name = "stdout closed at start",
       .before = bad_and_job,
       .input = bad_add_print,
       .args = {"--job-log", "events.log"},
       .out_stream = Stream::closed,
       .err = Unprinted("bad.txt", "it is a symbolic link"),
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
      // Charged and settled; the result file keeps what fitted.
      {.name = "print cut by a size limit",
       .before = With(plain, {{"job.txt", File("abc\ndef\nghi\njkl\nmno\npqr\n")}}),
       .input = "kim job.txt\n",
       .file_size_limit = 20,
       .out = {greeting + Job_Start("kim", 18, 1)},
       .err = Unprinted("job.txt", too_large),
       .changes = {{"consumables.txt", File("2982 99")},
                   {"result_of_job.txt", File("abc\ndef\nghi\njkl\nmno\n")}}},

      // A result file planted as a link: never followed, the job ends unprinted and settles.
      {.name = "result linked to the registry",
       .before = With(plain, {{"result_of_job.txt", Link("registereduser.txt")}}),
       .input = "kim job.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("job.txt", "it is a symbolic link"),
       .changes = {{"consumables.txt", File("2995 99")}}},
      {.name = "result linked to the stock",
       .before = With(plain, {{"result_of_job.txt", Link("consumables.txt")}}),
       .input = "kim job.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("job.txt", "it is a symbolic link"),
       .changes = {{"consumables.txt", File("2995 99")}}},
      {.name = "result linked to nothing yet",
       .before = With(plain, {{"result_of_job.txt", Link("planted.txt")}}),
       .input = "kim job.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("job.txt", "it is a symbolic link"),
       .changes = {{"consumables.txt", File("2995 99")}}},
      {.name = "result a hard link of the registry",
       .before = With(plain, {{"result_of_job.txt", Hard_Link("registereduser.txt")}}),
       .input = "kim job.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("job.txt", "it is the data file registereduser.txt"),
       .changes = {{"consumables.txt", File("2995 99")}}},

      // A result file that is the text itself or a data file, reached through folders: nothing
      // is appended, and the stock is charged once.
      {.name = "text whose result is itself, a data file",
       .before = With(plain, {{"a", Folder()}, {"result_of_a", Folder()}}),
       .input = "kim a/../consumables.txt\n",
       .out = {greeting + Job_Start("kim", 7, 1)},
       .err = Unprinted("a/../consumables.txt", "it is the text being printed",
                        "result_of_a/../consumables.txt"),
       .changes = {{"consumables.txt", File("2993 99")}}},
      {.name = "text whose result is itself",
       .before = With(plain, {{"a", Folder()}, {"result_of_a", Folder()}}),
       .input = "kim a/../job.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("a/../job.txt", "it is the text being printed", "result_of_a/../job.txt"),
       .changes = {{"consumables.txt", File("2995 99")}}},
      {.name = "result reaching the registry by a link",
       .before = With(
           plain,
           {{"a", Folder()}, {"a/registereduser.txt", File(hello)}, {"result_of_a", Link(".")}}),
       .input = "kim a/registereduser.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("a/registereduser.txt", "a folder in its name is a symbolic link"),
       .changes = {{"consumables.txt", File("2995 99")}}},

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
      // Nobody reads it, so it does not even open without blocking; the reason is the same as
      // with a reader (Fault_Result.FifoWithAReaderGetsNothing).
      {.name = "result a FIFO",
       .before = With(plain, {{"result_of_job.txt", Fifo()}}),
       .input = "kim job.txt\n",
       .out = {greeting + Job_Start()},
       .err = Unprinted("job.txt", "it is not a regular file"),
       .changes = {{"consumables.txt", File("2995 99")}}},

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

// With a reader the FIFO opens without blocking; it is still refused, and nothing reaches it.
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
  EXPECT_EQ(run.err, Unprinted("job.txt", "it is not a regular file"));
  EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(greeting + Job_Start()));
  EXPECT_LE(got, 0) << "a byte reached the FIFO";
  EXPECT_EQ(Read_File("consumables.txt"), "2995 99");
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
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const char* path : {"consumables.txt", "registereduser.txt", "letter.txt"}) {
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

}  // namespace
