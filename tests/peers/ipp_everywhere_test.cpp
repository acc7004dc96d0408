// ipptool's IPP Everywhere conformance file against the printer: every operation, attribute and
// format it asks for, with a print test for each raster resolution and type the printer
// advertises. The file and those it includes are read where Debian's cups-ipp-utils installs
// them; the sample documents it names are made here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// The raster print tests of ipp-everywhere.test kept for one run: those that send their document
// with `compression` ("" for none). The printer advertises deflate and gzip, and each print of
// every advertised resolution and type, three times over, would take more paper than the printer
// holds; so each compression has a run of its own, on a printer of its own. A test is a block at
// the top level; a raster print is one whose NAME is "Print DOCUMENT @ RESOLUTION, TYPE" (and ",
// COMPRESSION"). The file's INCLUDE is read where the package put it.
std::string Raster_Prints_Of(const std::string& text, const std::string& compression) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("\n{", at);
    if (open == std::string::npos) {
      kept += text.substr(at);
      break;
    }
    kept += text.substr(at, open + 1 - at);
    // The block's end: its braces counted, outside quotes and comments.
    int depth = 0;
    bool quoted = false;
    std::size_t end = open + 1;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (quoted) {
        if (c == '\\') ++end;
        if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '#') {
        end = std::min(text.find('\n', end), text.size()) - 1;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        break;
      }
    }
    const std::string block = text.substr(open + 1, end + 1 - (open + 1));
    at = end + 1;
    const std::size_t name = block.find("NAME \"Print ");
    const std::size_t name_end = name == std::string::npos ? name : block.find('"', name + 6);
    const std::string title =
        name == std::string::npos ? "" : block.substr(name + 6, name_end - (name + 6));
    if (title.find(" @ ") != std::string::npos) {
      const bool deflate = title.ends_with(", deflate");
      const bool gzip = title.ends_with(", gzip");
      const std::string sent = deflate ? "deflate" : gzip ? "gzip" : "";
      if (sent != compression) continue;
    }
    kept += block;
  }
  const std::string include = "INCLUDE \"ipp-2.0.test\"";
  if (const std::size_t included = kept.find(include); included != std::string::npos) {
    kept.replace(included, include.size(),
                 "INCLUDE \"" + std::string(conformance_folder) + "/ipp-2.0.test\"");
  }
  return kept;
}

// ipp-everywhere.test, with the IPP/1.1 and IPP/2.0 files it includes: every test runs or is
// skipped by the file itself for what the printer does not advertise, and none fails; the raster
// print tests of each advertised resolution and type run, with each compression.
class Ipp_Everywhere : public ::testing::TestWithParam<const char*> {};

TEST_P(Ipp_Everywhere, EveryTestPassesOrIsTheFilesToSkip) {
  const std::string file = std::string(conformance_folder) + "/ipp-everywhere.test";
  const std::optional<std::string> whole = Read_File(file);
  ASSERT_TRUE(whole) << file << " is missing: install cups-ipp-utils";
  const std::optional<std::string> text = Raster_Prints_Of(*whole, GetParam());
  Scratch_Dir dir;
  Conformance_Printer printer(dir.path());
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  const std::string client = dir.path() + "/client";
  ASSERT_EQ(::mkdir(client.c_str(), 0755), 0);
  Write_Sample_Documents(client);
  Write_Raster_Samples(client, *text);
  const std::string run_file = client + "/ipp-everywhere.test";
  Write_File(run_file, *text);
  const Program_Run run =
      Run_Tool("/usr/bin/ipptool", {"-V", "2.0", "-t", "-f", "letter.txt", printer.Uri(), run_file},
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

INSTANTIATE_TEST_SUITE_P(Compressions, Ipp_Everywhere, ::testing::Values("", "deflate", "gzip"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(*param.param ? param.param : "none");
                         });

}  // namespace
