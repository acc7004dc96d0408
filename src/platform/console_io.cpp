#include "platform/console_io.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/spool_files.h"
#include "util/text.h"
#include "util/visible_text.h"

namespace platform {
namespace {

std::mutex output_lock;
std::atomic<Output_Sink> output_sink{nullptr};
std::FILE* input_stream = nullptr;  // console thread only
bool input_ended = false;           // console thread only
thread_local Console_Block* building = nullptr;
thread_local bool holding_output = false;  // this thread holds the output lock (a streamed block)
std::atomic<int> output_error{0};          // errno of the first failed write to standard output

// Waits until `fd` is ready for `events` (or has hung up, or has an error, which the next read
// or write then reports).
void Wait_Until_Ready(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

// Writes all of `text` to `fd`. A stream inherited in non-blocking mode (a file description the
// parent shares) says "not now" with EAGAIN: that is waited out, never taken for a failure.
// False, with errno telling why, when a write fails.
bool Write_Stream(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Wait_Until_Ready(fd, POLLOUT);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Writes `text` to standard output (or the test's sink) at once, without a buffer of its own;
// the caller holds the output lock.
void Put_Out(std::string_view text) {
  if (text.empty() || output_error.load() != 0) return;
  if (Output_Sink sink = output_sink.load(std::memory_order_acquire)) {
    sink(text);
    return;
  }
  if (!Write_Stream(STDOUT_FILENO, text)) output_error.store(errno != 0 ? errno : EIO);
}

// Writes `message` to the standard error stream; a failure there has nowhere to be told.
void Put_Error(std::string_view message) { (void)Write_Stream(STDERR_FILENO, message); }

}  // namespace

Console_Block::Console_Block() : outer_(building) { building = this; }

Console_Block::~Console_Block() {
  Send();
  if (streaming_) {
    holding_output = false;
    output_lock.unlock();
  }
  building = outer_;
}

void Console_Block::Stream() {
  if (streaming_ || holding_output) return;
  output_lock.lock();
  holding_output = true;
  streaming_ = true;
}

void Console_Block::Send_Piece() {
  Put_Out(text_);
  text_.clear();
}

void Console_Block::Send() {
  if (streaming_) {
    Send_Piece();
    return;
  }
  Write_Block(text_);
  text_.clear();
}

namespace {
thread_local bool console_quiet = false;
}  // namespace

Quiet_Console::Quiet_Console(bool quiet) : was_quiet_(console_quiet) {
  console_quiet = console_quiet || quiet;
}

Quiet_Console::~Quiet_Console() { console_quiet = was_quiet_; }

void Write_Block(std::string_view text) {
  if (text.empty() || console_quiet) return;
  std::lock_guard<std::mutex> hold(output_lock);
  Put_Out(text);
}

void Write_Error(std::string_view message) {
  std::lock_guard<std::mutex> hold(output_lock);
  Put_Error(message);
}

void Fatal(std::string_view message) {
  // The output lock is kept to the end, so no other thread starts a line that would be cut off
  // (a thread streaming a block holds it already).
  if (!holding_output) output_lock.lock();
  std::string pending;
  for (const Console_Block* block = building; block; block = block->outer_) {
    pending.insert(0, block->text_);
  }
  Put_Out(pending);
  Put_Error(message);
  // No job of this process prints any more: their documents go with them.
  Remove_All_Spool_Files();
  std::_Exit(1);
}

void Send_Pending_Blocks() {
  std::string pending;
  for (Console_Block* block = building; block; block = block->outer_) {
    pending.insert(0, block->text_);
    block->text_.clear();
  }
  if (holding_output) {  // a streamed block: it holds the output lock, and lets it go for good
    Put_Out(pending);
    holding_output = false;
    for (Console_Block* block = building; block; block = block->outer_) block->streaming_ = false;
    output_lock.unlock();
    return;
  }
  Write_Block(pending);
}

bool Output_Failed() { return output_error.load() != 0; }

std::string Output_Failure() {
  return std::string("netprinter: cannot write standard output: ") +
         std::strerror(output_error.load()) + "\n";
}

bool Error_Stream_Is_Terminal() {
  // Asked once: the standard error stream stays what it was at start, and a refill asks at every
  // step.
  static const bool terminal = ::isatty(2) == 1;
  return terminal;
}

bool Output_Stream_Is_Terminal() {
  // Asked once, as standard output stays what it was at start.
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal && output_sink.load(std::memory_order_acquire) == nullptr;
}

void Hint(std::string_view line) {
  // A hint may quote a name: its control bytes are shown, never sent to the terminal.
  if (Error_Stream_Is_Terminal()) Write_Error(util::Visible_Text(line) + "\n");
}

namespace {

// A progress line as it goes out: back to the start of the line, the new state, the rest of the
// old one cleared, then `end`. Built by appends: GCC 12 at -O3 takes "\r" + std::string(...) for
// an overlapping copy and warns (-Wrestrict) where nothing overlaps.
std::string Progress_Line(std::string_view line, std::string_view end) {
  std::string text;
  text.reserve(line.size() + 8);
  text += '\r';
  text += util::Visible_Text(line);
  text += "\x1b[K";
  text += end;
  return text;
}

// True when the terminal is known to go back over a line and clear its rest: TERM names one,
// and not the "dumb" terminal (an editor's shell buffer, a serial console) that shows control
// bytes as they come. Asked once, as the terminal itself is.
bool Terminal_Rewrites_Lines() {
  static const bool rewrites = [] {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  }();
  return rewrites;
}

}  // namespace

void Show_Progress(std::string_view line) {
  if (!Error_Stream_Is_Terminal()) return;
  // Without a terminal that rewrites a line, every step is a whole line of its own.
  Write_Error(Terminal_Rewrites_Lines() ? Progress_Line(line, "") : std::string(line) + "\n");
}

void End_Progress(std::string_view line) {
  if (!Error_Stream_Is_Terminal()) return;
  Write_Error(Terminal_Rewrites_Lines() ? Progress_Line(line, "\n") : std::string(line) + "\n");
}

void Clear_Progress() {
  if (Error_Stream_Is_Terminal()) Write_Error(Progress_Line("", ""));
}

namespace {

// The next byte of `in`, or EOF at its end or after a read error. A stream inherited in
// non-blocking mode says "nothing yet" with EAGAIN: the read waits for input then, so that only
// the real end of the input ends the console.
int Next_Byte(std::FILE* in) {
  for (;;) {
    const int c = std::getc(in);
    if (c != EOF || !std::ferror(in)) return c;
    const int error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) return EOF;
    std::clearerr(in);
    if (error != EINTR) Wait_Until_Ready(::fileno(in), POLLIN);
  }
}

}  // namespace

bool Read_Word(std::string& word) {
  std::FILE* in = input_stream ? input_stream : stdin;
  word.clear();
  int c = Next_Byte(in);
  while (c != EOF && util::Is_Space(c)) c = Next_Byte(in);
  while (c != EOF && !util::Is_Space(c)) {
    word.push_back(static_cast<char>(c));
    c = Next_Byte(in);
  }
  if (word.empty()) input_ended = true;
  return !word.empty();
}

bool Input_Ended() { return input_ended; }

void Set_Output_Sink(Output_Sink sink) { output_sink.store(sink, std::memory_order_release); }

void Set_Input(std::FILE* input) {
  input_stream = input;
  input_ended = false;
}

}  // namespace platform
