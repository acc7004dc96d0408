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

// Who the printer is to the network.
struct Panel_Naming {
  std::string name;      // printer-name and the DNS-SD name; "" for "netprinter on HOST"
  std::string location;  // printer-location
  bool announce = true;  // announced by DNS-SD where it listens
};

// Starts serving the page and IPP on `address`:`port` (port 0 picks a free one), and announces
// them. Returns false, with `error` saying why, when the address cannot be bound. The
// administrator prefix is set before, never while it serves. Listening on the wildcard, the URIs
// name this machine as DNS-SD publishes it (as its host name, without Avahi), and each request
// is told the host it came in on. What a person should know of the announcement (a name that
// was taken, a daemon that is not there) is said on a terminal.
bool Start_Panel(const std::string& address, std::uint16_t port, const Panel_Naming& naming,
                 Panel_Addresses& addresses, std::string& error);

// The name the printer has when none is given: "netprinter on HOST", HOST being this machine's
// host name without its domain.
std::string Default_Printer_Name();

// From now on the printer takes no job and no cancel (they are answered that it is stopping);
// the page and the printer's and jobs' attributes are still served. For the end of the program,
// while the jobs it holds print to their end.
void Stop_Taking_Jobs();

// Stops serving: the announcement is withdrawn, the IPP desk's work ends, every connection
// still open is closed, and the server's thread has ended.
void Stop_Panel();
