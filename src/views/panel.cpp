#include "views/panel.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "panel_assets.h"
#include "platform/sockets.h"
#include "views/json.h"
#include "views/status.h"

namespace {

// Concurrent connections: this many are served at once and as many more wait; further ones wait
// in the kernel's backlog until there is room, so a flood of clients costs a bounded amount.
constexpr std::size_t serving_threads = 8;
constexpr std::size_t waiting_connections = 32;
// A request has no body and a few headers. The library bounds the request line and each header
// line (8 KiB each) but reads any number of header lines before the count below is checked; see
// the manual page (the page is for this machine unless an address is spelled out).
constexpr std::size_t max_headers = 32;
constexpr std::size_t max_body = 0;

// A fixed pool of threads with a bounded queue: enqueue waits while the queue is full, which
// holds back the accepting thread instead of letting connections pile up.
class Bounded_Pool : public httplib::TaskQueue {
 public:
  Bounded_Pool() {
    for (std::size_t i = 0; i < serving_threads; ++i) threads_.emplace_back([this] { Serve(); });
  }
  ~Bounded_Pool() override { shutdown(); }

  // Older versions of the library take nothing back from enqueue, newer ones whether the task
  // was taken; this pool fits either.
  using Enqueue_Result =
      decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>{}));

  Enqueue_Result enqueue(std::function<void()> task) override {
    std::unique_lock<std::mutex> hold(lock_);
    room_.wait(hold, [this] { return tasks_.size() < waiting_connections || closing_; });
    if (closing_) return static_cast<Enqueue_Result>(false);
    tasks_.push_back(std::move(task));
    work_.notify_one();
    return static_cast<Enqueue_Result>(true);
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (closing_ && threads_.empty()) return;
      closing_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void Serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(lock_);
        work_.wait(hold, [this] { return !tasks_.empty() || closing_; });
        if (tasks_.empty()) return;  // closing, and nothing left to serve
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      room_.notify_one();
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool closing_ = false;
};

struct Asset {
  const char* path;
  const char* content_type;
  std::string_view body;
};

const Asset assets[] = {
    {"/", "text/html; charset=utf-8", panel_assets::index_html},
    {"/panel.js", "text/javascript; charset=utf-8", panel_assets::panel_js},
    {"/panel.css", "text/css; charset=utf-8", panel_assets::panel_css},
};

constexpr const char* status_path = "/status.json";

std::unique_ptr<httplib::Server> server;
std::string server_address;  // as --panel gave it
bool loopback_only = true;   // bound to an address only this machine reaches
std::thread server_thread;
std::uint16_t server_port = 0;
// Set when the server's thread has stopped listening and its connection threads have ended.
std::mutex server_end_lock;
std::condition_variable server_end_changed;
bool server_ended = false;

// Every response: the page may load only what this server serves, nothing is sniffed as another
// type, nothing is cached, and the page is not framed by others.
httplib::Headers Fixed_Headers() {
  return {{"Content-Security-Policy", "default-src 'self'"},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

// The header fields the client sent. The library adds both ends of the connection to the
// request's headers (REMOTE_ADDR, REMOTE_PORT, LOCAL_ADDR, LOCAL_PORT); they are no part of the
// request and do not count against its limit.
std::size_t Client_Header_Count(const httplib::Request& request) {
  std::size_t count = request.headers.size();
  for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (count > 0 && request.has_header(added)) --count;
  }
  return count;
}

bool Is_Known_Path(const std::string& path) {
  if (path == status_path) return true;
  for (const Asset& asset : assets) {
    if (path == asset.path) return true;
  }
  return false;
}

// Whether a request was meant for this server. A page on the loopback address answers only to
// the names of the loopback, so that a web site whose name a browser has been made to resolve to
// 127.0.0.1 (DNS rebinding) cannot read it. A server bound to a public address is reached by
// whatever name the network gives it, and takes every one.
bool Host_Allowed(const httplib::Request& request) {
  if (!loopback_only || !request.has_header("Host")) return true;
  std::string host = request.get_header_value("Host");
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') == std::string::npos ? 0 : host.find(']') - 1);
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host == server_address || Is_Loopback_Address(host);
}

httplib::Server::HandlerResponse Screen(const httplib::Request& request,
                                        httplib::Response& response) {
  if (!Host_Allowed(request)) {
    response.status = 403;
    response.set_content("this page answers to the loopback address only\n",
                         "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (Client_Header_Count(request) > max_headers) {
    response.status = 431;
    response.set_content("too many header fields\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!Is_Known_Path(request.path)) {
    response.status = 404;
    response.set_content("not found\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    response.set_content("only GET and HEAD\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

bool Is_Loopback_Address(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool Start_Panel(const std::string& address, std::uint16_t port, std::string& url,
                 std::string& error) {
  server = std::make_unique<httplib::Server>();
  server_address = address;
  loopback_only = Is_Loopback_Address(address);
  server->new_task_queue = [] { return new Bounded_Pool(); };
  server->set_default_headers(Fixed_Headers());
  server->set_payload_max_length(max_body);
  server->set_read_timeout(2, 0);
  server->set_write_timeout(2, 0);
  // One answer a connection: a page polls a few times a second, and a kept connection would hold
  // one of the few serving threads between its polls, so that a ninth viewer would wait for one of
  // the first eight to leave. A new connection on the loopback costs far less than that wait.
  server->set_keep_alive_max_count(1);
  // An answer goes out as a head and a body in two writes; without this the second one may wait
  // some 40 ms for the client's delayed acknowledgement.
  server->set_tcp_nodelay(true);
  server->set_pre_routing_handler(Screen);
  for (const Asset& asset : assets) {
    server->Get(asset.path, [asset](const httplib::Request&, httplib::Response& response) {
      response.set_content(asset.body.data(), asset.body.size(), asset.content_type);
    });
  }
  server->Get(status_path, [](const httplib::Request&, httplib::Response& response) {
    response.set_content(Json_Text(Status_Json(Read_Live_Status())),
                         "application/json; charset=utf-8");
  });

  if (address.find(':') != std::string::npos) server->set_address_family(AF_INET6);
  const int bound = port == 0 ? server->bind_to_any_port(address)
                              : (server->bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(address.c_str(), nullptr, nullptr, &found);
    if (found) ::freeaddrinfo(found);
    error = "cannot serve the status page on " + address + ":" + std::to_string(port) +
            (lookup != 0 ? std::string(": ") + ::gai_strerror(lookup)
                         : " (the address is not this machine's, or the port is in use)");
    server.reset();
    return false;
  }
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  url = "http://" + host + ":" + std::to_string(bound) + "/";
  Set_Panel_Addresses({url});
  server_port = static_cast<std::uint16_t>(bound);
  server_ended = false;
  server_thread = std::thread([] {
    server->listen_after_bind();
    std::lock_guard<std::mutex> hold(server_end_lock);
    server_ended = true;
    server_end_changed.notify_all();
  });
  // A stop can only reach a server that has begun to listen (or has already ended).
  for (;;) {
    if (server->is_running()) break;
    std::unique_lock<std::mutex> hold(server_end_lock);
    if (server_end_changed.wait_for(hold, std::chrono::milliseconds(1),
                                    [] { return server_ended; }))
      break;
  }
  return true;
}

void Stop_Panel() {
  if (!server) return;
  server->stop();
  // The server's threads finish the connections they hold before they end, and a client that
  // keeps one open (silent, sending a byte now and then, or reading no answer) would hold the
  // program's end for as long as it liked. Cutting every connection of the page's port ends
  // them at once; again until the server has ended, for one accepted as the listening closed.
  for (;;) {
    platform::Shut_Down_Connections(server_port);
    std::unique_lock<std::mutex> hold(server_end_lock);
    if (server_end_changed.wait_for(hold, std::chrono::milliseconds(50),
                                    [] { return server_ended; })) {
      break;
    }
  }
  if (server_thread.joinable()) server_thread.join();
  server.reset();
}
