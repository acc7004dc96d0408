#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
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
  // A fixed threshold: blocks of 128 KiB and more are mapped on their own and unmapped when freed
  // (left to itself the allocator raises the threshold after the first such free, and keeps the
  // memory of a large report or registry scan for ever).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

}  // namespace platform
