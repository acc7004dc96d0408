// The printer as the client libraries and spoolers that people use meet it, each case one raw
// request to the printer: the IPP versions it speaks, requests addressed to a job's own URI or
// posted to "/", compressed documents, attributes it does not support, job names, and the
// times of a job's life. Each case is answered with its HTTP and IPP status and, for a print,
// the job's result file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// Every case starts from a fresh copy of this folder: stock of 3000 ink and 100 sheets, an empty
// queue, and "kim" registered, the user that every request here is sent as.
const Files usual_folder = {
    {"consumables.txt", "3000 100"},
    {"registereduser.txt", "kim\nlee"},
    {"waitqueue.txt", ""},
};

// Twenty bytes, short enough to stay on one page, so the result file begins with exactly this
// text.
const std::string letter = "Dear Kim,\nabcdefghi\n";

// `text` compressed by zlib: as gzip (window bits 31) or as deflate (zlib's own wrapper, 15).
std::string Compressed(const std::string& text, int window_bits) {
  // A negative window_bits gives raw deflate data with no header or trailer, which is what the
  // deflate cases below pass (-MAX_WBITS); 16 + MAX_WBITS gives gzip.
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return "";
  }
  // The output is sized for the worst case before compressing, because deflate is called only
  // once. Were the buffer too small, that call would return Z_OK instead of Z_STREAM_END, and the
  // function would give back an empty string.
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // total_out is the count of bytes really written; the unused rest of the worst-case buffer would
  // otherwise be sent as part of the document.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : "";
}

// Where a case is sent and what it is made from: the printer's URI as the client names it, the
// port, and the number of a job made for it by Create-Job (waiting for its document).
struct Place {
  std::string printer_uri;  // ipp://127.0.0.1:PORT/ipp/print
  std::string root_uri;     // ipp://127.0.0.1:PORT/
  int job = 0;
  std::string Job_Uri() const { return printer_uri + "/" + std::to_string(job); }
};

// An aggregate that Client_Cases() fills by position, so the order of the fields matters: a new
// one belongs at the end, with a default, or the existing cases shift. Fields left out keep the
// defaults given here, which describe a plain success that prints nothing to check.
struct Client_Case {
  std::string name;
  // The HTTP path it is posted to; "{job}" stands for the made job's number.
  std::string path;
  // A function and not a finished message, because the cases are listed before any printer runs:
  // the port and the made job's number are known only once SetUp has filled the Place.
  std::function<Ipp_Message(const Place&)> request;
  std::string document;  // the bytes after the attributes
  // With a status other than 200 the test ends after comparing it, and the IPP fields below are
  // not looked at.
  int http_status = 200;
  int status = IPP_STATUS_OK;  // the IPP status, when http_status is 200
  // What the job's result file holds once it has printed, for a case that prints.
  std::optional<std::string> printed;
  // The job-id the response names, for a case that addresses the made job.
  bool names_made_job = false;
  // An attribute the response's unsupported-attributes group must hold.
  std::string unsupported;
  // The version the response is in, as major * 10 + minor; 0 where it is the request's own.
  int answered_version = 0;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages;
// without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Client_Case& c, std::ostream* os) { *os << c.name; }

Ipp_Message Printer_Op(ipp_op_t operation, const std::string& uri) {
  return Ipp_Request(operation, uri, "kim");
}

// Holds the attributes only; the document is the case's own and is appended when the body is
// built. Keep the default name for cases that set `printed`: the test looks for a result file
// whose name ends in "-letter".
Ipp_Message Print_Of(const std::string& uri, const char* name = "letter") {
  Ipp_Message request = Printer_Op(IPP_OP_PRINT_JOB, uri);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "text/plain");
  return request;
}

Ipp_Message Compressed_Print(const std::string& uri, const char* compression) {
  Ipp_Message request = Print_Of(uri);
  // The keyword is only what the client claims. The document is chosen separately in the case,
  // which lets a case send data that does not match it.
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr,
               compression);
  return request;
}

// A Print-Job whose `attribute` is `name` (and whose job-name is "letter" otherwise).
Ipp_Message Named_Print(const std::string& uri, const char* attribute, const std::string& name) {
  Ipp_Message request = Printer_Op(IPP_OP_PRINT_JOB, uri);
  // The default name is added only when the attribute under test is another one; otherwise the
  // request would carry job-name twice, and a refusal could be for the repetition and not for the
  // name.
  if (std::string_view(attribute) != "job-name") {
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "letter");
  }
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, attribute, nullptr, name.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "text/plain");
  return request;
}

// A name of `bytes` bytes, in two-byte letters where it can.
std::string Long_Name(std::size_t bytes) {
  // For 255 bytes the loop stops at 127 letters (254 bytes) and an "e" makes up the odd one; for
  // 256 it gives 128 letters and no "e". The 256-byte name has just 128 characters, so its refusal
  // shows that the limit counts bytes.
  std::string name;
  while (name.size() + 2 <= bytes) name += "\xc3\xa9";
  if (name.size() < bytes) name += "e";
  return name;
}

// A Get-Printer-Attributes in a version the printer does not speak, answered so in `answered`
// (major * 10 + minor).
Client_Case Unspoken_Version(int major, int minor, int answered) {
  // The lambda captures both numbers by value, since it runs long after this function has
  // returned. Unspoken_Version(2, 9, 20) makes the case "version 2.9", which expects the refusal
  // to come in version 2.0.
  Client_Case c{"version " + std::to_string(major) + "." + std::to_string(minor), "/ipp/print",
                [major, minor](const Place& p) {
                  Ipp_Message request = Printer_Op(IPP_OP_GET_PRINTER_ATTRIBUTES, p.printer_uri);
                  ippSetVersion(request.get(), major, minor);
                  return request;
                }};
  c.status = IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED;
  c.answered_version = answered;
  return c;
}

// Cases sharing a document differ in one thing, so that a failure points at its cause. "gzip cut
// short" keeps 12 bytes, the ten-byte gzip header and two bytes of data, so it starts well and
// then ends too early. The two large cases lie one byte apart, at 67108865 and 67108864 bytes once
// inflated, and must be refused for different reasons.
std::vector<Client_Case> Client_Cases() {
  return {
      {"version 2.0", "/ipp/print",
       [](const Place& p) { return Printer_Op(IPP_OP_GET_PRINTER_ATTRIBUTES, p.printer_uri); }},
      Unspoken_Version(2, 9, 20),
      {"version 1.2",
       "/ipp/print",
       [](const Place& p) {
         // Unlike the Unspoken_Version() cases, this one sends a Print-Job with a document behind
         // it, and the closest version is 1.1, not 2.0 or 1.0. The bare {} further down is an
         // empty optional, not an empty text, so no result file is looked for.
         Ipp_Message request = Print_Of(p.printer_uri);
         ippSetVersion(request.get(), 1, 2);
         return request;
       },
       letter,
       200,
       IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED,
       {},
       false,
       "",
       11},
      Unspoken_Version(3, 0, 20),
      Unspoken_Version(0, 9, 10),
      {"job uri as printer-uri at the job path", "/ipp/print/{job}",
       [](const Place& p) { return Printer_Op(IPP_OP_GET_JOB_ATTRIBUTES, p.Job_Uri()); }, "", 200,
       IPP_STATUS_OK, std::nullopt, true},
      {"printer uri at the job path", "/ipp/print/{job}",
       [](const Place& p) { return Printer_Op(IPP_OP_GET_JOB_ATTRIBUTES, p.printer_uri); }, "", 200,
       IPP_STATUS_OK, std::nullopt, true},
      {"send document to the job uri", "/ipp/print/{job}",
       [](const Place& p) {
         // Completes the job that SetUp made. It is named by its URI alone, with no job-id
         // attribute, and the response must give that job's number back.
         Ipp_Message request = Printer_Op(IPP_OP_SEND_DOCUMENT, p.Job_Uri());
         // Tells the printer that no further document follows, so the waiting job can go on to
         // print; the case then waits for it to complete.
         ippAddBoolean(request.get(), IPP_TAG_OPERATION, "last-document", 1);
         ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format",
                      nullptr, "text/plain");
         return request;
       },
       letter, 200, IPP_STATUS_OK, letter, true},
      {"printer operation at a job uri", "/ipp/print/{job}",
       [](const Place& p) { return Printer_Op(IPP_OP_GET_PRINTER_ATTRIBUTES, p.Job_Uri()); }, "",
       200, IPP_STATUS_ERROR_NOT_FOUND},
      {"path that names no job", "/ipp/print/letter",
       [](const Place& p) { return Printer_Op(IPP_OP_GET_PRINTER_ATTRIBUTES, p.printer_uri); }, "",
       404},
      {"print posted to the root", "/", [](const Place& p) { return Print_Of(p.root_uri); }, letter,
       200, IPP_STATUS_OK, letter},
      {"printer attributes posted to the root", "/",
       [](const Place& p) { return Printer_Op(IPP_OP_GET_PRINTER_ATTRIBUTES, p.root_uri); }},
      {"gzip", "/ipp/print", [](const Place& p) { return Compressed_Print(p.printer_uri, "gzip"); },
       Compressed(letter, 16 + MAX_WBITS), 200, IPP_STATUS_OK, letter},
      {"deflate", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "deflate"); },
       Compressed(letter, -MAX_WBITS), 200, IPP_STATUS_OK, letter},
      {"gzip that is not", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "gzip"); }, letter, 200,
       IPP_STATUS_ERROR_COMPRESSION_ERROR},
      {"gzip cut short", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "gzip"); },
       Compressed(letter, 16 + MAX_WBITS).substr(0, 12), 200, IPP_STATUS_ERROR_COMPRESSION_ERROR},
      {"deflate sent as gzip", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "gzip"); },
       Compressed(letter, -MAX_WBITS), 200, IPP_STATUS_ERROR_COMPRESSION_ERROR},
      {"gzip larger than the printer takes once inflated", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "gzip"); },
       Compressed(std::string((std::size_t{64} << 20) + 1, 'a'), 16 + MAX_WBITS), 200,
       IPP_STATUS_ERROR_REQUEST_ENTITY},
      // Exactly the limit once inflated: past the size check, it is refused for the stock it needs.
      {"gzip of 64 MiB once inflated", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "gzip"); },
       Compressed(std::string(std::size_t{64} << 20, 'a'), 16 + MAX_WBITS), 200,
       IPP_STATUS_ERROR_NOT_POSSIBLE},
      {"job-hold-until indefinite", "/ipp/print",
       [](const Place& p) {
         // The hold is reported as unsupported and not obeyed: the case also expects the letter to
         // be printed, which a job held indefinitely never would be. The attribute goes in the
         // operation group here, while the next two cases use the job group.
         Ipp_Message request = Print_Of(p.printer_uri);
         ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-hold-until", nullptr,
                      "indefinite");
         return request;
       },
       letter, 200, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, letter, false, "job-hold-until"},
      {"job attribute the printer does not know", "/ipp/print",
       [](const Place& p) {
         Ipp_Message request = Print_Of(p.printer_uri);
         ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-phone-number", nullptr,
                      "555");
         return request;
       },
       letter, 200, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, letter, false, "job-phone-number"},
      {"sides two-sided", "/ipp/print",
       [](const Place& p) {
         // A standard keyword with a standard value, as opposed to the unknown attribute of the
         // case before; both must be named as unsupported while the letter still prints.
         Ipp_Message request = Print_Of(p.printer_uri);
         ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr,
                      "two-sided-long-edge");
         return request;
       },
       letter, 200, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, letter, false, "sides"},
      {"job name of 255 bytes", "/ipp/print",
       [](const Place& p) { return Named_Print(p.printer_uri, "job-name", Long_Name(255)); },
       letter, 200, IPP_STATUS_OK},
      {"job name of 256 bytes", "/ipp/print",
       [](const Place& p) { return Named_Print(p.printer_uri, "job-name", Long_Name(256)); },
       letter, 200, IPP_STATUS_ERROR_BAD_REQUEST},
      {"job name not utf-8", "/ipp/print",
       [](const Place& p) { return Named_Print(p.printer_uri, "job-name", "caf\xe9"); }, letter,
       200, IPP_STATUS_ERROR_BAD_REQUEST},
      {"document name not utf-8", "/ipp/print",
       [](const Place& p) {
         // The bytes C0 AF are an overlong form of "/", which UTF-8 forbids. The literal is split
         // because a hex escape takes in all the hex digits after it, and the "e" of "etc" would
         // be read as one.
         return Named_Print(p.printer_uri, "document-name",
                            "\xc0\xaf"
                            "etc");
       },
       letter, 200, IPP_STATUS_ERROR_BAD_REQUEST},
      {"job name of a cut sequence", "/ipp/print",
       [](const Place& p) { return Named_Print(p.printer_uri, "job-name", "letter \xe2\x82"); },
       letter, 200, IPP_STATUS_ERROR_BAD_REQUEST},
      {"create job with a long name", "/ipp/print",
       [](const Place& p) {
         // The name limit must hold for Create-Job as well, where no document follows. 300 bytes
         // are 150 two-byte letters, well over it.
         Ipp_Message request = Printer_Op(IPP_OP_CREATE_JOB, p.printer_uri);
         ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                      Long_Name(300).c_str());
         return request;
       },
       "", 200, IPP_STATUS_ERROR_BAD_REQUEST},
      {"compress", "/ipp/print",
       [](const Place& p) { return Compressed_Print(p.printer_uri, "compress"); }, letter, 200,
       IPP_STATUS_ERROR_COMPRESSION_NOT_SUPPORTED},
  };
}

// Gives each case its own folder, its own running program and one job waiting for a document, made
// even for the cases that do not use it.
class Ipp_Client_Form : public ::testing::TestWithParam<Client_Case> {
 protected:
  void SetUp() override {
    Write_Files(usual_folder, dir_.path());
    // The session exists before the first ASSERT because GoogleTest runs TearDown even when SetUp
    // fails, and TearDown uses it without a check.
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir_.path(), .time_limit_seconds = 60});
    // The real port is learned from the running program, as the call itself names only 0; the
    // client and both URIs depend on it.
    const std::optional<std::uint16_t> port = Wait_For_Panel(*session_);
    ASSERT_TRUE(port) << session_->Err();
    client_ = std::make_unique<Http_Client>("127.0.0.1", *port);
    place_.printer_uri = "ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print";
    place_.root_uri = "ipp://127.0.0.1:" + std::to_string(*port) + "/";
    Ipp_Message create = Printer_Op(IPP_OP_CREATE_JOB, place_.printer_uri);
    // Named "letter" like the print requests, so that the job completed by Send-Document leaves a
    // result file under the name the test looks for.
    ippAddString(create.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "letter");
    const std::optional<Ipp_Reply> created = Post_Ipp(*client_, create.get());
    ASSERT_TRUE(created);
    ASSERT_EQ(created->Status(), IPP_STATUS_OK);
    // A response without a job-id becomes 0 and fails the next check, so no case runs against a
    // job that does not exist.
    place_.job = created->Integer("job-id").value_or(0);
    ASSERT_GT(place_.job, 0);
  }

  void TearDown() override {
    // The client goes first, so that it holds no connection while the program is told to end and
    // is waited for.
    client_.reset();
    session_->End_Input();
    const Program_Run run = session_->Wait();
    EXPECT_EQ(run.status, 0);
    // An exact comparison: the console may show its greeting and one prompt and nothing else,
    // whatever the case has printed over IPP.
    EXPECT_EQ(run.out, greeting + id_prompt) << "the console showed an IPP request or its job";
  }

  // Asks the printer anew on each call. Without a reply, or without the attribute in it, the
  // result is empty, which compares unequal to any state, so the polling loop simply tries again.
  std::optional<int> Job_State(int job) {
    Ipp_Message request = Printer_Op(IPP_OP_GET_JOB_ATTRIBUTES, place_.printer_uri);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    const std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request.get());
    return reply ? reply->Integer("job-state") : std::nullopt;
  }

  // Declared before the session and therefore destroyed after it, so the folder outlasts the
  // program that works in it.
  Scratch_Dir dir_;
  std::unique_ptr<Program_Session> session_;
  std::unique_ptr<Http_Client> client_;
  Place place_;
};

// Checks go from the outside in: HTTP status, IPP status, then only those details that the case
// asks for. The wait for the printed job comes last, and cases without `printed` return before it.
TEST_P(Ipp_Client_Form, IsAnsweredAsARealPrinterAnswersIt) {
  const Client_Case& c = GetParam();
  std::string path = c.path;
  if (const std::size_t at = path.find("{job}"); at != std::string::npos) {
    // 5 is the length of "{job}"; for job 1, "/ipp/print/{job}" becomes "/ipp/print/1".
    path.replace(at, 5, std::to_string(place_.job));
  }
  Ipp_Message request = c.request(place_);
  const std::optional<Http_Answer> answer =
      client_->Post(path, "application/ipp", Ipp_Body(request.get(), c.document));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, c.http_status) << answer->body;
  // Such an answer is an HTTP error, so its body is not read as an IPP message.
  if (c.http_status != 200) return;
  const Ipp_Reply reply = Read_Ipp_Reply(answer->status, answer->body);
  ASSERT_EQ(reply.Status(), c.status) << ippErrorString(static_cast<ipp_status_t>(reply.Status()))
                                      << ": " << reply.String("status-message").value_or("");
  if (c.answered_version != 0) {
    // A version the printer does not speak is answered in the closest one it does.
    int minor = 0;
    // Version 2.0 becomes 20 and 1.1 becomes 11, the form that answered_version uses.
    const int major = ippGetVersion(reply.response.get(), &minor);
    EXPECT_EQ(major * 10 + minor, c.answered_version);
  }
  if (c.names_made_job) {
    EXPECT_EQ(reply.Integer("job-id"), place_.job);
  }
  if (!c.unsupported.empty()) {
    // IPP_TAG_ZERO matches a value of any type, so the search does not depend on the type the
    // printer reports the attribute with. Being found is not enough: the group is checked next,
    // since the same name in another group would not mark it as unsupported.
    ipp_attribute_t* found =
        ippFindAttribute(reply.response.get(), c.unsupported.c_str(), IPP_TAG_ZERO);
    ASSERT_TRUE(found) << c.unsupported << " is not in the response";
    EXPECT_EQ(ippGetGroupTag(found), IPP_TAG_UNSUPPORTED_GROUP);
  }
  if (!c.printed) return;
  // The number comes from the response, as a Print-Job creates a second job beside the one from
  // SetUp; for Send-Document it is the made job itself.
  const int job = reply.Integer("job-id").value_or(0);
  ASSERT_GT(job, 0);
  // Up to 30 seconds, which stays inside the session's own limit of 60, so a stuck job fails here
  // before the program runs out of time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Job_State(job) != IPP_JSTATE_COMPLETED && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The loop ends in the same way on success and on timeout; this check tells them apart.
  ASSERT_EQ(Job_State(job), IPP_JSTATE_COMPLETED);
  // Its times: created, begun to print, completed, in that order, as integers and as dates.
  Ipp_Message asked = Printer_Op(IPP_OP_GET_JOB_ATTRIBUTES, place_.printer_uri);
  ippAddInteger(asked.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  const std::optional<Ipp_Reply> times = Post_Ipp(*client_, asked.get());
  ASSERT_TRUE(times);
  const std::optional<int> created = times->Integer("time-at-creation");
  const std::optional<int> started = times->Integer("time-at-processing");
  const std::optional<int> completed = times->Integer("time-at-completed");
  ASSERT_TRUE(created && started && completed) << "a time is not known";
  // Equal times are allowed, because they are in whole seconds and a short letter may be created,
  // started and completed within one.
  EXPECT_LE(*created, *started);
  EXPECT_LE(*started, *completed);
  ipp_attribute_t* date =
      ippFindAttribute(times->response.get(), "date-time-at-processing", IPP_TAG_ZERO);
  ASSERT_TRUE(date);
  // ippGetDate gives a null pointer for an attribute of another type, so the type is settled
  // before the value is read.
  ASSERT_EQ(ippGetValueTag(date), IPP_TAG_DATE);
  // The date is turned into seconds since the Unix epoch and must match exactly, so the integer
  // times are expected on that scale and not as seconds since the printer started.
  EXPECT_EQ(ippDateToTime(ippGetDate(date, 0)), *started);
  // The file name joins the job's number and its name, for example result_of_2-letter.
  const std::optional<std::string> result =
      Read_File(dir_.path() + "/result_of_" + std::to_string(job) + "-letter");
  ASSERT_TRUE(result) << "no result file";
  // Only the beginning is compared, since a printed page ends with a page banner after the text.
  EXPECT_TRUE(result->starts_with(*c.printed)) << *result;
}

INSTANTIATE_TEST_SUITE_P(Forms, Ipp_Client_Form, ::testing::ValuesIn(Client_Cases()), Case_Name());

}  // namespace
