#include "platform/console_io.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {

std::mutex output_lock;
std::atomic<Output_Sink> output_sink{nullptr};
std::FILE* input_stream = nullptr;  // console thread only

}  // namespace

void Write_Block(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> hold(output_lock);
  if (Output_Sink sink = output_sink.load(std::memory_order_acquire)) {
    sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Write_Error(std::string_view message) {
  std::lock_guard<std::mutex> hold(output_lock);
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

void Fatal(std::string_view message) {
  // The output lock is kept to the end, so no other thread starts a line that would be cut off.
  output_lock.lock();
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

bool Read_Word(std::string& word) {
  std::FILE* in = input_stream ? input_stream : stdin;
  word.clear();
  int c = std::getc(in);
  while (c != EOF && Is_Space(c)) c = std::getc(in);
  while (c != EOF && !Is_Space(c)) {
    word.push_back(static_cast<char>(c));
    c = std::getc(in);
  }
  return !word.empty();
}

void Set_Output_Sink(Output_Sink sink) { output_sink.store(sink, std::memory_order_release); }
void Set_Input(std::FILE* input) { input_stream = input; }

}  // namespace platform
