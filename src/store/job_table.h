// The job table: every job of the folder, with its number, who asked, its life and the process
// that owns it, in jobs.json beside the data files. Every process on the folder reads it and
// writes it; the wait queue keeps its own format and meaning beside it.
//
// Writers change it inside a hold of the folder lock (Data_Hold), as one read-modify-write: read,
// change, rewrite atomically. Readers that only look (the views, IPP) read it without a lock: an
// atomic rewrite means every read sees a whole table. A missing table is an empty one.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/status.h"
#include "store/stock.h"

// `held`: a network client's job that the stock does not cover yet. It is accepted but not
// charged, and holds no place in the wait queue: its owner admits it (charging it then) once a
// refill covers it. Added last, so that the names of the states before it stay as they were.
enum class Job_State { waiting, printing, done, stopped, cancelled, unprinted, lost, held };

// "waiting", "printing", ...; and back (nothing for a word that names no state).
const char* Job_State_Name(Job_State state);
std::optional<Job_State> Job_State_Named(std::string_view name);

// True for a job that is held, waits or prints: one that has not ended.
inline bool Is_Unfinished(Job_State state) {
  return state == Job_State::waiting || state == Job_State::printing || state == Job_State::held;
}

struct Job {
  std::int64_t number = 0;  // unique in the folder, increasing
  std::string id;           // the ID that asked
  std::string file;         // the text
  std::string name;         // the name a network client gave the job, or ""
  std::string result;       // the result file
  std::string admitted;     // when it was admitted (ISO 8601, local time with its offset)
  std::string ended;        // when it ended; "" while it waits or prints
  std::string started;      // when it began to print; "" before (or in a table of older days)
  std::int32_t ink = 0;     // its charge, as admission counted it
  std::int32_t pages = 0;
  std::int32_t pages_done = 0;  // full pages printed so far
  std::int64_t size = 0;        // the bytes of its text that admission counted: what it prints
  Job_State state = Job_State::waiting;
  platform::Process_Identity owner;  // the process that prints it
  bool cancel_requested = false;     // another process asked its owner to cancel it
  std::string waiting_for;           // a waiting job: "ink" or "paper" when its owner found
                                     // the stock short as a slot freed; "" while it waits for one;
                                     // a held job: the consumable that is short
  std::string via = "console";       // where it was asked for: "console" or "ipp"
  // Whether its charge (`ink` and `pages`) has been taken off the stock. While the charge is
  // being made, `charging_from` holds the stock it is taken from: the record is written first,
  // then the stock, then the record again without it. A record still charging once its writer
  // has let the folder lock go was cut short between the two, and the stock itself tells
  // whether the charge was made (Settle_Interrupted_Charges).
  bool charged = false;
  std::optional<Stock_Pair> charging_from;
};

struct Job_Table {
  std::int64_t next = 1;  // the number of the next job admitted
  std::vector<Job> jobs;  // oldest first

  Job* Find(std::int64_t number);
  const Job* Find(std::int64_t number) const;
};

// The state a view shows: a job that waits or prints but whose owner has ended is lost.
Job_State Shown_State(const Job& job);

// A table holds the jobs that wait or print and a few that have ended, a few kilobytes: a file
// larger than this is not read, and is no job table.
inline constexpr std::size_t largest_job_table = std::size_t{16} << 20;

// Reads the table. A table that is missing is empty; one that is there but cannot be read, or
// is not a job table (larger than largest_job_table, or with a name longer than longest_name),
// is a failure that says why.
platform::Status Read_Job_Table(Job_Table& table);

// The table's file content: JSON, names as strings (a name that is not UTF-8 as its bytes in
// hexadecimal, so that every byte is kept). Of the jobs that have ended, only the newest
// `finished_jobs_kept` are written.
std::string Job_Table_Text(const Job_Table& table);

// True for a failure of Read_Job_Table that found a file that is not a job table: a damaged
// table, which `--clear-queue --all` moves aside.
inline bool Is_Damaged_Table(const platform::Status& read) { return read.Error() == EBADMSG; }
inline constexpr const char* damaged_table_reason = "not a job table";  // its Reason()

// On a terminal, how a damaged table is repaired.
void Hint_About_Damaged_Table();

// A failure of Read_Job_Table as a message tells it: "cannot read jobs.json: REASON".
platform::Status Unreadable_Table(const platform::Status& read);

// Rewrites the table atomically. Inside a Data_Hold.
platform::Status Write_Job_Table(const Job_Table& table);

// Settles, in `table`, the charges that a writer began and did not finish (it was killed, or
// could not write the table again): a job still charging is charged when the stock is no longer
// the one its charge was taken from, and uncharged when it is. Sound only at the start of a hold
// of the folder lock, before anything else: every change of the stock is made inside a hold,
// after this (Data_Hold does it). False, and the table as it was, when no job was charging or the
// stock cannot be read.
bool Settle_Interrupted_Charges(Job_Table& table);

// A change of job `number`'s record that could not be written (a full disk, a damaged table): it
// is kept by this process and made at the start of its next hold of the folder lock that can
// write the table (Data_Hold), before anything else. Changes of one job are made in the order
// they were owed.
void Owe_Job_Record(std::int64_t number, std::function<void(Job&)> change);

// Whether this process owes the table any change; the changes it owes, made in `table` (true when
// one of them changed a job the table holds: the caller writes the table); and, once the table is
// written (or held none of their jobs), the changes made are owed no more.
bool Owes_Job_Records();
bool Apply_Owed_Records(Job_Table& table);
void Owed_Records_Written();

// One read-modify-write of job `number` inside the caller's Data_Hold: `change` is given the
// job, and the table is written back when it returns true. Returns the status of the read or the
// write; a job the table does not hold is left alone (success, `change` not called), as is
// everything when the table cannot be read.
template <typename Change>
platform::Status Update_Job(std::int64_t number, Change change) {
  Job_Table table;
  if (platform::Status read = Read_Job_Table(table); !read.Ok()) return Unreadable_Table(read);
  Job* job = table.Find(number);
  if (!job || !change(*job)) return {};
  return Write_Job_Table(table);
}
