// A job's selection of pages: the ranges it may ask for, and what each decoder makes of a
// selection, counted by the layout rules as the printer charges and prints it.

#include "documents/page_selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "admission/estimate.h"
#include "documents/document.h"
#include "documents/page_grid.h"
#include "print/layout.h"
#include "support/case_names.h"
#include "support/sample_documents.h"
#include "support/unit_fixture.h"

using documents::Format;
using documents::Page_Range;
using documents::Page_Selection;
using testing_support::Case_Name;
using testing_support::Unit_Test;
using testing_support::Write_File;

namespace {

struct Ranges_Case {
  std::string name;
  std::vector<Page_Range> ranges;
  bool valid;
};

void PrintTo(const Ranges_Case& c, std::ostream* os) { *os << c.name; }

class Page_Ranges : public ::testing::TestWithParam<Ranges_Case> {};

TEST_P(Page_Ranges, AreAscendingAndApart) {
  EXPECT_EQ(Page_Selection::Of(GetParam().ranges).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, Page_Ranges,
                         ::testing::Values(Ranges_Case{"one page", {{3, 3}}, true},
                                           Ranges_Case{"several", {{1, 2}, {4, 4}, {6, 9}}, true},
                                           Ranges_Case{"adjoining", {{1, 2}, {3, 4}}, true},
                                           Ranges_Case{"page zero", {{0, 2}}, false},
                                           Ranges_Case{"negative", {{-3, 2}}, false},
                                           Ranges_Case{"backwards", {{5, 4}}, false},
                                           Ranges_Case{"descending", {{4, 5}, {1, 2}}, false},
                                           Ranges_Case{"overlapping", {{1, 3}, {3, 4}}, false}),
                         Case_Name());

TEST(Page_Selection_Pages, HasTheRangesPagesAlone) {
  const Page_Selection every;
  EXPECT_TRUE(every.All());
  EXPECT_TRUE(every.Has(1));
  EXPECT_TRUE(every.Has(1000000));
  const Page_Selection some = *Page_Selection::Of({{2, 3}, {7, 7}});
  EXPECT_FALSE(some.All());
  std::vector<int> pages;
  for (int page = 0; page <= 9; ++page) {
    if (some.Has(page)) pages.push_back(page);
  }
  EXPECT_EQ(pages, (std::vector<int>{2, 3, 7}));
  EXPECT_EQ(some.Last(), 7);
}

std::string Decoded(const std::string& path, Format format, const Page_Selection& pages,
                    platform::Status* status = nullptr) {
  std::string text;
  const platform::Status done = documents::Decode_Document(
      path, format,
      [&](std::string_view piece) {
        text += piece;
        return platform::Status();
      },
      pages);
  if (status) {
    *status = done;
  } else {
    EXPECT_TRUE(done.Ok()) << done.Reason();
  }
  return text;
}

Layout Laid_Out(const std::string& text) {
  Layout layout;
  layout.Feed_Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return layout;
}

Page_Selection Pages(std::vector<Page_Range> ranges) { return *Page_Selection::Of(ranges); }

// What the layout makes of each page of a text: its ink, and whether the wrap before the next
// page's first byte completed it (rather than a line feed of its own).
struct Page_Facts {
  std::int32_t ink = 0;
  bool wrap_completed = false;
};

std::vector<Page_Facts> Pages_Of(const std::string& text) {
  std::vector<Page_Facts> pages(1);
  Layout layout;
  std::int32_t ink_before = 0;
  for (const char c : text) {
    const bool wrap_completes =
        layout.column == Layout::columns_per_line && layout.lines == Layout::lines_per_page - 1;
    if (wrap_completes) {
      pages.back().ink = layout.ink - ink_before;
      pages.back().wrap_completed = true;
      ink_before = layout.ink;
      pages.emplace_back();
    }
    const Layout::Step step = layout.Feed(static_cast<unsigned char>(c));
    if (step.page_completed && !wrap_completes) {
      pages.back().ink = layout.ink - ink_before;
      ink_before = layout.ink;
      pages.emplace_back();
    }
  }
  pages.back().ink = layout.ink - ink_before;
  return pages;
}

using Selected_Pages = Unit_Test;

// A text's pages are the pages the layout makes of it: each selected page alone lays out to one
// page with that page's ink, and the selected pages together print as each does alone.
TEST_F(Selected_Pages, OfATextAreThePagesItLaysOutTo) {
  std::string text;
  for (int line = 1; line <= 40; ++line) {
    // Lines that wrap, lines that fill the line, tabs and form feeds (which take nothing).
    if (line % 3 == 0) {
      text += "0123456789";
    } else if (line % 5 == 0) {
      text += "a line that wraps twice over\t";
    } else {
      text += "line " + std::to_string(line) + "\f";
    }
    if (line % 7 != 0) text += '\n';
  }
  Write_File("letter.txt", text);
  const std::vector<Page_Facts> facts = Pages_Of(text);
  ASSERT_GE(facts.size(), 5u);
  int wrapped = 0;
  for (const Page_Facts& page : facts) wrapped += page.wrap_completed;
  ASSERT_GT(wrapped, 0) << "the text has no page that the wrap completes";
  const int complete = static_cast<int>(facts.size()) - 1;  // the last page is not completed
  std::string each;
  for (int page = 1; page <= complete + 1; ++page) {
    const std::string alone = Decoded("letter.txt", Format::text, Pages({{page, page}}));
    const Layout layout = Laid_Out(alone);
    EXPECT_EQ(layout.pages, page <= complete ? 1 : 0) << "page " << page;
    EXPECT_EQ(layout.ink, facts[page - 1].ink) << "page " << page;
    if (page % 2 == 1) each += alone;
  }
  // Every other page, together: as each prints alone.
  std::vector<Page_Range> odd;
  for (int page = 1; page <= complete + 1; page += 2) odd.push_back({page, page});
  EXPECT_EQ(Decoded("letter.txt", Format::text, Pages(odd)), each);
  // All of its pages, named: the text as it is.
  EXPECT_EQ(Decoded("letter.txt", Format::text, Pages({{1, 1000}})), text);
  // Pages it does not have: nothing.
  EXPECT_EQ(Decoded("letter.txt", Format::text, Pages({{complete + 2, complete + 9}})), "");
  // The estimate of a selection counts those pages alone.
  Estimate estimate;
  ASSERT_TRUE(Estimate_Document("letter.txt", estimate, Pages({{2, 3}})).Ok());
  EXPECT_EQ(estimate.pages, 2);
  EXPECT_EQ(estimate.ink, facts[1].ink + facts[2].ink);
}

TEST_F(Selected_Pages, OfAPdfAreItsPages) {
  Write_File("letter.pdf", testing_support::Pdf_Of(testing_support::Text_Pages_PostScript(
                               {{"Page one"}, {"Page two"}, {"Page three"}})));
  EXPECT_EQ(Decoded("letter.pdf", Format::pdf, Pages({{2, 2}})), "Page two\n\n\f");
  EXPECT_EQ(Decoded("letter.pdf", Format::pdf, Pages({{1, 1}, {3, 3}})),
            "Page one\n\n\fPage three\n\n\f");
  EXPECT_EQ(Decoded("letter.pdf", Format::pdf, Pages({{4, 9}})), "");
  Estimate estimate;
  ASSERT_TRUE(Estimate_Document("letter.pdf", estimate, Pages({{3, 3}})).Ok());
  EXPECT_EQ(estimate.ink, 9);  // "Pagethree"
}

// A PDF without text is rendered: the selected pages alone.
TEST_F(Selected_Pages, OfAScannedPdfAreItsRenderedPages) {
  Write_File("scan.pdf", testing_support::Pdf_Of(
                             testing_support::Gray_Pages_PostScript({1.0, 0.0, 1.0}, 200, 200)));
  EXPECT_EQ(Decoded("scan.pdf", Format::pdf, Pages({{2, 2}})), documents::Uniform_Page_Text('@'));
  EXPECT_EQ(Decoded("scan.pdf", Format::pdf, Pages({{3, 5}})), documents::Uniform_Page_Text(' '));
}

TEST_F(Selected_Pages, OfARasterAreItsPages) {
  Write_File("pages.pwg",
             testing_support::Pwg_Of(testing_support::Gray_Pages_PostScript({1.0, 0.0, 1.0, 0.0})));
  EXPECT_EQ(Decoded("pages.pwg", Format::pwg_raster, Pages({{2, 2}})),
            documents::Uniform_Page_Text('@'));
  EXPECT_EQ(Decoded("pages.pwg", Format::octet_stream, Pages({{3, 4}})),
            documents::Uniform_Page_Text(' ') + documents::Uniform_Page_Text('@'));
  EXPECT_EQ(Decoded("pages.pwg", Format::pwg_raster, Pages({{5, 5}})), "");
  Estimate estimate;
  ASSERT_TRUE(Estimate_Document("pages.pwg", estimate, Pages({{1, 3}})).Ok());
  EXPECT_EQ(estimate.pages, 3);
  EXPECT_EQ(estimate.ink, 90);
}

// The pages after the last selected one are not read: a stream cut short after it prints.
TEST_F(Selected_Pages, OfARasterEndBeforeThePagesAfterThem) {
  const std::string one = testing_support::Pwg_Of(testing_support::Gray_Pages_PostScript({0.0}));
  const std::string two =
      testing_support::Pwg_Of(testing_support::Gray_Pages_PostScript({0.0, 0.0}));
  // The second page's header whole, and its rows cut short.
  constexpr std::size_t header = 1796;
  ASSERT_GT(two.size(), one.size() + header + 2);
  Write_File("cut.pwg", two.substr(0, one.size() + header + 1));
  platform::Status status;
  EXPECT_EQ(Decoded("cut.pwg", Format::pwg_raster, Pages({{1, 1}}), &status),
            documents::Uniform_Page_Text('@'));
  EXPECT_TRUE(status.Ok()) << status.Reason();
  Decoded("cut.pwg", Format::pwg_raster, Pages({{2, 2}}), &status);
  EXPECT_TRUE(documents::Is_Undecodable(status)) << status.Reason();
}

TEST_F(Selected_Pages, OfAJpegAreItsOnePage) {
  Write_File("photo.jpg",
             testing_support::Jpeg_Of(16, 16, 1, [](int, int, int) -> std::uint8_t { return 0; }));
  EXPECT_EQ(Decoded("photo.jpg", Format::jpeg, Pages({{1, 3}})), documents::Uniform_Page_Text('@'));
  EXPECT_EQ(Decoded("photo.jpg", Format::jpeg, Pages({{2, 3}})), "");
}

}  // namespace
