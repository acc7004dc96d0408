#include "network/ipp_spool.h"

#include <atomic>
#include <cerrno>
#include <string_view>

#include "documents/document.h"
#include "platform/files.h"
#include "platform/process.h"

namespace ipp {
namespace {

std::atomic<std::uint64_t> spool_count{0};

std::string Spool_Name() {
  return "ipp-" + std::to_string(platform::Process_Id()) + "-" + std::to_string(++spool_count) +
         ".txt";
}

// The format of the spooled file `name` as its first bytes show it.
platform::Status Sense_Spooled(const std::string& name, documents::Format& format) {
  platform::Reader document;
  if (platform::Status opened = platform::Open_Text_To_Print(document, name); !opened.Ok()) {
    return opened;
  }
  const std::string first = documents::First_Bytes(document);
  if (document.Failed()) return document.Read_Failure();
  format = documents::Sense_Format(first);
  return {};
}

}  // namespace

platform::Status Create_Spool(platform::Spool_Writer& writer) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const platform::Status created = writer.Create(Spool_Name());
    if (created.Error() != EEXIST) return created;
  }
  return platform::Status::From_Errno(EEXIST);
}

platform::Status Text_Of_Document(Spooled_Document& document, documents::Format format,
                                  const documents::Page_Selection& pages,
                                  platform::Spool_Writer& decoded, std::string& text) {
  if (!document.present) {
    // No bytes at all: an empty text, as a text file with nothing in it prints.
    if (platform::Status created = Create_Spool(document.file); !created.Ok()) return created;
    if (platform::Status finished = document.file.Finish(); !finished.Ok()) return finished;
  }
  if (format == documents::Format::octet_stream) {
    if (platform::Status sensed = Sense_Spooled(document.file.Name(), format); !sensed.Ok()) {
      return sensed;
    }
  }
  if (format == documents::Format::text && pages.All()) {
    text = document.file.Name();
    return {};
  }
  if (platform::Status created = Create_Spool(decoded); !created.Ok()) return created;
  const platform::Status done = documents::Decode_Document(
      document.file.Name(), format, [&](std::string_view piece) { return decoded.Append(piece); },
      pages);
  document.file.Remove();
  if (!done.Ok()) {
    decoded.Remove();
    return done;
  }
  if (platform::Status finished = decoded.Finish(); !finished.Ok()) return finished;
  text = decoded.Name();
  return {};
}

}  // namespace ipp
