// The documents a network client prints: a PDF, PWG raster, JPEG or a document whose format is
// sensed, each printed and charged exactly as the console prints the text it decodes to; a
// document that does not decode, refused before anything is charged and leaving nothing behind;
// the job's name in its result file's name and in the views; and a document of the size
// desktops send, streamed to its spool file with the program's memory bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

const Files usual_folder = {
    {"consumables.txt", "3000 100"},
    {"registereduser.txt", "kim\nlee"},
    {"waitqueue.txt", ""},
};

// A console with its network face, idle at its first prompt, in a folder of its own.
class Printer {
 public:
  explicit Printer(const std::string& dir) : dir_(dir) {
    Write_Files(usual_folder, dir);
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 120});
    if (std::optional<std::uint16_t> port = Wait_For_Panel(*session_)) port_ = *port;
    client_ = std::make_unique<Http_Client>("127.0.0.1", port_);
  }

  bool Ok() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  Program_Session& Session() { return *session_; }

  // Print-Job of `document` by kim, with the format and the job's name when given.
  Ipp_Reply Print(const std::string& document, const char* format,
                  std::optional<std::string> name = "letter",
                  const char* name_attribute = "job-name") {
    Ipp_Message request = Ipp_Request(IPP_OP_PRINT_JOB, Uri(), "kim");
    if (name) {
      ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, name_attribute, nullptr,
                   name->c_str());
    }
    if (format) {
      ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   format);
    }
    std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request.get(), document);
    return reply ? std::move(*reply) : Ipp_Reply{};
  }

  // Sends `request`, with `document` after it.
  Ipp_Reply Send(ipp_t* request, const std::string& document = "") {
    std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request, document);
    return reply ? std::move(*reply) : Ipp_Reply{};
  }

  // Ends the input and waits for the program, which ends once its jobs have printed.
  Program_Run End() {
    client_.reset();
    session_->End_Input();
    return session_->Wait();
  }

 private:
  std::string dir_;
  std::unique_ptr<Program_Session> session_;
  std::unique_ptr<Http_Client> client_;
  std::uint16_t port_ = 0;
};

// What the console makes of `text` typed as letter.txt by kim: its result file and the stock
// after it.
struct Console_Print {
  std::string result;
  std::string consumables;
};

Console_Print Printed_At_The_Console(const std::string& text) {
  Scratch_Dir dir;
  Write_Files(usual_folder, dir.path());
  Write_File(dir.path() + "/letter.txt", text);
  const Program_Run run =
      Run_Program({.input = "kim\nletter.txt\n", .dir = dir.path(), .time_limit_seconds = 60});
  EXPECT_EQ(run.status, 0) << run.err;
  return {Read_File(dir.path() + "/result_of_letter.txt").value_or("(no result file)"),
          Read_File(dir.path() + "/consumables.txt").value_or("(none)")};
}

// The spool files left in `dir`.
std::vector<std::string> Spool_Files(const std::string& dir) {
  std::vector<std::string> spooled;
  for (const auto& [name, content] : Files_In(dir)) {
    if (name.starts_with("ipp-")) spooled.push_back(name);
  }
  return spooled;
}

// The two pages of the letter, as a PDF, and the text it decodes to.
std::string Letter_Pdf() {
  return Pdf_Of(Text_Pages_PostScript({{"Hello world", "second line"}, {"Page two"}}));
}
const std::string letter_text = "Hello world\nsecond line\n\n\fPage two\n\n\f";

// ---------------------------------------------------------------------------------------------
// A PDF prints its text as the console prints it, charged the same, whether its format is named
// or sensed from its first bytes.

struct Format_Case {
  std::string name;
  const char* format;  // document-format, or nullptr for none (the default: sensed)
};

void PrintTo(const Format_Case& c, std::ostream* os) { *os << c.name; }

class Ipp_Pdf : public ::testing::TestWithParam<Format_Case> {};

TEST_P(Ipp_Pdf, PrintsTheSameResultFileAndChargeAsTheConsoleForItsText) {
  const Console_Print console = Printed_At_The_Console(letter_text);
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply printed = printer.Print(Letter_Pdf(), GetParam().format, "letter.txt");
  ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
  const int job = printed.Integer("job-id").value_or(0);
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, greeting + id_prompt) << "the console showed the network's job";
  EXPECT_EQ(Read_File(dir.path() + "/result_of_" + std::to_string(job) + "-letter.txt"),
            console.result);
  EXPECT_EQ(Read_File(dir.path() + "/consumables.txt"), console.consumables);
  EXPECT_EQ(Spool_Files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Formats, Ipp_Pdf,
                         ::testing::Values(Format_Case{"pdf", "application/pdf"},
                                           Format_Case{"octet_stream", "application/octet-stream"},
                                           Format_Case{"none", nullptr}),
                         Case_Name());

// Raster and JPEG pages print as pages of the grid, each with its banner.
TEST(Ipp_Raster, PwgPagesAndAJpegPrintTheirPagesWithTheirBanners) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply pwg =
      printer.Print(Pwg_Of(Gray_Pages_PostScript({0.0, 1.0})), "image/pwg-raster", "two pages");
  ASSERT_EQ(pwg.Status(), IPP_STATUS_OK) << pwg.String("status-message").value_or("");
  const Ipp_Reply jpeg = printer.Print(
      Jpeg_Of(64, 48, 1, [](int x, int, int) { return x < 32 ? 0 : 255; }), "image/jpeg", "photo");
  ASSERT_EQ(jpeg.Status(), IPP_STATUS_OK) << jpeg.String("status-message").value_or("");
  const int pwg_job = pwg.Integer("job-id").value_or(0);
  const int jpeg_job = jpeg.Integer("job-id").value_or(0);
  ASSERT_EQ(printer.End().status, 0);
  const std::string pages =
      Read_File(dir.path() + "/result_of_" + std::to_string(pwg_job) + "-two_pages")
          .value_or("(none)");
  EXPECT_EQ(Count_Of(pages, Page_Banner(2)), 1u) << Visible(pages);
  EXPECT_EQ(Count_Of(pages, Page_Banner(3)), 1u) << Visible(pages);
  EXPECT_EQ(Count_Of(pages, Page_Banner(4)), 0u) << Visible(pages);
  // The black page is dark all over; the white one blank.
  EXPECT_EQ(pages.find_first_not_of(" \n"), 0u) << Visible(pages);
  const std::string photo =
      Read_File(dir.path() + "/result_of_" + std::to_string(jpeg_job) + "-photo")
          .value_or("(none)");
  EXPECT_EQ(Count_Of(photo, Page_Banner(2)), 1u) << Visible(photo);
  EXPECT_EQ(Count_Of(photo, Page_Banner(3)), 0u) << Visible(photo);
  EXPECT_EQ(Spool_Files(dir.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// A document that does not decode: client-error-document-format-error, nothing charged, the
// folder as it was.

struct Broken_Case {
  std::string name;
  std::string document;
  const char* format;
};

void PrintTo(const Broken_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Broken_Case> Broken_Cases() {
  const std::string pdf = Letter_Pdf();
  const std::string pwg = Pwg_Of(Gray_Pages_PostScript({0.5}));
  const std::string jpeg = Jpeg_Of(32, 32, 3, [](int x, int y, int) { return x ^ y; });
  return {
      {"pdf_cut_short", pdf.substr(0, pdf.size() / 2), "application/pdf"},
      {"pdf_of_nothing", "%PDF-1.4\nnot really\n", "application/pdf"},
      {"raster_cut_short", pwg.substr(0, pwg.size() / 2), "image/pwg-raster"},
      {"raster_not_raster", "this is a letter\n", "image/pwg-raster"},
      {"urf_not_urf", "RaS2 but not apple\n", "image/urf"},
      {"jpeg_cut_short", jpeg.substr(0, 40), "image/jpeg"},
      {"sensed_pdf_cut_short", pdf.substr(0, pdf.size() / 2), "application/octet-stream"},
      {"sensed_jpeg_cut_short", jpeg.substr(0, 40), nullptr},
  };
}

class Ipp_Broken : public ::testing::TestWithParam<Broken_Case> {};

TEST_P(Ipp_Broken, IsRefusedAsAFormatErrorAndLeavesTheFolderAsItWas) {
  const Broken_Case& c = GetParam();
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Files before = Files_In(dir.path());
  const Ipp_Reply reply = printer.Print(c.document, c.format);
  EXPECT_EQ(reply.Status(), IPP_STATUS_ERROR_DOCUMENT_FORMAT_ERROR)
      << reply.String("status-message").value_or("(none)");
  EXPECT_FALSE(reply.Integer("job-id"));
  // The printer goes on: a text prints after it.
  const Ipp_Reply text = printer.Print("hi\n", "text/plain", "after");
  EXPECT_EQ(text.Status(), IPP_STATUS_OK);
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, greeting + id_prompt);
  Files after = Files_In(dir.path());
  // What the text that printed after it changed, and nothing else.
  after.erase("result_of_" + std::to_string(text.Integer("job-id").value_or(0)) + "-after");
  after.erase("jobs.json");
  after["consumables.txt"] = before.at("consumables.txt");
  Files expected = before;
  expected.erase("jobs.json");
  EXPECT_EQ(after, expected);
  // The charge is the text's alone: one page and its ink.
  EXPECT_EQ(Read_File(dir.path() + "/consumables.txt"), Printed_At_The_Console("hi\n").consumables);
}

INSTANTIATE_TEST_SUITE_P(Documents, Ipp_Broken, ::testing::ValuesIn(Broken_Cases()), Case_Name());

// ---------------------------------------------------------------------------------------------
// A job keeps its name: in its result file's name, the job table and the views.

struct Name_Case {
  std::string name;
  std::optional<std::string> given;  // job-name, or nothing
  std::string result_suffix;         // what follows "result_of_<number>"
  const char* attribute = "job-name";
};

void PrintTo(const Name_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Name_Case> Name_Cases() {
  return {
      {"plain", "letter.txt", "-letter.txt"},
      {"spaces", "my letter to kim", "-my_letter_to_kim"},
      {"slashes", "../../etc/passwd", "-.._.._etc_passwd"},
      {"utf8", "L\xC3\xA9on", "-L__on"},
      // The longest a name may be; the result file keeps its first 100 bytes.
      {"long", std::string(255, 'x'), "-" + std::string(100, 'x')},
      {"empty", "", ""},
      {"none", std::nullopt, ""},
      {"document_name", "report.pdf", "-report.pdf", "document-name"},
  };
}

class Ipp_Job_Name : public ::testing::TestWithParam<Name_Case> {};

TEST_P(Ipp_Job_Name, NamesTheResultFileAndIsShown) {
  const Name_Case& c = GetParam();
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply printed = printer.Print("a short letter\n", "text/plain", c.given, c.attribute);
  ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
  const int job = printed.Integer("job-id").value_or(0);
  const std::string shown_name = c.given.value_or("");
  // While the program runs, /status.json names the job.
  const std::optional<Http_Answer> got = Http_Get(printer.Port(), "/status.json");
  ASSERT_TRUE(got);
  const nlohmann::json status = nlohmann::json::parse(got->body, nullptr, false);
  ASSERT_TRUE(status.is_object()) << got->body;
  bool named = false;
  for (const char* list : {"jobs", "finished"}) {
    if (!status.contains(list) || !status[list].is_array()) continue;
    for (const nlohmann::json& line : status[list]) {
      if (line.value("number", 0) != job) continue;
      named = true;
      if (shown_name.empty()) {
        EXPECT_FALSE(line.contains("name")) << line.dump();
      } else if (c.name != "utf8") {
        EXPECT_EQ(line.value("name", ""), shown_name) << line.dump();
      }
    }
  }
  EXPECT_TRUE(named) << got->body;
  ASSERT_EQ(printer.End().status, 0);
  const std::string result = "result_of_" + std::to_string(job) + c.result_suffix;
  EXPECT_EQ(Read_File(dir.path() + "/" + result), Printed_At_The_Console("a short letter\n").result)
      << result;
  std::size_t results = 0;
  for (const auto& [name, content] : Files_In(dir.path())) results += name.starts_with("result");
  EXPECT_EQ(results, 1u) << "a result file outside the folder's own names";
  // --status shows the job by its name, in quotes.
  const Program_Run shown =
      Run_Program({.args = {"--status"}, .dir = dir.path(), .time_limit_seconds = 10});
  if (!shown_name.empty()) {
    if (c.name != "utf8") {
      EXPECT_NE(shown.out.find("\"" + shown_name + "\""), std::string::npos) << shown.out;
    }
    EXPECT_EQ(shown.out.find("ipp-"), std::string::npos) << shown.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Names, Ipp_Job_Name, ::testing::ValuesIn(Name_Cases()), Case_Name());

// ---------------------------------------------------------------------------------------------
// A job's page-ranges: its document's pages in the ranges print, and are charged, as the console
// prints the text of those pages alone; for Print-Job, and for Create-Job, whose pages hold for
// the document that Send-Document brings. Without page-ranges, a whole document of several pages
// of the printer prints as the console prints its text, byte for byte, banners and all.

struct Ranges_Case {
  std::string name;
  std::string document;
  const char* format;
  std::vector<std::pair<int, int>> ranges;  // none: no page-ranges
  std::string text;                         // the text of the pages in the ranges
  bool created = false;
};

void PrintTo(const Ranges_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Ranges_Case> Ranges_Cases() {
  // Three pages of a PDF, each of more lines than a page of the printer holds.
  std::vector<std::vector<std::string>> pages(3);
  std::string page_text[3];
  for (int page = 0; page < 3; ++page) {
    for (int line = 1; line <= 11; ++line) {
      pages[page].push_back("p" + std::to_string(page + 1) + " line " + std::to_string(line));
      page_text[page] += pages[page].back() + "\n";
    }
    page_text[page] += "\n\f";
  }
  const std::string pdf = Pdf_Of(Text_Pages_PostScript(pages));
  // A text of four pages of the printer, nine lines each.
  std::string text;
  std::string text_pages[4];
  for (int line = 0; line < 36; ++line) {
    const std::string one = "line " + std::to_string(line + 1) + "\n";
    text += one;
    text_pages[line / 9] += one;
  }
  const std::string white(90, ' ');
  const std::string black(90, '@');
  const std::string pwg = Pwg_Of(Gray_Pages_PostScript({0.0, 1.0, 0.0, 1.0}));
  return {
      {"pdf_whole", pdf, "application/pdf", {}, page_text[0] + page_text[1] + page_text[2]},
      {"pwg_whole",
       pwg,
       "image/pwg-raster",
       {},
       black + "\f" + white + "\f" + black + "\f" + white + "\f"},
      {"pdf_one_page", pdf, "application/pdf", {{2, 2}}, page_text[1]},
      {"pdf_first_and_last", pdf, "application/pdf", {{1, 1}, {3, 3}}, page_text[0] + page_text[2]},
      {"pdf_created", pdf, "application/pdf", {{2, 3}}, page_text[1] + page_text[2], true},
      {"pwg", pwg, "image/pwg-raster", {{2, 3}}, white + "\f" + black + "\f"},
      {"text", text, "text/plain", {{2, 2}, {4, 9}}, text_pages[1] + text_pages[3]},
      {"text_sensed", text, nullptr, {{3, 3}}, text_pages[2]},
  };
}

class Ipp_Page_Ranges : public ::testing::TestWithParam<Ranges_Case> {};

TEST_P(Ipp_Page_Ranges, PrintAndChargeThosePagesAlone) {
  const Ranges_Case& c = GetParam();
  const Console_Print console = Printed_At_The_Console(c.text);
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const auto add_job = [&](ipp_t* request) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "pages");
    ipp_attribute_t* ranges = nullptr;
    for (const auto& [first, last] : c.ranges) {
      if (!ranges) {
        ranges = ippAddRange(request, IPP_TAG_JOB, "page-ranges", first, last);
      } else {
        ippSetRange(request, &ranges, ippGetCount(ranges), first, last);
      }
    }
  };
  const auto add_format = [&](ipp_t* request) {
    if (c.format) {
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   c.format);
    }
  };
  int job = 0;
  if (!c.created) {
    Ipp_Message request = Ipp_Request(IPP_OP_PRINT_JOB, printer.Uri(), "kim");
    add_format(request.get());  // operation attributes before the job's
    add_job(request.get());
    const Ipp_Reply printed = printer.Send(request.get(), c.document);
    ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
    job = printed.Integer("job-id").value_or(0);
  } else {
    Ipp_Message create = Ipp_Request(IPP_OP_CREATE_JOB, printer.Uri(), "kim");
    add_job(create.get());
    const Ipp_Reply created = printer.Send(create.get());
    ASSERT_EQ(created.Status(), IPP_STATUS_OK) << created.String("status-message").value_or("");
    job = created.Integer("job-id").value_or(0);
    Ipp_Message send = Ipp_Request(IPP_OP_SEND_DOCUMENT, printer.Uri(), "kim");
    ippAddInteger(send.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 1);
    add_format(send.get());
    const Ipp_Reply sent = printer.Send(send.get(), c.document);
    ASSERT_EQ(sent.Status(), IPP_STATUS_OK) << sent.String("status-message").value_or("");
  }
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, greeting + id_prompt) << "the console showed the network's job";
  const std::optional<std::string> result =
      Read_File(dir.path() + "/result_of_" + std::to_string(job) + "-pages");
  EXPECT_EQ(result, console.result) << Visible(result.value_or("(none)"));
  EXPECT_EQ(Read_File(dir.path() + "/consumables.txt"), console.consumables);
  EXPECT_EQ(Spool_Files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Documents, Ipp_Page_Ranges, ::testing::ValuesIn(Ranges_Cases()),
                         Case_Name());

// ---------------------------------------------------------------------------------------------
// Documents of the size desktops send.

long Peak_Memory_Kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kib = -1;
  while (status >> key) {
    if (key == "VmHWM:") status >> kib;
  }
  return kib;
}

// Eight documents of 40 MiB at once are taken (spooled, estimated, then refused for the paper
// they would need) while the program's memory grows by far less than one of them; one a byte
// over 64 MiB is answered client-error-request-entity-too-large. No spool file stays.
TEST(Ipp_Large, DocumentsAreStreamedToTheirSpoolFilesWithMemoryBounded) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const pid_t pid = printer.Session().Pid();
  ASSERT_EQ(printer.Print("hi\n", "text/plain").Status(), IPP_STATUS_OK);
  const long idle_kib = Peak_Memory_Kib(pid);
  const std::string document = Repeat("abcdefghi\n", 4 * 1024 * 1024);  // 40 MiB
  Ipp_Message request = Ipp_Request(IPP_OP_PRINT_JOB, printer.Uri(), "kim");
  const std::string body = Ipp_Body(request.get(), document);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr int uploads = 8;
#else
  constexpr int uploads = 2;  // the sanitizers make each a good deal slower
#endif
  std::atomic<int> taken{0};
  std::atomic<int> busy{0};
  std::vector<std::thread> senders;
  for (int u = 0; u < uploads; ++u) {
    senders.emplace_back([&] {
      Http_Client client("127.0.0.1", printer.Port(), std::chrono::seconds(60));
      const std::optional<Http_Answer> answer = client.Post("/ipp/print", "application/ipp", body);
      const Ipp_Reply reply = answer ? Read_Ipp_Reply(answer->status, answer->body) : Ipp_Reply{};
      // Read whole and estimated: the stock does not cover it.
      if (reply.Status() == IPP_STATUS_ERROR_NOT_POSSIBLE) ++taken;
      // Or the desk's patience, or the request's deadline, ran out while others were estimated.
      if (reply.Status() == IPP_STATUS_ERROR_BUSY ||
          (answer && answer->status == 503 && answer->Header("Retry-After") == "1")) {
        ++busy;
      }
      if (reply.Status() != IPP_STATUS_ERROR_NOT_POSSIBLE) {
        ADD_FAILURE() << "answered " << (answer ? answer->status : 0) << " "
                      << ippErrorString(static_cast<ipp_status_t>(reply.Status()));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_GE(taken.load(), 1);
  EXPECT_EQ(taken.load() + busy.load(), uploads);
  RecordProperty("idle_kib", static_cast<int>(idle_kib));
  RecordProperty("peak_growth_kib", static_cast<int>(Peak_Memory_Kib(pid) - idle_kib));
  RecordProperty("taken", taken.load());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LE(Peak_Memory_Kib(pid) - idle_kib, 16 * 1024) << "idle " << idle_kib << " KiB";
#endif
  const Ipp_Reply over =
      printer.Print(std::string((std::size_t{64} << 20) + 1, '\n'), "text/plain");
  EXPECT_EQ(over.Status(), IPP_STATUS_ERROR_REQUEST_ENTITY);
  EXPECT_EQ(Spool_Files(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(printer.End().status, 0);
  EXPECT_EQ(Spool_Files(dir.path()), std::vector<std::string>{});
}

}  // namespace
