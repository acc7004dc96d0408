// The admission chain of a user's print request, a row of nested calls that each go on only
// when their own check passes:
//   Divide_User_Input  records the job's file name
//   User_Check         the ID is registered (a welcome line for every matching entry)   else 'U'
//   Queue_Check        the wait queue holds at most five names                           else 'W'
//   Calculate_Consumables (estimate.h) lays the text out and stores the needs
//   Compare_Consumables  shows the needs; the stock covers them                          else 'C'
//   Update_Queue, then Start_Print_Condition: the job joins the wait queue and is dispatched.
// All run on the console thread inside its hold of the state lock. Each returns 0, unread, but
// Update_Queue, whose outcome decides what Compare_Consumables shows. The stock check, the
// append and the charge hold the folder lock together; nothing else does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The wait queue admits a job while it holds at most this many names; the job's own name then
// makes one more, and a queue of one more than this refuses.
inline constexpr std::size_t queue_admits_up_to = 5;

int Divide_User_Input(const std::string& id, const std::string& txtfile);
int User_Check(const std::string& id);
int Queue_Check();
int Compare_Consumables(std::int32_t ink, std::int32_t pages);

// What the admission's read-modify-write of the data files came to: the job joined the queue
// (and was charged when a worker takes it at once), or it is refused: the stock does not cover
// it, another process filled the queue since the capacity check, or a data file could not be
// rewritten (`failure` says why; both files are then as they were).
enum class Admission { admitted, short_of_stock, queue_full, not_written };

// Inside the folder lock that Compare_Consumables takes: appends the job to the wait queue and,
// with fewer than two workers running, charges `ink` and `pages`.
Admission Update_Queue(std::int32_t ink, std::int32_t pages, std::string& failure);
