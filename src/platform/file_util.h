// Small pieces that the file code of this folder shares: whole writes, identities, where a
// rewrite goes and how its temporary file is named. Used by the files of src/platform only.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform::file_util {

// Writes all of `bytes` through the file system in use, going on after a short write.
Status Write_All(int fd, std::string_view bytes);

// close() that keeps errno as it was, for the paths that report an earlier error.
void Close_Keeping_Errno(int fd);

// Asks whether the open `fd` is a regular file, filling `status`. When it is not (Not_Regular),
// or fstat fails, `fd` is closed and the status says why.
Status Check_Regular(int fd, struct stat& status);

inline File_Identity Identity_From(const struct stat& status) {
  return File_Identity{status.st_dev, status.st_ino};
}

// The identity of the file `path` names, following symbolic links; false when there is none.
bool Identity_Of(const std::string& path, File_Identity& identity);

// The folder part of `path` ("." when it has none) and its last component.
std::string Folder_Of(const std::string& path);
std::string Name_Of(const std::string& path);

// The rule of Follow_Links for one symbolic link `name`, made by `link_owner` in a folder that
// `folder` describes (nullptr when it cannot be looked at): followed when made by this process's
// user, by root or by the folder's owner; otherwise the refusal that names it.
Status Check_Link(const std::string& name, uid_t link_owner, const struct stat* folder);

// Where a rewrite of `path` must go: the file itself, or where its symbolic links lead (as
// Follow_Links follows them), so that a link stays a link and every name of the file sees the new
// content. Fails with Follow_Links's refusal of a link that someone else made.
Status Rewrite_Target(const std::string& path, std::string& target);

// A rewrite's temporary file is named "<name>.netprinter-<pid>-<n>.tmp", beside the file it
// replaces: a name nobody gives a file of their own, so that stale ones can be told apart.
std::string Temporary_Stem(const std::string& target);  // up to and with "<pid>-"
bool Is_Temporary_Of(std::string_view entry, std::string_view name);

// Creates a new temporary file beside `target` with `bits`, for writing, names it in `temp` and
// gives its descriptor in `fd`.
Status Open_Temporary(const std::string& target, mode_t bits, std::string& temp, int& fd);

}  // namespace platform::file_util
