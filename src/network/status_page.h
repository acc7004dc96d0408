// The status page and IPP: the routes of the network face. The page is what a browser reads, on the
// loopback address unless another is spelled out. It serves the page, its script and style (built
// into the program) and /status.json, the live status model. Nothing a client sends reaches the
// file system, and looking never waits on the state lock: the console and the workers go on as if
// the page were not there.
#pragma once

#include <cstdint>
#include <string>

// Where the network face is reached once it serves.
struct Panel_Addresses {
  std::string url;          // the status page: http://HOST:PORT/
  std::string printer_uri;  // IPP: ipp://HOST:PORT/ipp/print
};

// Starts serving the page and IPP on `address`:`port` (port 0 picks a free one). Returns false,
// with `error` saying why, when the address cannot be bound. The administrator prefix is set
// before, never while it serves.
bool Start_Panel(const std::string& address, std::uint16_t port, Panel_Addresses& addresses,
                 std::string& error);

// From now on the printer takes no job and no cancel (they are answered that it is stopping);
// the page and the printer's and jobs' attributes are still served. For the end of the program,
// while the jobs it holds print to their end.
void Stop_Taking_Jobs();

// Stops serving: the IPP desk's work ends, every connection still open is closed, and the
// server's thread has ended.
void Stop_Panel();
