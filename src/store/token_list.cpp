#include "store/token_list.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"

bool Read_Whole_File(const std::string& path, const char* mode, std::string& content) {
  content.clear();
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);
  return true;
}

bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names) {
  names.clear();
  std::string content;
  if (!Read_Whole_File(path, mode, content)) return false;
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
