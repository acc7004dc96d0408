// The admission chain of a user's print request. Divide_User_Input records the job's file name
// and calls the checks in order, returning at the first refusal:
//   User_Check           the ID is registered (a welcome line for every matching entry)  else 'U'
//   Queue_Check          the wait queue holds at most five names                          else 'W'
//   Calculate_Consumables (estimate.h) lays the text out and stores the needs
//   Compare_Consumables  shows the needs; the stock covers them                         else 'C'
//                        then Update_Queue, and Start_Print_Condition dispatches the job.
// All run on the console thread inside its hold of the state lock. The stock check, the append
// and the charge hold the folder lock together; nothing else does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"
#include "state/limits.h"

int Divide_User_Input(const std::string& id, const std::string& txtfile);
bool User_Check(const std::string& id);  // true when the ID is registered
bool Queue_Check();                      // true when the queue has room
int Compare_Consumables(std::int32_t ink, std::int32_t pages);

// What the admission's read-modify-write of the data files came to: the job joined the queue
// (and was charged when a worker takes it at once), or it is refused: the stock does not cover
// it, another process filled the queue since the capacity check, or a data file could not be
// rewritten (`failure` says why; both files are then as they were).
enum class Admission { admitted, short_of_stock, queue_full, not_written };

// Inside the folder lock that Compare_Consumables takes: appends the job to the wait queue and,
// with fewer than two workers running, charges `ink` and `pages`.
Admission Update_Queue(std::int32_t ink, std::int32_t pages, platform::Status& failure);
