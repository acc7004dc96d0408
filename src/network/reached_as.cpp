/*
 * Keeps one host string per thread, which a scope object swaps in and puts back, and splices it
 * into URIs by plain text search.
 */
#include "network/reached_as.h"

#include <utility>

namespace network {
namespace {

thread_local std::string current_host;

// Whether `host` ends with a port of its own: "name:631", "[::1]:631".
bool Has_Port(std::string_view host) {
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t close = host.rfind(']');
  // A colon inside the brackets belongs to the IPv6 address: in "[::1]" the last colon is at 2,
  // before the bracket at 4, so no port.
  return close == std::string_view::npos || close < colon;
}

}  // namespace

Reached_As::Reached_As(std::string_view host) : previous_(std::move(current_host)) {
  current_host = host;
}

// Nested scopes must end in reverse order, on the thread that began them, for the outer host to
// return.
Reached_As::~Reached_As() { current_host = std::move(previous_); }

const std::string& Current_Host() { return current_host; }

std::string As_Reached(const std::string& uri) {
  if (current_host.empty()) return uri;
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const std::size_t start = scheme + 3;
  const std::size_t end = uri.find('/', start);
  const std::string authority = uri.substr(start, end == std::string::npos ? end : end - start);
  std::string host = current_host;
  if (!Has_Port(host) && Has_Port(authority)) host += authority.substr(authority.rfind(':'));
  return uri.substr(0, start) + host + (end == std::string::npos ? "" : uri.substr(end));
}

}  // namespace network
