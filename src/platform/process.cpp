#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The state letter and start time of process `pid`, from /proc/PID/stat; false when it has none.
bool Read_Process_Stat(std::int64_t pid, char& state, std::uint64_t& start) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return false;
  char line[1024];
  const std::size_t size = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[size] = '\0';
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const char* fields = std::strrchr(line, ')');
  if (!fields) return false;
  unsigned long long started = 0;
  // State is field 3, the start time field 22.
  if (std::sscanf(
          fields + 1,
          " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
          &state, &started) != 2) {
    return false;
  }
  start = started;
  return true;
}

}  // namespace

std::int64_t Process_Id() { return ::getpid(); }

namespace {

Process_Identity Read_This_Process() {
  Process_Identity self{.pid = ::getpid()};
  char state = 0;
  (void)Read_Process_Stat(self.pid, state, self.start);
  return self;
}

}  // namespace

Process_Identity This_Process() {
  // A process's start time never changes: read once, and again only in a child made by fork
  // (another id) or when the first read found no start time.
  static const Process_Identity first = Read_This_Process();
  if (first.start != 0 && first.pid == ::getpid()) return first;
  return Read_This_Process();
}

bool Is_Running(const Process_Identity& identity) {
  if (identity.pid <= 0) return false;
  // This process runs: its own jobs are looked at without a read of /proc.
  if (identity == This_Process()) return true;
  char state = 0;
  std::uint64_t start = 0;
  if (!Read_Process_Stat(identity.pid, state, start)) {
    // Without /proc, the id alone: EPERM is a process of another user.
    return ::kill(static_cast<pid_t>(identity.pid), 0) == 0 || errno == EPERM;
  }
  return start == identity.start && state != 'Z' && state != 'X';
}

namespace {

sigset_t End_Signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

void Hold_End_Signals() {
  const sigset_t signals = End_Signals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int Wait_For_End_Signal() {
  const sigset_t signals = End_Signals();
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) == 0) return signal;
  }
}

void Prepare_Process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is the one that is closed.
      (void)::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

std::string Host_Name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string Working_Folder() {
  std::vector<char> path(PATH_MAX);
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return "";
    path.resize(path.size() * 2);
  }
  return path.data();
}

}  // namespace platform
