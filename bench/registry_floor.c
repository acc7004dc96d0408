#define _GNU_SOURCE /* memmem */
#include "registry_floor.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { piece = 1 << 16 };

static const char registry[] = "registereduser.txt";
static const char wait_queue[] = "waitqueue.txt";
static const char consumables[] = "consumables.txt";
static const char rule[] = "***************************************************************\n";

static int is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* A file read in order through one 64 KiB buffer. */
struct stream {
  int fd;
  int done; /* a read found the end of the file */
  size_t at, end;
  char buf[piece];
};

static int open_stream(struct stream *s, const char *path) {
  s->fd = open(path, O_RDONLY | O_CLOEXEC);
  s->done = 0;
  s->at = s->end = 0;
  return s->fd >= 0;
}

/* Moves the bytes from `keep` on to the front of the buffer and reads more after them. Returns
 * -1 when the read fails. */
static int refill(struct stream *s, size_t keep) {
  const size_t kept = s->end - keep;
  ssize_t n;
  memmove(s->buf, s->buf + keep, kept);
  s->end = kept;
  n = read(s->fd, s->buf + kept, sizeof s->buf - kept);
  if (n < 0) return -1;
  if (n == 0) s->done = 1;
  s->end += (size_t)n;
  return 0;
}

/* The next white-space-delimited word: 1 with `word` and `size` set, 0 at the end, -1 when a read
 * fails or a word is longer than half the buffer. */
static int next_word(struct stream *s, const char **word, size_t *size) {
  size_t start;
  for (;;) {
    while (s->at < s->end && is_space((unsigned char)s->buf[s->at])) ++s->at;
    if (s->at < s->end) break;
    if (s->done) return 0;
    s->at = 0;
    if (refill(s, s->end) < 0) return -1;
  }
  start = s->at;
  for (;;) {
    while (s->at < s->end && !is_space((unsigned char)s->buf[s->at])) ++s->at;
    if (s->at < s->end || s->done) break;
    if (s->end - start > piece / 2) return -1;
    s->at -= start;
    if (refill(s, start) < 0) return -1;
    start = 0;
  }
  *word = s->buf + start;
  *size = s->at - start;
  return 1;
}

/* The number of entries of the registry equal to `id`, found with memmem and counted where white
 * space (or the file's start or end) stands on both sides; -1 when the registry cannot be read or
 * the ID is longer than half the buffer. */
static long count_entries(const char *id) {
  const size_t length = strlen(id);
  struct stream s;
  size_t from = 0;
  int front_is_start = 1; /* buf[0] is the file's first byte: nothing stands before it */
  long count = 0;
  if (length == 0 || length > piece / 2 || !open_stream(&s, registry)) return -1;
  for (;;) {
    size_t stop; /* the first place where a match cannot be judged before the next read */
    const char *p = s.buf + from;
    if (refill(&s, 0) < 0) {
      close(s.fd);
      return -1;
    }
    if (s.done)
      stop = s.end >= length ? s.end - length + 1 : 0;
    else
      stop = s.end > length ? s.end - length : 0;
    while (p < s.buf + stop && (p = memmem(p, (size_t)(s.buf + s.end - p), id, length)) != NULL &&
           p < s.buf + stop) {
      const size_t at = (size_t)(p - s.buf);
      const int starts = at == 0 ? front_is_start : is_space((unsigned char)s.buf[at - 1]);
      const int ends = at + length == s.end || is_space((unsigned char)s.buf[at + length]);
      if (starts && ends) {
        ++count;
        p += length;
      } else {
        ++p;
      }
    }
    if (s.done) break;
    /* Keep the bytes where a match may still start, and the one before them. */
    if (stop > 0) {
      memmove(s.buf, s.buf + stop - 1, s.end - (stop - 1));
      s.end -= stop - 1;
      from = 1;
      front_is_start = 0;
    } else {
      from = 0;
    }
  }
  close(s.fd);
  return count;
}

/* Text on its way out: to `emit` or to the file `fd`, in pieces of 64 KiB. */
struct output {
  floor_emit emit; /* NULL: to fd */
  int fd;
  int failed;
  size_t size;
  char buf[piece + piece / 2 + 64]; /* a piece, and the longest word with its entry number */
};

static void start_output(struct output *o, floor_emit emit, int fd) {
  o->emit = emit;
  o->fd = fd;
  o->failed = 0;
  o->size = 0;
}

static void flush(struct output *o) {
  if (o->emit) {
    if (o->size > 0) o->emit(o->buf, o->size);
  } else {
    size_t at = 0;
    while (at < o->size && !o->failed) {
      const ssize_t n = write(o->fd, o->buf + at, o->size - at);
      if (n <= 0)
        o->failed = 1;
      else
        at += (size_t)n;
    }
  }
  o->size = 0;
}

static void put(struct output *o, const char *text, size_t size) {
  memcpy(o->buf + o->size, text, size);
  o->size += size;
  if (o->size >= piece) flush(o);
}

static void put_text(struct output *o, const char *text) { put(o, text, strlen(text)); }

/* The two numbers of the stock file. */
static int read_stock(long *ink, long *paper) {
  char text[128];
  char *rest = NULL;
  ssize_t n;
  const int fd = open(consumables, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  *ink = strtol(text, &rest, 10);
  *paper = strtol(rest, NULL, 10);
  return 1;
}

/* The administrator's report: the stock, then "N. User NAME " for every name of the registry. */
static int report(floor_emit emit) {
  struct output out;
  struct stream names;
  char digits[24]; /* the entry number, counted up in place: digits[first..] */
  size_t first = sizeof digits - 1;
  const char *word;
  size_t size;
  long ink = 0, paper = 0;
  char head[160];
  int got;
  if (!read_stock(&ink, &paper) || !open_stream(&names, registry)) return 0;
  start_output(&out, emit, -1);
  snprintf(head, sizeof head,
           "*******************Current Admin Result*****************\n"
           "Remain ink is %ld, Remain paper is %ld\n"
           "*******************Registered User List*****************\n",
           ink, paper);
  put_text(&out, head);
  memset(digits, '0', sizeof digits);
  while ((got = next_word(&names, &word, &size)) == 1) {
    size_t at = sizeof digits - 1;
    while (digits[at] == '9') digits[at--] = '0';
    ++digits[at];
    if (at < first) first = at;
    put(&out, digits + first, sizeof digits - first);
    put(&out, ". User ", 7);
    put(&out, word, size);
    put(&out, " ", 1);
  }
  close(names.fd);
  if (got < 0) return 0;
  put_text(&out, "\n******************End of Admin Result*******************\n");
  flush(&out);
  return 1;
}

int floor_admission(const char *id, floor_emit emit) {
  struct output out;
  struct stream queue;
  const char *word;
  size_t size;
  long matches = count_entries(id);
  long queued = 0;
  long ink = 0, paper = 0;
  time_t now;
  struct tm local;
  char banner[1024];
  if (matches < 0) return 0;
  start_output(&out, emit, -1);
  for (; matches > 0; --matches) {
    put_text(&out, "Welcome ");
    put_text(&out, id);
    put_text(&out, ", We check about if print is possible.\n");
  }
  if (!open_stream(&queue, wait_queue)) return 0;
  /* The program stops at the sixth name: the queue is full. */
  while (queued < 6 && next_word(&queue, &word, &size) == 1) ++queued;
  close(queue.fd);
  if (queued < 6 || !read_stock(&ink, &paper)) return 0;
  now = time(NULL);
  localtime_r(&now, &local);
  snprintf(banner, sizeof banner,
           "****************************ERROR!*****************************\n"
           "!!!!!Wait queue is full!!!!!\n"
           "%s**********************Print Condition *************************\n"
           "*******************1. Time %d-%d-%dday %d:%d:%d *************\n"
           "%s*******************2. Remain ink is %ld,paper is %ld***********\n"
           "%s*******************3.Waiting **********************************\n%s",
           rule, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
           local.tm_sec, rule, ink, paper, rule, rule);
  put_text(&out, banner);
  flush(&out);
  return 1;
}

int floor_current(floor_emit emit) { return report(emit); }

int floor_add(const char *name, floor_emit emit) {
  char line[128];
  int n, fd, appended;
  if (count_entries(name) != 0) return 0; /* this floor is for a name that is new */
  n = snprintf(line, sizeof line, "\n%s", name);
  if (n < 0 || (size_t)n >= sizeof line) return 0;
  fd = open(registry, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return 0;
  appended = write(fd, line, (size_t)n) == n;
  if (close(fd) != 0 || !appended) return 0;
  return report(emit);
}

int floor_delete(const char *name, floor_emit emit) {
  struct output kept;
  struct stream names;
  const size_t length = strlen(name);
  const char temp[] = "registereduser.txt.floor.tmp";
  struct stat old;
  const char *word;
  size_t size;
  long found = 0, written = 0;
  int got, ok;
  if (stat(registry, &old) != 0 || !open_stream(&names, registry)) return 0;
  /* The atomic rewrite: the kept names go to a temporary file with the registry's permission
   * bits, flushed to disk and renamed over it. */
  start_output(&kept, NULL, open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (kept.fd < 0) {
    close(names.fd);
    return 0;
  }
  while ((got = next_word(&names, &word, &size)) == 1) {
    if (size == length && memcmp(word, name, length) == 0) {
      ++found;
      continue;
    }
    if (written++ > 0) put(&kept, "\n", 1);
    put(&kept, word, size);
  }
  close(names.fd);
  flush(&kept);
  ok = got == 0 && found > 0 && !kept.failed && fchmod(kept.fd, old.st_mode & 07777) == 0 &&
       fsync(kept.fd) == 0;
  if (close(kept.fd) != 0 || !ok || rename(temp, registry) != 0) {
    unlink(temp);
    return 0;
  }
  return report(emit);
}
