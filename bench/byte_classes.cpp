// The floors' byte-class count: a plain loop over the bytes.
#include <cstddef>

#include "bench_support.h"

namespace bench {

void Count_Byte_Classes(const unsigned char* data, std::size_t size, Byte_Class_Counts& counts) {
  // Counted in locals: the text's bytes may alias anything, so counts kept in `counts` would go
  // to memory and back for every byte.
  std::int64_t line_feeds = 0, columns = 0, ink = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = data[i];
    line_feeds += byte == '\n';
    columns += byte >= 0x20 && byte <= 0x7E;
    ink += byte >= 0x21 && byte <= 0x7E;
  }
  counts.line_feeds += line_feeds;
  counts.columns += columns;
  counts.ink += ink;
}

}  // namespace bench
