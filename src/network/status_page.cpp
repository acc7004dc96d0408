#include "network/status_page.h"

#include <zlib.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/json.h"
#include "network/announce.h"
#include "network/ipp_desk.h"
#include "network/ipp_printer.h"
#include "network/ipp_route.h"
#include "network/ipp_service.h"
#include "network/reached_as.h"
#include "network/server.h"
#include "panel_assets.h"
#include "panel_icons.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/process.h"
#include "version.h"
#include "views/status.h"

namespace {

struct Asset {
  const char* path;
  const char* content_type;
  std::string_view body;
  bool compress;  // text, sent gzip-compressed to a client that takes it
};

const Asset assets[] = {
    {"/", "text/html; charset=utf-8", panel_assets::index_html, true},
    {"/panel.js", "text/javascript; charset=utf-8", panel_assets::panel_js, true},
    {"/panel.css", "text/css; charset=utf-8", panel_assets::panel_css, true},
    // The printer's icons, which its IPP attributes (printer-icons) name; the smallest is the
    // page's icon too, where a browser looks for it.
    {"/icons/printer-48.png", "image/png", panel_icons::printer_48, false},
    {"/icons/printer-128.png", "image/png", panel_icons::printer_128, false},
    {"/icons/printer-512.png", "image/png", panel_icons::printer_512, false},
    {"/favicon.ico", "image/png", panel_icons::printer_48, false},
};

// `text` compressed as a gzip stream (RFC 1952), or "" when zlib fails.
std::string Gzip(std::string_view text) {
  z_stream stream{};
  // 15 window bits, and 16 more for the gzip wrapper in place of zlib's.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return "";
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : "";
}

// The page is read-only: every path answers GET and HEAD, nothing else.
const std::vector<std::string> read_only = {"GET", "HEAD"};

std::vector<network::Route> Page_Routes() {
  std::vector<network::Route> routes;
  for (const Asset& asset : assets) {
    // Compressed once, as the server starts.
    auto compressed = std::make_shared<const std::string>(asset.compress ? Gzip(asset.body) : "");
    routes.push_back(
        {asset.path, read_only, [&asset, compressed](const network::Request_Head& head) {
           if (!asset.compress || compressed->empty()) {
             return network::Answer{200, asset.content_type, std::string(asset.body)};
           }
           if (head.accepts_gzip) {
             return network::Answer{200, asset.content_type, *compressed, "gzip", true};
           }
           return network::Answer{200, asset.content_type, std::string(asset.body), "", true};
         }});
  }
  routes.push_back(
      {"/status.json", read_only, [](const network::Request_Head& head) {
         const network::Reached_As reached(head.host);
         std::string text = Live_Status_Json_Text([](nlohmann::json& status) {
           // Listening on every address, the page names the host its reader came in on.
           if (ipp::Identity()->named_by_request) {
             nlohmann::json& printer = status["printer"];
             printer["printer_uri"] = ipp::Identity()->printer_uri;
             printer["addresses"] = {ipp::Identity()->page_url};
           }
           // What an IPP client asked the printer to show, for a while.
           if (std::optional<std::string> shown = ipp::Identify_Banner()) {
             status["identify"] = *shown;
           }
         });
         return network::Answer{200, "application/json; charset=utf-8", std::move(text)};
       }});
  routes.push_back(ipp::Ipp_Route());
  routes.push_back(ipp::Ipp_Root_Route());
  return routes;
}

// The printer's identity as it stands, changed by the announcement from Avahi's thread.
std::mutex identity_lock;
ipp::Printer_Identity identity;  // guarded by identity_lock
std::string listen_address;      // guarded by identity_lock
std::uint16_t listen_port = 0;   // guarded by identity_lock

std::string Bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Sets the URIs for `host` (a name or an address), and hands the identity on.
void Publish_Identity(const std::string& host) {
  const std::string authority = Bracketed(host) + ":" + std::to_string(listen_port);
  identity.page_url = "http://" + authority + "/";
  identity.printer_uri = "ipp://" + authority + ipp::printer_path;
  Set_Panel_Addresses({identity.page_url});
  Set_Printer_Uri(identity.printer_uri);
  Set_Printer_Name(identity.name);
  ipp::Set_Printer_Identity(identity);
}

// The host the URIs name when nobody asks by a name of their own.
std::string Uri_Host(const std::string& published) {
  if (!network::Is_Wildcard_Address(listen_address)) return listen_address;
  if (!published.empty()) return published;
  const std::string host = platform::Host_Name();
  return host.empty() ? "localhost" : host;
}

// The TXT record of _ipp._tcp: what driverless clients read before they ask the printer. Each
// value is the printer's attribute of the same meaning.
std::vector<network::Txt_Pair> Ipp_Txt(const std::string& published) {
  std::lock_guard<std::mutex> hold(identity_lock);
  const std::string admin_url =
      "http://" + Bracketed(Uri_Host(published)) + ":" + std::to_string(listen_port) + "/";
  std::string uuid = identity.uuid;
  if (uuid.starts_with("urn:uuid:")) uuid.erase(0, 9);
  return {{"txtvers", "1"},
          {"qtotal", "1"},
          {"rp", std::string(ipp::printer_path).substr(1)},
          {"ty", std::string("netprinter ") + netprinter_version},
          {"adminurl", admin_url},
          {"note", identity.location},
          {"product", "(netprinter)"},
          {"pdl", "text/plain,application/pdf,image/pwg-raster,image/urf,image/jpeg"},
          {"UUID", uuid},
          {"Color", "F"},
          {"Duplex", "F"},
          {"URF", "V1.4,CP1,W8,SRGB24,RS150-300"},
          {"kind", "document"},
          {"PaperMax", "legal-A4"}};
}

void Announce(const std::string& wanted) {
  network::Announcement announcement;
  announcement.name = wanted;
  {
    std::lock_guard<std::mutex> hold(identity_lock);
    announcement.address = listen_address;
    announcement.port = listen_port;
  }
  announcement.ipp_txt = Ipp_Txt;
  announcement.universal = true;  // it takes PDF and raster
  network::Announce_Reports reports;
  reports.host = [](const std::string& host) {
    network::Also_Known_As(host);
    std::lock_guard<std::mutex> hold(identity_lock);
    if (network::Is_Wildcard_Address(listen_address)) Publish_Identity(host);
  };
  // Called on Avahi's thread alone; a name once told is not told again after a restart.
  reports.registered = [wanted, told = std::string()](const std::string& name) mutable {
    {
      std::lock_guard<std::mutex> hold(identity_lock);
      identity.name = name;
      identity.dns_sd_name = name;
      ipp::Set_Printer_Identity(identity);
      Set_Printer_Name(name);
    }
    if (name != wanted && name != told) {
      told = name;
      platform::Hint("netprinter: the name '" + wanted + "' is taken; announced as '" + name + "'");
    }
  };
  reports.not_announced = [](const std::string& why) {
    platform::Hint("netprinter: not announced: " + why);
  };
  network::Start_Announcing(std::move(announcement), std::move(reports));
}

}  // namespace

std::string Default_Printer_Name() {
  const std::string host = platform::Host_Name();
  const std::string short_host = host.substr(0, host.find('.'));
  return "netprinter on " + (short_host.empty() ? std::string("localhost") : short_host);
}

bool Start_Panel(const std::string& address, std::uint16_t port, const Panel_Naming& naming,
                 Panel_Addresses& addresses, std::string& error) {
  std::uint16_t bound = 0;
  std::string reason;
  ipp::Start_Desk();
  if (!network::Start_Server(address, port, Page_Routes(), bound, reason)) {
    ipp::Stop_Desk();
    error =
        "cannot serve the status page on " + address + ":" + std::to_string(port) + ": " + reason;
    return false;
  }
  const std::string name = naming.name.empty() ? Default_Printer_Name() : naming.name;
  {
    std::lock_guard<std::mutex> hold(identity_lock);
    listen_address = address;
    listen_port = bound;
    identity = {};
    identity.uuid = ipp::Folder_Uuid();
    identity.started = platform::Wall_Seconds();
    identity.name = name;
    identity.location = naming.location;
    identity.named_by_request = network::Is_Wildcard_Address(address);
    // The first requests may come before this: until then they see a printer without its URIs.
    Publish_Identity(Uri_Host(""));
  }
  // The daemon's answer names this machine as it publishes it, for the URIs of the wildcard.
  if (naming.announce) Announce(name);
  std::lock_guard<std::mutex> hold(identity_lock);
  addresses.url = identity.page_url;
  addresses.printer_uri = identity.printer_uri;
  return true;
}

void Stop_Taking_Jobs() { ipp::Stop_Desk(); }

void Stop_Panel() {
  // The end of the program may come from the signal thread and from the main thread at once; the
  // second waits for the first, then finds everything stopped. A thread joined from two threads
  // at once would be undefined.
  static std::mutex stopping;
  std::lock_guard<std::mutex> hold(stopping);
  network::Stop_Announcing();
  ipp::Stop_Desk();
  network::Stop_Server();
}
