#include "network/ipp_printer.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "documents/format.h"
#include "network/file_cache.h"
#include "network/ipp_adder.h"
#include "network/ipp_job_template.h"
#include "network/ipp_message.h"
#include "network/ipp_page_ranges.h"
#include "network/ipp_service.h"
#include "network/reached_as.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "state/limits.h"
#include "store/job_table.h"
#include "version.h"
#include "views/status.h"

namespace ipp {
namespace {

// Guards the pointer, not the object: an identity is const once made, so whoever holds a copy of
// the pointer reads it without the lock.
std::mutex identity_lock;
// Begins as a default identity, so Identity has an object to give even before Set_Printer_Identity
// is called.
std::shared_ptr<const Printer_Identity> current_identity =
    std::make_shared<const Printer_Identity>();

// Rounds down, so 1 of 300 gives 0 although some is left. The two tests hold the result within 0
// to 100 and also keep a limit of 0 from being a divisor. The product is 64-bit because an amount
// above 21474836 would overflow 32 bits.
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
  // A job waits for a refill: a real printer asks for it so.
  if (facts.needs_paper) {
    conditions.push_back({"media-needed",
                          "code=inputMediaSupplyEmpty;severity=critical;group=input;groupindex=1;",
                          "a job waits for paper"});
  }
  if (facts.needs_ink && !(facts.stock && facts.stock->ink <= 0)) {
    conditions.push_back(
        {"marker-supply-empty",
         "code=markerSupplyEmpty;severity=critical;group=markerSupplies;groupindex=1;",
         "a job waits for ink"});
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

// The new identity is built before the lock is taken, so construction does not hold up readers.
// Those that took the old one keep it until they let go of it.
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
  // An attribute of this name whose values are not keywords is not found, and counts as not given.
  ipp_attribute_t* asked = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  if (!asked) {
    if (fallback == Default::all) {
      all_ = true;
    } else {
      names_ = {"job-id", "job-uri"};
    }
    return;
  }
  // Groups and single names add up: "job-template" with "printer-state" brings the whole template
  // group and that one attribute. A name that matches no attribute stays in `names_` without
  // effect.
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

namespace {

// The jobs of the table that had not ended when it was written: whether they still wait or print
// depends on their owners, which are looked at each time.
struct Unfinished_Job {
  Job_State state;
  platform::Process_Identity owner;
  std::string waiting_for;
};

std::vector<Unfinished_Job> Unfinished_Jobs() {
  std::vector<Unfinished_Job> unfinished;
  Job_Table table;
  if (Read_Job_Table(table).Ok()) {
    for (const Job& job : table.jobs) {
      if (Is_Unfinished(job.state)) unfinished.push_back({job.state, job.owner, job.waiting_for});
    }
  }
  return unfinished;
}

std::optional<Stock_Pair> Stock() {
  std::string content;
  Stock_Pair stock;
  if (platform::Read_Whole_File(files::consumables, "r", content).Ok() &&
      Parse_Stock_Pair(content, stock)) {
    return stock;
  }
  return std::nullopt;
}

}  // namespace

Printer_Facts Read_Printer_Facts() {
  // Read again only when their files changed: a request asks for the printer's state far more
  // often than a job or a refill changes it.
  // Their changes are learnt from the kernel, with one look for both.
  static platform::Folder_Watch watch({files::consumables, files::job_table});
  static File_Cache<std::optional<Stock_Pair>> stock(files::consumables, watch, 0);
  static File_Cache<std::vector<Unfinished_Job>> jobs(files::job_table, watch, 1);
  const std::vector<std::optional<std::uint64_t>> changes = watch.All_Changes();
  Printer_Facts facts;
  facts.now = platform::Wall_Seconds();
  facts.stock = stock.Get(Stock, changes[0]);
  for (const Unfinished_Job& job : jobs.Get(Unfinished_Jobs, changes[1])) {
    const Job_State state = Shown_State(Job{.state = job.state, .owner = job.owner});
    if (Is_Unfinished(state)) ++facts.queued;
    if (state == Job_State::printing) facts.printing = true;
    if (state == Job_State::held) {
      (job.waiting_for == "ink" ? facts.needs_ink : facts.needs_paper) = true;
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

namespace {

// The attributes that change only with the printer's identity, each made once: a response is
// given referenced copies of those a request asks for, with nothing rebuilt.
void Add_Fixed_Attributes(Adder& add, const Printer_Identity& me) {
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
  add.Integers("operations-supported", IPP_TAG_ENUM, Operations_Supported());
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
  add.Strings("compression-supported", IPP_TAG_KEYWORD, {"none", "deflate", "gzip"});
  add.String("pdl-override-supported", IPP_TAG_KEYWORD, "not-attempted");
  add.Boolean("color-supported", false);
  add.Integer("pages-per-minute", IPP_TAG_INTEGER, 60);
  add.Range("job-k-octets-supported", 0, static_cast<int>(document_limit_bytes / 1024));
  add.Boolean("multiple-document-jobs-supported", false);
  add.Integer("multiple-operation-time-out", IPP_TAG_INTEGER, multiple_operation_time_out);
  add.Strings("which-jobs-supported", IPP_TAG_KEYWORD, {"completed", "not-completed"});
  // A job may print some of its document's pages, and is charged for those alone.
  add.Boolean("page-ranges-supported", true, true);
  add.Strings("overrides-supported", IPP_TAG_KEYWORD,
              std::vector<const char*>(override_members.begin(), override_members.end()), true);

  add.Integer("printer-config-change-time", IPP_TAG_INTEGER, static_cast<int>(me.started));
  add.Date("printer-config-change-date-time", me.started);

  // Its supplies: one black ink, and one size of paper, in one tray.
  add.String("marker-names", IPP_TAG_NAME, "black ink");
  add.String("marker-types", IPP_TAG_KEYWORD, "ink");
  add.String("marker-colors", IPP_TAG_NAME, "#000000");
  add.Integer("marker-low-levels", IPP_TAG_INTEGER, low_stock_percent);
  add.Integer("marker-high-levels", IPP_TAG_INTEGER, 100);
  add.Strings("printer-supply-description", IPP_TAG_TEXT, {"black ink", "A4 paper"});
  if (!me.page_url.empty()) {
    add.String("printer-supply-info-uri", IPP_TAG_URI, me.page_url.c_str());
  }
  add.Octets("printer-output-tray",
             {"type=unRemovableBin;maxcapacity=-2;remaining=-2;status=0;name=face-up;"
              "stackingorder=firstToLast;pagedelivery=faceUp;"});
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
  Add_Job_Template(add);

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

struct Fixed_Attribute {
  ipp_attribute_t* attribute;
  bool job_template;  // of that group, for requested-attributes
};

struct Fixed_Attributes {
  std::shared_ptr<const Printer_Identity> identity;  // what they were made for
  Collection message;                                // holds them, in the printer group
  // Each of them, read by any thread without the message's own cursor.
  std::vector<Fixed_Attribute> attributes;
};

// A request that asks for every attribute, the media database too, or for the job template
// group alone.
Requested Asking_For(std::vector<const char*> names) {
  Collection request(ippNew());
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(names.size()), nullptr, names.data());
  return Requested(request.get(), Requested::Default::all);
}

std::shared_ptr<const Fixed_Attributes> Make_Fixed(std::shared_ptr<const Printer_Identity> me) {
  auto fixed = std::make_shared<Fixed_Attributes>();
  fixed->identity = me;
  fixed->message.reset(ippNew());
  const Requested everything = Asking_For({"all", "media-col-database"});
  Adder all(fixed->message.get(), IPP_TAG_PRINTER, everything);
  Add_Fixed_Attributes(all, *me);
  Collection templates(ippNew());
  const Requested template_group = Asking_For({"job-template"});
  Adder job_template(templates.get(), IPP_TAG_PRINTER, template_group);
  Add_Fixed_Attributes(job_template, *me);
  std::set<std::string, std::less<>> template_names;
  for (ipp_attribute_t* attribute = ippFirstAttribute(templates.get()); attribute;
       attribute = ippNextAttribute(templates.get())) {
    template_names.emplace(ippGetName(attribute));
  }
  for (ipp_attribute_t* attribute = ippFirstAttribute(fixed->message.get()); attribute;
       attribute = ippNextAttribute(fixed->message.get())) {
    fixed->attributes.push_back({attribute, template_names.count(ippGetName(attribute)) > 0});
  }
  return fixed;
}

// The fixed attributes of the printer's identity now, made when it is first asked for.
std::shared_ptr<const Fixed_Attributes> Fixed_For(
    const std::shared_ptr<const Printer_Identity>& me) {
  static std::mutex lock;
  static std::shared_ptr<const Fixed_Attributes> made;
  // Those made for an earlier identity are kept: a response made meanwhile refers to them.
  static std::vector<std::shared_ptr<const Fixed_Attributes>> earlier;
  std::lock_guard<std::mutex> hold(lock);
  if (!made || made->identity != me) {
    if (made) earlier.push_back(made);
    made = Make_Fixed(me);
  }
  return made;
}

}  // namespace

void Add_Printer_Attributes(ipp_t* response, const Printer_Facts& facts, const Requested& wanted) {
  const std::shared_ptr<const Printer_Identity> identity = Identity();
  const Printer_Identity& me = *identity;
  const std::shared_ptr<const Fixed_Attributes> fixed = Fixed_For(identity);
  for (const auto& [attribute, job_template] : fixed->attributes) {
    if (!wanted.Wants(ippGetName(attribute), job_template)) continue;
    // Strings and numbers by reference to the kept values; a collection as a copy of its own,
    // so that no count of the kept one's users is shared between threads.
    ippCopyAttribute(response, attribute, ippGetValueTag(attribute) != IPP_TAG_BEGIN_COLLECTION);
  }

  Adder add(response, IPP_TAG_PRINTER, wanted);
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
  const int ink_level = Level_Of(facts.stock, true);
  const int paper_level = Level_Of(facts.stock, false);
  add.Octets("printer-supply",
             {"index=1;class=supplyThatIsConsumed;type=ink;unit=percent;maxcapacity=100;level=" +
                  std::to_string(ink_level) + ";colorantname=black;",
              "index=2;class=supplyThatIsConsumed;type=other;unit=percent;maxcapacity=100;level=" +
                  std::to_string(paper_level) + ";"});
  // The tray holds up to the paper's limit in sheets; what is in it now.
  const int sheets = !facts.stock ? -2 : std::max<std::int32_t>(facts.stock->paper, 0);
  add.Octets("printer-input-tray",
             {"type=sheetFeedAutoNonRemovableTray;dimunit=micrometers;mediafeed=297000;"
              "mediaxfeed=210000;maxcapacity=" +
              std::to_string(paper_limit) + ";level=" + std::to_string(sheets) +
              ";status=0;mediafeedunit=sheets;name=" + media_source + ";"});
  if (facts.stock && facts.stock->paper > 0) {
    add.String("media-ready", IPP_TAG_KEYWORD, media, true);
    if (add.Wants("media-col-ready", true))
      add.Collection("media-col-ready", Media_Col().get(), true);
  }
}

namespace {

// What an answer to Get-Printer-Attributes is made of besides the printer's facts and identity:
// the request's version, names and languages.
std::string Request_Key(ipp_t* request) {
  std::string key;
  const auto add = [&key](std::string_view part) {
    key += part;
    key += '\0';
  };
  // The version, so that only the request id differs between the requests of one answer.
  int minor = 0;
  const int major = ippGetVersion(request, &minor);
  add(std::to_string(major * 10 + minor));
  for (const char* name : {"attributes-charset", "attributes-natural-language"}) {
    ipp_attribute_t* attribute = ippFindAttribute(request, name, IPP_TAG_ZERO);
    const char* value = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    add(value ? value : "");
  }
  if (ipp_attribute_t* asked = ippFindAttribute(request, "requested-attributes", IPP_TAG_ZERO)) {
    add(std::to_string(ippGetValueTag(asked)));
    for (int i = 0; i < ippGetCount(asked); ++i) {
      const char* name = ippGetString(asked, i, nullptr);
      add(name ? name : "");
    }
  }
  return key;
}

struct Made_Answer {
  std::string key;  // Request_Key
  Printer_Facts facts;
  Message response;
  // Its bytes as libcups wrote them for the first request, whose head is replaced by that of
  // each later request; empty when that head was not where it is looked for.
  std::string bytes;
  std::shared_ptr<const Printer_Identity> identity;
};

// The answers made lately, the newest last: as many as there are kinds of request that clients
// repeat (CUPS asks for a few sets of names, each again and again).
struct Made_Answers {
  std::mutex lock;
  std::vector<Made_Answer> answers;
};
constexpr std::size_t kept_answers = 8;

}  // namespace

std::string Printer_Attributes_Answer(ipp_t* request, const Printer_Facts& facts) {
  static Made_Answers made;
  const std::shared_ptr<const Printer_Identity> identity = Identity();
  std::string key = Request_Key(request);
  int minor = 0;
  const int major = ippGetVersion(request, &minor);
  const int id = ippGetRequestId(request);
  // The head of this request's answer: the same attributes follow it.
  const std::string head = Message_Head(major, minor, IPP_STATUS_OK, id);
  std::lock_guard<std::mutex> hold(made.lock);
  auto found =
      std::find_if(made.answers.begin(), made.answers.end(), [&](const Made_Answer& answer) {
        return answer.key == key && answer.facts == facts && answer.identity == identity;
      });
  if (found != made.answers.end() && !found->bytes.empty() && head.size() == message_head_bytes) {
    std::string bytes = found->bytes;
    bytes.replace(0, head.size(), head);
    return bytes;
  }
  if (found == made.answers.end()) {
    Message response(ippNewResponse(request));
    ippSetStatusCode(response.get(), IPP_STATUS_OK);
    Add_Printer_Attributes(response.get(), facts, Requested(request, Requested::Default::all));
    if (made.answers.size() >= kept_answers) made.answers.erase(made.answers.begin());
    made.answers.push_back({std::move(key), facts, std::move(response), "", identity});
    found = made.answers.end() - 1;
  }
  ipp_t* response = found->response.get();
  ippSetVersion(response, major, minor);
  ippSetRequestId(response, id);
  std::string bytes = Message_Bytes(response);
  // Kept only when they begin with the head libcups writes alone, so that each later answer is,
  // byte for byte, what libcups would write for it.
  if (head.size() == message_head_bytes && bytes.compare(0, head.size(), head) == 0) {
    found->bytes = bytes;
  }
  return bytes;
}

}  // namespace ipp
