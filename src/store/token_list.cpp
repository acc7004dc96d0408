#include "store/token_list.h"

#include "platform/console_io.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "util/text.h"

bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names) {
  names.clear();
  std::string content;
  if (!files::Read_Data_File(path, mode, content)) return false;
  Parse_Token_List(content, names);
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

std::vector<std::string> Read_Registry() {
  std::vector<std::string> users;
  if (!Read_Token_List(files::registry, "r+", users))
    files::Fatal_Unreadable(files::registered_dismiss);
  return users;
}

void Read_Wait_Queue(std::vector<std::string>& names) {
  if (!Read_Token_List(files::wait_queue, "r", names)) {
    files::Fatal_Unreadable(files::wait_queue_moved);
  }
}
