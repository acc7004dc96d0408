// A document being decoded, as the decoders read it: an open regular file read from its start,
// in blocks. The bytes read to sense its format come first again. Inside the documents part only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace documents {

struct Source {
  platform::Reader file;
  std::string path;          // as it was opened
  std::string sensed;        // the first bytes, read already
  std::size_t replayed = 0;  // of them, given out again

  // Reads up to `size` bytes; 0 at the end or after a read error (file.Failed()).
  std::size_t Read(void* buffer, std::size_t size) {
    if (replayed < sensed.size()) {
      const std::size_t n = std::min(size, sensed.size() - replayed);
      std::memcpy(buffer, sensed.data() + replayed, n);
      replayed += n;
      return n;
    }
    return file.Read(buffer, size);
  }
};

}  // namespace documents
