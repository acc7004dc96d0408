// The printer as an IPP client meets it: each request the service must refuse, with its status
// and the folder left as it was; the checks every request passes first; messages cut short or
// malformed; the life of a job from Print-Job, and from Create-Job with Send-Document, to its end
// or its cancel; Get-Jobs; the transport (a POST's content type, Expect: 100-continue, chunked
// bodies, the body limit). The console shows nothing of any of it. The conformance files of
// ipptool and a real spooler in front of the printer are tested in ipp_peers_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "store/job_table.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// A text of `pages` full pages (nine lines each).
std::string Pages_Of_Text(int pages) {
  // Each line is nine letters and a newline, ten bytes in all, so Pages_Of_Text(1) gives nine
  // lines and 90 bytes, and Pages_Of_Text(2) gives 18 lines and 180 bytes.
  std::string text;
  for (int line = 0; line < 9 * pages; ++line) text += "abcdefghi\n";
  return text;
}

// The spool files of the folder (the network's documents, not their result files), with their
// permission bits.
std::map<std::string, mode_t> Spool_Files(const std::string& dir) {
  std::map<std::string, mode_t> spooled;
  for (const auto& [name, content] : Files_In(dir)) {
    if (name.starts_with("ipp-")) spooled[name] = Permission_Bits(dir + "/" + name);
  }
  return spooled;
}

// A console with its network face, idle at its first prompt, in a folder of its own.
class Ipp_Printer {
 public:
  // The data files are written before the program starts, so that it finds its stock, registry and
  // queue at its first look. A start that fails does not throw here: port_ stays 0, and a test
  // must assert Ok() before it sends anything.
  explicit Ipp_Printer(Files files, const std::string& dir, std::vector<std::string> args = {})
      : dir_(dir) {
    Write_Files(files, dir);
    // Put in front of the caller's own arguments: {"--job-log=events.log"} becomes {"--panel=0",
    // "--job-log=events.log"}. The real port is learned from the running program by
    // Wait_For_Panel, and the client can be built only after that.
    args.insert(args.begin(), "--panel=0");
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = std::move(args), .dir = dir, .time_limit_seconds = 120});
    if (std::optional<std::uint16_t> port = Wait_For_Panel(*session_)) port_ = *port;
    client_ = std::make_unique<Http_Client>("127.0.0.1", port_);
  }

  bool Ok() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  // Tests compare this text with what the printer says of itself, in printer-uri-supported, in
  // job-uri and in the page's JSON, so it has to match the printer's own form to the letter.
  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  Program_Session& Session() { return *session_; }
  Http_Client& Client() { return *client_; }

  // Sends `request` (and `document`) and gives the reply; an empty reply when none came.
  Ipp_Reply Send(ipp_t* request, std::string_view document = "") {
    // The request stays the caller's, so one request can be sent several times, with the same or
    // another document. When no answer came, the empty reply has a null response: a caller that
    // goes on to read the raw response must look at that first.
    std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request, document);
    return reply ? std::move(*reply) : Ipp_Reply{};
  }

  Ipp_Message Request(ipp_op_t operation, const std::string& user = "kim") {
    return Ipp_Request(operation, Uri(), user);
  }

  // Print-Job of `text` by `user`.
  Ipp_Reply Print(const std::string& text, const std::string& user = "kim",
                  const char* format = "text/plain") {
    // The job name is the same for each job, so tests tell jobs apart by number or by user. A null
    // format leaves document-format out of the request altogether, which is not the same as
    // sending an empty one.
    Ipp_Message request = Request(IPP_OP_PRINT_JOB, user);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "letter");
    if (format) {
      ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   format);
    }
    return Send(request.get(), text);
  }

  // Asks as kim whoever owns the job, and names no requested-attributes, so the reply is not
  // narrowed to a few of them.
  Ipp_Reply Job_Attributes(int job) {
    Ipp_Message request = Request(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    return Send(request.get());
  }

  // Asks for the job's attributes until `done` holds for them, for `patience` at most.
  bool Wait_For_Job(int job, const std::function<bool(const Ipp_Reply&)>& done,
                    std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    // The time is looked at between requests, so a slow answer can run past `patience`. `done` may
    // be given an empty reply and must then say false. A state that lasts less than the 50 ms
    // between two looks can be missed; at 60 pages a minute a page takes about a second, so the
    // steps of a job are seen.
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      if (done(Job_Attributes(job))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The client goes first, so that a connection it may still hold is closed before the wait for
  // the program's exit. After this Client() and Send() have nothing to work with: a test asks all
  // its questions before it calls End().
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

// Two registered users, so that a test can have lee refused for a job of kim's because it is not
// lee's, and not because lee is unknown.
const Files usual_folder = {
    {"consumables.txt", "3000 100"},
    {"registereduser.txt", "kim\nlee"},
    {"waitqueue.txt", ""},
};

// ---------------------------------------------------------------------------------------------
// Each refusal of a job: its status, a message that says why, and a folder left as it was.

struct Refusal_Case {
  std::string name;
  Files folder;            // the data files (usual_folder's, changed)
  std::string user;        // requesting-user-name
  std::string document;    // what Print-Job sends
  const char* format;      // document-format, or nullptr for none
  int status;              // what the printer answers
  std::string says;        // what its status-message holds
  // It stays false where the refusal depends on the document's size, on the stock or on a full
  // queue. Validate-Job is then expected to answer IPP_STATUS_OK although Print-Job has just been
  // refused.
  bool validated = false;  // Validate-Job, which has no document, refuses it alike
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// type. A failing case is then shown by its name instead of as the raw bytes of the struct.
void PrintTo(const Refusal_Case& c, std::ostream* os) { *os << c.name; }

// Works on a copy, so usual_folder stays as it is for the other cases. A name that is already
// there gets the new content, and one that is not is added.
Files Changed(Files files, const std::string& name, const std::string& content) {
  files[name] = content;
  return files;
}

std::vector<Refusal_Case> Refusal_Cases() {
  const std::string page = Pages_Of_Text(1);
  return {
      {"not registered", usual_folder, "nobody", page, "text/plain",
       IPP_STATUS_ERROR_NOT_AUTHORIZED, "registered", true},
      {"administrator", usual_folder, "chiefkim", page, "text/plain",
       IPP_STATUS_ERROR_NOT_AUTHORIZED, "administrator", true},
      {"no user", usual_folder, "", page, "text/plain", IPP_STATUS_ERROR_NOT_AUTHORIZED,
       "requesting-user-name", true},
      {"queue full", Changed(usual_folder, "waitqueue.txt", "a b c d e f"), "kim", page,
       "text/plain", IPP_STATUS_ERROR_BUSY, "queue"},
      // More than a full stock holds: no refill can ever cover it, and it is refused.
      {"beyond a full stock", usual_folder, "kim", Pages_Of_Text(101), "text/plain",
       IPP_STATUS_ERROR_NOT_POSSIBLE, "ink"},
      {"postscript", usual_folder, "kim", "%!PS-Adobe-3.0\n", "application/postscript",
       IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "application/pdf", true},
      {"too large", usual_folder, "kim", std::string((std::size_t{64} << 20) + 1, 'a'),
       "text/plain", IPP_STATUS_ERROR_REQUEST_ENTITY, "larger"},
  };
}

class Ipp_Refusal : public ::testing::TestWithParam<Refusal_Case> {};

TEST_P(Ipp_Refusal, AnswersItsStatusAndLeavesTheFolderAsItWas) {
  const Refusal_Case& c = GetParam();
  Scratch_Dir dir;
  Ipp_Printer printer(c.folder, dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  // Taken once the printer is up, so that whatever it writes at its start is on both sides of the
  // comparison. The second look comes after End(), so a file written as late as the exit would be
  // noticed too.
  const Files before = Files_In(dir.path());
  const Ipp_Reply reply = printer.Print(c.document, c.user, c.format);
  EXPECT_EQ(reply.http_status, 200);
  EXPECT_EQ(reply.Status(), c.status) << ippErrorString(static_cast<ipp_status_t>(reply.Status()));
  EXPECT_NE(reply.String("status-message").value_or("").find(c.says), std::string::npos)
      << reply.String("status-message").value_or("(none)");
  // A client that is refused must not be left with a number it could ask after.
  EXPECT_FALSE(reply.Integer("job-id"));
  // Validate-Job repeats the user and the format of the refused job but has no document. It shows
  // which refusals a client can learn of before it sends its text.
  Ipp_Message validate = printer.Request(IPP_OP_VALIDATE_JOB, c.user);
  if (c.format) {
    ippAddString(validate.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 c.format);
  }
  EXPECT_EQ(printer.Send(validate.get()).Status(), c.validated ? c.status : IPP_STATUS_OK)
      << "Validate-Job";
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, greeting + id_prompt) << "the console showed an IPP request";
  EXPECT_EQ(Files_In(dir.path()), before) << "a refused request changed the folder";
}

// GoogleTest takes letters, digits and underscores in the name of a parameterized test, and wants
// each name once. The names here hold spaces, so Case_Name() has to turn them into valid ones, and
// two cases may not share a name.
INSTANTIATE_TEST_SUITE_P(Refusals, Ipp_Refusal, ::testing::ValuesIn(Refusal_Cases()), Case_Name());

// ---------------------------------------------------------------------------------------------
// The checks every request passes before its operation, and messages that are no request at all:
// each is answered with its status (with HTTP 200, as IPP answers), and the printer goes on.

struct Check_Case {
  std::string name;
  // A function and not a ready string, because the URI holds the port, which is known only once
  // the printer runs.
  std::function<std::string(const std::string& uri)> body;
  int status;
};

// Takes the message by value, so it is freed on return, while the bytes live on in a string of
// their own. Tests can then cut those bytes as they like.
std::string Encoded(Ipp_Message request) { return Ipp_Body(request.get()); }

// A Get-Printer-Attributes request with `change` made to it.
std::function<std::string(const std::string&)> Printer_Request(std::function<void(ipp_t*)> change) {
  // `change` is captured by copy because the returned function is called long after this one has
  // returned; a reference would dangle. The change is made before the encoding, so the bytes sent
  // are what libcups writes for the altered request.
  return [change](const std::string& uri) {
    Ipp_Message request = Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim");
    change(request.get());
    return Encoded(std::move(request));
  };
}

void Remove(ipp_t* request, const char* name) {
  // IPP_TAG_ZERO matches an attribute of any value type, so one helper serves the charset, the
  // language and the URI.
  ippDeleteAttribute(request, ippFindAttribute(request, name, IPP_TAG_ZERO));
}

std::vector<Check_Case> Check_Cases() {
  // Changes nothing: "well formed" shows that the plain request is answered with success, so that
  // the other statuses come from what their cases alter.
  const auto ok = [](ipp_t*) {};
  return {
      {"well formed", Printer_Request(ok), IPP_STATUS_OK},
      {"request id 0", Printer_Request([](ipp_t* r) { ippSetRequestId(r, 0); }),
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"version 0.0", Printer_Request([](ipp_t* r) { ippSetVersion(r, 0, 0); }),
       IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED},
      {"version 3.0", Printer_Request([](ipp_t* r) { ippSetVersion(r, 3, 0); }),
       IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED},
      {"version 1.0", Printer_Request([](ipp_t* r) { ippSetVersion(r, 1, 0); }), IPP_STATUS_OK},
      {"no charset", Printer_Request([](ipp_t* r) { Remove(r, "attributes-charset"); }),
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"no language", Printer_Request([](ipp_t* r) { Remove(r, "attributes-natural-language"); }),
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"language before charset",
       [](const std::string& uri) {
         // Built by hand because ippAddString appends: the order of the calls is the order in the
         // message. IPP wants the charset first and the natural language second, and here both are
         // present with good values, so the order is the one thing to refuse.
         Ipp_Message request(ippNew());
         ippSetVersion(request.get(), 2, 0);
         ippSetOperation(request.get(), IPP_OP_GET_PRINTER_ATTRIBUTES);
         ippSetRequestId(request.get(), 7);
         ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE,
                      "attributes-natural-language", nullptr, "en");
         ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset",
                      nullptr, "utf-8");
         ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      uri.c_str());
         return Encoded(std::move(request));
       },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"charset latin1", Printer_Request([](ipp_t* r) {
         // Changed in place, so the charset keeps its place at the front and the answer is about
         // its value, not its order. ippSetString takes the address of the pointer because it may
         // have to move the attribute.
         ipp_attribute_t* charset = ippFindAttribute(r, "attributes-charset", IPP_TAG_ZERO);
         ippSetString(r, &charset, 0, "iso-8859-1");
       }),
       IPP_STATUS_ERROR_CHARSET},
      {"no printer uri", Printer_Request([](ipp_t* r) { Remove(r, "printer-uri"); }),
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"another printer", Printer_Request([](ipp_t* r) {
         ipp_attribute_t* uri = ippFindAttribute(r, "printer-uri", IPP_TAG_ZERO);
         ippSetString(r, &uri, 0, "ipp://127.0.0.1/printers/other");
       }),
       IPP_STATUS_ERROR_NOT_FOUND},
      {"unknown operation",
       Printer_Request([](ipp_t* r) { ippSetOperation(r, IPP_OP_PAUSE_PRINTER); }),
       IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED},
      {"print uri", Printer_Request([](ipp_t* r) { ippSetOperation(r, IPP_OP_PRINT_URI); }),
       IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED},
      {"send uri", Printer_Request([](ipp_t* r) { ippSetOperation(r, IPP_OP_SEND_URI); }),
       IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED},
      {"job attributes without job id",
       Printer_Request([](ipp_t* r) { ippSetOperation(r, IPP_OP_GET_JOB_ATTRIBUTES); }),
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"job attributes of no job", Printer_Request([](ipp_t* r) {
         ippSetOperation(r, IPP_OP_GET_JOB_ATTRIBUTES);
         // The printer of this fixture is given no job by any of its tests, so 999 names none. A
         // test that printed here could in time make such numbers real.
         ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 999);
       }),
       IPP_STATUS_ERROR_NOT_FOUND},
      {"cancel of no job", Printer_Request([](ipp_t* r) {
         ippSetOperation(r, IPP_OP_CANCEL_JOB);
         ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 999);
       }),
       IPP_STATUS_ERROR_NOT_FOUND},
      {"send document of no job", Printer_Request([](ipp_t* r) {
         ippSetOperation(r, IPP_OP_SEND_DOCUMENT);
         ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 999);
         // Given so that the missing job is what the request is refused for: without last-document
         // the answer would be a bad request, as the test of Create-Job shows.
         ippAddBoolean(r, IPP_TAG_OPERATION, "last-document", 1);
       }),
       IPP_STATUS_ERROR_NOT_FOUND},
      {"which jobs all", Printer_Request([](ipp_t* r) {
         ippSetOperation(r, IPP_OP_GET_JOBS);
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
       }),
       IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
      // Messages that are not whole: the answer still carries their request id where it was read.
      {"empty body", [](const std::string&) { return std::string(); },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"cut in the head",
       [](const std::string& uri) {
         // The head of an IPP message has eight bytes: two for the version, two for the operation
         // and four for the request id. Five bytes end after the first byte of the request id, so
         // the id cannot be read whole.
         return Encoded(Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim")).substr(0, 5);
       },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"cut in an attribute",
       [](const std::string& uri) {
         const std::string whole = Encoded(Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim"));
         return whole.substr(0, whole.size() / 2);
       },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"no end tag",
       [](const std::string& uri) {
         const std::string whole = Encoded(Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim"));
         // With no document behind it, the last byte of the message is the tag that ends the
         // attributes. All the attributes are whole here and only that end is gone.
         return whole.substr(0, whole.size() - 1);
       },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"value length past the end",
       [](const std::string&) {
         // Head, operation group, a charset whose value claims 60000 bytes, and no more.
         return std::string(
             "\x02\x00\x00\x0b\x00\x00\x00\x01\x01\x47\x00\x12"
             "attributes-charset\xea\x60utf-8",
             30);
       },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"name length past the end",
       [](const std::string&) {
         // The length of 15 is given because the bytes hold zeros, at the first of which a plain C
         // string would end. The name claims 0xffff = 65535 bytes and three follow. The literal is
         // in two pieces because a, b and c are hexadecimal digits, which the escape before them
         // would otherwise swallow.
         return std::string(
             "\x02\x00\x00\x0b\x00\x00\x00\x01\x01\x47\xff\xff"
             "abc",
             15);
       },
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"huge attribute count",
       [](const std::string& uri) {
         Ipp_Message request = Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim");
         // Each attribute takes about 12 bytes, tag and lengths included, so the whole comes to
         // some 230000 bytes. That is well under the size a document may have: the number of
         // attributes earns the status, not their bulk.
         for (int i = 0; i < 20000; ++i) {
           ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                        ("x" + std::to_string(i)).c_str(), nullptr, "y");
         }
         return Encoded(std::move(request));
       },
       IPP_STATUS_ERROR_REQUEST_ENTITY},
      {"huge value count",
       [](const std::string& uri) {
         Ipp_Message request = Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim");
         // One attribute with 30000 values, so a limit on the number of attributes alone would let
         // it through. At 17 bytes a value it is about 510000 bytes, still below 1 MiB.
         std::vector<const char*> values(30000, "printer-name");
         ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(values.size()), nullptr, values.data());
         return Encoded(std::move(request));
       },
       IPP_STATUS_ERROR_REQUEST_ENTITY},
  };
}

// One printer serves all the tests of this fixture, since none of them prints and a start for each
// would cost time. In return a test must leave the folder as it found it: the next one counts on a
// full stock.
class Ipp_Check : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new Scratch_Dir();
    printer_ = new Ipp_Printer(usual_folder, dir_->path());
  }
  static void TearDownTestSuite() {
    // The program is ended before its folder is deleted, because it works in it. The comparison
    // covers the whole suite: none of the requests sent by any test may have shown on the console.
    const Program_Run run = printer_->End();
    EXPECT_EQ(run.out, greeting + id_prompt);
    delete printer_;
    delete dir_;
  }
  static Scratch_Dir* dir_;
  static Ipp_Printer* printer_;
};
Scratch_Dir* Ipp_Check::dir_ = nullptr;
Ipp_Printer* Ipp_Check::printer_ = nullptr;

TEST_F(Ipp_Check, EachRequestIsAnsweredWithItsStatusAndThePrinterGoesOn) {
  ASSERT_TRUE(printer_->Ok());
  const Files before = Files_In(dir_->path());
  for (const Check_Case& c : Check_Cases()) {
    SCOPED_TRACE(c.name);
    // Posted through the client itself and not through Send(), which takes an ipp_t: a message
    // that is cut short exists only as bytes. The client is the same for all the cases, so each
    // one also shows that the case before it left the printer able to answer.
    const std::optional<Http_Answer> answer =
        printer_->Client().Post("/ipp/print", "application/ipp", c.body(printer_->Uri()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->Header("Content-Type"), "application/ipp");
    const Ipp_Reply reply = Read_Ipp_Reply(answer->status, answer->body);
    EXPECT_EQ(reply.Status(), c.status) << ippErrorString(static_cast<ipp_status_t>(reply.Status()))
                                        << ": " << reply.String("status-message").value_or("");
    // Every response begins with the charset and the natural language.
    ASSERT_TRUE(reply.response);
    // ippFirstAttribute also sets the place from which ippNextAttribute goes on, so the two calls
    // have to keep this order.
    ipp_attribute_t* first = ippFirstAttribute(reply.response.get());
    ASSERT_TRUE(first);
    EXPECT_STREQ(ippGetName(first), "attributes-charset");
    EXPECT_STREQ(ippGetName(ippNextAttribute(reply.response.get())), "attributes-natural-language");
  }
  EXPECT_EQ(Files_In(dir_->path()), before);
}

// The printer's attributes follow the stock, and requested-attributes chooses among them.
TEST_F(Ipp_Check, PrinterAttributesAreThePrintersOwnAndAsAskedFor) {
  ASSERT_TRUE(printer_->Ok());
  Ipp_Message request = printer_->Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
  Ipp_Reply all = printer_->Send(request.get());
  ASSERT_EQ(all.Status(), IPP_STATUS_OK);
  EXPECT_EQ(all.String("printer-uri-supported"), printer_->Uri());
  EXPECT_EQ(all.String("printer-more-info"),
            "http://127.0.0.1:" + std::to_string(printer_->Port()) + "/");
  EXPECT_EQ(all.Integer("printer-state"), IPP_PSTATE_IDLE);
  EXPECT_EQ(all.String("printer-state-reasons"), "none");
  EXPECT_EQ(all.Integer("marker-levels"), 100);
  EXPECT_EQ(all.Integer("pages-per-minute"), 60);
  EXPECT_EQ(all.Integer("queued-job-count"), 0);
  EXPECT_EQ(all.String("media-ready"), "iso_a4_210x297mm");
  const std::optional<std::string> uuid = all.String("printer-uuid");
  ASSERT_TRUE(uuid);
  EXPECT_TRUE(uuid->starts_with("urn:uuid:")) << *uuid;
  int lower = 0;
  int upper = 0;
  ipp_attribute_t* k_octets =
      ippFindAttribute(all.response.get(), "job-k-octets-supported", IPP_TAG_RANGE);
  ASSERT_TRUE(k_octets);
  lower = ippGetRange(k_octets, 0, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 65536);

  // Low stock, then none: the reasons and the levels follow the file at the next request.
  Write_File(dir_->path() + "/consumables.txt", "300 10");
  Ipp_Reply low = printer_->Send(request.get());
  ipp_attribute_t* reasons =
      ippFindAttribute(low.response.get(), "printer-state-reasons", IPP_TAG_KEYWORD);
  ASSERT_TRUE(reasons);
  ASSERT_EQ(ippGetCount(reasons), 2);
  EXPECT_STREQ(ippGetString(reasons, 0, nullptr), "media-low");
  EXPECT_STREQ(ippGetString(reasons, 1, nullptr), "marker-supply-low");
  EXPECT_EQ(low.Integer("marker-levels"), 10);
  Write_File(dir_->path() + "/consumables.txt", "0 0");
  Ipp_Reply none = printer_->Send(request.get());
  reasons = ippFindAttribute(none.response.get(), "printer-state-reasons", IPP_TAG_KEYWORD);
  ASSERT_TRUE(reasons);
  ASSERT_EQ(ippGetCount(reasons), 2);
  EXPECT_STREQ(ippGetString(reasons, 0, nullptr), "media-empty");
  EXPECT_STREQ(ippGetString(reasons, 1, nullptr), "marker-supply-empty");
  EXPECT_FALSE(none.String("media-ready"));
  Write_File(dir_->path() + "/consumables.txt", "3000 100");

  // Only what is asked for, by name and by group.
  Ipp_Message some = printer_->Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const char* names[] = {"printer-name", "job-template"};
  ippAddStrings(some.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                names);
  Ipp_Reply chosen = printer_->Send(some.get());
  EXPECT_EQ(chosen.String("printer-name"), Default_Printer_Name());
  EXPECT_EQ(chosen.String("media-supported"), "iso_a4_210x297mm");
  EXPECT_FALSE(chosen.String("printer-uri-supported"));
  EXPECT_FALSE(chosen.Integer("printer-state"));
}

// The page's JSON names the printer's URI, as the program that serves it knows it.
TEST_F(Ipp_Check, StatusJsonNamesThePrinterUri) {
  ASSERT_TRUE(printer_->Ok());
  const std::optional<Http_Answer> page = printer_->Client().Get("/status.json");
  ASSERT_TRUE(page);
  const nlohmann::json status = nlohmann::json::parse(page->body);
  EXPECT_EQ(status["printer"]["printer_uri"], printer_->Uri());
}

// The transport: only application/ipp is taken, the client may wait for "100 Continue" and send
// its body in chunks, and a body beyond the limit is refused before it is read.
TEST_F(Ipp_Check, TransportTakesWhatClientsSend) {
  ASSERT_TRUE(printer_->Ok());
  const std::string body = Encoded(printer_->Request(IPP_OP_GET_PRINTER_ATTRIBUTES));
  const std::uint16_t port = printer_->Port();
  // Ends after the Host line, without the empty line that closes a head: each request below adds
  // its own headers and closes the head itself.
  const std::string head = "POST /ipp/print HTTP/1.1\r\nHost: 127.0.0.1\r\n";

  const std::optional<Http_Answer> wrong_type =
      printer_->Client().Post("/ipp/print", "text/plain", body);
  ASSERT_TRUE(wrong_type);
  EXPECT_EQ(wrong_type->status, 415);
  const std::optional<Http_Answer> get = printer_->Client().Get("/ipp/print");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);

  // Expect: 100-continue, then the body once the server has said so.
  const int fd = Connect_To_Loopback(port);
  ASSERT_GE(fd, 0);
  // Connection: close matters for the reading below, which takes the answer to its end by waiting
  // until the server closes the connection.
  const std::string waiting = head +
                              "Content-Type: application/ipp\r\nExpect: 100-continue\r\n"
                              "Connection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_EQ(::write(fd, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  char first[64] = {};
  // The body has not been sent yet, so this read can return only what the server says on the
  // strength of the head. A server that waited silently for the body would leave the test standing
  // here.
  const ssize_t got = ::read(fd, first, sizeof first - 1);
  ASSERT_GT(got, 0);
  EXPECT_TRUE(
      std::string(first, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 100 Continue\r\n"))
      << Visible(std::string(first, static_cast<std::size_t>(got)));
  ASSERT_EQ(::write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  std::string rest;
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    rest.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The search skips whatever part of the "100 Continue" answer the first read left in the stream,
  // so that the status is that of the final answer.
  EXPECT_EQ(Status_Code(rest.substr(rest.find("HTTP/1.1 200"))), 200)
      << Visible(rest.substr(0, 200));

  // Chunked, in pieces of 10 bytes.
  std::string chunked = head +
                        "Content-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 10) {
    const std::string piece = body.substr(at, 10);
    char size[16];
    // The size of a chunk is written in hexadecimal: a piece of 10 bytes is announced as "a". The
    // last piece may be shorter, since substr stops at the end of the body: 25 bytes would go as
    // "a", "a" and "5". The chunk of size 0 after the loop ends the body.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  const std::string answer = Raw_Exchange(port, chunked);
  EXPECT_EQ(Status_Code(answer), 200);
  const Ipp_Reply reply = Read_Ipp_Reply(200, Body_Of(answer));
  EXPECT_EQ(reply.Status(), IPP_STATUS_OK);

  // A body announced larger than the limit is refused from its head.
  const std::string huge = head +
                           "Content-Type: application/ipp\r\nContent-Length: 100000000\r\n"
                           "Connection: close\r\n\r\n";
  // None of the announced 100000000 bytes is ever sent, so 413 can only come from the
  // Content-Length. This limit is the transport's and is answered in HTTP; a document just over 1
  // MiB still gets HTTP 200 with an IPP status.
  EXPECT_EQ(Status_Code(Raw_Exchange(port, huge)), 413);
}

// ---------------------------------------------------------------------------------------------
// The life of jobs.

class Ipp_Jobs : public ::testing::Test {
 protected:
  // Each test here has a printer and a folder of its own, because jobs use up stock and fill the
  // job table. If the assertion fails, GoogleTest skips the test's body but still runs TearDown.
  void SetUp() override {
    printer_ = std::make_unique<Ipp_Printer>(usual_folder, dir_.path(),
                                             std::vector<std::string>{"--job-log=events.log"});
    ASSERT_TRUE(printer_->Ok()) << printer_->Session().Err();
  }

  // The job log records the network's jobs as a network client's: every event of a spooled
  // document says "via": "ipp", and there is at least one.
  void Expect_Job_Log() {
    const std::string log = Read_File(dir_.path() + "/events.log").value_or("");
    int from_network = 0;
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = log.find('\n', start);
      // The last argument makes the parser give a discarded value instead of throwing, and a
      // discarded value is no object, so such a line is passed over below. For a last line without
      // a newline `end` is npos, and substr then takes the rest of the log.
      const nlohmann::json event =
          nlohmann::json::parse(log.substr(start, end - start), nullptr, false);
      start = end == std::string::npos ? log.size() : end + 1;
      if (!event.is_object() || !event.contains("file")) continue;
      // Spooled documents have names that begin with "ipp-". A job typed at the console, such as
      // typed.txt, is passed over and does not count.
      if (!event["file"].get<std::string>().starts_with("ipp-")) continue;
      ++from_network;
      EXPECT_EQ(event.value("via", ""), "ipp") << event.dump();
      EXPECT_TRUE(event.contains("job")) << event.dump();
    }
    EXPECT_GT(from_network, 0) << log;
  }
  void TearDown() override {
    // Empty when the test has ended the printer itself and done these checks on its own. Otherwise
    // the log is read after End(), when the program has exited and can add no more events.
    if (!printer_) return;
    const Program_Run run = printer_->End();
    EXPECT_EQ(run.status, 0);
    Expect_Job_Log();
    if (console_out_.empty()) {
      // The console printed a typed job of its own: nothing of the network's is among it.
      EXPECT_EQ(run.out.find("lee"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("ipp-"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, console_out_) << "the console showed an IPP request or its job";
    }
  }

  static bool In_State(const Ipp_Reply& reply, int state) {
    // A reply without job-state gives an empty optional, which equals no number, so a lost answer
    // counts as "not in that state" and a waiting test asks again.
    return reply.Integer("job-state") == state;
  }

  // Declared before the printer, and so destroyed after it: the folder outlives the program that
  // works in it.
  Scratch_Dir dir_;
  std::unique_ptr<Ipp_Printer> printer_;
  // What the console shows by the end; "" for a test that types a job of its own there.
  std::string console_out_ = greeting + id_prompt;
};

TEST_F(Ipp_Jobs, PrintJobFollowsTheJobPageByPageToTheResultFile) {
  const std::string text = Pages_Of_Text(2);
  const Ipp_Reply printed = printer_->Print(text);
  ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
  const std::optional<int> job = printed.Integer("job-id");
  ASSERT_TRUE(job);
  EXPECT_EQ(printed.String("job-uri"), printer_->Uri() + "/" + std::to_string(*job));
  // A page printed and one to come, then both.
  EXPECT_TRUE(printer_->Wait_For_Job(*job, [](const Ipp_Reply& r) {
    return r.Integer("job-state") == IPP_JSTATE_PROCESSING &&
           r.Integer("job-impressions-completed") == 1;
  }));
  // While it prints, the spool file is the job's text.
  bool found = false;
  for (const auto& [name, content] : Files_In(dir_.path())) {
    if (name.starts_with("ipp-") && name.ends_with(".txt") && content == text) found = true;
  }
  EXPECT_TRUE(found) << "no spool file holds the document";
  EXPECT_TRUE(printer_->Wait_For_Job(
      *job, [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_COMPLETED); }));
  const Ipp_Reply done = printer_->Job_Attributes(*job);
  EXPECT_EQ(done.Integer("job-impressions-completed"), 2);
  EXPECT_EQ(done.Integer("job-media-sheets-completed"), 2);
  EXPECT_EQ(done.String("job-name"), "letter");
  EXPECT_EQ(done.String("job-originating-user-name"), "kim");
  EXPECT_EQ(done.String("job-state-reasons"), "job-completed-successfully");
  EXPECT_EQ(done.Integer("job-k-octets"), 1);
  // The spool file has left with its job; its result file is there.
  std::vector<std::string> spooled;
  bool result = false;
  for (const auto& [name, content] : Files_In(dir_.path())) {
    if (name.starts_with("ipp-")) spooled.push_back(name);
    if (name == "result_of_" + std::to_string(*job) + "-letter" &&
        content.starts_with(text.substr(0, 90))) {
      result = true;
    }
  }
  EXPECT_EQ(spooled, std::vector<std::string>{});
  EXPECT_TRUE(result) << "no result file holds the document";
}

TEST_F(Ipp_Jobs, CreateJobThenSendDocumentPrintsOneJob) {
  Ipp_Message create = printer_->Request(IPP_OP_CREATE_JOB);
  ippAddString(create.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "in two");
  const Ipp_Reply created = printer_->Send(create.get());
  ASSERT_EQ(created.Status(), IPP_STATUS_OK);
  const std::optional<int> job = created.Integer("job-id");
  ASSERT_TRUE(job);
  // The job has a number but no document yet, so it waits as incoming until Send-Document brings
  // the text.
  EXPECT_EQ(created.Integer("job-state"), IPP_JSTATE_PENDING);
  EXPECT_EQ(created.String("job-state-reasons"), "job-incoming");

  // Another user may not send its document; without last-document nobody may.
  Ipp_Message other = printer_->Request(IPP_OP_SEND_DOCUMENT, "lee");
  ippAddInteger(other.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", *job);
  ippAddBoolean(other.get(), IPP_TAG_OPERATION, "last-document", 1);
  EXPECT_EQ(printer_->Send(other.get(), "x").Status(), IPP_STATUS_ERROR_NOT_AUTHORIZED);
  Ipp_Message unfinished = printer_->Request(IPP_OP_SEND_DOCUMENT);
  ippAddInteger(unfinished.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", *job);
  EXPECT_EQ(printer_->Send(unfinished.get(), "x").Status(), IPP_STATUS_ERROR_BAD_REQUEST);

  // The two refusals above must have left the job open: this request, from its owner and marked as
  // the last document, is still accepted.
  Ipp_Message send = printer_->Request(IPP_OP_SEND_DOCUMENT);
  ippAddInteger(send.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", *job);
  ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 1);
  const Ipp_Reply sent = printer_->Send(send.get(), "hello\n");
  ASSERT_EQ(sent.Status(), IPP_STATUS_OK) << sent.String("status-message").value_or("");
  // The job asked after by the number Create-Job gave ends printed, as the table's job.
  EXPECT_TRUE(printer_->Wait_For_Job(
      *job, [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_COMPLETED); }));
  EXPECT_EQ(printer_->Job_Attributes(*job).String("job-name"), "in two");
  // The number Create-Job told is the job's number in the job table, as every view shows it.
  Job_Table table;
  // Read_Job_Table is given no folder, so the test relies on the current folder being the
  // printer's, as the relative name jobs.json in the message below does.
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  ASSERT_NE(table.Find(*job), nullptr) << Read_File("jobs.json").value_or("");
  EXPECT_EQ(table.Find(*job)->via, "ipp");
  EXPECT_EQ(table.Find(*job)->state, Job_State::done);
  // A second document is refused.
  EXPECT_EQ(printer_->Send(send.get(), "again\n").Status(), IPP_STATUS_ERROR_NOT_POSSIBLE);
}

// The bound on jobs that wait for their document counts only those that wait: a job whose
// document came, and that has left the holding area for the job table, no longer counts, however
// many came before it.
TEST_F(Ipp_Jobs, JobsWhoseDocumentCameNoLongerCountAsWaiting) {
  for (int i = 0; i < 17; ++i) {
    Ipp_Message create = printer_->Request(IPP_OP_CREATE_JOB);
    const Ipp_Reply created = printer_->Send(create.get());
    ASSERT_EQ(created.Status(), IPP_STATUS_OK)
        << "job " << i + 1 << ": " << created.String("status-message").value_or("");
    const int job = created.Integer("job-id").value_or(0);
    Ipp_Message send = printer_->Request(IPP_OP_SEND_DOCUMENT);
    ippAddInteger(send.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 1);
    const Ipp_Reply sent = printer_->Send(send.get(), "hello\n");
    ASSERT_EQ(sent.Status(), IPP_STATUS_OK) << sent.String("status-message").value_or("");
    // Cancelled at once, so that the wait queue never fills.
    Ipp_Message cancel = printer_->Request(IPP_OP_CANCEL_JOB);
    ippAddInteger(cancel.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    const int cancelled = printer_->Send(cancel.get()).Status();
    EXPECT_TRUE(cancelled == IPP_STATUS_OK || cancelled == IPP_STATUS_ERROR_NOT_POSSIBLE)
        << ippErrorString(static_cast<ipp_status_t>(cancelled));
  }
}

TEST_F(Ipp_Jobs, CancelJobOfAWaitingAndOfAPrintingJob) {
  // Two print at once; the third waits for a slot.
  std::vector<int> jobs;
  for (int i = 0; i < 3; ++i) {
    // Ten pages take about ten seconds, long enough for the jobs still to be there when they are
    // cancelled. The stock covers all three: each needs 90 lines of nine letters, 810 ink, and 10
    // sheets, so together 2430 of 3000 ink and 30 of 100 sheets.
    const Ipp_Reply printed = printer_->Print(Pages_Of_Text(10));
    ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
    jobs.push_back(printed.Integer("job-id").value_or(0));
  }
  ASSERT_TRUE(printer_->Wait_For_Job(
      jobs[0], [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_PROCESSING); }));
  EXPECT_TRUE(In_State(printer_->Job_Attributes(jobs[2]), IPP_JSTATE_PENDING));

  const auto cancel = [&](int job, const std::string& user) {
    Ipp_Message request = printer_->Request(IPP_OP_CANCEL_JOB, user);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    return printer_->Send(request.get()).Status();
  };
  EXPECT_EQ(cancel(jobs[2], "lee"), IPP_STATUS_ERROR_NOT_AUTHORIZED) << "another user's job";
  // The waiting job is cancelled while both slots are taken. Were a printing job cancelled first,
  // its slot would be free for this one, and the case of a job that waits would be lost.
  EXPECT_EQ(cancel(jobs[2], "kim"), IPP_STATUS_OK);
  // The answer to the cancel is not taken as the end of the job: the state is asked for until it
  // says so.
  EXPECT_TRUE(printer_->Wait_For_Job(
      jobs[2], [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_CANCELED); }));
  EXPECT_EQ(cancel(jobs[0], "kim"), IPP_STATUS_OK);
  EXPECT_TRUE(printer_->Wait_For_Job(
      jobs[0], [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_CANCELED); }));
  EXPECT_EQ(cancel(jobs[0], "kim"), IPP_STATUS_ERROR_NOT_POSSIBLE) << "a job that has ended";
  EXPECT_EQ(cancel(jobs[1], "kim"), IPP_STATUS_OK);
  EXPECT_TRUE(printer_->Wait_For_Job(
      jobs[1], [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_CANCELED); }));
}

// Once the console's input has ended, the printer takes no new job while its own print to their
// end; it still tells about them.
TEST_F(Ipp_Jobs, AtTheEndOfInputNoNewJobIsTaken) {
  const int job = printer_->Print(Pages_Of_Text(3)).Integer("job-id").value_or(0);
  ASSERT_GT(job, 0);
  printer_->Session().End_Input();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = IPP_STATUS_OK;
  while (status == IPP_STATUS_OK && std::chrono::steady_clock::now() < until) {
    Ipp_Message validate = printer_->Request(IPP_OP_PRINT_JOB);
    status = printer_->Send(validate.get(), "late\n").Status();
  }
  EXPECT_EQ(status, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
  Ipp_Message asked = printer_->Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ipp_attribute_t* accepting = nullptr;
  Ipp_Reply printer = printer_->Send(asked.get());
  if (printer.response) {
    accepting =
        ippFindAttribute(printer.response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  }
  ASSERT_TRUE(accepting);
  EXPECT_FALSE(ippGetBoolean(accepting, 0));
  EXPECT_EQ(printer_->Job_Attributes(job).Integer("job-state"), IPP_JSTATE_PROCESSING);
  // The program ends once the job has printed whole.
  const Program_Run run = printer_->End();
  printer_.reset();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, greeting + id_prompt);
  Expect_Job_Log();
  // The job of three pages printed whole (a "late" job taken before the end of input was seen
  // prints too).
  int whole = 0;
  for (const auto& [name, content] : Files_In(dir_.path())) {
    if (name.starts_with("result_of_") && content.find("late") == std::string::npos) {
      ++whole;
      EXPECT_NE(content.find(Page_Banner(4)), std::string::npos) << Visible(content);
    }
  }
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(Spool_Files(dir_.path()), (std::map<std::string, mode_t>{}))
      << "a spool file outlived the program";
}

TEST_F(Ipp_Jobs, GetJobsTellsEachWhichJobsAndTheConsolesJobs) {
  Write_File(dir_.path() + "/typed.txt", "typed at the console\n");
  // A job of lee's that prints a while, one of kim's, and one typed at the console by kim.
  const int lees = printer_->Print(Pages_Of_Text(6), "lee").Integer("job-id").value_or(0);
  // kim's short job has to end while lee's six pages, about six seconds, are still printing: the
  // first lists below expect one job completed and one not.
  const int kims = printer_->Print("short\n", "kim").Integer("job-id").value_or(0);
  ASSERT_GT(lees, 0);
  ASSERT_GT(kims, 0);
  ASSERT_TRUE(printer_->Wait_For_Job(
      kims, [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_COMPLETED); }));

  // Gives the number and the user of each listed job, in the order of the reply. A null `which`, a
  // false `mine` and a limit of 0 leave their attribute out, so the printer's default applies.
  const auto jobs = [&](const char* which, const std::string& user, bool mine, int limit) {
    Ipp_Message request = printer_->Request(IPP_OP_GET_JOBS, user);
    if (which) {
      ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    }
    if (mine) ippAddBoolean(request.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    if (limit > 0) ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
    const char* wanted[] = {"job-id", "job-originating-user-name"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                  nullptr, wanted);
    Ipp_Reply reply = printer_->Send(request.get());
    std::vector<std::pair<int, std::string>> found;
    if (!reply.response) return found;
    int id = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(reply.response.get()); a;
         a = ippNextAttribute(reply.response.get())) {
      // libcups puts an attribute without a name between two groups, here between two jobs.
      if (!ippGetName(a)) continue;
      const std::string name = ippGetName(a);
      if (name == "job-id") id = ippGetInteger(a, 0);
      // The jobs come as one flat run of attributes, so the number is remembered until the user's
      // name arrives and completes the pair. This counts on job-id standing before the name within
      // each job.
      if (name == "job-originating-user-name") found.emplace_back(id, ippGetString(a, 0, nullptr));
      EXPECT_TRUE(name == "job-id" || name == "job-originating-user-name" ||
                  ippGetGroupTag(a) == IPP_TAG_OPERATION)
          << name << " was not asked for";
    }
    return found;
  };
  using Listed = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(jobs(nullptr, "kim", false, 0), (Listed{{lees, "lee"}})) << "not-completed by default";
  EXPECT_EQ(jobs("not-completed", "kim", false, 0), (Listed{{lees, "lee"}}));
  // kim's one job has ended and the job still printing is lee's, so my-jobs leaves nothing.
  EXPECT_EQ(jobs("not-completed", "kim", true, 0), Listed{});
  EXPECT_EQ(jobs("completed", "kim", false, 0), (Listed{{kims, "kim"}}));

  // The console's job is a job of the same table.
  printer_->Session().Type("kim\ntyped.txt\n");
  std::optional<int> typed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!typed && std::chrono::steady_clock::now() < until) {
    for (const auto& [id, user] : jobs("completed", "kim", true, 0)) {
      // The console does not tell its job's number, so it is known as the completed job of kim's
      // that is not the one sent over the network.
      if (id != kims) typed = id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(typed) << "the console's job is not among the completed jobs";
  EXPECT_EQ(printer_->Job_Attributes(*typed).String("job-name"), "typed.txt");
  // Two jobs of kim's have ended by now, so a limit of 1 has to drop one, and the one kept shows
  // the order.
  EXPECT_EQ(jobs("completed", "kim", false, 1), (Listed{{*typed, "kim"}})) << "newest first";
  // The typed job has written its banners to the console, so TearDown must not compare the output
  // with the bare prompt and instead looks for traces of the network's jobs in it.
  console_out_.clear();
}

// Get-Jobs tells the table and the jobs' owners as they are at each request: a job whose owner
// ends between two requests has ended in the second, and a table rewritten between two
// requests (in place, to the same size, and after the first read had been kept) is told anew.
TEST(Ipp_Get_Jobs, TellsTheTableAndTheOwnersAsTheyAreAtEachRequest) {
  Scratch_Dir dir;
  Ipp_Printer printer(usual_folder, dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  // The owner of a waiting job: a process that runs until it is ended.
  Program_Session owner_process(
      Program_Call{.args = {"60"}, .dir = dir.path(), .program = "/bin/sleep"});
  platform::Process_Identity owner{.pid = owner_process.Pid()};
  {
    std::ifstream stat("/proc/" + std::to_string(owner.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The start time is the 22nd field, the 20th after the name's closing parenthesis.
    std::istringstream after(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 19 && after >> field; ++i) {
    }
    after >> owner.start;
  }
  ASSERT_GT(owner.start, 0u);
  const auto table_of = [&](Job_State state, const std::string& id, int count) {
    Job_Table table;
    for (int n = 1; n <= count; ++n) {
      Job job;
      job.number = n;
      job.id = id;
      job.file = "letter" + std::to_string(n) + ".txt";
      job.result = "result_of_" + job.file;
      job.admitted = "2026-03-05T09:00:00+01:00";
      job.ended = Is_Unfinished(state) ? "" : "2026-03-05T09:00:01+01:00";
      job.pages = 1;
      job.state = state;
      job.owner = owner;
      job.charged = true;
      table.jobs.push_back(job);
    }
    table.next = count + 1;
    return Job_Table_Text(table);
  };
  // The jobs told, each as its number, state and user.
  using Told = std::vector<std::tuple<int, int, std::string>>;
  const auto jobs = [&](const char* which) {
    Ipp_Message request = printer.Request(IPP_OP_GET_JOBS);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    const char* wanted[] = {"job-id", "job-state", "job-originating-user-name"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                  nullptr, wanted);
    const Ipp_Reply reply = printer.Send(request.get());
    Told told;
    if (!reply.response) return told;
    for (ipp_attribute_t* a = ippFirstAttribute(reply.response.get()); a;
         a = ippNextAttribute(reply.response.get())) {
      const std::string name = ippGetName(a) ? ippGetName(a) : "";
      if (name == "job-id") told.emplace_back(ippGetInteger(a, 0), 0, "");
      if (told.empty()) continue;
      if (name == "job-state") std::get<1>(told.back()) = ippGetInteger(a, 0);
      if (name == "job-originating-user-name") {
        std::get<2>(told.back()) = ippGetString(a, 0, nullptr);
      }
    }
    return told;
  };
  const std::string jobs_json = dir.path() + "/jobs.json";
  Write_File(jobs_json, table_of(Job_State::waiting, "kim", 1));
  EXPECT_EQ(jobs("not-completed"), (Told{{1, IPP_JSTATE_PENDING, "kim"}}));
  owner_process.Stop();
  EXPECT_EQ(jobs("not-completed"), Told{}) << "its owner has ended";
  EXPECT_EQ(jobs("completed"), (Told{{1, IPP_JSTATE_ABORTED, "kim"}}));

  // A table left alone for a while, then rewritten in place to the same size.
  Write_File(jobs_json, table_of(Job_State::done, "kim", 2));
  std::filesystem::last_write_time(
      jobs_json, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
  EXPECT_EQ(jobs("completed"),
            (Told{{2, IPP_JSTATE_COMPLETED, "kim"}, {1, IPP_JSTATE_COMPLETED, "kim"}}));
  Write_File(jobs_json, table_of(Job_State::done, "lee", 2));
  EXPECT_EQ(jobs("completed"),
            (Told{{2, IPP_JSTATE_COMPLETED, "lee"}, {1, IPP_JSTATE_COMPLETED, "lee"}}));
  EXPECT_EQ(printer.End().status, 0);
}

// ---------------------------------------------------------------------------------------------
// A spool file is private to the printer's user while its job lives, and leaves with the job,
// whatever its end.

struct Spool_End {
  std::string name;
  // Brings the end about for `subject` (the job whose spool file is watched), with `others` the
  // two jobs that print meanwhile; gives the IPP state the subject ends in.
  std::function<int(Ipp_Printer& printer, int subject, const std::vector<int>& others)> end;
  bool subject_prints = false;  // the subject is the first job, printing; else the third, waiting
};

void PrintTo(const Spool_End& end, std::ostream* os) { *os << end.name; }

int Cancel_Ipp_Job(Ipp_Printer& printer, int job) {
  Ipp_Message request = printer.Request(IPP_OP_CANCEL_JOB);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  return printer.Send(request.get()).Status();
}

std::vector<Spool_End> Spool_Ends() {
  return {
      {.name = "done",
       .end =
           [](Ipp_Printer& printer, int, const std::vector<int>& others) {
             // Its slot frees and it prints to its end.
             EXPECT_EQ(Cancel_Ipp_Job(printer, others[0]), IPP_STATUS_OK);
             return IPP_JSTATE_COMPLETED;
           }},
      {.name = "cancelled_while_waiting",
       .end =
           [](Ipp_Printer& printer, int subject, const std::vector<int>&) {
             EXPECT_EQ(Cancel_Ipp_Job(printer, subject), IPP_STATUS_OK);
             return IPP_JSTATE_CANCELED;
           }},
      {.name = "cancelled_while_printing",
       .end =
           [](Ipp_Printer& printer, int subject, const std::vector<int>&) {
             EXPECT_EQ(Cancel_Ipp_Job(printer, subject), IPP_STATUS_OK);
             return IPP_JSTATE_CANCELED;
           },
       .subject_prints = true},
      {.name = "stopped_at_the_console",
       .end =
           [](Ipp_Printer& printer, int, const std::vector<int>&) {
             printer.Session().Type("stop\n");
             return IPP_JSTATE_ABORTED;
           },
       .subject_prints = true},
      {.name = "unprinted",
       .end = [](Ipp_Printer&, int, const std::vector<int>&) { return IPP_JSTATE_ABORTED; }},
  };
}

class Ipp_Spool : public ::testing::TestWithParam<Spool_End> {};

TEST_P(Ipp_Spool, IsPrivateWhileItsJobLivesAndLeavesWithIt) {
  const Spool_End& end = GetParam();
  Scratch_Dir dir;
  Ipp_Printer printer(usual_folder, dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  // Two print a while; the third waits for a slot.
  std::vector<int> jobs;
  for (const std::string& text : {Pages_Of_Text(12), Pages_Of_Text(12), std::string("hi\n")}) {
    const Ipp_Reply printed = printer.Print(text);
    ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
    jobs.push_back(printed.Integer("job-id").value_or(0));
  }
  ASSERT_TRUE(printer.Wait_For_Job(
      jobs[1], [](const Ipp_Reply& r) { return r.Integer("job-state") == IPP_JSTATE_PROCESSING; }));
  const std::map<std::string, mode_t> spooled = Spool_Files(dir.path());
  ASSERT_EQ(spooled.size(), 3u);
  for (const auto& [name, bits] : spooled) EXPECT_EQ(bits, 0600u) << name;
  const int subject = end.subject_prints ? jobs[0] : jobs[2];
  // The subject's spool file, by the order of the names the process gave.
  const std::string pid = std::to_string(printer.Session().Pid());
  const std::string spool = "ipp-" + pid + "-" + (end.subject_prints ? "1" : "3") + ".txt";
  ASSERT_EQ(spooled.count(spool), 1u) << spool;

  std::string replaced;
  if (end.name == "unprinted") {
    // Another file put in its place while it waits: it prints nothing, and the other file,
    // which is not the printer's, stays.
    replaced = "not the document\n";
    Write_File(dir.path() + "/.other", replaced);
    ASSERT_EQ(std::rename((dir.path() + "/.other").c_str(), (dir.path() + "/" + spool).c_str()), 0);
    EXPECT_EQ(Cancel_Ipp_Job(printer, jobs[0]), IPP_STATUS_OK);
  }
  const int state = end.end(printer, subject, jobs);
  EXPECT_TRUE(printer.Wait_For_Job(
      subject, [&](const Ipp_Reply& r) { return r.Integer("job-state") == state; }))
      << "job " << subject << " never became " << state;
  const std::map<std::string, mode_t> left = Spool_Files(dir.path());
  if (replaced.empty()) {
    EXPECT_EQ(left.count(spool), 0u) << spool << " stayed after its job ended";
  } else {
    EXPECT_EQ(Read_File(dir.path() + "/" + spool), replaced);
    EXPECT_FALSE(File_Exists(dir.path() + "/result_of_" + spool));
  }
  // The rest go with their jobs when the program is ended by a signal.
  const Program_Run run = printer.Session().Stop(SIGTERM);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  const std::map<std::string, mode_t> after = Spool_Files(dir.path());
  EXPECT_EQ(after.size(), replaced.empty() ? 0u : 1u) << Visible(run.err);
  // A result file is never more readable than its document.
  for (const auto& [name, content] : Files_In(dir.path())) {
    if (name.starts_with("result_of_")) {
      EXPECT_EQ(Permission_Bits(dir.path() + "/" + name) & 077, 0u) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, Ipp_Spool, ::testing::ValuesIn(Spool_Ends()), Case_Name());

// A program that ends because a data file has gone takes its spool files with it.
TEST(Ipp_Spool_Fatal, AnEndForAMissingDataFileTakesThemToo) {
  Scratch_Dir dir;
  Ipp_Printer printer(usual_folder, dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  std::vector<int> jobs;
  for (const std::string& text : {Pages_Of_Text(12), Pages_Of_Text(12), std::string("hi\n")}) {
    jobs.push_back(printer.Print(text).Integer("job-id").value_or(0));
  }
  ASSERT_EQ(Spool_Files(dir.path()).size(), 3u);
  // The waiting job's start reads the stock, which is gone.
  ASSERT_EQ(std::remove((dir.path() + "/consumables.txt").c_str()), 0);
  // The program ends before it can answer.
  (void)Cancel_Ipp_Job(printer, jobs[0]);
  const Program_Run run = printer.Session().Wait();
  EXPECT_EQ(run.status, 1);
  const std::string cannot_open = "Cannot open input file....\n";
  EXPECT_TRUE(run.err.ends_with(cannot_open)) << Visible(run.err);
  EXPECT_EQ(Spool_Files(dir.path()), (std::map<std::string, mode_t>{}));
}

// A job's size is the one its admission recorded: a table entry that anyone who may write the
// folder could forge, naming a file of another user's, tells nothing of that file.
TEST_F(Ipp_Jobs, JobSizeComesFromTheTableNotFromTheNamedFile) {
  // A job of its own first, whose size is its document's (tabs take no room on the page).
  const int job = printer_->Print("y\n" + Repeat("\t", 1023)).Integer("job-id").value_or(0);
  ASSERT_TRUE(printer_->Wait_For_Job(
      job, [](const Ipp_Reply& r) { return In_State(r, IPP_JSTATE_COMPLETED); }));
  EXPECT_EQ(printer_->Job_Attributes(job).Integer("job-k-octets"), 2);

  const std::string there = dir_.path() + "/private-diary";
  Write_File(there, Repeat("x", 10000));
  const auto forged = [&](int number, const std::string& file) {
    return R"({"number": )" + std::to_string(number) + R"(, "id": "kim", "file": ")" + file +
           R"(", "result": "r", "admitted": "2026-03-05T09:00:00+01:00", "ended": "2026-03-05T09:00:01+01:00", "ink": 1, "pages": 1, "state": "done", "size": 1500, "owner": {"pid": 1, "start": 1}})";
  };
  Write_File(dir_.path() + "/jobs.json", R"({"next": 3, "jobs": [)" + forged(1, there) + ", " +
                                             forged(2, dir_.path() + "/nothing-here") + "]}");
  const Ipp_Reply existing = printer_->Job_Attributes(1);
  const Ipp_Reply missing = printer_->Job_Attributes(2);
  ASSERT_EQ(existing.Status(), IPP_STATUS_OK);
  EXPECT_EQ(existing.Integer("job-k-octets"), 2);
  EXPECT_EQ(missing.Integer("job-k-octets"), 2);
}

// ---------------------------------------------------------------------------------------------
// The printer while its locks are held: by the console's own refill, and by another process.

// The peak of the program's memory so far, VmHWM of /proc/PID/status, in KiB; -1 when unknown.
long Peak_Memory_Kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kib = -1;
  while (status >> key) {
    if (key == "VmHWM:") status >> kib;
  }
  return kib;
}

Ipp_Message Job_Request_Of(Ipp_Printer& printer, ipp_op_t operation, int job) {
  Ipp_Message request = printer.Request(operation);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  return request;
}

// A refill's paced steps hold no lock: a Print-Job and a Cancel-Job sent while the console
// refills are answered while it still refills (before its report), the job prints and is
// cancelled at once, and the console writes what it always wrote: the report shows the stock as
// the files hold it after the refill and the network's charge, and a job of the console's that
// ended during the refill shows its done banner only after the report.
TEST(Ipp_Beside_Refill, PrintJobAndCancelJobAreAnsweredWhileTheConsoleRefills) {
  Scratch_Dir dir;
  Ipp_Printer printer(
      {{"consumables.txt", "1000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}},
      dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  Write_File("short.txt", Pages_Of_Text(2));
  Program_Session& console = printer.Session();
  const std::string report_head = "*******************Current Admin Result*****************\n";
  const auto has = [&](const std::string& text) {
    return console.Out().find(text) != std::string::npos;
  };

  // A job of two pages prints (its end comes after a second or two), and then six steps of
  // ink, a second each, begin.
  console.Type("kim short.txt\n");
  ASSERT_TRUE(console.Read_Until(
      [](const std::string& out) { return out.find("3.Printing") != std::string::npos; },
      std::chrono::seconds(20)))
      << Visible(console.Out());
  console.Type("chief ink 600\n");
  const std::string refilling = refill_prompt + Printing_Banner(838, 98, "kim", 162, 2);
  ASSERT_TRUE(console.Read_Until(
      [&](const std::string& out) { return Mask_Clock(out).find(refilling) != std::string::npos; },
      std::chrono::seconds(20)))
      << Visible(Mask_Clock(console.Out()));

  const Ipp_Reply printed = printer.Print(Pages_Of_Text(10));
  ASSERT_EQ(printed.Status(), IPP_STATUS_OK) << printed.String("status-message").value_or("");
  const int job = printed.Integer("job-id").value_or(0);
  console.Read_For(std::chrono::milliseconds(20));
  EXPECT_FALSE(has(report_head)) << "the Print-Job was answered only after the refill";

  Ipp_Message cancel = Job_Request_Of(printer, IPP_OP_CANCEL_JOB, job);
  EXPECT_EQ(printer.Send(cancel.get()).Status(), IPP_STATUS_OK);
  const Ipp_Reply cancelled = printer.Job_Attributes(job);
  EXPECT_EQ(cancelled.Integer("job-state"), IPP_JSTATE_CANCELED);
  EXPECT_LE(cancelled.Integer("job-impressions-completed").value_or(99), 1);
  console.Read_For(std::chrono::milliseconds(20));
  EXPECT_FALSE(has(report_head)) << "the Cancel-Job was answered only after the refill";

  // 838 + 600 - 810 ink, 98 - 10 sheets; the done banner shows the needs of the console's last
  // request, as every done banner does: a network client's job leaves the console's records
  // alone.
  const std::string report = Admin_Report("", 628, 88, {"kim"});
  const std::string done = Done_Banner(628, 88, "kim", 162, 2);
  ASSERT_TRUE(console.Read_Until(
      [&](const std::string& out) {
        return out.find(report) != std::string::npos &&
               Mask_Clock(out).find(done) != std::string::npos;
      },
      std::chrono::seconds(30)))
      << Visible(Mask_Clock(console.Out()));
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  // The console's prompt and the done banner of the job that ended during the refill come in
  // either order once the refill has let go, as they always did.
  const std::string before = greeting + id_prompt + file_prompt + Waiting_Banner(1000, 100) +
                             Welcome("kim") + Need(162, 2) +
                             Printing_Banner(1000, 100, "kim", 162, 2) + id_prompt + file_prompt +
                             refilling + report;
  const std::string out = Visible(Mask_Clock(run.out));
  EXPECT_TRUE(out == Visible(before + done + id_prompt) ||
              out == Visible(before + id_prompt + done))
      << out;
  EXPECT_EQ(Read_File("consumables.txt"), "628 88");
}

// Another process holds the folder lock (as `flock FOLDER sleep 40` would): forty Print-Jobs of a
// megabyte each, sent at once, are all answered within a few seconds, none waiting for the lock:
// server-error-busy, or (for the bodies beyond what the server holds at once) HTTP 503 with a
// Retry-After, so that their documents never pile up in memory. A Create-Job is answered busy
// and a Cancel-Job server-error-temporary-error, while /status.json answers at once and names
// the lock's holder, as --status does. Once the lock is let go, the printer takes jobs again.
TEST(Ipp_Busy, FolderLockHeldElsewhereIsAnsweredBusyAndMemoryStaysBounded) {
  Scratch_Dir dir;
  Ipp_Printer printer(usual_folder, dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply first = printer.Print(Pages_Of_Text(20));
  ASSERT_EQ(first.Status(), IPP_STATUS_OK);
  const int printing = first.Integer("job-id").value_or(0);
  const pid_t pid = printer.Session().Pid();
  // The program's memory once it has taken one document of the size the clients send (the
  // stock covers no such document: it is refused, once it has been read, spooled and estimated).
  const std::string megabyte = Repeat("abcdefghi\n", 104857);
  ASSERT_EQ(printer.Print(megabyte).Status(), IPP_STATUS_ERROR_NOT_POSSIBLE);
  const long idle_kib = Peak_Memory_Kib(pid);

  Folder_Lock_Held hold(dir.path());
  ASSERT_TRUE(hold.Locked());
  // What the holder does, in its record, as netprinter writes it.
  const std::string holder = std::to_string(::getpid());
  Write_File(".netprinter.lock", holder + " holding it by hand\n");
  constexpr int clients = 40;
  std::atomic<int> busy{0};
  std::atomic<int> later{0};
  std::atomic<int> other{0};
  std::mutex others_lock;
  std::string others;  // what the others were answered
  std::vector<std::thread> senders;
  for (int c = 0; c < clients; ++c) {
    senders.emplace_back([&] {
      Http_Client client("127.0.0.1", printer.Port());
      Ipp_Message request = printer.Request(IPP_OP_PRINT_JOB);
      const std::optional<Http_Answer> answer =
          client.Post("/ipp/print", "application/ipp", Ipp_Body(request.get(), megabyte));
      const Ipp_Reply reply = answer ? Read_Ipp_Reply(answer->status, answer->body) : Ipp_Reply{};
      if (reply.Status() == IPP_STATUS_ERROR_BUSY) {
        ++busy;
      } else if (answer && answer->status == 503 && answer->Header("Retry-After") == "1") {
        ++later;
      } else {
        ++other;
        const std::lock_guard<std::mutex> hold_others(others_lock);
        others += (answer ? "HTTP " + std::to_string(answer->status) + " IPP " +
                                std::to_string(static_cast<int>(reply.Status()))
                          : std::string("no answer")) +
                  "; ";
      }
    });
  }
  // A viewer meanwhile: answered at once, from what the files hold, with the lock's holder.
  int viewed = 0;
  while (busy.load() + later.load() + other.load() < clients) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<Http_Answer> got = Http_Get(printer.Port(), "/status.json");
    const auto took = std::chrono::steady_clock::now() - start;
    if (!got) {
      // The senders are still joined and the program's end is read, to show why.
      ADD_FAILURE() << "/status.json had no answer";
      break;
    }
    EXPECT_EQ(got->status, 200);
    EXPECT_LT(took, std::chrono::seconds(1));
    const nlohmann::json status = nlohmann::json::parse(got->body, nullptr, false);
    ASSERT_TRUE(status.is_object());
    EXPECT_EQ(status["printer"]["folder_lock"],
              nlohmann::json({{"pid", ::getpid()}, {"activity", "holding it by hand"}}))
        << got->body;
    ++viewed;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(busy.load() + later.load(), clients);
  EXPECT_GE(busy.load(), 8) << "the queue's bound was not reached";
  EXPECT_EQ(other.load(), 0) << others;
  EXPECT_GT(viewed, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The documents the server holds at once, never every one sent. (The sanitizers' allocators
  // keep freed memory aside, a megabyte body freed on another thread than the one that made it
  // above all, so the peak says nothing about the server under them.)
  EXPECT_LE(Peak_Memory_Kib(pid) - idle_kib, 32 * 1024) << "idle " << idle_kib << " KiB";
#else
  RecordProperty("peak_growth_kib", static_cast<int>(Peak_Memory_Kib(pid) - idle_kib));
#endif

  Ipp_Message create = printer.Request(IPP_OP_CREATE_JOB);
  EXPECT_EQ(printer.Send(create.get()).Status(), IPP_STATUS_ERROR_BUSY);
  Ipp_Message cancel = Job_Request_Of(printer, IPP_OP_CANCEL_JOB, printing);
  EXPECT_EQ(printer.Send(cancel.get()).Status(), IPP_STATUS_ERROR_TEMPORARY);
  const Program_Run shown =
      Run_Program({.args = {"--status"}, .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_TRUE(shown.out.ends_with("the data folder is locked by process " + holder +
                                  " (holding it by hand)\n"))
      << shown.out;
  const Program_Run json =
      Run_Program({.args = {"--status", "--json"}, .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_EQ(nlohmann::json::parse(json.out, nullptr, false)["lock"],
            nlohmann::json({{"pid", ::getpid()}, {"activity", "holding it by hand"}}))
      << json.out;

  hold.Release();
  EXPECT_EQ(printer.Send(cancel.get()).Status(), IPP_STATUS_OK);
  EXPECT_EQ(printer.Print("again\n").Status(), IPP_STATUS_OK);
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, greeting + id_prompt);
}

}  // namespace
