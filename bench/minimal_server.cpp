/*
 * Takes one loopback connection at a time and answers each complete request on it with the same
 * stored bytes. The constructor binds, learns its port and starts the thread that runs the accept
 * loop; the destructor ends that loop and joins it. A client must close its connection first,
 * since the join waits for the receive loop to finish.
 */
#include "minimal_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace bench {
namespace {

// The Content-Length of a head (any case), or 0.
std::size_t Body_Length(const std::string& head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  // The 17 skips CR LF, the 14 characters of the name and the colon; strtoul passes over blanks.
  return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

Minimal_Server::Minimal_Server(std::string answer) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  // Port 0 in `at` lets the kernel choose, so getsockname reads the choice back.
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    return;
  }
  port_ = ntohs(at.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

Minimal_Server::~Minimal_Server() {
  // Set before the shutdown, which wakes a blocked accept4.
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

void Minimal_Server::Serve() {
  while (!stop_.load()) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        // With end = 60 and a length of 5, whole is 69; a shorter `pending` waits for more bytes.
        const std::size_t whole = end + 4 + Body_Length(pending.substr(0, end + 2));
        if (pending.size() < whole) break;
        pending.erase(0, whole);
        if (::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    ::close(fd);
  }
}

std::string Wire_Form(const testing_support::Http_Answer& answer) {
  std::string wire = "HTTP/1.1 200 OK\r\n";
  for (const auto& [name, value] : answer.headers) wire += name + ": " + value + "\r\n";
  return wire + "\r\n" + answer.body;
}

}  // namespace bench
