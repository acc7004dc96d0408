// A cupsd of the test's own: its configuration, spool, state and logs in a folder of the test,
// listening on a free loopback port, with the filters and data where Debian's packages put them.
// Queues made in it print through the filter chain a desktop's CUPS would use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/process.h"

namespace testing_support {

class Private_Cupsd {
 public:
  // Starts cupsd with its ServerRoot in `root` and waits (up to 20 s) until it listens.
  // `more_configuration` is added to its cups-files.conf (lines, such as a SetEnv for its
  // backends). It logs at `log_level` (debug, for a test's failure to show why; warn is what a
  // cupsd logs as installed) and is stopped after `time_limit_seconds`.
  explicit Private_Cupsd(const std::string& root, const std::string& more_configuration = "",
                         const std::string& log_level = "debug", double time_limit_seconds = 280);
  ~Private_Cupsd();
  Private_Cupsd(const Private_Cupsd&) = delete;
  Private_Cupsd& operator=(const Private_Cupsd&) = delete;

  // Whether it came up and listens.
  bool Ready() const { return ready_; }
  // The address that lp, lpadmin and lpstat take with -h.
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Root() const { return root_; }
  std::string Error_Log() const;

 private:
  std::string root_;
  std::uint16_t port_;
  std::unique_ptr<Program_Session> session_;
  bool ready_ = false;
};

// Whether cupsd is installed where Debian's cups-daemon puts it.
bool Cupsd_Installed();

}  // namespace testing_support
