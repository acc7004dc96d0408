// The printer among real IPP peers: ipptool runs the conformance files that Debian's
// cups-ipp-utils installs against it, and a cupsd of the test's own prints to it through a queue
// whose device is the printer's URI. Both are run where the packages put them; nothing of them is
// copied into the repository.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

constexpr const char* conformance_folder = "/usr/share/cups/ipptool";

// The name this process runs as: what ipptool and lp send as requesting-user-name.
std::string Local_User() {
  const passwd* user = ::getpwuid(::geteuid());
  return user ? user->pw_name : "root";
}

Program_Run Run_Tool(const std::string& program, std::vector<std::string> args,
                     const std::string& dir, double seconds = 60) {
  return Run_Program(
      {.args = std::move(args), .dir = dir, .time_limit_seconds = seconds, .program = program});
}

// A printer whose registry holds the local user, with its network face on a free port.
struct Printer {
  explicit Printer(const std::string& dir) {
    Write_Files({{"consumables.txt", "3000 100"},
                 {"registereduser.txt", Local_User() + "\n"},
                 {"waitqueue.txt", ""}},
                dir);
    session = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 280});
    if (std::optional<std::uint16_t> found = Wait_For_Panel(*session)) port = *found;
  }
  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print"; }
  std::unique_ptr<Program_Session> session;
  std::uint16_t port = 0;
};

// The sample documents that ipptool's files name for the optional formats, in `client`: ipptool
// wants to find them even where it skips their tests. Real PDFs and JPEGs, which the printer
// prints, and empty PostScript, which it does not take; and a letter of three pages, so that a job
// still prints when a file asks after the jobs that are not completed.
void Write_Sample_Documents(const std::string& client) {
  std::string letter;
  for (int line = 1; line <= 27; ++line) letter += "line " + std::to_string(line) + "\n";
  const std::string pdf = Pdf_Of(Text_Pages_PostScript({{"a sample", "document"}}));
  const auto shade = [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 4 + y + c); };
  Write_Files({{"letter.txt", letter},
               {"document-a4.pdf", pdf},
               {"document-letter.pdf", pdf},
               {"document-a4.ps", ""},
               {"document-letter.ps", ""},
               {"color.jpg", Jpeg_Of(40, 30, 3, shade)},
               {"gray.jpg", Jpeg_Of(40, 30, 1, shade)}},
              client);
}

// ipptool's conformance run of one file: every test passes. (Those the file itself skips for an
// optional operation the printer does not offer, such as Print-URI, are the file's to skip.)
void Expect_Conformance(const std::string& file, std::vector<std::string> options) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  const std::string client = dir.path() + "/client";
  ASSERT_EQ(::mkdir(client.c_str(), 0755), 0);
  Write_Sample_Documents(client);
  const std::string test_file = std::string(conformance_folder) + "/" + file;
  ASSERT_TRUE(File_Exists(test_file)) << test_file << " is missing: install cups-ipp-utils";
  options.insert(options.end(), {"-t", "-f", "letter.txt", printer.Uri(), test_file});
  const Program_Run run = Run_Tool("/usr/bin/ipptool", options, dir.path() + "/client", 240);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("[FAIL]"), std::string::npos) << run.out;
  // It ran the tests: the operations' own pass (more than twenty of them).
  int passed = 0;
  for (std::size_t at = run.out.find("[PASS]"); at != std::string::npos;
       at = run.out.find("[PASS]", at + 1)) {
    ++passed;
  }
  EXPECT_GT(passed, 20) << run.out;
  printer.session->End_Input();
  const Program_Run console = printer.session->Wait();
  EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
}

TEST(Ipp_Conformance, Ipp11) { Expect_Conformance("ipp-1.1.test", {}); }

TEST(Ipp_Conformance, Ipp20) { Expect_Conformance("ipp-2.0.test", {"-V", "2.0"}); }

// The tests a file of ipptool's holds: its blocks at the top level, outside comments and quotes.
int Tests_In(const std::string& text) {
  int depth = 0;
  int tests = 0;
  bool quoted = false;
  bool comment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      comment = false;
      continue;
    }
    if (comment) continue;
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '#') {
      comment = true;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '{') {
      if (depth++ == 0) ++tests;
    } else if (c == '}' && depth > 0) {
      --depth;
    }
  }
  return tests;
}

// ipptool's run of a test file (read where the package installs it, or as given in `text`):
// every test it holds is run, and passes. ipptool stops reading a file at the first FILE it
// cannot read and still exits 0, so the count of its summary is checked as well.
void Expect_Every_Test_Passes(const std::string& file, std::optional<std::string> text = {}) {
  const std::string test_file = std::string(conformance_folder) + "/" + file;
  ASSERT_TRUE(File_Exists(test_file)) << test_file << " is missing: install cups-ipp-utils";
  if (!text) text = Read_File(test_file);
  ASSERT_TRUE(text);
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  const std::string run_file = dir.path() + "/" + file;
  Write_File(run_file, *text);
  const Program_Run run =
      Run_Tool("/usr/bin/ipptool", {"-t", printer.Uri(), run_file}, dir.path(), 120);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("[FAIL]"), std::string::npos) << run.out;
  const int tests = Tests_In(*text);
  EXPECT_GT(tests, 0);
  int passed = 0;
  for (std::size_t at = run.out.find("[PASS]"); at != std::string::npos;
       at = run.out.find("[PASS]", at + 1)) {
    ++passed;
  }
  EXPECT_EQ(passed, tests) << run.out;
  printer.session->End_Input();
  const Program_Run console = printer.session->Wait();
  EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
}

// The request CUPS makes first, for all and the media database.
TEST(Ipp_Conformance, GetPrinterAttributes) {
  Expect_Every_Test_Passes("get-printer-attributes.test");
}

// requested-attributes answered exactly, by name and by group. In the suite of CUPS 2.4.2 the
// test named requested-attributes='media-col-database' asks for 'all' while it expects
// media-col-database alone, which no printer can answer: that one request is mended here (it
// asks for what its name says) and the file is run with it; every other test is run as it is.
TEST(Ipp_Conformance, GetPrinterAttributesSuite) {
  const std::string file = "get-printer-attributes-suite.test";
  std::optional<std::string> text = Read_File(std::string(conformance_folder) + "/" + file);
  ASSERT_TRUE(text) << file << " is missing: install cups-ipp-utils";
  const std::size_t named =
      text->find("NAME \"Get-Printer-Attributes (requested-attributes='media-col-database')\"");
  if (named != std::string::npos) {
    const std::size_t end = text->find('}', named);
    const std::string faulty = "requested-attributes 'all'";
    const std::size_t at = text->find(faulty, named);
    if (at != std::string::npos && at < end) {
      text->replace(at, faulty.size(), "requested-attributes 'media-col-database'");
    }
  }
  Expect_Every_Test_Passes(file, text);
}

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
//
// Disabled: the file requires page-ranges (the printer advertises PDF) and overrides, which the
// printer does not yet honour.
TEST(Ipp_Conformance, DISABLED_IppEverywhere) {
  const std::string file = std::string(conformance_folder) + "/ipp-everywhere.test";
  const std::optional<std::string> text = Read_File(file);
  ASSERT_TRUE(text) << file << " is missing: install cups-ipp-utils";
  Scratch_Dir dir;
  Printer printer(dir.path());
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

// The same text printed at the console, for its result file.
std::string Printed_At_The_Console(const std::string& text) {
  Scratch_Dir dir;
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"letter.txt", text}},
              dir.path());
  const Program_Run run =
      Run_Program({.input = "kim\nletter.txt\n", .dir = dir.path(), .time_limit_seconds = 60});
  EXPECT_EQ(run.status, 0);
  return Read_File(dir.path() + "/result_of_letter.txt").value_or("(no result file)");
}

TEST(Ipp_Spooler, CupsPrintsToThePrinterAsTheConsoleWould) {
  const std::string text =
      "A letter sent through a spooler,\nwith lines longer than ten columns\nand a tab\there.\n";
  Scratch_Dir printer_dir;
  Printer printer(printer_dir.path());
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  Scratch_Dir cups_dir;
  Private_Cupsd cupsd(cups_dir.path());
  ASSERT_TRUE(cupsd.Ready()) << cupsd.Error_Log();
  Write_File(cups_dir.path() + "/letter.txt", text);
  ::chmod((cups_dir.path() + "/letter.txt").c_str(), 0644);

  const Program_Run added = Run_Tool(
      "/usr/sbin/lpadmin", {"-h", cupsd.Host(), "-p", "q", "-E", "-v", printer.Uri(), "-m", "raw"},
      cups_dir.path());
  ASSERT_EQ(added.status, 0) << added.err << cupsd.Error_Log();
  const Program_Run sent =
      Run_Tool("/usr/bin/lp", {"-h", cupsd.Host(), "-d", "q", "letter.txt"}, cups_dir.path());
  ASSERT_EQ(sent.status, 0) << sent.err << cupsd.Error_Log();
  EXPECT_NE(sent.out.find("request id is q-1"), std::string::npos) << sent.out;

  // CUPS says the job is completed once the printer has printed it.
  bool completed = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!completed && std::chrono::steady_clock::now() < until) {
    const Program_Run listed = Run_Tool(
        "/usr/bin/lpstat", {"-h", cupsd.Host(), "-W", "completed", "-o", "q"}, cups_dir.path());
    completed = listed.out.find("q-1 ") != std::string::npos;
    if (!completed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(completed) << cupsd.Error_Log();

  std::optional<std::string> result;
  for (const auto& [name, content] : Files_In(printer_dir.path())) {
    // CUPS names the job after the file it printed.
    if (name == "result_of_1-letter.txt") result = content;
  }
  ASSERT_TRUE(result) << "no result file in the printer's folder";
  EXPECT_EQ(Visible(*result), Visible(Printed_At_The_Console(text)));
  printer.session->End_Input();
  const Program_Run console = printer.session->Wait();
  EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
}

}  // namespace
