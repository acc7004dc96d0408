// The network face against the clients a printer on a network meets: each row of the table is
// one attack, made as an attacker would make it, on the loopback address, bounded in time and in
// the number of connections, and ending by itself. Around every row the program is measured from
// outside (/proc/PID): its threads are the same after the attack as before, its memory has not
// grown past a bound, every connection the attack made is closed within the server's deadline
// (its descriptors are back to what they were), a viewer is answered within a second, and the
// console has written nothing but its prompt.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The server's deadline for one request (and for reading one answer), as the manual states it.
constexpr auto request_deadline = 5s;
// How long after its deadline a connection may take to be seen closed here, on a busy machine.
// Under the sanitizers every answer the server writes before its writes stall costs several
// times as much, so there it may take twice as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto deadline_slack = 20s;
#else
constexpr auto deadline_slack = 10s;
#endif

// AddressSanitizer keeps freed memory in quarantine (up to 256 MiB) before it reuses it, so the
// program's peak under it says nothing about what the server holds; there the bound is not
// checked, only recorded.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peak_memory_means_something = false;
#else
constexpr bool peak_memory_means_something = true;
#endif
// ThreadSanitizer keeps a shadow of the memory the program touches beside it, which the peak
// counts too: there the bounds are twice as wide.
#if defined(__SANITIZE_THREAD__)
constexpr long shadow_factor = 2;
#else
constexpr long shadow_factor = 1;
#endif

// What /proc tells of a process.
struct Process_Figures {
  long rss_kib = -1;  // VmRSS
  long hwm_kib = -1;  // VmHWM, the peak
  int threads = -1;
  int descriptors = -1;
};

Process_Figures Figures_Of(pid_t pid) {
  Process_Figures figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> figures.rss_kib;
    if (key == "VmHWM:") status >> figures.hwm_kib;
    if (key == "Threads:") status >> figures.threads;
  }
  if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    figures.descriptors = 0;
    while (const dirent* entry = ::readdir(dir)) figures.descriptors += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return figures;
}

// True once the server has ended the connection (end of stream or reset), reading and dropping
// whatever it sent first; false when `patience` runs out before.
bool Ends_Within(int fd, Clock::duration patience) {
  const auto deadline = Clock::now() + patience;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

// What an attack gets to work with.
struct Target {
  std::uint16_t port;
  pid_t pid;
  Process_Figures before;  // the program idle, its status page read once
  std::string dir;
};

// Answered at once, and 200.
void Expect_Viewer_Answered(std::uint16_t port, const std::string& when) {
  const auto start = Clock::now();
  const std::optional<Http_Answer> got = Http_Get(port, "/status.json");
  const auto took = Clock::now() - start;
  ASSERT_TRUE(got) << when;
  EXPECT_EQ(got->status, 200) << when;
  EXPECT_LT(took, 1s) << when << ": the viewer waited "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
}

// ---------------------------------------------------------------------------------------------
// The attacks.

// One Range header of 2,000 ranges, each the whole resource: the answer is the resource once,
// 200, with no Content-Range, and the program's memory does not follow the ranges.
void Many_Ranges(const Target& target) {
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 2000; ++i) ranges += ",0-";
  const std::string plain = Body_Of(Raw_Exchange(
      target.port, "GET /panel.js HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  ASSERT_FALSE(plain.empty());
  for (const std::string path : {"/panel.js", "/status.json"}) {
    for (int round = 0; round < 10; ++round) {
      const std::string got =
          Raw_Exchange(target.port, "GET " + path +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                        "Range: " +
                                        ranges + "\r\nConnection: close\r\n\r\n");
      ASSERT_EQ(Status_Code(got), 200) << Visible(got.substr(0, 300));
      EXPECT_EQ(Header_Of(got, "Content-Range"), std::nullopt);
      if (path == "/panel.js") {
        EXPECT_EQ(Body_Of(got), plain);
      } else {
        EXPECT_TRUE(nlohmann::json::accept(Body_Of(got)));
      }
    }
  }
}

// Fifty clients that trickle a request's head, one byte every 1.9 s. Meanwhile a viewer is
// answered within a second, again and again; each slow client is cut at the deadline of its
// request, not before and not much after.
void Trickling_Heads(const Target& target) {
  constexpr int slow_count = 50;
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a');
  std::vector<int> slow;
  for (int i = 0; i < slow_count; ++i) {
    const int fd = Connect_To_Loopback(target.port);
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
  }
  const auto connected = Clock::now();
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    for (std::size_t at = 0; at < head.size() && !stop.load(); ++at) {
      for (const int fd : slow) ::send(fd, &head[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int step = 0; step < 19 && !stop.load(); ++step) std::this_thread::sleep_for(100ms);
    }
  });
  while (Clock::now() - connected < 3s) {
    Expect_Viewer_Answered(target.port, "while 50 clients trickle");
    std::this_thread::sleep_for(200ms);
  }
  for (const int fd : slow) {
    const bool ended =
        Ends_Within(fd, connected + request_deadline + deadline_slack - Clock::now());
    EXPECT_TRUE(ended) << "a trickling client was kept past its deadline";
  }
  EXPECT_GE(Clock::now() - connected, request_deadline - 1s) << "cut before the deadline";
  stop = true;
  trickler.join();
  for (const int fd : slow) ::close(fd);
}

// Clients that send request after request and never read an answer, with a small receive
// buffer: the answers pile up until the server cannot write, and it cuts them at the deadline.
void Never_Reading(const Target& target) {
  std::string requests;
  for (int i = 0; i < 2000; ++i) requests += "GET /panel.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> readers;
  for (int i = 0; i < 20; ++i) {
    const int fd = Connect_To_Loopback(target.port, 4096);
    ASSERT_GE(fd, 0);
    ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    readers.push_back(fd);
  }
  const auto sent = Clock::now();
  Expect_Viewer_Answered(target.port, "while 20 clients read nothing");
  // The program closes them while they are still open here.
  bool closed = false;
  while (!closed && Clock::now() - sent < request_deadline + deadline_slack) {
    std::this_thread::sleep_for(100ms);
    closed = Figures_Of(target.pid).descriptors <= target.before.descriptors;
  }
  EXPECT_TRUE(closed) << "clients that read nothing were kept past the deadline";
  for (const int fd : readers) ::close(fd);
}

// A thousand connections at once, silent: the server holds its bound of them, answers the rest
// 503 at once, and its memory and descriptors stay bounded; once they are gone, it serves again.
void Thousand_Connections(const Target& target) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 1100 && files.rlim_max >= 1100) {
    files.rlim_cur = 1100;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<int> many;
  for (int i = 0; i < 1000; ++i) {
    const int fd = Connect_To_Loopback(target.port);
    ASSERT_GE(fd, 0) << "connection " << i;
    many.push_back(fd);
  }
  // Each was taken: held, or told that the server is busy and closed.
  std::this_thread::sleep_for(500ms);
  int busy = 0;
  for (const int fd : many) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1) {
      char buffer[512];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
      if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)).starts_with("HTTP/1.1 503")) {
        ++busy;
      }
    }
  }
  const Process_Figures held = Figures_Of(target.pid);
  EXPECT_LE(held.descriptors, target.before.descriptors + 128) << "more connections than the bound";
  EXPECT_GE(busy, 1000 - 128 - 10) << "connections beyond the bound were not refused";
  // The viewer is told at once, 200 or busy.
  const std::string viewer = Raw_Exchange(
      target.port, "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 1s);
  EXPECT_TRUE(Status_Code(viewer) == 200 || Status_Code(viewer) == 503) << Visible(viewer);
  for (const int fd : many) ::close(fd);
}

// A client (another peer: 127.0.0.2) that keeps 128 connections open and opens a new one for
// each that the server cuts: half of them silent, half kept open after one answer, as a browser
// keeps its connection between requests. Meanwhile honest clients, one every 200 ms, are each
// served within a second: the server makes room by closing the idlest connection, and one peer
// holds no more than its share of the bound.
void Idle_Connections(const Target& target) {
  constexpr int held = 128;
  constexpr const char* attacker = "127.0.0.2";
  const std::string request = "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  std::atomic<int> peak_held{0};
  std::thread hog([&] {
    int made = 0;
    const auto open_one = [&] {
      const int fd = Connect_To_Loopback(target.port, 0, attacker);
      if (fd >= 0 && made++ % 2 == 1) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      return fd;
    };
    std::vector<pollfd> open;
    for (int i = 0; i < held; ++i) open.push_back({open_one(), POLLIN, 0});
    char buffer[4096];
    while (!stop.load()) {
      if (::poll(open.data(), open.size(), 50) <= 0) continue;
      for (pollfd& p : open) {
        if (p.revents == 0) continue;
        p.revents = 0;
        // An answer is read and dropped; a connection cut (after a 503 or none) is opened again
        // at once.
        const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
        ::close(p.fd);
        p.fd = open_one();
        ++reopened;
      }
      const int server_side = Figures_Of(target.pid).descriptors - target.before.descriptors;
      peak_held = std::max(peak_held.load(), server_side);
    }
    for (const pollfd& p : open) {
      if (p.fd >= 0) ::close(p.fd);
    }
  });
  std::this_thread::sleep_for(500ms);  // every place taken
  for (int client = 0; client < 30; ++client) {
    Expect_Viewer_Answered(
        target.port, "honest client " + std::to_string(client) + " beside 128 idle connections");
    std::this_thread::sleep_for(200ms);
  }
  stop = true;
  hog.join();
  EXPECT_GT(reopened.load(), 0) << "the attack held its connections without a fight";
  // One peer holds at most 112 (the manual's bound), leaving room for others; a few more are the
  // honest clients and what the program has open for a moment.
  EXPECT_LE(peak_held.load(), 112 + 8) << "one peer held more than its share of the bound";
}

// Bodies and heads beyond the bounds, announced and then not sent: each is answered at once and
// the connection ends, without the server waiting for bytes it will never read.
void Oversized_Requests(const Target& target) {
  const std::string big_head =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n";
  struct Oversized {
    std::string request;
    int status;
  };
  const Oversized cases[] = {
      {"POST /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n", 405},
      {"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n", 413},
      {"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
       "100000\r\n",
       413},
      {big_head, 431},
  };
  for (int round = 0; round < 5; ++round) {
    for (const Oversized& c : cases) {
      const auto start = Clock::now();
      const std::string got = Raw_Exchange(target.port, c.request, 3s);
      EXPECT_LT(Clock::now() - start, 2s) << Visible(c.request.substr(0, 80));
      EXPECT_EQ(Status_Code(got), c.status) << Visible(got.substr(0, 200));
      EXPECT_EQ(Header_Of(got, "Connection"), "close");
    }
  }
}

// A second console given the same port: it does not start (no port sharing), status 1 with the
// reason, and every answer on the port is this printer's.
void Second_Console(const Target& target) {
  Scratch_Dir other;
  Write_File("consumables.txt", "1 1");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  const Program_Run second = Run_Program({.args = {"--panel=" + std::to_string(target.port)},
                                          .dir = other.path(),
                                          .time_limit_seconds = 30});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "netprinter: cannot serve the status page on 127.0.0.1:" +
                            std::to_string(target.port) + ": Address already in use\n");
  Http_Client client("127.0.0.1", target.port);
  for (int i = 0; i < 20; ++i) {
    const std::optional<Http_Answer> got = client.Get("/status.json");
    ASSERT_TRUE(got);
    EXPECT_EQ(nlohmann::json::parse(got->body)["stock"]["ink"], 2718);
  }
}

struct Attack_Case {
  std::string name;
  std::function<void(const Target&)> attack;
  // The most the program's peak memory may rise above its idle size.
  long memory_bound_kib;
};

void PrintTo(const Attack_Case& c, std::ostream* os) { *os << c.name; }

class Panel_Attack : public ::testing::TestWithParam<Attack_Case> {};

TEST_P(Panel_Attack, BoundedAndServing) {
  const Attack_Case& c = GetParam();
  Scratch_Dir dir;
  const Files files = {
      {"consumables.txt", "2718 42"}, {"registereduser.txt", "kim\nlee"}, {"waitqueue.txt", ""}};
  Write_Files(files);
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 90});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  Expect_Viewer_Answered(*port, "before the attack");
  // The viewer's connection closes on both sides first.
  Process_Figures idle = Figures_Of(session.Pid());
  for (int settle = 0; settle < 50; ++settle) {
    std::this_thread::sleep_for(20ms);
    const Process_Figures now = Figures_Of(session.Pid());
    if (now.descriptors == idle.descriptors) break;
    idle = now;
  }
  const Target target{*port, session.Pid(), idle, dir.path()};
  ASSERT_GT(target.before.threads, 0);

  const auto start = Clock::now();
  c.attack(target);
  const auto took = Clock::now() - start;
  EXPECT_LT(took, request_deadline + deadline_slack + 5s)
      << "the attack did not end by itself in time";

  // Every connection of the attack is gone, within the deadline of the last one.
  Process_Figures after = Figures_Of(session.Pid());
  while (after.descriptors > target.before.descriptors &&
         Clock::now() - start < took + request_deadline + deadline_slack) {
    std::this_thread::sleep_for(100ms);
    after = Figures_Of(session.Pid());
  }
  // At most as many as before: a file the program had open for a moment when the figures were
  // first taken may be closed now.
  EXPECT_LE(after.descriptors, target.before.descriptors) << "connections left open";
  EXPECT_EQ(after.threads, target.before.threads) << "the server made threads";
  RecordProperty("idle_kib", static_cast<int>(target.before.rss_kib));
  RecordProperty("peak_growth_kib", static_cast<int>(after.hwm_kib - target.before.rss_kib));
  if (peak_memory_means_something) {
    EXPECT_LE(after.hwm_kib - target.before.rss_kib, c.memory_bound_kib * shadow_factor)
        << "idle " << target.before.rss_kib << " KiB, peak " << after.hwm_kib << " KiB";
  }
  Expect_Viewer_Answered(*port, "after the attack");

  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
  EXPECT_EQ(run.out, greeting + id_prompt);
  EXPECT_EQ(Files_In(dir.path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Panel_Attack,
    ::testing::Values(Attack_Case{"many ranges", Many_Ranges, 4096},
                      Attack_Case{"trickling heads", Trickling_Heads, 4096},
                      Attack_Case{"never reading", Never_Reading, 4096},
                      Attack_Case{"thousand connections", Thousand_Connections, 8192},
                      Attack_Case{"oversized requests", Oversized_Requests, 4096},
                      Attack_Case{"second console", Second_Console, 4096},
                      Attack_Case{"idle connections", Idle_Connections, 8192}),
    Case_Name());

}  // namespace
