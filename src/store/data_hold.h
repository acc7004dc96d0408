// The folder lock over the data files, as the parts above the store take it.
#pragma once

#include <string_view>

#include "platform/folder.h"

// A hold of the folder lock over the data files, for one read-modify-write of them: every other
// netprinter process on the folder (and on a folder that a data file is linked into) waits for
// it, so no update is lost. It is never held across a pause, a write to the console, an estimate
// or a wait for input, so that no console can hold another hostage. `activity` says what the
// holder does, for a process that waits. Once the process is asked to end, a hold is no longer
// granted (but inside a platform::End_Grace): the thread gives up the state lock and parks
// (Give_Up_And_Park), so the request it served is dropped before it changes anything.
class Data_Hold {
 public:
  explicit Data_Hold(std::string_view activity);
  ~Data_Hold();
  Data_Hold(const Data_Hold&) = delete;
  Data_Hold& operator=(const Data_Hold&) = delete;

 private:
  platform::Folder_Lock folder_;
};
