// The network connections of this process, as far as the status page needs to reach them from
// outside the library that serves it.
#pragma once

#include <cstdint>

namespace platform {

// Shuts down, in both directions, every connected TCP socket of this process whose own port is
// `local_port`: a thread that waits to read from one or to write to one returns at once, and the
// client sees the connection end. The descriptors stay open for their owners to close.
void Shut_Down_Connections(std::uint16_t local_port);

}  // namespace platform
