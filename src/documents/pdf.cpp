// PDF, read by poppler: the text of each page in reading order, each page's text ending with a
// form feed (poppler's own page break, or one added where it gives none), so that the pages are
// separated by a form feed and the text is the very text that poppler's pdftotext writes. A PDF
// with no text at all (a scan) is rendered instead, a page at a time at a low resolution, and each
// page reduced to the grid as a raster page is.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "documents/decoders.h"
#include "documents/page_grid.h"
#include "documents/pixels.h"

namespace documents {

namespace {

// The longest side, in pixels, of a page rendered for the grid: ample for ten columns and nine
// lines, and a bound on the memory a huge page can ask for.
constexpr double rendered_side = 720;
constexpr double points_per_inch = 72;

void Say_Nothing(const std::string&, void*) {}

// poppler writes its complaints about a damaged file to the standard error stream unless told
// otherwise, once for the process.
void Quiet_Poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(Say_Nothing, nullptr); });
}

bool Has_Text(const poppler::byte_array& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
  });
}

platform::Status Render_Pages(poppler::document& document, const Text_Sink& sink,
                              const Page_Selection& selected) {
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  const int pages = document.pages();
  for (int index = 0; index < pages && index < selected.Last(); ++index) {
    if (!selected.Has(index + 1)) continue;
    const std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) return Undecodable(Format::pdf, "page " + std::to_string(index + 1) + " is missing");
    const poppler::rectf box = page->page_rect();
    const double longest = std::max(box.width(), box.height());
    if (!(longest > 0)) {
      return Undecodable(Format::pdf, "page " + std::to_string(index + 1) + " has no size");
    }
    const double resolution = rendered_side * points_per_inch / longest;
    const poppler::image image = renderer.render_page(page.get(), resolution, resolution);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() <= 0 ||
        image.height() <= 0 || static_cast<std::uint32_t>(image.width()) > max_side ||
        static_cast<std::uint32_t>(image.height()) > max_side) {
      return Undecodable(Format::pdf, "page " + std::to_string(index + 1) + " does not render");
    }
    const Pixel_Layout layout{
        .bits = 8, .channels = 1, .model = Ink_Model::light_first, .pixel_bits = 8};
    Page_Grid grid(static_cast<std::uint32_t>(image.width()),
                   static_cast<std::uint32_t>(image.height()), Full_Darkness(layout));
    const auto* pixels = reinterpret_cast<const unsigned char*>(image.const_data());
    for (int y = 0; y < image.height(); ++y) {
      Add_Pixel_Row(grid, layout, pixels + static_cast<std::size_t>(y) * image.bytes_per_row());
    }
    if (platform::Status taken = sink(grid.Text()); !taken.Ok()) return taken;
  }
  return platform::Status();
}

}  // namespace

platform::Status Decode_Pdf(Source& source, const Text_Sink& sink, const Page_Selection& selected) {
  Quiet_Poppler();
  // poppler opens the file by its descriptor's name, so it reads the very file that was opened
  // and checked here, and reads it as it needs: the document is never held whole.
  const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(
      "/proc/self/fd/" + std::to_string(source.file.Descriptor())));
  if (!document) return Undecodable(Format::pdf, "poppler cannot open it");
  if (document->is_locked()) return Undecodable(Format::pdf, "it is locked by a password");
  const int pages = document->pages();
  if (pages <= 0) return Undecodable(Format::pdf, "it has no page");
  // Pages without text are held back (they are blank at most) until a page with text shows that
  // the document has text; a document without any is rendered instead. Of a selection, only its
  // pages are looked at: a selection of pages without text is rendered.
  std::string held;
  bool text_found = false;
  for (int index = 0; index < pages && index < selected.Last(); ++index) {
    if (!selected.Has(index + 1)) continue;
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) return Undecodable(Format::pdf, "page " + std::to_string(index + 1) + " is missing");
    const poppler::byte_array text =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    held.append(text.data(), text.size());
    if (held.empty() || held.back() != page_end) held += page_end;
    if (!text_found && !Has_Text(text)) continue;
    text_found = true;
    if (platform::Status taken = sink(held); !taken.Ok()) return taken;
    held.clear();
  }
  if (!text_found) return Render_Pages(*document, sink, selected);
  if (!held.empty()) return sink(held);
  return platform::Status();
}

}  // namespace documents
