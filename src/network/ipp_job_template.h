// The job template: what a job may ask for, each attribute with the one value the printer has of
// it. The same table checks a job's request and tells the printer's -default and -supported
// values, so a value is written once.
#pragma once

#include <cups/ipp.h>

#include <string_view>

namespace ipp {

class Adder;

// The one size of paper the printer holds, in its one tray.
inline constexpr const char* media = "iso_a4_210x297mm";
inline constexpr const char* media_source = "main";
inline constexpr const char* media_type = "stationery";
// The sheet's size in hundredths of a millimetre, and the margins the grid leaves on each side.
inline constexpr int sheet_width = 21000;
inline constexpr int sheet_length = 29700;
inline constexpr int sheet_margin = 500;

// Whether a job attribute asks for what the printer does. An attribute the printer does not
// know is taken and has no effect.
bool Template_Value_Supported(ipp_attribute_t* attribute);

// Whether a job may name `name` at its creation: a job template attribute of the printer's
// (which Template_Value_Supported checks), or one of job-creation-attributes-supported besides.
bool Is_Creation_Attribute(std::string_view name);
// Whether `name` is one of the printer's job template attributes, or its media-col, page-ranges
// or overrides: what a job asks of its print, wherever its request puts it.
bool Is_Template_Attribute(std::string_view name);

// Adds each template attribute's -default and -supported, and job-creation-attributes-supported,
// as far as `add` asks for them.
void Add_Job_Template(Adder& add);

}  // namespace ipp
