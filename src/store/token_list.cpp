#include "store/token_list.h"

#include <algorithm>

#include "platform/console_io.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "util/text.h"

bool Token_Reader::Open(const std::string& path, const char* mode) {
  return files::Opened_Or_End(Open_Quietly(path, mode), path);
}

void Token_Reader::Open_Or_End(const std::string& path, const char* mode,
                               std::string_view message) {
  if (!Open(path, mode)) files::Fatal_Unreadable(message);
  end_message_ = message;
}

bool Token_Reader::Fill() {
  at_ = 0;
  end_ = 0;
  if (ended_) return false;  // the read that found the end is not made again
  end_ = file_.Read(buffer_, sizeof buffer_);
  ended_ = end_ == 0;
  if (end_ == 0 && Failed() && !end_message_.empty()) files::Fatal_Unreadable(end_message_);
  return end_ > 0;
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

bool Token_Reader::Next(std::string_view& name) {
  for (;;) {
    at_ = Find_Word(at_);
    if (at_ < end_) break;
    if (!Fill()) return false;
  }
  const std::size_t start = at_;
  at_ = Find_Space(at_);
  if (at_ < end_) {
    name = std::string_view(buffer_ + start, at_ - start);
    return true;
  }
  // The entry runs on past this read: put it together from the reads that follow.
  long_name_.assign(buffer_ + start, at_ - start);
  while (Fill()) {
    at_ = Find_Space(0);
    long_name_.append(buffer_, at_);
    if (at_ < end_) break;
  }
  if (Failed()) return false;
  name = long_name_;
  return true;
}

bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names) {
  return files::Opened_Or_End(Look_At_Token_List(path, names, mode), path);
}

platform::Open_Result Look_At_Token_List(const std::string& path, std::vector<std::string>& names,
                                         const char* mode) {
  names.clear();
  Token_Reader list;
  const platform::Open_Result opened = list.Open_Quietly(path, mode);
  if (opened != platform::Open_Result::opened) return opened;
  for (std::string_view name; list.Next(name);) names.emplace_back(name);
  if (list.Failed()) {
    names.clear();
    return platform::Open_Result::cannot_open;
  }
  return opened;
}

std::string Join_Token_List(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += names[i];
  }
  return joined;
}

void Write_Token_List(const std::string& path, const std::vector<std::string>& names) {
  platform::Replace_File(path, Join_Token_List(names));
}

void Open_Registry(Token_Reader& registry) {
  registry.Open_Or_End(files::registry, "r+", files::registered_dismiss);
}

void Read_Wait_Queue(std::vector<std::string>& names) {
  if (!Read_Token_List(files::wait_queue, "r", names)) {
    files::Fatal_Unreadable(files::wait_queue_moved);
  }
}
