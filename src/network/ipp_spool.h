// The document of a Print-Job or Send-Document, spooled to a file of the printer's own in the
// folder as it comes, and the text its job prints, made from it.
#pragma once

#include <cstdint>
#include <string>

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
