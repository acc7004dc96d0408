// The cost of one Get-Jobs answer as the job table grows, against a private cupsd answering the
// same question for 20 completed jobs on the same machine:
// - the subject: a POST of Get-Jobs (which-jobs=completed, the attributes that libcups' own
//   cupsGetJobs2 asks for) to the running program on a connection kept from one request to the
//   next, with 20 and with 20,000 ended jobs in its job table;
// - the floor: the same Get-Jobs POSTed to a cupsd of the benchmark's own (on a loopback port,
//   its configuration and spool in a scratch folder) that has printed 20 jobs to /dev/null and
//   keeps them in its history, on a kept connection of its own.
//
// Each iteration asks the floor and then the subject, so a busy moment falls on both alike. The
// time reported is the subject's; the counters give the floor's time (floor_us), x_floor, the
// subject's time per job told (us_per_job), the floor's per job (floor_us_per_job) and their
// ratio (x_floor_per_job): a view that grows with its work keeps that last one at 20,000 jobs
// where it is at 20.
#include <benchmark/benchmark.h>
#include <cups/ipp.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/job_table.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

constexpr int cupsd_jobs = 20;

// What libcups' cupsGetJobs2 asks each job for, as lpstat and the print dialogs do.
const char* const asked_attributes[] = {
    "document-format",           "job-id",           "job-k-octets",      "job-name",
    "job-originating-user-name", "job-printer-uri",  "job-priority",      "job-state",
    "time-at-completed",         "time-at-creation", "time-at-processing"};

std::string Get_Jobs_Body(const std::string& printer_uri, const std::string& user) {
  testing_support::Ipp_Message request =
      testing_support::Ipp_Request(IPP_OP_GET_JOBS, printer_uri, user);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
               "completed");
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(asked_attributes)), nullptr, asked_attributes);
  return testing_support::Ipp_Body(request.get());
}

// The jobs an answer tells, or -1 when it is no successful Get-Jobs answer.
int Jobs_Told(const std::optional<testing_support::Http_Answer>& answer) {
  if (!answer || answer->status != 200) return -1;
  const testing_support::Ipp_Reply reply =
      testing_support::Read_Ipp_Reply(answer->status, answer->body);
  if (!reply.response || ippGetStatusCode(reply.response.get()) != IPP_STATUS_OK) return -1;
  int jobs = 0;
  for (ipp_attribute_t* attribute = ippFirstAttribute(reply.response.get()); attribute;
       attribute = ippNextAttribute(reply.response.get())) {
    const char* name = ippGetName(attribute);
    if (name && std::string(name) == "job-id") ++jobs;
  }
  return jobs;
}

// The job table's text with `count` ended jobs, as a printer holds them. The program itself keeps
// only the newest 20 of the jobs that ended, so a larger table is made here from the record of one
// job (the program's own text of it), renumbered and renamed.
std::string Ended_Jobs_Table(int count) {
  Job job;
  job.id = "kim";
  job.file = "ipp-1234-1.txt";
  job.name = "letter 1.pdf";
  job.result = "result_of_1-letter_1.pdf";
  job.admitted = "2026-12-31T10:00:00+00:00";
  job.started = "2026-12-31T10:00:01+00:00";
  job.ended = "2026-12-31T10:00:09+00:00";
  job.ink = 120;
  job.pages = 3;
  job.pages_done = 3;
  job.size = 400;
  job.state = Job_State::done;
  job.via = "ipp";
  job.charged = true;
  Job_Table one;
  one.jobs.push_back(job);
  nlohmann::ordered_json table = nlohmann::ordered_json::parse(Job_Table_Text(one));
  const nlohmann::ordered_json record = table["jobs"][0];
  nlohmann::ordered_json jobs = nlohmann::ordered_json::array();
  for (int n = 1; n <= count; ++n) {
    nlohmann::ordered_json numbered = record;
    const std::string number = std::to_string(n);
    numbered["number"] = n;
    numbered["id"] = n % 2 ? "kim" : "lee";
    numbered["file"] = "ipp-1234-" + number + ".txt";
    numbered["name"] = "letter " + number + ".pdf";
    numbered["result"] = "result_of_" + number + "-letter_" + number + ".pdf";
    jobs.push_back(std::move(numbered));
  }
  table["next"] = count + 1;
  table["jobs"] = std::move(jobs);
  return table.dump(1) + "\n";
}

// A running program whose job table holds `count` ended jobs, and a kept connection to it.
struct Program_With_Jobs {
  std::unique_ptr<testing_support::Scratch_Dir> dir;
  std::unique_ptr<testing_support::Program_Session> session;
  std::unique_ptr<testing_support::Http_Client> client;
  std::string request;
};

Program_With_Jobs* Program_For(int count) {
  static std::vector<std::pair<int, std::unique_ptr<Program_With_Jobs>>> started;
  for (auto& [jobs, program] : started) {
    if (jobs == count) return program->client ? program.get() : nullptr;
  }
  auto program = std::make_unique<Program_With_Jobs>();
  program->dir = std::make_unique<testing_support::Scratch_Dir>();
  const std::string dir = program->dir->path();
  testing_support::Write_File(dir + "/consumables.txt", "2486 87");
  testing_support::Write_File(dir + "/registereduser.txt", "kim\nlee");
  testing_support::Write_File(dir + "/waitqueue.txt", "");
  testing_support::Write_File(dir + "/jobs.json", Ended_Jobs_Table(count));
  program->session = std::make_unique<testing_support::Program_Session>(
      testing_support::Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 3600});
  const std::optional<std::uint16_t> port = testing_support::Wait_For_Panel(*program->session);
  if (port) {
    program->request =
        Get_Jobs_Body("ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print", "kim");
    program->client = std::make_unique<testing_support::Http_Client>("127.0.0.1", *port);
    if (Jobs_Told(program->client->Post("/ipp/print", "application/ipp", program->request)) !=
        count) {
      program->client.reset();
    }
  }
  started.emplace_back(count, std::move(program));
  return started.back().second->client ? started.back().second.get() : nullptr;
}

// A private cupsd with a raw queue that prints to /dev/null, once it keeps `cupsd_jobs`
// completed jobs in its history. Started again once it nears the time the test support gives it.
struct Cupsd_With_Jobs {
  std::unique_ptr<testing_support::Scratch_Dir> dir;
  std::unique_ptr<testing_support::Private_Cupsd> cupsd;
  std::unique_ptr<testing_support::Http_Client> client;
  std::string request;
  std::chrono::steady_clock::time_point started;
  std::string error;
};

testing_support::Program_Run Cups_Tool(const Cupsd_With_Jobs& with, const std::string& program,
                                       std::vector<std::string> args) {
  args.insert(args.begin(), {"-h", with.cupsd->Host()});
  return testing_support::Run_Program({.args = std::move(args),
                                       .dir = with.dir->path(),
                                       .time_limit_seconds = 60,
                                       .program = program});
}

std::unique_ptr<Cupsd_With_Jobs> Start_Cupsd() {
  auto with = std::make_unique<Cupsd_With_Jobs>();
  with->started = std::chrono::steady_clock::now();
  with->dir = std::make_unique<testing_support::Scratch_Dir>();
  // Completed jobs stay in the history (the default, said here so that it holds).
  with->cupsd =
      std::make_unique<testing_support::Private_Cupsd>(with->dir->path(), "FileDevice Yes\n");
  if (!with->cupsd->Ready()) {
    with->error = "the private cupsd did not start: is cups-daemon installed?";
    return with;
  }
  if (Cups_Tool(*with, "/usr/sbin/lpadmin", {"-p", "floor", "-E", "-v", "file:///dev/null"})
          .status != 0) {
    with->error = "lpadmin could not make the cupsd's queue";
    return with;
  }
  const std::string document = with->dir->path() + "/letter.txt";
  testing_support::Write_File(document, "one line to print\n");
  for (int n = 1; n <= cupsd_jobs; ++n) {
    if (Cups_Tool(*with, "/usr/bin/lp",
                  {"-d", "floor", "-t", "letter " + std::to_string(n) + ".pdf", document})
            .status != 0) {
      with->error = "lp could not print to the cupsd's queue";
      return with;
    }
  }
  const std::string host = with->cupsd->Host();
  const std::string uri = "ipp://" + host + "/printers/floor";
  with->request = Get_Jobs_Body(uri, "root");
  with->client = std::make_unique<testing_support::Http_Client>(
      "127.0.0.1", static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1))));
  // cupsd tells nothing that could be awaited: its history is asked until it holds every job.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Jobs_Told(with->client->Post("/printers/floor", "application/ipp", with->request)) !=
         cupsd_jobs) {
    if (std::chrono::steady_clock::now() >= until) {
      with->error = "the cupsd did not complete its jobs";
      with->client.reset();
      return with;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return with;
}

Cupsd_With_Jobs* The_Cupsd() {
  static std::unique_ptr<Cupsd_With_Jobs> cupsd;
  // The test support ends its cupsd after 280 s.
  if (!cupsd || std::chrono::steady_clock::now() - cupsd->started > std::chrono::seconds(200)) {
    cupsd.reset();
    cupsd = Start_Cupsd();
  }
  return cupsd.get();
}

void BM_Ipp_Get_Jobs_Against_Cupsd(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Cupsd_With_Jobs* cupsd = The_Cupsd();
  if (!cupsd->client) {
    state.SkipWithError(cupsd->error.c_str());
    return;
  }
  Program_With_Jobs* program = Program_For(count);
  if (!program) {
    state.SkipWithError("the program did not start, or did not tell its jobs");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double floor_seconds = 0;
  double subject_seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const std::optional<testing_support::Http_Answer> floor =
        cupsd->client->Post("/printers/floor", "application/ipp", cupsd->request);
    const Clock::time_point between = Clock::now();
    const std::optional<testing_support::Http_Answer> subject =
        program->client->Post("/ipp/print", "application/ipp", program->request);
    const Clock::time_point end = Clock::now();
    if (!floor || floor->status != 200 || !subject || subject->status != 200) {
      state.SkipWithError("no answer came");
      return;
    }
    bytes = subject->body.size();
    floor_seconds += std::chrono::duration<double>(between - start).count();
    const double subject_part = std::chrono::duration<double>(end - between).count();
    subject_seconds += subject_part;
    state.SetIterationTime(subject_part);
  }
  if (floor_seconds <= 0 || subject_seconds <= 0) return;
  const double iterations = static_cast<double>(state.iterations());
  const double subject_per_job = subject_seconds * 1e6 / iterations / count;
  const double floor_per_job = floor_seconds * 1e6 / iterations / cupsd_jobs;
  state.counters["floor_us"] = floor_seconds * 1e6 / iterations;
  state.counters["x_floor"] = subject_seconds / floor_seconds;
  state.counters["us_per_job"] = subject_per_job;
  state.counters["floor_us_per_job"] = floor_per_job;
  state.counters["x_floor_per_job"] = subject_per_job / floor_per_job;
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["connections"] = program->client->Connections();
}
// The 20 ended jobs a printer keeps, and a table a thousand times as long.
BENCHMARK(BM_Ipp_Get_Jobs_Against_Cupsd)
    ->ArgName("jobs")
    ->Arg(20)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

}  // namespace
