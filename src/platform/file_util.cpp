#include "platform/file_util.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform::file_util {
namespace {

constexpr std::string_view temporary_tag = ".netprinter-";
constexpr std::string_view temporary_end = ".tmp";

bool All_Digits(std::string_view part) {
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool Write_All(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Close_Keeping_Errno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

bool Identity_Of(const std::string& path, File_Identity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  identity = Identity_From(status);
  return true;
}

std::string Folder_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Rewrite_Target(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  // A link that leads nowhere is left as the target: the rename then puts the new file in its
  // place, as for a file that was missing.
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string Temporary_Stem(const std::string& target) {
  return Folder_Of(target) + "/" + Name_Of(target) + std::string(temporary_tag) +
         std::to_string(::getpid()) + "-";
}

bool Is_Temporary_Of(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name)) return false;
  entry.remove_prefix(name.size());
  if (!entry.starts_with(temporary_tag) || !entry.ends_with(temporary_end)) return false;
  entry.remove_prefix(temporary_tag.size());
  entry.remove_suffix(temporary_end.size());
  const std::size_t dash = entry.find('-');
  return dash != std::string_view::npos && All_Digits(entry.substr(0, dash)) &&
         All_Digits(entry.substr(dash + 1));
}

}  // namespace platform::file_util
