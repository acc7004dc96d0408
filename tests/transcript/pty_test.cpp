// The program at a terminal: standard input and output on a pseudo-terminal, each answer typed
// only after its prompt has appeared, as a person would. This shows that every prompt and banner
// reaches the terminal at once (nothing waits in a buffer for more input), that the done banner
// of a background job appears on its own while the console waits, and that Ctrl-D ends the
// program with status 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/run_program.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

// How long a prompt or banner may take to appear before the test gives up.
constexpr std::chrono::milliseconds patience{5000};

std::string Lines_Of(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

std::string Page_Banner(int next_page) {
  return "\nPage " + std::to_string(next_page) + " \xBD\xC3\xC0\xDB!\n";
}

// The program on the slave side of a pseudo-terminal, the test on the master side.
class Terminal_Session {
 public:
  explicit Terminal_Session(const std::string& dir) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    const char* slave_name = ::ptsname(master_);
    int err_pipe[2];
    if (!slave_name || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no slave name or pipe";
      return;
    }
    std::string slave_path = slave_name;
    std::string program = Program_Path();

    child_ = ::fork();
    if (child_ == 0) {
      // A session of its own, with the slave as its controlling terminal.
      ::setsid();
      int slave = ::open(slave_path.c_str(), O_RDWR);
      if (slave < 0) ::_exit(126);
      // No echo and no output processing: the master sees the program's bytes exactly.
      termios mode{};
      ::tcgetattr(slave, &mode);
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(slave, TCSANOW, &mode);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(err_pipe[1], 2);
      if (slave > 2) ::close(slave);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::unsetenv("NETPRINTER_ADMIN_PREFIX");
      char* argv[] = {program.data(), nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(err_pipe[1]);
    err_ = err_pipe[0];
    if (child_ < 0) ADD_FAILURE() << "fork failed";
  }

  ~Terminal_Session() {
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (err_ >= 0) ::close(err_);
  }

  bool Started() const { return master_ >= 0 && child_ > 0; }

  // Reads the terminal until `expected` follows what earlier calls consumed, exactly (the clock
  // line masked). On a timeout or a difference the test fails with everything seen so far.
  void Expect(const std::string& expected) {
    auto deadline = Clock::now() + patience;
    for (;;) {
      std::string fresh = Mask_Clock(seen_).substr(consumed_);
      if (fresh.size() >= expected.size() && fresh.compare(0, expected.size(), expected) == 0) {
        consumed_ += expected.size();
        return;
      }
      bool still_a_prefix = expected.compare(0, fresh.size(), fresh) == 0;
      if (!still_a_prefix || !Read_Some(deadline)) {
        ADD_FAILURE() << (still_a_prefix ? "timed out waiting for:\n" : "expected:\n")
                      << Visible(expected) << "\nbut after what came before, the terminal shows:\n"
                      << Visible(fresh);
        throw std::runtime_error("the session went off its script");
      }
    }
  }

  void Type(const std::string& keys) {
    std::size_t sent = 0;
    while (sent < keys.size()) {
      ssize_t n = ::write(master_, keys.data() + sent, keys.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "cannot type at the terminal";
      sent += static_cast<std::size_t>(n);
    }
  }

  // Ctrl-D at the start of a line: the end of input for a program reading the terminal.
  void Type_End_Of_Input() { Type(std::string(1, '\x04')); }

  // Waits for the program to end; gives what it wrote after the last expectation, its standard
  // error stream and its exit status (-1 when it did not end in time).
  struct Ending {
    std::string rest;
    std::string err;
    int status = -1;
  };
  Ending Wait_For_End() {
    Ending ending;
    auto deadline = Clock::now() + patience;
    while (Read_Some(deadline)) {
    }
    for (;;) {
      int wait_status = 0;
      pid_t done = ::waitpid(child_, &wait_status, WNOHANG);
      if (done == child_) {
        reaped_ = true;
        ending.status =
            WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        break;
      }
      if (Clock::now() > deadline) break;
      ::usleep(10000);
    }
    while (Read_Some(Clock::now())) {
    }
    ending.rest = Mask_Clock(seen_).substr(consumed_);
    char buffer[4096];
    ssize_t n;
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0)
      ending.err.append(buffer, static_cast<std::size_t>(n));
    return ending;
  }

 private:
  // Reads what the terminal has, waiting until the deadline; false at the deadline or when the
  // program has closed the terminal.
  bool Read_Some(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{master_, POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program's side is closed
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int err_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  std::string seen_;
  std::size_t consumed_ = 0;
};

TEST(Terminal, AnswersEachPromptAsItAppearsAndEndsAtCtrlD) {
  Scratch_Dir scratch;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  // Two pages of "ab" lines: the pause after the first page keeps the job running for a second,
  // so its done banner comes while the console waits at the next prompt.
  Write_File("two.txt", Lines_Of("ab\n", 18));
  // Four pages: printing lasts three seconds at least, time enough to stop it.
  Write_File("long.txt", Lines_Of("ab\n", 36));

  Terminal_Session session(scratch.path());
  ASSERT_TRUE(session.Started());
  try {
    session.Expect(greeting + id_prompt);
    session.Type("chief\n");
    session.Expect(file_prompt);
    session.Type("c\n");
    session.Expect(Waiting_Banner(3000, 100) + Admin_Report("", 3000, 100, {"kim"}) + id_prompt);

    session.Type("kim\n");
    session.Expect(file_prompt);
    session.Type("two.txt\n");
    session.Expect(Waiting_Banner(3000, 100) +
                   "Welcome kim, We check about if print is possible.\n"
                   "Your file need Ink 36, and Paper 2\n" +
                   Printing_Banner(3000, 100, "kim", 36, 2) + id_prompt);
    // Nothing is typed: the done banner arrives by itself.
    session.Expect(Done_Banner(2964, 98, "kim", 36, 2));

    session.Type("kim\n");
    session.Expect(file_prompt);
    session.Type("long.txt\n");
    session.Expect(Waiting_Banner(2964, 98) +
                   "Welcome kim, We check about if print is possible.\n"
                   "Your file need Ink 72, and Paper 4\n" +
                   Printing_Banner(2964, 98, "kim", 72, 4) + id_prompt);
    session.Type("stop\n");
    session.Expect(Refusal("Stop Button") + Waiting_Banner(2892, 94) + file_prompt);
    // After "stop" the request goes on as a user's request; a missing file ends it.
    session.Type("nothere.txt\n");
    session.Expect(Refusal("File is not exist") + Waiting_Banner(2892, 94) + id_prompt);

    session.Type_End_Of_Input();
  } catch (const std::runtime_error&) {
    return;  // the failure has been reported with the terminal's content
  }
  Terminal_Session::Ending ending = session.Wait_For_End();
  EXPECT_EQ(Visible(ending.rest), "") << "the stopped job must show no done banner";
  EXPECT_EQ(ending.err, "");
  EXPECT_EQ(ending.status, 0);

  EXPECT_EQ(Read_File("consumables.txt"), "2892 94");
  // The finished job left the queue; the stopped one keeps its entry.
  EXPECT_EQ(Read_File("waitqueue.txt"), "long.txt");
  EXPECT_EQ(Visible(Read_File("result_of_two.txt").value_or("<missing>")),
            Visible(Lines_Of("ab\n", 9) + Page_Banner(2) + Lines_Of("ab\n", 9) + Page_Banner(3)));
  // The stopped job printed a beginning of its text and no more.
  std::string full = Lines_Of("ab\n", 9) + Page_Banner(2) + Lines_Of("ab\n", 9) + Page_Banner(3) +
                     Lines_Of("ab\n", 9) + Page_Banner(4) + Lines_Of("ab\n", 9) + Page_Banner(5);
  std::string partial = Read_File("result_of_long.txt").value_or("");
  EXPECT_LT(partial.size(), full.size());
  EXPECT_EQ(Visible(partial), Visible(full.substr(0, partial.size())));
}

}  // namespace
