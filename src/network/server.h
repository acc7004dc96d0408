// The printer's network face: one HTTP/1.1 server, driven by events on one thread, that every
// outside client of the running program talks to. It owns the connections and everything that
// protects them (deadlines, size limits, the connection bound, the Host check, the headers every
// answer carries); what a path answers is given to it as a table of routes by its callers (the
// status page's files and JSON, and IPP).
//
// The server decides everything about a request from its head before any byte of a body is read:
// the route, the method, and whether a body is allowed at all (a request with a body on a route
// that takes none is answered 413). A route that takes a body (the POST of IPP) names its limit
// and what takes the body once it has come whole; the connection reads it, chunked or not and
// after a "100 Continue" when the client waits for one, under the same deadline as the head. A
// route whose bodies may be large (the POST of IPP, with its document) has its body streamed
// instead: handed a piece at a time to a taker of its own as it is read, never held whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network {

// The limits every connection lives under (the manual page states them).
// How long one request may take to arrive whole, from the moment the server is ready for it (the
// idle time of a kept connection counts), and how long the client may take to read one answer.
constexpr std::chrono::seconds request_deadline{5};
// The same for the next request on a kept connection, whose client may pause between requests:
// longer than the five seconds that clients such as ipptool wait before they send a request
// again on the connection they keep, so that a request never meets the connection's closing.
constexpr std::chrono::seconds kept_request_deadline{10};
// A connection that is being closed after an error is read from (and its bytes dropped) for this
// long at most, so that the client sees the answer before the connection ends.
constexpr std::chrono::seconds closing_deadline{1};
// Connections open at once. When they are all open, the one that has been idle longest (a kept
// connection between requests, or one whose request's head has not come whole) is closed to make
// room for a new one; when none is idle, the new one is answered 503 and closed.
constexpr std::size_t max_connections = 128;
// Connections of one peer address at once, so that one client never holds every place: beyond
// it the peer's own idlest connection makes room, or the new one is answered 503.
constexpr std::size_t max_connections_per_peer = 112;
// The request bodies held at once, as their lengths announce them (a chunked one counts as the
// largest its route takes), from the moment they are read until they are answered: a body beyond
// it is answered 503, so that the bodies the clients send never hold more memory than this.
constexpr std::size_t max_body_bytes_held = 16 * 1024 * 1024;
// A request's head: the request line and every header field, in bytes, and the number of fields.
constexpr std::size_t max_head_bytes = 8 * 1024;
constexpr std::size_t max_header_fields = 32;

// What a handler is told about the request it answers.
struct Request_Head {
  std::string_view method;        // "GET" (a HEAD is answered as a GET, without the body)
  std::string_view path;          // the target's path, without its query
  std::string_view content_type;  // the request's Content-Type, or ""
  // The request's deadline (request_deadline after the server was ready for it), which keeps
  // running while a route that takes a body works on it: a reply that has not come by then is
  // not waited for, and the server answers 503 itself.
  std::chrono::steady_clock::time_point deadline;
  // Whether the client takes a body compressed with gzip (its Accept-Encoding names gzip, x-gzip
  // or *, without q=0).
  bool accepts_gzip = false;
  // The host the request named (its Host field, or the authority of a target in absolute form),
  // as the client wrote it, port included; "" when it named none. It has passed the Host check.
  std::string_view host = {};
};

// What a handler answers. Its body is sent whole, with its length.
struct Answer {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  // "gzip" when the body is compressed so (sent as its Content-Encoding), or "".
  std::string content_encoding;
  // Whether the answer depends on the request's Accept-Encoding (sent as Vary), so that a cache
  // between never gives one client's form to another.
  bool varies_by_encoding = false;
};

// How a route that takes a body answers it: from any thread, once. The connection waits for it
// until the request's deadline and sends the answer from the server's thread.
using Reply = std::function<void(Answer)>;

// What takes a body that a route streams: each piece as it is read, so that a large body (a
// document) is never held whole. Used on the server's thread only, until Finish.
class Body_Taker {
 public:
  virtual ~Body_Taker() = default;
  // Takes the next piece of the body. An answer ends the request at once: it is sent, the rest
  // of the body is not read and the connection closes after it.
  virtual std::optional<Answer> Take(std::string_view piece) = 0;
  // The body has come whole: it is answered once, by `reply`, from any thread. `head` is the
  // request's, with its deadline as it stands now (a streamed body extends it).
  virtual void Finish(const Request_Head& head, Reply reply) = 0;
};

// How much of max_body_bytes_held a streamed body counts for, whatever its length: what its
// connection holds of it at once at the most (a taker holds little more than a piece).
constexpr std::size_t streamed_body_hold = 256 * 1024;
// The piece a streamed body is read in.
constexpr std::size_t streamed_piece_bytes = 64 * 1024;
// A streamed body gets request_deadline more from each time this many further bytes have come,
// so that a large body over a slow network arrives while a client that sends a byte now and then
// is still cut.
constexpr std::size_t streamed_bytes_per_extension = 1024 * 1024;

struct Route {
  std::string path;                  // matched exactly
  std::vector<std::string> methods;  // the methods the path answers, in the Allow header's order
  std::function<Answer(const Request_Head&)> answer;  // a route without a body
  // A route that takes a body: the largest it takes (one announced or found larger is answered
  // 413 and the connection closed), and what is given each whole body with the way to answer it.
  std::size_t body_limit = 0;
  std::function<void(const Request_Head&, std::string body, Reply reply)> take_body;
  // Or, for a route whose bodies may be large: a taker for each request's body, which gets it a
  // piece at a time (under the same limit).
  std::function<std::unique_ptr<Body_Taker>(const Request_Head&)> stream_body;
  // Whether the route answers every path below its own too ("/ipp/print/35" for "/ipp/print"),
  // for the methods it names.
  bool and_below = false;
  // When set, a request whose Content-Type it does not take passes the route over (as if the
  // route were not there), so that a path may answer one kind of body beside its other methods.
  std::function<bool(std::string_view content_type)> takes_type;
};

// Whether an Accept-Encoding field's value takes gzip: a coding "gzip", "x-gzip" or "*" whose
// weight (q) is not 0, and that no "gzip;q=0" refuses.
bool Accepts_Gzip(std::string_view accept_encoding);

// Binds `address`:`port` (port 0 picks a free one; a name is looked up) and serves `routes` on a
// thread of its own until Stop_Server. Returns false, with `error` saying why (the address is no
// name, not this machine's, or the port is in use), when it cannot listen. On success `port_used`
// is the port it listens on. One server runs at a time.
bool Start_Server(const std::string& address, std::uint16_t port, std::vector<Route> routes,
                  std::uint16_t& port_used, std::string& error);

// Stops serving at once: connections still open are closed, whatever they were doing, and the
// server's thread has ended when this returns. Nothing happens when no server runs.
void Stop_Server();

// True when `address` can only be reached from this machine.
bool Is_Loopback_Address(const std::string& address);

// True when `address` is the wildcard (0.0.0.0 or ::): a server bound to it listens on every
// interface, and answers to every name of this machine (see Names_This_Machine).
bool Is_Wildcard_Address(const std::string& address);

// Whether `host` (a Host field without its port) names this machine: a loopback name or
// address, an address of one of its interfaces, its host name (with or without its domain, or
// with ".local"), or a name given to Also_Known_As.
bool Names_This_Machine(std::string_view host);

// Another name this machine is reached by (the name that Avahi publishes for it). Any thread.
void Also_Known_As(const std::string& name);

}  // namespace network
