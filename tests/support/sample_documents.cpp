/*
 * Builds sample documents in memory for tests: PostScript joined from strings, the output of a
 * Ghostscript device, and JPEG images compressed by libjpeg from a sample callback. Text from the
 * two PostScript builders can be handed to Ghostscript, which passes it through temporary files
 * and a child process started by Run_Program. The JPEG path needs neither files nor a child.
 */
#include "support/sample_documents.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "support/process.h"
#include "support/scratch.h"

namespace testing_support {

namespace {

// A PostScript string literal of `text`.
std::string Literal(const std::string& text) {
  std::string literal = "(";
  for (const char c : text) {
    // Parentheses and backslashes have meaning inside a PostScript string, so `a(b` comes out as
    // `(a\(b)`.
    if (c == '(' || c == ')' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal + ")";
}

}  // namespace

std::string Text_Pages_PostScript(const std::vector<std::vector<std::string>>& pages) {
  std::string program = "%!PS\n/Courier findfont 12 scalefont setfont\n";
  for (const auto& lines : pages) {
    // Baselines fall 14 points a line from 720, so the third line sits at 692. Nothing wraps to a
    // new page: a 53rd line would land at -8, so the caller splits the pages.
    int y = 720;
    for (const std::string& line : lines) {
      program += "72 " + std::to_string(y) + " moveto " + Literal(line) + " show\n";
      y -= 14;
    }
    program += "showpage\n";
  }
  return program;
}

std::string Gray_Pages_PostScript(const std::vector<double>& grays, int width, int height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  std::string program = "%!PS\n<< /PageSize [" + w + " " + h + "] >> setpagedevice\n";
  for (const double gray : grays) {
    program += std::to_string(gray) + " setgray 0 0 moveto " + w + " 0 lineto " + w + " " + h +
               " lineto 0 " + h + " lineto closepath fill showpage\n";
  }
  return program;
}

std::string Ghostscript(const std::string& device, const std::string& postscript,
                        const std::vector<std::string>& options) {
  static const char* const program = "/usr/bin/gs";
  if (::access(program, X_OK) != 0) {
    throw std::runtime_error(
        "Ghostscript (/usr/bin/gs) is needed to make sample documents: "
        "apt-get install ghostscript");
  }
  // The process id keeps test processes that share a directory apart; calls within one process
  // reuse the same names and must not overlap.
  const std::string input = "sample-" + std::to_string(::getpid()) + ".ps";
  const std::string output = "sample-" + std::to_string(::getpid()) + ".out";
  Write_File(input, postscript);
  Program_Call call;
  call.program = program;
  // What the PostScript program prints goes to standard error, so it reaches the exception's
  // message through `run.err`.
  call.args = {"-q",
               "-dSAFER",
               "-dBATCH",
               "-dNOPAUSE",
               "-sstdout=%stderr",
               "-sDEVICE=" + device,
               "-sOutputFile=" + output};
  call.args.insert(call.args.end(), options.begin(), options.end());
  call.args.push_back(input);
  const Program_Run run = Run_Program(call);
  // Read before the files are removed, and both are removed before the check, so the throw below
  // leaves neither behind.
  std::optional<std::string> made = Read_File(output);
  std::remove(input.c_str());
  std::remove(output.c_str());
  if (run.status != 0 || !made || made->empty()) {
    throw std::runtime_error("Ghostscript's " + device + " failed: " + run.err);
  }
  return *made;
}

std::string Jpeg_Of(int width, int height, int components,
                    const std::function<std::uint8_t(int x, int y, int component)>& sample,
                    bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // Starting from null and 0 makes libjpeg allocate the buffer itself; both variables are final
  // only after jpeg_finish_compress.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space and would overwrite quality and progression,
  // hence this order.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        // Samples are interleaved: with 3 components, x = 2 and c = 1 give index 7.
        row[static_cast<std::size_t>(x) * components + c] = sample(x, y, c);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(data), size);
  jpeg_destroy_compress(&info);
  // Destroying the compressor does not release the output buffer.
  std::free(data);
  return jpeg;
}

}  // namespace testing_support
