#include "store/registry.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/state.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/token_list.h"
#include "views/events.h"

void Add_User(const std::string& name) {
  std::int64_t found = 0;
  {
    Token_Reader registry;
    Open_Registry(registry);
    found = registry.Count_Entries(name, [] { Make_Admin_Result('S'); });
  }
  if (found > 0) {
    Note_Event({.kind = Event_Kind::add, .id = cd.id, .user = name, .found = true});
    return;
  }

  bool left_as_it_was = true;
  if (!platform::Append_Whole(files::registry, "\n" + name, &left_as_it_was)) {
    platform::Fatal(std::string("netprinter: cannot append to ") + files::registry + ": " +
                    std::strerror(errno) +
                    (left_as_it_was ? "; it is left as it was\n"
                                    : "; it may hold part of the name, or all of it\n"));
  }
  Note_Event({.kind = Event_Kind::add, .id = cd.id, .user = name, .found = false});
  Make_Admin_Result('g');
}

void Delete_User(const std::string& name) {
  // The names kept go straight into the rewrite's temporary file; with no match it is dropped
  // and the registry stays as it was, byte for byte.
  // The registry is opened before the rewrite begins, so that a registry that cannot be read ends
  // the process with no temporary file made.
  int matches = 0;
  int kept = 0;
  Token_Reader registry;
  Open_Registry(registry);
  platform::Rewrite rewrite(files::registry);
  for (std::string_view user; registry.Next(user);) {
    if (user == name) {
      ++matches;
      continue;
    }
    if (kept++ > 0) rewrite.Write("\n");
    rewrite.Write(user);
  }
  if (matches == 0) {
    Note_Event({.kind = Event_Kind::remove, .id = cd.id, .user = name, .found = false});
    Make_Admin_Result('D');
    return;
  }
  rewrite.Commit();
  Note_Event({.kind = Event_Kind::remove, .id = cd.id, .user = name, .found = true});
  Make_Admin_Result('G');
}
