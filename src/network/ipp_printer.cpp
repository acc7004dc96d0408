#include "network/ipp_printer.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "network/ipp_adder.h"
#include "platform/files.h"
#include "state/limits.h"
#include "store/job_table.h"
#include "version.h"
#include "views/status.h"

namespace ipp {
namespace {

std::mutex identity_lock;
std::shared_ptr<const Printer_Identity> current_identity =
    std::make_shared<const Printer_Identity>();

// The one size of paper the printer holds.
constexpr const char* media = "iso_a4_210x297mm";
// The operations the printer performs, in the order operations-supported lists them.
constexpr std::array<int, 8> operations = {
    IPP_OP_PRINT_JOB,  IPP_OP_VALIDATE_JOB,       IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT,
    IPP_OP_CANCEL_JOB, IPP_OP_GET_JOB_ATTRIBUTES, IPP_OP_GET_JOBS,   IPP_OP_GET_PRINTER_ATTRIBUTES};

int Percent_Of(std::int32_t amount, std::int32_t limit) {
  if (amount <= 0) return 0;
  if (amount >= limit) return 100;
  return static_cast<int>(static_cast<std::int64_t>(amount) * 100 / limit);
}

std::vector<const char*> State_Reasons(const Printer_Facts& facts) {
  std::vector<const char*> reasons;
  if (facts.stock) {
    if (facts.stock->paper <= 0) {
      reasons.push_back("media-empty");
    } else if (Is_Low(facts.stock->paper, paper_limit)) {
      reasons.push_back("media-low");
    }
    if (facts.stock->ink <= 0) {
      reasons.push_back("marker-supply-empty");
    } else if (Is_Low(facts.stock->ink, ink_limit)) {
      reasons.push_back("marker-supply-low");
    }
  }
  if (reasons.empty()) reasons.push_back("none");
  return reasons;
}

}  // namespace

void Set_Printer_Identity(Printer_Identity given) {
  auto made = std::make_shared<const Printer_Identity>(std::move(given));
  std::lock_guard<std::mutex> hold(identity_lock);
  current_identity = std::move(made);
}

std::shared_ptr<const Printer_Identity> Identity() {
  std::lock_guard<std::mutex> hold(identity_lock);
  return current_identity;
}

std::string Folder_Uuid() {
  // The folder is known by its device and inode, which stay while it is used under any name.
  struct stat folder {};
  std::string seed = "netprinter";
  if (::stat(".", &folder) == 0) {
    seed += ':';
    seed += std::to_string(folder.st_dev);
    seed += ':';
    seed += std::to_string(folder.st_ino);
  }
  unsigned char hash[32] = {};
  if (cupsHashData("sha2-256", seed.data(), seed.size(), hash, sizeof hash) < 16) return {};
  // A name-based UUID: version 5's bits on the hash's first sixteen bytes.
  hash[6] = static_cast<unsigned char>((hash[6] & 0x0f) | 0x50);
  hash[8] = static_cast<unsigned char>((hash[8] & 0x3f) | 0x80);
  char text[64];
  std::snprintf(text, sizeof text,
                "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                hash[0], hash[1], hash[2], hash[3], hash[4], hash[5], hash[6], hash[7], hash[8],
                hash[9], hash[10], hash[11], hash[12], hash[13], hash[14], hash[15]);
  return text;
}

Requested::Requested(ipp_t* request, Default fallback) {
  ipp_attribute_t* asked = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  if (!asked) {
    if (fallback == Default::all) {
      all_ = true;
    } else {
      names_ = {"job-id", "job-uri"};
    }
    return;
  }
  for (int i = 0; i < ippGetCount(asked); ++i) {
    const std::string_view name = ippGetString(asked, i, nullptr);
    if (name == "all") {
      all_ = true;
    } else if (name == "printer-description" || name == "job-description") {
      description_ = true;
    } else if (name == "job-template") {
      job_template_ = true;
    } else {
      names_.emplace(name);
    }
  }
}

bool Requested::Wants(std::string_view name, bool job_template) const {
  if (all_) return true;
  if (job_template ? job_template_ : description_) return true;
  return names_.find(name) != names_.end();
}

Printer_Facts Read_Printer_Facts() {
  Printer_Facts facts;
  facts.now = std::time(nullptr);
  std::string content;
  Stock_Pair stock;
  if (platform::Read_Whole_File(files::consumables, "r", content).Ok() &&
      Parse_Stock_Pair(content, stock)) {
    facts.stock = stock;
  }
  Job_Table table;
  if (Read_Job_Table(table).Ok()) {
    for (const Job& job : table.jobs) {
      const Job_State state = Shown_State(job);
      if (Is_Unfinished(state)) ++facts.queued;
      if (state == Job_State::printing) facts.printing = true;
    }
  }
  return facts;
}

bool Format_Supported(std::string_view format) {
  return format == "text/plain" || format.starts_with("text/plain;") ||
         format == "application/octet-stream";
}

void Add_Printer_Attributes(ipp_t* response, const Printer_Facts& facts, const Requested& wanted) {
  Adder add(response, IPP_TAG_PRINTER, wanted);
  const std::shared_ptr<const Printer_Identity> identity = Identity();
  const Printer_Identity& me = *identity;
  // Who the printer is and where to reach it.
  if (!me.printer_uri.empty()) {
    add.String("printer-uri-supported", IPP_TAG_URI, me.printer_uri.c_str());
    add.String("printer-more-info", IPP_TAG_URI, me.page_url.c_str());
  }
  add.String("uri-authentication-supported", IPP_TAG_KEYWORD, "requesting-user-name");
  add.String("uri-security-supported", IPP_TAG_KEYWORD, "none");
  add.String("printer-name", IPP_TAG_NAME, "netprinter");
  add.String("printer-info", IPP_TAG_TEXT, "netprinter, a shared printer simulated on a console");
  add.String("printer-location", IPP_TAG_TEXT, "");
  std::string make_and_model = "netprinter ";
  make_and_model += netprinter_version;
  add.String("printer-make-and-model", IPP_TAG_TEXT, make_and_model.c_str());
  if (!me.uuid.empty()) add.String("printer-uuid", IPP_TAG_URI, me.uuid.c_str());
  add.Strings("ipp-versions-supported", IPP_TAG_KEYWORD, {"1.0", "1.1", "2.0"});
  add.Integers("operations-supported", IPP_TAG_ENUM,
               std::vector<int>(operations.begin(), operations.end()));
  add.String("charset-configured", IPP_TAG_CHARSET, "utf-8");
  add.Strings("charset-supported", IPP_TAG_CHARSET, {"us-ascii", "utf-8"});
  add.String("natural-language-configured", IPP_TAG_LANGUAGE, "en");
  add.String("generated-natural-language-supported", IPP_TAG_LANGUAGE, "en");
  add.String("document-format-default", IPP_TAG_MIMETYPE, "text/plain");
  add.Strings("document-format-supported", IPP_TAG_MIMETYPE,
              {"text/plain", "application/octet-stream"});
  add.String("compression-supported", IPP_TAG_KEYWORD, "none");
  add.String("pdl-override-supported", IPP_TAG_KEYWORD, "not-attempted");
  add.Boolean("color-supported", false);
  add.Integer("pages-per-minute", IPP_TAG_INTEGER, 60);
  add.Range("job-k-octets-supported", 0, static_cast<int>(document_limit_bytes / 1024));
  add.Boolean("multiple-document-jobs-supported", false);
  add.Integer("multiple-operation-time-out", IPP_TAG_INTEGER, multiple_operation_time_out);
  add.Strings("which-jobs-supported", IPP_TAG_KEYWORD, {"completed", "not-completed"});
  add.Boolean("page-ranges-supported", false);

  // Its state now.
  add.Integer("printer-state", IPP_TAG_ENUM,
              facts.printing ? IPP_PSTATE_PROCESSING : IPP_PSTATE_IDLE);
  add.Strings("printer-state-reasons", IPP_TAG_KEYWORD, State_Reasons(facts));
  add.String("printer-state-message", IPP_TAG_TEXT,
             !facts.accepting ? "stopping"
             : facts.printing ? "printing"
                              : "ready");
  add.Boolean("printer-is-accepting-jobs", facts.accepting);
  add.Integer("queued-job-count", IPP_TAG_INTEGER, facts.queued);
  // The printer's clock counts seconds since 1970, so that every job time is after its start.
  add.Integer("printer-up-time", IPP_TAG_INTEGER, static_cast<int>(facts.now));
  add.Date("printer-current-time", facts.now);
  add.Integer("printer-config-change-time", IPP_TAG_INTEGER, static_cast<int>(me.started));
  add.Date("printer-config-change-date-time", me.started);

  // Its supplies: one black ink, and one size of paper.
  if (facts.stock) {
    add.Integer("marker-levels", IPP_TAG_INTEGER, Percent_Of(facts.stock->ink, ink_limit));
  }
  add.String("marker-names", IPP_TAG_NAME, "black ink");
  add.String("marker-types", IPP_TAG_KEYWORD, "ink");
  add.String("marker-colors", IPP_TAG_NAME, "#000000");
  add.Integer("marker-low-levels", IPP_TAG_INTEGER, low_stock_percent);
  add.Integer("marker-high-levels", IPP_TAG_INTEGER, 100);
  if (facts.stock && facts.stock->paper > 0) {
    add.String("media-ready", IPP_TAG_KEYWORD, media, true);
  }

  // What a job may ask for: one of each.
  add.Integer("copies-default", IPP_TAG_INTEGER, 1, true);
  add.Range("copies-supported", 1, 1, true);
  add.Integer("finishings-default", IPP_TAG_ENUM, IPP_FINISHINGS_NONE, true);
  add.Integer("finishings-supported", IPP_TAG_ENUM, IPP_FINISHINGS_NONE, true);
  add.String("media-default", IPP_TAG_KEYWORD, media, true);
  add.String("media-supported", IPP_TAG_KEYWORD, media, true);
  add.Integer("orientation-requested-default", IPP_TAG_ENUM, IPP_ORIENT_PORTRAIT, true);
  add.Integer("orientation-requested-supported", IPP_TAG_ENUM, IPP_ORIENT_PORTRAIT, true);
  add.String("output-bin-default", IPP_TAG_KEYWORD, "face-up", true);
  add.String("output-bin-supported", IPP_TAG_KEYWORD, "face-up", true);
  add.Integer("print-quality-default", IPP_TAG_ENUM, IPP_QUALITY_NORMAL, true);
  add.Integer("print-quality-supported", IPP_TAG_ENUM, IPP_QUALITY_NORMAL, true);
  add.Resolution("printer-resolution-default", 100, true);
  add.Resolution("printer-resolution-supported", 100, true);
  add.String("sides-default", IPP_TAG_KEYWORD, "one-sided", true);
  add.String("sides-supported", IPP_TAG_KEYWORD, "one-sided", true);
  add.String("job-sheets-default", IPP_TAG_KEYWORD, "none", true);
  add.String("job-sheets-supported", IPP_TAG_KEYWORD, "none", true);
  add.Integer("job-priority-default", IPP_TAG_INTEGER, 50, true);
  add.Integer("job-priority-supported", IPP_TAG_INTEGER, 1, true);
  add.String("job-hold-until-default", IPP_TAG_KEYWORD, "no-hold", true);
  add.String("job-hold-until-supported", IPP_TAG_KEYWORD, "no-hold", true);
  add.String("multiple-document-handling-default", IPP_TAG_KEYWORD, "single-document", true);
  add.String("multiple-document-handling-supported", IPP_TAG_KEYWORD, "single-document", true);
  add.Integer("number-up-default", IPP_TAG_INTEGER, 1, true);
  add.Integer("number-up-supported", IPP_TAG_INTEGER, 1, true);
}

}  // namespace ipp
