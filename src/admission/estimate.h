// The consumption estimate: what printing the current request's text file will use.
#pragma once

#include <cstdint>
#include <string>

#include "documents/page_selection.h"
#include "platform/status.h"

// What a text lays out to: ink units (one per printing character) and pages (never below 1), and
// how many bytes were counted: the bytes a job for the text prints.
struct Estimate {
  std::int32_t ink = 0;
  std::int32_t pages = 1;
  std::int64_t bytes = 0;
};

// Lays the file at `path` out by the layout rules without printing anything. Returns false if it
// does not open as a text to print (a regular file that opens for reading and writing).
platform::Status Estimate_File(const std::string& path, Estimate& estimate);

// Lays out what the document at `path` prints, its format sensed from its first bytes: a text
// as Estimate_File does (the same opening, the same counts), any other format (which must open
// as a text to print too) through its decoder, so that a PDF's estimate is that of its extracted
// text and a raster page's that of the grid it prints as. A document that does not decode fails
// with documents::Is_Undecodable. With a selection of `pages`, what those pages alone print.
platform::Status Estimate_Document(const std::string& path, Estimate& estimate,
                                   const documents::Page_Selection& pages = {});

// The admission's estimate of its text, Calculate_Consumables, is a step of the admission
// (admission.h).
