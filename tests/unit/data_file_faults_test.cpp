// The faults of the data files, made through the seam's file system instead of a real full disk:
// a write that the disk refuses (ENOSPC), one that goes in short, an fsync or a rename that fails
// (EIO). Each fault refuses what it hits and nothing more: the files stay as they were, no
// temporary is left, and the printer goes on.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "admission/chain.h"
#include "journal/events.h"
#include "platform/file_system.h"
#include "platform/threads.h"
#include "state/state.h"
#include "store/refill.h"
#include "store/registry.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

enum class Call { read, short_read, write, short_write, sync, rename };

// A file system that fails a `call` on a file whose name begins with `name`, once, with `error`,
// after letting `skip` such calls through; everything else it hands on to the real one.
class Failing_Disk : public platform::File_System {
 public:
  Failing_Disk(Call call, std::string name, int error, int skip = 0)
      : call_(call), name_(std::move(name)), error_(error), skip_(skip) {
    previous_ = platform::Use_File_System(this);
  }
  ~Failing_Disk() override { platform::Use_File_System(previous_); }

  platform::Status Open(const std::string& path, int flags, mode_t mode, int& fd) override {
    platform::Status status = File_System::Open(path, flags, mode, fd);
    std::lock_guard<std::mutex> hold(lock_);
    if (status.Ok()) paths_[fd] = path;
    return status;
  }
  platform::Status Read(int fd, void* buffer, std::size_t size, std::size_t& got) override {
    if (Hits(Call::read, fd)) return platform::Status::From_Errno(error_);
    if (size > 3 && Hits(Call::short_read, fd)) {
      // A few bytes come; the next read fails.
      call_ = Call::read;
      fired_ = false;
      return File_System::Read(fd, buffer, 3, got);
    }
    return File_System::Read(fd, buffer, size, got);
  }
  platform::Status Write(int fd, std::string_view bytes, std::size_t& written) override {
    if (Hits(Call::write, fd)) return platform::Status::From_Errno(error_);
    if (bytes.size() > 1 && Hits(Call::short_write, fd)) {
      // Half of it goes in; the next write finds the disk full.
      call_ = Call::write;
      fired_ = false;
      return File_System::Write(fd, bytes.substr(0, bytes.size() / 2), written);
    }
    return File_System::Write(fd, bytes, written);
  }
  platform::Status Sync(int fd) override {
    if (Hits(Call::sync, fd)) return platform::Status::From_Errno(error_);
    return File_System::Sync(fd);
  }
  platform::Status Rename(const std::string& from, const std::string& to) override {
    if (Hits(Call::rename, Name_Of(to))) return platform::Status::From_Errno(error_);
    return File_System::Rename(from, to);
  }

  bool Fired() const { return fired_; }

 private:
  static std::string Name_Of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  bool Hits(Call call, int fd) {
    std::string path;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = paths_.find(fd);
      if (found == paths_.end()) return false;
      path = found->second;
    }
    return Hits(call, Name_Of(path));
  }
  bool Hits(Call call, const std::string& name) {
    if (fired_ || call != call_ || !name.starts_with(name_)) return false;
    if (skip_ > 0) {
      --skip_;
      return false;
    }
    fired_ = true;
    return true;
  }

  Call call_;
  std::string name_;
  int error_;
  int skip_;
  bool fired_ = false;
  std::mutex lock_;
  std::map<int, std::string> paths_;  // what each descriptor it opened names
  platform::File_System* previous_ = nullptr;
};

const std::string job_text = "hello world\n";  // ink 10, one page

struct Fault_Case {
  const char* name;
  Call call;
  const char* file;  // the data file whose write is failed (its temporary's name begins so)
  int error;
  std::string input;  // what the administrator types after the ID, or empty for a print
  std::string id = "kim";
  // Expected, besides every data file left as it was and no temporary left:
  std::string output;
  std::string event_reason;  // the refusal's reason in the journal, for a print
};

void PrintTo(const Fault_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Fault_Case> Cases() {
  const std::string refused_print = Welcome("kim") + Need(10, 1);
  return {
      {.name = "QueueWriteOnAFullDisk",
       .call = Call::write,
       .file = "waitqueue.txt",
       .error = ENOSPC,
       .output = refused_print,
       .event_reason = "cannot_write"},
      {.name = "QueueWriteGoesInShort",
       .call = Call::short_write,
       .file = "waitqueue.txt",
       .error = ENOSPC,
       .output = refused_print,
       .event_reason = "cannot_write"},
      {.name = "ChargeFsyncFails",
       .call = Call::sync,
       .file = "consumables.txt",
       .error = EIO,
       .output = refused_print,
       .event_reason = "cannot_write"},
      // The charge is in before the queue's rename fails: it is taken back.
      {.name = "QueueRenameFailsAfterTheCharge",
       .call = Call::rename,
       .file = "waitqueue.txt",
       .error = EIO,
       .output = refused_print,
       .event_reason = "cannot_write"},
      {.name = "RegistryAppendGoesInShort",
       .call = Call::short_write,
       .file = "registereduser.txt",
       .error = ENOSPC,
       .input = "add zed",
       .id = "chief",
       .output = Admin_Report("", 100, 10, {"kim", "lee"})},
      {.name = "RegistryRenameFailsAtADelete",
       .call = Call::rename,
       .file = "registereduser.txt",
       .error = EIO,
       .input = "delete lee",
       .id = "chief",
       .output = Admin_Report("", 100, 10, {"kim", "lee"})},
      {.name = "RefillStepOnAFullDisk",
       .call = Call::write,
       .file = "consumables.txt",
       .error = ENOSPC,
       .input = "ink 50",
       .id = "chief",
       .output = Admin_Report("", 100, 10, {"kim", "lee"})},
  };
}

class Data_File_Fault : public Unit_Test, public ::testing::WithParamInterface<Fault_Case> {};

TEST_P(Data_File_Fault, RefusesWhatItHitsAndLeavesTheFiles) {
  const Fault_Case& c = GetParam();
  const Files before = {{"registereduser.txt", "kim\nlee"},
                        {"waitqueue.txt", "a.txt"},
                        {"consumables.txt", "100 10"},
                        {"job.txt", job_text}};
  Write_Files(before);
  {
    Failing_Disk disk(c.call, c.file, c.error);
    std::lock_guard<std::mutex> hold(state_lock);
    if (c.input.empty()) {
      Divide_User_Input(c.id, "job.txt");
    } else if (c.input == "add zed") {
      Add_User("zed", c.id);
    } else if (c.input == "delete lee") {
      Delete_User("lee", c.id);
    } else {
      Consumables_ink(50, c.id);
    }
    EXPECT_TRUE(disk.Fired()) << "the fault was never reached";
  }
  EXPECT_EQ(Visible(Mask_Clock(Take_Output())), Visible(c.output));
  EXPECT_EQ(Files_In("."), before) << "a data file changed, or a temporary was left";
  EXPECT_EQ(current_print.load(), 0);
  if (!c.event_reason.empty()) {
    const std::vector<Event> events = Recent_Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, Event_Kind::refused);
    EXPECT_EQ(events.front().reason, c.event_reason);
  }

  // The printer goes on: with the disk well again, the same request goes through.
  if (c.input.empty()) {
    std::lock_guard<std::mutex> hold(state_lock);
    Divide_User_Input(c.id, "job.txt");
    EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt\njob.txt");
    EXPECT_EQ(Read_File("consumables.txt"), "90 9");
  }
  platform::Wait_For_Threads();
}

INSTANTIATE_TEST_SUITE_P(, Data_File_Fault, ::testing::ValuesIn(Cases()), Case_Name());

// A job that has printed, whose queue entry cannot be written away: it ends with its done
// banner and leaves its entry, and the count of running workers falls back.
using Dequeue_Fault = Unit_Test;

TEST_F(Dequeue_Fault, RenameThatFailsLeavesTheEntry) {
  Fake_Clock::step = 100000;
  Write_Files({{"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"consumables.txt", "100 10"},
               {"job.txt", job_text}});
  // The admission's rename of the queue goes through; the dequeue's fails.
  Failing_Disk disk(Call::rename, "waitqueue.txt", EIO, 1);
  {
    std::lock_guard<std::mutex> hold(state_lock);
    Divide_User_Input("kim", "job.txt");
  }
  platform::Wait_For_Threads();
  EXPECT_TRUE(disk.Fired());
  EXPECT_EQ(Read_File("waitqueue.txt"), "job.txt");
  EXPECT_EQ(Read_File("result_of_job.txt"), "hello worl\nd\n");
  EXPECT_EQ(current_print.load(), 0);
  EXPECT_NE(Output().find("3.Done Printing"), std::string::npos);
}

// A data file whose read fails, at once or after its first few bytes, is a file that cannot be
// read: the process ends with that file's message, and nothing is written back from what was read
// of it.
struct Read_Fault_Case {
  const char* name;
  Call call;
  const char* file;
  std::string input;  // as in Fault_Case
  std::string id = "kim";
  std::string message;  // the whole of standard error
};

void PrintTo(const Read_Fault_Case& c, std::ostream* os) { *os << c.name; }

class Data_File_Read_Fault_DeathTest : public Unit_Test,
                                       public ::testing::WithParamInterface<Read_Fault_Case> {};

TEST_P(Data_File_Read_Fault_DeathTest, EndsAsForAnUnreadableFileAndWritesNothingBack) {
  const Read_Fault_Case& c = GetParam();
  const Files before = {{"registereduser.txt", "kim\nlee"},
                        {"waitqueue.txt", "a.txt\nb.txt"},
                        {"consumables.txt", "100 10"},
                        {"job.txt", job_text}};
  Write_Files(before);
  EXPECT_EXIT(
      {
        Failing_Disk disk(c.call, c.file, EIO);
        std::lock_guard<std::mutex> hold(state_lock);
        if (c.input.empty()) {
          Divide_User_Input(c.id, "job.txt");
        } else if (c.input == "add zed") {
          Add_User("zed", c.id);
        } else if (c.input == "delete lee") {
          Delete_User("lee", c.id);
        } else {
          Consumables_ink(50, c.id);
        }
        std::_Exit(disk.Fired() ? 3 : 4);  // the fault was met and let pass, or never reached
      },
      ::testing::ExitedWithCode(1), "^" + c.message + "$");
  EXPECT_EQ(Files_In("."), before) << "a data file changed, or a temporary was left";
}

std::vector<Read_Fault_Case> Read_Fault_Cases() {
  return {
      {.name = "RegistryAtAPrint",
       .call = Call::read,
       .file = "registereduser.txt",
       .message = "Registered File Dismiss\\.\\.\\.\\.\\.\n"},
      {.name = "RegistryCutShortAtAnAdd",
       .call = Call::short_read,
       .file = "registereduser.txt",
       .input = "add zed",
       .id = "chief",
       .message = "Registered File Dismiss\\.\\.\\.\\.\\.\n"},
      {.name = "QueueCutShortAtAPrint",
       .call = Call::short_read,
       .file = "waitqueue.txt",
       .message = "netprinter: cannot read waitqueue\\.txt: Input/output error\n"},
      {.name = "StockAtARefill",
       .call = Call::read,
       .file = "consumables.txt",
       .input = "ink 50",
       .id = "chief",
       .message = "Consumables File Dismiss\\.\\.\\.\\.\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(, Data_File_Read_Fault_DeathTest, ::testing::ValuesIn(Read_Fault_Cases()),
                         Case_Name());

}  // namespace
