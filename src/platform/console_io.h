// The console: whole blocks of lines out, white-space-delimited words in, and the fatal exit.
//
// Output goes out under one output lock and is flushed at once, so a terminal or a pipe sees each
// block as soon as it is written and the blocks of two threads never mix. Input is read by the
// console thread alone.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// Writes the blocks this thread is building, flushes standard output, writes `message` to the
// standard error stream and ends the process with status 1 at once, from any thread, without
// running static destructors.
[[noreturn]] void Fatal(std::string_view message);

// Writes the blocks this thread is building, as Fatal would, and empties them: for a thread that
// stops half-way through them (it parks), so that the lines before the failure stay written.
void Send_Pending_Blocks();

// The console text that one call is building, to go out as one block: a banner with its message,
// a report. While it is being built it is its thread's block in the making, so a fatal end on
// that thread writes what it holds before the fatal message: the lines before a failure stay
// written, as they would had each gone out at once.
class Console_Block {
 public:
  Console_Block();
  ~Console_Block();  // sends what has not been sent
  Console_Block(const Console_Block&) = delete;
  Console_Block& operator=(const Console_Block&) = delete;

  Console_Block& operator+=(std::string_view text) {
    text_ += text;
    return *this;
  }
  Console_Block& operator+=(char c) {
    text_ += c;
    return *this;
  }

  // The text built so far, for a caller that builds a large block in place.
  std::string& Text() { return text_; }

  // For a block too large to hold whole (the user list of a large registry): from now on the
  // block holds the output lock until it ends and goes out in large pieces as it grows (see
  // Send_If_Large). It is still one block: no other thread writes in between.
  void Stream();
  void Send_If_Large() {
    if (streaming_ && text_.size() >= stream_piece) Send_Piece();
  }

 private:
  // Writes the block to standard output now and starts it afresh.
  void Send();

  friend void Fatal(std::string_view message);
  friend void Send_Pending_Blocks();
  static constexpr std::size_t stream_piece = 1 << 16;
  void Send_Piece();

  std::string text_;
  Console_Block* outer_;  // the block this thread was building before this one
  bool streaming_ = false;
};

// Writes `text` (one or more whole lines) to standard output as one block and flushes it. Once
// standard output cannot be written (a broken pipe, a full device) nothing more is tried.
void Write_Block(std::string_view text);

// While one lives on a thread, what that thread writes to standard output goes nowhere: the
// console belongs to the person at it, and a job that a network client sent shows nothing there.
// Messages to standard error still go out.
class Quiet_Console {
 public:
  explicit Quiet_Console(bool quiet = true);
  ~Quiet_Console();
  Quiet_Console(const Quiet_Console&) = delete;
  Quiet_Console& operator=(const Quiet_Console&) = delete;

 private:
  bool was_quiet_;
};

// True once standard output could not be written; `Output_Failure()` then says why, as a message
// line for the standard error stream.
bool Output_Failed();
std::string Output_Failure();

// True when the standard error stream is a terminal: only then are the lines meant for a person
// (progress, hints) written.
bool Error_Stream_Is_Terminal();

// True when standard output is a terminal, and no sink stands in its place (Set_Output_Sink):
// the console's reports then show the control bytes of names read from the data files, which
// anyone who shares the folder may have written, as escapes (util::Visible_Text). A pipe gets
// the names as they are.
bool Output_Stream_Is_Terminal();

// Lines for a person, on the standard error stream and only when it is a terminal. A hint is a
// line of its own; a progress display is one line that each call writes over, until
// End_Progress writes its last state and ends it; Clear_Progress takes it away. Control bytes in
// `line` (of a name it quotes) are shown as escapes (util::Visible_Text), never sent to the
// terminal. When TERM is unset, empty or "dumb", no cursor control is sent: each state of a
// progress display is then a whole line.
void Hint(std::string_view line);
void Show_Progress(std::string_view line);
void End_Progress(std::string_view line);
// Takes a progress display away again, leaving the line empty.
void Clear_Progress();

// Writes `message` to the standard error stream as one block (it carries its own line end).
void Write_Error(std::string_view message);

// Reads the next word: skips white space, then takes every byte up to the next white space or
// the end of input. Returns false, with `word` emptied, when the input ends before a word.
// Words of any length are taken whole.
bool Read_Word(std::string& word);

// True once a read has found the end of the input instead of a word.
bool Input_Ended();

// The console's two ends, which a caller may put others in place of (a session run in process,
// as the benchmarks and the unit tests run it): standard output goes to `sink` instead (nullptr
// restores it), and words are read from `input` instead of standard input (nullptr restores it;
// either way the input has not ended).
using Output_Sink = void (*)(std::string_view text);
void Set_Output_Sink(Output_Sink sink);
void Set_Input(std::FILE* input);

}  // namespace platform
