// The status page: a small read-only web server beside the console, on the loopback address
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

// Stops serving and waits for the server's threads.
void Stop_Panel();

// True when `address` can only be reached from this machine.
bool Is_Loopback_Address(const std::string& address);
