// Documents made for the decoders' tests, benchmarks and fuzz corpora, from nothing but a few
// parameters: PDF and PWG or Apple raster from a PostScript program by Ghostscript, JPEG by
// libjpeg. Each maker throws std::runtime_error when it cannot make the document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A PostScript program that shows each page's lines in 12-point Courier from the top left, one
// page a list.
std::string Text_Pages_PostScript(const std::vector<std::vector<std::string>>& pages);

// A PostScript program of pages `width` by `height` points, each painted all over in the gray of
// its entry (0 black, 1 white), with nothing else on it.
std::string Gray_Pages_PostScript(const std::vector<double>& grays, int width = 72,
                                  int height = 72);

// What Ghostscript's `device` makes of `postscript`, with `options` added to its command line
// (a resolution, a color space).
std::string Ghostscript(const std::string& device, const std::string& postscript,
                        const std::vector<std::string>& options = {});

inline std::string Pdf_Of(const std::string& postscript) {
  return Ghostscript("pdfwrite", postscript);
}
// PWG raster at 72 dpi, 8-bit gray unless `options` say otherwise.
inline std::string Pwg_Of(const std::string& postscript, std::vector<std::string> options = {}) {
  options.insert(options.begin(), "-r72");
  return Ghostscript("pwgraster", postscript, options);
}

// A JPEG of `width` by `height` pixels of `components` samples (1 gray, 3 RGB), each sample
// `sample(x, y, component)`.
std::string Jpeg_Of(int width, int height, int components,
                    const std::function<std::uint8_t(int x, int y, int component)>& sample,
                    bool progressive = false);

}  // namespace testing_support
