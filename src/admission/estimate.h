// The consumption estimate: what printing the current request's text file will use.
#pragma once

#include <cstdint>
#include <string>

// What a text lays out to: ink units (one per printing character) and pages (never below 1).
struct Estimate {
  std::int32_t ink = 0;
  std::int32_t pages = 1;
};

// Lays the file at `path` out by the layout rules without printing anything. Returns false if it
// does not open as a text to print (a regular file that opens for reading and writing).
bool Estimate_File(const std::string& path, Estimate& estimate);

// Estimates `pt.current_file` and stores the needs in `current_ink_info` and `current_page_info`.
// A file that has gone since the request was accepted ends the process. Console thread, inside
// the state lock; returns 0, unread.
int Calculate_Consumables();
