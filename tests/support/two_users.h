// Two Unix users who share a data folder through a group, as a site shares one printer among
// several accounts: the user who runs netprinter, and a neighbour who may write in the same
// folder. The shared folder is setgid and group-writable, not sticky, and belongs to neither of
// them (root owns it); the user also has a private folder (0700) beside it, holding files that
// the neighbour must never reach through netprinter. The tests of what a hostile neighbour can do
// set up each attack for real as the neighbour and then run netprinter as the user.
//
// Only the superuser can act as other users: Why_Not() says so elsewhere, for the skip. The uids
// need no entry in the password file; setpriv gives a child the uid, the gid and the group alone.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace testing_support {

inline constexpr uid_t user_uid = 60001;       // runs netprinter
inline constexpr uid_t neighbour_uid = 60002;  // shares the folder, plants what it can
inline constexpr gid_t shared_gid = 60000;     // the group of both

class Two_Users {
 public:
  // Makes, in a scratch folder of its own (open to both users for search): `Shared()` (root's,
  // group shared_gid, mode 2770) and `Private()` (the user's, 0700). The scratch folder is the
  // working directory meanwhile, as with Scratch_Dir.
  Two_Users();
  Two_Users(const Two_Users&) = delete;
  Two_Users& operator=(const Two_Users&) = delete;

  // Empty when both users can be acted as here; otherwise why not.
  const std::string& Why_Not() const { return why_not_; }

  const std::string& Shared() const { return shared_; }
  const std::string& Private() const { return private_; }

  // `call` as `who` would make it: the same program, arguments and streams, with the uid `who`,
  // the gid and only the group shared_gid and umask 002, as a shared group's members keep it, in
  // `call.dir` (Shared() when left as ".").
  Program_Call As(uid_t who, Program_Call call) const;

  // Runs `command` with /bin/sh as `who`, in Shared(), as As() would. Throws std::runtime_error,
  // with what the shell said, when it fails.
  void Shell(uid_t who, const std::string& command) const;

  // Writes `content` to `path` (in Shared() when relative) as `who`, with the given mode.
  void Write_As(uid_t who, const std::string& path, const std::string& content,
                mode_t mode = 0664) const;

  // The uid that owns `path` (not following a final link), or -1 when nothing is there.
  static long Owner_Of(const std::string& path);

 private:
  Scratch_Dir scratch_;
  std::string why_not_;
  std::string shared_;
  std::string private_;
};

}  // namespace testing_support
