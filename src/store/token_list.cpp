#include "store/token_list.h"

#include "platform/console_io.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "util/text.h"

namespace {

// White space as a table: the scans below test every byte of a list.
struct Space_Table {
  bool space[256] = {};
  constexpr Space_Table() {
    for (int c = 0; c < 256; ++c) space[c] = util::Is_Space(c);
  }
};
constexpr Space_Table space_table;

inline bool Is_Space_Byte(char c) { return space_table.space[static_cast<unsigned char>(c)]; }

}  // namespace

bool Token_Reader::Open(const std::string& path, const char* mode) {
  switch (file_.Open(path, mode)) {
    case platform::Open_Result::opened: return true;
    case platform::Open_Result::cannot_open: return false;
    case platform::Open_Result::not_regular: break;
  }
  files::Fatal_Not_Regular(path);
}

void Token_Reader::Open_Or_End(const std::string& path, const char* mode,
                               std::string_view message) {
  if (!Open(path, mode)) files::Fatal_Unreadable(message);
  end_message_ = message;
}

bool Token_Reader::Fill() {
  at_ = 0;
  end_ = file_.Read(buffer_, sizeof buffer_);
  if (end_ == 0 && Failed() && !end_message_.empty()) files::Fatal_Unreadable(end_message_);
  return end_ > 0;
}

bool Token_Reader::Next(std::string_view& name) {
  for (;;) {
    while (at_ < end_ && Is_Space_Byte(buffer_[at_])) ++at_;
    if (at_ < end_) break;
    if (!Fill()) return false;
  }
  const std::size_t start = at_;
  while (at_ < end_ && !Is_Space_Byte(buffer_[at_])) ++at_;
  if (at_ < end_) {
    name = std::string_view(buffer_ + start, at_ - start);
    return true;
  }
  // The entry runs on past this read: put it together from the reads that follow.
  long_name_.assign(buffer_ + start, at_ - start);
  while (Fill()) {
    while (at_ < end_ && !Is_Space_Byte(buffer_[at_])) ++at_;
    long_name_.append(buffer_, at_);
    if (at_ < end_) break;
  }
  if (Failed()) return false;
  name = long_name_;
  return true;
}

bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names) {
  names.clear();
  Token_Reader list;
  if (!list.Open(path, mode)) return false;
  for (std::string_view name; list.Next(name);) names.emplace_back(name);
  if (list.Failed()) {
    names.clear();
    return false;
  }
  return true;
}

void Parse_Token_List(std::string_view content, std::vector<std::string>& names) {
  names.clear();
  std::size_t at = 0;
  while (at < content.size()) {
    while (at < content.size() && util::Is_Space(content[at])) ++at;
    const std::size_t start = at;
    while (at < content.size() && !util::Is_Space(content[at])) ++at;
    if (at > start) names.emplace_back(content.substr(start, at - start));
  }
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
