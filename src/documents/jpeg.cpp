// JPEG, decoded by libjpeg a row at a time (scaled down as it is decoded, since the grid needs few
// pixels) and printed as one page of the grid.
//
// libjpeg reports a fatal error by calling a function that must not return; as its manual
// advises, that function jumps back to where the decoding began. Everything the jump passes over
// is libjpeg's or ours without a destructor: what has one (the row, the grid) belongs to the
// caller of the jumping function.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/decoders.h"
#include "documents/page_grid.h"
#include "documents/pixels.h"

namespace documents {

namespace {

// What one decoding needs to reach from libjpeg's calls back.
struct Jpeg_Reading {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_source_mgr input;
  jpeg_progress_mgr progress;
  std::jmp_buf failed;
  char message[JMSG_LENGTH_MAX];
  Source* source;
  bool ended_early;  // the file ended before the image did
  unsigned char buffer[1 << 16];
};

// The most memory libjpeg may take for one image (a progressive image keeps all of its
// coefficients); a larger image is refused, as libjpeg has no backing store here.
constexpr long memory_limit = 128L << 20;
// The most scans a progressive image may have; far more than any encoder writes, and a bound on
// the work a small file can ask for.
constexpr int scan_limit = 1000;

Jpeg_Reading& Reading_Of(j_common_ptr info) {
  return *static_cast<Jpeg_Reading*>(info->client_data);
}

[[noreturn]] void Fail(j_common_ptr info) {
  Jpeg_Reading& reading = Reading_Of(info);
  (*info->err->format_message)(info, reading.message);
  std::longjmp(reading.failed, 1);
}

void Say_Nothing(j_common_ptr) {}  // warnings are not written to the standard error stream

void Watch_Progress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > scan_limit) {
    Jpeg_Reading& reading = Reading_Of(info);
    std::snprintf(reading.message, sizeof reading.message, "it has more than %d scans", scan_limit);
    std::longjmp(reading.failed, 1);
  }
}

void Start_Input(j_decompress_ptr) {}
void End_Input(j_decompress_ptr) {}

boolean Fill_Input(j_decompress_ptr info) {
  Jpeg_Reading& reading = Reading_Of(reinterpret_cast<j_common_ptr>(info));
  const std::size_t n = reading.source->Read(reading.buffer, sizeof reading.buffer);
  if (n == 0) {
    reading.ended_early = !reading.source->file.Failed();
    std::longjmp(reading.failed, 1);
  }
  info->src->next_input_byte = reading.buffer;
  info->src->bytes_in_buffer = n;
  return TRUE;
}

void Skip_Input(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& input = *info->src;
  while (static_cast<std::size_t>(count) > input.bytes_in_buffer) {
    count -= static_cast<long>(input.bytes_in_buffer);
    Fill_Input(info);
  }
  input.next_input_byte += count;
  input.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// The denominator of the scale that keeps at least eight pixels a cell each way.
unsigned Scale_For(JDIMENSION width, JDIMENSION height) {
  for (unsigned denominator = 8; denominator > 1; denominator /= 2) {
    if (width / denominator >= 8 * grid_columns && height / denominator >= 8 * grid_lines) {
      return denominator;
    }
  }
  return 1;
}

// Decodes the image into `grid`, a row at a time through `row`. Returns false after a fatal error
// of libjpeg (its message in reading.message). The objects with destructors are the caller's.
bool Decode_Into(Jpeg_Reading& reading, std::vector<unsigned char>& row,
                 std::optional<Page_Grid>& grid) {
  jpeg_decompress_struct& info = reading.info;
  if (setjmp(reading.failed)) return false;
  jpeg_read_header(&info, TRUE);
  if (std::uint64_t{info.image_width} * info.image_height > max_pixels) {
    std::snprintf(reading.message, sizeof reading.message,
                  "an image of %u by %u pixels is larger than a page can be", info.image_width,
                  info.image_height);
    return false;
  }
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: info.out_color_space = JCS_CMYK; break;
    default: info.out_color_space = JCS_RGB; break;
  }
  info.scale_num = 1;
  info.scale_denom = Scale_For(info.image_width, info.image_height);
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  const unsigned channels = static_cast<unsigned>(info.output_components);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > max_side ||
      info.output_height > max_side || channels == 0 || channels > max_channels) {
    std::snprintf(reading.message, sizeof reading.message, "it has no pixels to print");
    return false;
  }
  Ink_Model model = Ink_Model::light_mean;
  if (info.out_color_space == JCS_GRAYSCALE) model = Ink_Model::light_first;
  if (info.out_color_space == JCS_RGB && channels == 3) model = Ink_Model::light_rgb;
  // Adobe's CMYK JPEGs, the common kind, store each ink inverted: 255 is no ink.
  const bool inverted = info.out_color_space == JCS_CMYK && info.saw_Adobe_marker;
  if (info.out_color_space == JCS_CMYK && channels == 4) {
    model = inverted ? Ink_Model::light_mean : Ink_Model::ink_cmy_k;
  }
  const Pixel_Layout layout{
      .bits = 8, .channels = channels, .model = model, .pixel_bits = 8 * channels};
  grid.emplace(info.output_width, info.output_height, Full_Darkness(layout));
  row.resize(std::size_t{info.output_width} * channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      std::snprintf(reading.message, sizeof reading.message, "it ends before its last row");
      return false;
    }
    Add_Pixel_Row(*grid, layout, row.data());
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

platform::Status Decode_Jpeg(Source& source, const Text_Sink& sink, const Page_Selection& pages) {
  // Large: on the heap, not the stack of a worker's thread.
  auto reading = std::make_unique<Jpeg_Reading>();
  jpeg_decompress_struct& info = reading->info;
  info.err = jpeg_std_error(&reading->errors);
  reading->errors.error_exit = Fail;
  reading->errors.output_message = Say_Nothing;
  reading->source = &source;
  reading->message[0] = '\0';
  jpeg_create_decompress(&info);
  info.client_data = reading.get();
  info.mem->max_memory_to_use = memory_limit;
  reading->input = {};
  reading->input.init_source = Start_Input;
  reading->input.fill_input_buffer = Fill_Input;
  reading->input.skip_input_data = Skip_Input;
  reading->input.resync_to_restart = jpeg_resync_to_restart;
  reading->input.term_source = End_Input;
  info.src = &reading->input;
  reading->progress = {};
  reading->progress.progress_monitor = Watch_Progress;
  info.progress = &reading->progress;

  std::vector<unsigned char> row;
  std::optional<Page_Grid> grid;
  const bool decoded = Decode_Into(*reading, row, grid);
  jpeg_destroy_decompress(&info);
  if (source.file.Failed()) return source.file.Read_Failure();
  if (!decoded) {
    if (reading->ended_early) return Undecodable(Format::jpeg, "it ends before its image does");
    return Undecodable(Format::jpeg, reading->message);
  }
  // Its one page, when it is selected: the image is decoded whole either way, so that a damaged
  // one is refused whatever the job asks for.
  return pages.Has(1) ? sink(grid->Text()) : platform::Status();
}

}  // namespace documents
