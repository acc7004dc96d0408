// The operator's one-shot modes from the command line: --status (text and JSON), --estimate,
// --clear-queue, and the usage errors of the modes and of --job-log and --panel. Each case runs
// the built program in a scratch folder and compares standard output, the standard error stream
// and the exit status byte for byte, and every file afterwards.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "store/job_table.h"
#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string try_help = "Try 'netprinter --help' for more information.\n";
std::string Usage(const std::string& problem) { return "netprinter: " + problem + "\n" + try_help; }

const std::string no_such_file = "No such file or directory";
const std::string not_regular = "not a regular file";
const std::string not_a_pair =
    "does not begin with two whole numbers (ink units, then paper sheets)";

// ---- --status -----------------------------------------------------------------------------------

// The lines of the text form, part by part.
std::string Stock_Lines(long ink, long paper) {
  return "ink:   " + std::to_string(ink) + " of 3000 units\npaper: " + std::to_string(paper) +
         " of 100 sheets\n";
}
std::string Numbered(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ". " + names[i] + "\n";
  }
  return text;
}
std::string User_Lines(const std::vector<std::string>& users) {
  return "registered users: " + std::to_string(users.size()) + "\n" + Numbered(users);
}
// `count_words` and `admits_words` as the text spells them ("1 name", "5 more jobs").
// The job list of a folder without a job table: every queue name is an entry that no job
// claims, shown as lost. A folder without queue names shows no job list.
std::string Unclaimed_Lines(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::size_t width = 4;  // "file"
  for (const std::string& name : names) width = std::max(width, name.size());
  const auto pad = [&](const std::string& text) {
    return text + std::string(width - text.size() + 2, ' ');
  };
  std::string text = "jobs, oldest first: " + std::to_string(names.size()) +
                     (names.size() == 1 ? " job\n" : " jobs\n") + "  job  ID  " + pad("file") +
                     "pages  admitted  state\n";
  for (const std::string& name : names) {
    text += "  -    -   " + pad(name) + "-      -         lost: no job claims this queue entry\n";
  }
  return text;
}
// The queue's lines are followed by the job list, where each of its names is an entry that no
// job claims (these folders have no job table).
std::string Queue_Lines(const std::vector<std::string>& names, const std::string& count_words,
                        const std::string& admits_words, bool job_list = true) {
  return "wait queue, oldest first: " + count_words + "\n" + Numbered(names) + "the queue admits " +
         admits_words + "\n" + (job_list ? Unclaimed_Lines(names) : "");
}
std::string Problem_Line(const std::string& file, const std::string& problem) {
  return "netprinter: cannot read " + file + ": " + problem + "\n";
}

// The JSON form, key by key as the manual page lists them.
json Stock_Json(long ink, long paper) {
  return {{"ink", ink}, {"paper", paper}, {"ink_limit", 3000}, {"paper_limit", 100}};
}
// The jobs of a folder without a job table: each queue name is an entry that no job claims.
json Unclaimed_Json(const json& queue) {
  json jobs = json::array();
  if (!queue.is_array()) return jobs;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    jobs.push_back({{"number", nullptr},
                    {"file", queue[i]},
                    {"position", i + 1},
                    {"state", "lost"},
                    {"reason", "unclaimed"}});
  }
  return jobs;
}
json Status_Json(json stock, json users, json queue, json admissible, json problems) {
  json jobs = Unclaimed_Json(queue);
  return {{"stock", std::move(stock)},      {"jobs", std::move(jobs)},
          {"finished", json::array()},      {"users", std::move(users)},
          {"queue", std::move(queue)},      {"admissible", std::move(admissible)},
          {"problems", std::move(problems)}};
}
json Problem(const std::string& file, const std::string& problem) {
  return {{"file", file}, {"problem", problem}};
}

struct Status_Case {
  std::string name;
  Files files;
  std::vector<std::string> folders;
  std::vector<std::string> fifos;
  std::string text;  // what --status writes on standard output
  std::string err;   // what both forms write on the standard error stream: the files not read
  json object;       // what --status --json writes
  int status = 0;
};

void PrintTo(const Status_Case& c, std::ostream* os) { *os << c.name; }

const Files present = {{"consumables.txt", "2986 96"},
                       {"registereduser.txt", "\nkim\nlee"},
                       {"waitqueue.txt", "sample.txt"}};
const std::vector<std::string> kim_lee = {"kim", "lee"};
const std::vector<std::string> sample = {"sample.txt"};

Files Without(Files files, const std::string& path) {
  files.erase(path);
  return files;
}

std::vector<Status_Case> Status_Cases() {
  const std::string users = User_Lines(kim_lee);
  const std::string queue = Queue_Lines(sample, "1 name", "5 more jobs");
  const json full_problems = json::array();
  return {
      {.name = "all_files_present",
       .files = present,
       .text = Stock_Lines(2986, 96) + users + queue,
       .object = Status_Json(Stock_Json(2986, 96), kim_lee, sample, 5, full_problems)},
      {.name = "empty_registry_and_queue",
       .files = {{"consumables.txt", "3000 100"},
                 {"registereduser.txt", ""},
                 {"waitqueue.txt", ""}},
       .text = Stock_Lines(3000, 100) + User_Lines({}) + Queue_Lines({}, "0 names", "6 more jobs"),
       .object =
           Status_Json(Stock_Json(3000, 100), json::array(), json::array(), 6, full_problems)},
      // Any white space separates the names; five of them leave room for one more job.
      {.name = "five_names_admit_one",
       .files = With_File(present, "waitqueue.txt", "a\nb c\td\n\ne\n"),
       .text = Stock_Lines(2986, 96) + users +
               Queue_Lines({"a", "b", "c", "d", "e"}, "5 names", "1 more job"),
       .object =
           Status_Json(Stock_Json(2986, 96), kim_lee, {"a", "b", "c", "d", "e"}, 1, full_problems)},
      {.name = "six_names_admit_none",
       .files = With_File(present, "waitqueue.txt", "a b c d e f"),
       .text = Stock_Lines(2986, 96) + users +
               Queue_Lines({"a", "b", "c", "d", "e", "f"}, "6 names", "0 more jobs"),
       .object = Status_Json(Stock_Json(2986, 96), kim_lee, {"a", "b", "c", "d", "e", "f"}, 0,
                             full_problems)},
      {.name = "seven_names_still_admit_none",
       .files = With_File(present, "waitqueue.txt", "a b c d e f g"),
       .text = Stock_Lines(2986, 96) + users +
               Queue_Lines({"a", "b", "c", "d", "e", "f", "g"}, "7 names", "0 more jobs"),
       .object = Status_Json(Stock_Json(2986, 96), kim_lee, {"a", "b", "c", "d", "e", "f", "g"}, 0,
                             full_problems)},
      // A registry entry that stands twice is listed twice, as the console's list shows it.
      {.name = "negative_stock_and_twice_registered",
       .files = With_File(With_File(present, "consumables.txt", "-500 0"), "registereduser.txt",
                          "kim\nkim"),
       .text = Stock_Lines(-500, 0) + User_Lines({"kim", "kim"}) + queue,
       .object = Status_Json(Stock_Json(-500, 0), {"kim", "kim"}, sample, 5, full_problems)},

      // A file that cannot be read is named on the standard error stream; the rest is still
      // shown.
      {.name = "consumables_missing",
       .files = Without(present, "consumables.txt"),
       .text = users + queue,
       .err = Problem_Line("consumables.txt", no_such_file),
       .object = Status_Json(nullptr, kim_lee, sample, 5,
                             json::array({Problem("consumables.txt", no_such_file)})),
       .status = 1},
      {.name = "registry_missing",
       .files = Without(present, "registereduser.txt"),
       .text = Stock_Lines(2986, 96) + queue,
       .err = Problem_Line("registereduser.txt", no_such_file),
       .object = Status_Json(Stock_Json(2986, 96), nullptr, sample, 5,
                             json::array({Problem("registereduser.txt", no_such_file)})),
       .status = 1},
      {.name = "wait_queue_missing",
       .files = Without(present, "waitqueue.txt"),
       .text = Stock_Lines(2986, 96) + users,
       .err = Problem_Line("waitqueue.txt", no_such_file),
       .object = Status_Json(Stock_Json(2986, 96), kim_lee, nullptr, nullptr,
                             json::array({Problem("waitqueue.txt", no_such_file)})),
       .status = 1},
      {.name = "every_file_missing",
       .err = Problem_Line("consumables.txt", no_such_file) +
              Problem_Line("registereduser.txt", no_such_file) +
              Problem_Line("waitqueue.txt", no_such_file),
       .object = Status_Json(nullptr, nullptr, nullptr, nullptr,
                             json::array({Problem("consumables.txt", no_such_file),
                                          Problem("registereduser.txt", no_such_file),
                                          Problem("waitqueue.txt", no_such_file)})),
       .status = 1},
      {.name = "folder_for_consumables",
       .files = Without(present, "consumables.txt"),
       .folders = {"consumables.txt"},
       .text = users + queue,
       .err = Problem_Line("consumables.txt", not_regular),
       .object = Status_Json(nullptr, kim_lee, sample, 5,
                             json::array({Problem("consumables.txt", not_regular)})),
       .status = 1},
      // A FIFO with no writer must not hold the status up.
      {.name = "fifo_for_registry",
       .files = Without(present, "registereduser.txt"),
       .fifos = {"registereduser.txt"},
       .text = Stock_Lines(2986, 96) + queue,
       .err = Problem_Line("registereduser.txt", not_regular),
       .object = Status_Json(Stock_Json(2986, 96), nullptr, sample, 5,
                             json::array({Problem("registereduser.txt", not_regular)})),
       .status = 1},
      {.name = "fifo_for_wait_queue",
       .files = Without(present, "waitqueue.txt"),
       .fifos = {"waitqueue.txt"},
       .text = Stock_Lines(2986, 96) + users,
       .err = Problem_Line("waitqueue.txt", not_regular),
       .object = Status_Json(Stock_Json(2986, 96), kim_lee, nullptr, nullptr,
                             json::array({Problem("waitqueue.txt", not_regular)})),
       .status = 1},
      {.name = "stock_not_two_numbers",
       .files = With_File(present, "consumables.txt", "ink=3000 paper=100\n"),
       .text = users + queue,
       .err = Problem_Line("consumables.txt", not_a_pair),
       .object = Status_Json(nullptr, kim_lee, sample, 5,
                             json::array({Problem("consumables.txt", not_a_pair)})),
       .status = 1},
      {.name = "stock_one_number",
       .files = With_File(present, "consumables.txt", "3000"),
       .text = users + queue,
       .err = Problem_Line("consumables.txt", not_a_pair),
       .object = Status_Json(nullptr, kim_lee, sample, 5,
                             json::array({Problem("consumables.txt", not_a_pair)})),
       .status = 1},
      {.name = "stock_paper_out_of_range",
       .files = With_File(present, "consumables.txt", "3000 99999999999"),
       .text = users + queue,
       .err = Problem_Line("consumables.txt", not_a_pair),
       .object = Status_Json(nullptr, kim_lee, sample, 5,
                             json::array({Problem("consumables.txt", not_a_pair)})),
       .status = 1},
      // A job table that is not one is named with the reason; the job lists are null.
      {.name = "job_table_unreadable",
       .files = With_File(present, "jobs.json", "{\"next\": 1}"),
       .text = Stock_Lines(2986, 96) + users + Queue_Lines(sample, "1 name", "5 more jobs", false),
       .err = Problem_Line("jobs.json", "not a job table"),
       .object =
           [&] {
             json object = Status_Json(Stock_Json(2986, 96), kim_lee, sample, 5,
                                       json::array({Problem("jobs.json", "not a job table")}));
             object["jobs"] = nullptr;
             object["finished"] = nullptr;
             return object;
           }(),
       .status = 1},
  };
}

class Status : public ::testing::TestWithParam<Status_Case> {};

// The text form and the JSON form of one folder, each byte for byte or key for key, and the
// folder exactly as it was after both.
TEST_P(Status, TextAndJson) {
  const Status_Case& c = GetParam();
  Scratch_Dir scratch;
  for (const std::string& folder : c.folders) std::filesystem::create_directory(folder);
  Write_Files(c.files);
  for (const std::string& fifo : c.fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  const Program_Run text =
      Run_Program({.args = {"--status"}, .dir = scratch.path(), .time_limit_seconds = 20});
  ASSERT_FALSE(text.timed_out);
  EXPECT_EQ(Visible(text.out), Visible(c.text));
  EXPECT_EQ(text.err, c.err);
  EXPECT_EQ(text.status, c.status);

  const Program_Run json_run = Run_Program(
      {.args = {"--status", "--json"}, .dir = scratch.path(), .time_limit_seconds = 20});
  ASSERT_FALSE(json_run.timed_out);
  const std::optional<json> object = Parse_Json(json_run.out);
  ASSERT_TRUE(object) << "not JSON:\n" << json_run.out;
  EXPECT_EQ(*object, c.object) << object->dump(2);
  EXPECT_EQ(json_run.err, c.err);
  EXPECT_EQ(json_run.status, c.status);

  // Files_In leaves the job table out: it is compared on its own.
  Files left = c.files;
  const auto table = left.find("jobs.json");
  if (table != left.end()) {
    EXPECT_EQ(Read_File("jobs.json"), table->second);
    left.erase(table);
  }
  EXPECT_EQ(Files_In(scratch.path()), left);
  for (const std::string& fifo : c.fifos) {
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << fifo;
  }
}

INSTANTIATE_TEST_SUITE_P(, Status, ::testing::ValuesIn(Status_Cases()), Case_Name());

// Scripts read the JSON form; its layout stays as the manual page shows it: the keys in order,
// two blanks of indent, one line end at the end. The folder has no job table, so its one queue
// name is an entry that no job claims.
TEST(Status_Json, ExactBytes) {
  Scratch_Dir scratch;
  Write_Files(present);
  const Program_Run run = Run_Program({.args = {"--json", "--status"}, .dir = scratch.path()});
  EXPECT_EQ(run.out,
            "{\n"
            "  \"admissible\": 5,\n"
            "  \"finished\": [],\n"
            "  \"jobs\": [\n"
            "    {\n"
            "      \"file\": \"sample.txt\",\n"
            "      \"number\": null,\n"
            "      \"position\": 1,\n"
            "      \"reason\": \"unclaimed\",\n"
            "      \"state\": \"lost\"\n"
            "    }\n"
            "  ],\n"
            "  \"problems\": [],\n"
            "  \"queue\": [\n"
            "    \"sample.txt\"\n"
            "  ],\n"
            "  \"stock\": {\n"
            "    \"ink\": 2986,\n"
            "    \"ink_limit\": 3000,\n"
            "    \"paper\": 96,\n"
            "    \"paper_limit\": 100\n"
            "  },\n"
            "  \"users\": [\n"
            "    \"kim\",\n"
            "    \"lee\"\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(run.status, 0);
}

// The start time of this process, as the job table records an owner's.
std::uint64_t Own_Start_Time() {
  const std::optional<std::string> stat = Read_File("/proc/self/stat");
  if (!stat) return 0;
  std::istringstream fields(stat->substr(stat->rfind(')') + 2));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
  }
  return std::stoull(field);
}

// A process id that no process has: a child's, made and reaped.
long Ended_Pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::string Table_Job(int number, const std::string& id, const std::string& file,
                      const std::string& state, long pid, std::uint64_t start, int pages_done,
                      const std::string& extra = "") {
  return "{\"number\": " + std::to_string(number) + ", \"id\": \"" + id + "\", \"file\": \"" +
         file + "\", \"result\": \"result_of_" + file + "\", \"admitted\": \"2026-03-05T09:07:0" +
         std::to_string(number) + "+01:00\", \"ended\": \"" +
         (state == "waiting" || state == "printing"
              ? ""
              : "2026-03-05T09:10:0" + std::to_string(number) + "+01:00") +
         "\", \"ink\": 100, \"pages\": 4, \"pages_done\": " + std::to_string(pages_done) +
         ", \"state\": \"" + state + "\", \"owner\": {\"pid\": " + std::to_string(pid) +
         ", \"start\": " + std::to_string(start) + "}" + extra + "}";
}

// A folder that other consoles share: a job printing and one waiting for ink in a console that
// still runs (this test), a job whose console was killed while it waited, an entry left from an
// earlier run, two jobs of one file, and jobs that have ended. Both forms list them alike; the
// one whose owner has ended is lost, never waiting.
TEST(Status_Jobs, BothFormsListTheTableAtItsQueuePlaces) {
  Scratch_Dir scratch;
  const long self = ::getpid();
  const std::uint64_t start = Own_Start_Time();
  const long ended = Ended_Pid();
  const std::string table =
      "{\"next\": 7, \"jobs\": [" + Table_Job(1, "kim", "a.txt", "done", self, start, 4) + ", " +
      Table_Job(2, "kim", "a.txt", "printing", self, start, 1) + ", " +
      Table_Job(3, "lee", "a.txt", "waiting", self, start, 0, ", \"waiting_for\": \"ink\"") + ", " +
      Table_Job(4, "sam", "report.txt", "waiting", ended, 1, 0) + ", " +
      Table_Job(5, "sam", "b.txt", "stopped", self, start, 2) + "]}";
  Files files = With_File(present, "waitqueue.txt", "old.txt\na.txt\na.txt\nreport.txt");
  files["jobs.json"] = table;
  Write_Files(files);

  const Program_Run text = Run_Program({.args = {"--status"}, .dir = scratch.path()});
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out.substr(text.out.find("jobs, oldest first")),
            "jobs, oldest first: 4 jobs\n"
            "  job  ID   file        pages   admitted             state\n"
            "  -    -    old.txt     -       -                    lost: no job claims this queue "
            "entry\n"
            "  #2   kim  a.txt       1 of 4  2026-03-05 09:07:02  printing\n"
            "  #3   lee  a.txt       0 of 4  2026-03-05 09:07:03  waiting for ink\n"
            "  #4   sam  report.txt  0 of 4  2026-03-05 09:07:04  lost: left by a process that "
            "has ended\n"
            "jobs that ended last, newest first: 2 jobs\n"
            "  job  ID   file   pages   ended                state\n"
            "  #5   sam  b.txt  2 of 4  2026-03-05 09:10:05  stopped\n"
            "  #1   kim  a.txt  4 of 4  2026-03-05 09:10:01  done\n");

  const Program_Run json_run = Run_Program({.args = {"--status", "--json"}, .dir = scratch.path()});
  EXPECT_EQ(json_run.err, "");
  const std::optional<json> object = Parse_Json(json_run.out);
  ASSERT_TRUE(object) << json_run.out;
  std::vector<std::string> jobs;
  for (const json& job : (*object)["jobs"]) {
    jobs.push_back(job["number"].dump() + " " + job["file"].get<std::string>() + " " +
                   job["state"].get<std::string>() + " " + job.value("waiting_for", "-") + " " +
                   job.value("reason", "-") + " " + job["position"].dump());
  }
  EXPECT_EQ(jobs, (std::vector<std::string>{"null old.txt lost - unclaimed 1",
                                            "2 a.txt printing - - 2", "3 a.txt waiting ink - 3",
                                            "4 report.txt lost - owner_ended 4"}));
  std::vector<std::string> finished;
  for (const json& job : (*object)["finished"]) {
    finished.push_back(job["number"].dump() + " " + job["state"].get<std::string>());
  }
  EXPECT_EQ(finished, (std::vector<std::string>{"5 stopped", "1 done"}));
  EXPECT_EQ(Read_File("jobs.json"), table) << "--status only reads";
  files.erase("jobs.json");
  EXPECT_EQ(Files_In(scratch.path()), files) << "--status only reads";
}

// What stands in a folder, to tell that nothing was created, rewritten, renamed or touched:
// every entry's inode, size, permission bits, modification and change times, and the folder's
// own times (which an entry made and removed again would move too).
struct Folder_Stamp {
  struct Entry {
    ino_t inode;
    off_t size;
    mode_t mode;
    timespec modified;
    timespec changed;
    bool operator==(const Entry& other) const {
      return inode == other.inode && size == other.size && mode == other.mode &&
             modified.tv_sec == other.modified.tv_sec &&
             modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
             changed.tv_nsec == other.changed.tv_nsec;
    }
  };
  std::map<std::string, Entry> entries;  // "." is the folder itself

  static Entry Of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_size, info.st_mode, info.st_mtim, info.st_ctim};
  }
  static Folder_Stamp Take(const std::string& dir) {
    Folder_Stamp stamp;
    stamp.entries["."] = Of(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      stamp.entries[entry.path().filename().string()] = Of(entry.path().string());
    }
    return stamp;
  }
  std::vector<std::string> Differences(const Folder_Stamp& after) const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) {
      auto found = after.entries.find(name);
      if (found == after.entries.end() || !(found->second == entry)) names.push_back(name);
    }
    for (const auto& [name, entry] : after.entries) {
      if (!entries.count(name)) names.push_back(name);
    }
    return names;
  }
};

// --status only reads: with the folder locked by another program it still answers at once, and
// it creates, rewrites and touches nothing, whether the files are all there or some are missing.
TEST(Status_Reads_Only, NothingCreatedLockedOrRewritten) {
  for (const Files& files :
       {present, Without(Without(present, "waitqueue.txt"), "consumables.txt")}) {
    Scratch_Dir scratch;
    Write_Files(files);
    // Time stamps a write would move, even within the same clock tick.
    ASSERT_EQ(::utimensat(AT_FDCWD, "registereduser.txt", nullptr, 0), 0);
    const Folder_Stamp before = Folder_Stamp::Take(scratch.path());

    Folder_Lock_Held lock(scratch.path());
    ASSERT_TRUE(lock.Locked());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--status"}, std::vector<std::string>{"--status", "--json"}}) {
      const Program_Run run =
          Run_Program({.args = args, .dir = scratch.path(), .time_limit_seconds = 10});
      EXPECT_FALSE(run.timed_out) << "--status waited for the folder lock";
      EXPECT_NE(run.out, "");
    }
    EXPECT_EQ(Folder_Stamp::Take(scratch.path()).Differences(before), std::vector<std::string>{});
  }
}

// The lock that the test above holds does stop a program that changes a data file, so the test
// shows what it claims: --clear-queue waits for it.
TEST(Status_Reads_Only, HeldLockStopsAWriter) {
  Scratch_Dir scratch;
  Write_Files(present);
  Folder_Lock_Held lock(scratch.path());
  ASSERT_TRUE(lock.Locked());
  const Program_Run run =
      Run_Program({.args = {"--clear-queue"}, .dir = scratch.path(), .time_limit_seconds = 1});
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(Read_File("waitqueue.txt"), "sample.txt");
}

// ---- --estimate ---------------------------------------------------------------------------------

// "hello world": ink 10, one line wrapped into two, one page. Nineteen short lines: two full
// pages. An empty text: nothing, and still the one page that admission counts at least.
const Files texts = {{"good.txt", "hello world\n"},
                     {"two.txt", Repeat("ab\n", 19)},
                     {"empty.txt", ""},
                     {"--json", "abcd"}};

std::string Cannot_Estimate(const std::string& file, const std::string& reason) {
  return "netprinter: cannot estimate " + file + ": " + reason + "\n";
}

Transcript_Case Estimate(const std::string& name, std::vector<std::string> args,
                         const std::string& out, const std::string& err = "", int status = 0) {
  return {.name = name,
          .files_before = texts,
          .out = out,
          .err = err,
          .status = status,
          .args = std::move(args),
          .folders_before = {"folder"},
          .fifos_before = {"fifo"}};
}

const std::string good_and_missing_json =
    "[\n"
    "  {\n"
    "    \"file\": \"good.txt\",\n"
    "    \"ink\": 10,\n"
    "    \"paper\": 1\n"
    "  },\n"
    "  {\n"
    "    \"error\": \"No such file or directory\",\n"
    "    \"file\": \"nothere.txt\"\n"
    "  }\n"
    "]\n";

std::vector<Transcript_Case> Estimate_Cases() {
  return {
      Estimate("each_file_in_the_order_given", {"--estimate", "two.txt", "good.txt", "empty.txt"},
               "two.txt: ink 38, paper 2\ngood.txt: ink 10, paper 1\nempty.txt: ink 0, paper 1\n"),
      Estimate("missing_named_others_estimated",
               {"--estimate", "good.txt", "nothere.txt", "two.txt"},
               "good.txt: ink 10, paper 1\ntwo.txt: ink 38, paper 2\n",
               Cannot_Estimate("nothere.txt", no_such_file), 1),
      Estimate("folder_named", {"--estimate", "folder", "good.txt"}, "good.txt: ink 10, paper 1\n",
               Cannot_Estimate("folder", "Is a directory"), 1),
      // A FIFO or a device has no end to count: refused at once, never read.
      Estimate("fifo_and_device_refused", {"--estimate", "fifo", "/dev/null", "good.txt"},
               "good.txt: ink 10, paper 1\n",
               Cannot_Estimate("fifo", not_regular) + Cannot_Estimate("/dev/null", not_regular), 1),
      Estimate("nothing_estimable", {"--estimate", "nothere.txt"}, "",
               Cannot_Estimate("nothere.txt", no_such_file), 1),
      Estimate("json_with_a_missing_file", {"--estimate", "--json", "good.txt", "nothere.txt"},
               good_and_missing_json, Cannot_Estimate("nothere.txt", no_such_file), 1),
      Estimate("json_after_the_file_names", {"--estimate", "good.txt", "nothere.txt", "--json"},
               good_and_missing_json, Cannot_Estimate("nothere.txt", no_such_file), 1),
      Estimate("json_before_the_mode", {"--json", "--estimate", "good.txt"},
               "[\n  {\n    \"file\": \"good.txt\",\n    \"ink\": 10,\n    \"paper\": 1\n  }\n]\n"),
      Estimate("json_only_errors", {"--estimate", "--json", "fifo"},
               "[\n  {\n    \"error\": \"not a regular file\",\n    \"file\": \"fifo\"\n  }\n]\n",
               Cannot_Estimate("fifo", not_regular), 1),
      // After "--" every word is a file name, even one that looks like an option.
      Estimate("option_word_after_double_dash", {"--estimate", "good.txt", "--", "--json"},
               "good.txt: ink 10, paper 1\n--json: ink 4, paper 1\n"),
  };
}

class Estimate_Mode : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Estimate_Mode, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Estimate_Mode, ::testing::ValuesIn(Estimate_Cases()), Case_Name());

// A file that this user cannot open for writing: permission bits 0444, and for root, whom the
// bits do not stop, the immutable attribute as well (taken back at the end, so the scratch folder
// can be removed).
class Unwritable_File {
 public:
  explicit Unwritable_File(const std::string& path) : path_(path) {
    ::chmod(path.c_str(), 0444);
    if (::geteuid() == 0) immutable_ = Set_Immutable(true);
  }
  ~Unwritable_File() {
    if (immutable_) Set_Immutable(false);
  }
  // Why an open for reading and writing fails, or 0 when it does not.
  int Refusal() const {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }

 private:
  bool Set_Immutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  }

  std::string path_;
  bool immutable_ = false;
};

// A text that admission would refuse ("File is not exist": it must open for reading and
// writing) is not estimated either; the message names it and says why, in text and in JSON, and
// in the text tells a person who can read the file why that is not enough.
TEST(Estimate_Unwritable, NamedWithTheReason) {
  Scratch_Dir scratch;
  Write_File("good.txt", "hello world\n");
  Write_File("locked.txt", "hello world\n");
  Unwritable_File locked("locked.txt");
  const int refusal = locked.Refusal();
  if (refusal == 0) GTEST_SKIP() << "this file system lets every open for writing through";
  const std::string reason = std::strerror(refusal);

  const Program_Run text =
      Run_Program({.args = {"--estimate", "locked.txt", "good.txt"}, .dir = scratch.path()});
  EXPECT_EQ(text.out, "good.txt: ink 10, paper 1\n");
  EXPECT_EQ(text.err, Cannot_Estimate("locked.txt", reason) +
                          "netprinter: locked.txt can be read but not written: netprinter opens a "
                          "text for reading and writing, as the printer it simulates does, so the "
                          "console would refuse it too (\"File is not exist\")\n");
  EXPECT_EQ(text.status, 1);

  const Program_Run json_run = Run_Program(
      {.args = {"--estimate", "--json", "locked.txt", "good.txt"}, .dir = scratch.path()});
  const std::optional<json> list = Parse_Json(json_run.out);
  ASSERT_TRUE(list) << json_run.out;
  EXPECT_EQ(*list, json::parse(R"([{"file": "locked.txt", "error": ")" + reason +
                               R"("}, {"file": "good.txt", "ink": 10, "paper": 1}])"));
  EXPECT_EQ(json_run.status, 1);
  EXPECT_EQ(Read_File("locked.txt"), "hello world\n");
}

// The common case: a text the user may read but not write (its mode bits, as another user sees
// them), beside one that user may not even read, which gets no word about writing.
TEST(Estimate_Unwritable, ReadOnlyForAnotherUser) {
  constexpr const char* setpriv = "/usr/bin/setpriv";
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start the program as others";
  if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
  Scratch_Dir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  Write_File("shared.txt", "hello world\n");
  Write_File("secret.txt", "hello world\n");
  ASSERT_EQ(::chmod("shared.txt", 0644), 0);
  ASSERT_EQ(::chmod("secret.txt", 0600), 0);
  const Program_Run run =
      Run_Program({.args = {"--reuid=4343", "--regid=4343", "--clear-groups", "--", Program_Path(),
                            "--estimate", "shared.txt", "secret.txt"},
                   .dir = scratch.path(),
                   .program = setpriv});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, Cannot_Estimate("shared.txt", "Permission denied") +
                         "netprinter: shared.txt can be read but not written: netprinter opens a "
                         "text for reading and writing, as the printer it simulates does, so the "
                         "console would refuse it too (\"File is not exist\")\n" +
                         Cannot_Estimate("secret.txt", "Permission denied"));
  EXPECT_EQ(run.status, 1);
}

// ---- --clear-queue ------------------------------------------------------------------------------

const Files stock_and_users = {{"consumables.txt", "2986 96"}, {"registereduser.txt", "kim"}};

Transcript_Case Clear(const std::string& name, std::optional<std::string> queue,
                      const std::string& out, const std::string& err = "", int status = 0) {
  Transcript_Case c{.name = name,
                    .files_before = stock_and_users,
                    .out = out,
                    .err = err,
                    .status = status,
                    .args = {"--clear-queue"}};
  if (queue) {
    c.files_before["waitqueue.txt"] = *queue;
    if (status == 0) c.files_after["waitqueue.txt"] = "";
  }
  return c;
}

std::vector<Transcript_Case> Clear_Cases() {
  Transcript_Case fifo = Clear("fifo_in_its_place", std::nullopt, "",
                               "netprinter: waitqueue.txt is not a regular file\n", 1);
  fifo.fifos_before = {"waitqueue.txt"};
  return {
      Clear("three_names", "a.txt\nb.txt\n c.txt\n", "removed 3 names from waitqueue.txt\n"),
      Clear("one_name", "a.txt", "removed 1 name from waitqueue.txt\n"),
      Clear("already_empty", "", "removed 0 names from waitqueue.txt\n"),
      // Nothing is created: the missing file is reported and the status is 1.
      Clear("missing", std::nullopt, "",
            "netprinter: cannot read waitqueue.txt: No such file or directory\n", 1),
      fifo,
  };
}

class Clear_Queue : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Clear_Queue, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Clear_Queue, ::testing::ValuesIn(Clear_Cases()), Case_Name());

// The queue is emptied by the atomic rewrite: a new file renamed over the old one (a reader holds
// either whole), with the old one's permission bits; then the console admits again.
TEST(Clear_Queue_Rewrite, NewFileSameBitsThenPrintsAgain) {
  Scratch_Dir scratch;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "a b c d e f");
  Write_File("job.txt", "hi\n");
  ASSERT_EQ(::chmod("waitqueue.txt", 0640), 0);
  const ino_t old_inode = File_Inode("waitqueue.txt");

  const Program_Run cleared = Run_Program({.args = {"--clear-queue"}, .dir = scratch.path()});
  EXPECT_EQ(cleared.out, "removed 6 names from waitqueue.txt\n");
  EXPECT_EQ(cleared.status, 0);
  EXPECT_NE(File_Inode("waitqueue.txt"), old_inode);
  EXPECT_EQ(Permission_Bits("waitqueue.txt"), 0640u);

  const Program_Run console = Run_Program({.input = "kim job.txt\n", .dir = scratch.path()});
  EXPECT_EQ(Count_Of(console.out, "Wait queue is full"), 0u);
  EXPECT_EQ(Read_File("result_of_job.txt"), "hi\n");
}

// ---- A damaged job table ------------------------------------------------------------------------

const std::string damaged = "garbage{";

Transcript_Case Clear_All_Damaged(const std::string& name, const Files& extra,
                                  const std::string& kept_as) {
  Transcript_Case c{.name = name,
                    .files_before = stock_and_users,
                    .out = "moved the damaged jobs.json aside to " + kept_as +
                           " and started an empty one\nremoved 1 name from waitqueue.txt\n",
                    // The new table is looked at by Damaged_Table_Repair.
                    .files_after = {{"waitqueue.txt", ""}, {kept_as, damaged}, {"jobs.json", {}}},
                    .args = {"--clear-queue", "--all"}};
  c.files_before["waitqueue.txt"] = "a.txt";
  c.files_before["jobs.json"] = damaged;
  for (const auto& [file, content] : extra) c.files_before[file] = content;
  return c;
}

std::vector<Transcript_Case> Damaged_Cases() {
  return {
      Clear_All_Damaged("moved_aside", {}, "jobs.json.damaged"),
      // A copy kept by an earlier repair stays as it is.
      Clear_All_Damaged("beside_an_earlier_copy", {{"jobs.json.damaged", "older"}},
                        "jobs.json.damaged.2"),
  };
}

class Damaged_Table : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Damaged_Table, ClearAllKeepsItAside) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Damaged_Table, ::testing::ValuesIn(Damaged_Cases()), Case_Name());

// After the repair the folder prints again, and its jobs are recorded.
TEST(Damaged_Table_Repair, ThenPrintsAndRecords) {
  Scratch_Dir scratch;
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"jobs.json", damaged},
               {"job.txt", "hi\n"}});
  const Program_Run refused = Run_Program({.input = "kim job.txt\n", .dir = scratch.path()});
  EXPECT_EQ(refused.err,
            "netprinter: the job for job.txt is refused and nothing is charged: cannot read "
            "jobs.json: not a job table\n");
  EXPECT_EQ(Run_Program({.args = {"--clear-queue", "--all"}, .dir = scratch.path()}).status, 0);
  Job_Table table;
  EXPECT_TRUE(Read_Job_Table(table).Ok()) << Read_File("jobs.json").value_or("(none)");
  EXPECT_TRUE(table.jobs.empty());
  const Program_Run printed = Run_Program({.input = "kim job.txt\n", .dir = scratch.path()});
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(Read_File("result_of_job.txt"), "hi\n");
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  ASSERT_EQ(table.jobs.size(), 1u);
  EXPECT_EQ(table.jobs[0].state, Job_State::done);
  EXPECT_TRUE(table.jobs[0].charged);
}

// A table damaged while a job prints: the job's end says what it did (its entry left the queue)
// and what it could not (its end is not in the table).
TEST(Damaged_Table_At_An_End, SaysWhatWasDone) {
  Scratch_Dir scratch;
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"long.txt", Repeat("ab\n", 18)}});  // two pages: the first one's pacing
  Program_Session session({.input = "kim long.txt\n", .dir = scratch.path()});
  ASSERT_TRUE(session.Read_Until(
      [](const std::string& out) { return out.find("3.Printing") != std::string::npos; },
      std::chrono::seconds(10)));
  Write_File("jobs.json", damaged);
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "netprinter: cannot read jobs.json: not a job table; job 1 for long.txt has left "
            "waitqueue.txt, and its end is recorded in jobs.json once the table can be "
            "written\n");
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(Read_File("jobs.json"), damaged);
}

// ---- Usage errors -------------------------------------------------------------------------------

const Files data_files = {{"consumables.txt", "3000 100"},
                          {"registereduser.txt", "kim"},
                          {"waitqueue.txt", ""},
                          {"a.txt", "hello\n"}};

// Refused before anything is read, created or written: status 2, the message, nothing else.
Transcript_Case Usage_Error(const std::string& name, std::vector<std::string> args,
                            const std::string& problem) {
  return {.name = name,
          .files_before = data_files,
          .input = "kim a.txt\n",
          .err = Usage(problem),
          .status = 2,
          .args = std::move(args)};
}

std::string Panel_Value(const std::string& value) {
  return "--panel wants [ADDRESS:]PORT, a port from 0 to 65535, not '" + value + "'";
}

std::vector<Transcript_Case> Usage_Cases() {
  std::vector<Transcript_Case> cases = {
      Usage_Error("status_and_init", {"--status", "--init"},
                  "--status and --init cannot be used together"),
      Usage_Error("estimate_and_clear_queue", {"--estimate", "a.txt", "--clear-queue"},
                  "--estimate and --clear-queue cannot be used together"),
      Usage_Error("clear_queue_and_status", {"--clear-queue", "--json", "--status"},
                  "--clear-queue and --status cannot be used together"),
      Usage_Error("json_alone", {"--json"}, "--json goes with --status or --estimate"),
      Usage_Error("json_with_init", {"--init", "--json"},
                  "--json goes with --status or --estimate"),
      Usage_Error("json_with_clear_queue", {"--json", "--clear-queue"},
                  "--json goes with --status or --estimate"),
      Usage_Error("force_alone", {"--force"}, "--force goes with --clear-queue --all"),
      Usage_Error("force_without_all", {"--clear-queue", "--force"},
                  "--force goes with --clear-queue --all"),
      Usage_Error("estimate_without_a_file", {"--estimate"}, "--estimate needs at least one file"),
      Usage_Error("estimate_json_without_a_file", {"--estimate", "--json"},
                  "--estimate needs at least one file"),
      Usage_Error("estimate_only_double_dash", {"--estimate", "--"},
                  "--estimate needs at least one file"),
      Usage_Error("status_with_an_operand", {"--status", "a.txt"}, "unexpected argument 'a.txt'"),
      Usage_Error("clear_queue_operand_after_dashes", {"--clear-queue", "--", "--status"},
                  "unexpected argument '--status'"),
      // The log is not created either.
      Usage_Error("job_log_with_status", {"--status", "--job-log", "jobs.jsonl"},
                  "--job-log goes with the console, not with --status"),
      Usage_Error("job_log_before_estimate", {"--job-log=jobs.jsonl", "--estimate", "a.txt"},
                  "--job-log goes with the console, not with --estimate"),
      Usage_Error("job_log_with_clear_queue", {"--clear-queue", "--job-log=jobs.jsonl"},
                  "--job-log goes with the console, not with --clear-queue"),
      Usage_Error("job_log_without_its_value", {"--job-log"},
                  "option '--job-log' requires an argument"),
      Usage_Error("panel_with_init", {"--init", "--panel"},
                  "--panel goes with the console, not with --init"),
      Usage_Error("panel_port_with_status", {"--panel=0", "--status"},
                  "--panel goes with the console, not with --status"),
      Usage_Error("panel_with_estimate", {"--estimate", "a.txt", "--panel"},
                  "--panel goes with the console, not with --estimate"),
  };
  // Ports that are no port, and addresses without a port or a port without an address.
  for (const std::string value :
       {"abc", "65536", "-1", "+80", "80x", "99999999999", "", ":8631", "127.0.0.1:", "[::1]"}) {
    cases.push_back(
        Usage_Error("panel_value_'" + value + "'", {"--panel=" + value}, Panel_Value(value)));
  }
  return cases;
}

class Tool_Usage : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Tool_Usage, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Tool_Usage, ::testing::ValuesIn(Usage_Cases()), Case_Name());

}  // namespace
