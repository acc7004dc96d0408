#include "store/token_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/console_io.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "util/text.h"

platform::Status Token_Reader::Open(const std::string& path, const char* mode) {
  return files::Opened_Or_End(Open_Quietly(path, mode), path);
}

void Token_Reader::Open_Or_End(const std::string& path, const char* mode,
                               std::string_view message) {
  if (const platform::Status opened = Open(path, mode); !opened.Ok()) {
    files::Fatal_Unreadable(message, opened, path);
  }
  end_message_ = message;
  end_path_ = path;
}

bool Token_Reader::Fill() {
  at_ = 0;
  return Fill_After(0);
}

bool Token_Reader::Fill_After(std::size_t kept) {
  end_ = kept;
  if (ended_) return false;  // the read that found the end is not made again
  const std::size_t n = file_.Read(buffer_ + kept, sizeof buffer_ - kept);
  end_ += n;
  ended_ = n == 0;
  if (n == 0 && Failed() && !end_message_.empty()) {
    files::Fatal_Unreadable(end_message_, file_.Read_Failure(), end_path_);
  }
  return n > 0;
}

std::size_t Token_Reader::Find_Space(std::size_t at) const {
  return static_cast<std::size_t>(
      std::find_if(buffer_ + at, buffer_ + end_, [](char c) { return util::Is_Space(c); }) -
      buffer_);
}

std::size_t Token_Reader::Find_Word(std::size_t at) const {
  return static_cast<std::size_t>(
      std::find_if_not(buffer_ + at, buffer_ + end_, [](char c) { return util::Is_Space(c); }) -
      buffer_);
}

void Token_Reader::Skip_Overlong(std::size_t start) {
  ++overlong_entries_;
  const auto hand_over = [this](std::string_view piece, bool first) {
    if (overlong_sink_) overlong_sink_(piece, first);
  };
  bool first = true;
  if (!long_name_.empty()) {
    hand_over(long_name_, true);
    long_name_.clear();
    first = false;
  }
  hand_over(std::string_view(buffer_ + start, at_ - start), first);
  while (at_ == end_ && Fill()) {
    at_ = Find_Space(0);
    hand_over(std::string_view(buffer_, at_), false);
  }
}

bool Token_Reader::Next(std::string_view& name) {
  for (;;) {
    for (;;) {
      at_ = Find_Word(at_);
      if (at_ < end_) break;
      if (!Fill()) return false;
    }
    const std::size_t start = at_;
    at_ = Find_Space(at_);
    if (at_ - start > longest_name) {
      long_name_.clear();  // it may hold the entry before, which is handed over no more
      Skip_Overlong(start);
      if (Failed()) return false;
      continue;
    }
    if (at_ < end_) {
      name = std::string_view(buffer_ + start, at_ - start);
      return true;
    }
    // The entry runs on past this read: put it together from the reads that follow, as long as
    // it may still be a name.
    long_name_.assign(buffer_ + start, at_ - start);
    bool overlong = false;
    while (Fill()) {
      at_ = Find_Space(0);
      if (long_name_.size() + at_ > longest_name) {
        overlong = true;
        break;
      }
      long_name_.append(buffer_, at_);
      if (at_ < end_) break;
    }
    if (overlong) {
      Skip_Overlong(0);
      if (Failed()) return false;
      continue;
    }
    if (Failed()) return false;
    name = long_name_;
    return true;
  }
}

std::int64_t Token_Reader::Count_Entries(std::string_view name,
                                         const std::function<void()>& on_match) {
  std::int64_t count = 0;
  // A name that no entry can be (empty, or with white space in it), or one too long to keep in
  // half the buffer, is compared entry by entry; one longer than a name can be matches none.
  static_assert(longest_name <= read_size / 2);
  if (name.empty() || name.size() > longest_name ||
      std::any_of(name.begin(), name.end(), [](char c) { return util::Is_Space(c); })) {
    for (std::string_view entry; Next(entry);) {
      if (entry == name) {
        on_match();
        ++count;
      }
    }
    return count;
  }
  // A place where `name` starts is judged once the byte after it has been read (or the list has
  // ended there); `kept` bytes at the buffer's front are carried over to the next read.
  std::size_t kept = 0;
  at_ = 0;
  for (;;) {
    const bool more = Fill_After(kept);
    if (!more && Failed()) return count;
    const std::size_t stop = more ? (end_ > name.size() ? end_ - name.size() : 0)
                                  : (end_ >= name.size() ? end_ - name.size() + 1 : 0);
    for (std::size_t at = at_; at < stop;) {
      const void* found = ::memmem(buffer_ + at, end_ - at, name.data(), name.size());
      if (found == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_);
      if (at >= stop) break;
      // At 0 only while nothing has been dropped from the front: the list's start.
      const bool starts = at == 0 || util::Is_Space(buffer_[at - 1]);
      const bool ends = at + name.size() == end_ || util::Is_Space(buffer_[at + name.size()]);
      if (starts && ends) {
        on_match();
        ++count;
        at += name.size();
      } else {
        ++at;
      }
    }
    if (!more) break;
    // Keep the bytes where `name` may still start, and the one before them.
    if (stop > 0) {
      kept = end_ - (stop - 1);
      std::memmove(buffer_, buffer_ + stop - 1, kept);
      at_ = 1;
    } else {
      kept = end_;
    }
  }
  at_ = end_;
  return count;
}

platform::Status Read_Token_List(const std::string& path, const char* mode,
                                 std::vector<std::string>& names, std::int64_t* overlong) {
  return files::Opened_Or_End(Look_At_Token_List(path, names, mode, overlong), path);
}

platform::Status Look_At_Token_List(const std::string& path, std::vector<std::string>& names,
                                    const char* mode, std::int64_t* overlong) {
  names.clear();
  if (overlong) *overlong = 0;
  Token_Reader list;
  if (platform::Status opened = list.Open_Quietly(path, mode); !opened.Ok()) return opened;
  for (std::string_view name; list.Next(name);) names.emplace_back(name);
  if (overlong) *overlong = list.Overlong_Entries();
  if (list.Failed()) {
    names.clear();
    return list.Read_Failure();
  }
  return platform::Status();
}

void Tell_Overlong(const std::string& path, std::int64_t count) {
  if (count == 0) return;
  platform::Write_Error("netprinter: " + path + " holds " +
                        util::Count_Of(count, "entry", "entries") + " longer than " +
                        std::to_string(longest_name) + " bytes, which " +
                        (count == 1 ? "is no name: it is" : "are no names: they are") +
                        " skipped, and left in the file\n");
}

std::string Join_Token_List(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += names[i];
  }
  return joined;
}

platform::Status Write_Token_List_Into(platform::Rewrite& rewrite, const std::string& path,
                                       const std::vector<std::string>& names) {
  // The list as it stands is read alongside `names`: an entry of it that is the next of `names`
  // is written as that name, one that is not was taken out, and one too long to be a name is
  // copied as it stands. The names that are left were added at the end.
  std::size_t next = 0;
  std::size_t written = 0;
  const auto separate = [&rewrite, &written] {
    if (written++ > 0) rewrite.Write("\n");
  };
  auto list = std::make_unique<Token_Reader>();  // a 64 KiB buffer, kept off a worker's stack
  platform::Status opened_or_read = list->Open_Quietly(path, "r");
  if (!opened_or_read.Ok()) {
    if (opened_or_read.Error() == ENOENT) opened_or_read = platform::Status();
  } else {
    list->Keep_Overlong([&](std::string_view piece, bool first) {
      if (first) separate();
      rewrite.Write(piece);
    });
    for (std::string_view entry; list->Next(entry);) {
      if (next < names.size() && entry == names[next]) {
        separate();
        rewrite.Write(entry);
        ++next;
      }
    }
    if (list->Failed()) opened_or_read = list->Read_Failure();
  }
  if (!opened_or_read.Ok()) {
    return platform::Status::Failure(
        opened_or_read.Error(),
        "cannot read " + path + " again to rewrite it: " + opened_or_read.Reason());
  }
  for (; next < names.size(); ++next) {
    separate();
    rewrite.Write(names[next]);
  }
  return platform::Status();
}

platform::Status Write_Token_List(const std::string& path, const std::vector<std::string>& names) {
  platform::Rewrite rewrite(path);
  if (const platform::Status read = Write_Token_List_Into(rewrite, path, names); !read.Ok()) {
    return read;
  }
  return rewrite.Commit();
}

void Open_Registry(Token_Reader& registry) {
  registry.Open_Or_End(files::registry, "r+", files::registered_dismiss);
}

void Read_Wait_Queue(std::vector<std::string>& names) {
  if (const platform::Status read = Read_Token_List(files::wait_queue, "r", names); !read.Ok()) {
    files::Fatal_Unreadable(files::wait_queue_moved, read, files::wait_queue);
  }
}
