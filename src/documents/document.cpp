#include "documents/document.h"

#include "documents/decoders.h"
#include "documents/source.h"

namespace documents {

namespace {

platform::Status Copy_Text(Source& source, const Text_Sink& sink) {
  static thread_local char buffer[1 << 16];
  while (const std::size_t n = source.Read(buffer, sizeof buffer)) {
    if (platform::Status taken = sink(std::string_view(buffer, n)); !taken.Ok()) return taken;
  }
  return source.file.Failed() ? source.file.Read_Failure() : platform::Status();
}

}  // namespace

std::string First_Bytes(platform::Reader& file) {
  char first[sensed_bytes];
  std::size_t filled = 0;
  while (filled < sizeof first) {
    const std::size_t n = file.Read(first + filled, sizeof first - filled);
    if (n == 0) break;
    filled += n;
  }
  return std::string(first, filled);
}

platform::Status Undecodable(Format format, std::string_view why) {
  std::string reason = "not a readable ";
  switch (format) {
    case Format::pdf: reason += "PDF document"; break;
    case Format::pwg_raster: reason += "PWG raster document"; break;
    case Format::urf: reason += "Apple raster document"; break;
    case Format::jpeg: reason += "JPEG image"; break;
    case Format::text:
    case Format::octet_stream: reason += "document"; break;
  }
  reason += ": ";
  reason += why;
  return platform::Status::Failure(EBADMSG, reason);
}

platform::Status Decode_Document(const std::string& path, Format format, const Text_Sink& sink) {
  Source source;
  source.path = path;
  if (platform::Status opened = source.file.Open(path, "r"); !opened.Ok()) return opened;
  if (format == Format::octet_stream) {
    source.sensed = First_Bytes(source.file);
    if (source.file.Failed()) return source.file.Read_Failure();
    format = Sense_Format(source.sensed);
  }
  switch (format) {
    case Format::pdf: return Decode_Pdf(source, sink);
    case Format::pwg_raster:
    case Format::urf: return Decode_Raster(source, format, sink);
    case Format::jpeg: return Decode_Jpeg(source, sink);
    case Format::text:
    case Format::octet_stream: break;
  }
  return Copy_Text(source, sink);
}

}  // namespace documents
