#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_io.h"
#include "platform/file_util.h"

namespace platform {
namespace {

std::atomic<bool> temporaries_checked{false};

// The folder `path` names, made absolute, or empty when it cannot be resolved.
std::string Resolved_Folder(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Removes the temporary files that rewrites of `data_files` left behind in the working folder.
// Only safe while the folder lock is held.
void Remove_Stale_Temporaries(const std::vector<std::string>& data_files) {
  const std::string here = Resolved_Folder(".");
  DIR* dir = ::opendir(".");
  if (!dir || here.empty()) {
    if (dir) ::closedir(dir);
    return;
  }
  std::vector<std::string> names;  // what a rewrite here is named after
  for (const std::string& data_file : data_files) {
    const std::string target = file_util::Rewrite_Target(data_file);
    const std::string folder = file_util::Folder_Of(target);
    if (folder == "." || Resolved_Folder(folder) == here) {
      names.push_back(file_util::Name_Of(target));
    }
  }
  while (const dirent* entry = ::readdir(dir)) {
    for (const std::string& name : names) {
      if (file_util::Is_Temporary_Of(entry->d_name, name)) {
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
        break;
      }
    }
  }
  ::closedir(dir);
}

}  // namespace

bool Change_Directory(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

Folder_Lock::Folder_Lock(const std::vector<std::string>& data_files) {
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int locked = fd_ < 0 ? -1 : 0;
  if (fd_ >= 0) {
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (locked != 0) {
    Fatal(std::string("netprinter: cannot lock the data folder: ") + std::strerror(errno) + "\n");
  }
  if (!temporaries_checked.exchange(true)) Remove_Stale_Temporaries(data_files);
}

Folder_Lock::~Folder_Lock() { ::close(fd_); }

}  // namespace platform
