#include "store/token_list.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/console_io.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "util/text.h"

namespace {

constexpr bool Space_Is_Blank_Or_Tab_To_Return() {
  for (int c = 0; c < 256; ++c) {
    if (util::Is_Space(c) != (c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  }
  return true;
}
static_assert(Space_Is_Blank_Or_Tab_To_Return(), "the mask below tests ' ' and '\\t' to '\\r'");

// Bit i set when byte i of the 64 at `block` is white space.
inline std::uint64_t Space_Mask(const char* block) {
#ifdef __SSE2__
  // White space is ' ' and '\t' to '\r' (0x09 to 0x0D). The compares are signed, so bytes 0x80
  // and above lie below 0x09 and are never white space.
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i below_tab = _mm_set1_epi8(0x08);
  const __m128i above_return = _mm_set1_epi8(0x0E);
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const __m128i space = _mm_or_si128(
        _mm_cmpeq_epi8(bytes, blank),
        _mm_and_si128(_mm_cmpgt_epi8(bytes, below_tab), _mm_cmpgt_epi8(above_return, bytes)));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << (16 * part);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    mask |= std::uint64_t{util::Is_Space(static_cast<unsigned char>(block[i]))} << i;
  }
  return mask;
#endif
}

}  // namespace

bool Token_Reader::Open(const std::string& path, const char* mode) {
  return files::Opened_Or_End(Open_Quietly(path, mode), path);
}

void Token_Reader::Open_Or_End(const std::string& path, const char* mode,
                               std::string_view message) {
  if (!Open(path, mode)) files::Fatal_Unreadable(message);
  end_message_ = message;
}

bool Token_Reader::Fill() {
  at_ = 0;
  end_ = 0;
  if (ended_) return false;  // the read that found the end is not made again
  end_ = file_.Read(buffer_, sizeof buffer_);
  ended_ = end_ == 0;
  if (end_ == 0 && Failed() && !end_message_.empty()) files::Fatal_Unreadable(end_message_);
  // The last block is filled up with white space, so that its mask is of bytes that were read.
  const std::size_t blocks = (end_ + block - 1) / block;
  std::memset(buffer_ + end_, ' ', blocks * block - end_);
  for (std::size_t i = 0; i < blocks; ++i) space_masks_[i] = Space_Mask(buffer_ + i * block);
  return end_ > 0;
}

// The first byte from `at` on that is white space (`space`) or is not (`!space`); end_ when there
// is none before it. An entry is a few bytes long, so this is a look at one or two masks.
template <bool space>
std::size_t Token_Reader::Find(std::size_t at) const {
  while (at < end_) {
    std::uint64_t mask = space_masks_[at / block];
    if (!space) mask = ~mask;
    mask &= ~std::uint64_t{0} << (at % block);
    if (mask != 0) return std::min(end_, at / block * block + std::countr_zero(mask));
    at = at / block * block + block;
  }
  return end_;
}

bool Token_Reader::Next(std::string_view& name) {
  // Most entries begin and end in the 64-byte block where the last one ended: one mask gives both.
  if (at_ < end_) {
    const std::size_t base = at_ / block * block;
    const std::uint64_t spaces = space_masks_[at_ / block];
    const std::uint64_t starts = ~spaces & (~std::uint64_t{0} << (at_ % block));
    if (starts != 0) {
      const std::size_t start = base + std::countr_zero(starts);
      const std::uint64_t ends = spaces & (~std::uint64_t{0} << (start % block));
      const std::size_t end = base + std::countr_zero(ends);  // base + 64 when there is none
      if (ends != 0 && end < end_) {
        at_ = end;
        name = std::string_view(buffer_ + start, end - start);
        return true;
      }
    }
  }
  for (;;) {
    at_ = Find<false>(at_);
    if (at_ < end_) break;
    if (!Fill()) return false;
  }
  const std::size_t start = at_;
  at_ = Find<true>(at_);
  if (at_ < end_) {
    name = std::string_view(buffer_ + start, at_ - start);
    return true;
  }
  // The entry runs on past this read: put it together from the reads that follow.
  long_name_.assign(buffer_ + start, at_ - start);
  while (Fill()) {
    at_ = Find<true>(0);
    long_name_.append(buffer_, at_);
    if (at_ < end_) break;
  }
  if (Failed()) return false;
  name = long_name_;
  return true;
}

bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names) {
  return files::Opened_Or_End(Look_At_Token_List(path, names, mode), path);
}

platform::Open_Result Look_At_Token_List(const std::string& path, std::vector<std::string>& names,
                                         const char* mode) {
  names.clear();
  Token_Reader list;
  const platform::Open_Result opened = list.Open_Quietly(path, mode);
  if (opened != platform::Open_Result::opened) return opened;
  for (std::string_view name; list.Next(name);) names.emplace_back(name);
  if (list.Failed()) {
    names.clear();
    return platform::Open_Result::cannot_open;
  }
  return opened;
}

std::string Join_Token_List(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += names[i];
  }
  return joined;
}

platform::Status Write_Token_List(const std::string& path, const std::vector<std::string>& names) {
  return platform::Replace_File(path, Join_Token_List(names));
}

void Open_Registry(Token_Reader& registry) {
  registry.Open_Or_End(files::registry, "r+", files::registered_dismiss);
}

void Read_Wait_Queue(std::vector<std::string>& names) {
  if (!Read_Token_List(files::wait_queue, "r", names)) {
    files::Fatal_Unreadable(files::wait_queue_moved);
  }
}
