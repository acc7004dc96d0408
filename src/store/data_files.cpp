#include "store/data_files.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/files.h"
#include "state/state.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "store/token_list.h"
#include "util/text.h"

namespace files {

platform::Status Read_Data_File(const std::string& path, const char* mode, std::string& content) {
  return Opened_Or_End(platform::Read_Whole_File(path, mode, content), path);
}

platform::Status Opened_Or_End(const platform::Status& opened, const std::string& path) {
  // Other failures, a missing file among them, pass through unchanged, so the caller can still
  // choose its own message.
  if (platform::Is_Not_Regular(opened)) {
    platform::Fatal("netprinter: " + path + " is not a regular file\n");
  }
  return opened;
}

namespace {

// `message`, after the line that names a link that someone else planted when that is `why`: such
// a link is refused as a file that cannot be opened, and says so.
std::string Naming_Refused_Link(std::string_view message, const platform::Status& why) {
  std::string text =
      platform::Is_Untrusted_Link(why) ? "netprinter: " + why.Reason() + "\n" : std::string();
  text += message;
  return text;
}

}  // namespace

void Fatal_Cannot_Open(std::string_view message, const platform::Status& why) {
  platform::Fatal(Naming_Refused_Link(message, why));
}

void Fatal_Unreadable(std::string_view message, const platform::Status& why,
                      std::string_view path) {
  const bool missing = why.Error() == ENOENT;
  std::string text = Naming_Refused_Link(message, why);
  if (missing && platform::Error_Stream_Is_Terminal()) {
    text += "netprinter: a data file is missing; 'netprinter --init' creates it\n";
  }
  if (current_print.load() > 0) End_Once_Jobs_Printed(text, path, why);
  platform::Fatal(text);
}

void End_Once_Jobs_Printed(std::string_view message, std::string_view path,
                           const platform::Status& why) {
  platform::Send_Pending_Blocks();
  // A link that someone else made is named as such; any other cause by the system's words.
  const std::string cause =
      platform::Is_Untrusted_Link(why)
          ? "netprinter: " + why.Reason() + "\n"
          : "netprinter: " + std::string(path) + ": " + std::strerror(why.Error()) + "\n";
  platform::Close_Once_Workers_End(std::string(message), cause);
  Give_Up_And_Park();
}

}  // namespace files

namespace {

// The queue's entries that an unfinished job of a running process claims, oldest first; each
// such job claims one entry of its file. `lost` counts the rest.
std::vector<std::string> Claimed_Entries(const std::vector<std::string>& names,
                                         const Job_Table& table, std::size_t& lost) {
  // A multiset, because two jobs may print the same file and each needs its own entry. With queue
  // a, b, a, a and two live jobs for a, the first two a's are kept, and b and the last a count as
  // lost.
  std::multiset<std::string> claims;
  for (const Job& job : table.jobs) {
    if (Shown_State(job) != Job_State::lost && Is_Unfinished(job.state)) claims.insert(job.file);
  }
  std::vector<std::string> kept;
  lost = 0;
  for (const std::string& name : names) {
    if (const auto claim = claims.find(name); claim != claims.end()) {
      // Erasing by iterator takes away one claim; erasing by name would drop the claims of every
      // job with that file.
      claims.erase(claim);
      kept.push_back(name);
    } else {
      ++lost;
    }
  }
  return kept;
}

// Keeps a copy of the damaged job table beside it, as jobs.json.damaged (or, when that is taken,
// jobs.json.damaged.2 and so on), made whole at once: `moved_to` names it. The table itself is
// replaced afterwards, so the folder is never without one.
platform::Status Move_Damaged_Table(std::string& moved_to) {
  std::string content;
  if (platform::Status read = platform::Read_Whole_File(files::job_table, "r", content);
      !read.Ok()) {
    return read;
  }
  const std::string base = std::string(files::job_table) + ".damaged";
  for (int copy = 1;; ++copy) {
    const std::string name = copy == 1 ? base : base + "." + std::to_string(copy);
    const platform::Status made = platform::Create_New_File(name, content);
    if (made.Ok()) {
      moved_to = name;
      return made;
    }
    if (made.Error() != EEXIST || copy >= 1000) {
      return platform::Status::Failure(made.Error(),
                                       "cannot keep it as " + name + ": " + made.Reason());
    }
  }
}

}  // namespace

int Clear_Wait_Queue(bool all, bool force) {
  std::vector<std::string> names;
  std::set<std::int64_t> holders;  // running processes whose jobs --all would take away
  std::size_t removed = 0;
  platform::Status read;
  platform::Status written;
  std::size_t marked = 0;
  const char* unread = files::wait_queue;
  std::int64_t overlong = 0;
  bool damaged = false;
  std::string moved_to;
  {
    State_Hold hold;
    Data_Hold data("clearing the wait queue");
    Job_Table table;
    read = Read_Token_List(files::wait_queue, "r", names, &overlong);
    if (read.Ok()) {
      unread = files::job_table;
      read = Read_Job_Table(table);
      damaged = Is_Damaged_Table(read);
      // A damaged table is kept for inspection beside the folder's new, empty one.
      if (damaged && all) {
        written = Move_Damaged_Table(moved_to);
        if (written.Ok()) written = Write_Job_Table(table);
        if (written.Ok()) read = {};
      }
    }
    if (read.Ok() && all && !force) {
      for (const Job& job : table.jobs) {
        if (Is_Unfinished(job.state) && Shown_State(job) != Job_State::lost) {
          holders.insert(job.owner.pid);
        }
      }
    }
    if (read.Ok() && written.Ok() && holders.empty()) {
      std::vector<std::string> kept;
      if (all) {
        removed = names.size();
      } else {
        kept = Claimed_Entries(names, table, removed);
      }
      const std::string now = Local_Time_Iso8601();
      for (Job& job : table.jobs) {
        if (!Is_Unfinished(job.state) || (!all && Shown_State(job) != Job_State::lost)) continue;
        job.state = Job_State::lost;
        job.ended = now;
        ++marked;
      }
      // The table first: a job it no longer calls waiting never starts from an entry that
      // stays.
      if (marked > 0) written = Write_Job_Table(table);
      if (written.Ok() && removed > 0) written = Write_Token_List(files::wait_queue, kept);
    }
  }
  if (damaged && all && !written.Ok()) {
    platform::Write_Error("netprinter: " + written.Reason() + "; " + files::job_table + " and " +
                          files::wait_queue + " are left as they were\n");
    return 1;
  }
  if (!read.Ok()) {
    platform::Write_Error(platform::Is_Untrusted_Link(read)
                              ? "netprinter: " + read.Reason() + "\n"
                              : std::string("netprinter: cannot read ") + unread + ": " +
                                    read.Reason() + "\n");
    if (read.Error() == ENOENT) {
      platform::Hint("netprinter: 'netprinter --init' creates the missing data files");
    }
    if (damaged) Hint_About_Damaged_Table();
    return 1;
  }
  if (!holders.empty()) {
    std::string processes;
    for (const std::int64_t pid : holders) {
      processes += (processes.empty() ? "" : ", ") + std::to_string(pid);
    }
    platform::Write_Error(std::string("netprinter: a running netprinter holds jobs of ") +
                          files::wait_queue + " (process" + (holders.size() > 1 ? "es " : " ") +
                          processes +
                          "); nothing is removed; --force with --all removes them "
                          "too\n");
    return 1;
  }
  // Entries too long to be names are no job's: they stay, for a person to look at.
  Tell_Overlong(files::wait_queue, overlong);
  if (!written.Ok()) {
    platform::Write_Error("netprinter: " + written.Reason() + "; it is left as it was\n");
    return 1;
  }
  const std::size_t kept = names.size() - removed;
  if (damaged) {
    platform::Write_Block(std::string("moved the damaged ") + files::job_table + " aside to " +
                          moved_to + " and started an empty one\n");
  }
  platform::Write_Block(
      "removed " + util::Count_Of(static_cast<std::int64_t>(removed), "name", "names") + " from " +
      files::wait_queue +
      (kept > 0 ? "; kept " + util::Count_Of(static_cast<std::int64_t>(kept), "name", "names") +
                      " of jobs that a running netprinter holds"
                : "") +
      "\n");
  return 0;
}

int Init_Data_Files() {
  using namespace files;
  struct First_Content {
    const char* path;
    const char* content;
    const char* description;
  };
  // The job table is not created here, since its reader takes a missing file for an empty table.
  const First_Content data_files[] = {
      {consumables, "3000 100", "ink 3000, paper 100"},
      {registry, "", "no registered user"},
      {wait_queue, "", "empty"},
  };
  int status = 0;
  for (const First_Content& file : data_files) {
    const platform::Status created = platform::Create_New_File(file.path, file.content);
    if (created.Ok()) {
      platform::Write_Block(std::string("created ") + file.path + " (" + file.description + ")\n");
      continue;
    }
    if (created.Error() != EEXIST) {
      platform::Write_Error(std::string("netprinter: cannot create ") + file.path + ": " +
                            created.Reason() + "\n");
      // A failure is remembered, but the remaining files are still tried.
      status = 1;
      continue;
    }
    // Something stands there; it counts as present only if it is a regular file, or a link to
    // one.
    switch (platform::Kind_Of(file.path)) {
      // An existing regular file is a success without a message; its content is not checked.
      case platform::File_Kind::regular: break;
      case platform::File_Kind::dangling_link:
        platform::Write_Error(std::string("netprinter: ") + file.path +
                              " is a symbolic link to nothing; remove it or make it point to a "
                              "file\n");
        status = 1;
        break;
      case platform::File_Kind::other:
        platform::Write_Error(std::string("netprinter: ") + file.path +
                              " is not a regular file; move it away and run --init again\n");
        status = 1;
        break;
    }
  }
  return status;
}
