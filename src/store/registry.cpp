#include "store/registry.h"

#include <cerrno>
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
  int found = 0;
  {
    Token_Reader registry;
    Open_Registry(registry);
    for (std::string_view user; registry.Next(user);) {
      if (user == name) {
        Make_Admin_Result('S');
        ++found;
      }
    }
  }
  if (found > 0) {
    Note_Event({.kind = Event_Kind::add, .id = cd.id, .user = name, .found = true});
    return;
  }

  if (!platform::Append_Whole(files::registry, "\n" + name)) {
    platform::Fatal(std::string("netprinter: cannot append to ") + files::registry + ": " +
                    std::strerror(errno) + "; it is left as it was\n");
  }
  Note_Event({.kind = Event_Kind::add, .id = cd.id, .user = name, .found = false});
  Make_Admin_Result('g');
}

void Delete_User(const std::string& name) {
  // The names kept go straight into the rewrite's temporary file; with no match it is dropped
  // and the registry stays as it was, byte for byte.
  int matches = 0;
  int kept = 0;
  platform::Rewrite rewrite(files::registry);
  {
    Token_Reader registry;
    Open_Registry(registry);
    for (std::string_view user; registry.Next(user);) {
      if (user == name) {
        ++matches;
        continue;
      }
      if (kept++ > 0) rewrite.Write("\n");
      rewrite.Write(user);
    }
  }
  Note_Event({.kind = Event_Kind::remove, .id = cd.id, .user = name, .found = matches > 0});
  if (matches == 0) {
    Make_Admin_Result('D');
    return;
  }
  rewrite.Commit();
  Make_Admin_Result('G');
}
