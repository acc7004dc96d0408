#include "store/registry.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "state/codes.h"
#include "state/state.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "store/token_list.h"

void Add_User(const std::string& name, const std::string& asked_by) {
  if (name.size() > longest_name) {
    // No reader would take it for a name: it is refused before the registry is touched, and the
    // report shows the registry as it is.
    platform::Write_Error("netprinter: a name of " + std::to_string(name.size()) +
                          " bytes is longer than " + std::to_string(longest_name) +
                          " and is not registered\n");
    Make_Admin_Result(admin_result::added);
    return;
  }
  // The scan and the addition hold the folder lock together, so that two consoles never add one
  // name twice; the reports come after it is let go.
  std::int64_t found = 0;
  platform::Status added;
  bool left_as_it_was = true;
  {
    Data_Hold hold("adding a user");
    Token_Reader registry;
    Open_Registry(registry);
    found = registry.Count_Entries(name, [] {});
    if (found == 0) {
      added = platform::Append_Whole(files::registry, "\n" + name, &left_as_it_was);
    }
  }
  if (found > 0) {
    for (std::int64_t i = 0; i < found; ++i) Make_Admin_Result(admin_result::already_registered);
    Note_Event({.kind = Event_Kind::add, .id = asked_by, .user = name, .found = true});
    return;
  }
  if (!added.Ok()) {
    // The printer goes on: the name is not registered, and the report shows the registry as it
    // is.
    platform::Write_Error(std::string("netprinter: cannot append to ") + files::registry + ": " +
                          added.Reason() +
                          (left_as_it_was ? "; it is left as it was\n"
                                          : "; it may hold part of the name, or all of it\n"));
    Make_Admin_Result(admin_result::added);
    return;
  }
  Note_Event({.kind = Event_Kind::add, .id = asked_by, .user = name, .found = false});
  Make_Admin_Result(admin_result::added);
}

void Delete_User(const std::string& name, const std::string& asked_by) {
  // The names kept go straight into the rewrite's temporary file; with no match it is dropped
  // and the registry stays as it was, byte for byte. An entry too long to be a name is no match:
  // it is copied as it stands, in its place. The report that follows says it is there.
  // The registry is opened before the rewrite begins, so that a registry that cannot be read ends
  // the process with no temporary file made.
  int matches = 0;
  platform::Status committed;  // of a rewrite that is made only when the name was there
  {
    Data_Hold hold("removing a user");
    int kept = 0;
    Token_Reader registry;
    Open_Registry(registry);
    platform::Rewrite rewrite(files::registry);
    registry.Keep_Overlong([&](std::string_view piece, bool first) {
      if (first && kept++ > 0) rewrite.Write("\n");
      rewrite.Write(piece);
    });
    for (std::string_view user; registry.Next(user);) {
      if (user == name) {
        ++matches;
        continue;
      }
      if (kept++ > 0) rewrite.Write("\n");
      rewrite.Write(user);
    }
    if (matches > 0) {
      committed = rewrite.Commit();
    }
  }
  if (matches == 0) {
    Note_Event({.kind = Event_Kind::remove, .id = asked_by, .user = name, .found = false});
    Make_Admin_Result(admin_result::not_registered);
    return;
  }
  if (!committed.Ok()) {
    // The printer goes on: the name stays registered, as the report shows.
    platform::Write_Error("netprinter: " + committed.Reason() + "; it is left as it was\n");
    Make_Admin_Result(admin_result::done);
    return;
  }
  Note_Event({.kind = Event_Kind::remove, .id = asked_by, .user = name, .found = true});
  Make_Admin_Result(admin_result::done);
}
