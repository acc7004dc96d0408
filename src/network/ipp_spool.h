// The document of a Print-Job or Send-Document, spooled to a file of the printer's own in the
// folder as it comes, and the text its job prints, made from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "documents/format.h"
#include "documents/page_selection.h"
#include "platform/spool_files.h"
#include "platform/status.h"

namespace ipp {

// A request's document, spooled as it came: removed with this unless its job was admitted.
struct Spooled_Document {
  platform::Spool_Writer file;
  bool present = false;   // the request carried document bytes
  std::int64_t size = 0;  // its bytes
  bool kept = false;      // its job was admitted with it as its text
  ~Spooled_Document() {
    if (!kept) file.Remove();
  }
};

// A compressed document's bytes made whole again as they come (gzip, or deflate's raw stream),
// a piece at a time, so that the document is never held in memory.
class Inflater {
 public:
  // For the `compression` a request names: "gzip" or "deflate"; nothing for any other.
  static std::unique_ptr<Inflater> For(std::string_view compression);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Inflates `piece` and gives what comes of it to `out`, a piece at a time. False when the
  // bytes are no such stream (or go on past its end), or when `out` fails.
  bool Take(std::string_view piece, const std::function<bool(std::string_view)>& out);
  // Whether the stream has come to its end.
  bool Ended() const { return ended_; }

 private:
  explicit Inflater(int window_bits);
  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool ended_ = false;
  bool broken_ = false;  // the stream could not be set up, or its bytes were no such stream
};

// Creates `writer`'s file under a new spool name: "ipp-PID-N.txt", created exclusively and never
// through a link, readable by this user alone, and removed when its job ends.
platform::Status Create_Spool(platform::Spool_Writer& writer);

// The text a job prints, from its spooled document read as `format` (sensed from its first bytes
// for octet_stream), its `pages` alone: the spool file itself for a whole text, or a second spool
// file that holds the decoded text (the document's own is removed then). Fails with
// Is_Undecodable for a document that does not decode as its format, the spool files removed.
platform::Status Text_Of_Document(Spooled_Document& document, documents::Format format,
                                  const documents::Page_Selection& pages,
                                  platform::Spool_Writer& decoded, std::string& text);

}  // namespace ipp
