// The cost of one /status.json answer, against the least each kind of work can cost, in two
// pairs:
// - in process, the handler's work (reading the data files and the worker slots, building the
//   JSON and writing it as text) against reading the three data files with plain open, read and
//   close calls, nothing parsed;
// - over HTTP, a GET of /status.json from the running program on a connection kept from one
//   request to the next, as a polling page asks it, against a minimal server (plain sockets, one
//   blocking thread in this process) that answers every request on its kept connection with the
//   program's own answer, head and body, byte for byte: the least an answer of that size on the
//   same kind of connection costs.
//
// Each iteration runs the floor and then the subject, timing both, so a busy moment of the
// machine falls on both alike. The time reported is the subject's; the counters give the floor's
// time per iteration and the ratio x_floor = subject / floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "against_floor.h"
#include "journal/events.h"
#include "minimal_server.h"
#include "support/data_checks.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"
#include "views/status.h"

namespace {

// A printer in use: some stock gone, `user_count` users (twenty unless said), a full wait queue.
void Write_Data(const std::string& dir, int user_count = 20) {
  std::filesystem::create_directories(dir);
  std::string users;
  for (int i = 1; i <= user_count; ++i) users += "\nuser" + std::to_string(i);
  testing_support::Write_File(dir + "/consumables.txt", "2486 87");
  testing_support::Write_File(dir + "/registereduser.txt", users);
  testing_support::Write_File(dir + "/waitqueue.txt",
                              "report.txt\nminutes.txt\nletter.txt\nplan.txt\nnotes.txt\nmemo.txt");
}

// The in-process floor: the three files read once with plain calls and one 64 KiB buffer,
// nothing parsed. The bytes read.
std::size_t Read_Data_Files(const std::string& dir) {
  static char buffer[1 << 16];
  std::size_t total = 0;
  for (const std::string& name : testing_support::data_file_names) {
    const int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  return total;
}

// The handler's path in this process, in a folder of the printer's data, with twenty recent
// events as a busy printer has.
void BM_Status_Json_Handler(benchmark::State& state) {
  const std::filesystem::path home = std::filesystem::current_path();
  const std::string dir = (home / "status_bench").string();
  Write_Data(dir);
  for (int i = 0; i < static_cast<int>(recent_event_count); ++i) {
    Note_Event({.kind = Event_Kind::refused,
                .id = "user" + std::to_string(i),
                .file = "missing.txt",
                .reason = "file_missing"});
  }
  std::filesystem::current_path(dir);  // the status reads the files of the working directory
  bench::Against_Floor(
      state, [&dir] { return Read_Data_Files(dir); },
      [] { return Live_Status_Json_Text(nullptr).size(); }, "json_bytes");
  std::filesystem::current_path(home);
}
BENCHMARK(BM_Status_Json_Handler)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The running program, asked as the page asks it, on a kept connection; and the minimal server
// with the program's own answer.
struct Served_Program {
  std::string dir;
  std::unique_ptr<testing_support::Program_Session> session;
  std::unique_ptr<testing_support::Http_Client> client;
  std::unique_ptr<bench::Minimal_Server> minimal;
  std::unique_ptr<testing_support::Http_Client> minimal_client;
};

Served_Program* Start_Served(int user_count = 20) {
  static std::map<int, Served_Program> started;
  if (const auto found = started.find(user_count); found != started.end()) {
    return found->second.client ? &found->second : nullptr;
  }
  Served_Program& served = started[user_count] = [user_count] {
    Served_Program program;
    program.dir =
        (std::filesystem::current_path() / ("status_bench_served_" + std::to_string(user_count)))
            .string();
    Write_Data(program.dir, user_count);
    program.session =
        std::make_unique<testing_support::Program_Session>(testing_support::Program_Call{
            .args = {"--panel=0"}, .dir = program.dir, .time_limit_seconds = 3600});
    const std::optional<std::uint16_t> port = testing_support::Wait_For_Panel(*program.session);
    if (!port) return program;
    // Twenty refused requests fill its recent events.
    std::string input;
    for (int i = 0; i < static_cast<int>(recent_event_count); ++i) {
      input += "user" + std::to_string(i) + " missing.txt\n";
    }
    program.session->Type(input);
    // Each is refused before the next is read; the events are all there once the last is.
    program.session->Read_Until(
        [](const std::string& out) {
          std::size_t refused = 0;
          for (std::size_t at = out.find("Not registered"); at != std::string::npos;
               at = out.find("Not registered", at + 1)) {
            ++refused;
          }
          return refused >= recent_event_count;
        },
        std::chrono::seconds(20));
    program.client = std::make_unique<testing_support::Http_Client>("127.0.0.1", *port);
    const std::optional<testing_support::Http_Answer> first = program.client->Get("/status.json");
    if (!first || first->status != 200) {
      program.client.reset();
      return program;
    }
    program.minimal = std::make_unique<bench::Minimal_Server>(bench::Wire_Form(*first));
    program.minimal_client =
        std::make_unique<testing_support::Http_Client>("127.0.0.1", program.minimal->Port());
    return program;
  }();
  return served.client ? &served : nullptr;
}

void BM_Status_Json_Served(benchmark::State& state) {
  Served_Program* served = Start_Served();
  if (!served) {
    state.SkipWithError("the program did not start its status page");
    return;
  }
  const auto get = [](testing_support::Http_Client& client) -> std::size_t {
    const std::optional<testing_support::Http_Answer> got = client.Get("/status.json");
    return got && got->status == 200 ? got->body.size() : 0;
  };
  bench::Against_Floor(
      state, [&] { return get(*served->minimal_client); }, [&] { return get(*served->client); },
      "json_bytes");
  state.counters["connections"] = served->client->Connections();
}
BENCHMARK(BM_Status_Json_Served)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same at a registry of 1,000 and of 1,000,000 users: the page shows the first 500 and the
// count, and what it read of the registry is kept while the file stays as it is, so a poll costs
// what it shows, not the registry's length (goal: within 2x of the minimal server at both).
void BM_Status_Json_Served_Users(benchmark::State& state) {
  Served_Program* served = Start_Served(static_cast<int>(state.range(0)));
  if (!served) {
    state.SkipWithError("the program did not start its status page");
    return;
  }
  const auto get = [](testing_support::Http_Client& client) -> std::size_t {
    const std::optional<testing_support::Http_Answer> got = client.Get("/status.json");
    return got && got->status == 200 ? got->body.size() : 0;
  };
  bench::Against_Floor(
      state, [&] { return get(*served->minimal_client); }, [&] { return get(*served->client); },
      "json_bytes");
  state.counters["connections"] = served->client->Connections();
}
BENCHMARK(BM_Status_Json_Served_Users)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

}  // namespace
