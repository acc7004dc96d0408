#include "network/ipp_job_template.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "network/ipp_adder.h"
#include "network/ipp_page_ranges.h"

namespace ipp {
namespace {

enum class Kind { integer, enumeration, keyword, resolution };

// How the one value is told, and what a job may ask.
enum class Told {
  one,     // -default and -supported are the value; a job that asks must ask for it
  range,   // -supported is the range from the value to itself; a job must ask for the value
  any,     // told as `one`, but whatever a job asks is taken and has no effect
  levels,  // -default is the value, -supported the number of levels (one); any is taken
};

struct Template_Attribute {
  const char* name;
  Kind kind;
  int number;           // an integer's or enum's value, a resolution's dots per inch
  const char* keyword;  // a keyword's value
  Told told = Told::one;
};

// In the order the printer's attributes tell them.
constexpr Template_Attribute job_template[] = {
    {"copies", Kind::integer, 1, nullptr, Told::range},
    {"finishings", Kind::enumeration, IPP_FINISHINGS_NONE, nullptr},
    {"media", Kind::keyword, 0, media},
    {"orientation-requested", Kind::enumeration, IPP_ORIENT_PORTRAIT, nullptr},
    {"output-bin", Kind::keyword, 0, "face-up"},
    {"print-quality", Kind::enumeration, IPP_QUALITY_NORMAL, nullptr},
    {"printer-resolution", Kind::resolution, 100, nullptr, Told::any},
    {"sides", Kind::keyword, 0, "one-sided"},
    {"job-sheets", Kind::keyword, 0, "none"},
    // One queue: every job has the same priority, whatever it asks.
    {"job-priority", Kind::integer, 50, nullptr, Told::levels},
    {"job-hold-until", Kind::keyword, 0, "no-hold"},
    {"multiple-document-handling", Kind::keyword, 0, "single-document"},
    {"number-up", Kind::integer, 1, nullptr},
    // Every page is printed in black, as the printer's grid.
    {"print-color-mode", Kind::keyword, 0, "monochrome"},
    {"print-content-optimize", Kind::keyword, 0, "auto"},
    {"print-rendering-intent", Kind::keyword, 0, "auto"},
};

// What a job may name at its creation besides the table: the media's collection (checked
// member by member), and two that are not the printer's to check.
constexpr const char* other_creation_attributes[] = {"media-col", "ipp-attribute-fidelity",
                                                     "job-name", "overrides", "page-ranges"};

struct Told_Names {
  std::vector<std::string> defaults;   // NAME-default, one for each row
  std::vector<std::string> supported;  // NAME-supported
  std::vector<const char*> creation;   // job-creation-attributes-supported, in order
};

const Told_Names& Names() {
  static const Told_Names names = [] {
    Told_Names made;
    for (const Template_Attribute& row : job_template) {
      made.defaults.push_back(std::string(row.name) + "-default");
      made.supported.push_back(std::string(row.name) + "-supported");
      made.creation.push_back(row.name);
    }
    for (const char* other : other_creation_attributes) made.creation.push_back(other);
    std::sort(made.creation.begin(), made.creation.end(),
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return made;
  }();
  return names;
}

// Whether a media-col asks for the one sheet in the one tray: each member it names has the
// printer's value (the margins are the printer's to choose, whatever is asked).
bool Media_Col_Supported(ipp_attribute_t* attribute) {
  if (ippGetCount(attribute) != 1) return false;
  ipp_t* col = ippGetCollection(attribute, 0);
  const auto keyword_is = [col](const char* member, std::string_view value) {
    ipp_attribute_t* found = ippFindAttribute(col, member, IPP_TAG_ZERO);
    if (!found) return true;
    const char* given = ippGetString(found, 0, nullptr);
    return ippGetCount(found) == 1 && given && given == value;
  };
  if (!keyword_is("media-size-name", media) || !keyword_is("media-source", media_source) ||
      !keyword_is("media-type", media_type)) {
    return false;
  }
  if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_ZERO)) {
    ipp_t* dimensions = ippGetValueTag(size) == IPP_TAG_BEGIN_COLLECTION && ippGetCount(size) == 1
                            ? ippGetCollection(size, 0)
                            : nullptr;
    if (!dimensions) return false;
    ipp_attribute_t* x = ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER);
    if (!x || !y || ippGetInteger(x, 0) != sheet_width || ippGetInteger(y, 0) != sheet_length) {
      return false;
    }
  }
  return true;
}

// Whether `attribute` asks for the row's one value.
bool Asks_For(const Template_Attribute& row, ipp_attribute_t* attribute) {
  if (row.told == Told::any || row.told == Told::levels) return true;
  const ipp_tag_t tag = ippGetValueTag(attribute);
  if (ippGetCount(attribute) != 1) return false;
  switch (row.kind) {
    case Kind::integer:
    case Kind::enumeration:
      return (tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM) &&
             ippGetInteger(attribute, 0) == row.number;
    case Kind::keyword:
      return (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME) &&
             ippGetString(attribute, 0, nullptr) == std::string_view(row.keyword);
    case Kind::resolution: break;
  }
  return true;
}

// Adds the row's value as the attribute `name`.
void Add_Value(Adder& add, const Template_Attribute& row, const char* name) {
  switch (row.kind) {
    case Kind::integer: add.Integer(name, IPP_TAG_INTEGER, row.number, true); break;
    case Kind::enumeration: add.Integer(name, IPP_TAG_ENUM, row.number, true); break;
    case Kind::keyword: add.String(name, IPP_TAG_KEYWORD, row.keyword, true); break;
    case Kind::resolution: add.Resolution(name, row.number, true); break;
  }
}

}  // namespace

bool Template_Value_Supported(ipp_attribute_t* attribute) {
  const std::string_view name = ippGetName(attribute) ? ippGetName(attribute) : "";
  for (const Template_Attribute& row : job_template) {
    if (name == row.name) return Asks_For(row, attribute);
  }
  if (name == "media-col") {
    return ippGetValueTag(attribute) == IPP_TAG_BEGIN_COLLECTION && Media_Col_Supported(attribute);
  }
  if (name == "page-ranges") return Page_Ranges_Of(attribute).has_value();
  if (name == "overrides") return Overrides_Supported(attribute, Template_Value_Supported);
  return true;
}

bool Is_Template_Attribute(std::string_view name) {
  for (const Template_Attribute& row : job_template) {
    if (name == row.name) return true;
  }
  return name == "media-col" || name == "page-ranges" || name == "overrides";
}

bool Is_Creation_Attribute(std::string_view name) {
  if (Is_Template_Attribute(name)) return true;
  for (const char* other : other_creation_attributes) {
    if (name == other) return true;
  }
  return false;
}

void Add_Job_Template(Adder& add) {
  const Told_Names& names = Names();
  for (std::size_t i = 0; i < std::size(job_template); ++i) {
    const Template_Attribute& row = job_template[i];
    const char* supported = names.supported[i].c_str();
    Add_Value(add, row, names.defaults[i].c_str());
    switch (row.told) {
      case Told::one:
      case Told::any: Add_Value(add, row, supported); break;
      case Told::range: add.Range(supported, row.number, row.number, true); break;
      case Told::levels: add.Integer(supported, IPP_TAG_INTEGER, 1, true); break;
    }
  }
  add.Strings("job-creation-attributes-supported", IPP_TAG_KEYWORD, names.creation);
}

}  // namespace ipp
