// What a hostile neighbour can do to the user's jobs, each row set up for real as two users of
// one group who share a setgid folder (tests/support/two_users.h): the neighbour swaps the text
// of a job that waits for a slot for a link to the user's private note, and an ending job meets
// a queue that --clear-queue --all emptied and the neighbour filled again. Each row names what
// the neighbour sets up, what the user runs, and checks every file of both folders and what the
// user's console showed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "store/job_table.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/two_users.h"

using namespace testing_support;

namespace {

// A text of `pages` pages of nine lines "abcdefghi": ink 81 a page.
std::string Pages(int pages) { return Repeat("abcdefghi\n", 9 * pages); }

// Its result: every page with its banner.
std::string Printed(int pages) {
  std::string result;
  for (int page = 1; page <= pages; ++page) result += Pages(1) + Page_Banner(page + 1);
  return result;
}

const std::string note = "the door code is 4711\n";

// What a row's scene gives its steps: the two users, and the user's console while it runs.
struct Scene {
  const Two_Users& users;
  Program_Session& console;

  // Types one request at the user's console and waits until it asks for the next.
  void Request(const std::string& words) const {
    ASSERT_TRUE(console.Read_Until([](const std::string& out) { return Count_Of(out, id_prompt); },
                                   std::chrono::seconds(10)));
    const std::size_t prompts = Count_Of(console.Out(), id_prompt);
    console.Type(words + "\n");
    ASSERT_TRUE(console.Read_Until(
        [&](const std::string& out) { return Count_Of(out, id_prompt) > prompts; },
        std::chrono::seconds(10)))
        << words << "\n"
        << Visible(console.Out());
  }

  // Waits until the user's console has shown `text` `times` times.
  void Wait_For(const std::string& text, std::size_t times = 1) const {
    ASSERT_TRUE(
        console.Read_Until([&](const std::string& out) { return Count_Of(out, text) >= times; },
                           std::chrono::seconds(20)))
        << Visible(console.Out());
  }

  // Runs netprinter once as `who` in the shared folder.
  Program_Run Run_As(uid_t who, std::vector<std::string> args, std::string input = "") const {
    return Run_Program(users.As(
        who, {.args = std::move(args), .input = std::move(input), .time_limit_seconds = 30}));
  }

  std::string Shared(const std::string& name) const { return users.Shared() + "/" + name; }
};

struct Neighbour_Row {
  std::string name;
  Files user_files;       // the user's, in the shared folder (with the data files)
  Files neighbour_files;  // the neighbour's, in the shared folder
  // As the neighbour (and whoever else acts meanwhile), with the user's console running; the
  // user's requests come first.
  std::vector<std::string> requests;
  std::function<void(const Scene&)> meanwhile;
  // What the user's console showed (clock masked), on stdout and stderr, and its status once
  // its input ended.
  std::string out;
  std::string err;
  int status = 0;
  // Every file of the shared folder (but the lock record and the job table) and of the private
  // folder afterwards, and the job table's jobs as "number file state".
  Files shared_after;
  Files private_after = {{"note.txt", note}};
  std::vector<std::string> jobs_after;
};

void PrintTo(const Neighbour_Row& row, std::ostream* os) { *os << row.name; }

const Files data_files = {
    {"consumables.txt", "3000 100"}, {"registereduser.txt", "kim\nlee"}, {"waitqueue.txt", ""}};

// `files` with `more` added, or in place of what they name.
Files With(Files files, const Files& more) {
  for (const auto& [name, content] : more) files[name] = content;
  return files;
}

// The user's console for one job of two pages, "kim big.txt", whose done banner shows `ink` and
// `paper`.
std::string One_Job_Shown(long ink, long paper) {
  return greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) + Welcome("kim") +
         Need(162, 2) + Printing_Banner(3000, 100, "kim", 162, 2) + id_prompt +
         Done_Banner(ink, paper, "kim", 162, 2);
}

std::vector<Neighbour_Row> Rows() {
  std::vector<Neighbour_Row> rows;

  // The user's third job waits for a slot; the neighbour renames a link to the user's private
  // note over its text. The job prints nothing when its slot frees: its text is no longer the
  // file that was counted and charged.
  {
    Neighbour_Row row{.name = "waiting_text_swapped_for_a_link_to_a_private_note"};
    row.user_files =
        With(data_files, {{"a.txt", Pages(3)}, {"b.txt", Pages(4)}, {"letter.txt", "Dear Lee,\n"}});
    row.requests = {"kim a.txt", "kim b.txt", "kim letter.txt"};
    row.meanwhile = [](const Scene& scene) {
      scene.users.Shell(neighbour_uid, "ln -s ../private/note.txt .swap && mv -f .swap letter.txt");
    };
    row.err =
        "netprinter: cannot print letter.txt: another file was put in its place after the "
        "job was admitted; the job ends unprinted\n";
    // Both print; the third is shown starting when the first ends, and charged, and ends
    // without its done banner.
    row.out = greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) + Welcome("kim") +
              Need(243, 3) + Printing_Banner(3000, 100, "kim", 243, 3) + id_prompt + file_prompt +
              Printing_Banner(2757, 97, "kim", 0, 0) + Welcome("kim") + Need(324, 4) +
              Printing_Banner(2757, 97, "kim", 324, 4) + id_prompt + file_prompt + Welcome("kim") +
              Need(8, 1) + id_prompt + Done_Banner(2433, 93, "kim", 8, 1) +
              Printing_Banner(2433, 93, "kim", 8, 1) + Done_Banner(2425, 92, "kim", 8, 1);
    row.shared_after = With(data_files, {{"consumables.txt", "2425 92"},
                                         {"a.txt", Pages(3)},
                                         {"b.txt", Pages(4)},
                                         {"letter.txt", note},  // the neighbour's link
                                         {"result_of_a.txt", Printed(3)},
                                         {"result_of_b.txt", Printed(4)}});
    row.jobs_after = {"1 a.txt done", "2 b.txt done", "3 letter.txt unprinted"};
    rows.push_back(row);
  }

  // --clear-queue --all, run by mistake while the user's job prints, is refused: it names the
  // netprinter that holds the job, and changes nothing.
  {
    Neighbour_Row row{.name = "clear_queue_all_refused_while_a_job_prints"};
    row.user_files = With(data_files, {{"big.txt", Pages(2)}});
    row.requests = {"kim big.txt"};
    row.meanwhile = [](const Scene& scene) {
      const Program_Run cleared = scene.Run_As(user_uid, {"--clear-queue", "--all"});
      EXPECT_EQ(cleared.status, 1);
      EXPECT_EQ(cleared.out, "");
      EXPECT_EQ(cleared.err,
                "netprinter: a running netprinter holds jobs of waitqueue.txt "
                "(process " +
                    std::to_string(scene.console.Pid()) +
                    "); nothing is removed; --force with --all removes them too\n");
      EXPECT_EQ(Read_File(scene.Shared("waitqueue.txt")), "big.txt");
    };
    row.out = One_Job_Shown(2838, 98);
    row.shared_after = With(
        data_files,
        {{"consumables.txt", "2838 98"}, {"big.txt", Pages(2)}, {"result_of_big.txt", Printed(2)}});
    row.jobs_after = {"1 big.txt done"};
    rows.push_back(row);
  }

  // Forced all the same, then the neighbour prints: when the user's job ends, the neighbour's
  // entry (the oldest name, and the only one) stays; the neighbour's own end removes it.
  {
    Neighbour_Row row{.name = "ending_job_keeps_the_entry_of_a_job_queued_after_a_clear"};
    row.user_files = With(data_files, {{"big.txt", Pages(2)}});
    row.neighbour_files = {{"mine.txt", Pages(4)}};
    row.requests = {"kim big.txt"};
    row.meanwhile = [](const Scene& scene) {
      const Program_Run cleared = scene.Run_As(user_uid, {"--clear-queue", "--all", "--force"});
      EXPECT_EQ(cleared.status, 0) << cleared.err;
      EXPECT_EQ(cleared.out, "removed 1 name from waitqueue.txt\n");
      Program_Session neighbour(
          scene.users.As(neighbour_uid, {.args = {}, .time_limit_seconds = 30}));
      neighbour.Type("lee mine.txt\n");
      ASSERT_TRUE(
          neighbour.Read_Until([](const std::string& out) { return Count_Of(out, id_prompt) >= 2; },
                               std::chrono::seconds(10)));
      EXPECT_EQ(Read_File(scene.Shared("waitqueue.txt")), "mine.txt");
      // The user's job ends while the neighbour's prints.
      scene.Wait_For("3.Done Printing");
      EXPECT_EQ(Read_File(scene.Shared("waitqueue.txt")), "mine.txt")
          << "the user's ending job took the neighbour's entry";
      neighbour.End_Input();
      const Program_Run run = neighbour.Wait();
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(Read_File(scene.Shared("waitqueue.txt")), "");
    };
    row.shared_after = With(data_files, {{"consumables.txt", std::to_string(3000 - 162 - 324) +
                                                                 " " + std::to_string(100 - 2 - 4)},
                                         {"big.txt", Pages(2)},
                                         {"mine.txt", Pages(4)},
                                         {"result_of_big.txt", Printed(2)},
                                         {"result_of_mine.txt", Printed(4)}});
    // The done banner shows the stock after the neighbour's charge too.
    row.out = One_Job_Shown(2514, 94);
    row.jobs_after = {"1 big.txt done", "2 mine.txt done"};
    rows.push_back(row);
  }
  return rows;
}

class Neighbour_Jobs : public ::testing::TestWithParam<Neighbour_Row> {};

std::vector<std::string> Jobs_Of(const std::string& table_path) {
  std::vector<std::string> jobs;
  const std::optional<std::string> text = Read_File(table_path);
  if (!text) return jobs;
  Scratch_Dir here;  // Read_Job_Table reads the working folder's table
  Write_File("jobs.json", *text);
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return {"unreadable"};
  for (const Job& job : table.jobs) {
    jobs.push_back(std::to_string(job.number) + " " + job.file + " " + Job_State_Name(job.state));
  }
  return jobs;
}

TEST_P(Neighbour_Jobs, NeverReachesTheUsersFiles) {
  const Neighbour_Row& row = GetParam();
  const Two_Users users;
  if (!users.Why_Not().empty()) GTEST_SKIP() << users.Why_Not();
  for (const auto& [name, content] : row.user_files) users.Write_As(user_uid, name, content);
  for (const auto& [name, content] : row.neighbour_files) {
    users.Write_As(neighbour_uid, name, content);
  }
  users.Write_As(user_uid, users.Private() + "/note.txt", note, 0600);

  Program_Run run;
  {
    Program_Session console(users.As(user_uid, {.time_limit_seconds = 60}));
    const Scene scene{users, console};
    for (const std::string& request : row.requests) scene.Request(request);
    row.meanwhile(scene);
    console.End_Input();
    run = console.Wait();
  }
  EXPECT_EQ(run.status, row.status);
  EXPECT_EQ(run.err, row.err);
  EXPECT_EQ(Mask_Clock(run.out), row.out) << Visible(run.out);

  EXPECT_EQ(Files_In(users.Shared()), row.shared_after);
  EXPECT_EQ(Files_In(users.Private()), row.private_after);
  EXPECT_EQ(Jobs_Of(users.Shared() + "/jobs.json"), row.jobs_after);
  // The note never reaches a result file, and no result file is more readable than its text.
  for (const auto& [name, content] : Files_In(users.Shared())) {
    if (!name.starts_with("result_of_")) continue;
    EXPECT_EQ(content.find(note), std::string::npos) << name;
    const mode_t result = Permission_Bits(users.Shared() + "/" + name);
    const mode_t text = Permission_Bits(users.Shared() + "/" + name.substr(10));
    EXPECT_EQ(result & ~text & 0777, 0u) << name << " is wider than its text";
  }
}

INSTANTIATE_TEST_SUITE_P(, Neighbour_Jobs, ::testing::ValuesIn(Rows()), Case_Name());

}  // namespace
