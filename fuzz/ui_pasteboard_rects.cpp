// Artboards of any rectangles (the 32-bit ends included) over a document of any size up to the side
// limit: the pasteboard rectangles lie inside the document, never overlap, and with the boards clipped
// to the document they cover every pixel exactly once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_take.hpp"
#include "ui/canvas/overlays/artboard_marks.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small sides keep the pixel check cheap; the boards' own edges range over all of int32.
  const uint32_t w = 1 + fuzz::take<uint8_t>(data, size) % 64, h = 1 + fuzz::take<uint8_t>(data, size) % 64;
  doc::Document d = doc::new_document("f", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  std::vector<geom::Rect> boards;
  while (size >= 16 && boards.size() < 64) {
    geom::Rect r;
    r.x0 = fuzz::take<int32_t>(data, size);
    r.y0 = fuzz::take<int32_t>(data, size);
    r.x1 = fuzz::take<int32_t>(data, size);
    r.y1 = fuzz::take<int32_t>(data, size);
    // Mostly near the document, so boards meet and overlap; now and then anywhere in the range.
    if ((r.x0 & 3) != 0) {
      r.x0 %= 80, r.y0 %= 80, r.x1 %= 80, r.y1 %= 80;
    }
    doc::GroupContent g;
    g.artboard = doc::Artboard{r, {}, ""};
    d.layers.push_back(doc::new_layer("b", std::move(g)));
    boards.push_back(r);
  }
  std::vector<ui::DocRect> out;
  ui::pasteboard_doc_rects(d, out);
  // 1: under a board (boards may overlap one another); 2: pasteboard, which meets no board and no
  // other pasteboard rectangle.
  std::vector<uint8_t> cover(static_cast<size_t>(w) * h, 0);
  for (const geom::Rect& b : boards)
    for (int64_t y = std::max<int64_t>(b.y0, 0); y < std::min<int64_t>(b.y1, h); ++y)
      for (int64_t x = std::max<int64_t>(b.x0, 0); x < std::min<int64_t>(b.x1, w); ++x)
        cover[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = 1;
  for (const ui::DocRect& r : out) {
    if (!(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= int64_t{w} && r.y1 <= int64_t{h} && r.x0 < r.x1 && r.y0 < r.y1)) std::abort();
    for (int64_t y = r.y0; y < r.y1; ++y)
      for (int64_t x = r.x0; x < r.x1; ++x) {
        uint8_t& c = cover[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
        if (c != 0) std::abort();
        c = 2;
      }
  }
  for (uint8_t c : cover)
    if (c == 0) std::abort();
  return 0;
}
