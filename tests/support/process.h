// Runs the built program as a child process, the way a user, a script or a terminal would: with
// chosen arguments, working directory and environment; each standard stream on a pipe, on a
// pseudo-terminal, or on a fault (closed, /dev/full, a pipe that nobody reads); with a time limit
// and a planned kill. The transcript, crash and terminal tests, the session fuzz target and the
// memory benchmark all start the program through here. Nothing here needs GoogleTest.
//
// Everything the child needs (argument and environment arrays, paths, descriptors) is made
// before the fork; between fork and exec the child only makes system calls that are safe there
// (dup2, close, open, chdir, setsid, tcsetattr, setrlimit, sigaction, execve), so the runner
// works from a test process with threads of its own. A child that cannot be set up or started
// reports the failing step back before it exits, and the runner throws std::runtime_error. The
// program gets the three standard descriptors only, whatever else the test process has open.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The path of the built netprinter binary.
const char* Program_Path();

// What one standard stream of the child is connected to.
enum class Stream {
  pipe,         // standard input: fed with `input` and what is typed; output: captured
  terminal,     // the slave side of the run's pseudo-terminal (one per run, shared by every
                // stream put on it), in raw output mode with echo off: what the program writes
                // arrives unchanged, and Ctrl-D at the start of a line ends the input
  null_device,  // /dev/null
  closed,       // not open at all, as `netprinter <&-` or `>&-` starts it
  full_device,  // /dev/full: every write fails with ENOSPC
  reader_gone,  // a pipe whose reading end is closed before the program starts: a write fails
                // with EPIPE, or ends the program by SIGPIPE unless that is ignored (as
                // standard input: a pipe whose writing end is closed, an input that ends at once)
};

// A signal sent to the program once its standard output holds `once_output_holds` (from the
// start when that is empty) and `delay` more has passed, unless it has ended by then.
struct Planned_Kill {
  int signal = SIGKILL;
  std::string once_output_holds;
  std::chrono::microseconds delay{0};
};

struct Program_Call {
  std::vector<std::string> args;  // arguments after the program's name
  std::string input;              // sent to standard input first
  std::string dir = ".";          // working directory of the child
  // Added to the environment, replacing what was there. Unless it names a system bus
  // (DBUS_SYSTEM_BUS_ADDRESS), or the test's own environment does, the child gets one that does
  // not exist: it never reaches the machine's Avahi daemon.
  std::map<std::string, std::string> env;
  // Removed from it: the variables that would change what the program does.
  std::vector<std::string> unset_env = {"NETPRINTER_ADMIN_PREFIX", "NETPRINTER_JOB_LOG"};
  // How long the program may run from its start; then it is killed (SIGKILL) and the run counts
  // as timed out.
  double time_limit_seconds = 120;
  Stream in = Stream::pipe;
  Stream out = Stream::pipe;
  Stream err = Stream::pipe;
  std::optional<Planned_Kill> kill;
  // RLIMIT_FSIZE in bytes: a write that would make a file larger raises SIGXFSZ, or fails with
  // EFBIG when the program ignores that signal. Every signal starts at its default action and
  // none is blocked, whatever the test process does with them.
  std::optional<std::uint64_t> file_size_limit;
  // RLIMIT_AS in bytes: an allocation that would take the program's address space past it fails
  // (std::bad_alloc), so a test can tell that memory stays bounded without timing anything.
  std::optional<std::uint64_t> address_space_limit;
  // The program's ends of the streams on a pipe start in non-blocking mode, as a parent that
  // shares its own descriptions in that mode leaves them: a read finds EAGAIN while nothing has
  // been written, a write while the pipe is full.
  bool non_blocking_pipes = false;
  std::string program = Program_Path();
};

struct Program_Run {
  std::string out;  // what standard output carried; with it on the terminal, all the terminal
                    // showed
  std::string err;  // what the standard error stream carried; with only it on the terminal,
                    // all the terminal showed
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  int signal = 0;   // the signal that ended the program, or 0 when it exited
  bool timed_out = false;  // killed at the time limit
  bool kill_sent = false;  // the planned kill was sent
};

// The program running, for a test that talks with it: typing, reading what has come so far,
// waiting for a text. The destructor kills a program that still runs and collects it.
class Program_Session {
 public:
  // Starts the program and sends `call.input`; the input stays open until End_Input.
  explicit Program_Session(const Program_Call& call);
  ~Program_Session();
  Program_Session(const Program_Session&) = delete;
  Program_Session& operator=(const Program_Session&) = delete;

  pid_t Pid() const { return pid_; }

  // Sends `keys` to standard input, reading the output meanwhile.
  void Type(std::string_view keys);
  // Ends the input: closes the pipe, or types Ctrl-D at the terminal (twice after an unfinished
  // line, since the first only hands that line over).
  void End_Input();
  // Closes the reading end of standard output's pipe, as a reader that goes away does: from now
  // on every write of the program to it fails with EPIPE (or raises SIGPIPE). What standard
  // output carried before stays in Out().
  void Close_Output();

  // Reads the output until `done` holds for what standard output has carried so far. False
  // when the output ended or `patience` ran out first.
  bool Read_Until(const std::function<bool(const std::string& out)>& done,
                  std::chrono::milliseconds patience);
  // Reads the output for `how_long`.
  void Read_For(std::chrono::milliseconds how_long);
  // What standard output has carried so far (see Program_Run::out).
  const std::string& Out() const { return run_.out; }
  // What the standard error stream has carried so far (see Program_Run::err).
  const std::string& Err() const { return run_.err; }

  // Reads until the program has ended (killing it at the time limit) and gives the whole run.
  Program_Run Wait();
  // Sends `signal`, then does as Wait.
  Program_Run Stop(int signal = SIGKILL);

 private:
  struct Channel {
    int fd = -1;
    std::string* text = nullptr;  // where what it carries goes; nullptr: read and dropped
  };

  // Writes pending input, reads the output channels, sends the planned kill and the time
  // limit's, and collects the program once it has ended, until `until` holds or `deadline`.
  void Pump(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& until);
  void Collect(bool block);
  void Close_Input();

  Program_Call call_;
  Program_Run run_;
  pid_t pid_ = -1;
  int exit_fd_ = -1;  // readable once the program has ended (a pidfd), or -1
  bool ended_ = false;
  int input_fd_ = -1;
  bool input_is_terminal_ = false;
  bool close_input_ = false;
  std::string pending_;           // input not yet written, from pending_sent_ on
  std::size_t pending_sent_ = 0;  // how much of pending_ has been written
  bool Pending_Empty() const { return pending_sent_ >= pending_.size(); }
  void Clear_Pending() {
    pending_.clear();
    pending_sent_ = 0;
  }
  bool line_open_ = false;  // what was typed at the terminal ends in an unfinished line
  std::vector<Channel> channels_;
  std::chrono::steady_clock::time_point time_limit_;
  std::optional<std::chrono::steady_clock::time_point> kill_at_;
};

// Runs the program with `call.input` as its whole input and waits for its end.
Program_Run Run_Program(const Program_Call& call);

// Asks `done` again, every `every`, until it holds (true) or `seconds` have passed (false): for
// peers such as cupsd and its backend, which announce nothing that a test could await, so that
// their state is read as a user reads it.
bool Becomes_True(const std::function<bool()>& done, int seconds,
                  std::chrono::milliseconds every = std::chrono::milliseconds(100));

}  // namespace testing_support
