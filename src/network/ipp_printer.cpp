#include "network/ipp_printer.h"

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "documents/format.h"
#include "network/ipp_adder.h"
#include "network/reached_as.h"
#include "platform/clock.h"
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
constexpr std::array<int, 11> operations = {IPP_OP_PRINT_JOB,       IPP_OP_VALIDATE_JOB,
                                            IPP_OP_CREATE_JOB,      IPP_OP_SEND_DOCUMENT,
                                            IPP_OP_CANCEL_JOB,      IPP_OP_GET_JOB_ATTRIBUTES,
                                            IPP_OP_GET_JOBS,        IPP_OP_GET_PRINTER_ATTRIBUTES,
                                            IPP_OP_CANCEL_MY_JOBS,  IPP_OP_CLOSE_JOB,
                                            IPP_OP_IDENTIFY_PRINTER};
// The sheet's size in hundredths of a millimetre, and the margins the grid leaves on each side.
constexpr int sheet_width = 21000;
constexpr int sheet_length = 29700;
constexpr int sheet_margin = 500;
// The one tray, and what it holds.
constexpr const char* media_source = "main";
constexpr const char* media_type = "stationery";

int Percent_Of(std::int32_t amount, std::int32_t limit) {
  if (amount <= 0) return 0;
  if (amount >= limit) return 100;
  return static_cast<int>(static_cast<std::int64_t>(amount) * 100 / limit);
}

}  // namespace

std::vector<Printer_Condition> Printer_Conditions(const Printer_Facts& facts) {
  std::vector<Printer_Condition> conditions;
  if (facts.stock) {
    if (facts.stock->paper <= 0) {
      conditions.push_back(
          {"media-empty", "code=inputMediaSupplyEmpty;severity=critical;group=input;groupindex=1;",
           "the paper tray is empty"});
    } else if (Is_Low(facts.stock->paper, paper_limit)) {
      conditions.push_back({"media-low",
                            "code=inputMediaSupplyLow;severity=warning;group=input;groupindex=1;",
                            "the paper runs low"});
    }
    if (facts.stock->ink <= 0) {
      conditions.push_back(
          {"marker-supply-empty",
           "code=markerSupplyEmpty;severity=critical;group=markerSupplies;groupindex=1;",
           "the ink is used up"});
    } else if (Is_Low(facts.stock->ink, ink_limit)) {
      conditions.push_back(
          {"marker-supply-low",
           "code=markerSupplyLow;severity=warning;group=markerSupplies;groupindex=1;",
           "the ink runs low"});
    }
  } else {
    conditions.push_back({"other",
                          "code=other;severity=critical;group=generalPrinter;groupindex=1;",
                          "the stock cannot be read"});
  }
  if (!facts.accepting) {
    // The program is ending: it takes no more jobs, and stops once those it holds have printed.
    conditions.push_back({"moving-to-paused",
                          "code=other;severity=warning;group=generalPrinter;groupindex=1;",
                          "the printer stops once its jobs have printed"});
  }
  return conditions;
}

namespace {

// The level of a supply as the printer MIB tells it: a percentage, or -2 when it is not known.
int Level_Of(const std::optional<Stock_Pair>& stock, bool ink) {
  if (!stock) return -2;
  return ink ? Percent_Of(stock->ink, ink_limit) : Percent_Of(stock->paper, paper_limit);
}

struct Collection_Deleter {
  void operator()(ipp_t* collection) const { ippDelete(collection); }
};
using Collection = std::unique_ptr<ipp_t, Collection_Deleter>;

// The size of the one sheet the printer holds (media-size-supported), and the whole collection
// of it: size, name, margins, tray and type (media-col-default, -ready and -database).
Collection Media_Size() {
  Collection size(ippNew());
  ippAddInteger(size.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", sheet_width);
  ippAddInteger(size.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", sheet_length);
  return size;
}

Collection Media_Col() {
  Collection col(ippNew());
  Collection size = Media_Size();
  ippAddCollection(col.get(), IPP_TAG_ZERO, "media-size", size.get());
  ippAddString(col.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, media);
  for (const char* side :
       {"media-bottom-margin", "media-left-margin", "media-right-margin", "media-top-margin"}) {
    ippAddInteger(col.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, side, sheet_margin);
  }
  ippAddString(col.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, media_source);
  ippAddString(col.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, media_type);
  return col;
}

// When the printer's state (its state and reasons) was last seen to change: the start, until a
// request sees it otherwise.
struct State_Seen {
  std::mutex lock;
  std::string state;
  std::time_t changed = 0;
};
State_Seen state_seen;

std::time_t State_Change_Time(const std::string& state, std::time_t started, std::time_t now) {
  std::lock_guard<std::mutex> hold(state_seen.lock);
  if (state_seen.changed == 0 || state_seen.changed < started) {
    state_seen.state = state;
    state_seen.changed = started;
  } else if (state_seen.state != state) {
    state_seen.state = state;
    state_seen.changed = now;
  }
  return state_seen.changed;
}

}  // namespace

void Set_Printer_Identity(Printer_Identity given) {
  auto made = std::make_shared<const Printer_Identity>(std::move(given));
  std::lock_guard<std::mutex> hold(identity_lock);
  current_identity = std::move(made);
}

std::shared_ptr<const Printer_Identity> Identity() {
  std::shared_ptr<const Printer_Identity> current;
  {
    std::lock_guard<std::mutex> hold(identity_lock);
    current = current_identity;
  }
  if (!current->named_by_request || network::Current_Host().empty()) return current;
  auto reached = std::make_shared<Printer_Identity>(*current);
  reached->printer_uri = network::As_Reached(current->printer_uri);
  reached->page_url = network::As_Reached(current->page_url);
  return reached;
}

std::string Folder_Uuid() {
  // The folder is known by its device and inode, which stay while it is used under any name.
  const platform::File_Identity folder = platform::Version_Of(".").identity;
  std::string seed = "netprinter";
  if (folder != platform::File_Identity{}) {  // all zero when the folder cannot be looked at
    seed += ':';
    seed += std::to_string(folder.device);
    seed += ':';
    seed += std::to_string(folder.inode);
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
  // The whole media database is long, and told only to those who name it.
  if (name == "media-col-database") return names_.find(name) != names_.end();
  if (all_) return true;
  if (job_template ? job_template_ : description_) return true;
  return names_.find(name) != names_.end();
}

Printer_Facts Read_Printer_Facts() {
  Printer_Facts facts;
  facts.now = platform::Wall_Seconds();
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

namespace {
struct Identify_Shown {
  std::mutex lock;
  std::string message;
  std::time_t since = 0;
};
Identify_Shown identify_shown;
}  // namespace

void Show_Identify(std::string message, std::time_t now) {
  std::lock_guard<std::mutex> hold(identify_shown.lock);
  identify_shown.message = std::move(message);
  identify_shown.since = now;
}

std::optional<std::string> Identify_Banner() {
  std::lock_guard<std::mutex> hold(identify_shown.lock);
  if (identify_shown.since == 0) return std::nullopt;
  const std::time_t now = platform::Wall_Seconds();
  if (now < identify_shown.since || now - identify_shown.since >= identify_seconds) {
    return std::nullopt;
  }
  return identify_shown.message;
}

bool Format_Supported(std::string_view format) {
  return documents::Format_Named(format).has_value();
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
  add.String("printer-name", IPP_TAG_NAME, me.name.c_str());
  add.String("printer-info", IPP_TAG_TEXT, me.name.c_str());
  add.String("printer-location", IPP_TAG_TEXT, me.location.c_str());
  if (!me.dns_sd_name.empty()) {
    add.String("printer-dns-sd-name", IPP_TAG_NAME, me.dns_sd_name.c_str());
  }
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
  // A document sent without a format is sensed from its first bytes.
  add.String("document-format-default", IPP_TAG_MIMETYPE, "application/octet-stream");
  add.String("document-format-preferred", IPP_TAG_MIMETYPE, "application/pdf");
  add.Strings("document-format-supported", IPP_TAG_MIMETYPE,
              {"text/plain", "application/pdf", "image/pwg-raster", "image/urf", "image/jpeg",
               "application/octet-stream"});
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
  const std::vector<Printer_Condition> conditions = Printer_Conditions(facts);
  std::vector<const char*> reasons;
  std::vector<std::string> alerts;
  std::vector<const char*> alert_texts;
  for (const Printer_Condition& condition : conditions) {
    reasons.push_back(condition.reason);
    alerts.emplace_back(condition.alert);
    alert_texts.push_back(condition.description);
  }
  if (reasons.empty()) reasons.push_back("none");
  add.Strings("printer-state-reasons", IPP_TAG_KEYWORD, reasons);
  // Alerts only while there is something to tell.
  add.Octets("printer-alert", alerts);
  if (!alert_texts.empty()) add.Strings("printer-alert-description", IPP_TAG_TEXT, alert_texts);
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
  if (add.Wants("printer-state-change-time", false) ||
      add.Wants("printer-state-change-date-time", false)) {
    std::string state = facts.printing ? "processing" : "idle";
    for (const char* reason : reasons) (state += ' ') += reason;
    const std::time_t changed = State_Change_Time(state, me.started, facts.now);
    add.Integer("printer-state-change-time", IPP_TAG_INTEGER, static_cast<int>(changed));
    add.Date("printer-state-change-date-time", changed);
  }

  // Its supplies: one black ink, and one size of paper, in one tray.
  if (facts.stock) {
    add.Integer("marker-levels", IPP_TAG_INTEGER, Percent_Of(facts.stock->ink, ink_limit));
  }
  add.String("marker-names", IPP_TAG_NAME, "black ink");
  add.String("marker-types", IPP_TAG_KEYWORD, "ink");
  add.String("marker-colors", IPP_TAG_NAME, "#000000");
  add.Integer("marker-low-levels", IPP_TAG_INTEGER, low_stock_percent);
  add.Integer("marker-high-levels", IPP_TAG_INTEGER, 100);
  const int ink_level = Level_Of(facts.stock, true);
  const int paper_level = Level_Of(facts.stock, false);
  add.Octets("printer-supply",
             {"index=1;class=supplyThatIsConsumed;type=ink;unit=percent;maxcapacity=100;level=" +
                  std::to_string(ink_level) + ";colorantname=black;",
              "index=2;class=supplyThatIsConsumed;type=other;unit=percent;maxcapacity=100;level=" +
                  std::to_string(paper_level) + ";"});
  add.Strings("printer-supply-description", IPP_TAG_TEXT, {"black ink", "A4 paper"});
  if (!me.page_url.empty()) {
    add.String("printer-supply-info-uri", IPP_TAG_URI, me.page_url.c_str());
  }
  // The tray holds up to the paper's limit in sheets; what is in it now.
  const int sheets = !facts.stock ? -2 : std::max<std::int32_t>(facts.stock->paper, 0);
  add.Octets("printer-input-tray",
             {"type=sheetFeedAutoNonRemovableTray;dimunit=micrometers;mediafeed=297000;"
              "mediaxfeed=210000;maxcapacity=" +
              std::to_string(paper_limit) + ";level=" + std::to_string(sheets) +
              ";status=0;mediafeedunit=sheets;name=" + media_source + ";"});
  add.Octets("printer-output-tray",
             {"type=unRemovableBin;maxcapacity=-2;remaining=-2;status=0;name=face-up;"
              "stackingorder=firstToLast;pagedelivery=faceUp;"});
  if (facts.stock && facts.stock->paper > 0) {
    add.String("media-ready", IPP_TAG_KEYWORD, media, true);
    if (add.Wants("media-col-ready", true))
      add.Collection("media-col-ready", Media_Col().get(), true);
  }
  if (add.Wants("media-col-default", true)) {
    add.Collection("media-col-default", Media_Col().get(), true);
  }
  if (add.Wants("media-col-database", false)) {
    add.Collection("media-col-database", Media_Col().get());
  }
  add.Strings("media-col-supported", IPP_TAG_KEYWORD,
              {"media-bottom-margin", "media-left-margin", "media-right-margin", "media-size",
               "media-size-name", "media-source", "media-top-margin", "media-type"},
              true);
  if (add.Wants("media-size-supported", true)) {
    add.Collection("media-size-supported", Media_Size().get(), true);
  }
  add.String("media-source-supported", IPP_TAG_KEYWORD, media_source, true);
  add.String("media-type-supported", IPP_TAG_KEYWORD, media_type, true);
  for (const char* side : {"media-bottom-margin-supported", "media-left-margin-supported",
                           "media-right-margin-supported", "media-top-margin-supported"}) {
    add.Integer(side, IPP_TAG_INTEGER, sheet_margin, true);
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
  // Every page is printed in black, as the printer's grid.
  add.String("print-color-mode-default", IPP_TAG_KEYWORD, "monochrome", true);
  add.String("print-color-mode-supported", IPP_TAG_KEYWORD, "monochrome", true);
  add.String("print-content-optimize-default", IPP_TAG_KEYWORD, "auto", true);
  add.String("print-content-optimize-supported", IPP_TAG_KEYWORD, "auto", true);
  add.String("print-rendering-intent-default", IPP_TAG_KEYWORD, "auto", true);
  add.String("print-rendering-intent-supported", IPP_TAG_KEYWORD, "auto", true);
  add.Strings("job-creation-attributes-supported", IPP_TAG_KEYWORD,
              {"copies", "finishings", "ipp-attribute-fidelity", "job-hold-until", "job-name",
               "job-priority", "job-sheets", "media", "media-col", "multiple-document-handling",
               "number-up", "orientation-requested", "output-bin", "print-color-mode",
               "print-content-optimize", "print-quality", "print-rendering-intent",
               "printer-resolution", "sides"});

  // What it is, for drivers and for those who look for it.
  std::string device_id = "MFG:netprinter;MDL:netprinter ";
  device_id += netprinter_version;
  device_id += ";CMD:PDF,PWGRaster,URF,JPEG,TXT;CLS:PRINTER;";
  add.String("printer-device-id", IPP_TAG_TEXT, device_id.c_str());
  add.Unknown("printer-geo-location");
  add.String("printer-organization", IPP_TAG_TEXT, "");
  add.String("printer-organizational-unit", IPP_TAG_TEXT, "");
  add.String("printer-kind", IPP_TAG_KEYWORD, "document");
  add.String("ipp-features-supported", IPP_TAG_KEYWORD, "ipp-everywhere");
  add.String("printer-firmware-name", IPP_TAG_NAME, "netprinter");
  add.String("printer-firmware-string-version", IPP_TAG_TEXT, netprinter_version);
  if (add.Wants("printer-firmware-version", false)) {
    add.Octets("printer-firmware-version", {std::string(netprinter_version)});
  }
  if (!me.page_url.empty() && add.Wants("printer-icons", false)) {
    std::vector<std::string> icons;
    for (const char* size : {"48", "128", "512"}) {
      icons.push_back(me.page_url + "icons/printer-" + size + ".png");
    }
    std::vector<const char*> icon_uris;
    for (const std::string& icon : icons) icon_uris.push_back(icon.c_str());
    add.Strings("printer-icons", IPP_TAG_URI, icon_uris);
  }
  add.String("identify-actions-default", IPP_TAG_KEYWORD, "display");
  add.Strings("identify-actions-supported", IPP_TAG_KEYWORD, {"display", "sound"});
  add.Boolean("job-ids-supported", true);
  // A job made by Create-Job whose document does not come in time is aborted.
  add.String("multiple-operation-time-out-action", IPP_TAG_KEYWORD, "abort-job");
  add.Boolean("preferred-attributes-supported", false);
  // Get-Printer-Attributes answers for a document-format (refused when it is not one it takes).
  add.String("printer-get-attributes-supported", IPP_TAG_KEYWORD, "document-format");
  // Raster pages the decoders read: one bit black, eight bit grey and colour, at two resolutions.
  add.Resolutions("pwg-raster-document-resolution-supported", {150, 300});
  add.Strings("pwg-raster-document-type-supported", IPP_TAG_KEYWORD,
              {"black_1", "sgray_8", "srgb_8"});
  add.String("pwg-raster-document-sheet-back", IPP_TAG_KEYWORD, "normal");
  add.Strings("urf-supported", IPP_TAG_KEYWORD, {"V1.4", "CP1", "W8", "SRGB24", "RS150-300"});
}

}  // namespace ipp
