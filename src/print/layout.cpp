#include "print/layout.h"

void Layout::Feed_Text(const unsigned char* data, std::size_t size) {
  // The counts are kept in a copy of their own while the bytes go by: the text's bytes may alias
  // anything, so counts kept in *this would go to memory and back for every byte.
  Layout counts = *this;
  for (std::size_t i = 0; i < size; ++i) counts.Feed(data[i]);
  *this = counts;
}
