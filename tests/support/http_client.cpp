// The tests' HTTP client and relay (see panel_client.h), made with Boost.Beast: every operation
// runs on an io_context of its own with a deadline, so no test waits on a server for ever.
#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <mutex>
#include <thread>

#include "support/panel_client.h"

namespace testing_support {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

bool Same_Name(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()),
                        beast::string_view(b.data(), b.size()));
}

Http_Answer Answer_Of(const http::response<http::string_body>& response) {
  Http_Answer answer;
  answer.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  answer.body = response.body();
  return answer;
}

}  // namespace

std::optional<std::string> Http_Answer::Header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (Same_Name(field, name)) return value;
  }
  return std::nullopt;
}

struct Http_Client::State {
  asio::io_context context;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
};

Http_Client::Http_Client(std::string host, std::uint16_t port, std::chrono::milliseconds patience)
    : host_(std::move(host)), port_(port), patience_(patience), state_(std::make_unique<State>()) {}

Http_Client::~Http_Client() = default;

std::optional<Http_Answer> Http_Client::Exchange(const std::string& method, const std::string& path,
                                                 const std::string& content_type,
                                                 const std::string& body) {
  State& s = *state_;
  // A kept connection that the server has closed meanwhile fails at once, and the request goes
  // out once more on a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = !s.stream;
    if (fresh) {
      error_code error;
      tcp::resolver resolver(s.context);
      const auto found = resolver.resolve(host_, std::to_string(port_), error);
      if (error) return std::nullopt;
      s.stream.emplace(s.context);
      s.stream->expires_after(patience_);
      s.stream->connect(found, error);
      if (error) {
        s.stream.reset();
        return std::nullopt;
      }
      s.buffer.clear();
      ++connections_;
    }
    http::request<http::string_body> request{http::string_to_verb(method), path, 11};
    if (!content_type.empty()) request.set(http::field::content_type, content_type);
    request.body() = body;
    request.prepare_payload();
    request.set(http::field::host, host_.find(':') != std::string::npos
                                       ? "[" + host_ + "]:" + std::to_string(port_)
                                       : host_ + ":" + std::to_string(port_));
    http::response<http::string_body> response;
    error_code failed;
    s.stream->expires_after(patience_);
    http::async_write(*s.stream, request, [&](const error_code& error, std::size_t) {
      if (error) {
        failed = error;
        return;
      }
      http::async_read(*s.stream, s.buffer, response,
                       [&](const error_code& read_error, std::size_t) { failed = read_error; });
    });
    s.context.restart();
    s.context.run();
    if (failed) {
      s.stream.reset();
      if (fresh || failed == beast::error::timeout) return std::nullopt;
      continue;
    }
    if (!response.keep_alive()) s.stream.reset();
    return Answer_Of(response);
  }
  return std::nullopt;
}

std::optional<Http_Answer> Http_Client::Get(const std::string& path) {
  return Exchange("GET", path, "", "");
}

std::optional<Http_Answer> Http_Client::Post(const std::string& path,
                                             const std::string& content_type,
                                             const std::string& body) {
  return Exchange("POST", path, content_type, body);
}

std::optional<Http_Answer> Http_Get(std::uint16_t port, const std::string& path) {
  Http_Client client("127.0.0.1", port);
  return client.Get(path);
}

namespace {

// How long the relay waits for the program's answer, and for a browser's request or for a
// browser to take an answer.
constexpr auto program_patience = std::chrono::seconds(5);
constexpr auto browser_patience = std::chrono::seconds(10);
constexpr std::size_t most_connections = 32;

// One browser connection, served on a thread of its own with an io_context of its own: its reads
// and writes have deadlines, and whatever a request waits for (the program, a test's step) holds
// up no other connection.
struct Relay_Connection {
  asio::io_context context;
  std::optional<beast::tcp_stream> stream;  // touched only on the connection's thread
  std::thread thread;
  std::atomic<bool> done{false};
};

std::string Path_Of(beast::string_view target) {
  const std::string whole(target.data(), target.size());
  return whole.substr(0, whole.find('?'));
}

}  // namespace

struct Http_Relay::State {
  std::uint16_t program_port = 0;
  Http_Relay_Options options;
  std::uint16_t port = 0;
  // The connection the acceptor waits to fill. Its socket is made on its own io_context, so it
  // must outlive the acceptor's wait, which the acceptor's io_context may destroy last.
  std::shared_ptr<Relay_Connection> pending;
  asio::io_context context;  // the acceptor's
  tcp::acceptor acceptor{context};
  std::thread thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex lock;  // guards what follows
  std::map<std::string, int> asked;
  std::vector<std::string> statuses;
  std::vector<std::shared_ptr<Relay_Connection>> connections;

  void Accept() {
    pending = std::make_shared<Relay_Connection>();
    acceptor.async_accept(pending->context, [this, connection = pending](const error_code& error,
                                                                         tcp::socket socket) {
      if (error) return;  // the acceptor is closed
      Start(connection, std::move(socket));
      Accept();
    });
  }

  void Start(const std::shared_ptr<Relay_Connection>& connection, tcp::socket socket) {
    std::vector<std::shared_ptr<Relay_Connection>> ended;
    {
      std::lock_guard<std::mutex> hold(lock);
      const auto finished = std::stable_partition(connections.begin(), connections.end(),
                                                  [](const auto& c) { return !c->done; });
      ended.assign(finished, connections.end());
      connections.erase(finished, connections.end());
      if (stopping || connections.size() >= most_connections) return;  // the socket closes
      connection->stream.emplace(std::move(socket));
      connection->thread = std::thread([this, c = connection.get()] { Serve(*c); });
      connections.push_back(connection);
    }
    for (const auto& c : ended) c->thread.join();
  }

  // Runs one read or write of `c` to its end (or to its deadline, or until the relay stops).
  template <typename Operation>
  error_code Run(Relay_Connection& c, Operation operation) {
    error_code result = asio::error::operation_aborted;
    c.context.restart();
    if (stopping) return result;
    c.stream->expires_after(browser_patience);
    operation([&result](const error_code& error, std::size_t) { result = error; });
    c.context.run();
    return result;
  }

  void Serve(Relay_Connection& c) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(64 * 1024);
      if (Run(c, [&](auto done) { http::async_read(*c.stream, buffer, parser, done); })) break;
      const http::request<http::string_body> request = parser.release();
      http::response<http::string_body> response = Answer(request);
      response.keep_alive(request.keep_alive());
      if (Run(c, [&](auto done) { http::async_write(*c.stream, response, done); })) break;
      if (!response.keep_alive()) break;
    }
    error_code ignored;
    c.stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    c.stream.reset();
    c.done = true;
  }

  static http::response<http::string_body> Served(http::status status, std::string type,
                                                  std::string body) {
    http::response<http::string_body> response{status, 11};
    if (!type.empty()) response.set(http::field::content_type, type);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  // The answer to one request: a page of the test's own, or the program's answer as the test's
  // options change it.
  http::response<http::string_body> Answer(const http::request<http::string_body>& request) {
    if (request.method() != http::verb::get) {
      http::response<http::string_body> refused = Served(http::status::method_not_allowed, "", "");
      refused.set(http::field::allow, "GET");
      return refused;
    }
    const std::string path = Path_Of(request.target());
    if (path == "/probe.js" && !options.probe.empty()) {
      return Served(http::status::ok, "text/javascript; charset=utf-8", options.probe);
    }
    if (path == "/frame" && !options.frame.empty()) {
      return Served(http::status::ok, "text/html; charset=utf-8", options.frame);
    }
    if (path == "/hold" && options.hold) {
      options.hold();
      return Served(http::status::no_content, "", "");
    }
    int asked_so_far = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      asked_so_far = ++asked[path];
    }
    const int read = path == "/status.json" ? asked_so_far : 0;
    Http_Client program("127.0.0.1", program_port, program_patience);
    const std::optional<Http_Answer> got =
        program.Get(std::string(request.target().data(), request.target().size()));
    const bool good = got && got->status == 200;
    if (read > 0 && good) {
      std::lock_guard<std::mutex> hold(lock);
      statuses.push_back(got->body);
    }
    if (read > 0 && options.step) options.step(read, got ? got->body : "");
    if (!got) return Served(http::status::bad_gateway, "", "");

    http::response<http::string_body> response;
    response.version(11);
    response.result(static_cast<unsigned>(got->status));
    for (const auto& [name, value] : got->headers) {
      if (Same_Name(name, "Content-Length") || Same_Name(name, "Transfer-Encoding") ||
          Same_Name(name, "Connection") || Same_Name(name, "Keep-Alive") ||
          (!options.frame.empty() && Same_Name(name, "X-Frame-Options"))) {
        continue;
      }
      response.insert(name, value);
    }
    std::string content = got->body;
    if (read > 0 && good && options.rewrite) content = options.rewrite(content);
    if (path == "/" && !options.probe.empty()) {
      const std::string page_script = "<script src=\"/panel.js\" defer></script>";
      const std::size_t at = content.find(page_script);
      if (at != std::string::npos) {
        content.insert(at, "<script src=\"/probe.js\" defer></script>\n");
      }
    }
    response.body() = std::move(content);
    response.prepare_payload();
    return response;
  }

  void Stop() {
    stopping = true;
    context.stop();
    if (thread.joinable()) thread.join();
    std::vector<std::shared_ptr<Relay_Connection>> all;
    {
      std::lock_guard<std::mutex> hold(lock);
      all.swap(connections);
    }
    // Each connection closes its own socket on its own thread, which ends a read or write it
    // waits for; one that waits for the program or for a test's step ends when that has.
    for (const auto& c : all) {
      asio::post(c->context, [c = c.get()] {
        if (c->stream) c->stream->socket().close();
      });
    }
    for (const auto& c : all) c->thread.join();
  }
};

Http_Relay::Http_Relay(std::uint16_t program_port, Http_Relay_Options options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.program_port = program_port;
  s.options = std::move(options);
  const tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
  error_code error;
  s.acceptor.open(at.protocol(), error);
  if (!error) s.acceptor.bind(at, error);
  if (!error) s.acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return;
  s.port = s.acceptor.local_endpoint(error).port();
  if (error) {
    s.port = 0;
    return;
  }
  s.Accept();
  s.thread = std::thread([&s] { s.context.run(); });
}

Http_Relay::~Http_Relay() { Stop(); }

std::uint16_t Http_Relay::Port() const { return state_->port; }

std::string Http_Relay::Url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/";
}

int Http_Relay::Asked(const std::string& path) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  const auto found = state_->asked.find(path);
  return found == state_->asked.end() ? 0 : found->second;
}

std::string Http_Relay::Last_Status() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->statuses.empty() ? "" : state_->statuses.back();
}

std::vector<std::string> Http_Relay::Statuses() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->statuses;
}

void Http_Relay::Stop() { state_->Stop(); }

}  // namespace testing_support
