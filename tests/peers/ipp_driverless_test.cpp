// The printer as a desktop adds it: a driverless queue of a cupsd of the test's own (lpadmin -m
// everywhere), which makes its PPD from the printer's attributes and sends each document through
// Debian's cups-filters as PDF. Every program is run where its package puts it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/conformance.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

constexpr const char* text_filter = "/usr/lib/cups/filter/texttopdf";
constexpr const char* pdf_filter = "/usr/lib/cups/filter/pdftopdf";

// The printer, whose registry holds kim, and a cupsd with a driverless queue `np` for it.
class Driverless_Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cupsd_Installed()) GTEST_SKIP() << "cupsd is missing: install cups-daemon";
    if (::access(text_filter, X_OK) != 0 || ::access(pdf_filter, X_OK) != 0) {
      GTEST_SKIP() << "texttopdf or pdftopdf is missing: install cups-filters";
    }
    Write_Files(
        {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}},
        printer_dir_.path());
    printer_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = printer_dir_.path(), .time_limit_seconds = 280});
    const std::optional<std::uint16_t> found = Wait_For_Panel(*printer_);
    ASSERT_TRUE(found) << printer_->Err();
    port_ = *found;
    cupsd_ = std::make_unique<Private_Cupsd>(cups_dir_.path());
    ASSERT_TRUE(cupsd_->Ready()) << cupsd_->Error_Log();

    const Program_Run added =
        Tool("/usr/sbin/lpadmin", {"-p", "np", "-E", "-v", Uri(), "-m", "everywhere"});
    ASSERT_EQ(added.status, 0) << added.err << cupsd_->Error_Log();
    // lpadmin succeeds even where CUPS could make no PPD of the printer's answer: only its log
    // says so. The queue is driverless once its PPD is there.
    const std::string ppd = cups_dir_.path() + "/ppd/np.ppd";
    ASSERT_TRUE(Becomes_True([&] { return File_Exists(ppd); }, 30)) << "no PPD was made\n"
                                                                    << cupsd_->Error_Log();
    const std::string made = Read_File(ppd).value_or("");
    EXPECT_NE(made.find("*cupsFilter2: \"application/vnd.cups-pdf application/pdf"),
              std::string::npos)
        << made;
  }

  void TearDown() override {
    if (!printer_) return;
    printer_->End_Input();
    const Program_Run console = printer_->Wait();
    EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
  }

  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

  // A CUPS client tool run against the test's cupsd.
  Program_Run Tool(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-h", cupsd_->Host()});
    return Run_Tool(program, std::move(args), cups_dir_.path());
  }

  // Puts `content` in the cupsd's folder as `name`, readable by the filters (run as lp).
  void Put_Document(const std::string& name, const std::string& content) {
    const std::string path = cups_dir_.path() + "/" + name;
    Write_File(path, content);
    ::chmod(path.c_str(), 0644);
  }

  // kim's lp of `name` to the queue: the id of the cupsd's job (np-N).
  std::string Print(const std::string& name, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"-U", "kim", "-d", "np"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(name);
    const Program_Run sent = Tool("/usr/bin/lp", args);
    EXPECT_EQ(sent.status, 0) << sent.err << cupsd_->Error_Log();
    const std::string head = "request id is ";
    const std::size_t at = sent.out.find(head);
    if (at == std::string::npos) return "";
    const std::size_t end = sent.out.find(' ', at + head.size());
    return sent.out.substr(at + head.size(), end - at - head.size());
  }

  // Whether lpstat lists the cupsd's job `id` among the completed ones.
  bool Listed_Completed(const std::string& id) {
    const Program_Run listed = Tool("/usr/bin/lpstat", {"-W", "completed", "-o", "np"});
    return listed.out.find(id + " ") != std::string::npos;
  }

  // The result file the printer made for the document `name`, once it is there.
  std::optional<std::string> Result_Of(const std::string& name) {
    for (const auto& [file, content] : Files_In(printer_dir_.path())) {
      if (file.starts_with("result_of_") && file.ends_with("-" + name)) return content;
    }
    return std::nullopt;
  }

  // The state of the printer's job named `name`, as Get-Jobs says it to kim.
  std::optional<int> Printer_Job_State(const std::string& name) {
    for (const char* which : {"not-completed", "completed"}) {
      if (std::optional<int> state = Printer_Job_State(name, which)) return state;
    }
    return std::nullopt;
  }
  std::optional<int> Printer_Job_State(const std::string& name, const char* which) {
    Http_Client client("127.0.0.1", port_);
    Ipp_Message request = Ipp_Request(IPP_OP_GET_JOBS, Uri(), "kim");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    const char* wanted[] = {"job-id", "job-name", "job-state"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                  nullptr, wanted);
    const std::optional<Ipp_Reply> reply = Post_Ipp(client, request.get());
    if (!reply || !reply->response) return std::nullopt;
    // Each job is a group of its own, its attributes in any order.
    std::optional<int> state;
    std::string job_name;
    for (ipp_attribute_t* attribute = ippFirstAttribute(reply->response.get());;
         attribute = ippNextAttribute(reply->response.get())) {
      const char* attribute_name = attribute ? ippGetName(attribute) : nullptr;
      if (!attribute_name) {
        if (job_name == name && state) return state;
        if (!attribute) break;
        job_name.clear();
        state.reset();
        continue;
      }
      const std::string named = attribute_name;
      if (named == "job-name") job_name = ippGetString(attribute, 0, nullptr);
      if (named == "job-state") state = ippGetInteger(attribute, 0);
    }
    return std::nullopt;
  }

  Scratch_Dir printer_dir_;
  Scratch_Dir cups_dir_;
  std::unique_ptr<Program_Session> printer_;
  std::unique_ptr<Private_Cupsd> cupsd_;
  std::uint16_t port_ = 0;
};

TEST_F(Driverless_Queue, PrintsAPdfWithItsWords) {
  Put_Document("letter.pdf", Pdf_Of(Text_Pages_PostScript({{"driverless", "queue"}})));
  const std::string id = Print("letter.pdf");
  ASSERT_EQ(id, "np-1");
  ASSERT_TRUE(Becomes_True([&] { return Listed_Completed(id); }, 60)) << cupsd_->Error_Log();
  const std::optional<std::string> result = Result_Of("letter.pdf");
  ASSERT_TRUE(result) << "no result file in the printer's folder";
  EXPECT_NE(result->find("driverless"), std::string::npos) << Visible(*result);
  EXPECT_NE(result->find("queue"), std::string::npos) << Visible(*result);
}

// CUPS turns a plain text into PDF with its texttopdf filter, and the job completes and prints
// through the same queue. Its words are not checked: cupsd runs its filters with CHARSET=utf-8
// (a desktop's does the same), and then texttopdf embeds the system's monospace TrueType font
// with Identity-H codes and no ToUnicode map. Such a PDF holds glyph numbers, not characters, and
// every text extractor (pdftotext too) reads them as letters moved along the alphabet.
TEST_F(Driverless_Queue, PrintsAPlainTextThatCupsMadeIntoPdf) {
  Put_Document("note.txt", "plain text\nline one\n");
  const std::string id = Print("note.txt");
  ASSERT_EQ(id, "np-1");
  ASSERT_TRUE(Becomes_True([&] { return Listed_Completed(id); }, 60)) << cupsd_->Error_Log();
  const std::optional<std::string> result = Result_Of("note.txt");
  ASSERT_TRUE(result) << "no result file in the printer's folder";
  EXPECT_FALSE(result->empty());
}

// The way to print a plain text's very words through the queue: sent raw (lp -o raw), CUPS
// passes it through untouched and the printer, which senses a text from its first bytes, prints
// it as the console prints the file.
TEST_F(Driverless_Queue, PrintsAPlainTextSentRawWithItsWords) {
  Put_Document("note.txt", "plain text\nline one\n");
  const std::string id = Print("note.txt", {"-o", "raw"});
  ASSERT_EQ(id, "np-1");
  ASSERT_TRUE(Becomes_True([&] { return Listed_Completed(id); }, 60)) << cupsd_->Error_Log();
  const std::optional<std::string> result = Result_Of("note.txt");
  ASSERT_TRUE(result) << "no result file in the printer's folder";
  EXPECT_NE(result->find("plain text"), std::string::npos) << Visible(*result);
  EXPECT_NE(result->find("line one"), std::string::npos) << Visible(*result);
}

// A long job cancelled at the spooler ends cancelled at the printer too: CUPS's backend, which
// watches the job it sent, cancels it there.
TEST_F(Driverless_Queue, CancelEndsALongJobCanceled) {
  std::vector<std::vector<std::string>> pages;
  for (int page = 1; page <= 40; ++page) pages.push_back({"page " + std::to_string(page)});
  Put_Document("long.pdf", Pdf_Of(Text_Pages_PostScript(pages)));
  const std::string id = Print("long.pdf");
  ASSERT_EQ(id, "np-1");
  // It is printing at the printer: a page a second, so forty seconds to go.
  ASSERT_TRUE(Becomes_True(
      [&] { return Printer_Job_State("long.pdf") == std::optional<int>(IPP_JSTATE_PROCESSING); },
      60))
      << cupsd_->Error_Log();
  const Program_Run cancelled = Tool("/usr/bin/cancel", {id});
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;
  ASSERT_TRUE(Becomes_True(
      [&] { return Printer_Job_State("long.pdf") == std::optional<int>(IPP_JSTATE_CANCELED); }, 30))
      << "the printer's job is in state " << Printer_Job_State("long.pdf").value_or(0) << "\n"
      << cupsd_->Error_Log();
  EXPECT_NE(Tool("/usr/bin/lpstat", {"-W", "completed", "-o", "np"}).out.find(id + " "),
            std::string::npos);
}

}  // namespace
