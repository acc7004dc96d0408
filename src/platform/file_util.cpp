#include "platform/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform::file_util {
namespace {

constexpr std::string_view temporary_tag = ".netprinter-";
constexpr std::string_view temporary_end = ".tmp";

std::atomic<unsigned> temporary_serial{0};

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

Open_Result Check_Regular(int fd, struct stat& status) {
  if (::fstat(fd, &status) != 0) {
    Close_Keeping_Errno(fd);
    return Open_Result::cannot_open;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return Open_Result::not_regular;
  }
  return Open_Result::opened;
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

int Open_Temporary(const std::string& target, mode_t bits, std::string& temp) {
  const std::string stem = Temporary_Stem(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(temporary_serial++) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace platform::file_util
