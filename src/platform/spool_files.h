// Spool files: the documents that network clients send, each kept in a file of this process's own
// in the folder for as long as its job lives. A spool file is readable by its owner alone (the
// folder may be shared with other users, and a document is as private as a letter), and it
// leaves with its job: the network face removes it when it refuses the job, the print engine
// when the job ends however it ends, and the process when it ends.
//
// Only a name that this process created as a spool file is ever removed: a text that a user
// named at the console, or a name read from a file that others may write, is never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// Creates the spool file `name` (one name in the working folder) holding `content`, with mode
// 0600, all at once: the content goes to a temporary file that is linked into place, so nothing
// ever reads part of it. Fails with EEXIST when something stands at `name` (not even a link is
// followed), and with ECANCELED once Remove_All_Spool_Files has run.
Status Create_Spool_File(const std::string& name, std::string_view content);

// A spool file written a piece at a time, as its document arrives, so that a large document is
// never held whole: created at once at its name (exclusively, never through a link, mode 0600)
// and known as a spool file from then on, so that it is removed as every spool file is. Nothing
// reads it before its job is admitted, which happens only once it is finished. One that is
// dropped before Finish, or whose write failed, is removed.
class Spool_Writer {
 public:
  Spool_Writer() = default;
  ~Spool_Writer();
  Spool_Writer(const Spool_Writer&) = delete;
  Spool_Writer& operator=(const Spool_Writer&) = delete;

  // Fails as Create_Spool_File fails.
  Status Create(const std::string& name);
  Status Append(std::string_view bytes);
  // Closes the file, which stays; a failure to close removes it.
  Status Finish();
  // Removes the file, finished or not.
  void Remove();

  const std::string& Name() const { return name_; }
  std::int64_t Size() const { return size_; }

 private:
  std::string name_;
  int fd_ = -1;
  bool finished_ = false;
  std::int64_t size_ = 0;
};

// The name of the result file of the job that prints the spool file `name`, kept with it for as
// long as it is a spool file of this process: what Spool_Result gives. Nothing for another name.
void Name_Spool_Result(const std::string& name, std::string result);
std::optional<std::string> Spool_Result(const std::string& name);

// Removes the spool file `name` if this process created it and the name still leads to that
// file, and forgets it. Does nothing for any other name. Safe from any thread.
void Remove_Spool_File(const std::string& name);

// Removes every spool file of this process that is left, and creates none from now on: for the
// process's end, from any thread.
void Remove_All_Spool_Files();

}  // namespace platform
