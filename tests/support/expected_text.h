// The console texts that tests expect, built from their literal lines, and small helpers for
// building texts. The banner's time line appears masked, as Mask_Clock leaves it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

inline const std::string greeting = "Welcome to Network Printer\n";
inline const std::string id_prompt = "\nInput Your ID(<=10)\n";
inline const std::string file_prompt = "Input Your Txtfile(<=20)\n";
inline const std::string refill_prompt = "Consumables Refill\n";
inline const std::string user_prompt = "Input User Idea\n";

// Replaces the banner's time line, the one line whose content depends on the clock, by the
// masked line that the builders below write, so that outputs compare byte for byte.
std::string Mask_Clock(const std::string& output);
// The other way round, for a clock whose time is known (a test's fake clock): `expected` with
// `shown` (e.g. "2026-3-5day 9:7:3") in every masked time line.
std::string With_Clock(const std::string& expected, const std::string& shown);

// The eight-line waiting banner.
std::string Waiting_Banner(long ink, long paper);
// The ten-line printing banner.
std::string Printing_Banner(long ink, long paper, const std::string& user, long ink_need,
                            long page_need);
// The ten-line done banner (its last line opens with a space).
std::string Done_Banner(long ink, long paper, const std::string& user, long ink_need,
                        long page_need);
// The banner's first four lines (rule, title, time, rule): all of it that goes out when the
// stock cannot be read.
std::string Banner_Head();
// The error line and the message framed by five exclamation marks on each side, e.g.
// Refusal("Not registered User").
std::string Refusal(const std::string& message);
// What a stop shows: its refusal and the waiting banner.
std::string Stop_Message(long ink, long paper);
// The registry check's line for a matching entry, and the estimate's line of needs.
std::string Welcome(const std::string& id);
std::string Need(long ink, long pages);
// The admin result report; `error` is the error block's message or empty for none.
std::string Admin_Report(const std::string& error, long ink, long paper,
                         const std::vector<std::string>& users);

// The one message on the standard error stream for a name list at `file` that holds `count`
// entries longer than a name may be (4096 bytes).
std::string Overlong_Entries(const std::string& file, int count);

// The banner a result file holds after a page; `next_page` is the number of the page after it.
std::string Page_Banner(int next_page);

// `piece` written `times` times.
std::string Repeat(const std::string& piece, int times);
// The first `count` lines of `text`, line ends included.
std::string First_Lines(const std::string& text, int count);
// How often `what` occurs in `text`, overlaps included.
std::size_t Count_Of(const std::string& text, const std::string& what);

}  // namespace testing_support
