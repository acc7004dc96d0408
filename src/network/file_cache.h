// What was made of a data file, kept until the file changes: the file is looked at (its identity,
// size and modification time) at each use, and read and made again only when that look differs.
// A file modified just before it was read may be modified again within the same tick of the
// file system's clock, which the look would not tell: what was made of it is used once only.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "platform/files.h"

namespace ipp {

template <typename Value>
class File_Cache {
 public:
  explicit File_Cache(std::string path) : path_(std::move(path)) {}

  // The value made of the file as it is now: `make()` when the file changed since it was last
  // made, the kept value otherwise. Any thread.
  template <typename Make>
  Value Get(Make&& make) {
    const platform::File_Version version = platform::Version_Of(path_);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (settled_ && version == version_) return value_;
    }
    // Looked at before the reading: a change during it is then never taken for settled.
    const bool settled = platform::Left_Alone(version);
    Value made = make();
    std::lock_guard<std::mutex> hold(lock_);
    value_ = made;
    version_ = version;
    settled_ = settled;
    return made;
  }

 private:
  const std::string path_;
  std::mutex lock_;
  platform::File_Version version_;
  bool settled_ = false;
  Value value_{};
};

}  // namespace ipp
