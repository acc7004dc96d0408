// The document decoders against what their libraries do alone, each pair side by side in one run:
//   - a PDF's text: netprinter --estimate of a 200-page PDF (its text extracted by poppler, then
//     laid out) against poppler's own pdftotext writing the same text, both as programs started
//     afresh; and, for information, the decoder in process against the same pdftotext;
//   - a raster page: an A4 page at 300 dpi (sRGB, and 8-bit gray) decoded and reduced to the grid
//     against libcups reading the same page alone (its header, then every row).
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "against_floor.h"
#include "documents/document.h"
#include "support/process.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

namespace {

const char* const pdftotext = "/usr/bin/pdftotext";

// A letter of 200 pages of 50 lines, made once.
const std::string& Long_Pdf() {
  static const std::string path = [] {
    std::vector<std::vector<std::string>> pages(200);
    int line_number = 0;
    for (auto& lines : pages) {
      for (int i = 0; i < 50; ++i, ++line_number) {
        lines.push_back("Line " + std::to_string(line_number) +
                        " of the long letter, with words (and some more words) to read.");
      }
    }
    testing_support::Write_File(
        "bench_letter.pdf", testing_support::Pdf_Of(testing_support::Text_Pages_PostScript(pages)));
    return std::string("bench_letter.pdf");
  }();
  return path;
}

// Runs a program on the PDF; the size of its standard output, or 0 when it failed.
std::size_t Run(const std::string& program, const std::vector<std::string>& args) {
  testing_support::Program_Call call;
  call.program = program;
  call.args = args;
  const testing_support::Program_Run run = testing_support::Run_Program(call);
  if (run.status != 0) return 0;
  return run.out.empty() ? 1 : run.out.size();
}

std::size_t Pdftotext() { return Run(pdftotext, {"-enc", "UTF-8", Long_Pdf(), "/dev/null"}); }

void BM_Pdf_Text_Program(benchmark::State& state) {
  if (::access(pdftotext, X_OK) != 0) {
    state.SkipWithError("pdftotext is missing: apt-get install poppler-utils");
    return;
  }
  const std::string program = testing_support::Program_Path();
  bench::Against_Floor(
      state, Pdftotext,
      [&] {
        return Run(program, {"--estimate", Long_Pdf()});
      },
      "output_bytes");
}
BENCHMARK(BM_Pdf_Text_Program)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Pdf_Text_In_Process(benchmark::State& state) {
  if (::access(pdftotext, X_OK) != 0) {
    state.SkipWithError("pdftotext is missing: apt-get install poppler-utils");
    return;
  }
  bench::Against_Floor(
      state, Pdftotext,
      [&]() -> std::size_t {
        std::size_t bytes = 0;
        const platform::Status decoded = documents::Decode_Document(
            Long_Pdf(), documents::Format::pdf, [&](std::string_view text) {
              bytes += text.size();
              return platform::Status();
            });
        return decoded.Ok() ? bytes : 0;
      },
      "text_bytes");
}
BENCHMARK(BM_Pdf_Text_In_Process)->Unit(benchmark::kMillisecond)->UseManualTime();

// An A4 page at 300 dpi (2480 by 3508 pixels) with text, a gray band and a black box, made once
// for each set of Ghostscript options.
std::string A4_Page(const std::string& name, const std::vector<std::string>& options) {
  const std::string path = "bench_page_" + name + ".pwg";
  std::string postscript =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Courier findfont 12 scalefont setfont\n";
  for (int y = 800; y > 40; y -= 14) {
    postscript += "40 " + std::to_string(y) + " moveto (A page of raster, line " +
                  std::to_string(y) + ") show\n";
  }
  postscript += "0.5 setgray 300 100 moveto 550 100 lineto 550 400 lineto 300 400 lineto fill\n";
  postscript += "0 setgray 320 500 moveto 520 500 lineto 520 700 lineto 320 700 lineto fill\n";
  postscript += "showpage\n";
  std::vector<std::string> all = {"-r300"};
  all.insert(all.end(), options.begin(), options.end());
  testing_support::Write_File(path, testing_support::Ghostscript("pwgraster", postscript, all));
  return path;
}

const std::string& Rgb_Page() {
  static const std::string path = A4_Page("rgb", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=8"});
  return path;
}
const std::string& Gray_Page() {
  static const std::string path = A4_Page("gray", {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"});
  return path;
}

// libcups reading the page alone: the header, then every row into one buffer.
std::size_t Read_With_Libcups(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  std::size_t bytes = 0;
  cups_page_header2_t header;
  static std::vector<unsigned char> row;
  while (raster && cupsRasterReadHeader2(raster, &header)) {
    row.resize(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) == 0) break;
      bytes += header.cupsBytesPerLine;
    }
    benchmark::DoNotOptimize(row.data());
  }
  if (raster) cupsRasterClose(raster);
  ::close(fd);
  return bytes;
}

std::size_t Decode_Page(const std::string& path) {
  std::size_t bytes = 0;
  const platform::Status decoded =
      documents::Decode_Document(path, documents::Format::pwg_raster, [&](std::string_view text) {
        bytes += text.size();
        return platform::Status();
      });
  return decoded.Ok() ? bytes : 0;
}

void BM_Raster_Page_Rgb(benchmark::State& state) {
  const std::string& path = Rgb_Page();
  bench::Against_Floor(
      state, [&] { return Read_With_Libcups(path); }, [&] { return Decode_Page(path); },
      "text_bytes");
}
BENCHMARK(BM_Raster_Page_Rgb)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Raster_Page_Gray(benchmark::State& state) {
  const std::string& path = Gray_Page();
  bench::Against_Floor(
      state, [&] { return Read_With_Libcups(path); }, [&] { return Decode_Page(path); },
      "text_bytes");
}
BENCHMARK(BM_Raster_Page_Gray)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
