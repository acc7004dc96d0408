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

// Writes `text` (one or more whole lines) to standard output as one block and flushes it.
void Write_Block(std::string_view text);

// Writes `message` to the standard error stream as one block (it carries its own line end).
void Write_Error(std::string_view message);

// Flushes standard output, writes `message` to the standard error stream and ends the process
// with status 1 at once, from any thread, without running static destructors.
[[noreturn]] void Fatal(std::string_view message);

// Reads the next word: skips white space, then takes every byte up to the next white space or
// the end of input. Returns false, with `word` emptied, when the input ends before a word.
// Words of any length are taken whole.
bool Read_Word(std::string& word);

// Tests only: send standard output to `sink` instead (nullptr restores it), and read words from
// `input` instead of standard input (nullptr restores it).
using Output_Sink = void (*)(std::string_view text);
void Set_Output_Sink(Output_Sink sink);
void Set_Input(std::FILE* input);

}  // namespace platform
