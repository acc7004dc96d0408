#include "store/registry.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/state.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/token_list.h"
#include "views/events.h"

void Add_User(const std::string& name) {
  int found = 0;
  for (const std::string& user : Read_Registry()) {
    if (user == name) {
      Make_Admin_Result('S');
      ++found;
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
  pt.user_list.clear();
  int matches = 0;
  for (std::string& user : Read_Registry()) {
    if (user == name) {
      ++matches;
    } else {
      pt.user_list.push_back(std::move(user));
    }
  }
  Note_Event({.kind = Event_Kind::remove, .id = cd.id, .user = name, .found = matches > 0});
  if (matches == 0) {
    Make_Admin_Result('D');
    return;
  }
  Write_Token_List(files::registry, pt.user_list);
  Make_Admin_Result('G');
}
