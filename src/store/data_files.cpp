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
  if (platform::Is_Not_Regular(opened)) {
    platform::Fatal("netprinter: " + path + " is not a regular file\n");
  }
  return opened;
}

void Fatal_Unreadable(std::string_view message, const platform::Status& why,
                      std::string_view path) {
  const bool missing = why.Error() == ENOENT;
  std::string text(message);
  if (missing && platform::Error_Stream_Is_Terminal()) {
    text += "netprinter: a data file is missing; 'netprinter --init' creates it\n";
  }
  if (current_print.load() > 0) End_Once_Jobs_Printed(text, path, why);
  platform::Fatal(text);
}

void End_Once_Jobs_Printed(std::string_view message, std::string_view path,
                           const platform::Status& why) {
  platform::Send_Pending_Blocks();
  platform::Close_Once_Workers_End(std::string(message), "netprinter: " + std::string(path) + ": " +
                                                             std::strerror(why.Error()) + "\n");
  Give_Up_And_Park();
}

}  // namespace files

namespace {

// The queue's entries that an unfinished job of a running process claims, oldest first; each
// such job claims one entry of its file. `lost` counts the rest.
std::vector<std::string> Claimed_Entries(const std::vector<std::string>& names,
                                         const Job_Table& table, std::size_t& lost) {
  std::multiset<std::string> claims;
  for (const Job& job : table.jobs) {
    if (Shown_State(job) != Job_State::lost && Is_Unfinished(job.state)) claims.insert(job.file);
  }
  std::vector<std::string> kept;
  lost = 0;
  for (const std::string& name : names) {
    if (const auto claim = claims.find(name); claim != claims.end()) {
      claims.erase(claim);
      kept.push_back(name);
    } else {
      ++lost;
    }
  }
  return kept;
}

}  // namespace

int Clear_Wait_Queue(bool all) {
  std::vector<std::string> names;
  std::size_t removed = 0;
  platform::Status read;
  platform::Status written;
  std::size_t marked = 0;
  const char* unread = files::wait_queue;
  {
    State_Hold hold;
    Data_Hold data("clearing the wait queue");
    Job_Table table;
    read = Read_Token_List(files::wait_queue, "r", names);
    if (read.Ok()) {
      unread = files::job_table;
      read = Read_Job_Table(table);
    }
    if (read.Ok()) {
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
  if (!read.Ok()) {
    platform::Write_Error(std::string("netprinter: cannot read ") + unread + ": " + read.Reason() +
                          "\n");
    if (read.Error() == ENOENT) {
      platform::Hint("netprinter: 'netprinter --init' creates the missing data files");
    }
    return 1;
  }
  if (!written.Ok()) {
    platform::Write_Error("netprinter: " + written.Reason() + "; it is left as it was\n");
    return 1;
  }
  const std::size_t kept = names.size() - removed;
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
      status = 1;
      continue;
    }
    // Something stands there; it counts as present only if it is a regular file, or a link to
    // one.
    switch (platform::Kind_Of(file.path)) {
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
