// The cost of one Get-Printer-Attributes answer, against the least each kind of work can cost:
// - in process, the service's whole path (reading the request with libcups, its checks, the
//   printer's facts from the data files and the job table, the attributes, the response written
//   by libcups) against libcups writing the same response alone, already built;
// - over HTTP, a POST of the request to the running program on a connection kept from one
//   request to the next, as a spooler's backend asks it, against a minimal server (plain sockets,
//   one blocking thread in this process) that reads each request with its body and answers it
//   with the program's own answer, byte for byte, on its kept connection.
//
// A Print-Job is timed the same way over HTTP: a one-line text for a registered user, admitted
// and answered, against the minimal server giving the program's first answer to it. Each job is
// cancelled after its answer, untimed, so that every Print-Job finds the queue as the first did.
//
// The same Print-Job, of a 1 KiB text, is timed against a private cupsd of this run's own (on a
// loopback port, with a raw queue that accepts jobs and holds them, stopped): the spooler's
// admission of the same document on its own kept connection. Each job, the program's and the
// spooler's, is cancelled after its answer, untimed.
//
// Each iteration runs the floor and then the subject, so a busy moment falls on both alike. The
// time reported is the subject's; the counters give the floor's time and x_floor.
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <cups/ipp.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "against_floor.h"
#include "minimal_server.h"
#include "network/ipp_message.h"
#include "network/ipp_printer.h"
#include "network/ipp_service.h"
#include "store/job_table.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

void Write_Data(const std::string& dir) {
  std::filesystem::create_directories(dir);
  testing_support::Write_File(dir + "/consumables.txt", "2486 87");
  testing_support::Write_File(dir + "/registereduser.txt", "kim\nlee");
  testing_support::Write_File(dir + "/waitqueue.txt", "");
}

// `count` ended jobs in the job table, as a printer in use holds them.
void Write_Ended_Jobs(int count) {
  Job_Table table;
  for (int n = 1; n <= count; ++n) {
    Job job;
    job.number = n;
    job.id = n % 2 ? "kim" : "lee";
    job.file = "ipp-1234-" + std::to_string(n) + ".txt";
    job.name = "letter " + std::to_string(n) + ".pdf";
    job.result = "result_of_" + std::to_string(n) + "-letter_" + std::to_string(n) + ".pdf";
    job.admitted = "2026-12-31T10:00:00+00:00";
    job.ended = "2026-12-31T10:00:09+00:00";
    job.ink = 120;
    job.pages = 3;
    job.pages_done = 3;
    job.size = 400;
    job.state = Job_State::done;
    job.via = "ipp";
    job.charged = true;
    table.jobs.push_back(job);
  }
  table.next = count + 1;
  (void)Write_Job_Table(table);
}

// The data files as they stand between jobs: written a while ago.
void Age_Data_Files() {
  const auto before = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10);
  for (const char* file : {"consumables.txt", "jobs.json"}) {
    std::error_code ignored;
    std::filesystem::last_write_time(file, before, ignored);
  }
}

std::string Request_Bytes(const std::string& uri) {
  testing_support::Ipp_Message request =
      testing_support::Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim");
  return testing_support::Ipp_Body(request.get());
}

void BM_Ipp_Printer_Attributes_In_Process(benchmark::State& state) {
  const std::filesystem::path home = std::filesystem::current_path();
  const std::string dir = (home / "ipp_bench").string();
  Write_Data(dir);
  std::filesystem::current_path(dir);
  Write_Ended_Jobs(static_cast<int>(state.range(0)));
  Age_Data_Files();
  const std::string uri = "ipp://127.0.0.1:8631/ipp/print";
  ipp::Set_Printer_Identity(
      {uri, "http://127.0.0.1:8631/", ipp::Folder_Uuid(), std::time(nullptr)});
  const std::string request = Request_Bytes(uri);
  // The floor's response: the service's own, read back into a message once.
  ipp::Read_Message_Result built = ipp::Read_Message(ipp::Take_Request(request).answer);
  if (built.outcome != ipp::Read_Outcome::whole) {
    state.SkipWithError("the service gave no response");
    std::filesystem::current_path(home);
    return;
  }
  bench::Against_Floor(
      state, [&] { return ipp::Message_Bytes(built.message.get()).size(); },
      [&] { return ipp::Take_Request(request).answer.size(); }, "answer_bytes");
  std::filesystem::current_path(home);
}
// With no job table, and with the 20 ended jobs of a printer in use.
BENCHMARK(BM_Ipp_Printer_Attributes_In_Process)
    ->ArgName("jobs")
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

struct Served_Program {
  std::unique_ptr<testing_support::Program_Session> session;
  std::unique_ptr<testing_support::Http_Client> client;
  std::unique_ptr<bench::Minimal_Server> minimal;
  std::unique_ptr<testing_support::Http_Client> minimal_client;
  std::string request;
  std::uint16_t port = 0;
};

Served_Program* Start_Served() {
  static Served_Program served = [] {
    Served_Program program;
    const std::string dir = (std::filesystem::current_path() / "ipp_bench_served").string();
    Write_Data(dir);
    program.session =
        std::make_unique<testing_support::Program_Session>(testing_support::Program_Call{
            .args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 3600});
    const std::optional<std::uint16_t> port = testing_support::Wait_For_Panel(*program.session);
    if (!port) return program;
    program.port = *port;
    program.request = Request_Bytes("ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print");
    program.client = std::make_unique<testing_support::Http_Client>("127.0.0.1", *port);
    const std::optional<testing_support::Http_Answer> first =
        program.client->Post("/ipp/print", "application/ipp", program.request);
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

void BM_Ipp_Printer_Attributes_Served(benchmark::State& state) {
  Served_Program* served = Start_Served();
  if (!served) {
    state.SkipWithError("the program did not start its printer");
    return;
  }
  const auto post = [&](testing_support::Http_Client& client) -> std::size_t {
    const std::optional<testing_support::Http_Answer> got =
        client.Post("/ipp/print", "application/ipp", served->request);
    return got && got->status == 200 ? got->body.size() : 0;
  };
  bench::Against_Floor(
      state, [&] { return post(*served->minimal_client); }, [&] { return post(*served->client); },
      "answer_bytes");
  state.counters["connections"] = served->client->Connections();
}
BENCHMARK(BM_Ipp_Printer_Attributes_Served)->Unit(benchmark::kMicrosecond)->UseManualTime();

// A cupsd of the benchmark's own (logging as installed, at warn) with a driverless queue of the
// served program, as a desktop adds it, asked the same request for its queue on a kept
// connection.
struct Cupsd_Queue {
  std::unique_ptr<testing_support::Private_Cupsd> cupsd;
  std::unique_ptr<testing_support::Http_Client> client;
  std::string request;
  std::uint16_t port = 0;
  std::string why_not;
};

Cupsd_Queue* Start_Cupsd(const Served_Program& served) {
  static Cupsd_Queue queue = [&] {
    Cupsd_Queue made;
    if (!testing_support::Cupsd_Installed()) {
      made.why_not = "cupsd is missing: install cups-daemon";
      return made;
    }
    const std::string root = (std::filesystem::current_path() / "ipp_bench_cupsd").string();
    std::filesystem::create_directories(root);
    made.cupsd = std::make_unique<testing_support::Private_Cupsd>(root, "", "warn", 3600);
    if (!made.cupsd->Ready()) {
      made.why_not = "the private cupsd did not start";
      return made;
    }
    const std::string printer_uri = ippGetString(
        ippFindAttribute(testing_support::Read_Ipp_Reply(200, served.request).response.get(),
                         "printer-uri", IPP_TAG_URI),
        0, nullptr);
    const testing_support::Program_Run added =
        testing_support::Run_Program({.args = {"-h", made.cupsd->Host(), "-p", "np", "-E", "-v",
                                               printer_uri, "-m", "everywhere"},
                                      .dir = root,
                                      .time_limit_seconds = 60,
                                      .program = "/usr/sbin/lpadmin"});
    // The queue is driverless once cupsd has made its PPD of the printer's answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (added.status == 0 && !std::filesystem::exists(root + "/ppd/np.ppd") &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (added.status != 0 || !std::filesystem::exists(root + "/ppd/np.ppd")) {
      made.why_not = "lpadmin made no driverless queue: " + added.err;
      return made;
    }
    const std::string port = made.cupsd->Host().substr(made.cupsd->Host().find(':') + 1);
    made.request = Request_Bytes("ipp://127.0.0.1:" + port + "/printers/np");
    made.port = static_cast<std::uint16_t>(std::stoi(port));
    made.client = std::make_unique<testing_support::Http_Client>("127.0.0.1", made.port);
    return made;
  }();
  return &queue;
}

void BM_Ipp_Printer_Attributes_Against_Cupsd(benchmark::State& state) {
  Served_Program* served = Start_Served();
  if (!served) {
    state.SkipWithError("the program did not start its printer");
    return;
  }
  Cupsd_Queue* queue = Start_Cupsd(*served);
  if (!queue->client) {
    state.SkipWithError(queue->why_not.c_str());
    return;
  }
  const auto post = [](testing_support::Http_Client& client, const std::string& path,
                       const std::string& request) -> std::size_t {
    const std::optional<testing_support::Http_Answer> got =
        client.Post(path, "application/ipp", request);
    return got && got->status == 200 ? got->body.size() : 0;
  };
  bench::Against_Floor(
      state, [&] { return post(*queue->client, "/printers/np", queue->request); },
      [&] { return post(*served->client, "/ipp/print", served->request); }, "answer_bytes");
  state.counters["cupsd_connections"] = queue->client->Connections();
}
BENCHMARK(BM_Ipp_Printer_Attributes_Against_Cupsd)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same pair asked through libcups' own client, as CUPS' ipp backend asks a printer: one kept
// connection to each, the request written and the response read by libcups (cupsDoRequest).
struct Cups_Connection {
  explicit Cups_Connection(std::uint16_t port)
      : http(httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000,
                          nullptr)) {}
  ~Cups_Connection() {
    if (http) httpClose(http);
  }
  Cups_Connection(const Cups_Connection&) = delete;
  Cups_Connection& operator=(const Cups_Connection&) = delete;
  http_t* http;
};

void BM_Ipp_Printer_Attributes_Against_Cupsd_By_Libcups(benchmark::State& state) {
  Served_Program* served = Start_Served();
  if (!served) {
    state.SkipWithError("the program did not start its printer");
    return;
  }
  Cupsd_Queue* queue = Start_Cupsd(*served);
  if (!queue->client) {
    state.SkipWithError(queue->why_not.c_str());
    return;
  }
  Cups_Connection program(served->port);
  Cups_Connection cupsd(queue->port);
  if (!program.http || !cupsd.http) {
    state.SkipWithError("libcups did not connect");
    return;
  }
  const auto ask = [](Cups_Connection& to, const std::string& request,
                      const char* path) -> std::size_t {
    // cupsDoRequest takes the request it is given, made afresh each time, and frees it.
    ipp_t* response = cupsDoRequest(to.http, ipp::Read_Message(request).message.release(), path);
    const bool ok = response && ippGetStatusCode(response) == IPP_STATUS_OK;
    const std::size_t size = ok ? ippLength(response) : 0;
    ippDelete(response);
    return size;
  };
  bench::Against_Floor(
      state, [&] { return ask(cupsd, queue->request, "/printers/np"); },
      [&] { return ask(program, served->request, "/ipp/print"); }, "answer_bytes");
}
BENCHMARK(BM_Ipp_Printer_Attributes_Against_Cupsd_By_Libcups)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The printer's Print-Job: each job admitted, answered and then (untimed) cancelled. Each run
// has a program and a folder of its own, with a full tray, so that every job finds the same
// stock and a job table of the same length.
void BM_Ipp_Print_Job_Served(benchmark::State& state) {
  const std::string dir = (std::filesystem::current_path() / "ipp_bench_print").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  testing_support::Write_File(dir + "/consumables.txt", "3000 100");
  testing_support::Write_File(dir + "/registereduser.txt", "kim\nlee");
  testing_support::Write_File(dir + "/waitqueue.txt", "");
  testing_support::Program_Session session(
      testing_support::Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 600});
  const std::optional<std::uint16_t> port = testing_support::Wait_For_Panel(session);
  if (!port) {
    state.SkipWithError("the program did not start its printer");
    return;
  }
  testing_support::Http_Client client("127.0.0.1", *port);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print";
  testing_support::Ipp_Message print = testing_support::Ipp_Request(IPP_OP_PRINT_JOB, uri, "kim");
  ippAddString(print.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "text/plain");
  const std::string body = testing_support::Ipp_Body(print.get(), "one line to print\n");
  int job = 0;
  // Prints once, keeping the job's number: the answer's size, or 0 when it was not admitted.
  const auto post = [&](testing_support::Http_Client& to) -> std::size_t {
    const std::optional<testing_support::Http_Answer> got =
        to.Post("/ipp/print", "application/ipp", body);
    if (!got || got->status != 200) return 0;
    const testing_support::Ipp_Reply reply =
        testing_support::Read_Ipp_Reply(got->status, got->body);
    if (reply.Status() != IPP_STATUS_OK) return 0;
    job = reply.Integer("job-id").value_or(0);
    return got->body.size();
  };
  // Cancels the last job; one that has printed already is as good.
  const auto cancel = [&] {
    testing_support::Ipp_Message request =
        testing_support::Ipp_Request(IPP_OP_CANCEL_JOB, uri, "kim");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    const std::optional<testing_support::Ipp_Reply> got =
        testing_support::Post_Ipp(client, request.get());
    return got &&
           (got->Status() == IPP_STATUS_OK || got->Status() == IPP_STATUS_ERROR_NOT_POSSIBLE);
  };
  const std::optional<testing_support::Http_Answer> first =
      client.Post("/ipp/print", "application/ipp", body);
  if (!first || first->status != 200 ||
      testing_support::Read_Ipp_Reply(first->status, first->body).Status() != IPP_STATUS_OK) {
    state.SkipWithError("the program did not admit the first job");
    return;
  }
  job = testing_support::Read_Ipp_Reply(first->status, first->body).Integer("job-id").value_or(0);
  if (!cancel()) {
    state.SkipWithError("the program did not cancel the first job");
    return;
  }
  bench::Minimal_Server minimal(bench::Wire_Form(*first));
  testing_support::Http_Client minimal_client("127.0.0.1", minimal.Port());
  bench::Against_Floor(
      state,
      [&]() -> std::size_t {
        const std::optional<testing_support::Http_Answer> got =
            minimal_client.Post("/ipp/print", "application/ipp", body);
        return got && got->status == 200 ? got->body.size() : 0;
      },
      [&] { return post(client); }, "answer_bytes", cancel);
}
// A fixed count, so that every run's jobs meet a job table of the same length (and the tray
// holds a sheet for each).
BENCHMARK(BM_Ipp_Print_Job_Served)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);

// A text of 1 KiB: words and line feeds, as a letter is.
std::string Kilobyte_Text() {
  std::string text;
  const char* words[] = {"Dear", "kim,", "the", "paper", "and", "ink", "arrived", "today."};
  for (int n = 0; text.size() < 1024; ++n) {
    text += words[n % 8];
    text += n % 9 == 8 ? '\n' : ' ';
  }
  text.resize(1023);
  return text + '\n';
}

// A Print-Job of `document` for kim to `uri`.
std::string Print_Job_Body(const std::string& uri, const std::string& document) {
  testing_support::Ipp_Message print = testing_support::Ipp_Request(IPP_OP_PRINT_JOB, uri, "kim");
  ippAddString(print.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "letter");
  ippAddString(print.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "text/plain");
  return testing_support::Ipp_Body(print.get(), document);
}

// A Cancel-Job of job `job` for kim at `uri`.
std::string Cancel_Job_Body(const std::string& uri, int job) {
  testing_support::Ipp_Message cancel = testing_support::Ipp_Request(IPP_OP_CANCEL_JOB, uri, "kim");
  ippAddInteger(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  return testing_support::Ipp_Body(cancel.get());
}

// Posts an IPP request to `path`: the response, or nothing when no answer came.
std::optional<testing_support::Ipp_Reply> Post_To(testing_support::Http_Client& client,
                                                  const std::string& path,
                                                  const std::string& body) {
  const std::optional<testing_support::Http_Answer> got =
      client.Post(path, "application/ipp", body);
  if (!got) return std::nullopt;
  return testing_support::Read_Ipp_Reply(got->status, got->body);
}

// The program's Print-Job of a 1 KiB text against a private cupsd's Print-Job of the same text
// to a raw queue that accepts jobs and holds them (stopped), each on a connection kept from
// request to request, in the same run: x_floor is the program's time over cupsd's. The time is
// until the whole answer has come; the program's pacing of the print is not part of it (its job
// prints after the answer, and is cancelled, untimed, as the spooler's is).
void BM_Ipp_Print_Job_Against_Cupsd(benchmark::State& state) {
  if (!testing_support::Cupsd_Installed()) {
    state.SkipWithError("cupsd is not installed");
    return;
  }
  const std::filesystem::path home = std::filesystem::current_path();
  const std::string dir = (home / "ipp_bench_against_cupsd").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/folder");
  std::filesystem::create_directories(dir + "/cups");
  testing_support::Write_File(dir + "/folder/consumables.txt", "100000 10000");
  testing_support::Write_File(dir + "/folder/registereduser.txt", "kim\nlee");
  testing_support::Write_File(dir + "/folder/waitqueue.txt", "");
  testing_support::Program_Session session(testing_support::Program_Call{
      .args = {"--panel=0", "--no-announce"}, .dir = dir + "/folder", .time_limit_seconds = 600});
  const std::optional<std::uint16_t> port = testing_support::Wait_For_Panel(session);
  if (!port) {
    state.SkipWithError("the program did not start its printer");
    return;
  }
  testing_support::Private_Cupsd cupsd(dir + "/cups");
  if (!cupsd.Ready()) {
    state.SkipWithError("the private cupsd did not start");
    return;
  }
  const auto tool = [&](const char* program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-h", cupsd.Host()});
    return testing_support::Run_Program(
               {.args = std::move(args), .dir = dir, .time_limit_seconds = 60, .program = program})
        .status;
  };
  // A raw queue that takes jobs and keeps them: accepting, but stopped, so no backend runs.
  if (tool("/usr/sbin/lpadmin", {"-p", "hold", "-v", "file:///dev/null", "-m", "raw"}) != 0 ||
      tool("/usr/sbin/cupsaccept", {"hold"}) != 0 || tool("/usr/sbin/cupsdisable", {"hold"}) != 0) {
    state.SkipWithError(("the private cupsd made no queue: " + cupsd.Error_Log()).c_str());
    return;
  }
  const std::string text = Kilobyte_Text();
  const std::string our_uri = "ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print";
  const std::string cups_uri = "ipp://" + cupsd.Host() + "/printers/hold";
  const std::string our_print = Print_Job_Body(our_uri, text);
  const std::string cups_print = Print_Job_Body(cups_uri, text);
  testing_support::Http_Client ours("127.0.0.1", *port);
  const std::string::size_type colon = cupsd.Host().find(':');
  testing_support::Http_Client theirs(
      "127.0.0.1", static_cast<std::uint16_t>(std::stoi(cupsd.Host().substr(colon + 1))));
  int our_job = 0;
  int cups_job = 0;
  const auto print = [](testing_support::Http_Client& to, const std::string& path,
                        const std::string& body, int& job) -> std::size_t {
    const std::optional<testing_support::Ipp_Reply> got = Post_To(to, path, body);
    if (!got || got->Status() != IPP_STATUS_OK) return 0;
    job = got->Integer("job-id").value_or(0);
    return job > 0 ? 1 : 0;
  };
  const auto cancel = [](testing_support::Http_Client& to, const std::string& path,
                         const std::string& uri, int job) {
    const std::optional<testing_support::Ipp_Reply> got =
        Post_To(to, path, Cancel_Job_Body(uri, job));
    return got &&
           (got->Status() == IPP_STATUS_OK || got->Status() == IPP_STATUS_ERROR_NOT_POSSIBLE);
  };
  // One of each first, untimed: the connections are made and each side has its files in place.
  if (!print(ours, "/ipp/print", our_print, our_job) ||
      !cancel(ours, "/ipp/print", our_uri, our_job)) {
    state.SkipWithError("the program did not admit and cancel the first job");
    return;
  }
  if (!print(theirs, "/printers/hold", cups_print, cups_job) ||
      !cancel(theirs, "/printers/hold", cups_uri, cups_job)) {
    state.SkipWithError(("cupsd did not admit and cancel the first job: " + cupsd.Error_Log())
                            .substr(0, 4000)
                            .c_str());
    return;
  }
  bench::Against_Floor(
      state, [&] { return print(theirs, "/printers/hold", cups_print, cups_job); },
      [&] { return print(ours, "/ipp/print", our_print, our_job); }, "job_admitted",
      [&] {
        return cancel(ours, "/ipp/print", our_uri, our_job) &&
               cancel(theirs, "/printers/hold", cups_uri, cups_job);
      });
  state.counters["connections"] = ours.Connections() + theirs.Connections();
}
// A fixed count, as for the Print-Job above; both sides keep at most that many ended jobs.
BENCHMARK(BM_Ipp_Print_Job_Against_Cupsd)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100);

}  // namespace
