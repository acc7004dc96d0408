// The job log: where it goes (--job-log, NETPRINTER_JOB_LOG, relative to -C), that it is only
// ever appended to, that a log which cannot be opened stops the program at start, what every
// event writes (each line against the keys and values the manual page lists), the time stamp
// with its offset from UTC, and two programs appending to one log at once.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const Files data_files = {
    {"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}};

// A request refused because its file is missing: one event, no banner of a job, no pause.
const std::string refused_request = "kim nothere.txt\n";
const std::string refused_out = greeting + id_prompt + file_prompt +
                                "****************************ERROR!*****************************\n"
                                "!!!!!File is not exist!!!!!\n";

// The events of `log` without their time stamps, each line checked to be a JSON object with a
// time of the documented form.
std::vector<json> Events_Of(const std::string& log) {
  Log_Lines lines = Parse_Log(log);
  EXPECT_EQ(lines.bad, std::vector<std::string>{}) << "lines that are not JSON objects";
  for (json& object : lines.objects) {
    EXPECT_TRUE(object.contains("time") && object["time"].is_string() &&
                Is_Local_Iso8601(object["time"].get<std::string>()))
        << object.dump();
    object.erase("time");
  }
  return lines.objects;
}

json Refused(const std::string& id, const std::string& file, const std::string& reason) {
  return {{"event", "refused"}, {"id", id}, {"file", file}, {"reason", reason}};
}

// ---- Where the log goes -------------------------------------------------------------------------

struct Log_Place {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string log;                 // where the events must land
  std::vector<std::string> empty;  // files that must not appear
};

void PrintTo(const Log_Place& c, std::ostream* os) { *os << c.name; }

class Job_Log_Place : public ::testing::TestWithParam<Log_Place> {};

// The events go where the option or the variable says, after what the log held: it is never
// truncated, not even by a second program.
TEST_P(Job_Log_Place, AppendsOnly) {
  const Log_Place& c = GetParam();
  Scratch_Dir scratch;
  std::filesystem::create_directory("office");
  Write_Files(data_files, "office");
  Write_File(c.log, "an earlier line\n");

  for (int run_number = 0; run_number < 2; ++run_number) {
    const Program_Run run = Run_Program(
        {.args = c.args, .input = refused_request, .dir = scratch.path(), .env = c.env});
    EXPECT_EQ(Visible(Mask_Clock(run.out)),
              Visible(refused_out + Waiting_Banner(3000, 100) + id_prompt));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  const std::string log = Read_File(c.log).value_or("");
  ASSERT_TRUE(log.starts_with("an earlier line\n")) << log;
  EXPECT_EQ(Events_Of(log.substr(16)),
            std::vector<json>(2, Refused("kim", "nothere.txt", "file_missing")));
  for (const std::string& path : c.empty) EXPECT_FALSE(File_Exists(path)) << path;
}

// A relative log is found from the folder that -C names, like the data files.
INSTANTIATE_TEST_SUITE_P(
    , Job_Log_Place,
    ::testing::Values(Log_Place{.name = "option",
                                .args = {"-C", "office", "--job-log", "jobs.jsonl"},
                                .log = "office/jobs.jsonl",
                                .empty = {"jobs.jsonl"}},
                      Log_Place{.name = "variable",
                                .args = {"-C", "office"},
                                .env = {{"NETPRINTER_JOB_LOG", "jobs.jsonl"}},
                                .log = "office/jobs.jsonl"},
                      Log_Place{.name = "option_over_variable",
                                .args = {"--job-log=opt.jsonl", "-Coffice"},
                                .env = {{"NETPRINTER_JOB_LOG", "env.jsonl"}},
                                .log = "office/opt.jsonl",
                                .empty = {"office/env.jsonl", "env.jsonl", "opt.jsonl"}}),
    Case_Name());

// ---- A log that cannot be opened, and where no log is kept --------------------------------------

std::vector<Transcript_Case> Unopenable_Cases() {
  auto cannot_open = [](const std::string& name, std::vector<std::string> args,
                        std::map<std::string, std::string> env, const std::string& log,
                        const std::string& reason) {
    return Transcript_Case{
        .name = name,
        .files_before = data_files,
        .input = refused_request,
        .err = "netprinter: cannot open the job log " + log + ": " + reason + "\n",
        .status = 2,
        .args = std::move(args),
        .env = std::move(env),
        .folders_before = {"logs"},
        .fifos_before = {"log.fifo"}};
  };
  std::vector<Transcript_Case> cases = {
      cannot_open("log_is_a_folder", {"--job-log", "logs"}, {}, "logs", "Is a directory"),
      cannot_open("log_in_a_missing_folder", {"--job-log=none/jobs.jsonl"}, {}, "none/jobs.jsonl",
                  "No such file or directory"),
      // A FIFO that nobody reads would hold the console at its first event; refused at once.
      cannot_open("fifo_without_a_reader", {"--job-log", "log.fifo"}, {}, "log.fifo",
                  "No such device or address"),
      // Events are written while the printer's locks are held: a device or a pipe that stopped
      // taking them would stop the printer, so only a regular file will do.
      cannot_open("log_is_a_device", {"--job-log", "/dev/null"}, {}, "/dev/null",
                  "not a regular file"),
      // A name from the environment is not on the command line: the message says where it
      // came from.
      cannot_open("variable_names_a_folder", {}, {{"NETPRINTER_JOB_LOG", "logs"}}, "logs",
                  "Is a directory (NETPRINTER_JOB_LOG names it)"),
      // An empty value names no file: refused like any other log that cannot be opened, rather
      // than running without one.
      {.name = "option_with_an_empty_value",
       .files_before = data_files,
       .input = refused_request,
       .err = "netprinter: --job-log needs a file name\nTry 'netprinter --help' for more "
              "information.\n",
       .status = 2,
       .args = {"--job-log="}},
      // The variable set but empty keeps no log, as if it were unset.
      {.name = "empty_variable_keeps_no_log",
       .files_before = data_files,
       .input = refused_request,
       .out = refused_out + Waiting_Banner(3000, 100) + id_prompt,
       .env = {{"NETPRINTER_JOB_LOG", ""}}},
  };
  // The one-shot modes keep no log: the variable does not reach them, so one that names nothing
  // that can be opened stops nothing, and no log appears.
  for (const std::string log : {"none/jobs.jsonl", "jobs.jsonl"}) {
    cases.push_back({.name = log == "jobs.jsonl" ? "status_keeps_no_log" : "status_ignores_bad_log",
                     .files_before = data_files,
                     .out = "ink:   3000 of 3000 units\npaper: 100 of 100 sheets\n"
                            "registered users: 1\n  1. kim\nwait queue, oldest first: 0 names\n"
                            "the queue admits 6 more jobs\n",
                     .args = {"--status"},
                     .env = {{"NETPRINTER_JOB_LOG", log}}});
  }
  cases.push_back({.name = "clear_queue_ignores_variable",
                   .files_before = With_File(data_files, "waitqueue.txt", "a b"),
                   .out = "removed 2 names from waitqueue.txt\n",
                   .files_after = {{"waitqueue.txt", ""}},
                   .args = {"--clear-queue"},
                   .env = {{"NETPRINTER_JOB_LOG", "jobs.jsonl"}}});
  return cases;
}

class Job_Log_Start : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Job_Log_Start, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Job_Log_Start, ::testing::ValuesIn(Unopenable_Cases()), Case_Name());

// ---- A log that may not be the log -------------------------------------------------------------

// Files of the printer's own, and links planted under the log's name: each refused at start
// with status 2 and a message that names the log, before any request, with every file as it was
// and nothing created (not even the file a dangling link leads to).
struct Log_Refusal_Case {
  std::string name;
  std::function<void()> setup;    // in the scratch folder, after the data files of `office`
  std::vector<std::string> args;  // when not "-C office --job-log LOG"
  std::map<std::string, std::string> env;
  std::string log;  // as the message names it
  std::string reason;
};

void PrintTo(const Log_Refusal_Case& c, std::ostream* os) { *os << c.name; }

class Job_Log_Refusal : public ::testing::TestWithParam<Log_Refusal_Case> {};

TEST_P(Job_Log_Refusal, UsageErrorNamingIt) {
  const Log_Refusal_Case& c = GetParam();
  Scratch_Dir scratch;
  std::filesystem::create_directory("office");
  std::filesystem::create_directory("shared");
  Write_Files(data_files, "office");
  Write_File("shared/victim", "precious\n");
  if (c.setup) c.setup();
  const Files office_before = Files_In("office");
  const Files shared_before = Files_In("shared");

  std::vector<std::string> args = {"-C", "office", "--job-log", c.log};
  if (!c.args.empty()) args = c.args;
  const Program_Run run =
      Run_Program({.args = args, .input = refused_request, .dir = scratch.path(), .env = c.env});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // A name from the environment is not on the command line: the message says where it came from.
  const std::string source =
      c.env.count("NETPRINTER_JOB_LOG") ? " (NETPRINTER_JOB_LOG names it)" : "";
  EXPECT_EQ(run.err,
            "netprinter: cannot open the job log " + c.log + ": " + c.reason + source + "\n");
  EXPECT_EQ(Files_In("office"), office_before);
  EXPECT_EQ(Files_In("shared"), shared_before);
  EXPECT_FALSE(File_Exists("shared/nowhere"));
}

const char* const data_file_reason = "it is a data file of the printer";

INSTANTIATE_TEST_SUITE_P(
    , Job_Log_Refusal,
    ::testing::Values(
        Log_Refusal_Case{
            .name = "registry", .log = "registereduser.txt", .reason = data_file_reason},
        Log_Refusal_Case{.name = "queue", .log = "waitqueue.txt", .reason = data_file_reason},
        Log_Refusal_Case{.name = "stock", .log = "consumables.txt", .reason = data_file_reason},
        // A data file that is missing is not created as a log either.
        Log_Refusal_Case{.name = "missing_queue",
                         .setup = [] { std::filesystem::remove("office/waitqueue.txt"); },
                         .log = "waitqueue.txt",
                         .reason = data_file_reason},
        // The folder reached by another path is still the data folder.
        Log_Refusal_Case{.name = "registry_by_another_path",
                         .log = "../office/registereduser.txt",
                         .reason = data_file_reason},
        // Another name of a data file: a hard link in the folder, and the file a linked data file
        // really is, in another folder.
        Log_Refusal_Case{.name = "hard_link_to_the_queue",
                         .setup =
                             [] {
                               std::filesystem::create_hard_link("office/waitqueue.txt",
                                                                 "office/jobs.jsonl");
                             },
                         .log = "jobs.jsonl",
                         .reason = data_file_reason},
        Log_Refusal_Case{.name = "target_of_a_linked_registry",
                         .setup =
                             [] {
                               std::filesystem::rename("office/registereduser.txt",
                                                       "shared/users.txt");
                               std::filesystem::create_symlink("../shared/users.txt",
                                                               "office/registereduser.txt");
                             },
                         .log = "../shared/users.txt",
                         .reason = data_file_reason},
        Log_Refusal_Case{.name = "result_file",
                         .setup = [] { Write_File("office/result_of_a.txt", "a printed text\n"); },
                         .log = "result_of_a.txt",
                         .reason = "it is a result file of the printer"},
        Log_Refusal_Case{.name = "result_file_name_not_created",
                         .log = "result_of_x",
                         .reason = "it is a result file of the printer"},
        // A link planted under the log's name could lead to any file the user may write.
        Log_Refusal_Case{
            .name = "symbolic_link",
            .setup =
                [] { std::filesystem::create_symlink("../shared/victim", "office/jobs.jsonl"); },
            .log = "jobs.jsonl",
            .reason = "it is a symbolic link"},
        Log_Refusal_Case{
            .name = "dangling_symbolic_link",
            .setup =
                [] { std::filesystem::create_symlink("../shared/nowhere", "office/jobs.jsonl"); },
            .log = "jobs.jsonl",
            .reason = "it is a symbolic link"},
        // The variable is checked like the option.
        Log_Refusal_Case{.name = "variable_names_the_registry",
                         .args = {"-C", "office"},
                         .env = {{"NETPRINTER_JOB_LOG", "registereduser.txt"}},
                         .log = "registereduser.txt",
                         .reason = data_file_reason}),
    Case_Name());

// ---- Every kind of event ------------------------------------------------------------------------

// Reads the output while the log at `path` grows to `lines` lines; false when it has not within
// `patience`.
bool Wait_For_Log(Program_Session& session, const std::string& path, std::size_t lines,
                  std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (Count_Of(Read_File(path).value_or(""), "\n") >= lines) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    session.Read_For(std::chrono::milliseconds(10));
  }
}

// Seconds since the epoch of a job-log time: its local fields, less its offset.
std::time_t Instant_Of(const std::string& time) {
  std::tm fields{};
  fields.tm_year = std::stoi(time.substr(0, 4)) - 1900;
  fields.tm_mon = std::stoi(time.substr(5, 2)) - 1;
  fields.tm_mday = std::stoi(time.substr(8, 2));
  fields.tm_hour = std::stoi(time.substr(11, 2));
  fields.tm_min = std::stoi(time.substr(14, 2));
  fields.tm_sec = std::stoi(time.substr(17, 2));
  const int offset = (time[19] == '-' ? -1 : 1) *
                     (std::stoi(time.substr(20, 2)) * 60 + std::stoi(time.substr(23)));
  return ::timegm(&fields) - offset * 60;
}

struct Step {
  std::string typed;
  std::vector<json> events;  // what the log gains before the next step is typed
  std::function<void(Program_Session&)> meanwhile = nullptr;  // done once it is typed
};

// Waits for the first page of "lost.txt" in its result file, then puts a folder in the file's
// place, so that the job's next byte finds no file to write.
void Take_Result_Away(Program_Session& session) {
  const std::size_t first_page = Repeat("ab\n", 9).size() + Page_Banner(2).size();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Read_File("result_of_lost.txt").value_or("").size() < first_page &&
         std::chrono::steady_clock::now() < give_up) {
    session.Read_For(std::chrono::milliseconds(5));
  }
  std::filesystem::remove("result_of_lost.txt");
  std::filesystem::create_directory("result_of_lost.txt");
}

// One session that makes every kind of event, in an order the test controls: each step is typed
// only once the events of the one before are in the log. Every line must hold exactly the keys
// that the manual page lists for its event, with the values the session gives them.
TEST(Job_Log_Events, EveryKindWithItsKeys) {
  Scratch_Dir scratch;
  // The stock lets the refills reach their limits with one paced second in all.
  Write_File("consumables.txt", "2940 93");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "old1 old2 old3");  // with three jobs more, the queue is full
  Write_File("short.txt", "hello\n");             // ink 5, one page charged, no full page printed
  Write_File("lost.txt", Repeat("ab\n", 18));     // its result file goes while it prints
  Write_File("held.txt", "some text\n");          // its result file could never be written
  std::filesystem::create_directory("result_of_held.txt");
  Write_File("big.txt", Repeat("x\n", 910));  // 101 pages: more paper than there is
  // Three pages each: printing lasts two paced seconds at least.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    Write_File(name, Repeat("ab\n", 27));

  // Every event of a job carries the job's number.
  const auto admitted = [](long job, const std::string& file, long ink, long pages, bool charged) {
    return json{{"event", "admitted"}, {"id", "kim"},        {"file", file}, {"ink", ink},
                {"pages", pages},      {"charged", charged}, {"job", job}};
  };
  const auto done = [](long job, const std::string& file, long ink, long pages) {
    return json{{"event", "done"}, {"id", "kim"},    {"file", file},
                {"ink", ink},      {"pages", pages}, {"job", job}};
  };
  const auto refill = [](const std::string& consumable, long asked, long added, long stock,
                         bool full) {
    return json{{"event", "refill"}, {"id", "chief"},  {"consumable", consumable},
                {"asked", asked},    {"added", added}, {"stock", stock},
                {"full", full}};
  };
  const auto registry = [](const std::string& event, const std::string& user, bool found) {
    return json{{"event", event}, {"id", "chief"}, {"user", user}, {"found", found}};
  };
  const std::vector<Step> steps = {
      {"nobody short.txt\n", {Refused("nobody", "short.txt", "unregistered")}},
      {"kim missing.txt\n", {Refused("kim", "missing.txt", "file_missing")}},
      {"kim held.txt\n", {Refused("kim", "held.txt", "result_unwritable")}},
      {"kim ./short.txt\n", {Refused("kim", "./short.txt", "name_has_slash")}},
      {"chief bogus\n",
       {{{"event", "refused"},
         {"id", "chief"},
         {"command", "bogus"},
         {"reason", "no_such_command"}}}},
      {"kim big.txt\n",
       {{{"event", "refused"},
         {"id", "kim"},
         {"file", "big.txt"},
         {"reason", "no_consumables"},
         {"ink", 910},
         {"pages", 101}}}},
      {"chief add lee\n", {registry("add", "lee", false)}},
      {"chief add kim\n", {registry("add", "kim", true)}},
      {"chief delete lee\n", {registry("delete", "lee", true)}},
      {"chief delete zed\n", {registry("delete", "zed", false)}},
      {"chief ink 50\n", {refill("ink", 50, 50, 2990, false)}},
      // Past the limit: the stock rises by what was missing.
      {"chief ink 20\n", {refill("ink", 20, 10, 3000, true)}},
      {"chief paper 5\n", {refill("paper", 5, 5, 98, false)}},
      {"chief paper 10\n", {refill("paper", 10, 2, 100, true)}},
      {"kim short.txt\n", {admitted(1, "short.txt", 5, 1, true), done(1, "short.txt", 5, 1)}},
      {"kim lost.txt\n",
       {admitted(2, "lost.txt", 36, 2, true),
        {{"event", "unprinted"},
         {"id", "kim"},
         {"file", "lost.txt"},
         {"reason", "Is a directory"},
         {"job", 2}}},
       Take_Result_Away},
      {"kim a.txt\n", {admitted(3, "a.txt", 54, 3, true)}},
      {"kim b.txt\n", {admitted(4, "b.txt", 54, 3, true)}},
      // Two jobs print: the third waits in the queue for a slot, which is full then.
      {"kim c.txt\n", {admitted(5, "c.txt", 54, 3, false)}},
      {"kim d.txt\n", {Refused("kim", "d.txt", "queue_full")}},
      // The stop ends the job of slot 0, the slot it frees starts the waiting job, and the
      // request goes on for the missing file "x".
      {"stop x\n",
       {{{"event", "stopped"}, {"id", "stop"}, {"file", "a.txt"}, {"user", "kim"}, {"job", 3}},
        {{"event", "started"},
         {"id", "kim"},
         {"file", "c.txt"},
         {"ink", 54},
         {"pages", 3},
         {"job", 5}},
        Refused("stop", "x", "file_missing")}},
  };

  const std::time_t started = std::time(nullptr);
  // A zone whose offset has minutes, so that the offset's every part shows.
  Program_Session session({.args = {"--job-log", "jobs.jsonl"},
                           .dir = scratch.path(),
                           .env = {{"TZ", "<+0530>-05:30"}},
                           .time_limit_seconds = 60});
  std::vector<json> expected;
  for (const Step& step : steps) {
    session.Type(step.typed);
    if (step.meanwhile) step.meanwhile(session);
    expected.insert(expected.end(), step.events.begin(), step.events.end());
    ASSERT_TRUE(Wait_For_Log(session, "jobs.jsonl", expected.size()))
        << "after " << step.typed << Read_File("jobs.jsonl").value_or("");
  }
  session.End_Input();
  const Program_Run run = session.Wait();
  const std::time_t ended = std::time(nullptr);
  // The jobs still printing at the end of the input are printed. The two print side by side
  // and end within moments of each other, so their two events may come in either order.
  expected.push_back(done(4, "b.txt", 54, 3));
  expected.push_back(done(5, "c.txt", 54, 3));
  EXPECT_EQ(run.err,
            "netprinter: cannot write result_of_lost.txt: Is a directory; the job for "
            "lost.txt ends unprinted\n");
  EXPECT_EQ(run.status, 0);

  const std::string log = Read_File("jobs.jsonl").value_or("");
  std::vector<json> events = Events_Of(log);
  ASSERT_EQ(events.size(), expected.size()) << log;
  if (events.back()["job"] == 4) std::swap(events[events.size() - 2], events.back());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i], expected[i]) << "line " << i + 1;
  }
  // Every time is the local time of its moment in the zone given, in order.
  std::time_t previous = started;
  for (const json& line : Parse_Log(log).objects) {
    const std::string time = line["time"].get<std::string>();
    EXPECT_EQ(time.substr(19), "+05:30");
    const std::time_t instant = Instant_Of(time);
    EXPECT_GE(instant, previous) << time;
    EXPECT_LE(instant, ended) << time;
    previous = instant;
  }
}

struct Zone {
  std::string name;
  std::string tz;      // the TZ variable
  std::string offset;  // how the log writes its offset
};

// Offsets west of UTC have a minus sign, and UTC itself is +00:00.
class Job_Log_Offset : public ::testing::TestWithParam<Zone> {};

TEST_P(Job_Log_Offset, LocalTime) {
  const Zone& zone = GetParam();
  Scratch_Dir scratch;
  Write_Files(data_files);
  const std::time_t started = std::time(nullptr);
  const Program_Run run = Run_Program({.args = {"--job-log=jobs.jsonl"},
                                       .input = refused_request,
                                       .dir = scratch.path(),
                                       .env = {{"TZ", zone.tz}}});
  const std::time_t ended = std::time(nullptr);
  ASSERT_EQ(run.status, 0);
  const Log_Lines lines = Parse_Log(Read_File("jobs.jsonl").value_or(""));
  ASSERT_EQ(lines.objects.size(), 1u);
  const std::string time = lines.objects[0]["time"].get<std::string>();
  ASSERT_TRUE(Is_Local_Iso8601(time)) << time;
  EXPECT_EQ(time.substr(19), zone.offset);
  EXPECT_GE(Instant_Of(time), started) << time;
  EXPECT_LE(Instant_Of(time), ended) << time;
}

INSTANTIATE_TEST_SUITE_P(, Job_Log_Offset,
                         ::testing::Values(Zone{"west_with_minutes", "<-0330>+03:30", "-03:30"},
                                           Zone{"utc", "UTC0", "+00:00"},
                                           Zone{"east_fourteen_hours", "<+14>-14", "+14:00"}),
                         Case_Name());

// ---- Rotation, hangups and a log that is full ---------------------------------------------------

// Types a request refused for its missing file `file` and waits until `log` holds `lines` lines.
::testing::AssertionResult Refuse_Into(Program_Session& session, const std::string& file,
                                       const std::string& log, std::size_t lines) {
  session.Type("kim " + file + "\n");
  if (Wait_For_Log(session, log, lines)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "after " << file << ", " << log << " holds: " << Read_File(log).value_or("(nothing)");
}

std::vector<std::string> Files_Asked_In(const std::string& log) {
  std::vector<std::string> names;
  for (const json& event : Events_Of(Read_File(log).value_or(""))) names.push_back(event["file"]);
  return names;
}

// A log renamed or removed while the console runs (rotation) is opened again by its name at the
// next event: the next line goes to a new file of that name, never to the old one.
TEST(Job_Log_Rotation, NextEventReopensByName) {
  Scratch_Dir scratch;
  Write_Files(data_files);
  Program_Session session({.args = {"--job-log", "jobs.jsonl"}, .dir = scratch.path()});
  ASSERT_TRUE(Refuse_Into(session, "one", "jobs.jsonl", 1));
  std::filesystem::rename("jobs.jsonl", "jobs.jsonl.1");
  ASSERT_TRUE(Refuse_Into(session, "two", "jobs.jsonl", 1));
  ASSERT_TRUE(Refuse_Into(session, "three", "jobs.jsonl", 2));
  std::filesystem::remove("jobs.jsonl");
  ASSERT_TRUE(Refuse_Into(session, "four", "jobs.jsonl", 1));
  // A link put in place of the log is not followed: logging stops with one message.
  std::filesystem::remove("jobs.jsonl");
  Write_File("victim", "");
  std::filesystem::create_symlink("victim", "jobs.jsonl");
  session.Type("kim five\nkim six\n");
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "netprinter: cannot reopen the job log jobs.jsonl: it is a symbolic link; events are "
            "not logged until it can be written again\n");
  EXPECT_EQ(Files_Asked_In("jobs.jsonl.1"), std::vector<std::string>{"one"});
  EXPECT_EQ(Read_File("victim"), "");
  EXPECT_FALSE(File_Exists("jobs.jsonl.2"));
}

// A line the log cannot take whole (here a file size limit) is taken back, so the log still ends
// in a whole line; one message says logging has stopped, and every later event tries the log
// again, so logging resumes once there is room.
TEST(Job_Log_Rotation, CutBackWhenFullAndResumedWhenThereIsRoom) {
  Scratch_Dir scratch;
  Write_Files(data_files);
  const std::string earlier = Repeat("an earlier line\n", 20);  // 320 bytes
  Write_File("jobs.jsonl", earlier);
  // Room for one more line of about 100 bytes, not for two; the data files are far smaller.
  Program_Session session({.args = {"--job-log", "jobs.jsonl"},
                           .dir = scratch.path(),
                           .env = {{"TZ", "UTC0"}},
                           .file_size_limit = earlier.size() + 150});
  ASSERT_TRUE(Refuse_Into(session, "first", "jobs.jsonl", 21));
  const std::string one_line = Read_File("jobs.jsonl").value_or("");
  session.Type("kim second\n");
  ASSERT_TRUE(session.Read_Until([&](const std::string&) { return !session.Err().empty(); },
                                 std::chrono::seconds(10)));
  EXPECT_EQ(session.Err(),
            "netprinter: cannot write the job log jobs.jsonl: File too large; events are not "
            "logged until it can be written again\n");
  // The part of the second line that went in is gone again.
  EXPECT_EQ(Read_File("jobs.jsonl"), one_line);
  ASSERT_TRUE(one_line.starts_with(earlier));
  const std::vector<json> events = Events_Of(one_line.substr(earlier.size()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["file"], "first");
  session.Type("kim third\n");
  session.Read_For(std::chrono::milliseconds(200));
  EXPECT_EQ(Read_File("jobs.jsonl"), one_line);

  // Room made in the same file (no rotation to see): the next event is logged, and so is the
  // one after it, in the same file; the message is not repeated.
  ASSERT_EQ(::truncate("jobs.jsonl", 0), 0);
  ASSERT_TRUE(Refuse_Into(session, "fourth", "jobs.jsonl", 1));
  ASSERT_TRUE(Refuse_Into(session, "fifth", "jobs.jsonl", 2));
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(Files_Asked_In("jobs.jsonl"), (std::vector<std::string>{"fourth", "fifth"}));
}

// A hangup ends the console, with a job log or without, with the status of its signal.
TEST(Job_Log_Rotation, HangupEndsConsoleWithTheStatusOfItsSignal) {
  Scratch_Dir scratch;
  Write_Files(data_files);
  Program_Session session({.dir = scratch.path()});
  ASSERT_TRUE(session.Read_Until([](const std::string& out) { return out.ends_with(id_prompt); },
                                 std::chrono::seconds(10)));
  const Program_Run run = session.Stop(SIGHUP);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 128 + SIGHUP);
}

// A log that is the text of a job this console prints must not grow under the worker: its lines
// are held while that job prints, the one that admits it included, and written in order when
// the print has ended. The result is the text as it was admitted.
TEST(Job_Log_Rotation, LogBeingPrintedHoldsItsLines) {
  Scratch_Dir scratch;
  Write_Files(data_files);
  const std::string text = Repeat("ab\n", 18);  // two pages: one paced second at least
  Write_File("jobs.jsonl", text);
  Program_Session session({.args = {"--job-log", "jobs.jsonl"}, .dir = scratch.path()});
  session.Type("kim jobs.jsonl\nkim nothere.txt\n");
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  // The same text printed without a log.
  std::filesystem::create_directory("plain");
  Write_Files(data_files, "plain");
  Write_File("plain/jobs.jsonl", text);
  const Program_Run plain = Run_Program({.input = "kim jobs.jsonl\n", .dir = "plain"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(Read_File("result_of_jobs.jsonl"), Read_File("plain/result_of_jobs.jsonl"));

  const std::string log = Read_File("jobs.jsonl").value_or("");
  ASSERT_TRUE(log.starts_with(text)) << log;
  std::vector<std::string> kinds;
  for (const json& event : Events_Of(log.substr(text.size()))) kinds.push_back(event["event"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"admitted", "refused", "done"}));
}

// ---- Two programs, one log ----------------------------------------------------------------------

// Two consoles on one folder each write 5,000 events to one log at the same time. Every line must
// be whole JSON and every event there once: lines written in one piece each never mix, and
// appends never overwrite each other. Some names are long, so a line that went out in pieces
// would be cut.
TEST(Job_Log_Shared, TwoProgramsLoseAndMixNothing) {
  constexpr int requests = 5000;
  Scratch_Dir scratch;
  Write_Files(data_files);
  const auto script = [](const std::string& id) {
    std::string input;
    for (int n = 0; n < requests; ++n) {
      input += id + " " + std::to_string(n) + "-" + std::string(n % 97 == 0 ? 20000 : n % 50, 'f') +
               "\n";
    }
    return input;
  };
  Program_Run runs[2];
  const std::string ids[2] = {"alpha", "beta"};
  {
    std::vector<std::jthread> consoles;
    for (int i = 0; i < 2; ++i) {
      consoles.emplace_back([&, i] {
        runs[i] = Run_Program({.args = {"--job-log", "shared.jsonl"},
                               .input = script(ids[i]),
                               .dir = scratch.path(),
                               .time_limit_seconds = 100,
                               .out = Stream::null_device});
      });
    }
  }
  for (const Program_Run& run : runs) {
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }

  const Log_Lines lines = Parse_Log(Read_File("shared.jsonl").value_or(""));
  EXPECT_EQ(lines.bad.size(), 0u) << "first broken line: " << lines.bad.front().substr(0, 200);
  std::set<std::pair<std::string, int>> seen;
  for (const json& line : lines.objects) {
    const std::string id = line.value("id", "");
    const std::string file = line.value("file", "");
    const int n = std::stoi(file);
    EXPECT_EQ(file, std::to_string(n) + "-" + std::string(n % 97 == 0 ? 20000 : n % 50, 'f'));
    EXPECT_EQ(line.value("reason", ""), "file_missing");
    EXPECT_TRUE(seen.insert({id, n}).second) << id << " " << n << " twice";
  }
  EXPECT_EQ(seen.size(), 2u * requests);
}

}  // namespace
