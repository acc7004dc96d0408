/*
 * Carries out four registry operations on data files in the working folder, reading the name lists
 * whole into memory and handing the finished console text to the caller's callback in one piece.
 * Read_Whole fills a Buffer, For_Each_Word splits it on white space, and the operations look at
 * the words through lambdas. Report builds the text that Current, Add and Delete share, while
 * Admission builds its own. Add and Delete change the registry on disk first, then report from the
 * names already in memory. The callback runs as the last step, so a false return means nothing was
 * emitted.
 */
#include "registry_floor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench_floor {
namespace {

const char registry[] = "registereduser.txt";
const char wait_queue[] = "waitqueue.txt";
const char consumables[] = "consumables.txt";
const char rule[] = "***************************************************************\n";

// A byte buffer that grows by doubling (realloc, so a large one moves by remapping, not copying).
struct Buffer {
  // Null until the first Reserve that needs room. Only the first `size` bytes are filled; those
  // from there up to `capacity` are uninitialised.
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  Buffer() = default;
  // A copy would hold the same pointer, and both destructors would free it.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data); }

  // Makes room for `more` bytes past `size`. With 4000 bytes used of 4096, asking for 200 needs
  // 4200, so the capacity doubles to 8192.
  bool Reserve(std::size_t more) {
    if (size + more <= capacity) return true;
    std::size_t grown = capacity ? capacity : 4096;
    while (grown < size + more) grown *= 2;
    // Kept apart from `data` because a failed realloc returns null and leaves the old block
    // allocated, still to be freed by the destructor.
    char* moved = static_cast<char*>(std::realloc(data, grown));
    if (!moved) return false;
    data = moved;
    capacity = grown;
    return true;
  }
  // Append without a capacity check: the caller reserved room.
  void Put(const char* bytes, std::size_t n) {
    std::memcpy(data + size, bytes, n);
    size += n;
  }
  // `text` must not point into this buffer: Reserve may move the block before the bytes are
  // copied.
  bool Append(std::string_view text) {
    if (!Reserve(text.size())) return false;
    Put(text.data(), text.size());
    return true;
  }
  std::string_view View() const { return {data, size}; }
};

// The whole file at `path`, read into one buffer of its size.
bool Read_Whole(const char* path, Buffer& content) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool ok = ::fstat(fd, &status) == 0 && content.Reserve(static_cast<std::size_t>(status.st_size));
  while (ok) {
    const ssize_t n = ::read(fd, content.data + content.size, content.capacity - content.size);
    // Zero is the end of the file and a negative value an error; after an error `content` may hold
    // part of the file.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    content.size += static_cast<std::size_t>(n);
    // A full buffer would make the next read ask for zero bytes and get 0 back, which looks just
    // like the end of the file.
    if (content.size == content.capacity && !content.Reserve(4096)) ok = false;
  }
  ::close(fd);
  return ok;
}

// One write may take fewer bytes than asked, so the view shrinks from the front until nothing is
// left.
bool Write_All(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline bool Is_Space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Calls `on_word(start, length)` for every white-space-separated word of `text`, in order.
template <typename On_Word>
void For_Each_Word(std::string_view text, On_Word on_word) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = at + text.size();
  for (;;) {
    while (at < end && Is_Space(*at)) ++at;
    // Checked after the white space is skipped, so trailing blanks give no empty word and
    // `on_word` gets a length of at least 1.
    if (at == end) return;
    const unsigned char* start = at;
    while (at < end && !Is_Space(*at)) ++at;
    on_word(reinterpret_cast<const char*>(start), static_cast<std::size_t>(at - start));
  }
}

bool Equal(const char* word, std::size_t length, std::string_view name) {
  // The lengths are compared first, so memcmp stays inside `name` and a mere prefix does not
  // match.
  return length == name.size() && std::memcmp(word, name.data(), length) == 0;
}

// The two numbers of the stock file.
bool Read_Stock(long& ink, long& paper) {
  char text[128];
  const int fd = ::open(consumables, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte is held back for the terminator that strtol needs.
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  char* rest = nullptr;
  // For "3000 100" the first call stops at the space and leaves `rest` there; the second skips the
  // space and yields 100.
  ink = std::strtol(text, &rest, 10);
  paper = std::strtol(rest, nullptr, 10);
  return true;
}

// The administrator's report: the stock, then "N. User NAME " for every name of `names`, with
// `added` (when not empty) as one name more after them.
bool Report(std::string_view names, std::string_view added, Emit emit) {
  long ink = 0, paper = 0;
  if (!Read_Stock(ink, paper)) return false;
  Buffer out;
  char line[160];
  const int head = std::snprintf(line, sizeof line,
                                 "*******************Current Admin Result*****************\n"
                                 "Remain ink is %ld, Remain paper is %ld\n",
                                 ink, paper);
  if (!out.Append({line, static_cast<std::size_t>(head)}) ||
      !out.Append("*******************Registered User List*****************\n")) {
    return false;
  }
  // The entry number as decimal digits, counted up in place: digits[first..] is the number.
  char digits[24];
  std::memset(digits, '0', sizeof digits);
  // Starts at the last digit, so the number has no leading zeros; it moves left only when a carry
  // reaches a new place.
  std::size_t first = sizeof digits - 1;
  bool ok = true;
  const auto entry = [&](const char* word, std::size_t length) {
    // 32 covers the fixed part of an entry: up to 24 digits, 7 bytes of ". User " and the closing
    // space. This one check lets the four Put calls below go without their own, and after a
    // failure the remaining words are skipped.
    if (!ok || !(ok = out.Reserve(length + 32))) return;
    // Adds one by hand: trailing nines turn to zeros and the digit before them goes up. From 9,
    // the last digit becomes 0, the one before it becomes 1, and `first` moves from 23 to 22.
    std::size_t at = sizeof digits - 1;
    while (digits[at] == '9') digits[at--] = '0';
    ++digits[at];
    if (at < first) first = at;
    out.Put(digits + first, sizeof digits - first);
    out.Put(". User ", 7);
    out.Put(word, length);
    out.Put(" ", 1);
  };
  For_Each_Word(names, entry);
  if (!added.empty()) entry(added.data(), added.size());
  if (!ok || !out.Append("\n******************End of Admin Result*******************\n")) {
    return false;
  }
  // The view points into `out`, which is freed on return, so the callback must not keep it.
  emit(out.View());
  return true;
}

}  // namespace

bool Admission(std::string_view id, Emit emit) {
  Buffer names;
  if (!Read_Whole(registry, names)) return false;
  Buffer out;
  For_Each_Word(names.View(), [&](const char* word, std::size_t length) {
    // Each matching entry adds a welcome, so an ID listed twice is greeted twice; an ID not listed
    // gets none and the work goes on.
    if (!Equal(word, length, id)) return;
    out.Append("Welcome ");
    out.Append(id);
    out.Append(", We check about if print is possible.\n");
  });
  Buffer queue;
  if (!Read_Whole(wait_queue, queue)) return false;
  int queued = 0;
  For_Each_Word(queue.View(), [&](const char*, std::size_t) { ++queued; });
  long ink = 0, paper = 0;
  // Six names make a full queue. With fewer, the welcomes already built are dropped with `out`.
  if (queued < 6 || !Read_Stock(ink, paper)) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char banner[1024];
  const int n =
      std::snprintf(banner, sizeof banner,
                    "****************************ERROR!*****************************\n"
                    "!!!!!Wait queue is full!!!!!\n"
                    "%s**********************Print Condition *************************\n"
                    "*******************1. Time %d-%d-%dday %d:%d:%d *************\n"
                    "%s*******************2. Remain ink is %ld,paper is %ld***********\n"
                    "%s*******************3.Waiting **********************************\n%s",
                    rule, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, rule, ink, paper, rule, rule);
  if (!out.Append({banner, static_cast<std::size_t>(n)})) return false;
  emit(out.View());
  return true;
}

bool Current(Emit emit) {
  Buffer names;
  return Read_Whole(registry, names) && Report(names.View(), {}, emit);
}

bool Add(std::string_view name, Emit emit) {
  Buffer names;
  if (!Read_Whole(registry, names)) return false;
  bool found = false;
  // Compares whole words, so "kim" is still new when only "kimberly" is registered.
  For_Each_Word(names.View(),
                [&](const char* word, std::size_t length) { found |= Equal(word, length, name); });
  if (found) return false;  // this floor is for the name that is new
  char line[128];
  const int n =
      std::snprintf(line, sizeof line, "\n%.*s", static_cast<int>(name.size()), name.data());
  const int fd = ::open(registry, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool appended = Write_All(fd, {line, static_cast<std::size_t>(n)});
  // The close comes first in the test so that the descriptor is released even when the append
  // failed.
  if (::close(fd) != 0 || !appended) return false;
  // `names` was read before the append and lacks the new name, so it is passed separately and
  // numbered last, where the file now has it.
  return Report(names.View(), name, emit);
}

bool Delete(std::string_view name, Emit emit) {
  Buffer names;
  if (!Read_Whole(registry, names)) return false;
  Buffer kept;
  // The kept text cannot outgrow the original: every kept word after the first had at least one
  // white-space byte before it, and gets one newline here. That is why the Put calls below need no
  // check.
  if (!kept.Reserve(names.size)) return false;
  bool found = false;
  For_Each_Word(names.View(), [&](const char* word, std::size_t length) {
    if (Equal(word, length, name)) {
      // No early stop, so every entry equal to `name` is dropped.
      found = true;
      return;
    }
    // Newlines go between names only, so the rewritten file has no trailing one, and runs of
    // blanks shrink to a single newline.
    if (kept.size > 0) kept.Put("\n", 1);
    kept.Put(word, length);
  });
  if (!found) return false;  // this floor is for the name that is registered
  // The atomic rewrite: a temporary file with the registry's permission bits, flushed to disk
  // and renamed over it.
  char temp[64];
  std::snprintf(temp, sizeof temp, "%s.floor.tmp", registry);
  struct stat old {};
  if (::stat(registry, &old) != 0) return false;
  const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // fchmod sets the mode outright, since the one given to open is cut by the umask and ignored for
  // an existing file. fsync comes before the rename so that the registry's name never points to
  // contents not yet flushed.
  const bool written =
      Write_All(fd, kept.View()) && ::fchmod(fd, old.st_mode & 07777) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp, registry) != 0) return false;
  return Report(kept.View(), {}, emit);
}

}  // namespace bench_floor
