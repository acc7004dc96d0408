#include "admission/admission.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/spool_files.h"
#include "print/dispatcher.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "state/codes.h"
#include "state/limits.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "store/stock.h"
#include "store/token_list.h"
#include "util/visible_text.h"

namespace {

bool From_Network(const Admission& admission) { return admission.request.from == Origin::network; }

// Adds `line` to the verdict, and shows it at once on the console that asked.
void Show(Admission& admission, Console_Line line) {
  if (admission.console) admission.console->Show(line);
  admission.verdict.lines.push_back(std::move(line));
}

// Ends the admission with `refusal`: the console shows its condition, and the event is noted.
void Refuse(Admission& admission, Refusal refusal, const std::string& id) {
  admission.verdict.refusal = refusal;
  if (const char code = Row_Of(refusal).condition; code != 0) {
    Show(admission, {.kind = Console_Line::Kind::refusal, .condition = code});
  }
  Event refused{.kind = Event_Kind::refused,
                .id = id,
                .file = admission.request.file,
                .via_ipp = From_Network(admission),
                .refusal = refusal};
  if (Is_Short_Of_Stock(refusal)) {
    refused.ink = admission.verdict.ink;
    refused.pages = admission.verdict.pages;
    refused.consumable = refusal == Refusal::short_of_ink ? "ink" : "paper";
  }
  Note_Event(std::move(refused));
}

// The job's record in the job table: waiting, or printing when a worker takes it at once.
Job New_Job(const Admission& admission, std::int64_t number, std::int32_t ink, std::int32_t pages,
            bool printing) {
  const Job_Request& request = admission.request;
  // A network client's job: its result file is named by its number and its name from now on.
  if (From_Network(admission)) {
    platform::Name_Spool_Result(request.file, Result_Name_Of_Job(number, request.name));
  }
  return {.number = number,
          .id = request.id,
          .file = request.file,
          .name = From_Network(admission) ? request.name : std::string(),
          .result = Result_Name(request.file),
          .admitted = Local_Time_Iso8601(),
          // A job that a worker takes at once begins to print as it is admitted.
          .started = printing ? Local_Time_Iso8601() : std::string(),
          .ink = ink,
          .pages = pages,
          .size = admission.length,
          .state = printing ? Job_State::printing : Job_State::waiting,
          .owner = platform::This_Process(),
          .via = From_Network(admission) ? "ipp" : "console"};
}

// Inside the folder lock: the job table as its hold read it, or as it is read now.
platform::Status Job_Table_Under_Hold(Admission& admission, Job_Table& table) {
  if (admission.table) {
    table = std::move(*admission.table);
    admission.table.reset();
    return {};
  }
  return Read_Job_Table(table);
}

// Inside the folder lock: records a network client's job that the stock does not cover as held,
// under its number, uncharged and out of the wait queue. A job held already (this is a later
// try) stays as it is, and is not noted again (`newly` false); one that ended meanwhile (another
// process cancelled it) is not held again.
Refusal Hold_Job(Admission& admission, Refusal shortage, bool& newly, platform::Status& failure) {
  Job_Table table;
  if (failure = Job_Table_Under_Hold(admission, table); !failure.Ok()) {
    failure = platform::Status::Failure(
        failure.Error(), std::string("cannot read ") + files::job_table + ": " + failure.Reason());
    return Refusal::cannot_write;
  }
  const std::int64_t number =
      admission.request.reserved != 0 ? admission.request.reserved : table.next++;
  const std::string consumable = shortage == Refusal::short_of_ink ? "ink" : "paper";
  newly = false;
  if (Job* record = table.Find(number)) {
    if (record->state != Job_State::held) return Refusal::job_ended;
    admission.verdict.job = number;
    admission.verdict.held = true;
    if (record->waiting_for == consumable) {
      admission.verdict.record = *record;
      return Refusal::none;
    }
    record->waiting_for = consumable;
  } else {
    Job job = New_Job(admission, number, admission.verdict.ink, admission.verdict.pages, false);
    job.state = Job_State::held;
    job.waiting_for = consumable;
    table.jobs.push_back(std::move(job));
    newly = true;
  }
  if (failure = Write_Job_Table(table); !failure.Ok()) {
    admission.verdict.held = false;
    return Refusal::cannot_write;
  }
  admission.verdict.job = number;
  admission.verdict.held = true;
  admission.verdict.record = *table.Find(number);
  return Refusal::none;
}

}  // namespace

Verdict Admit_Job(const Job_Request& request, Admission_Console* console) {
  Admission admission{.request = request, .console = console};
  if (User_Check(admission) && Queue_Check(admission)) {
    Calculate_Consumables(admission);
    Compare_Consumables(admission, admission.verdict.ink, admission.verdict.pages);
  }
  return std::move(admission.verdict);
}

bool User_Check(Admission& admission) {
  const std::string& id = admission.request.id;
  // A scan of the registry as a stream, welcoming every match as it is found.
  Token_Reader registry;
  Open_Registry(registry);
  const Console_Line welcome{.kind = Console_Line::Kind::welcome, .id = id};
  const std::int64_t matches = registry.Count_Entries(id, [&] {
    if (admission.console) admission.console->Show(welcome);
  });
  if (matches > 0) {
    admission.verdict.lines.push_back(welcome);
    admission.verdict.lines.back().count = matches;
  }
  if (matches == 0) {
    Refuse(admission, Refusal::unregistered, id);
    return false;
  }
  if (admission.console) admission.console->Registered(id);
  return true;
}

bool Queue_Check(Admission& admission) {
  // A full queue already refuses the job, so the reading stops when the queue is seen full.
  constexpr std::size_t full = queue_admits_up_to + 1;
  std::vector<std::string>& names = admission.queue;
  names.clear();
  Token_Reader queue;
  if (const platform::Status opened = queue.Open(files::wait_queue, "r+"); !opened.Ok()) {
    // A missing queue is created empty (another process may just have created it); one that is
    // there but cannot be read is never truncated.
    const platform::Status created =
        opened.Error() == ENOENT ? platform::Create_New_File(files::wait_queue, "") : opened;
    if (platform::Is_Untrusted_Link(created))
      platform::Fatal("netprinter: " + created.Reason() + "\n");
    if (!created.Ok() && created.Error() != EEXIST) {
      const std::string reason =
          platform::Kind_Of(files::wait_queue) == platform::File_Kind::dangling_link
              ? "it is a symbolic link to nothing"
              : created.Reason();
      platform::Fatal(std::string("netprinter: cannot open or create ") + files::wait_queue + ": " +
                      reason + "\n");
    }
  } else {
    for (std::string_view name; names.size() < full && queue.Next(name);) {
      names.emplace_back(name);
    }
    if (queue.Failed()) {
      platform::Fatal(std::string("netprinter: cannot read ") + files::wait_queue + ": " +
                      queue.Read_Failure().Reason() + "\n");
    }
    Tell_Overlong(files::wait_queue, queue.Overlong_Entries());
  }
  if (admission.console) admission.console->Queue_Read(names);
  if (names.size() > queue_admits_up_to) {
    Refuse(admission, Refusal::queue_full, admission.request.id);
    return false;
  }
  return true;
}

bool Compare_Consumables(Admission& admission, std::int32_t ink, std::int32_t pages) {
  const std::string& id = admission.request.id;
  Show(admission, {.kind = Console_Line::Kind::need, .ink = ink, .pages = pages});
  // The check, the queue's append and the charge are one read-modify-write under the folder
  // lock, so that no other process takes the stock or the queue's last place in between; what
  // it comes to is shown once the lock is let go.
  Refusal refusal = Refusal::none;
  platform::Status failure;
  bool newly_held = false;
  {
    Data_Hold hold("admitting a job", admission.request.deadline);
    if (!hold.Held()) {
      // A network client's job whose deadline came first: nothing was charged or written, and
      // the client is told the printer is busy, to try again.
      Refuse(admission, Refusal::busy, id);
      return false;
    }
    admission.table = hold.Take_Job_Table();
    admission.stock = Read_Stock_Pair("r+", files::cannot_open_input);
    if (admission.stock.ink < ink) {
      refusal = Refusal::short_of_ink;
    } else if (admission.stock.paper < pages) {
      refusal = Refusal::short_of_paper;
    } else {
      refusal = Update_Queue(admission, ink, pages, failure);
    }
    // A job that even a full stock would not cover can never print, and is refused.
    if (Is_Short_Of_Stock(refusal) && admission.request.hold_when_short && ink <= ink_limit &&
        pages <= paper_limit) {
      refusal = Hold_Job(admission, refusal, newly_held, failure);
    }
    admission.table.reset();
  }
  if (refusal == Refusal::cannot_write) {
    platform::Write_Error("netprinter: the job for " + util::Visible_Text(admission.request.file) +
                          " is refused and nothing is charged: " + failure.Reason() + "\n");
    if (Is_Damaged_Table(failure)) Hint_About_Damaged_Table();
    admission.verdict.reason = failure.Reason();
  }
  if (refusal != Refusal::none) {
    Refuse(admission, refusal, id);
    return false;
  }
  Verdict& verdict = admission.verdict;
  if (verdict.held) {
    // Noted once, when it is first held; a later try that finds the stock still short is quiet.
    if (newly_held) {
      Note_Event({.kind = Event_Kind::held,
                  .id = id,
                  .file = admission.request.file,
                  .ink = ink,
                  .pages = pages,
                  .consumable = admission.stock.ink < ink ? "ink" : "paper",
                  .job = verdict.job,
                  .via_ipp = true});
    }
    return false;
  }
  if (verdict.printing) {
    Show(admission, {.kind = Console_Line::Kind::printing,
                     .id = id,
                     .ink = ink,
                     .pages = pages,
                     .stock = admission.stock});
  }
  Dispatch_Admitted({.number = verdict.job,
                     .file = admission.request.file,
                     .user = id,
                     .ink = ink,
                     .pages = pages,
                     .length = admission.length,
                     .text = admission.text,
                     .quiet = From_Network(admission)});
  return true;
}

// Appends the job to the wait queue and the job table and, when a worker will take it at once,
// charges it. Every file is written out before any replaces its old one, so that a disk that
// cannot take one leaves them all as they were. Then the table comes first, so that nothing is
// ever done that it does not record: the job, charging from the stock as it is; the charge; the
// queue's entry; and the job again, charged. Killed between two of these, the table holds a job
// that the views show as lost, and the next hold of the folder lock settles its charge by the
// stock (Settle_Interrupted_Charges).
Refusal Update_Queue(Admission& admission, std::int32_t ink, std::int32_t pages,
                     platform::Status& failure) {
  const std::string& file = admission.request.file;
  std::vector<std::string>& queue_names = admission.queue;
  Read_Wait_Queue(queue_names);
  // Another process may have filled the queue since the capacity check.
  if (queue_names.size() > queue_admits_up_to) {
    if (admission.console) admission.console->Queue_Read(queue_names);
    return Refusal::queue_full;
  }
  Job_Table table;
  if (failure = Job_Table_Under_Hold(admission, table); !failure.Ok()) {
    failure = platform::Status::Failure(
        failure.Error(), std::string("cannot read ") + files::job_table + ": " + failure.Reason());
    if (admission.console) admission.console->Queue_Read(queue_names);
    return Refusal::cannot_write;
  }
  const bool charge = current_print.load() < 2;
  const Job_Table before = table;
  // A number reserved before the document came is the job's; any other is the next.
  const std::int64_t number =
      admission.request.reserved != 0 ? admission.request.reserved : table.next++;
  // A held job is admitted in its record's place, keeping the time it was accepted, and goes to
  // the end of the table (its order is that of the queue it joins now).
  std::string accepted;
  if (auto held = std::ranges::find(table.jobs, number, &Job::number); held != table.jobs.end()) {
    if (held->state != Job_State::held) {
      if (admission.console) admission.console->Queue_Read(queue_names);
      return Refusal::job_ended;
    }
    accepted = held->admitted;
    table.jobs.erase(held);
  }
  table.jobs.push_back(New_Job(admission, number, ink, pages, charge));
  if (!accepted.empty()) table.jobs.back().admitted = accepted;
  // The stock as the comparison read it, under the same hold of the folder lock.
  if (charge) table.jobs.back().charging_from = admission.stock;
  platform::Rewrite recorded(files::job_table);
  recorded.Write(Job_Table_Text(table));
  table.jobs.back().charging_from.reset();
  table.jobs.back().charged = charge;
  std::optional<platform::Rewrite> charged;
  if (charge) charged.emplace(files::job_table).Write(Job_Table_Text(table));

  queue_names.push_back(file);
  platform::Rewrite queue(files::wait_queue);
  failure = Write_Token_List_Into(queue, files::wait_queue, queue_names);
  if (failure.Ok()) failure = queue.Prepare();
  if (failure.Ok()) failure = recorded.Prepare();
  if (failure.Ok() && charged) failure = charged->Prepare();
  if (failure.Ok()) failure = recorded.Commit();
  if (!failure.Ok()) {
    queue_names.pop_back();
    if (admission.console) admission.console->Queue_Read(queue_names);
    return Refusal::cannot_write;
  }
  // The charge, from the stock that the comparison read under this hold.
  if (charge) failure = Deduct_From_Stock(admission.stock, ink, pages);
  bool undo_charge = false;
  if (failure.Ok()) {
    failure = queue.Commit();
    undo_charge = charge && !failure.Ok();
  }
  if (!failure.Ok()) {
    queue_names.pop_back();
    if (admission.console) admission.console->Queue_Read(queue_names);
    // The charge is taken back; a stock that cannot be put back as it was ends the process
    // rather than leave a charge for a job that nobody will print.
    const platform::Status undone =
        undo_charge ? Recalculate_Con_Requeue(-ink, -pages, file, settlement::deduct)
                    : platform::Status();
    if (!undone.Ok()) {
      platform::Fatal("netprinter: " + failure.Reason() + "; and the charge for " +
                      util::Visible_Text(file) + " cannot be taken back: " + undone.Reason() +
                      "\n");
    }
    // The table as it was, so that it never holds a job that nobody prints; when even that
    // cannot be written, the job is recorded as unprinted at the next hold that can.
    if (!Write_Job_Table(before).Ok()) {
      Owe_Job_Record(number, [ended = Local_Time_Iso8601()](Job& job) {
        job.state = Job_State::unprinted;
        job.ended = ended;
      });
    }
    return Refusal::cannot_write;
  }
  if (admission.console) admission.console->Queue_Read(queue_names);
  // Not written, the job stays charging in the table until the next hold settles it by the
  // stock, which holds the charge now.
  if (charged) (void)charged->Commit();
  admission.verdict.job = number;
  admission.verdict.printing = charge;
  admission.verdict.record = std::move(table.jobs.back());
  return Refusal::none;
}
