// netprinter: a shared network printer simulated on the console.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/options.h"
#include "console/request_loop.h"
#include "console/state.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "store/data_files.h"

namespace {

// The exit status once everything has been written: 1, with one message, when standard output
// could not be written.
int Finish(int status) {
  if (!platform::Output_Failed()) return status;
  platform::Write_Error(platform::Output_Failure());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::Prepare_Standard_Streams();
  Options options;
  if (!Parse_Options(argc, argv, std::getenv("NETPRINTER_ADMIN_PREFIX"), options))
    return exit_usage;
  if (options.help) {
    platform::Write_Block(Help_Text());
    return Finish(exit_ok);
  }
  if (options.version) {
    platform::Write_Block(Version_Text());
    return Finish(exit_ok);
  }
  if (!options.directory.empty() && !platform::Change_Directory(options.directory)) {
    platform::Write_Error("netprinter: cannot change to directory '" + options.directory +
                          "': " + std::strerror(errno) + "\n");
    return exit_usage;
  }
  if (options.init) return Finish(Init_Data_Files());

  admin_prefix = options.admin_prefix;
  platform::Write_Block("Welcome to Network Printer\n");
  while (user_or_admin()) {
  }
  // The input has ended (or nobody can see the console any more): every admitted job still
  // printing is printed to its end and settled.
  platform::Wait_For_Threads();
  return Finish(exit_ok);
}
