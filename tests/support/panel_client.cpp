/*
 * Learns from a started program's standard error which port its status page listens on, then talks
 * to that port over plain blocking sockets and picks the raw answers apart. A test first calls
 * Wait_For_Panel, hands the port to Raw_Exchange, which connects through Connect_To_Loopback, and
 * passes the returned text to Status_Code, Header_Of or Body_Of. These keep no state between
 * calls, and failures come back as "", -1 or nothing instead of exceptions.
 */
#include "support/panel_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace testing_support {

namespace {

// Panel_Line builds the expected text from these two heads and Wait_For_Panel searches for them,
// so a change in the program's wording is made here for both.
constexpr std::string_view address_head = "netprinter: status page at http://";
constexpr std::string_view printer_head = "netprinter: printer at ipp://";

// The sizes are compared first, so std::equal cannot run past the end of `b`. The casts matter
// because std::tolower is undefined for negative char values.
bool Same_Letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string Machine_Host_Name() {
  char name[256] = {};
  // One zeroed byte is held back, so the name ends in a null even if a long one is cut off.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string Default_Printer_Name() {
  const std::string host = Machine_Host_Name();
  // Without a dot, find gives npos and substr keeps the whole name; "box.lan" gives "netprinter on
  // box".
  return "netprinter on " + host.substr(0, host.find('.'));
}

std::string Panel_Line(std::uint16_t port, const std::string& host) {
  return std::string(address_head) + host + ":" + std::to_string(port) + "/\n" +
         std::string(printer_head) + host + ":" + std::to_string(port) + "/ipp/print\n";
}

std::optional<std::uint16_t> Wait_For_Panel(Program_Session& session,
                                            std::chrono::milliseconds patience) {
  // The argument is ignored: Read_Until passes standard output, while the awaited lines come on
  // standard error.
  auto line_came = [&session](const std::string&) {
    const std::string& err = session.Err();
    // The printer's line follows the page's: both are there once it has come whole.
    const std::size_t at = err.find(printer_head);
    return at != std::string::npos && err.find('\n', at) != std::string::npos;
  };
  // Read_Until also returns once standard output has closed, so the answer can be nothing before
  // `patience` has run out.
  if (!session.Read_Until(line_came, patience) && !line_came("")) return std::nullopt;
  const std::string& err = session.Err();
  const std::size_t host = err.find(address_head) + address_head.size();
  const std::size_t end = err.find('/', host);
  // Searching backwards from the slash finds the colon before the port even in an IPv6 address:
  // "[::1]:8631/" gives "8631".
  const std::size_t colon = err.rfind(':', end);
  if (end == std::string::npos || colon == std::string::npos || colon < host) return std::nullopt;
  const std::string digits = err.substr(colon + 1, end - colon - 1);
  // Checking for one to five digits keeps std::stoul from throwing; 70000 passes here and is
  // refused by the range check below.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long port = std::stoul(digits);
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

int Connect_To_Loopback(std::uint16_t port, int receive_buffer, const char* from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connecting, because TCP agrees on window scaling during the handshake.
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  if (from) {
    // The port stays 0, so the system picks a free one for this end.
    sockaddr_in here{};
    here.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &here.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&here), sizeof here) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Raw_Exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds patience) {
  // Taken before connecting, so time spent connecting and sending leaves less for reading.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const int fd = Connect_To_Loopback(port);
  if (fd < 0) return "";
  // The whole request goes out first; a server that has answered and closed early may refuse
  // the rest, which is no failure here: its answer is what counts.
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes a closed connection an error return here; otherwise SIGPIPE could end the
    // test process.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Stopping at zero also keeps a negative timeout from reaching poll, which would then wait
    // without limit.
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // closed, or reset after its answer
    response.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return response;
}

int Status_Code(const std::string& response) {
  // "HTTP/1.x NNN ..."
  if (response.size() < 12 || response.compare(0, 7, "HTTP/1.") != 0 || response[8] != ' ') {
    return -1;
  }
  const std::string code = response.substr(9, 3);
  if (code.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(code);
}

std::optional<std::string> Header_Of(const std::string& response, std::string_view name) {
  const std::size_t head_end = response.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  // The header lines, after the status line.
  std::size_t at = response.find("\r\n");
  // `at` stands on the line break before the next header. The last header's own break is at
  // `head_end`, which ends the loop, and a head without headers starts there.
  while (at < head_end) {
    const std::size_t start = at + 2;
    const std::size_t end = response.find("\r\n", start);
    const std::string_view line(response.data() + start, end - start);
    const std::size_t colon = line.find(':');
    // The first header that matches wins when a name is repeated.
    if (colon != std::string_view::npos && Same_Letters(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      return std::string(value);
    }
    at = end;
  }
  return std::nullopt;
}

std::string Body_Of(const std::string& response) {
  const std::size_t head_end = response.find("\r\n\r\n");
  // The body is returned as it came, so any chunked transfer framing is still in it.
  return head_end == std::string::npos ? "" : response.substr(head_end + 4);
}

}  // namespace testing_support
