// The cost of one /status.json answer against the least a status can cost: reading the three data
// files once. Two subjects: the handler's own work in this process (reading the files and the
// worker slots, building the JSON and writing it as text), and the whole request as a polling page
// meets it, served by the running program on a new connection (the server gives one answer a
// connection).
//
// Each iteration reads the files once (the floor) and then runs the subject, timing both, so a
// busy moment of the machine falls on both alike. The time reported is the subject's; the
// counters give the floor's time per iteration and the ratio x_floor = subject / floor.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "journal/events.h"
#include "journal/json.h"
#include "support/data_checks.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"
#include "views/status.h"

namespace {

using Clock = std::chrono::steady_clock;

// A printer in use: some stock gone, twenty users, a full wait queue.
void Write_Data(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::string users;
  for (int i = 1; i <= 20; ++i) users += "\nuser" + std::to_string(i);
  testing_support::Write_File(dir + "/consumables.txt", "2486 87");
  testing_support::Write_File(dir + "/registereduser.txt", users);
  testing_support::Write_File(dir + "/waitqueue.txt",
                              "report.txt\nminutes.txt\nletter.txt\nplan.txt\nnotes.txt\nmemo.txt");
}

// The floor: the three files read once with one 64 KiB buffer, nothing parsed. The bytes read.
std::size_t Read_Data_Files(const std::string& dir) {
  static char buffer[1 << 16];
  std::size_t total = 0;
  for (const std::string& name : testing_support::data_file_names) {
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "r");
    if (!file) return 0;
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) total += n;
    std::fclose(file);
  }
  return total;
}

// Runs `subject` after the floor in every iteration; false from the subject ends the run.
template <typename Subject>
void Against_Floor(benchmark::State& state, const std::string& dir, Subject subject) {
  double floor_seconds = 0;
  double subject_seconds = 0;
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (Read_Data_Files(dir) == 0) {
      state.SkipWithError("cannot read the data files");
      break;
    }
    const Clock::time_point between = Clock::now();
    answer_bytes = subject();
    const Clock::time_point end = Clock::now();
    if (answer_bytes == 0) {
      state.SkipWithError("no status came");
      break;
    }
    const double floor_part = std::chrono::duration<double>(between - start).count();
    const double subject_part = std::chrono::duration<double>(end - between).count();
    floor_seconds += floor_part;
    subject_seconds += subject_part;
    state.SetIterationTime(subject_part);
  }
  if (floor_seconds > 0) {
    state.counters["floor_us"] =
        benchmark::Counter(floor_seconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["x_floor"] = subject_seconds / floor_seconds;
    state.counters["json_bytes"] = static_cast<double>(answer_bytes);
  }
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
  Against_Floor(state, dir, [] { return Json_Text(Status_Json(Read_Live_Status())).size(); });
  std::filesystem::current_path(home);
}
BENCHMARK(BM_Status_Json_Handler)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The running program, asked as the page asks it: the server closes each connection after its
// answer, so every request connects anew.
struct Served_Program {
  std::string dir;
  std::unique_ptr<testing_support::Program_Session> session;
  std::unique_ptr<httplib::Client> client;
};

Served_Program* Start_Served() {
  static Served_Program served = [] {
    Served_Program program;
    program.dir = (std::filesystem::current_path() / "status_bench_served").string();
    Write_Data(program.dir);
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
    program.client = std::make_unique<httplib::Client>("127.0.0.1", *port);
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
  Against_Floor(state, served->dir, [served]() -> std::size_t {
    const httplib::Result got = served->client->Get("/status.json");
    return got && got->status == 200 ? got->body.size() : 0;
  });
}
BENCHMARK(BM_Status_Json_Served)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
