// The record of the folder lock's holder: whatever stands under its name when the lock is taken,
// what the lock writes is a record of its own, a regular file of one link, and no other file is
// ever written through it. A link that another user made there fails the lock instead.
#include "platform/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/case_names.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

constexpr uid_t other_user = 60002;
const std::string registry_text = "\nkim\nlee";
const std::string other_text = "a file of its own\n";

struct Record_Case {
  std::string name;
  std::function<void()> setup;  // what stands at the record's name before the lock (a record of
                                // its own is the folder lock's transcripts' case)
  bool needs_root = false;      // to make a file or a link another user's
  std::string refusal;          // the lock's failure; empty when it is taken
};

void PrintTo(const Record_Case& c, std::ostream* os) { *os << c.name; }

void Link(const char* target, uid_t owner = ::geteuid()) {
  ASSERT_EQ(::symlink(target, platform::lock_holder_record), 0);
  ASSERT_EQ(::lchown(platform::lock_holder_record, owner, static_cast<gid_t>(-1)), 0);
}

std::vector<Record_Case> Cases() {
  return {
      {.name = "a hard link to the registry",
       .setup = [] { ASSERT_EQ(::link("registereduser.txt", ".netprinter.lock"), 0); }},
      {.name = "a hard link to another file",
       .setup = [] { ASSERT_EQ(::link("other.txt", ".netprinter.lock"), 0); }},
      {.name = "set-user-ID",
       .setup =
           [] {
             Write_File(".netprinter.lock", "1 x\n");
             ASSERT_EQ(::chmod(".netprinter.lock", 04755), 0);
           }},
      {.name = "a FIFO", .setup = [] { ASSERT_EQ(::mkfifo(".netprinter.lock", 0644), 0); }},
      {.name = "a link of this user's", .setup = [] { Link("other.txt"); }},
      {.name = "a link of this user's to the registry",
       .setup = [] { Link("registereduser.txt"); }},
      {.name = "a link of the folder's owner",
       .setup =
           [] {
             ASSERT_EQ(::chown(".", other_user, static_cast<gid_t>(-1)), 0);
             Link("other.txt", other_user);
           },
       .needs_root = true},
      {.name = "a link of another user's",
       .setup = [] { Link("other.txt", other_user); },
       .needs_root = true,
       .refusal = ".netprinter.lock is a link made by uid 60002, not followed"},
  };
}

class Holder_Record : public Unit_Test, public ::testing::WithParamInterface<Record_Case> {};

TEST_P(Holder_Record, IsNeverAnotherFile) {
  const Record_Case& c = GetParam();
  if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  Write_File("registereduser.txt", registry_text);
  Write_File("other.txt", other_text);
  if (c.setup) c.setup();
  struct stat before {};
  const bool was_link = ::lstat(".netprinter.lock", &before) == 0 && S_ISLNK(before.st_mode);
  {
    platform::Folder_Lock lock({"registereduser.txt"}, "testing the record");
    if (!c.refusal.empty()) {
      EXPECT_FALSE(lock.Status().Ok());
      EXPECT_EQ(lock.Status().Reason(), c.refusal);
      EXPECT_TRUE(platform::Is_Untrusted_Link(lock.Status()));
    } else {
      EXPECT_TRUE(lock.Status().Ok()) << lock.Status().Reason();
    }
  }
  EXPECT_EQ(Read_File("registereduser.txt"), registry_text);
  EXPECT_EQ(Read_File("other.txt"), other_text);
  struct stat after {};
  ASSERT_EQ(::lstat(".netprinter.lock", &after), 0);
  if (!c.refusal.empty()) {
    EXPECT_TRUE(was_link && S_ISLNK(after.st_mode)) << "the link stays as it was";
    return;
  }
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(after.st_mode & 07111, 0u) << std::oct << (after.st_mode & 07777);
  struct stat data {};
  ASSERT_EQ(::stat("registereduser.txt", &data), 0);
  EXPECT_EQ(data.st_nlink, 1u);
  const std::string record = Read_File(".netprinter.lock").value_or("");
  EXPECT_EQ(record.substr(0, record.find(' ')), std::to_string(::getpid())) << record;
  EXPECT_NE(record.find("testing the record"), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(Table, Holder_Record, ::testing::ValuesIn(Cases()), Case_Name());

}  // namespace
