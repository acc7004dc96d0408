// The document formats: their MIME names, and the sensing of a format from a document's first
// bytes.

#include "documents/format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

using documents::Format;
using testing_support::Case_Name;

namespace {

// Checks two ways of arriving at a Format: guessing it from a document's leading bytes, and
// looking it up by MIME name. Each has a table of rows, a parameterised fixture that hands a row
// to the test, and a single comparison as the test body. The two differ on unknown input: sensing
// falls back to text, while the name lookup gives no format. A last test runs over the list of
// formats itself instead of a table.
struct Sense_Case {
  const char* name;
  // A std::string and not a char pointer, so that a row can carry a zero byte with its length.
  std::string first;
  Format format;
};

// GoogleTest finds this overload by the argument's type and prints the row's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const Sense_Case& c, std::ostream* os) { *os << c.name; }

class Sensing : public ::testing::TestWithParam<Sense_Case> {};

TEST_P(Sensing, FormatFromTheFirstBytes) {
  EXPECT_EQ(documents::Sense_Format(GetParam().first), GetParam().format);
}

// The AppleRaster row gives its length, 8, because its marker ends in a zero byte that a plain
// literal would lose on conversion. The rows sensed as text are near misses: a marker cut short,
// moved along by one blank or written in the other case must not count.
INSTANTIATE_TEST_SUITE_P(
    Formats, Sensing,
    ::testing::Values(Sense_Case{"Pdf", "%PDF-1.7\n", Format::pdf},
                      Sense_Case{"PdfMarkerAlone", "%PDF", Format::pdf},
                      Sense_Case{"PwgRaster", std::string("RaS2PwgR", 8), Format::pwg_raster},
                      Sense_Case{"AppleRaster", std::string("UNIRAST\0", 8), Format::urf},
                      Sense_Case{"Jpeg", "\xFF\xD8\xFF\xE0", Format::jpeg},
                      Sense_Case{"JpegMarkerAlone", "\xFF\xD8\xFF", Format::jpeg},
                      Sense_Case{"PlainText", "Hello, printer", Format::text},
                      Sense_Case{"Empty", "", Format::text},
                      Sense_Case{"PdfCutShort", "%PD", Format::text},
                      Sense_Case{"PdfMarkerNotFirst", " %PDF", Format::text},
                      Sense_Case{"LowerCasePdf", "%pdf", Format::text},
                      Sense_Case{"CupsRasterIsNotPwg", "RaS3", Format::text},
                      Sense_Case{"AppleRasterCutShort", "UNIRAS", Format::text},
                      Sense_Case{"JpegWithoutItsThirdByte", "\xFF\xD8\x00", Format::text}),
    Case_Name());

struct Name_Case {
  const char* name;
  const char* mime;
  // Empty when the name must not be recognised.
  std::optional<Format> format;
};

void PrintTo(const Name_Case& c, std::ostream* os) { *os << c.name; }

class Naming : public ::testing::TestWithParam<Name_Case> {};

TEST_P(Naming, FormatFromItsMimeName) {
  EXPECT_EQ(documents::Format_Named(GetParam().mime), GetParam().format);
}

// Case is ignored and a parameter after the semicolon is dropped, so "text/plain; charset=utf-8"
// is still text. A mere prefix such as "text/plai" matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, Naming,
    ::testing::Values(Name_Case{"Text", "text/plain", Format::text},
                      Name_Case{"TextWithCharset", "text/plain; charset=utf-8", Format::text},
                      Name_Case{"PdfInCapitals", "Application/PDF", Format::pdf},
                      Name_Case{"Pwg", "image/pwg-raster", Format::pwg_raster},
                      Name_Case{"Urf", "image/urf", Format::urf},
                      Name_Case{"Jpeg", "image/jpeg", Format::jpeg},
                      Name_Case{"OctetStream", "application/octet-stream", Format::octet_stream},
                      Name_Case{"Postscript", "application/postscript", std::nullopt},
                      Name_Case{"Png", "image/png", std::nullopt},
                      Name_Case{"Empty", "", std::nullopt},
                      Name_Case{"PrefixOfAName", "text/plai", std::nullopt}),
    Case_Name());

// Format_Name's output goes straight into Format_Named, so a format added to all_formats is
// covered here without a new row.
TEST(FormatNames, EveryFormatIsNamedByItsOwnName) {
  for (const Format format : documents::all_formats) {
    EXPECT_EQ(documents::Format_Named(documents::Format_Name(format)), format);
  }
}

}  // namespace
