#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

const char* Program_Path() {
#ifdef NETPRINTER_BINARY
  return NETPRINTER_BINARY;
#else
  return "netprinter";
#endif
}

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("cannot start the program: " + what + ": " + std::strerror(errno));
}

// The steps of the child's setup, as it reports a failing one back to the runner.
enum Setup_Step {
  open_terminal,
  connect_streams,
  change_directory,
  limit_file_size,
  limit_address_space,
  exec
};
const char* const step_text[] = {"open its terminal",       "connect its standard streams",
                                 "change to its directory", "set its file size limit",
                                 "set its memory limit",    "execute it"};

struct Setup_Failure {
  int step;
  int error;
};

// Everything the child does between fork and exec, made ready before the fork.
struct Child_Plan {
  int source[3] = {-1, -1, -1};  // the descriptor that becomes 0, 1 or 2; -1: that one is closed
  bool on_terminal[3] = {false, false, false};
  const char* terminal = nullptr;  // the slave's path, when a stream goes there
  const char* dir = nullptr;
  bool limit_size = false;
  rlimit size_limit{};
  bool limit_memory = false;
  rlimit memory_limit{};
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int report = -1;  // closed by the exec; carries a Setup_Failure otherwise
};

// In the child: only calls that are safe between fork and exec, and no allocation.
[[noreturn]] void Become_The_Program(const Child_Plan& plan) {
  auto fail = [&plan](Setup_Step step) {
    Setup_Failure failure{step, errno};
    ssize_t ignored = ::write(plan.report, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  };
  int slave = -1;
  if (plan.terminal) {
    // A session of its own, whose controlling terminal the slave becomes as it opens.
    if (::setsid() < 0) fail(open_terminal);
    slave = ::open(plan.terminal, O_RDWR);
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) fail(open_terminal);
    // No echo and no output processing: the master reads the program's bytes exactly.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(slave, TCSANOW, &mode) != 0) fail(open_terminal);
  }
  for (int fd = 0; fd < 3; ++fd) {
    int from = plan.on_terminal[fd] ? slave : plan.source[fd];
    if (from >= 0 && ::dup2(from, fd) < 0) fail(connect_streams);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (!plan.on_terminal[fd] && plan.source[fd] < 0) ::close(fd);
  }
  if (slave > 2) ::close(slave);
  // Descriptors the test process holds (its own pipes, or ones it inherited) are not passed on:
  // the program starts with the three standard ones only. Closed at the exec, so that the report
  // pipe still works until then.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (::chdir(plan.dir) != 0) fail(change_directory);
  if (plan.limit_size && ::setrlimit(RLIMIT_FSIZE, &plan.size_limit) != 0) fail(limit_file_size);
  if (plan.limit_memory && ::setrlimit(RLIMIT_AS, &plan.memory_limit) != 0) {
    fail(limit_address_space);
  }

  // An ignored signal stays ignored across exec, so whatever the test process ignores goes back
  // to its default here, and nothing is blocked.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      action.sa_handler = SIG_DFL;
      ::sigaction(sig, &action, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::execve(plan.program, plan.argv, plan.envp);
  fail(exec);
  ::_exit(127);  // not reached
}

// The child's environment: ours, without the names removed or replaced, then the additions.
// Without a system bus named by the test (in `call.env`, or in the test's own environment while
// a private one runs), the child is given one that does not exist: a printer under test is
// never announced on the machine's network, and finds no Avahi daemon wherever it runs.
std::vector<std::string> Child_Environment(const Program_Call& call) {
  std::vector<std::string> entries;
  if (call.env.count("DBUS_SYSTEM_BUS_ADDRESS") == 0 && !std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    entries.emplace_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/netprinter-tests/bus");
  }
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    bool removed =
        call.env.count(name) != 0 ||
        std::find(call.unset_env.begin(), call.unset_env.end(), name) != call.unset_env.end();
    if (!removed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : call.env) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Writes to the program's input without letting SIGPIPE end the test process when the program
// has stopped reading: the signal is blocked in this thread for the write, and taken back if
// the write raised it.
ssize_t Write_Input(int fd, std::string_view text) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  ssize_t written = ::write(fd, text.data(), text.size());
  int error = errno;
  if (written < 0 && error == EPIPE) {
    timespec at_once{0, 0};
    ::sigtimedwait(&pipe_signal, nullptr, &at_once);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

timespec Until(Clock::time_point wake, Clock::time_point now) {
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
  left = std::clamp<std::chrono::nanoseconds>(left, std::chrono::nanoseconds(0),
                                              std::chrono::hours(1));
  return {static_cast<time_t>(left.count() / 1000000000),
          static_cast<long>(left.count() % 1000000000)};
}

}  // namespace

Program_Session::Program_Session(const Program_Call& call) : call_(call) {
  time_limit_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(call_.time_limit_seconds));
  std::vector<std::string> argv_text{call_.program};
  argv_text.insert(argv_text.end(), call_.args.begin(), call_.args.end());
  std::vector<std::string> env_text = Child_Environment(call_);
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<char*> envp = Pointers(env_text);

  Child_Plan plan;
  plan.dir = call_.dir.c_str();
  plan.program = call_.program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  if (call_.address_space_limit) {
    plan.limit_memory = true;
    plan.memory_limit.rlim_cur = plan.memory_limit.rlim_max = *call_.address_space_limit;
  }
  if (call_.file_size_limit) {
    plan.limit_size = true;
    plan.size_limit.rlim_cur = plan.size_limit.rlim_max = *call_.file_size_limit;
  }

  // The child's ends of its streams, which the parent closes once the child has them.
  std::vector<int> child_ends;
  auto close_all = [&] {
    for (int fd : child_ends) ::close(fd);
    child_ends.clear();
  };
  auto fail = [&](const std::string& what) {
    int error = errno;
    close_all();
    for (Channel& channel : channels_) ::close(channel.fd);
    if (input_fd_ >= 0 && !input_is_terminal_) ::close(input_fd_);
    channels_.clear();
    input_fd_ = -1;
    errno = error;
    Fail(what);
  };

  const Stream streams[3] = {call_.in, call_.out, call_.err};
  std::string* const texts[3] = {nullptr, &run_.out, &run_.err};
  char slave_path[128] = "";
  if (std::find(std::begin(streams), std::end(streams), Stream::terminal) != std::end(streams)) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) fail("no pseudo-terminal");
    channels_.push_back({master, call_.out == Stream::terminal   ? &run_.out
                                 : call_.err == Stream::terminal ? &run_.err
                                                                 : nullptr});
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slave_path, sizeof slave_path) != 0) {
      fail("no pseudo-terminal");
    }
    plan.terminal = slave_path;
    if (call_.in == Stream::terminal) {
      input_fd_ = master;
      input_is_terminal_ = true;
    }
  }
  for (int fd = 0; fd < 3; ++fd) {
    int ends[2];
    switch (streams[fd]) {
      case Stream::pipe:
        if (::pipe2(ends, O_CLOEXEC) != 0) fail("no pipe");
        child_ends.push_back(fd == 0 ? ends[0] : ends[1]);
        plan.source[fd] = child_ends.back();
        if (call_.non_blocking_pipes &&
            ::fcntl(child_ends.back(), F_SETFL, ::fcntl(child_ends.back(), F_GETFL) | O_NONBLOCK) !=
                0) {
          fail("no non-blocking pipe");
        }
        if (fd == 0) {
          input_fd_ = ends[1];
        } else {
          channels_.push_back({ends[0], texts[fd]});
        }
        break;
      case Stream::terminal: plan.on_terminal[fd] = true; break;
      case Stream::null_device:
      case Stream::full_device: {
        const char* device = streams[fd] == Stream::null_device ? "/dev/null" : "/dev/full";
        int opened = ::open(device, O_RDWR | O_CLOEXEC);
        if (opened < 0) fail(device);
        child_ends.push_back(opened);
        plan.source[fd] = opened;
        break;
      }
      case Stream::reader_gone:
        if (::pipe2(ends, O_CLOEXEC) != 0) fail("no pipe");
        ::close(fd == 0 ? ends[1] : ends[0]);
        child_ends.push_back(fd == 0 ? ends[0] : ends[1]);
        plan.source[fd] = child_ends.back();
        break;
      case Stream::closed: break;
    }
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) fail("no pipe");
  plan.report = report[1];

  pid_ = ::fork();
  if (pid_ == 0) Become_The_Program(plan);
  int fork_error = errno;
  ::close(report[1]);
  close_all();
  if (pid_ < 0) {
    ::close(report[0]);
    errno = fork_error;
    fail("fork");
  }
  // The report pipe closes at the exec, or brings the step that failed first.
  Setup_Failure failure{};
  ssize_t got;
  while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    Collect(true);
    errno = failure.error;
    fail(std::string(step_text[failure.step]) + " (" + call_.program + " in " + call_.dir + ")");
  }

  exit_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));  // close-on-exec by itself
  if (input_fd_ >= 0) ::fcntl(input_fd_, F_SETFL, ::fcntl(input_fd_, F_GETFL) | O_NONBLOCK);
  if (call_.kill && call_.kill->once_output_holds.empty()) {
    kill_at_ = Clock::now() + call_.kill->delay;
  }
  pending_ = call_.input;
  if (!call_.input.empty()) line_open_ = call_.input.back() != '\n';
}

Program_Session::~Program_Session() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    Collect(true);
  }
  for (Channel& channel : channels_) {
    if (channel.fd >= 0) ::close(channel.fd);
  }
  if (input_fd_ >= 0 && !input_is_terminal_) ::close(input_fd_);
  if (exit_fd_ >= 0) ::close(exit_fd_);
}

void Program_Session::Collect(bool block) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid_) return;
  ended_ = true;
  if (WIFSIGNALED(status)) {
    run_.signal = WTERMSIG(status);
    run_.status = 128 + run_.signal;
  } else {
    run_.status = WEXITSTATUS(status);
  }
  if (exit_fd_ >= 0) ::close(exit_fd_);
  exit_fd_ = -1;
}

void Program_Session::Close_Input() {
  if (input_fd_ >= 0 && !input_is_terminal_) ::close(input_fd_);
  input_fd_ = -1;
  Clear_Pending();
}

void Program_Session::Pump(Clock::time_point deadline, const std::function<bool()>& until) {
  char buffer[65536];
  for (;;) {
    if (close_input_ && Pending_Empty()) Close_Input();
    Clock::time_point now = Clock::now();
    if (!ended_ && now >= time_limit_ && !run_.timed_out) {
      ::kill(pid_, SIGKILL);
      run_.timed_out = true;
    }
    if (!ended_ && kill_at_ && now >= *kill_at_ && !run_.kill_sent) {
      ::kill(pid_, call_.kill->signal);
      run_.kill_sent = true;
    }
    if (until && until()) return;
    if (now >= deadline) return;

    pollfd fds[5];
    nfds_t count = 0;
    for (const Channel& channel : channels_) {
      if (channel.fd < 0) continue;
      short events = POLLIN;
      if (channel.fd == input_fd_ && !Pending_Empty()) events |= POLLOUT;
      fds[count++] = {channel.fd, events, 0};
    }
    if (input_fd_ >= 0 && !input_is_terminal_ && !Pending_Empty()) {
      fds[count++] = {input_fd_, POLLOUT, 0};
    }
    if (exit_fd_ >= 0) fds[count++] = {exit_fd_, POLLIN, 0};
    Clock::time_point wake = deadline;
    if (!ended_) {
      wake = std::min(wake, time_limit_);
      if (kill_at_ && !run_.kill_sent) wake = std::min(wake, *kill_at_);
      // Without a descriptor for the program's end, look for it every few milliseconds.
      if (exit_fd_ < 0) wake = std::min(wake, now + std::chrono::milliseconds(5));
    }
    timespec timeout = Until(wake, now);
    if (::ppoll(fds, count, &timeout, nullptr) < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    }

    for (nfds_t i = 0; i < count; ++i) {
      const pollfd& ready = fds[i];
      if (ready.fd == input_fd_ && (ready.revents & (POLLOUT | POLLERR))) {
        ssize_t n = Write_Input(input_fd_, std::string_view(pending_).substr(pending_sent_));
        if (n > 0) {
          // What went is only counted, so that a large input is not moved again at every write.
          pending_sent_ += static_cast<std::size_t>(n);
          if (pending_sent_ == pending_.size()) Clear_Pending();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          Clear_Pending();  // the program reads no more input
          if (!input_is_terminal_) Close_Input();
        }
      }
    }
    for (nfds_t i = 0; i < count; ++i) {
      const pollfd& ready = fds[i];
      if (!(ready.revents & (POLLIN | POLLHUP | POLLERR)) || ready.fd == exit_fd_) continue;
      auto channel = std::find_if(channels_.begin(), channels_.end(),
                                  [&](const Channel& c) { return c.fd == ready.fd; });
      if (channel == channels_.end()) continue;
      ssize_t n = ::read(channel->fd, buffer, sizeof buffer);
      if (n > 0) {
        if (channel->text) channel->text->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The end of the output; a terminal's master reads EIO once the program has gone.
        if (channel->fd == input_fd_) Close_Input();
        ::close(channel->fd);
        channel->fd = -1;
      }
    }
    if (call_.kill && !kill_at_ &&
        run_.out.find(call_.kill->once_output_holds) != std::string::npos) {
      kill_at_ = Clock::now() + call_.kill->delay;
    }
    if (!ended_) Collect(false);
  }
}

void Program_Session::Type(std::string_view keys) {
  if (keys.empty()) return;
  pending_.append(keys);
  line_open_ = keys.back() != '\n';
  Pump(time_limit_, [this] { return Pending_Empty() || input_fd_ < 0; });
}

void Program_Session::End_Input() {
  if (input_is_terminal_) {
    Type(line_open_ ? "\x04\x04" : "\x04");
    line_open_ = false;
    return;
  }
  close_input_ = true;
  Pump(time_limit_, [this] { return input_fd_ < 0; });
}

void Program_Session::Close_Output() {
  if (call_.out != Stream::pipe) return;
  for (Channel& channel : channels_) {
    if (channel.fd < 0 || channel.text != &run_.out) continue;
    ::close(channel.fd);
    channel.fd = -1;
  }
}

bool Program_Session::Read_Until(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds patience) {
  auto out_open = [this] {
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const Channel& c) { return c.fd >= 0 && c.text == &run_.out; });
  };
  Pump(Clock::now() + patience, [&] { return done(run_.out) || !out_open(); });
  return done(run_.out);
}

void Program_Session::Read_For(std::chrono::milliseconds how_long) {
  Pump(Clock::now() + how_long, nullptr);
}

Program_Run Program_Session::Wait() {
  auto all_closed = [this] {
    return std::none_of(channels_.begin(), channels_.end(),
                        [](const Channel& c) { return c.fd >= 0; });
  };
  Pump(Clock::time_point::max(), [&] { return ended_ && all_closed(); });
  Close_Input();
  return run_;
}

Program_Run Program_Session::Stop(int signal) {
  if (!ended_) ::kill(pid_, signal);
  return Wait();
}

Program_Run Run_Program(const Program_Call& call) {
  Program_Session session(call);
  session.End_Input();
  return session.Wait();
}

bool Becomes_True(const std::function<bool()>& done, int seconds, std::chrono::milliseconds every) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace testing_support
