// The printer among real IPP peers: ipptool runs the conformance files that Debian's
// cups-ipp-utils installs against it, and a cupsd of the test's own prints to it through a queue
// whose device is the printer's URI. Both are run where the packages put them; nothing of them is
// copied into the repository.
#include <gtest/gtest.h>
#include <netinet/in.h>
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

#include "support/conformance.h"
#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// ipptool's conformance run of one file: every test passes. (Those the file itself skips for an
// optional operation the printer does not offer, such as Print-URI, are the file's to skip.)
void Expect_Conformance(const std::string& file, std::vector<std::string> options) {
  Scratch_Dir dir;
  Conformance_Printer printer(dir.path());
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

// ipptool's run of a test file (read where the package installs it, or as given in `text`):
// every test it holds is run, and passes. ipptool stops reading a file at the first FILE it
// cannot read and still exits 0, so the count of its summary is checked as well.
void Expect_Every_Test_Passes(const std::string& file, std::optional<std::string> text = {}) {
  const std::string test_file = std::string(conformance_folder) + "/" + file;
  ASSERT_TRUE(File_Exists(test_file)) << test_file << " is missing: install cups-ipp-utils";
  if (!text) text = Read_File(test_file);
  ASSERT_TRUE(text);
  Scratch_Dir dir;
  Conformance_Printer printer(dir.path());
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

// ipptool's compressed prints: the document is sent gzip- or deflate-compressed, and prints as
// the text it was.
class Ipp_Compressed_Print : public ::testing::TestWithParam<const char*> {};

TEST_P(Ipp_Compressed_Print, PassesAndPrintsTheText) {
  const std::string file = std::string("print-job-") + GetParam() + ".test";
  const std::string test_file = std::string(conformance_folder) + "/" + file;
  ASSERT_TRUE(File_Exists(test_file)) << test_file << " is missing: install cups-ipp-utils";
  Scratch_Dir dir;
  Conformance_Printer printer(dir.path());
  ASSERT_NE(printer.port, 0) << printer.session->Err();
  const std::string text = "Dear Kim,\nabcdefghi\n";
  Write_File(dir.path() + "/letter.txt", text);
  const Program_Run run =
      Run_Tool("/usr/bin/ipptool",
               {"-t", "-f", "letter.txt", "-d", "filetype=text/plain", printer.Uri(), test_file},
               dir.path(), 60);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[PASS]"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[FAIL]"), std::string::npos) << run.out;
  printer.session->End_Input();
  const Program_Run console = printer.session->Wait();
  EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
  // The console's end waits for the job: its result file is there.
  EXPECT_EQ(Read_File(dir.path() + "/result_of_1"), Printed_At_The_Console(text));
}

INSTANTIATE_TEST_SUITE_P(Compressions, Ipp_Compressed_Print, ::testing::Values("gzip", "deflate"));

TEST(Ipp_Spooler, CupsPrintsToThePrinterAsTheConsoleWould) {
  const std::string text =
      "A letter sent through a spooler,\nwith lines longer than ten columns\nand a tab\there.\n";
  Scratch_Dir printer_dir;
  Conformance_Printer printer(printer_dir.path());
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
