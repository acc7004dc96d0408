// Admission of a job that a network client sent (a stand-in until the chain's own lands).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Remote_Verdict {
  admitted,
  not_registered,
  administrator,
  queue_full,
  short_of_ink,
  short_of_paper,
  not_printable,
  not_written
};

struct Remote_Admission {
  Remote_Verdict verdict = Remote_Verdict::not_written;
  std::int64_t job = 0;
  std::string reason;
};

Remote_Admission Admit_Remote_Job(const std::string& id, const std::string& file,
                                  std::string_view via);
