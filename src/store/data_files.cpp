#include "store/data_files.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console_io.h"
#include "platform/files.h"

int Init_Data_Files() {
  using namespace files;
  struct First_Content {
    const char* path;
    const char* content;
    const char* description;
  };
  const First_Content data_files[] = {
      {consumables, "3000 100", "ink 3000, paper 100"},
      {registry, "", "no registered user"},
      {wait_queue, "", "empty"},
  };
  for (const First_Content& file : data_files) {
    if (platform::Create_New_File(file.path, file.content)) {
      platform::Write_Block(std::string("created ") + file.path + " (" + file.description + ")\n");
    } else if (errno != EEXIST) {
      platform::Write_Error(std::string("netprinter: cannot create ") + file.path + ": " +
                            std::strerror(errno) + "\n");
      return 1;
    }
  }
  return 0;
}
