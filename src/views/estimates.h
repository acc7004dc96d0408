// --estimate: what each of a list of texts would take to print, counted by the same layout that
// admission and the page worker use, so an estimate never differs from the charge. A PDF, a PWG
// or Apple raster or a JPEG (sensed from its first bytes) is estimated as the text it prints.
#pragma once

#include <string>
#include <vector>

// Writes one line a file (or, with `json`, one JSON array) on standard output; a file that does
// not open as a text to print gets a message naming it on the standard error stream, and the
// others are still estimated. Returns the exit status: 0, or 1 when a file could not be
// estimated.
int Show_Estimates(const std::vector<std::string>& files, bool json);
