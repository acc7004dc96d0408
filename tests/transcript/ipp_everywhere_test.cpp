// The printer as a driverless client sees it: its supplies, state reasons and alerts follow the
// stock; the media database is told only when named; the icons it names are served; the user's
// own jobs are cancelled together, a job is closed, the printer shows itself (on a terminal only)
// and Get-Jobs tells the jobs asked for by number.
#include <gtest/gtest.h>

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
#include "support/scratch.h"

using namespace testing_support;

namespace {

// Starts the printer program in a scratch folder and talks IPP and HTTP to it over the loopback
// address, checking the answers, the job states and what the console shows. Each test makes a
// Scratch_Dir, then a Printer, and goes on only once Ok() holds, since the port is known only
// after the program has announced it. Requests are built with Request or Job_Request, sent over
// the one connection the Printer keeps, and read back as an Ipp_Reply or through Strings_Of and
// Field_Of. End closes that connection and the program's input and waits for the program, so it is
// the last call on a Printer. The stock file in the folder is shared with the running program, and
// some tests set or rewrite it to steer the answers.
std::string Pages_Of_Text(int pages) {
  std::string text;
  // Nine lines fill a page of the printer, so two pages are 18 lines of ten bytes each, 180 bytes
  // in all. A count of zero gives an empty text.
  for (int line = 0; line < 9 * pages; ++line) text += "abcdefghi\n";
  return text;
}

// A console with its network face, idle at its first prompt, in a folder of its own.
class Printer {
 public:
  // The port stays 0 when the program announces none, so a test asserts Ok() before it sends
  // anything. The stream `err` matters to the Identify-Printer tests, since the program acts
  // differently on a terminal than on a pipe.
  explicit Printer(const std::string& dir, const std::string& consumables = "3000 100",
                   Stream err = Stream::pipe)
      : dir_(dir) {
    // The files have to be in place before the program starts in this folder. The stock is the ink
    // and then the paper: 3000 and 100 are both told as 100 percent.
    Write_Files({{"consumables.txt", consumables},
                 {"registereduser.txt", "kim\nlee\n"},
                 {"waitqueue.txt", ""}},
                dir);
    // No fixed port is asked for; the one in use is learnt from Wait_For_Panel, and Uri() and the
    // HTTP calls are built on it.
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 120, .err = err});
    if (std::optional<std::uint16_t> port = Wait_For_Panel(*session_)) port_ = *port;
    client_ = std::make_unique<Http_Client>("127.0.0.1", port_);
  }
  bool Ok() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  Program_Session& Session() { return *session_; }
  // The user named here is the one the printer takes as asking, which is what decides whether a
  // job may be cancelled or closed.
  Ipp_Message Request(ipp_op_t operation, const std::string& user = "kim") {
    return Ipp_Request(operation, Uri(), user);
  }
  // A request that gets no answer gives an empty Ipp_Reply, so the test fails at its next check
  // instead of reading through an empty optional. The request stays the caller's and can be sent
  // again, as the Close-Job test does.
  Ipp_Reply Send(ipp_t* request, std::string_view document = "") {
    std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request, document);
    return reply ? std::move(*reply) : Ipp_Reply{};
  }
  // Get-Printer-Attributes of `names` (all, without any).
  Ipp_Reply Attributes(const std::vector<const char*>& names = {}) {
    Ipp_Message request = Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    if (!names.empty()) {
      // The names go in as the values of one attribute, since requested-attributes is a set of
      // keywords and not an attribute repeated for each name.
      ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                    static_cast<int>(names.size()), nullptr, names.data());
    }
    return Send(request.get());
  }
  // Print-Job of `text` by `user`: its job number, or 0.
  int Print(const std::string& text, const std::string& user) {
    Ipp_Message request = Request(IPP_OP_PRINT_JOB, user);
    Ipp_Reply reply = Send(request.get(), text);
    // Only a plain OK counts: an answer that the job was taken with something ignored gives 0 too.
    // Callers check for a number above 0 before they use it.
    return reply.Status() == IPP_STATUS_OK ? reply.Integer("job-id").value_or(0) : 0;
  }
  // The job and the user are given apart, so that a test can have lee ask about a job of kim's and
  // see it refused.
  Ipp_Message Job_Request(ipp_op_t operation, int job, const std::string& user = "kim") {
    Ipp_Message request = Request(operation, user);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    return request;
  }
  // The question is put as kim whoever owns the job; the tests read the state of lee's jobs this
  // way too. Without a job-state in the answer the result is empty and equals no state.
  std::optional<int> Job_State(int job) {
    Ipp_Message request = Job_Request(IPP_OP_GET_JOB_ATTRIBUTES, job);
    return Send(request.get()).Integer("job-state");
  }
  // Waits until job `job` is in `state`, for 20 seconds at most.
  bool Wait_For_State(int job, int state) {
    // The steady clock keeps the limit right when the system's time is changed. The state is
    // polled every 50 ms, so one that comes and goes between two polls is missed: wait for an end
    // state, or for the printing of a job long enough to be seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (Job_State(job) == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The connection is closed first, so the test holds none open while the program winds up.
  // client_ is null afterwards, so nothing can be sent after End.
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

// Collects the values of one attribute in their order, whatever its type. A missing attribute
// gives an empty list, which lets the alert checks compare a size with 0 without asking first
// whether the attribute is there.
std::vector<std::string> Strings_Of(const Ipp_Reply& reply, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(reply.response.get(), name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    // An octet string comes with its length and need not end in a zero byte, so it is copied by
    // length and not read as a C string.
    if (ippGetValueTag(attribute) == IPP_TAG_STRING) {
      int length = 0;
      const void* bytes = ippGetOctetString(attribute, i, &length);
      values.emplace_back(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    } else {
      const char* text = ippGetString(attribute, i, nullptr);
      // A value that is no string still takes a place in the list, so the number of entries stays
      // the number of values.
      values.emplace_back(text ? text : "");
    }
  }
  return values;
}

// The value of `key` in a printer MIB string ("key=value;..."), or "".
std::string Field_Of(const std::string& entry, const std::string& key) {
  // The semicolon put before both makes the key match only at the start of a field, so "level" is
  // not found inside a longer key. It also shifts every position by one: in "type=ink;level=19;"
  // the match is at 9, which in `entry` itself is where "level" begins.
  const std::size_t at = (";" + entry).find(";" + key + "=");
  if (at == std::string::npos) return "";
  // Skips the key and its equals sign: 9 + 5 + 1 = 15, the first digit of 19 in the example above.
  // Without a closing semicolon the length runs past the end, and substr stops at the end of the
  // entry.
  const std::size_t start = at + key.size() + 1;
  return entry.substr(start, entry.find(';', start) - start);
}

// A stock and what the printer must tell about it. The levels are text because Field_Of returns
// text, and the reasons are listed in the order the printer gives them, media before marker
// supply.
struct Supply_Case {
  std::string name;
  std::string consumables;
  std::vector<std::string> reasons;
  std::string ink_level;    // in printer-supply
  std::string paper_level;  // in printer-supply
  std::string tray_level;   // sheets, in printer-input-tray
  bool media_ready;
};

class Ipp_Supplies : public ::testing::TestWithParam<Supply_Case> {};

// printer-supply, the marker's level, the tray, the state reasons and the alerts all come from
// consumables.txt as it is at the request.
TEST_P(Ipp_Supplies, FollowTheStock) {
  const Supply_Case& c = GetParam();
  Scratch_Dir dir;
  Printer printer(dir.path(), c.consumables);
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply reply = printer.Attributes();
  ASSERT_EQ(reply.Status(), IPP_STATUS_OK);
  EXPECT_EQ(Strings_Of(reply, "printer-state-reasons"), c.reasons);
  const std::vector<std::string> supplies = Strings_Of(reply, "printer-supply");
  // Stops the test before supplies[0] and supplies[1] are read. The order is part of what is
  // checked: the ink first, then the paper.
  ASSERT_EQ(supplies.size(), 2u);
  EXPECT_EQ(Field_Of(supplies[0], "type"), "ink");
  EXPECT_EQ(Field_Of(supplies[0], "level"), c.ink_level) << supplies[0];
  EXPECT_EQ(Field_Of(supplies[1], "level"), c.paper_level) << supplies[1];
  EXPECT_EQ(Strings_Of(reply, "printer-supply-description"),
            (std::vector<std::string>{"black ink", "A4 paper"}));
  EXPECT_EQ(reply.String("printer-supply-info-uri"),
            "http://127.0.0.1:" + std::to_string(printer.Port()) + "/");
  const std::vector<std::string> trays = Strings_Of(reply, "printer-input-tray");
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(Field_Of(trays[0], "level"), c.tray_level) << trays[0];
  // With an unreadable stock the ink level is -2 in printer-supply, and marker-levels is left
  // unchecked for that case.
  if (c.ink_level != "-2") {
    EXPECT_EQ(reply.Integer("marker-levels"), std::stoi(c.ink_level));
  }
  // An alert for each reason but none, each with its description.
  const std::size_t alerts = c.reasons == std::vector<std::string>{"none"} ? 0 : c.reasons.size();
  EXPECT_EQ(Strings_Of(reply, "printer-alert").size(), alerts);
  EXPECT_EQ(Strings_Of(reply, "printer-alert-description").size(), alerts);
  // Paper counts as ready only when there is some: with no sheets, or with a stock that cannot be
  // read, both media-ready and media-col-ready must be missing, not merely empty.
  EXPECT_EQ(reply.String("media-ready").has_value(), c.media_ready);
  EXPECT_EQ(ippFindAttribute(reply.response.get(), "media-col-ready", IPP_TAG_BEGIN_COLLECTION) !=
                nullptr,
            c.media_ready);
  printer.End();
}

// Ink is told as a whole percentage of 3000, rounded down: 599 gives 19 and is low, 600 gives 20
// and is not. Paper is full at 100 sheets, so its percentage and its number of sheets are the
// same. These two cases pin the low mark from both sides.
INSTANTIATE_TEST_SUITE_P(
    Stock, Ipp_Supplies,
    ::testing::Values(
        Supply_Case{"full", "3000 100", {"none"}, "100", "100", "100", true},
        Supply_Case{"low", "599 19", {"media-low", "marker-supply-low"}, "19", "19", "19", true},
        Supply_Case{"at the low mark", "600 20", {"none"}, "20", "20", "20", true},
        Supply_Case{"empty", "0 0", {"media-empty", "marker-supply-empty"}, "0", "0", "0", false},
        Supply_Case{"ink empty", "0 100", {"marker-supply-empty"}, "0", "100", "100", true},
        Supply_Case{"paper empty", "3000 0", {"media-empty"}, "100", "0", "0", false},
        Supply_Case{"unreadable", "plenty", {"other"}, "-2", "-2", "-2", false}),
    Case_Name());

// Each answer tells the stock as it is at the request, however soon after the last change, even
// where the file is rewritten in place with as many bytes (so that only its contents tell), and
// the next answer to the same request within the same second too.
TEST(Ipp_Supplies_Change, SeenByTheNextRequest) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  // Of 3000, 1500 is 50 percent, 2999 is 99 rounded down and 30 is 1. The leading zeros of 0030
  // keep the file at eight bytes like the others.
  for (const auto& [stock, level] : std::vector<std::pair<std::string, int>>{
           {"3000 100", 100}, {"1500 100", 50}, {"2999 100", 99}, {"0030 100", 1}}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next request is sent.
    std::ofstream(dir.path() + "/consumables.txt") << stock;  // in place: the same file
    for (int again = 0; again < 2; ++again) {
      const Ipp_Reply reply = printer.Attributes({"marker-levels"});
      EXPECT_EQ(reply.Integer("marker-levels"), level) << stock;
    }
  }
  printer.End();
}

// The media database is in no group: only a request that names it has it, and then it holds
// the one sheet the printer has, as media-col-default does.
TEST(Ipp_Media, DatabaseOnlyWhenNamed) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  // Looks for the name with any value type, so a false answer means the attribute is missing and
  // not that it came with another type.
  const auto has = [](const Ipp_Reply& reply, const char* name) {
    return ippFindAttribute(reply.response.get(), name, IPP_TAG_ZERO) != nullptr;
  };
  const Ipp_Reply all = printer.Attributes({"all"});
  EXPECT_FALSE(has(all, "media-col-database"));
  EXPECT_TRUE(has(all, "media-col-default"));
  EXPECT_FALSE(has(printer.Attributes({"printer-description"}), "media-col-database"));
  EXPECT_FALSE(has(printer.Attributes({"job-template"}), "media-col-database"));
  EXPECT_TRUE(has(printer.Attributes({"job-template"}), "media-col-default"));

  const Ipp_Reply named = printer.Attributes({"media-col-database"});
  ASSERT_EQ(named.Status(), IPP_STATUS_OK);
  int printer_attributes = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(named.response.get()); a;
       a = ippNextAttribute(named.response.get())) {
    // Only the printer's group is counted; the charset and language that an IPP answer also
    // carries are in the operation group and would spoil the count.
    if (ippGetGroupTag(a) == IPP_TAG_PRINTER) ++printer_attributes;
  }
  EXPECT_EQ(printer_attributes, 1) << "the answer holds only what was asked";
  ipp_attribute_t* database =
      ippFindAttribute(named.response.get(), "media-col-database", IPP_TAG_BEGIN_COLLECTION);
  ASSERT_TRUE(database);
  ASSERT_EQ(ippGetCount(database), 1);
  // Goes from the first sheet of the database to its media-size collection. A missing attribute on
  // the way ends in a null `size`, which the next check catches.
  ipp_t* size = ippGetCollection(
      ippFindAttribute(ippGetCollection(database, 0), "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
  ASSERT_TRUE(size);
  // Dimensions are in hundredths of a millimetre: 21000 by 29700 is 210 by 297 mm, an A4 sheet.
  EXPECT_EQ(ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0), 21000);
  EXPECT_EQ(ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0), 29700);

  const Ipp_Reply both = printer.Attributes({"all", "media-col-database"});
  EXPECT_TRUE(has(both, "media-col-database"));
  EXPECT_TRUE(has(both, "printer-name"));
  // The operations it lists are those it performs.
  ipp_attribute_t* operations =
      ippFindAttribute(both.response.get(), "operations-supported", IPP_TAG_ENUM);
  ASSERT_TRUE(operations);
  for (const int operation : {IPP_OP_CANCEL_MY_JOBS, IPP_OP_CLOSE_JOB, IPP_OP_IDENTIFY_PRINTER}) {
    bool listed = false;
    for (int i = 0; i < ippGetCount(operations); ++i) {
      listed = listed || ippGetInteger(operations, i) == operation;
    }
    EXPECT_TRUE(listed) << ippOpString(static_cast<ipp_op_t>(operation));
  }
  printer.End();
}

// The same folder is the same printer at every start.
TEST(Ipp_Identity, UuidStaysAcrossRestarts) {
  Scratch_Dir dir;
  std::optional<std::string> first;
  {
    // The block ends the first program and destroys its Printer before a second one starts in the
    // same folder.
    Printer printer(dir.path());
    ASSERT_TRUE(printer.Ok());
    first = printer.Attributes({"printer-uuid"}).String("printer-uuid");
    printer.End();
  }
  // Without this, two answers that both lacked the UUID would compare equal and the test would
  // pass.
  ASSERT_TRUE(first);
  Printer again(dir.path());
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Attributes({"printer-uuid"}).String("printer-uuid"), first);
  again.End();
}

// The icons that printer-icons names are PNG images of their sizes.
TEST(Ipp_Icons, ServedAsPngOfTheirSizes) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok());
  const std::vector<std::string> icons = Strings_Of(printer.Attributes(), "printer-icons");
  ASSERT_EQ(icons.size(), 3u);
  const std::string base = "http://127.0.0.1:" + std::to_string(printer.Port());
  // The icons are expected in this order, smallest first, and each is matched with its size by
  // position.
  const unsigned sizes[] = {48, 128, 512};
  for (std::size_t i = 0; i < 3; ++i) {
    // The address must begin with this printer's own, since the next call cuts that part off to
    // get the path.
    ASSERT_TRUE(icons[i].starts_with(base)) << icons[i];
    const std::optional<Http_Answer> answer =
        Http_Get(printer.Port(), icons[i].substr(base.size()));
    ASSERT_TRUE(answer) << icons[i];
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->Header("Content-Type"), "image/png");
    const std::string& png = answer->body;
    // The checks below read the first 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk
    // name, then the width at 16 and the height at 20, 4 bytes each.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG numbers have their highest byte first: 512 is 00 00 02 00. The cast to unsigned char
    // matters for 128, whose last byte is 0x80 and would turn into a negative number where char is
    // signed.
    const auto be32 = [&](std::size_t at) {
      return (unsigned{static_cast<unsigned char>(png[at])} << 24) |
             (unsigned{static_cast<unsigned char>(png[at + 1])} << 16) |
             (unsigned{static_cast<unsigned char>(png[at + 2])} << 8) |
             unsigned{static_cast<unsigned char>(png[at + 3])};
    };
    EXPECT_EQ(be32(16), sizes[i]) << icons[i];
    EXPECT_EQ(be32(20), sizes[i]) << icons[i];
  }
  printer.End();
}

// Cancel-My-Jobs cancels the jobs of the user who asks, printing, waiting or waiting for their
// document, and leaves everyone else's printing.
TEST(Ipp_Cancel_My_Jobs, CancelsOnlyTheUsersOwnJobs) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok());
  // Ten pages keep the jobs printing through the checks below. The test counts on kim's first job
  // and lee's job printing side by side.
  const int kims = printer.Print(Pages_Of_Text(10), "kim");
  const int lees = printer.Print(Pages_Of_Text(10), "lee");
  const int kims_waiting = printer.Print(Pages_Of_Text(10), "kim");
  ASSERT_GT(kims, 0);
  ASSERT_GT(lees, 0);
  ASSERT_GT(kims_waiting, 0);
  // Created without a document, this is the third kind of job that must be cancelled: one still
  // waiting for its document.
  Ipp_Message create = printer.Request(IPP_OP_CREATE_JOB, "kim");
  const Ipp_Reply created = printer.Send(create.get());
  const int kims_created = created.Integer("job-id").value_or(0);
  ASSERT_GT(kims_created, 0);
  ASSERT_TRUE(printer.Wait_For_State(lees, IPP_JSTATE_PROCESSING));

  // Naming another user's job cancels nothing.
  Ipp_Message others = printer.Request(IPP_OP_CANCEL_MY_JOBS, "kim");
  // The request fails as a whole: kim's own jobs are not cancelled in place of the one named, as
  // the next check shows.
  ippAddInteger(others.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-ids", lees);
  EXPECT_EQ(printer.Send(others.get()).Status(), IPP_STATUS_ERROR_NOT_AUTHORIZED);
  EXPECT_EQ(printer.Job_State(kims), IPP_JSTATE_PROCESSING);

  // Without job-ids the request covers each job of the user who asks.
  Ipp_Message mine = printer.Request(IPP_OP_CANCEL_MY_JOBS, "kim");
  EXPECT_EQ(printer.Send(mine.get()).Status(), IPP_STATUS_OK);
  // The job that is printing gets time to stop. The two that had not started are asked about just
  // once, so they must be cancelled by now.
  EXPECT_TRUE(printer.Wait_For_State(kims, IPP_JSTATE_CANCELED));
  EXPECT_EQ(printer.Job_State(kims_waiting), IPP_JSTATE_CANCELED);
  EXPECT_EQ(printer.Job_State(kims_created), IPP_JSTATE_CANCELED);
  EXPECT_EQ(printer.Job_State(lees), IPP_JSTATE_PROCESSING);

  // Get-Jobs tells the jobs job-ids names, whatever their state, in the order they came.
  Ipp_Message get = printer.Request(IPP_OP_GET_JOBS, "kim");
  // Asked for in the reverse of the order they were sent, so that an answer which merely followed
  // the request would fail the comparison below.
  const int ids[] = {lees, kims};
  ippAddIntegers(get.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-ids", 2, ids);
  const Ipp_Reply told = printer.Send(get.get());
  ASSERT_EQ(told.Status(), IPP_STATUS_OK);
  std::vector<int> numbers;
  for (ipp_attribute_t* a = ippFirstAttribute(told.response.get()); a;
       a = ippNextAttribute(told.response.get())) {
    // Attributes that separate one job's group from the next have no name, and a string_view must
    // not be made from a null pointer.
    if (ippGetName(a) && std::string_view(ippGetName(a)) == "job-id") {
      numbers.push_back(ippGetInteger(a, 0));
    }
  }
  EXPECT_EQ(numbers, (std::vector<int>{kims, lees}));

  // Lee's job would otherwise go on printing its ten pages, and End waits for the program to
  // finish. Lee has to ask, as the job is lee's.
  Ipp_Message cancel = printer.Job_Request(IPP_OP_CANCEL_JOB, lees, "lee");
  EXPECT_EQ(printer.Send(cancel.get()).Status(), IPP_STATUS_OK);
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, greeting + id_prompt);
}

// Close-Job: a job that has its document is closed already; one closed before its document came
// ends with nothing printed; another user's is not theirs to close.
TEST(Ipp_Close_Job, ClosesTheUsersJob) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok());
  Ipp_Message create = printer.Request(IPP_OP_CREATE_JOB, "kim");
  const int created = printer.Send(create.get()).Integer("job-id").value_or(0);
  ASSERT_GT(created, 0);
  Ipp_Message by_lee = printer.Job_Request(IPP_OP_CLOSE_JOB, created, "lee");
  // The refusal must leave the job open, or kim's Close-Job just after it would not be answered
  // OK.
  EXPECT_EQ(printer.Send(by_lee.get()).Status(), IPP_STATUS_ERROR_NOT_AUTHORIZED);
  Ipp_Message close = printer.Job_Request(IPP_OP_CLOSE_JOB, created, "kim");
  EXPECT_EQ(printer.Send(close.get()).Status(), IPP_STATUS_OK);
  EXPECT_EQ(printer.Job_State(created), IPP_JSTATE_ABORTED);
  // The same message is sent a second time: the job has ended by now, so there is nothing left to
  // close.
  EXPECT_EQ(printer.Send(close.get()).Status(), IPP_STATUS_ERROR_NOT_POSSIBLE);

  const int printed = printer.Print("a line\n", "kim");
  ASSERT_GT(printed, 0);
  Ipp_Message close_printed = printer.Job_Request(IPP_OP_CLOSE_JOB, printed, "kim");
  EXPECT_EQ(printer.Send(close_printed.get()).Status(), IPP_STATUS_OK);
  // Closing does not cancel: the job that has its document still prints to its end.
  EXPECT_TRUE(printer.Wait_For_State(printed, IPP_JSTATE_COMPLETED));
  Ipp_Message close_none = printer.Job_Request(IPP_OP_CLOSE_JOB, 999, "kim");
  EXPECT_EQ(printer.Send(close_none.get()).Status(), IPP_STATUS_ERROR_NOT_FOUND);
  printer.End();
}

// Asks as kim for the given actions with a message that holds an escape sequence, the one that
// clears a terminal's screen. The tests look for how that sequence comes out in each place.
Ipp_Reply Identify(Printer& printer, const std::vector<const char*>& actions) {
  Ipp_Message request = printer.Request(IPP_OP_IDENTIFY_PRINTER, "kim");
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "identify-actions",
                static_cast<int>(actions.size()), nullptr, actions.data());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "message", nullptr,
               "find me\x1b[2J");
  return printer.Send(request.get());
}

// Identify-Printer shows one line and rings the bell on the console's terminal, and puts a
// banner on the status page; the control bytes of the client's message never reach the terminal.
TEST(Ipp_Identify, ShowsALineAndRingsOnTheTerminal) {
  Scratch_Dir dir;
  Printer printer(dir.path(), "3000 100", Stream::terminal);
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  // Taken before the request, so that what the program wrote while starting is left out of the
  // comparison.
  const std::string before = printer.Session().Err();
  EXPECT_EQ(Identify(printer, {"display", "sound"}).Status(), IPP_STATUS_OK);
  // The bell goes to the error stream, so the condition looks there and ignores the text it is
  // handed. The bell is the last byte expected, so once it is there the line before it is
  // complete. If it does not come in five seconds, the comparison below fails.
  printer.Session().Read_Until(
      [&](const std::string&) { return printer.Session().Err().find('\a') != std::string::npos; },
      std::chrono::seconds(5));
  // The escape byte must arrive as four visible characters, a backslash and x1b, followed by the
  // newline and the real bell.
  EXPECT_EQ(printer.Session().Err().substr(before.size()),
            "netprinter: identify (asked by kim): find me\\x1b[2J\n\a");
  const std::optional<Http_Answer> status = Http_Get(printer.Port(), "/status.json");
  ASSERT_TRUE(status);
  const nlohmann::json json = nlohmann::json::parse(status->body);
  // The status page gives the message back unchanged once its JSON is parsed; only the terminal's
  // copy has the escape byte spelled out.
  EXPECT_EQ(json.value("identify", ""), "find me\x1b[2J");
  printer.End();
}

// On a pipe neither the line nor the bell goes out, and an action the printer has not is
// refused.
TEST(Ipp_Identify, NothingOnAPipe) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok());
  const std::string before = printer.Session().Err();
  const std::optional<Http_Answer> quiet = Http_Get(printer.Port(), "/status.json");
  ASSERT_TRUE(quiet);
  // The key is absent until someone asks, so its presence later in the test comes from the
  // requests in between.
  EXPECT_FALSE(nlohmann::json::parse(quiet->body).contains("identify"));
  EXPECT_EQ(Identify(printer, {"display", "sound"}).Status(), IPP_STATUS_OK);
  EXPECT_EQ(Identify(printer, {"flash"}).Status(), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
  // One known action among the unknown is enough: the printer does what it can and says that it
  // left something out. Only a request with no known action is refused.
  EXPECT_EQ(Identify(printer, {"sound", "flash"}).Status(), IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  const std::optional<Http_Answer> shown = Http_Get(printer.Port(), "/status.json");
  ASSERT_TRUE(shown);
  EXPECT_EQ(nlohmann::json::parse(shown->body).value("identify", ""), "find me\x1b[2J");
  const Program_Run run = printer.End();
  // Read after the program has ended, when nothing more can arrive, and compared from where the
  // output stood before the requests.
  EXPECT_EQ(run.err.substr(before.size()), "");
  EXPECT_EQ(run.out, greeting + id_prompt);
}

struct Template_Case {
  std::string name;
  std::function<void(ipp_t*)> add;  // adds the job's template attributes
  int status;                       // Validate-Job's answer with ipp-attribute-fidelity
};

// The collection returned belongs to the caller, who must delete it. Without a source the tray is
// left out, which asks for the paper from any tray.
ipp_t* Media_Col(int width, int length, const char* source) {
  ipp_t* col = ippNew();
  ipp_t* size = ippNew();
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", width);
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", length);
  ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
  // The collection it was added to keeps a reference of its own, so this gives up only ours.
  // Without it the size would leak.
  ippDelete(size);
  if (source) ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, source);
  return col;
}

void Add_Media_Col(ipp_t* request, int width, int length, const char* source) {
  ipp_t* col = Media_Col(width, length, source);
  ippAddCollection(request, IPP_TAG_JOB, "media-col", col);
  ippDelete(col);
}

// The first range creates the attribute and each later one is set at the index equal to the
// current count, which appends it: for 1-2 and 5-5 the second goes to index 1. The address is
// passed since the attribute may move as it grows. Nothing here checks the ranges, so that wrong
// ones can be sent, and an empty list adds nothing.
void Add_Page_Ranges(ipp_t* request, std::vector<std::pair<int, int>> ranges,
                     ipp_tag_t group = IPP_TAG_JOB, const char* name = "page-ranges") {
  ipp_attribute_t* attribute = nullptr;
  for (const auto& [first, last] : ranges) {
    if (!attribute) {
      attribute = ippAddRange(request, group, name, first, last);
    } else {
      ippSetRange(request, &attribute, ippGetCount(attribute), first, last);
    }
  }
}

// An override of the pages `pages` (and the documents `documents`, when given), with `add`'s
// members besides.
void Add_Override(ipp_t* request, std::vector<std::pair<int, int>> pages,
                  std::vector<std::pair<int, int>> documents = {},
                  const std::function<void(ipp_t*)>& add = {}) {
  ipp_t* col = ippNew();
  // Inside a collection the members belong to no group, hence the zero tag. With neither pages nor
  // documents nor `add`, the override is sent as a collection with no members, which the printer
  // must refuse.
  if (!pages.empty()) Add_Page_Ranges(col, pages, IPP_TAG_ZERO, "pages");
  if (!documents.empty()) Add_Page_Ranges(col, documents, IPP_TAG_ZERO, "document-numbers");
  if (add) add(col);
  ippAddCollection(request, IPP_TAG_JOB, "overrides", col);
  ippDelete(col);
}

class Ipp_Template : public ::testing::TestWithParam<Template_Case> {};

// The media, colour mode and the like that the printer lists are what a job may ask for; a job
// that insists on another is refused.
TEST_P(Ipp_Template, TakesWhatThePrinterHas) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok());
  // Validate-Job has the attributes judged as for a real job, but no job is made and no document
  // is sent.
  Ipp_Message request = printer.Request(IPP_OP_VALIDATE_JOB, "kim");
  // With fidelity the printer must refuse what it cannot do and may not put something else in its
  // place. It is an operation attribute, so it goes in before the case adds those of the job's
  // group.
  ippAddBoolean(request.get(), IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
  GetParam().add(request.get());
  EXPECT_EQ(printer.Send(request.get()).Status(), GetParam().status);
  printer.End();
}

// Sizes are in hundredths of a millimetre: A4 is 21000 by 29700, and letter, 8.5 by 11 inches, is
// 21590 by 27940 at 2540 to the inch.
INSTANTIATE_TEST_SUITE_P(
    Values, Ipp_Template,
    ::testing::Values(
        Template_Case{"a4 in the main tray",
                      [](ipp_t* r) { Add_Media_Col(r, 21000, 29700, "main"); }, IPP_STATUS_OK},
        Template_Case{"a4 of any tray", [](ipp_t* r) { Add_Media_Col(r, 21000, 29700, nullptr); },
                      IPP_STATUS_OK},
        Template_Case{"letter", [](ipp_t* r) { Add_Media_Col(r, 21590, 27940, nullptr); },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"another tray", [](ipp_t* r) { Add_Media_Col(r, 21000, 29700, "manual"); },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"monochrome",
                      [](ipp_t* r) {
                        ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr,
                                     "monochrome");
                      },
                      IPP_STATUS_OK},
        Template_Case{"colour",
                      [](ipp_t* r) {
                        ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr,
                                     "color");
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"page ranges",
                      [](ipp_t* r) {
                        Add_Page_Ranges(r, {{1, 2}, {5, 5}});
                      },
                      IPP_STATUS_OK},
        Template_Case{"page zero",
                      [](ipp_t* r) {
                        Add_Page_Ranges(r, {{0, 2}});
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"a range backwards",
                      [](ipp_t* r) {
                        Add_Page_Ranges(r, {{3, 2}});
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"ranges descending",
                      [](ipp_t* r) {
                        // Each range is valid by itself; it is their order that is refused.
                        Add_Page_Ranges(r, {{4, 5}, {1, 2}});
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"ranges overlapping",
                      [](ipp_t* r) {
                        // Page 3 is in both ranges, and sharing a single page is enough to be
                        // refused.
                        Add_Page_Ranges(r, {{1, 3}, {3, 4}});
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{
            "page ranges as a number",
            [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "page-ranges", 2); },
            IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"an override of pages",
                      [](ipp_t* r) {
                        Add_Override(r, {{1, 1}});
                      },
                      IPP_STATUS_OK},
        Template_Case{"an override with what the printer has",
                      [](ipp_t* r) {
                        // Pages 2 to 3 of document 1, with the same paper and colour mode the
                        // printer has anyway: an override that changes nothing is accepted.
                        Add_Override(r, {{2, 3}}, {{1, 1}}, [](ipp_t* col) {
                          ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media", nullptr,
                                       "iso_a4_210x297mm");
                          ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "print-color-mode",
                                       nullptr, "monochrome");
                        });
                      },
                      IPP_STATUS_OK},
        Template_Case{"an override with another paper",
                      [](ipp_t* r) {
                        Add_Override(r, {{1, 1}}, {}, [](ipp_t* col) {
                          ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media", nullptr,
                                       "na_letter_8.5x11in");
                        });
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"an override of what does not change by page",
                      [](ipp_t* r) {
                        Add_Override(r, {{1, 1}}, {}, [](ipp_t* col) {
                          // Copies hold for the job as a whole, so they are refused in an override
                          // even with the value 1.
                          ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "copies", 1);
                        });
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"an override of pages backwards",
                      [](ipp_t* r) {
                        Add_Override(r, {{3, 1}});
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"an override of document zero",
                      [](ipp_t* r) {
                        Add_Override(r, {{1, 1}}, {{0, 1}});
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"an empty override", [](ipp_t* r) { Add_Override(r, {}); },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        Template_Case{"overrides as a keyword",
                      [](ipp_t* r) {
                        // The value's type is wrong here: overrides must be collections, not
                        // keywords.
                        ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "overrides", nullptr,
                                     "pages");
                      },
                      IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES}),
    Case_Name());

}  // namespace

// A job cancelled the moment after it took the slot of a job cancelled before it ends as
// cancelled, with its document gone: its worker, which had not opened the document yet, never
// mistakes the document's going for a text that vanished (which would end the printer).
TEST(Ipp_Cancel_Job, JobCancelledAsItStartsEndsCancelled) {
  Scratch_Dir dir;
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok());
  // Whether the cancel lands before the worker opens its document is a matter of timing, so it is
  // tried six times. Each round waits for its three jobs to end, which leaves the next one an idle
  // printer.
  for (int round = 0; round < 6; ++round) {
    const int first = printer.Print(Pages_Of_Text(2), "kim");
    const int second = printer.Print(Pages_Of_Text(2), "kim");
    const int waiting = printer.Print(Pages_Of_Text(2), "kim");
    ASSERT_GT(waiting, 0) << "round " << round;
    // Once the second job prints, both slots are taken and the third job has to wait for one.
    ASSERT_TRUE(printer.Wait_For_State(second, IPP_JSTATE_PROCESSING));
    // The order is the point: cancelling the first frees its slot, the waiting job can take it,
    // and the very next request cancels that job as it starts. The second goes last and so holds
    // the other slot meanwhile.
    for (const int job : {first, waiting, second}) {
      Ipp_Message cancel = printer.Job_Request(IPP_OP_CANCEL_JOB, job, "kim");
      ASSERT_EQ(printer.Send(cancel.get()).Status(), IPP_STATUS_OK)
          << "round " << round << ", job " << job;
    }
    for (const int job : {first, waiting, second}) {
      EXPECT_TRUE(printer.Wait_For_State(job, IPP_JSTATE_CANCELED)) << "job " << job;
    }
  }
  const Program_Run run = printer.End();
  // A worker that took the missing document for a vanished text would have ended the program, and
  // that would show here or as a failed request in a later round.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, greeting + id_prompt);
}
