/*
 * Sets up a shared and a private folder and runs commands there under either of two uids, while
 * the test process itself stays root. Shell and Write_As both go through As, which wraps a call so
 * that only the child changes its identity. Why_Not must be checked first: when it is not empty,
 * the folder paths were never set.
 */
#include "support/two_users.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

const char* const setpriv_path = "/usr/bin/setpriv";

void Must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("two users: cannot " + what);
}

// Every folder above `dir` up to the root must let both users pass through it, or neither
// could reach the shared folder. Scratch folders are made 0700, and so may be what holds them.
std::string Open_For_Search(const std::string& dir) {
  namespace fs = std::filesystem;
  for (fs::path at = fs::path(dir); !at.empty() && at != at.root_path(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0) return "cannot stat " + at.string();
    // Adds search permission alone, so 0700 becomes 0711: the users can pass through but not list
    // the folder.
    if ((info.st_mode & S_IXOTH) == 0 && ::chmod(at.c_str(), (info.st_mode & 07777) | 0111) != 0)
      return "cannot open " + at.string() + " for search";
  }
  return "";
}

}  // namespace

Two_Users::Two_Users() {
  if (::geteuid() != 0) {
    why_not_ = "acting as two other users needs the superuser";
    return;
  }
  if (::access(setpriv_path, X_OK) != 0) {
    why_not_ = std::string(setpriv_path) + " is missing (util-linux)";
    return;
  }
  why_not_ = Open_For_Search(scratch_.path());
  if (!why_not_.empty()) return;
  shared_ = scratch_.path() + "/shared";
  private_ = scratch_.path() + "/private";
  // The chmod is needed because mkdir applies the umask and, on Linux, ignores the setgid bit,
  // which gives new files the folder's group.
  Must(::mkdir(shared_.c_str(), 0770) == 0 && ::chown(shared_.c_str(), 0, shared_gid) == 0 &&
           ::chmod(shared_.c_str(), 02770) == 0,
       "make the shared folder");
  Must(::mkdir(private_.c_str(), 0700) == 0 && ::chown(private_.c_str(), user_uid, shared_gid) == 0,
       "make the private folder");
}

// The shell takes "sh" as $0 and the program with its arguments as "$@", so they need no quoting.
// With exec the program replaces the shell, and its exit status is the one the caller sees.
Program_Call Two_Users::As(uid_t who, Program_Call call) const {
  std::vector<std::string> args = {"--reuid=" + std::to_string(who),
                                   "--regid=" + std::to_string(shared_gid),
                                   "--clear-groups",
                                   "--",
                                   "/bin/sh",
                                   "-c",
                                   "umask 002; exec \"$@\"",
                                   "sh",
                                   call.program};
  args.insert(args.end(), call.args.begin(), call.args.end());
  call.args = std::move(args);
  call.program = setpriv_path;
  // A dir of "." counts as not given.
  if (call.dir == ".") call.dir = shared_;
  return call;
}

void Two_Users::Shell(uid_t who, const std::string& command) const {
  Program_Call call;
  call.program = "/bin/sh";
  call.args = {"-c", command};
  call.unset_env.clear();
  call.time_limit_seconds = 30;
  Program_Run run = Run_Program(As(who, call));
  if (run.status != 0)
    throw std::runtime_error("as uid " + std::to_string(who) + ": `" + command + "` ended with " +
                             std::to_string(run.status) + ": " + run.out + run.err);
}

void Two_Users::Write_As(uid_t who, const std::string& path, const std::string& content,
                         mode_t mode) const {
  std::string at = !path.empty() && path[0] == '/' ? path : shared_ + "/" + path;
  std::string temp = scratch_.path() + "/.write-as";
  // The content goes through a file, not the command line, so it may hold any bytes. The
  // redirection runs as `who`, whose own rights decide whether it succeeds; chmod then sets the
  // mode whatever the umask. The paths stand in single quotes and must contain none.
  Write_File(temp, content);
  Must(::chmod(temp.c_str(), 0644) == 0, "open " + temp);
  char octal[8];
  std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
  Shell(who, "cat '" + temp + "' > '" + at + "' && chmod " + octal + " '" + at + "'");
  ::unlink(temp.c_str());
}

long Two_Users::Owner_Of(const std::string& path) {
  struct stat info {};
  // lstat reports the owner of a link itself, not of its target.
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<long>(info.st_uid);
}

}  // namespace testing_support
