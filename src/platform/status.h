// What a call of the seam to the operating system came to: success, or the error number with the
// system's reason (or a reason of the seam's own, such as "not a regular file"). The seam only
// reports; what a failure means (a refused request, the end of the process) is decided by the
// part that called it.
#pragma once

#include <string>
#include <utility>

namespace platform {

class Status {
 public:
  Status() = default;  // success

  // A failure with the system's own reason for `error`.
  static Status From_Errno(int error);
  // A failure with a reason of the seam's own.
  static Status Failure(int error, std::string reason) {
    Status status;
    status.error_ = error;
    status.reason_ = std::move(reason);
    return status;
  }

  bool Ok() const { return error_ == 0; }
  int Error() const { return error_; }
  const std::string& Reason() const { return reason_; }

 private:
  int error_ = 0;
  std::string reason_;
};

}  // namespace platform
