// The document decoders, on documents made in the test: Ghostscript's PDF and PWG and Apple
// raster from small PostScript programs, libjpeg's JPEG. What they decode to is counted by the
// layout rules, as the printer will charge and print it.

#include "documents/document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "admission/estimate.h"
#include "documents/page_grid.h"
#include "print/layout.h"
#include "support/case_names.h"
#include "support/sample_documents.h"
#include "support/unit_fixture.h"

using documents::Format;
using testing_support::Case_Name;
using testing_support::Unit_Test;
using testing_support::Write_File;

namespace {

struct Decoded {
  platform::Status status;
  std::string text;
  std::vector<std::string> pieces;
};

Decoded Decode(const std::string& bytes, Format format = Format::octet_stream) {
  Write_File("document", bytes);
  Decoded decoded;
  decoded.status = documents::Decode_Document("document", format, [&](std::string_view piece) {
    decoded.text += piece;
    decoded.pieces.emplace_back(piece);
    return platform::Status();
  });
  return decoded;
}

Layout Laid_Out(const std::string& text) {
  Layout layout;
  layout.Feed_Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return layout;
}

std::string Repeated(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

using Documents = Unit_Test;

TEST_F(Documents, TextIsItsBytesAsTheyAre) {
  const std::string text = "abc\tdef\r\n\f\x80\xFF" + std::string(100000, 'x');
  const Decoded decoded = Decode(text, Format::text);
  ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
  EXPECT_EQ(decoded.text, text);
  EXPECT_GT(decoded.pieces.size(), 1u);  // handed on in blocks, never whole
}

TEST_F(Documents, PdfDecodesToItsTextPageByPage) {
  const std::string pdf = testing_support::Pdf_Of(
      testing_support::Text_Pages_PostScript({{"Hello world", "second line"}, {"Page two"}}));
  const Decoded decoded = Decode(pdf);
  ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
  // Each page's text ends with a form feed, as pdftotext writes it.
  EXPECT_EQ(decoded.text, "Hello world\nsecond line\n\n\fPage two\n\n\f");
  EXPECT_EQ(decoded.pieces.size(), 2u);
}

TEST_F(Documents, PdfPagesWithoutTextKeepTheirPlaceAmongThePagesWithText) {
  const Decoded decoded = Decode(testing_support::Pdf_Of(
      testing_support::Text_Pages_PostScript({{}, {"two"}, {}, {"four"}, {}})));
  ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
  EXPECT_EQ(decoded.text, "\ftwo\n\n\f\ffour\n\n\f\f");
}

TEST_F(Documents, PdfEstimateIsThatOfATextFileWithItsText) {
  // Lines long enough to wrap, over enough lines to fill more than a page.
  std::vector<std::string> lines;
  for (int i = 0; i < 14; ++i) lines.push_back("line " + std::to_string(i) + " of the letter");
  Write_File("letter.pdf", testing_support::Pdf_Of(
                               testing_support::Text_Pages_PostScript({lines, {"PS: thanks"}})));
  std::string text;
  ASSERT_TRUE(documents::Decode_Document("letter.pdf", Format::pdf, [&](std::string_view piece) {
                text += piece;
                return platform::Status();
              }).Ok());
  Write_File("letter.txt", text);
  Estimate of_pdf;
  Estimate of_text;
  ASSERT_TRUE(Estimate_Document("letter.pdf", of_pdf).Ok());
  ASSERT_TRUE(Estimate_File("letter.txt", of_text).Ok());
  EXPECT_EQ(of_pdf.ink, of_text.ink);
  EXPECT_EQ(of_pdf.pages, of_text.pages);
  EXPECT_EQ(of_pdf.bytes, of_text.bytes);
  EXPECT_GE(of_pdf.pages, 2);
  EXPECT_GT(of_pdf.ink, 150);
}

TEST_F(Documents, PdfWithoutTextPrintsItsPagesAsRasterPages) {
  const Decoded decoded = Decode(
      testing_support::Pdf_Of(testing_support::Gray_Pages_PostScript({0.0, 1.0, 0.5}, 200, 200)));
  ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
  ASSERT_EQ(decoded.pieces.size(), 3u);
  EXPECT_EQ(decoded.pieces[0], documents::Uniform_Page_Text('@'));
  EXPECT_EQ(decoded.pieces[1], documents::Uniform_Page_Text(' '));
  const Layout layout = Laid_Out(decoded.text);
  EXPECT_EQ(layout.pages, 3);
  EXPECT_EQ(layout.ink, 180);
}

TEST_F(Documents, TwoPagePwgRasterIsExactlyTwoPagesAndAWhitePageCostsNoInk) {
  const Decoded decoded =
      Decode(testing_support::Pwg_Of(testing_support::Gray_Pages_PostScript({1.0, 0.0})));
  ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
  ASSERT_EQ(decoded.pieces.size(), 2u);
  EXPECT_EQ(decoded.pieces[0], documents::Uniform_Page_Text(' '));
  EXPECT_EQ(decoded.pieces[1], documents::Uniform_Page_Text('@'));
  const Layout white = Laid_Out(decoded.pieces[0]);
  EXPECT_EQ(white.pages, 1);
  EXPECT_EQ(white.ink, 0);
  const Layout both = Laid_Out(decoded.text);
  EXPECT_EQ(both.pages, 2);
  EXPECT_EQ(both.lines, 0);
  EXPECT_EQ(both.column, 0);
  EXPECT_EQ(both.ink, 90);
  Estimate estimate;
  ASSERT_TRUE(Estimate_Document("document", estimate).Ok());
  EXPECT_EQ(estimate.pages, 2);
  EXPECT_EQ(estimate.ink, 90);
}

// One page, black on its left half, white on its right, in a raster of each kind.
struct Raster_Case {
  const char* name;
  const char* device;
  std::vector<std::string> options;
};

void PrintTo(const Raster_Case& c, std::ostream* os) { *os << c.name; }

class Rasters : public Documents, public ::testing::WithParamInterface<Raster_Case> {};

TEST_P(Rasters, HalfBlackPageIsBlackOnItsLeftHalf) {
  const std::string postscript =
      "%!PS\n<< /PageSize [100 90] >> setpagedevice\n"
      "0 0 moveto 50 0 lineto 50 90 lineto 0 90 lineto closepath fill showpage\n";
  std::vector<std::string> options = GetParam().options;
  options.insert(options.begin(), "-r72");
  const Decoded decoded =
      Decode(testing_support::Ghostscript(GetParam().device, postscript, options));
  ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
  EXPECT_EQ(decoded.text, Repeated("@@@@@     ", 9) + documents::page_end);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Rasters,
    ::testing::Values(
        Raster_Case{"PwgGray", "pwgraster", {"-dcupsBitsPerColor=8"}},
        Raster_Case{"PwgRgb", "pwgraster", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
        Raster_Case{"PwgSixteenBitGray", "pwgraster", {"-dcupsBitsPerColor=16"}},
        Raster_Case{
            "PwgSixteenBitRgb", "pwgraster", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=16"}},
        Raster_Case{"PwgBlackOneBit", "pwgraster", {"-dcupsColorSpace=3", "-dcupsBitsPerColor=1"}},
        // Four bits a pixel, the first unused.
        Raster_Case{"PwgRgbOneBit", "pwgraster", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=1"}},
        Raster_Case{"PwgCmyk", "pwgraster", {"-dcupsColorSpace=6", "-dcupsBitsPerColor=8"}},
        Raster_Case{"PwgCmykOneBit", "pwgraster", {"-dcupsColorSpace=6", "-dcupsBitsPerColor=1"}},
        // Ghostscript's color space is black ink unless told otherwise, which Apple raster
        // cannot say: it takes sGray.
        Raster_Case{
            "AppleRasterGray", "appleraster", {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}},
        Raster_Case{
            "AppleRasterRgb", "appleraster", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
        Raster_Case{"AppleRasterSixteenBitRgb",
                    "appleraster",
                    {"-dcupsColorSpace=19", "-dcupsBitsPerColor=16"}}),
    Case_Name());

TEST_F(Documents, JpegIsOnePage) {
  // Black on the left half, white on the right, large enough to be scaled down as it decodes.
  const auto half = [](int x, int, int) { return static_cast<std::uint8_t>(x < 400 ? 0 : 255); };
  for (const int components : {1, 3}) {
    for (const bool progressive : {false, true}) {
      const Decoded decoded =
          Decode(testing_support::Jpeg_Of(800, 720, components, half, progressive));
      ASSERT_TRUE(decoded.status.Ok()) << decoded.status.Reason();
      EXPECT_EQ(decoded.text, Repeated("@@@@@     ", 9) + documents::page_end)
          << components << " components, progressive " << progressive;
    }
  }
  const Decoded white =
      Decode(testing_support::Jpeg_Of(16, 16, 3, [](int, int, int) { return 255; }));
  ASSERT_TRUE(white.status.Ok()) << white.status.Reason();
  EXPECT_EQ(white.text, documents::Uniform_Page_Text(' '));
  EXPECT_EQ(Laid_Out(white.text).ink, 0);
  EXPECT_EQ(Laid_Out(white.text).pages, 1);
}

TEST_F(Documents, FormatGivenIsTheFormatDecoded) {
  const std::string jpeg = testing_support::Jpeg_Of(8, 8, 1, [](int, int, int) { return 0; });
  // Told it is a text, the printer prints its bytes; told it is a PDF, it refuses it.
  EXPECT_EQ(Decode(jpeg, Format::text).text, jpeg);
  EXPECT_TRUE(documents::Is_Undecodable(Decode(jpeg, Format::pdf).status));
  EXPECT_TRUE(documents::Is_Undecodable(Decode(jpeg, Format::pwg_raster).status));
  EXPECT_TRUE(documents::Is_Undecodable(Decode("plain words", Format::jpeg).status));
  EXPECT_EQ(Decode(jpeg, Format::jpeg).text, documents::Uniform_Page_Text('@'));
}

// A document cut short or damaged, of each format: refused as undecodable, and never a crash.
struct Broken_Case {
  const char* name;
  std::string (*make)();
  const char* reason_holds = "";  // what the refusal's reason must say, when it matters
};

void PrintTo(const Broken_Case& c, std::ostream* os) { *os << c.name; }

std::string Text_Pdf() {
  return testing_support::Pdf_Of(testing_support::Text_Pages_PostScript({{"some words"}}));
}
std::string Pwg() {
  return testing_support::Pwg_Of(testing_support::Gray_Pages_PostScript({0.3, 0.6}, 144, 144));
}
std::string Jpeg() {
  return testing_support::Jpeg_Of(
      64, 64, 3, [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 4 + y * 2 + c); });
}

// The PWG raster with its first page's width and height (4-byte big-endian numbers at bytes 376
// and 380: the sync word, then the page header) set to `side`.
std::string Pwg_Claiming(std::uint32_t side) {
  std::string pwg = Pwg();
  for (const std::size_t at : {std::size_t{376}, std::size_t{380}}) {
    for (int i = 0; i < 4; ++i) pwg[at + i] = static_cast<char>((side >> (8 * (3 - i))) & 0xFF);
  }
  return pwg;
}
std::string Pwg_Claiming_A_Huge_Page() { return Pwg_Claiming(1000000000); }

// The JPEG with its height and width (2-byte big-endian numbers after the start-of-frame
// marker FF C0, its length and its sample precision) set to `side`.
std::string Jpeg_Claiming(std::uint16_t side) {
  std::string jpeg = Jpeg();
  const std::size_t frame = jpeg.find("\xFF\xC0");
  for (const std::size_t at : {frame + 5, frame + 7}) {
    jpeg[at] = static_cast<char>(side >> 8);
    jpeg[at + 1] = static_cast<char>(side & 0xFF);
  }
  return jpeg;
}

class Broken : public Documents, public ::testing::WithParamInterface<Broken_Case> {};

TEST_P(Broken, IsRefusedAsUndecodable) {
  const Decoded decoded = Decode(GetParam().make());
  EXPECT_TRUE(documents::Is_Undecodable(decoded.status))
      << decoded.status.Error() << " " << decoded.status.Reason();
  EXPECT_FALSE(decoded.status.Reason().empty());
  EXPECT_NE(decoded.status.Reason().find(GetParam().reason_holds), std::string::npos)
      << decoded.status.Reason();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, Broken,
    ::testing::Values(
        Broken_Case{"PdfMarkerAlone", [] { return std::string("%PDF-1.4\n"); }},
        Broken_Case{"PdfCutInHalf",
                    [] {
                      const std::string pdf = Text_Pdf();
                      return pdf.substr(0, pdf.size() / 2);
                    }},
        Broken_Case{"PdfWithGarbage",
                    [] { return "%PDF-1.4\n" + std::string(2000, '\x01') + "\n%%EOF\n"; }},
        Broken_Case{"PwgSyncAlone", [] { return std::string("RaS2"); }},
        Broken_Case{"PwgHeaderCutShort", [] { return Pwg().substr(0, 300); }},
        Broken_Case{"PwgPixelsCutShort",
                    [] {
                      const std::string pwg = Pwg();
                      return pwg.substr(0, 1796 + 20);  // the header and a little
                    }},
        Broken_Case{"PwgHugePage", Pwg_Claiming_A_Huge_Page, "larger than a page can be"},
        // Each side within bounds, the page too large: 60000 by 60000 pixels.
        Broken_Case{"PwgPageOfTooManyPixels", [] { return Pwg_Claiming(60000); },
                    "larger than a page can be"},
        Broken_Case{"JpegOfTooManyPixels", [] { return Jpeg_Claiming(60000); },
                    "larger than a page can be"},
        Broken_Case{"AppleRasterSyncAlone", [] { return std::string("UNIRAST", 8); }},
        Broken_Case{"JpegMarkerAlone", [] { return std::string("\xFF\xD8\xFF\xE0", 4); }},
        Broken_Case{"JpegCutInHalf",
                    [] {
                      const std::string jpeg = Jpeg();
                      return jpeg.substr(0, jpeg.size() / 2);
                    }},
        Broken_Case{"JpegWithGarbage", [] { return "\xFF\xD8\xFF" + std::string(500, '\x7F'); }}),
    Case_Name());

TEST_F(Documents, AFileThatIsNotThereIsNotUndecodable) {
  const platform::Status status = documents::Decode_Document(
      "missing", Format::pdf, [](std::string_view) { return platform::Status(); });
  EXPECT_EQ(status.Error(), ENOENT);
}

TEST_F(Documents, TheSinksFailureEndsTheDecoding) {
  Write_File("document", Pwg());
  int pieces = 0;
  const platform::Status status =
      documents::Decode_Document("document", Format::octet_stream, [&](std::string_view) {
        ++pieces;
        return platform::Status::Failure(ENOSPC, "the disk is full");
      });
  EXPECT_EQ(status.Error(), ENOSPC);
  EXPECT_EQ(pieces, 1);
}

}  // namespace
