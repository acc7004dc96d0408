// netprinter: a shared network printer simulated on the console.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/options.h"
#include "console/request_loop.h"
#include "journal/events.h"
#include "network/server.h"
#include "network/status_page.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "print/cancel.h"
#include "print/worker.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/job_table.h"
#include "store/token_list.h"
#include "util/text.h"
#include "util/visible_text.h"
#include "views/estimates.h"
#include "views/status.h"

namespace {

// The exit status once everything has been written: 1, with one message, when standard output
// could not be written.
int Finish(int status) {
  if (!platform::Output_Failed()) return status;
  platform::Write_Error(platform::Output_Failure());
  return 1;
}

// On a terminal, a word about names that the wait queue holds before this process has queued
// anything: they are jobs of an earlier run (or of another console on this folder), and while
// they are there they fill places of the queue.
void Hint_About_Old_Queue() {
  if (!platform::Error_Stream_Is_Terminal()) return;
  std::vector<std::string> names;
  if (!Look_At_Token_List(files::wait_queue, names).Ok()) return;
  if (names.empty()) return;
  // Three lines, so that the hint fits an 80-column terminal.
  platform::Hint("netprinter: " + std::string(files::wait_queue) + " already holds " +
                 util::Count_Of(static_cast<std::int64_t>(names.size()), "name", "names") + ",");
  platform::Hint("            from an earlier run or another console; if no netprinter is");
  platform::Hint("            printing them, 'netprinter --clear-queue' removes them");
}

// On a terminal, a word at once when the folder or a data file cannot be written, rather than at
// the first request that needs it: no job could then be charged or settled.
void Hint_About_Unwritable_Folder() {
  if (!platform::Error_Stream_Is_Terminal()) return;
  const auto hint = [](const std::string& what, const platform::Status& why) {
    platform::Hint("netprinter: warning: " + what + " cannot be written: " + why.Reason());
  };
  if (const platform::Status folder = platform::Writable("."); !folder.Ok()) {
    hint("this folder", folder);
  }
  for (const std::string& file : files::All()) {
    const platform::Status writable = platform::Writable(file);
    if (!writable.Ok() && writable.Error() != ENOENT) hint(file, writable);
  }
}

// --cancel N: cancels the job and says what came of it.
int Cancel_From_Command_Line(std::int64_t number) {
  const std::string job = "job " + std::to_string(number);
  std::string said;
  switch (Cancel_Job(number, std::nullopt, &said)) {
    case Cancel_Outcome::cancelled:
      platform::Write_Block(job + " cancelled\n");
      if (!said.empty()) platform::Write_Error("netprinter: " + said + "\n");
      return 0;
    case Cancel_Outcome::already_finished:
      platform::Write_Block(job + " has already finished\n");
      return 1;
    case Cancel_Outcome::no_such_job:
      platform::Write_Error("netprinter: no " + job + "\n");
      return 1;
    case Cancel_Outcome::requested:
      platform::Write_Block(job +
                            ": cancel requested; the netprinter printing it has not "
                            "answered yet\n");
      return 1;
    case Cancel_Outcome::not_written:
      platform::Write_Error("netprinter: cannot cancel " + job + ": " +
                            (said.empty() ? std::string(files::job_table) + " or " +
                                                files::wait_queue + " cannot be read or written"
                                          : said) +
                            "\n");
      if (Job_Table table; Is_Damaged_Table(Read_Job_Table(table))) Hint_About_Damaged_Table();
      return 1;
    case Cancel_Outcome::busy: break;  // only with a deadline, which this one has not
  }
  return 1;
}

// How long after the signal the process ends at the latest, whatever its threads wait for.
constexpr std::chrono::milliseconds end_limit(800);

// An interrupt, a termination or a hangup ends the console at once: every wait is cut short (a
// refill's pause, a wait for the folder lock, the next prompt), the request in hand stops at its
// next step, its workers stop, its unfinished jobs are cancelled and leave the queue, and the
// status tells which signal it was. When the folder lock cannot be had within the grace of the
// end (another process holds it), the jobs' ends stay unrecorded: the views then show them as
// lost. Past end_limit the process ends in any case.
void Start_Signal_Watch() {
  std::thread([] {
    const int signal = platform::Wait_For_End_Signal();
    platform::Request_End(signal);
    std::thread([] {
      platform::Sleep_For(end_limit);
      platform::End_Now();
    }).detach();
    const platform::End_Grace grace;
    Cancel_Own_Jobs_For_Good(signal == SIGINT    ? "SIGINT"
                             : signal == SIGTERM ? "SIGTERM"
                                                 : "SIGHUP");
    Stop_Panel();
    Close_Job_Log();
    platform::End_Now();
  }).detach();
}

int Run_Console(const Options& options) {
  // Held back before any thread starts, so that only the watch receives them.
  platform::Hold_End_Signals();
  if (!options.job_log.empty()) {
    std::string problem;
    if (!Open_Job_Log(options.job_log, problem)) {
      // A name from the environment is not on the command line: say where it came from.
      if (options.job_log_from_environment && !problem.empty() && problem.back() == '\n') {
        problem.insert(problem.size() - 1, " (NETPRINTER_JOB_LOG names it)");
      }
      platform::Write_Error(problem);
      return exit_usage;
    }
  }
  // Set before the network face serves: its admissions tell an administrator's ID by it.
  admin_prefix = options.admin_prefix;
  Set_Pacing(options.sleep_pacing ? Pacing::sleep : Pacing::spin);
  if (options.panel) {
    Panel_Addresses addresses;
    std::string error;
    const Panel_Naming naming{options.name, options.location, options.announce};
    if (!Start_Panel(options.panel_address, options.panel_port, naming, addresses, error)) {
      platform::Write_Error("netprinter: " + util::Visible_Text(error) + "\n");
      return 1;
    }
    platform::Write_Error("netprinter: status page at " + util::Visible_Text(addresses.url) + "\n");
    platform::Write_Error("netprinter: printer at " + util::Visible_Text(addresses.printer_uri) +
                          "\n");
    if (!network::Is_Loopback_Address(options.panel_address)) {
      platform::Write_Error(
          "netprinter: warning: the status page is readable by anyone who can "
          "reach " +
          util::Visible_Text(options.panel_address) + "\n");
    }
  }
  Hint_About_Old_Queue();
  Hint_About_Unwritable_Folder();
  Start_Signal_Watch();
  platform::Write_Block("Welcome to Network Printer\n");
  while (user_or_admin()) {
  }
  if (platform::End_Signal() != 0) Give_Up_And_Park();
  // The input has ended (or nobody can see the console any more): every admitted job, printing
  // or waiting, is printed to its end and settled. The network takes no new job meanwhile, so
  // none is started that the end of the program would cut short.
  Stop_Taking_Jobs();
  if (const int jobs = Own_Unfinished_Jobs(); jobs > 0) {
    platform::Hint("netprinter: waiting for " + util::Count_Of(jobs, "job", "jobs") +
                   " to finish printing");
  }
  Print_Remaining_Jobs();
  // A signal (a hangup ends the input too), or a data file that failed meanwhile, ends the
  // program from another thread, with its own status.
  if (platform::End_Signal() != 0 || platform::Closing()) Give_Up_And_Park();
  Stop_Panel();
  Close_Job_Log();
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  platform::Prepare_Process();
  Options options;
  const Environment environment{std::getenv("NETPRINTER_ADMIN_PREFIX"),
                                std::getenv("NETPRINTER_JOB_LOG")};
  if (!Parse_Options(argc, argv, environment, options)) return exit_usage;
  if (options.help) {
    platform::Write_Block(Help_Text());
    return Finish(exit_ok);
  }
  if (options.version) {
    platform::Write_Block(Version_Text());
    return Finish(exit_ok);
  }
  if (!options.directory.empty()) {
    if (const platform::Status changed = platform::Change_Directory(options.directory);
        !changed.Ok()) {
      platform::Write_Error("netprinter: cannot change to directory '" +
                            util::Visible_Text(options.directory) + "': " + changed.Reason() +
                            "\n");
      return exit_usage;
    }
  }
  switch (options.mode) {
    case Run_Mode::init: return Finish(Init_Data_Files());
    case Run_Mode::status: return Finish(Show_Status(options.json));
    case Run_Mode::estimate: return Finish(Show_Estimates(options.files, options.json));
    case Run_Mode::clear_queue: return Finish(Clear_Wait_Queue(options.all, options.force));
    case Run_Mode::cancel: return Finish(Cancel_From_Command_Line(options.cancel_job));
    case Run_Mode::console: break;
  }
  return Finish(Run_Console(options));
}
