#include "views/estimates.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "admission/estimate.h"
#include "journal/json.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "util/visible_text.h"

namespace {

// True when a text that did not open as a text to print (for reading and writing) failed for
// want of the right to write, and opens for reading: a person would take it for a readable file
// and wonder why it is refused.
bool Refused_For_Writing(int error, const std::string& file) {
  if (error != EACCES && error != EPERM && error != EROFS && error != ETXTBSY) return false;
  platform::Reader reading;
  return reading.Open(file, "r").Ok();
}

}  // namespace

int Show_Estimates(const std::vector<std::string>& files, bool json) {
  int status = 0;
  std::string text;
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& file : files) {
    Estimate estimate;
    if (const platform::Status estimated = Estimate_Document(file, estimate); !estimated.Ok()) {
      const std::string reason = estimated.Reason();
      std::string message =
          "netprinter: cannot estimate " + util::Visible_Text(file) + ": " + reason + "\n";
      if (Refused_For_Writing(estimated.Error(), file)) {
        message += "netprinter: " + util::Visible_Text(file) +
                   " can be read but not written: netprinter opens a text for reading and "
                   "writing, as the printer it simulates does, so the console would refuse it "
                   "too (\"File is not exist\")\n";
      }
      platform::Write_Error(message);
      list.push_back({{"file", file}, {"error", reason}});
      status = 1;
      continue;
    }
    text += util::Visible_Text(file) + ": ink " + std::to_string(estimate.ink) + ", paper " +
            std::to_string(estimate.pages) + "\n";
    list.push_back({{"file", file}, {"ink", estimate.ink}, {"paper", estimate.pages}});
  }
  platform::Write_Block(json ? Json_Pretty(list) + "\n" : text);
  return status;
}
