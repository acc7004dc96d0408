// The administrator's refills: ink and paper are added in paced steps, one second a step, up to
// their limits of 3000 units and 100 sheets. Console thread, inside the state lock, which each
// pause lets go (a State_Pause) so that the network face is served meanwhile. Each ends with the
// admin result report: 'C' when the limit case was taken, else 'G'. A refill whose pause the end
// of the process cuts short takes back what it added, and reports nothing.
#pragma once

#include <cstdint>
#include <string>

#include "state/limits.h"

// `asked_by` is the administrator ID that asked, for the event.
void Consumables_ink(std::int32_t amount, const std::string& asked_by);
void Consumables_paper(std::int32_t amount, const std::string& asked_by);
