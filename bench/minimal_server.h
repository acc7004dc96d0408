// The floor of the HTTP benchmarks: the least an answer can cost on a kept connection. One
// thread, blocking calls: each request is read to its blank line and its Content-Length of body,
// and one fixed answer is written back, again and again, on each connection it takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/panel_client.h"

namespace bench {

class Minimal_Server {
 public:
  // Listens on a free loopback port (Port() is 0 when it cannot) and answers `answer`.
  explicit Minimal_Server(std::string answer);
  ~Minimal_Server();
  Minimal_Server(const Minimal_Server&) = delete;
  Minimal_Server& operator=(const Minimal_Server&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Serve();

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An answer as it came, head and body, for the minimal server to send the same bytes.
std::string Wire_Form(const testing_support::Http_Answer& answer);

}  // namespace bench
