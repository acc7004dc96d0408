#include "views/estimates.h"

#include <nlohmann/json.hpp>

#include "admission/estimate.h"
#include "journal/json.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "util/visible_text.h"

int Show_Estimates(const std::vector<std::string>& files, bool json) {
  int status = 0;
  std::string text;
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& file : files) {
    Estimate estimate;
    if (const platform::Status estimated = Estimate_File(file, estimate); !estimated.Ok()) {
      const std::string reason = estimated.Reason();
      platform::Write_Error("netprinter: cannot estimate " + util::Visible_Text(file) + ": " +
                            reason + "\n");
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
