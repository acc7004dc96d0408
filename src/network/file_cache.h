// What was made of a data file, kept until the file changes. Without a watch, the file is looked
// at (its identity, size and modification time) at each use, and read and made again only when
// that look differs; a file modified just before it was read may be modified again within the
// same tick of the file system's clock, which the look would not tell, so what was made of it is
// used once only. With a watch of its folder (platform/folder_watch.h), the kernel's count of the
// file's changes tells instead, with no look at the file, wherever the watch can tell.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/folder_watch.h"

namespace ipp {

template <typename Value>
class File_Cache {
 public:
  explicit File_Cache(std::string path) : path_(std::move(path)) {}
  // `path` is `watch`'s name number `index`.
  File_Cache(std::string path, platform::Folder_Watch& watch, std::size_t index)
      : path_(std::move(path)), watch_(&watch), index_(index) {}

  // The value made of the file as it is now: `make()` when the file changed since it was last
  // made, the kept value otherwise. Any thread.
  template <typename Make>
  Value Get(Make&& make) {
    return Get(std::forward<Make>(make),
               watch_ ? watch_->Changes(index_) : std::optional<std::uint64_t>());
  }

  // The same, with the watch's count of the file's changes taken by the caller just before (one
  // look at the kernel's queue for several files), or nothing where the watch cannot tell.
  template <typename Make>
  Value Get(Make&& make, std::optional<std::uint64_t> changes) {
    if (changes) {
      std::lock_guard<std::mutex> hold(lock_);
      if (by_watch_ && *changes == changes_) return value_;
    }
    if (changes && watch_ && watch_->Watchable(index_)) {
      // Any change from now on moves the count, even one made while the file is read.
      Value made = make();
      std::lock_guard<std::mutex> hold(lock_);
      value_ = made;
      changes_ = *changes;
      by_watch_ = true;
      settled_ = false;
      return made;
    }
    const platform::File_Version version = platform::Version_Of(path_);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!by_watch_ && settled_ && version == version_) return value_;
    }
    // Looked at before the reading: a change during it is then never taken for settled.
    const bool settled = platform::Left_Alone(version);
    Value made = make();
    std::lock_guard<std::mutex> hold(lock_);
    value_ = made;
    version_ = version;
    settled_ = settled;
    by_watch_ = false;
    return made;
  }

 private:
  const std::string path_;
  platform::Folder_Watch* const watch_ = nullptr;
  const std::size_t index_ = 0;
  std::mutex lock_;
  platform::File_Version version_;
  bool settled_ = false;
  bool by_watch_ = false;  // value_ is kept by the watch's count, changes_
  std::uint64_t changes_ = 0;
  Value value_{};
};

}  // namespace ipp
