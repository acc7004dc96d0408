// --estimate of documents that are not texts: a PDF is estimated as its extracted text, each page
// of a PWG raster or a JPEG as one page of the grid, and a document that does not decode is named
// with the reason, the others still estimated.

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

using testing_support::Program_Run;
using testing_support::Run_Program;
using testing_support::Scratch_Dir;
using testing_support::Write_File;

namespace {

TEST(Estimate_Documents, EachFormatSensedFromItsFirstBytes) {
  Scratch_Dir scratch;
  // 27 printing characters on two pages of the PDF, which lay out to one printed page.
  Write_File("letter.pdf", testing_support::Pdf_Of(testing_support::Text_Pages_PostScript(
                               {{"Hello world", "second line"}, {"Page two"}})));
  // A white page then a black one.
  Write_File("pages", testing_support::Pwg_Of(testing_support::Gray_Pages_PostScript({1, 0})));
  Write_File("photo.jpg", testing_support::Jpeg_Of(40, 40, 3, [](int, int, int) { return 0; }));
  Write_File("broken.pdf", "%PDF-1.4\nnothing more\n");
  Write_File("note.txt", "hello world\n");
  const Program_Run run = Run_Program(
      {.args = {"--estimate", "letter.pdf", "pages", "broken.pdf", "photo.jpg", "note.txt"},
       .dir = scratch.path()});
  EXPECT_EQ(run.out,
            "letter.pdf: ink 27, paper 1\n"
            "pages: ink 90, paper 2\n"
            "photo.jpg: ink 90, paper 1\n"
            "note.txt: ink 10, paper 1\n");
  EXPECT_EQ(run.err,
            "netprinter: cannot estimate broken.pdf: not a readable PDF document: poppler cannot "
            "open it\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
