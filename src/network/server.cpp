#include "network/server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace network {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The bytes read from a connection that is being closed, at the most, before it is cut.
constexpr std::size_t closing_drain_bytes = 64 * 1024;
// How long to wait before accepting again when the process has no descriptor to spare.
constexpr std::chrono::milliseconds accept_retry{50};

class Connection;

struct Server {
  // What the connections share. Declared before the context, so that the connections that the
  // context's pending handlers still own, destroyed with it, find these alive.
  std::vector<Route> routes;
  std::string address;        // as the caller gave it
  bool loopback_only = true;  // bound to an address only this machine reaches
  bool wildcard = false;      // bound to every address of this machine
  // The connections that count against the bounds: open, and not closed to make room. Touched
  // on the server's thread only, as is everything below.
  std::list<Connection*> open;
  std::size_t body_bytes = 0;  // of the bodies held now, as their requests announced them
  asio::io_context context{1};
  tcp::acceptor acceptor{context};
  asio::steady_timer retry{context};
  std::thread thread;
};

std::unique_ptr<Server> server;

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool Starts_With_Ignoring_Case(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (Lower(text[i]) != Lower(head[i])) return false;
  }
  return true;
}

bool Is_Known_Name(const std::string& host);

// Whether a request was meant for this server, by the host it names (the Host field, or the
// authority of a target in absolute form). A server on the loopback address answers only to the
// names of the loopback, so that a web site whose name a browser has been made to resolve to
// 127.0.0.1 (DNS rebinding) cannot read it. A server bound to a public address is reached by
// whatever name the network gives it, and takes every one. A server bound to the wildcard
// answers to the names of this machine, those that the network's clients reach it by.
bool Host_Allowed(const Server& owner, std::string_view named) {
  if (!owner.loopback_only && !owner.wildcard) return true;
  std::string host(named);
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  for (char& c : host) c = Lower(c);
  if (owner.wildcard) return Names_This_Machine(host);
  // The name DNS-SD announces a loopback printer by is this machine's own too.
  return host == owner.address || Is_Loopback_Address(host) || Is_Known_Name(host);
}

// Where a request goes: its path and, for a target in absolute form ("http://host/path"), the
// host it names. Nothing when the target has neither form.
struct Target {
  std::string_view path;
  std::optional<std::string_view> authority;
};

std::optional<Target> Parse_Target(std::string_view target) {
  Target parsed;
  if (Starts_With_Ignoring_Case(target, "http://")) {
    const std::string_view rest = target.substr(7);
    const std::size_t slash = rest.find_first_of("/?");
    parsed.authority = rest.substr(0, slash);
    parsed.path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  } else if (target.starts_with('/')) {
    parsed.path = target;
  } else {
    return std::nullopt;
  }
  if (const std::size_t query = parsed.path.find('?'); query != std::string_view::npos) {
    parsed.path = parsed.path.substr(0, query);
  }
  if (parsed.path.empty()) parsed.path = "/";
  return parsed;
}

bool Answers(const Route& route, std::string_view method, std::string_view content_type) {
  return std::find(route.methods.begin(), route.methods.end(), method) != route.methods.end() &&
         (!route.takes_type || route.takes_type(content_type));
}

// The route for `path`: the first whose path it is and that answers `method` (and the body's
// `content_type`), or one whose path it lies below and that answers them; else the first whose
// path it is (which refuses the method).
const Route* Find_Route(const Server& owner, std::string_view path, std::string_view method,
                        std::string_view content_type) {
  const Route* named = nullptr;
  for (const Route& route : owner.routes) {
    if (route.path == path) {
      if (Answers(route, method, content_type)) return &route;
      if (!named && !route.takes_type) named = &route;
    }
  }
  for (const Route& route : owner.routes) {
    if (route.and_below && path.size() > route.path.size() + 1 && path.starts_with(route.path) &&
        path[route.path.size()] == '/' && Answers(route, method, content_type)) {
      return &route;
    }
  }
  return named;
}

std::string Allowed_Methods(const Route& route) {
  std::string allowed;
  for (const std::string& method : route.methods) {
    if (!allowed.empty()) allowed += ", ";
    allowed += method;
  }
  return allowed;
}

// What the server answers itself, before or instead of a route.
Answer Plain(unsigned status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

// One client connection. It reads one request at a time (a client that sends several at once has
// them answered in order), answers it and, when both sides keep the connection, waits for the
// next. Every step runs on the server's thread; the connection lives as long as an operation of
// its own is pending.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& owner, tcp::socket socket, asio::ip::address peer)
      : owner_(owner),
        stream_(std::move(socket)),
        peer_(std::move(peer)),
        reply_timer_(owner.context) {
    place_ = owner_.open.insert(owner_.open.end(), this);
  }
  ~Connection() {
    Leave_Bounds();
    Release_Body();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const asio::ip::address& Peer() const { return peer_; }
  // Waiting for a request's head: between two requests of a kept connection, or before its
  // first has come whole. Since when, for the idlest.
  bool Idle() const { return idle_; }
  std::chrono::steady_clock::time_point Idle_Since() const { return idle_since_; }

  // Closes an idle connection to make room for a new one. A client that has been answered
  // before is between requests, and may close too (as HTTP lets a server close a kept
  // connection); one that was never answered is told that the server is busy, as a connection
  // beyond the bound is.
  void Make_Room();

  void Read_Request() {
    idle_ = true;
    idle_since_ = platform::Steady_Now();
    deadline_ = idle_since_ + (answered_ > 0 ? kept_request_deadline : request_deadline);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(max_head_bytes));
    // Whether a body may come is the route's to say, once the head is read; the parser must not
    // refuse the head for the length it announces. (Boost 1.74 takes a length for larger than
    // boost::none, so "no limit" is spelled as the largest one.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // One deadline for the whole request: a client that sends a byte now and then does not get
    // a new one with each byte.
    stream_.expires_at(deadline_);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const error_code& error, std::size_t) {
                              self->On_Head(error);
                            });
  }

 private:
  using Request = http::request<http::empty_body>;

  void On_Head(const error_code& error) {
    idle_ = false;
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      Send(Plain(431, "the request's head is too large\n"), 11, false, "");
      return;
    }
    if (error) {
      // A request the parser refused is the client's error, and is answered; otherwise the
      // client closed, went silent or took longer than its deadline: nothing to answer, or
      // nobody to answer.
      if (error != http::error::end_of_stream &&
          &error.category() == &http::make_error_code(http::error::bad_target).category()) {
        Send(Plain(400, "bad request\n"), 11, false, "");
      } else {
        Cut();
      }
      return;
    }
    Dispatch(parser_->get());
  }

  void Dispatch(const Request& request) {
    const unsigned version = request.version();
    // A body that follows the head on a route that takes none is never read, so the connection
    // ends after the answer.
    const bool body_follows = request.chunked() || parser_->content_length().value_or(0) > 0;
    const bool keep = request.keep_alive() && !body_follows;
    std::size_t fields = 0;
    for (auto it = request.begin(); it != request.end(); ++it) ++fields;
    if (fields > max_header_fields) {
      Send(Plain(431, "too many header fields\n"), version, false, "");
      return;
    }
    const std::size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && version >= 11)) {
      Send(Plain(400, "a request names its host once\n"), version, false, "");
      return;
    }
    const std::optional<Target> target = Parse_Target(View(request.target()));
    if (!target) {
      Send(Plain(400, "bad request target\n"), version, false, "");
      return;
    }
    std::optional<std::string_view> host = target->authority;
    if (!host && hosts == 1) host = View(request[http::field::host]);
    if (host && !Host_Allowed(owner_, *host)) {
      Send(Plain(403, owner_.wildcard ? "this page answers to the names of this machine only\n"
                                      : "this page answers to the loopback address only\n"),
           version, keep, "");
      return;
    }
    const std::string_view method = View(request.method_string());
    const Route* route =
        Find_Route(owner_, target->path, method, View(request[http::field::content_type]));
    if (!route) {
      Send(Plain(404, "not found\n"), version, keep, "");
      return;
    }
    bool allowed = false;
    for (const std::string& name : route->methods) allowed = allowed || name == method;
    if (!allowed) {
      Send(Plain(405, "only " + Allowed_Methods(*route) + "\n"), version, keep,
           Allowed_Methods(*route));
      return;
    }
    if (route->take_body || route->stream_body) {
      Read_Body(*route, request, method, target->path, host.value_or(""));
      return;
    }
    if (body_follows) {
      Send(Plain(413, "this path takes no request body\n"), version, false, "");
      return;
    }
    const bool head = request.method() == http::verb::head;
    Answer answer;
    try {
      answer = route->answer({head ? std::string_view("GET") : method, target->path, "", deadline_,
                              Accepts_Gzip(View(request[http::field::accept_encoding])),
                              host.value_or("")});
    } catch (const std::exception&) {
      answer = Plain(500, "the answer could not be made\n");
    }
    Send(std::move(answer), version, keep, "", head);
  }

  // Reads the body of a request to a route that takes one, after a "100 Continue" when the
  // client waits for it, then hands it over and waits for the reply.
  void Read_Body(const Route& route, const Request& request, std::string_view method,
                 std::string_view path, std::string_view host) {
    const unsigned version = request.version();
    if (parser_->content_length().value_or(0) > route.body_limit) {
      Send(Plain(413, "the request's body is larger than this path takes\n"), version, false, "");
      return;
    }
    const bool streamed = static_cast<bool>(route.stream_body);
    const std::size_t announced = streamed ? streamed_body_hold
                                  : parser_->content_length()
                                      ? static_cast<std::size_t>(*parser_->content_length())
                                      : route.body_limit;
    if (owner_.body_bytes + announced > max_body_bytes_held) {
      Send(Plain(503, "the server is busy; try again later\n"), version, false, "", false, true);
      return;
    }
    body_held_ = announced;
    owner_.body_bytes += announced;
    route_ = &route;
    version_ = version;
    keep_ = request.keep_alive();
    method_ = method;
    path_ = path;
    content_type_ = View(request[http::field::content_type]);
    host_ = host;
    const bool wants_continue =
        version >= 11 &&
        Starts_With_Ignoring_Case(View(request[http::field::expect]), "100-continue");
    if (streamed) {
      try {
        taker_ = route.stream_body({method_, path_, content_type_, deadline_, false, host_});
      } catch (const std::exception&) {
        taker_.reset();
      }
      if (!taker_) {
        Send(Plain(500, "the answer could not be made\n"), version, false, "");
        return;
      }
      stream_parser_.emplace(std::move(*parser_));
      parser_.reset();
      stream_parser_->body_limit(static_cast<std::uint64_t>(route.body_limit));
      piece_ = std::make_unique<char[]>(streamed_piece_bytes);
    } else {
      body_parser_.emplace(std::move(*parser_));
      parser_.reset();
      body_parser_->body_limit(static_cast<std::uint64_t>(route.body_limit));
    }
    if (!wants_continue) return Read_Some_Body();
    continue_.emplace(http::status::continue_, version);
    http::async_write(stream_, *continue_,
                      [self = shared_from_this()](const error_code& error, std::size_t) {
                        self->continue_.reset();
                        if (error) return self->Cut();
                        self->Read_Some_Body();
                      });
  }

  void Read_Some_Body() { return taker_ ? Read_Body_Piece() : Read_Body_Bytes(); }

  // An error of reading a body: answered when it is the client's fault, or the connection cut.
  void Body_Failed(const error_code& error) {
    if (error == http::error::body_limit) {
      return Send(Plain(413, "the request's body is larger than this path takes\n"), version_,
                  false, "");
    }
    if (&error.category() == &http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message) {
      return Send(Plain(400, "bad request body\n"), version_, false, "");
    }
    Cut();
  }

  // Reads the next piece of a streamed body into the connection's piece buffer and gives it to
  // the taker, until the body has come whole.
  void Read_Body_Piece() {
    auto& body = stream_parser_->get().body();
    body.data = piece_.get();
    body.size = streamed_piece_bytes;
    http::async_read(stream_, buffer_, *stream_parser_,
                     [self = shared_from_this()](error_code error, std::size_t) {
                       if (error == http::error::need_buffer) error = {};
                       if (error) return self->Body_Failed(error);
                       auto& read = self->stream_parser_->get().body();
                       const std::size_t got = streamed_piece_bytes - read.size;
                       self->Extend_Deadline(got);
                       if (got > 0) {
                         std::optional<Answer> early;
                         try {
                           early = self->taker_->Take(std::string_view(self->piece_.get(), got));
                         } catch (const std::exception&) {
                           early = Plain(500, "the answer could not be made\n");
                         }
                         if (early) {
                           self->taker_.reset();
                           return self->Send(std::move(*early), self->version_, false, "");
                         }
                       }
                       if (self->stream_parser_->is_done()) return self->Hand_Over();
                       self->Read_Body_Piece();
                     });
  }

  // A streamed body that keeps coming keeps its connection: request_deadline more after each
  // streamed_bytes_per_extension bytes.
  void Extend_Deadline(std::size_t got) {
    streamed_since_extension_ += got;
    if (streamed_since_extension_ < streamed_bytes_per_extension) return;
    streamed_since_extension_ = 0;
    deadline_ = platform::Steady_Now() + request_deadline;
    stream_.expires_at(deadline_);
  }

  void Read_Body_Bytes() {
    http::async_read(stream_, buffer_, *body_parser_,
                     [self = shared_from_this()](const error_code& error, std::size_t) {
                       if (error) return self->Body_Failed(error);
                       self->Hand_Over();
                     });
  }

  // Gives the body to the route. Its reply may come from any thread: it is carried to the
  // server's thread before anything of the connection is touched. The request's deadline keeps
  // running meanwhile: a reply that has not come by then is answered 503 here, and the reply
  // that comes later is dropped.
  void Hand_Over() {
    std::string body;
    if (body_parser_) body = std::move(body_parser_->get().body());
    body_parser_.reset();
    stream_parser_.reset();
    piece_.reset();
    std::unique_ptr<Body_Taker> taker = std::move(taker_);
    stream_.expires_never();
    awaiting_reply_ = true;
    reply_timer_.expires_at(deadline_);
    reply_timer_.async_wait([self = shared_from_this()](const error_code& error) {
      if (error || !self->awaiting_reply_) return;
      self->awaiting_reply_ = false;
      self->Send(Plain(503, "the server is busy; try again later\n"), self->version_, false, "",
                 false, true);
    });
    const Route& route = *route_;
    // The reply may be answered and dropped on any thread, but the connection it keeps alive
    // must end on the server's thread, since its end touches the server's bounds: the last copy
    // of the reply hands the connection back there.
    struct Keep {
      std::shared_ptr<Connection> self;
      ~Keep() {
        if (!self) return;
        const auto executor = self->stream_.get_executor();
        asio::post(executor, [last = std::move(self)] {});
      }
    };
    auto keep = std::make_shared<Keep>();
    keep->self = shared_from_this();
    Reply reply = [keep](Answer answer) {
      asio::post(keep->self->stream_.get_executor(), [keep, answer = std::move(answer)]() mutable {
        Connection* self = keep->self.get();
        if (!self->awaiting_reply_) return;
        self->awaiting_reply_ = false;
        self->reply_timer_.cancel();
        self->Send(std::move(answer), self->version_, self->keep_, "");
      });
    };
    try {
      if (taker) {
        taker->Finish({method_, path_, content_type_, deadline_, false, host_}, std::move(reply));
      } else {
        route.take_body({method_, path_, content_type_, deadline_, false, host_}, std::move(body),
                        std::move(reply));
      }
    } catch (const std::exception&) {
      awaiting_reply_ = false;
      reply_timer_.cancel();
      Send(Plain(500, "the answer could not be made\n"), version_, false, "");
    }
  }

  // Sends `answer` with the headers every answer carries; then reads the next request when
  // `keep`, or closes.
  void Send(Answer answer, unsigned version, bool keep, const std::string& allow, bool head = false,
            bool retry_later = false) {
    Release_Body();
    ++answered_;
    response_.emplace(static_cast<http::status>(answer.status), version);
    http::response<http::string_body>& response = *response_;
    // The page may load only what this server serves, nothing is sniffed as another type,
    // nothing is cached, the page is not framed by others. There are no ranges: every answer is
    // the whole resource.
    response.set("Content-Security-Policy", "default-src 'self'");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-store");
    response.set(http::field::content_type, answer.content_type);
    if (!answer.content_encoding.empty()) {
      response.set(http::field::content_encoding, answer.content_encoding);
    }
    if (answer.varies_by_encoding) response.set(http::field::vary, "Accept-Encoding");
    if (!allow.empty()) response.set(http::field::allow, allow);
    if (retry_later) response.set(http::field::retry_after, "1");
    response.keep_alive(keep);
    const std::size_t length = answer.body.size();
    if (!head) response.body() = std::move(answer.body);
    response.content_length(length);
    keep_ = keep;
    stream_.expires_after(request_deadline);
    http::async_write(stream_, response,
                      [self = shared_from_this()](const error_code& error, std::size_t) {
                        self->response_.reset();
                        if (error) return self->Cut();
                        if (self->keep_) return self->Read_Request();
                        self->Close();
                      });
  }

  // Ends the sending side and drops what the client still sends for a moment, so that the
  // answer is not lost to a reset from bytes left unread.
  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(closing_deadline);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](const error_code& error, std::size_t n) {
                              self->drained_ += n;
                              if (error || self->drained_ > closing_drain_bytes) return self->Cut();
                              self->Drain();
                            });
  }

  void Cut() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // No longer counted against the bounds (closed to make room, or ended).
  void Leave_Bounds() {
    if (place_ == owner_.open.end()) return;
    owner_.open.erase(place_);
    place_ = owner_.open.end();
  }

  void Release_Body() {
    owner_.body_bytes -= body_held_;
    body_held_ = 0;
  }

  Server& owner_;
  beast::tcp_stream stream_;
  asio::ip::address peer_;
  std::list<Connection*>::iterator place_;  // in owner_.open, or its end once it left
  bool idle_ = true;
  std::chrono::steady_clock::time_point idle_since_;
  std::chrono::steady_clock::time_point deadline_;  // of the request read or answered now
  std::size_t answered_ = 0;                        // answers sent on this connection
  std::size_t body_held_ = 0;                       // what its body counts in owner_.body_bytes
  bool awaiting_reply_ = false;
  asio::steady_timer reply_timer_;
  beast::flat_buffer buffer_{2 * max_head_bytes};
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
  // A streamed body: its parser, the buffer each piece is read into, and what takes the pieces.
  std::optional<http::request_parser<http::buffer_body>> stream_parser_;
  std::unique_ptr<char[]> piece_;
  std::unique_ptr<Body_Taker> taker_;
  std::size_t streamed_since_extension_ = 0;
  std::optional<http::response<http::empty_body>> continue_;
  std::optional<http::response<http::string_body>> response_;
  bool keep_ = false;
  // The request whose body is read or answered: its route, version and what its handler is told.
  const Route* route_ = nullptr;
  unsigned version_ = 11;
  std::string method_, path_, content_type_, host_;
  std::array<char, 4096> drain_;
  std::size_t drained_ = 0;
};

// The answer to a connection beyond the bound, written once without waiting; a client whose
// socket cannot take it at once sees the connection end.
constexpr std::string_view busy_answer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Security-Policy: default-src 'self'\r\nX-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\nCache-Control: no-store\r\n"
    "Retry-After: 1\r\nConnection: close\r\nContent-Length: 27\r\n\r\n"
    "too many connections; later\n";

void Refuse_Busy(tcp::socket& socket) {
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(busy_answer.data(), busy_answer.size()), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void Connection::Make_Room() {
  Leave_Bounds();
  error_code ignored;
  if (answered_ == 0) {
    stream_.socket().non_blocking(true, ignored);
    stream_.socket().write_some(asio::buffer(busy_answer.data(), busy_answer.size()), ignored);
  }
  // The pending read ends with the close, and with it the connection.
  Cut();
}

// Closes the connection that has been idle longest, of `peer` only when one is given, to make
// room for a new one; false when none of them is idle.
bool Make_Room(const asio::ip::address* peer) {
  Connection* idlest = nullptr;
  for (Connection* connection : server->open) {
    if (!connection->Idle() || (peer && connection->Peer() != *peer)) continue;
    if (!idlest || connection->Idle_Since() < idlest->Idle_Since()) idlest = connection;
  }
  if (!idlest) return false;
  idlest->Make_Room();
  return true;
}

std::size_t Connections_Of(const asio::ip::address& peer) {
  std::size_t count = 0;
  for (const Connection* connection : server->open) count += connection->Peer() == peer;
  return count;
}

void Accept() {
  server->acceptor.async_accept([](const error_code& error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, or a connection that ended before it was taken: try again soon,
      // without spinning.
      server->retry.expires_after(accept_retry);
      server->retry.async_wait([](const error_code& waited) {
        if (!waited) Accept();
      });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const asio::ip::address peer = socket.remote_endpoint(ignored).address();
    // Room is made first among the peer's own connections, then among all.
    const bool room = (Connections_Of(peer) < max_connections_per_peer || Make_Room(&peer)) &&
                      (server->open.size() < max_connections || Make_Room(nullptr));
    if (room) {
      std::make_shared<Connection>(*server, std::move(socket), peer)->Read_Request();
    } else {
      Refuse_Busy(socket);
    }
    Accept();
  });
}

// The addresses `address` stands for, for a listening socket on `port`; an error text when it
// stands for none.
std::vector<tcp::endpoint> Endpoints(const std::string& address, std::uint16_t port,
                                     std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  std::vector<tcp::endpoint> endpoints;
  if (lookup != 0) {
    error = ::gai_strerror(lookup);
    return endpoints;
  }
  for (const addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_family == AF_INET || at->ai_family == AF_INET6) {
      tcp::endpoint endpoint;
      endpoint.resize(at->ai_addrlen);
      std::memcpy(endpoint.data(), at->ai_addr, at->ai_addrlen);
      endpoints.push_back(endpoint);
    }
  }
  ::freeaddrinfo(found);
  if (endpoints.empty()) error = "the name has no address";
  return endpoints;
}

// Opens, binds and listens on `endpoint`. SO_REUSEADDR lets a new program take the port of one
// that has just ended (its closed connections linger a while); the port is never shared with a
// program that listens on it now (no SO_REUSEPORT).
error_code Listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

}  // namespace

bool Accepts_Gzip(std::string_view accept_encoding) {
  const auto trim = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::optional<bool> named, any;  // what a gzip entry says, and what "*" says
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    std::string_view entry = trim(accept_encoding.substr(0, comma));
    accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size()
                                                                  : comma + 1);
    const std::size_t semicolon = entry.find(';');
    const std::string coding = lower(trim(entry.substr(0, semicolon)));
    bool weighted = true;
    if (semicolon != std::string_view::npos) {
      const std::string parameter = lower(trim(entry.substr(semicolon + 1)));
      if (parameter.rfind("q=", 0) == 0) {
        // A weight of 0 ("0", "0.000") refuses the coding; so does one that is no number.
        double weight = 0;
        std::from_chars(parameter.data() + 2, parameter.data() + parameter.size(), weight);
        weighted = weight > 0;
      }
    }
    if (coding == "gzip" || coding == "x-gzip") {
      named = named.value_or(false) || weighted;
    } else if (coding == "*") {
      any = weighted;
    }
  }
  if (named) return *named;
  return any.value_or(false);
}

bool Is_Loopback_Address(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool Is_Wildcard_Address(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_ANY);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_UNSPECIFIED(&v6);
  return false;
}

namespace {

std::mutex known_names_lock;
std::set<std::string, std::less<>> known_names;  // lowercase, without a final dot

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

// Whether `host`, an address, is one of this machine's interfaces' addresses.
bool Is_Own_Address(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  const bool is_v4 = ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
  const bool is_v6 = !is_v4 && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  if (!is_v4 && !is_v6) return false;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    if (is_v4 && entry->ifa_addr->sa_family == AF_INET) {
      found = std::memcmp(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, &v4,
                          sizeof v4) == 0;
    } else if (is_v6 && entry->ifa_addr->sa_family == AF_INET6) {
      found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, &v6,
                          sizeof v6) == 0;
    }
  }
  ::freeifaddrs(list);
  return found;
}

bool Is_Known_Name(const std::string& host) {
  std::string name = Lowercase(host);
  if (name.ends_with('.')) name.pop_back();
  std::lock_guard<std::mutex> hold(known_names_lock);
  return known_names.find(name) != known_names.end();
}

}  // namespace

bool Names_This_Machine(std::string_view named) {
  std::string host = Lowercase(named);
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return false;
  if (Is_Loopback_Address(host) || Is_Own_Address(host)) return true;
  char own[256] = {};
  if (::gethostname(own, sizeof own - 1) == 0 && own[0] != '\0') {
    const std::string full = Lowercase(own);
    const std::string first = full.substr(0, full.find('.'));
    if (host == full || host == first || host == first + ".local") return true;
  }
  return Is_Known_Name(host);
}

void Also_Known_As(const std::string& name) {
  std::string host = Lowercase(name);
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return;
  std::lock_guard<std::mutex> hold(known_names_lock);
  known_names.insert(std::move(host));
}

bool Start_Server(const std::string& address, std::uint16_t port, std::vector<Route> routes,
                  std::uint16_t& port_used, std::string& error) {
  Stop_Server();
  auto starting = std::make_unique<Server>();
  starting->routes = std::move(routes);
  starting->address = address;
  starting->loopback_only = Is_Loopback_Address(address);
  starting->wildcard = Is_Wildcard_Address(address);
  const std::vector<tcp::endpoint> endpoints = Endpoints(address, port, error);
  if (endpoints.empty()) return false;
  error_code failed;
  for (const tcp::endpoint& endpoint : endpoints) {
    failed = Listen(starting->acceptor, endpoint);
    if (!failed) break;
  }
  if (failed) {
    error = failed.message();
    return false;
  }
  port_used = starting->acceptor.local_endpoint().port();
  server = std::move(starting);
  Accept();
  server->thread = std::thread([] {
    // A handler that throws loses its own connection only; the others go on being served.
    for (;;) {
      try {
        server->context.run();
        return;
      } catch (const std::exception&) {
      }
    }
  });
  return true;
}

void Stop_Server() {
  if (!server) return;
  server->context.stop();
  if (server->thread.joinable()) server->thread.join();
  // Destroying the context destroys every handler it still holds and, with the last of them,
  // each connection, which closes its socket.
  server.reset();
}

}  // namespace network
