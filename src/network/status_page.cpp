#include "network/status_page.h"

#include <zlib.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/json.h"
#include "network/ipp_desk.h"
#include "network/ipp_printer.h"
#include "network/ipp_route.h"
#include "network/ipp_service.h"
#include "network/server.h"
#include "panel_assets.h"
#include "panel_icons.h"
#include "platform/clock.h"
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
      {"/status.json", read_only, [](const network::Request_Head&) {
         nlohmann::json status = Status_Json(Read_Live_Status());
         // What an IPP client asked the printer to show, for a while.
         if (std::optional<std::string> shown = ipp::Identify_Banner()) {
           status["identify"] = *shown;
         }
         return network::Answer{200, "application/json; charset=utf-8", Json_Text(status)};
       }});
  routes.push_back(ipp::Ipp_Route());
  routes.push_back(ipp::Ipp_Root_Route());
  return routes;
}

}  // namespace

bool Start_Panel(const std::string& address, std::uint16_t port, Panel_Addresses& addresses,
                 std::string& error) {
  std::uint16_t bound = 0;
  std::string reason;
  ipp::Start_Desk();
  if (!network::Start_Server(address, port, Page_Routes(), bound, reason)) {
    ipp::Stop_Desk();
    error =
        "cannot serve the status page on " + address + ":" + std::to_string(port) + ": " + reason;
    return false;
  }
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  const std::string authority = host + ":" + std::to_string(bound);
  addresses.url = "http://" + authority + "/";
  addresses.printer_uri = "ipp://" + authority + ipp::printer_path;
  Set_Panel_Addresses({addresses.url});
  Set_Printer_Uri(addresses.printer_uri);
  // The first requests may come before this: until then they see a printer without its URIs.
  ipp::Set_Printer_Identity(
      {addresses.printer_uri, addresses.url, ipp::Folder_Uuid(), platform::Wall_Seconds()});
  return true;
}

void Stop_Taking_Jobs() { ipp::Stop_Desk(); }

void Stop_Panel() {
  ipp::Stop_Desk();
  network::Stop_Server();
}
