// The closing report of every administrator command: an optional error block, the stock and the
// numbered list of registered users, both read afresh from their files.
#pragma once

// 'S' (already registered), 'D' (not registered) and 'C' (refill hit its limit) open the report
// with an error block; every other code prints the report alone. Console thread, inside the
// state lock. The report goes out as one block.
void Make_Admin_Result(char code);
