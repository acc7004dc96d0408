// Clients of the status page against the console: a hundred of them polling while two jobs
// print, and clients that stall their connections. Neither may change a byte of what the console
// writes or leaves in its folder, nor hold up a job or the end of the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// What a job of `pages` full pages of `line` leaves in its result file.
std::string Printed(const std::string& line, int pages) {
  std::string printed;
  for (int page = 1; page <= pages; ++page) printed += Repeat(line, 9) + Page_Banner(page + 1);
  return printed;
}

// What the clients saw.
struct Poll_Tally {
  std::vector<int> answers;  // 200 answers, per client
  std::atomic<int> not_json{0};
  std::atomic<int> other_status{0};
  std::atomic<int> both_printing{0};  // answers that showed both slots busy
};

void Poll_Status(std::uint16_t port, const std::atomic<bool>& stop, int& answers,
                 Poll_Tally& tally) {
  Http_Client client("127.0.0.1", port);
  while (!stop.load()) {
    const std::optional<Http_Answer> got = client.Get("/status.json");
    if (!got) {
      // Refused or cut off: the program has ended, or has no room yet; ask again.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (got->status != 200) {
      ++tally.other_status;
      continue;
    }
    const nlohmann::json status = nlohmann::json::parse(got->body, nullptr, false);
    if (status.is_discarded() || !status.contains("workers") || status["workers"].size() != 2) {
      ++tally.not_json;
      continue;
    }
    ++answers;
    if (status["workers"][0]["busy"] == true && status["workers"][1]["busy"] == true) {
      ++tally.both_printing;
    }
  }
}

// Two jobs of clearly different lengths, both admitted at once and ending seconds after the
// console has read its whole input, so the transcript has one order: four pages for kim (a
// pacing wait after each, about four seconds), eleven for lee (about ten seconds). The clients
// poll from before the first request until the program has ended.
TEST(Panel_Load, HundredClientsChangeNoConsoleByte) {
  const Files files = {
      {"consumables.txt", "3000 100"},
      {"registereduser.txt", "kim\nlee"},
      {"waitqueue.txt", ""},
      {"short.txt", Repeat("abcdefghi\n", 36)},
      {"long.txt", Repeat("jklmnopqr\n", 99)},
  };
  const std::string input = "kim short.txt\nlee long.txt\n";
  Scratch_Dir plain_dir;
  Write_Files(files, plain_dir.path());
  Scratch_Dir watched_dir;
  Write_Files(files, watched_dir.path());

  Program_Session watched(
      {.args = {"--panel=0"}, .dir = watched_dir.path(), .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(watched);
  ASSERT_TRUE(port) << watched.Err();

  constexpr int client_count = 100;
  std::atomic<bool> stop{false};
  Poll_Tally tally;
  tally.answers.assign(client_count, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < client_count; ++i) {
    clients.emplace_back(Poll_Status, *port, std::cref(stop), std::ref(tally.answers[i]),
                         std::ref(tally));
  }

  // The same run, nobody looking, beside it.
  Program_Session plain({.dir = plain_dir.path(), .time_limit_seconds = 60});
  plain.Type(input);
  plain.End_Input();
  watched.Type(input);
  watched.End_Input();
  const Program_Run plain_run = plain.Wait();
  const Program_Run watched_run = watched.Wait();
  stop = true;
  for (std::thread& client : clients) client.join();

  ASSERT_FALSE(plain_run.timed_out);
  ASSERT_FALSE(watched_run.timed_out);
  EXPECT_EQ(plain_run.status, 0);
  EXPECT_EQ(watched_run.status, 0);
  EXPECT_EQ(plain_run.err, "");
  EXPECT_EQ(watched_run.err, Panel_Line(*port));
  EXPECT_EQ(Visible(Mask_Clock(watched_run.out)), Visible(Mask_Clock(plain_run.out)));
  // The run itself is the one planned: the second request is answered while the first job
  // prints, and both done banners (which show the last request's user and needs) come after the
  // last prompt.
  EXPECT_EQ(
      Visible(Mask_Clock(plain_run.out)),
      Visible(greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) + Welcome("kim") +
              Need(324, 4) + Printing_Banner(3000, 100, "kim", 324, 4) + id_prompt + file_prompt +
              Printing_Banner(2676, 96, "kim", 0, 0) + Welcome("lee") + Need(891, 11) +
              Printing_Banner(2676, 96, "lee", 891, 11) + id_prompt +
              Done_Banner(1785, 85, "lee", 891, 11) + Done_Banner(1785, 85, "lee", 891, 11)));

  const Files plain_files = Files_In(plain_dir.path());
  EXPECT_EQ(Files_In(watched_dir.path()), plain_files);
  EXPECT_EQ(plain_files.at("result_of_short.txt"), Printed("abcdefghi\n", 4));
  EXPECT_EQ(plain_files.at("result_of_long.txt"), Printed("jklmnopqr\n", 11));

  // The clients kept the server busy: the server serves a few connections at once and queues a
  // few dozen more, so not every one of a hundred clients that never pause gets a turn, but
  // together they are answered many times over (thousands on a quiet machine, hundreds under
  // the sanitizers on a loaded one). Every answer was a whole status.
  int answers = 0;
  for (int count : tally.answers) answers += count;
  EXPECT_GT(answers, 2 * client_count);
  EXPECT_EQ(tally.not_json.load(), 0);
  EXPECT_EQ(tally.other_status.load(), 0);
  EXPECT_GT(tally.both_printing.load(), 0) << "no answer came while both jobs printed";
}

// Connections that stall in the three ways a client can: connected and silent, a header line
// that never ends (a byte now and then keeps the read timeout from ending it), and requests sent
// on and on while no answer is read. The connections are made without waiting: those beyond the
// server's backlog complete when the kernel lets them, and each sends its part once it can.
class Stalled_Clients {
 public:
  Stalled_Clients(std::uint16_t port, int each) {
    std::string unread;
    for (int r = 0; r < 2000; ++r) unread += "GET /panel.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < 3 * each; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
          errno != EINPROGRESS) {
        ::close(fd);
        continue;
      }
      const Kind kind = static_cast<Kind>(i % 3);
      std::string pending;
      if (kind == Kind::endless_header) pending = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
      if (kind == Kind::unread) pending = unread;
      connections_.push_back({fd, kind, std::move(pending)});
    }
    sender_ = std::thread([this] {
      while (!stop_.load()) {
        for (Connection& c : connections_) Send_Some(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~Stalled_Clients() {
    stop_ = true;
    sender_.join();
    for (const Connection& c : connections_) ::close(c.fd);
  }
  std::size_t Count() const { return connections_.size(); }

 private:
  enum class Kind { silent, endless_header, unread };
  struct Connection {
    int fd;
    Kind kind;
    std::string pending;  // what it still has to send
  };

  static void Send_Some(Connection& c) {
    if (c.pending.empty() && c.kind == Kind::endless_header) c.pending = "a";
    if (c.pending.empty()) return;
    const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) c.pending.erase(0, static_cast<std::size_t>(n));
  }

  std::vector<Connection> connections_;
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

TEST(Panel_Load, StalledClientsHoldUpNothing) {
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  const std::string text = Repeat("abcdefghi\n", 18);
  Write_File("job.txt", text);
  // A program that waits for its stalled clients at the end is killed here, and fails.
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 30});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();

  // Far more than the server serves at once, with room for them to queue.
  Stalled_Clients stalled(*port, 20);
  ASSERT_GT(stalled.Count(), 50u);
  session.Type("kim job.txt\n");
  session.End_Input();
  const Program_Run run = session.Wait();

  ASSERT_FALSE(run.timed_out) << "the program waited for its stalled clients";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
  // Two pages, with a pacing wait after the first: the prompt comes before the done banner.
  EXPECT_EQ(Visible(Mask_Clock(run.out)),
            Visible(greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
                    Welcome("kim") + Need(162, 2) + Printing_Banner(3000, 100, "kim", 162, 2) +
                    id_prompt + Done_Banner(2838, 98, "kim", 162, 2)));
  EXPECT_EQ(Read_File("result_of_job.txt"),
            Repeat("abcdefghi\n", 9) + Page_Banner(2) + Repeat("abcdefghi\n", 9) + Page_Banner(3));
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(Read_File("consumables.txt"), "2838 98");
}

}  // namespace
