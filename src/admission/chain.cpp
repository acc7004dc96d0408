#include "admission/chain.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admission/estimate.h"
#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/spool_files.h"
#include "print/dispatcher.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "store/stock.h"
#include "store/token_list.h"
#include "util/visible_text.h"

int Divide_User_Input(const std::string& id, const std::string& txtfile) {
  pt.current_file = txtfile;
  pt.current_refusal.clear();
  pt.current_short_of.clear();
  pt.current_text.reset();
  if (!User_Check(id) || !Queue_Check()) return 0;
  Calculate_Consumables();
  Compare_Consumables(current_ink_info, current_page_info);
  pt.current_text.reset();  // an admitted job holds its own
  return 0;
}

bool User_Check(const std::string& id) {
  // A scan of the registry as a stream, welcoming every match as it is found.
  Token_Reader registry;
  Open_Registry(registry);
  const std::int64_t matches = registry.Count_Entries(id, [&id] {
    platform::Write_Block("Welcome " + id + ", We check about if print is possible.\n");
  });
  if (matches == 0) {
    Make_User_Condition(condition::not_registered);
    pt.current_refusal = "unregistered";
    Note_Event({.kind = Event_Kind::refused,
                .id = id,
                .file = pt.current_file,
                .reason = pt.current_refusal,
                .via_ipp = pt.current_quiet});
    return false;
  }
  pt.current_user = id;
  return true;
}

bool Queue_Check() {
  // A full queue already refuses the job, so the reading stops when the queue is seen full.
  constexpr std::size_t full = queue_admits_up_to + 1;
  pt.queue.clear();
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
    for (std::string_view name; pt.queue.size() < full && queue.Next(name);) {
      pt.queue.emplace_back(name);
    }
    if (queue.Failed()) {
      platform::Fatal(std::string("netprinter: cannot read ") + files::wait_queue + ": " +
                      queue.Read_Failure().Reason() + "\n");
    }
    Tell_Overlong(files::wait_queue, queue.Overlong_Entries());
  }
  if (pt.queue.size() > queue_admits_up_to) {
    Make_User_Condition(condition::queue_full);
    pt.current_refusal = "queue_full";
    Note_Event({.kind = Event_Kind::refused,
                .id = pt.current_user,
                .file = pt.current_file,
                .reason = pt.current_refusal,
                .via_ipp = pt.current_quiet});
    return false;
  }
  return true;
}

namespace {

void Refuse(Admission outcome, std::int32_t ink, std::int32_t pages,
            const platform::Status& failure) {
  Event refused{.kind = Event_Kind::refused,
                .id = pt.current_user,
                .file = pt.current_file,
                .via_ipp = pt.current_quiet};
  switch (outcome) {
    case Admission::short_of_stock:
      Make_User_Condition(condition::no_consumables);
      refused.reason = "no_consumables";
      refused.ink = ink;
      refused.pages = pages;
      refused.consumable = pt.current_short_of;
      break;
    case Admission::queue_full:
      Make_User_Condition(condition::queue_full);
      refused.reason = "queue_full";
      break;
    default:
      platform::Write_Error("netprinter: the job for " + util::Visible_Text(pt.current_file) +
                            " is refused and nothing is charged: " + failure.Reason() + "\n");
      if (Is_Damaged_Table(failure)) Hint_About_Damaged_Table();
      refused.reason = "cannot_write";
      break;
  }
  pt.current_refusal = refused.reason;
  Note_Event(std::move(refused));
}

}  // namespace

int Compare_Consumables(std::int32_t ink, std::int32_t pages) {
  platform::Write_Block("Your file need Ink " + std::to_string(ink) + ", and Paper " +
                        std::to_string(pages) + "\n");
  // The check, the queue's append and the charge are one read-modify-write under the folder
  // lock, so that no other process takes the stock or the queue's last place in between; what
  // it comes to is shown once the lock is let go.
  Admission outcome = Admission::short_of_stock;
  Stock_Pair stock;
  platform::Status failure;
  {
    Data_Hold hold("admitting a job", pt.current_deadline);
    if (!hold.Held()) {
      // A network client's job whose deadline came first: nothing was charged or written, and
      // the client is told the printer is busy, to try again.
      pt.current_refusal = "busy";
      Note_Event({.kind = Event_Kind::refused,
                  .id = pt.current_user,
                  .file = pt.current_file,
                  .reason = pt.current_refusal,
                  .via_ipp = pt.current_quiet});
      return 0;
    }
    stock = Read_Stock_Pair("r+", files::cannot_open_input);
    if (stock.ink >= ink && stock.paper >= pages) {
      outcome = Update_Queue(ink, pages, failure);
    } else {
      pt.current_short_of = stock.ink < ink ? "ink" : "paper";
    }
  }
  if (outcome != Admission::admitted) {
    Refuse(outcome, ink, pages, failure);
    return 0;
  }
  Start_Print_Condition(dispatch::print, &stock);
  return 0;
}

namespace {

// The job's record in the job table: waiting, or printing when a worker takes it at once.
Job New_Job(std::int64_t number, std::int32_t ink, std::int32_t pages, bool printing) {
  // A network client's job: its result file is named by its number and its name from now on.
  if (pt.current_quiet) {
    platform::Name_Spool_Result(pt.current_file, Result_Name_Of_Job(number, pt.current_name));
  }
  return {.number = number,
          .id = pt.current_user,
          .file = pt.current_file,
          .name = pt.current_quiet ? pt.current_name : std::string(),
          .result = Result_Name(pt.current_file),
          .admitted = Local_Time_Iso8601(),
          // A job that a worker takes at once begins to print as it is admitted.
          .started = printing ? Local_Time_Iso8601() : std::string(),
          .ink = ink,
          .pages = pages,
          .size = pt.current_length,
          .state = printing ? Job_State::printing : Job_State::waiting,
          .owner = platform::This_Process(),
          .via = pt.current_quiet ? "ipp" : "console"};
}

}  // namespace

// Appends the job to the wait queue and the job table and, when a worker will take it at once,
// charges it. Every file is written out before any replaces its old one, so that a disk that
// cannot take one leaves them all as they were. Then the table comes first, so that nothing is
// ever done that it does not record: the job, charging from the stock as it is; the charge; the
// queue's entry; and the job again, charged. Killed between two of these, the table holds a job
// that the views show as lost, and the next hold of the folder lock settles its charge by the
// stock (Settle_Interrupted_Charges).
Admission Update_Queue(std::int32_t ink, std::int32_t pages, platform::Status& failure) {
  Read_Wait_Queue(pt.queue);
  // Another process may have filled the queue since the capacity check.
  if (pt.queue.size() > queue_admits_up_to) return Admission::queue_full;
  Job_Table table;
  if (failure = Read_Job_Table(table); !failure.Ok()) {
    failure = platform::Status::Failure(
        failure.Error(), std::string("cannot read ") + files::job_table + ": " + failure.Reason());
    return Admission::not_written;
  }
  const bool charge = current_print.load() < 2;
  const Job_Table before = table;
  // A number reserved before the document came is the job's; any other is the next.
  const std::int64_t number = pt.current_reserved != 0 ? pt.current_reserved : table.next++;
  table.jobs.push_back(New_Job(number, ink, pages, charge));
  if (charge) table.jobs.back().charging_from = Read_Stock_Pair("r+", files::cannot_open_input);
  platform::Rewrite recorded(files::job_table);
  recorded.Write(Job_Table_Text(table));
  table.jobs.back().charging_from.reset();
  table.jobs.back().charged = charge;
  std::optional<platform::Rewrite> charged;
  if (charge) charged.emplace(files::job_table).Write(Job_Table_Text(table));

  pt.queue.push_back(pt.current_file);
  platform::Rewrite queue(files::wait_queue);
  failure = Write_Token_List_Into(queue, files::wait_queue, pt.queue);
  if (failure.Ok()) failure = queue.Prepare();
  if (failure.Ok()) failure = recorded.Prepare();
  if (failure.Ok() && charged) failure = charged->Prepare();
  if (failure.Ok()) failure = recorded.Commit();
  if (!failure.Ok()) {
    pt.queue.pop_back();
    return Admission::not_written;
  }
  if (charge) failure = Recalculate_Con_Requeue(ink, pages, pt.current_file, settlement::deduct);
  bool undo_charge = false;
  if (failure.Ok()) {
    failure = queue.Commit();
    undo_charge = charge && !failure.Ok();
  }
  if (!failure.Ok()) {
    pt.queue.pop_back();
    // The charge is taken back; a stock that cannot be put back as it was ends the process
    // rather than leave a charge for a job that nobody will print.
    const platform::Status undone =
        undo_charge ? Recalculate_Con_Requeue(-ink, -pages, pt.current_file, settlement::deduct)
                    : platform::Status();
    if (!undone.Ok()) {
      platform::Fatal("netprinter: " + failure.Reason() + "; and the charge for " +
                      util::Visible_Text(pt.current_file) +
                      " cannot be taken back: " + undone.Reason() + "\n");
    }
    // The table as it was, so that it never holds a job that nobody prints; when even that
    // cannot be written, the job is recorded as unprinted at the next hold that can.
    if (!Write_Job_Table(before).Ok()) {
      Owe_Job_Record(number, [ended = Local_Time_Iso8601()](Job& job) {
        job.state = Job_State::unprinted;
        job.ended = ended;
      });
    }
    return Admission::not_written;
  }
  // Not written, the job stays charging in the table until the next hold settles it by the
  // stock, which holds the charge now.
  if (charged) (void)charged->Commit();
  pt.current_job = number;
  return Admission::admitted;
}
