#include "store/token_list.h"

#include <cstdio>

#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/data_files.h"

bool Read_Whole_File(const std::string& path, const char* mode, std::string& content) {
  content.clear();
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  // A list cut short by a read error must not be taken for the whole list and written back.
  const bool whole = !std::ferror(file);
  std::fclose(file);
  return whole;
}

bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names) {
  names.clear();
  std::string content;
  if (!Read_Whole_File(path, mode, content)) {
    content.clear();
    return false;
  }
  std::size_t at = 0;
  while (at < content.size()) {
    while (at < content.size() && platform::Is_Space(content[at])) ++at;
    std::size_t start = at;
    while (at < content.size() && !platform::Is_Space(content[at])) ++at;
    if (at > start) names.emplace_back(content, start, at - start);
  }
  return true;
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

std::vector<std::string> Read_Registry(std::string_view written_first) {
  std::vector<std::string> users;
  if (!Read_Token_List(files::registry, "r+", users)) {
    platform::Write_Block(written_first);
    platform::Fatal(files::registered_dismiss);
  }
  return users;
}

void Read_Wait_Queue(std::vector<std::string>& names) {
  if (!Read_Token_List(files::wait_queue, "r", names)) platform::Fatal(files::wait_queue_moved);
}
