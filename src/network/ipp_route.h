// The route of IPP on the network face: POST with Content-Type application/ipp on /ipp/print
// (and on its jobs' paths, and on "/").
// The body is answered by the IPP service; what must not run on the server's thread goes to the
// IPP desk, and its answer comes back to the connection from there.
#pragma once

#include <cstddef>

#include "network/ipp_message.h"
#include "network/ipp_printer.h"
#include "network/server.h"

namespace ipp {

inline constexpr const char* printer_path = "/ipp/print";
// The largest body of a POST: a request's attributes and the largest document.
inline constexpr std::size_t body_limit =
    max_attribute_bytes + static_cast<std::size_t>(document_limit_bytes);

// The printer at /ipp/print, and its jobs at the paths below it (/ipp/print/35, answered as job
// 35's requests).
network::Route Ipp_Route();
// IPP posted to "/", which several client libraries use: answered as the printer.
network::Route Ipp_Root_Route();

}  // namespace ipp
