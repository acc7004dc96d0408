/*
 * Starts the program with its three standard streams on pipes, then feeds its input and gathers
 * both outputs in one poll loop, so that a full pipe on one side cannot stall the other. The loop
 * goes on until both outputs have ended, the time limit passes or poll fails. After it the child
 * is collected and the way it ended becomes the status. SIGPIPE stays ignored in the calling
 * process afterwards.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_support {

const char* Program_Path() {
#ifdef NETPRINTER_BINARY
  return NETPRINTER_BINARY;
#else
  return "netprinter";
#endif
}

Program_Run Run_Program(const Program_Call& call) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the program from inheriting the writing end of its own input, which would
  // stop it from ever seeing that input end. The copies dup2 makes do not carry the flag.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_text{Program_Path()};
  argv_text.insert(argv_text.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Seen by the caller as status 126; a program that cannot be started gives 127.
    if (::chdir(call.dir.c_str()) != 0) ::_exit(126);
    for (const std::string& name : call.unset_env) ::unsetenv(name.c_str());
    // Set after the removals, so a name in both lists ends up set.
    for (const auto& [name, value] : call.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);

  Program_Run run;
  std::size_t sent = 0;
  int to_child = in_pipe[1];
  if (call.input.empty()) {
    ::close(to_child);
    to_child = -1;
  } else {
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  }
  int from_out = out_pipe[0], from_err = err_pipe[0];
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(call.time_limit_seconds * 1000));
  char buffer[65536];
  while (from_out >= 0 || from_err >= 0) {
    pollfd fds[3];
    int count = 0;
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[count++] = {from_err, POLLIN, 0};
    if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    // The kill makes the status 128 + 9 = 137; output read before it is kept.
    if (left <= 0) {
      ::kill(child, SIGKILL);
      run.timed_out = true;
      break;
    }
    if (::poll(fds, static_cast<nfds_t>(count), left) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == to_child) {
        ssize_t n = ::write(to_child, call.input.data() + sent, call.input.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        // A write error such as EPIPE, when the program no longer reads, counts the rest as sent,
        // so the pipe is closed below.
        if (n < 0 && errno != EAGAIN) sent = call.input.size();
        if (sent == call.input.size()) {
          ::close(to_child);
          to_child = -1;
        }
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == from_out ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == from_out ? from_out : from_err) = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  if (from_out >= 0) ::close(from_out);
  if (from_err >= 0) ::close(from_err);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

}  // namespace testing_support
