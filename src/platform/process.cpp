#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

std::atomic<bool> hangup{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void On_Hangup(int) { hangup.store(true); }

}  // namespace

void Note_Hangups() {
  struct sigaction action {};
  action.sa_handler = On_Hangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &action, nullptr);
}

bool Hangup_Noted() { return hangup.exchange(false); }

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

}  // namespace platform
