// Cancelling a job of the folder (a stand-in until the dispatcher's own lands).
#pragma once

#include <cstdint>

enum class Cancel_Outcome { cancelled, requested, already_finished, no_such_job };

Cancel_Outcome Cancel_Job(std::int64_t number);
