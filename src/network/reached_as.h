// The host a request came in on, for the URIs the printer gives in its answer. A printer that
// listens on every address has no one address to name: a client is told the name it used itself
// (the Host of its request, which the server has checked names this machine), so that every URI
// it is given reaches the printer the way it did.
#pragma once

#include <string>
#include <string_view>

namespace network {

// While it lives, the request answered on this thread came in on `host` (a Host field, with or
// without its port; "" for none).
class Reached_As {
 public:
  explicit Reached_As(std::string_view host);
  ~Reached_As();
  Reached_As(const Reached_As&) = delete;
  Reached_As& operator=(const Reached_As&) = delete;

 private:
  std::string previous_;
};

// The host of the request answered on this thread, or "".
const std::string& Current_Host();

// `uri` ("scheme://authority/path") with its authority replaced by the host of the request
// answered on this thread, with the port of `uri` when that host names none. `uri` itself when
// no request is being answered, or it has no authority.
std::string As_Reached(const std::string& uri);

}  // namespace network
