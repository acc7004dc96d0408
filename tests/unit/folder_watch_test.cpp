// What is made of a data file is kept by the kernel's news of the folder's changes: kept while
// nothing changes the file, made again after every kind of change by another process, after
// news went untold (the kernel's queue overflowed), and in another folder; looked at each time
// where the file has a name outside the folder.
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "network/file_cache.h"
#include "support/case_names.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// A tmpfs of its own over a scratch folder, so that the kernel tells its changes whatever file
// system the tests run on; the working directory while it lives.
class Watched_Folder {
 public:
  Watched_Folder() : disk_(scratch_.path(), "4m") {}
  const std::string& Why_Not() const { return disk_.Why_Not(); }

 private:
  Scratch_Dir scratch_;
  Small_Disk disk_;
};

// The stock file's content, as the cache makes it, counting how often it is read.
struct Reader {
  int reads = 0;
  std::optional<std::string> operator()() {
    ++reads;
    return Read_File("consumables.txt");
  }
};

struct Watched {
  platform::Folder_Watch watch{{"consumables.txt", "jobs.json"}};
  ipp::File_Cache<std::optional<std::string>> stock{"consumables.txt", watch, 0};
  Reader reader;
  std::optional<std::string> Get() {
    return stock.Get([this] { return reader(); });
  }
};

// Runs `command` in a shell: another process than this one.
void Run_Elsewhere(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0); }

struct Change_Case {
  const char* name;
  const char* command;               // run in the folder, by another process
  std::optional<std::string> stock;  // what the file holds afterwards
};

class Folder_Watch_Change : public ::testing::TestWithParam<Change_Case> {};

TEST_P(Folder_Watch_Change, IsSeenAtTheNextUse) {
  const Change_Case& c = GetParam();
  Watched_Folder folder;
  if (!folder.Why_Not().empty()) GTEST_SKIP() << folder.Why_Not();
  Write_File("consumables.txt", "3000 100");
  Watched watched;
  ASSERT_TRUE(watched.watch.Changes(0)) << "the kernel watches a tmpfs";
  EXPECT_EQ(watched.Get(), "3000 100");
  // Written just now, and kept all the same: only the kernel's news tells of a change.
  EXPECT_EQ(watched.Get(), "3000 100");
  EXPECT_EQ(watched.reader.reads, 1);
  Run_Elsewhere(c.command);
  EXPECT_EQ(watched.Get(), c.stock);
  EXPECT_EQ(watched.reader.reads, 2);
  EXPECT_EQ(watched.Get(), c.stock);
  EXPECT_EQ(watched.reader.reads, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Folder_Watch_Change,
    ::testing::Values(
        Change_Case{"in_place_same_size", "printf '1500 100' > consumables.txt", "1500 100"},
        Change_Case{"appended", "printf ' ' >> consumables.txt", "3000 100 "},
        Change_Case{"replaced_by_rename", "printf '10 1' > new.tmp && mv new.tmp consumables.txt",
                    "10 1"},
        Change_Case{"removed", "rm consumables.txt", std::nullopt},
        Change_Case{"removed_and_made_again",
                    "rm consumables.txt && printf '3000 100' > consumables.txt", "3000 100"},
        Change_Case{"times_only", "touch -d 2020-01-01 consumables.txt", "3000 100"},
        Change_Case{"permissions_only", "chmod 600 consumables.txt", "3000 100"}),
    Case_Name());

// Changes to other files of the folder leave what was made of the stock alone.
TEST(Folder_Watch, OtherFilesChangingKeepIt) {
  Watched_Folder folder;
  if (!folder.Why_Not().empty()) GTEST_SKIP() << folder.Why_Not();
  Write_File("consumables.txt", "3000 100");
  Watched watched;
  EXPECT_EQ(watched.Get(), "3000 100");
  Run_Elsewhere("printf x > result_of_1.txt && printf '{}' > jobs.json && rm result_of_1.txt");
  EXPECT_EQ(watched.Get(), "3000 100");
  EXPECT_EQ(watched.reader.reads, 1);
}

// When more changes come than the kernel queues, it tells that news went untold: every file
// counts as changed once, and the watch keeps what it makes again after that.
TEST(Folder_Watch, AnOverflowCountsAsAChange) {
  Watched_Folder folder;
  if (!folder.Why_Not().empty()) GTEST_SKIP() << folder.Why_Not();
  Write_File("consumables.txt", "3000 100");
  Watched watched;
  EXPECT_EQ(watched.Get(), "3000 100");
  // Writes to two other files in turn: the kernel merges only a change like the one before.
  const int a = ::open("a.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int b = ::open("b.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::string limit = Read_File("/proc/sys/fs/inotify/max_queued_events").value_or("16384");
  const int queued = std::stoi(limit);
  for (int i = 0; i <= queued; ++i) {
    ASSERT_EQ(::pwrite(i % 2 ? a : b, "x", 1, 0), 1);
  }
  ::close(a);
  ::close(b);
  EXPECT_EQ(watched.Get(), "3000 100");
  EXPECT_EQ(watched.reader.reads, 2) << "made again after the overflow";
  EXPECT_EQ(watched.Get(), "3000 100");
  EXPECT_EQ(watched.reader.reads, 2) << "and kept again";
  Run_Elsewhere("printf '1 1' > consumables.txt");
  EXPECT_EQ(watched.Get(), "1 1");
}

// A stock file that is a link to a file elsewhere, or a second name of one, changes where the
// folder's watch does not see it: it is looked at each time.
struct Name_Case {
  const char* name;
  const char* setup;
  const char* change;
};

class Folder_Watch_Other_Name : public ::testing::TestWithParam<Name_Case> {};

TEST_P(Folder_Watch_Other_Name, IsLookedAtEachTime) {
  const Name_Case& c = GetParam();
  Watched_Folder folder;
  if (!folder.Why_Not().empty()) GTEST_SKIP() << folder.Why_Not();
  Run_Elsewhere(c.setup);
  Watched watched;
  EXPECT_EQ(watched.Get(), "3000 100");
  EXPECT_FALSE(watched.watch.Watchable(0));
  Run_Elsewhere(c.change);
  EXPECT_EQ(watched.Get(), "1500 100");
}

INSTANTIATE_TEST_SUITE_P(
    Names, Folder_Watch_Other_Name,
    ::testing::Values(Name_Case{"symbolic_link",
                                "mkdir elsewhere && printf '3000 100' > elsewhere/stock && "
                                "ln -s elsewhere/stock consumables.txt",
                                "printf '1500 100' > elsewhere/stock"},
                      Name_Case{"hard_link",
                                "mkdir elsewhere && printf '3000 100' > elsewhere/stock && "
                                "ln elsewhere/stock consumables.txt",
                                "printf '1500 100' > elsewhere/stock"}),
    Case_Name());

// In another working folder the watch watches that one, and tells its files.
TEST(Folder_Watch, FollowsTheWorkingFolder) {
  Watched_Folder folder;
  if (!folder.Why_Not().empty()) GTEST_SKIP() << folder.Why_Not();
  Write_File("consumables.txt", "3000 100");
  Run_Elsewhere("mkdir other && printf '5 5' > other/consumables.txt");
  Watched watched;
  EXPECT_EQ(watched.Get(), "3000 100");
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path("other");
  EXPECT_EQ(watched.Get(), "5 5");
  EXPECT_EQ(watched.Get(), "5 5");
  EXPECT_EQ(watched.reader.reads, 2);
  Run_Elsewhere("printf '6 6' > consumables.txt");
  EXPECT_EQ(watched.Get(), "6 6");
  std::filesystem::current_path(here);
  EXPECT_EQ(watched.Get(), "3000 100");
}

}  // namespace
