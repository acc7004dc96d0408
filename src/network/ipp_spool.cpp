/*
 * Inflates a compressed request document piece by piece, gives spool files their names, and turns
 * a finished spool file into the text a job prints. Inflater hands its output to a callback, so no
 * more than one buffer of it is held here at a time. Text_Of_Document works on the spooled file
 * afterwards, sensing the format if need be, then either passes that file on or decodes it into a
 * second one.
 */
#include "network/ipp_spool.h"

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "documents/document.h"
#include "platform/files.h"
#include "platform/process.h"

namespace ipp {
namespace {

// Atomic, so that two threads spooling at once draw different numbers; the process id in the name
// keeps processes apart.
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
  // Checked before sensing, since a failed read could leave too few bytes and pass for another
  // format.
  if (document.Failed()) return document.Read_Failure();
  format = documents::Sense_Format(first);
  return {};
}

}  // namespace

struct Inflater::Stream {
  z_stream z{};
};

Inflater::Inflater(int window_bits) : stream_(std::make_unique<Stream>()) {
  if (inflateInit2(&stream_->z, window_bits) != Z_OK) broken_ = true;
}

Inflater::~Inflater() { inflateEnd(&stream_->z); }

std::unique_ptr<Inflater> Inflater::For(std::string_view compression) {
  // gzip's own header and trailer (RFC 1952); deflate is the raw stream (RFC 1951).
  if (compression == "gzip") return std::unique_ptr<Inflater>(new Inflater(16 + MAX_WBITS));
  if (compression == "deflate") return std::unique_ptr<Inflater>(new Inflater(-MAX_WBITS));
  return nullptr;
}

bool Inflater::Take(std::string_view piece, const std::function<bool(std::string_view)>& out) {
  if (broken_) return false;
  if (piece.empty()) return true;
  // Bytes after the stream's end are no part of it.
  if (ended_) return false;
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  z.avail_in = static_cast<uInt>(piece.size());
  char buffer[64 * 1024];
  // A full buffer (avail_out 0) may mean that zlib still holds output though the input is used up.
  // A piece that inflates to 150 KiB goes out as 64, 64 and 22.
  while (z.avail_in > 0 || z.avail_out == 0) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int result = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that no progress was possible, as when the last round filled the
    // buffer exactly and nothing was left; the stream can go on with the next piece.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      broken_ = true;
      return false;
    }
    const std::size_t made = sizeof buffer - z.avail_out;
    if (made > 0 && !out(std::string_view(buffer, made))) return false;
    if (result == Z_STREAM_END) {
      ended_ = true;
      return z.avail_in == 0;
    }
    if (result == Z_BUF_ERROR && made == 0) break;
  }
  return true;
}

platform::Status Create_Spool(platform::Spool_Writer& writer) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const platform::Status created = writer.Create(Spool_Name());
    // Only a name already taken is worth another try; success or any other error goes back at
    // once.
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
    // The result is the file's name, not its contents; `decoded` is never created on this path.
    text = document.file.Name();
    return {};
  }
  if (platform::Status created = Create_Spool(decoded); !created.Ok()) return created;
  const platform::Status done = documents::Decode_Document(
      document.file.Name(), format, [&](std::string_view piece) { return decoded.Append(piece); },
      pages);
  // Removed before the outcome is looked at, so it goes whether decoding worked or not.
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
