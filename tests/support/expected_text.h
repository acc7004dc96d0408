// The console texts a transcript expects, built from their literal lines. The banner's time
// line appears masked, as Mask_Clock leaves it.
#pragma once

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

// The eight-line waiting banner.
std::string Waiting_Banner(long ink, long paper);
// The ten-line printing banner.
std::string Printing_Banner(long ink, long paper, const std::string& user, long ink_need,
                            long page_need);
// The ten-line done banner (its last line opens with a space).
std::string Done_Banner(long ink, long paper, const std::string& user, long ink_need,
                        long page_need);
// The error line and the message framed by five exclamation marks on each side, e.g.
// Refusal("Not registered User").
std::string Refusal(const std::string& message);
// The admin result report; `error` is the error block's message or empty for none.
std::string Admin_Report(const std::string& error, long ink, long paper,
                         const std::vector<std::string>& users);

}  // namespace testing_support
