/*
 * Translates between document formats and their MIME names through one table that both lookups
 * scan, and tells a format from a document's leading bytes.
 */
#include "documents/format.h"

#include <cstddef>

namespace documents {

namespace {

struct Named {
  Format format;
  std::string_view name;
};

// A format left out here would be reported as application/octet-stream by Format_Name, and its
// name would be refused by Format_Named.
constexpr Named names[] = {{Format::text, "text/plain"},
                           {Format::pdf, "application/pdf"},
                           {Format::pwg_raster, "image/pwg-raster"},
                           {Format::urf, "image/urf"},
                           {Format::jpeg, "image/jpeg"},
                           {Format::octet_stream, "application/octet-stream"}};

// Folds ASCII letters only, so the comparison does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same_Name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view Format_Name(Format format) {
  for (const Named& named : names) {
    if (named.format == format) return named.name;
  }
  return "application/octet-stream";
}

std::optional<Format> Format_Named(std::string_view name) {
  // The type and subtype only: parameters after a ';' and the blanks around them do not change
  // the format.
  if (const std::size_t semicolon = name.find(';'); semicolon != std::string_view::npos) {
    // Cutting before trimming also drops blanks ahead of the semicolon: "text/plain ;
    // charset=utf-8" is cut to "text/plain " and then trimmed to "text/plain".
    name = name.substr(0, semicolon);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  for (const Named& named : names) {
    if (Same_Name(name, named.name)) return named.format;
  }
  return std::nullopt;
}

// A document shorter than a signature cannot match it, so an empty one is text.
Format Sense_Format(std::string_view first) {
  if (first.starts_with("%PDF")) return Format::pdf;
  if (first.starts_with("RaS2")) return Format::pwg_raster;
  if (first.starts_with("UNIRAST")) return Format::urf;
  if (first.starts_with("\xFF\xD8\xFF")) return Format::jpeg;
  return Format::text;
}

}  // namespace documents
