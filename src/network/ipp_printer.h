// The printer as IPP describes it: its attributes, computed at each request from the data files,
// the job table and this program's worker slots (read without any lock), and the names a request
// asks for. Its identity (URIs, UUID, start) is set once before the server serves.
#pragma once

#include <cups/ipp.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/stock.h"

namespace ipp {

// The largest document the printer takes, in bytes (reported as job-k-octets-supported).
inline constexpr std::int64_t document_limit_bytes = std::int64_t{64} << 20;
// How long a job made by Create-Job waits for its document, in seconds.
inline constexpr int multiple_operation_time_out = 60;

struct Printer_Identity {
  std::string printer_uri;  // ipp://HOST:PORT/ipp/print
  std::string page_url;     // the status page, http://HOST:PORT/
  std::string uuid;         // urn:uuid:..., the same for the folder at every start
  std::time_t started = 0;
  std::string name = "netprinter";  // printer-name and printer-info
  std::string location;             // printer-location
  std::string dns_sd_name;          // the name DNS-SD announces it by; "" while not announced
  // Listening on every address: the URIs name the host each request came in on.
  bool named_by_request = false;
};

// Sets the identity, once the server knows its port, and again when its names change; any
// thread may read it meanwhile. Read on the thread of a request, its URIs name the host the
// request came in on when it is named_by_request.
void Set_Printer_Identity(Printer_Identity identity);
std::shared_ptr<const Printer_Identity> Identity();

// A UUID URN for the working folder: the same whenever a printer runs on that folder.
std::string Folder_Uuid();

// The names of requested-attributes, with the groups "all", "printer-description" and
// "job-template"; without the attribute, what the operation answers by default. The media
// database (media-col-database) is in no group: it is told only when asked for by name.
class Requested {
 public:
  enum class Default { all, job_uri_and_id };
  Requested(ipp_t* request, Default fallback);
  // Whether the attribute `name` is asked for; `job_template` tells its group.
  bool Wants(std::string_view name, bool job_template = false) const;

 private:
  bool all_ = false;
  bool description_ = false;
  bool job_template_ = false;
  std::set<std::string, std::less<>> names_;
};

// What the printer's state is made of at one moment. An answer is given again only to facts
// equal to those it was made of.
struct Printer_Facts {
  std::optional<Stock_Pair> stock;  // nothing when consumables.txt cannot be read
  bool printing = false;            // a job prints now
  int queued = 0;                   // jobs that are held, wait or print
  bool needs_paper = false;         // a job is held for want of paper: media-needed
  bool needs_ink = false;           // a job is held for want of ink: marker-supply-empty
  bool accepting = true;            // the printer takes jobs (not when it is stopping)
  std::time_t now = 0;
  bool operator==(const Printer_Facts&) const = default;
};

// Reads them: the stock, the job table and the worker slots. Takes no lock.
Printer_Facts Read_Printer_Facts();

// What is amiss with the printer, each as its printer-state-reasons keyword, its printer-alert
// and the alert's description: the stock low or used up, unreadable, or the printer stopping.
struct Printer_Condition {
  const char* reason;
  const char* alert;
  const char* description;
};
std::vector<Printer_Condition> Printer_Conditions(const Printer_Facts& facts);

// Adds the printer's attributes that `wanted` asks for to `response`'s printer group.
void Add_Printer_Attributes(ipp_t* response, const Printer_Facts& facts, const Requested& wanted);

// Get-Printer-Attributes' whole answer to `request` (status successful-ok) with `facts`, as its
// bytes. Answers alike are made once: the bytes libcups wrote of one made for the same version,
// requested-attributes, charset and language, of the same facts within the same second, are
// sent again with this request's id in their head.
std::string Printer_Attributes_Answer(ipp_t* request, const Printer_Facts& facts);

// Identify-Printer's display on the status page: `message`, shown from `now` for a minute.
void Show_Identify(std::string message, std::time_t now);
// What the status page shows for it now, if anything.
std::optional<std::string> Identify_Banner();
inline constexpr int identify_seconds = 60;

// Whether `format` is a document format the printer takes (text, or bytes taken as text).
bool Format_Supported(std::string_view format);

}  // namespace ipp
