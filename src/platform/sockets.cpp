#include "platform/sockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// The descriptors open now: the entries of /proc/self/fd, or every number below the limit where
// there is no /proc.
std::vector<int> Open_Descriptors() {
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
  }
  rlimit limit{};
  rlim_t top = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    top = limit.rlim_cur;
  }
  if (top > 65536) top = 65536;
  for (rlim_t fd = 0; fd < top; ++fd) fds.push_back(static_cast<int>(fd));
  return fds;
}

// The port `fd` is bound to, when it is a connected TCP socket; 0 otherwise.
std::uint16_t Connected_Port(int fd) {
  int type = 0;
  socklen_t type_size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) {
    return 0;
  }
  sockaddr_storage own{};
  socklen_t own_size = sizeof own;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0) return 0;
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return 0;
  if (own.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(own).sin_port);
  if (own.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(own).sin6_port);
  }
  return 0;
}

}  // namespace

void Shut_Down_Connections(std::uint16_t local_port) {
  // A descriptor may be closed and its number reused while this looks: shutdown fails on
  // anything that is no socket, and the only sockets this process makes are the status page's.
  for (const int fd : Open_Descriptors()) {
    if (Connected_Port(fd) == local_port) ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace platform
