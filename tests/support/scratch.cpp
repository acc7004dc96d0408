/*
 * Gives a test a folder of its own and the file operations to fill it and look at it afterwards.
 * Scratch_Dir and Small_Disk move the working directory of the whole process, from which the
 * helpers resolve relative paths, so these objects must end in the reverse order of their making.
 * What a constructor takes from the system, its destructor gives back.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

Scratch_Dir::Scratch_Dir(const std::string& base) {
  namespace fs = std::filesystem;
  previous_ = fs::current_path().string();
  std::error_code no_folder;
  fs::path under = !base.empty() && fs::is_directory(base, no_folder) ? fs::path(base)
                                                                      : fs::temp_directory_path();
  // mkdtemp writes over the six X's in place, so this string becomes the name of the new folder.
  std::string pattern = (under / "netprinter-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed below " + under.string());
  path_ = pattern;
  fs::current_path(path_);
}

Scratch_Dir::~Scratch_Dir() {
  std::error_code ignored;
  // Going back comes first: a path_ made from a relative base is valid only from previous_. Errors
  // are dropped, as a destructor must not throw.
  std::filesystem::current_path(previous_, ignored);
  if (!keep_) std::filesystem::remove_all(path_, ignored);
}

void Write_File(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Write_Files(const Files& files, const std::string& dir) {
  for (const auto& [path, content] : files)
    Write_File(dir.empty() ? path : dir + "/" + path, content);
}

void Replace_File(const std::string& dir, const std::string& name, const std::string& content) {
  const std::string path = dir + "/" + name;
  // The new file stands in the same folder, so the rename stays within one file system and a
  // reader finds the old content or the new, whole.
  Write_File(path + ".new", content);
  if (std::rename((path + ".new").c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename a new " + path +
                             " into place: " + std::strerror(errno));
  }
}

std::optional<std::string> Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file still gives an empty string here, not nullopt.
  content << in.rdbuf();
  return content.str();
}

bool File_Exists(const std::string& path) { return std::filesystem::exists(path); }

ino_t File_Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t Permission_Bits(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// O_CLOEXEC keeps the descriptor out of programs executed meanwhile, which would otherwise hold
// the lock on after Release.
Folder_Lock_Held::Folder_Lock_Held(const std::string& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // Without LOCK_NB this waits until any other holder lets go.
  locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
}

void Folder_Lock_Held::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  locked_ = false;
}

Files Files_In(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // The record of who holds the folder's lock is the program's own, and stays once made; the
    // job table holds times and process ids, and the tests of jobs read it on their own.
    if (entry.path().filename() == ".netprinter.lock") continue;
    if (entry.path().filename() == "jobs.json") continue;
    files[entry.path().filename().string()] = Read_File(entry.path().string()).value_or("");
  }
  return files;
}

std::string Visible(const std::string& bytes) {
  std::string out;
  // As a signed char, 0xE9 would be negative and print as FFFFFFE9 instead of E9.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Small_Disk::Small_Disk(const std::string& dir, const std::string& size) : dir_(dir) {
  if (::geteuid() != 0) {
    why_not_ = "only the superuser can mount a small file system";
    return;
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    why_not_ = std::string("no mount namespace: ") + std::strerror(errno);
    return;
  }
  // The mount stays in this process's namespace.
  const std::string options = "size=" + size + ",mode=0755";
  // All mounts are made private first, or the tmpfs could spread to the namespace this one was
  // copied from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  // Set before chdir, so that the tmpfs is unmounted even when entering it fails.
  mounted_ = true;
  if (::chdir(dir.c_str()) != 0) {  // into the tmpfs, over the folder
    why_not_ = std::string("cannot enter the tmpfs: ") + std::strerror(errno);
  }
}

Small_Disk::~Small_Disk() {
  // The working directory may still be inside, which makes a plain unmount fail as busy;
  // MNT_DETACH does not wait for that.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

}  // namespace testing_support
