// The status page: the routes of the network face that a browser reads, on the loopback address
// unless another is spelled out. It serves the page, its script and style (built into the
// program) and /status.json, the live status model. Nothing a client sends reaches the file
// system, and looking never waits on the state lock: the console and the workers go on as if the
// page were not there.
#pragma once

#include <cstdint>
#include <string>

// Starts serving on `address`:`port` (port 0 picks a free one). Returns false, with `error`
// saying why, when the address cannot be bound. On success `url` is where to open the page.
bool Start_Panel(const std::string& address, std::uint16_t port, std::string& url,
                 std::string& error);

// Stops serving: every connection still open is closed, and the server's thread has ended.
void Stop_Panel();
