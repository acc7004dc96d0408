// ipptool's IPP Everywhere conformance file against the printer: every operation, attribute and
// format it asks for, with a print test for each raster resolution and type the printer
// advertises. The file and those it includes are read where Debian's cups-ipp-utils installs
// them; the sample documents it names are made here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/conformance.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// The raster samples ipp-everywhere.test prints, made where it looks for them: for each
// resolution and raster type the printer advertises, a one-page and a two-page A4 and letter
// document and a 4x6 photograph page. ipptool reads every FILE of the file even for the tests it
// skips, so the samples of the resolutions and types the printer does not advertise are empty.
void Write_Raster_Samples(const std::string& client, const std::string& test_text) {
  const std::string one = Text_Pages_PostScript({{"a sample page"}});
  const std::string two = Text_Pages_PostScript({{"page one"}, {"page two"}});
  const std::vector<std::pair<std::string, std::vector<std::string>>> types = {
      {"black-1", {"-dcupsColorSpace=3", "-dcupsBitsPerColor=1"}},
      {"sgray-8", {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}},
      {"srgb-8", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}}};
  for (const char* resolution : {"150", "300"}) {
    for (const auto& [type, color] : types) {
      const std::string folder = client + "/pwg-raster-samples-" + resolution + "dpi/" + type;
      ::mkdir((client + "/pwg-raster-samples-" + resolution + "dpi").c_str(), 0755);
      ::mkdir(folder.c_str(), 0755);
      const std::vector<std::pair<std::string, std::vector<std::string>>> documents = {
          {"onepage-a4", {"-sPAPERSIZE=a4"}},
          {"onepage-letter", {"-sPAPERSIZE=letter"}},
          {"document-a4", {"-sPAPERSIZE=a4"}},
          {"document-letter", {"-sPAPERSIZE=letter"}},
          {"color.jpg-4x6", {"-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432"}},
          {"gray.jpg-4x6", {"-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432"}}};
      for (const auto& [name, size] : documents) {
        std::vector<std::string> options = {std::string("-r") + resolution, "-dFIXEDMEDIA"};
        options.insert(options.end(), color.begin(), color.end());
        options.insert(options.end(), size.begin(), size.end());
        Write_File(folder + "/" + name + "-" + type + "-" + resolution + "dpi.pwg",
                   Ghostscript("pwgraster", name.starts_with("document") ? two : one, options));
      }
    }
  }
  // Every other sample the file names, found and never sent.
  for (std::size_t at = test_text.find("FILE pwg-raster-samples-"); at != std::string::npos;
       at = test_text.find("FILE pwg-raster-samples-", at + 1)) {
    const std::size_t start = at + 5;
    const std::string path = test_text.substr(start, test_text.find('\n', start) - start);
    const std::string full = client + "/" + path;
    if (File_Exists(full)) continue;
    const std::size_t resolution_end = path.find('/');
    const std::size_t type_end = path.find('/', resolution_end + 1);
    ::mkdir((client + "/" + path.substr(0, resolution_end)).c_str(), 0755);
    ::mkdir((client + "/" + path.substr(0, type_end)).c_str(), 0755);
    Write_File(full, "");
  }
}

// ipp-everywhere.test, with the IPP/1.1 and IPP/2.0 files it includes: every test runs or is
// skipped by the file itself for what the printer does not advertise, and none fails; the raster
// print tests of each advertised resolution and type run.
TEST(Ipp_Conformance, IppEverywhere) {
  const std::string file = std::string(conformance_folder) + "/ipp-everywhere.test";
  const std::optional<std::string> text = Read_File(file);
  ASSERT_TRUE(text) << file << " is missing: install cups-ipp-utils";
  Scratch_Dir dir;
  Conformance_Printer printer(dir.path());
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  const std::string client = dir.path() + "/client";
  ASSERT_EQ(::mkdir(client.c_str(), 0755), 0);
  Write_Sample_Documents(client);
  Write_Raster_Samples(client, *text);
  const Program_Run run =
      Run_Tool("/usr/bin/ipptool", {"-V", "2.0", "-t", "-f", "letter.txt", printer.Uri(), file},
               client, 240);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("[FAIL]"), std::string::npos) << run.out;
  // The summary counts all the tests the file holds: none was left unread.
  EXPECT_NE(run.out.find("Summary: " + std::to_string(Tests_In(*text)) + " tests,"),
            std::string::npos)
      << run.out;
  // The raster print tests of the advertised resolutions and types ran: 34 of them.
  int printed = 0;
  for (std::size_t at = run.out.find("\n    Print "); at != std::string::npos;
       at = run.out.find("\n    Print ", at + 1)) {
    const std::size_t end = run.out.find('\n', at + 1);
    if (run.out.substr(at, end - at).find("[PASS]") != std::string::npos) ++printed;
  }
  EXPECT_EQ(printed, 34) << run.out;
  printer.session->End_Input();
  const Program_Run console = printer.session->Wait();
  EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
}

}  // namespace
