// The printer's events: what happened to every request and job, for the status page (the last
// few, in memory) and the job log (every one, as a JSON line, when a log is set).
//
// The console thread and the workers note events as they happen, inside their hold of the state
// lock or outside it; noting waits only for a short lock of its own and for the write of one line
// to the job log, a regular file.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "state/refusal.h"

enum class Event_Kind {
  admitted,
  started,
  refused,
  held,  // a network client's job that the stock does not cover: accepted, it waits for a refill
  done,
  stopped,
  cancelled,
  unprinted,
  refill,
  add,
  remove
};

struct Event {
  Event_Kind kind = Event_Kind::admitted;
  std::string time;        // ISO 8601, local time with its UTC offset; set when noted
  std::string id;          // the ID that asked: the typed ID, or a job's user
  std::string file;        // the text of a request or a job
  std::string reason;      // refused: the word of `refusal`, set when the event is noted;
                           // unprinted: why the result file could not be written; cancelled:
                           // who or what cancelled it
  std::int64_t ink = 0;    // admitted: the charge; done: what was printed
  std::int64_t pages = 0;  // the same, in pages
  bool charged = false;    // admitted: a worker took the job and the stock was charged
  std::string consumable;  // refill: "ink" or "paper"; refused for want of stock, held: which fell
                           // short
  std::int64_t asked = 0;  // refill: the amount asked for
  std::int64_t added = 0;  // refill: what the stock rose by (it may be negative)
  std::int64_t stock = 0;  // refill: the stock afterwards
  bool full = false;       // refill: the limit was reached
  std::string user;        // add and delete: the ID added or removed; stopped: the job's user
  bool found = false;      // add: already registered; delete: was registered
  std::int64_t job = 0;    // the job's number in the job table, when the event is a job's
  bool via_ipp = false;    // the job or request came from a network client, not the console
  Refusal refusal = Refusal::none;  // refused: why
};

// "YYYY-MM-DDTHH:MM:SS+HH:MM" for the local time now, as events and jobs are stamped.
std::string Local_Time_Iso8601();

// Stamps `event` with the local time, keeps it among the recent events and appends it to the job
// log when one is open.
void Note_Event(Event event);

// The last events noted, newest first: at most `recent_event_count`.
inline constexpr std::size_t recent_event_count = 20;
std::vector<Event> Recent_Events();
// A number that changes whenever the recent events do (an event noted, or the events forgotten),
// so that what is made of them may be kept while it stays the same: read it before the events.
std::uint64_t Recent_Events_Version();

// The JSON object of an event, as the job log and the status page show it.
nlohmann::json Event_Json(const Event& event);

// Opens the job log at `path` for appending. It must be a regular file that its name reaches
// without a symbolic link, and not a file of the printer's own: a data file (by name in the data
// folder, or by identity anywhere) or a result file (a name beginning "result_of_" in the data
// folder). False when it can't or may not be: `problem` then holds the message line for the
// standard error stream, which names the log.
//
// While the console runs, the log is opened again by its name before the next line whenever the
// name no longer leads to the open file (the log was renamed or removed: rotated), and after a
// line failed (a full disk: one message says so, and every later event tries again); the same
// checks apply. While the log is the text of a job this process prints, lines are held back (the
// text must print as it was admitted) and written, in order, with the first line after that print
// ends, or by Close_Job_Log.
bool Open_Job_Log(const std::string& path, std::string& problem);

// Forgets the recent events, as a new program's ring holds none: the journal's reset, for a run
// of many sessions in one process.
void Forget_Events();

// Writes the lines still held back and closes the job log. Called once the console has ended
// and every job has printed.
void Close_Job_Log();
