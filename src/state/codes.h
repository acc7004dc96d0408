// The one-letter codes by which the parts tell each other what happened and what to show. Each
// kind has its own names; the letters are the values the console's behaviour is defined by, and
// one letter may mean different things in different kinds ('S' is the printing banner, a stop
// and "already registered").
#pragma once

// The request verdict of the classification.
namespace verdict {
inline constexpr char accepted = 'T';      // a text that opens, or an administrator command
inline constexpr char file_missing = 'F';  // a user's text that does not open
inline constexpr char refused = 'P';       // an administrator word or answer that selects nothing
}  // namespace verdict

// Condition codes for Make_User_Condition: an optional error line and message, then the banner.
namespace condition {
inline constexpr char not_registered = 'U';
inline constexpr char queue_full = 'W';
inline constexpr char no_consumables = 'C';
inline constexpr char file_missing = 'F';
inline constexpr char stop_button = 'T';
inline constexpr char bad_command = 'A';
inline constexpr char printing = 'S';      // the printing banner of a job that starts
inline constexpr char one_printing = 'Z';  // the printing banner while one worker prints
inline constexpr char done = 'E';          // the done banner
inline constexpr char waiting = 'a';       // the waiting banner (any other letter shows it too)
}  // namespace condition

// Banner codes for Make_Print_Condition.
namespace banner {
inline constexpr char printing = 'S';
inline constexpr char done = 'E';
inline constexpr char waiting = 'a';  // any other letter
}  // namespace banner

// Admin result codes for Make_Admin_Result: the first three open the report with an error block.
namespace admin_result {
inline constexpr char already_registered = 'S';
inline constexpr char not_registered = 'D';
inline constexpr char already_full = 'C';
inline constexpr char done = 'G';     // a refill or a delete
inline constexpr char added = 'g';    // an add
inline constexpr char current = 'd';  // the "current" command, or a word that selects nothing
}  // namespace admin_result

// Dispatch codes for Start_Print_Condition.
namespace dispatch {
inline constexpr char stop = 'S';
inline constexpr char print = 'd';  // any other letter
}  // namespace dispatch

// Settlement modes for Recalculate_Con_Requeue.
namespace settlement {
inline constexpr char deduct = 'T';
inline constexpr char dequeue = 'E';  // any other letter
}  // namespace settlement

// What the dispatcher and the console's admission chain return: always this, and no caller reads
// it (what they come to travels in the shared records and the verdict).
inline constexpr int no_result = 0;
