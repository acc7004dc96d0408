// The console's admission chain of a user's print request. Divide_User_Input records the job's
// file name in `pt.current_file` and admits the job (admission.h) as the console's: the checks
// in their order, each refusal shown by its condition code, the welcome and need lines, and the
// printing banner of a job that starts. Meanwhile it keeps the shared records as each step sets
// them: `pt.current_user` once the registry accepts the ID, `pt.queue` as the wait queue is read
// and appended to, and the needs in `current_ink_info` and `current_page_info` (which the
// banners show and the page workers pace by) with the bytes counted in `pt.current_length`.
// Runs on the console thread inside its hold of the state lock.
#pragma once

#include <string>

#include "admission/admission.h"

int Divide_User_Input(const std::string& id, const std::string& txtfile);
