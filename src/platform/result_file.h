// A job's result file: opened, appended to and closed again for every piece the job writes, while
// one descriptor of the file first checked is held for the job's life so that its identity stays
// its own. Also the look, before a job is admitted, at whether its result file could be written.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// The job's bytes must land in a result file of its own, in the working folder. The name is one
// name in that folder, never a path: a name with a '/' is refused. Every open is made relative
// to a descriptor of the folder taken when the job begins, follows no symbolic link and does not
// block; the file must be a regular file that is neither the text being printed nor one of
// `protected_files`. A new result file gets no wider permission bits than the text. One that is
// there already must belong to this process's user or to the text's owner, and may be readable by
// nobody the text is not readable by. Once a piece has gone in, the job keeps to that file:
// another one put in its place is refused (a file the job has to create again, after the first
// was removed, is its own). The file that passed is held open for the job's life, so that its
// inode number cannot pass to a file made after it was removed.
class Result_File {
 public:
  Result_File(std::string name, const Reader& text, std::vector<std::string> protected_files);
  ~Result_File();
  Result_File(const Result_File&) = delete;
  Result_File& operator=(const Result_File&) = delete;

  // Appends `bytes`; a failure says why the file cannot be opened, is refused or cannot be
  // written.
  Status Append(std::string_view bytes);

  // Whether a first Append could go in, asked without creating, writing or holding anything: a
  // failure when the name cannot be a file of the folder (a '/', too long for the system), when
  // what stands there would be refused, or when nothing stands there and the folder does not
  // let this process create a file.
  Status Probe();

 private:
  Status Usable_Name() const;
  int Open(bool& created);
  Status Check(int fd, bool created);
  Status Refusal(int fd, bool created, File_Identity& identity) const;

  std::string name_;
  bool name_holds_slash_;
  int folder_ = -1;  // the working folder, as the job began
  int folder_error_ = 0;
  File_Identity text_;
  uid_t text_owner_;
  mode_t text_bits_;
  std::vector<std::string> protected_files_;
  File_Identity checked_;  // the file that passed the check
  bool have_checked_ = false;
  int held_ = -1;  // a descriptor of that file, which keeps its inode number from being reused
};

}  // namespace platform
