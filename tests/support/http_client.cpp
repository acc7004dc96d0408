// The tests' HTTP client and relay (see panel_client.h), made with Boost.Beast: every operation
// runs on an io_context of its own with a deadline, so no test waits on a server for ever.
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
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

std::optional<Http_Answer> Http_Client::Get(const std::string& path) {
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
    http::request<http::empty_body> request{http::verb::get, path, 11};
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

std::optional<Http_Answer> Http_Get(std::uint16_t port, const std::string& path) {
  Http_Client client("127.0.0.1", port);
  return client.Get(path);
}

struct Http_Relay::State {
  std::uint16_t program_port = 0;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;
  mutable std::mutex lock;
  std::map<std::string, int> asked;

  struct Exchange {
    explicit Exchange(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    http::response<http::string_body> response;
  };

  void Accept() {
    acceptor.async_accept([this](const error_code& error, tcp::socket socket) {
      if (error) return;
      auto exchange = std::make_shared<Exchange>(std::move(socket));
      exchange->stream.expires_after(std::chrono::seconds(30));
      http::async_read(exchange->stream, exchange->buffer, exchange->request,
                       [this, exchange](const error_code& read_error, std::size_t) {
                         if (!read_error) Answer(exchange);
                       });
      Accept();
    });
  }

  void Answer(const std::shared_ptr<Exchange>& exchange) {
    const std::string path(exchange->request.target().data(), exchange->request.target().size());
    {
      std::lock_guard<std::mutex> hold(lock);
      ++asked[path];
    }
    const std::optional<Http_Answer> got = Http_Get(program_port, path);
    http::response<http::string_body>& response = exchange->response;
    response.version(11);
    if (!got) {
      response.result(http::status::bad_gateway);
    } else {
      response.result(static_cast<unsigned>(got->status));
      for (const auto& [name, value] : got->headers) {
        if (!Same_Name(name, "Content-Length") && !Same_Name(name, "Connection")) {
          response.set(name, value);
        }
      }
      response.body() = got->body;
    }
    response.keep_alive(false);
    response.prepare_payload();
    http::async_write(exchange->stream, response, [exchange](const error_code&, std::size_t) {
      error_code ignored;
      exchange->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }
};

Http_Relay::Http_Relay(std::uint16_t program_port) : state_(std::make_unique<State>()) {
  state_->program_port = program_port;
  const tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
  state_->acceptor.open(at.protocol());
  state_->acceptor.bind(at);
  state_->acceptor.listen();
  state_->Accept();
  state_->thread = std::thread([s = state_.get()] { s->context.run(); });
}

Http_Relay::~Http_Relay() { Stop(); }

std::uint16_t Http_Relay::Port() const { return state_->acceptor.local_endpoint().port(); }

int Http_Relay::Asked(const std::string& path) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  const auto found = state_->asked.find(path);
  return found == state_->asked.end() ? 0 : found->second;
}

void Http_Relay::Stop() {
  state_->context.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace testing_support
