// Any bytes as a text layer: the first bytes choose alignment, direction, box, caps, kerning, scales and
// runs, the rest is the text (made valid UTF-8). Layout never crashes, every position it reports lies on
// a character boundary of the text, and the layout renders (or refuses a raster that is too large).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "text/layout.hpp"
#include "text/render.hpp"

namespace {

bool on_boundary(const std::string& text, uint64_t pos) {
  return pos <= text.size() && (pos == text.size() || (uint8_t(text[pos]) & 0xC0) != 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  if (size < 8) return 0;
  static text::FontCollection fonts = text::new_font_collection();
  static text::LayoutContext context = text::new_layout_context();
  doc::TextContent c;
  c.text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data) + 8, size - 8));
  if (c.text.size() > 4000) return 0;
  doc::ParagraphStyle para;
  para.align = doc::TextAlign(data[0] % 7);
  para.direction = doc::TextDirection(data[1] % 3);
  para.first_line_indent_pt = float(int8_t(data[2]));
  para.start_indent_pt = float(data[3] % 64);
  doc::CharStyle a, b;
  a.font_family = data[4] & 1 ? "JetBrains Mono" : "Inter";
  a.caps = doc::Caps(data[4] >> 1 & 3 ? (data[4] >> 1) % 3 : 0);
  a.kerning = doc::Kerning(data[5] % 3);
  a.kern = float(int8_t(data[5]));
  a.horizontal_scale = float(data[6]) / 64.0f;
  a.size_pt = 1.0f + float(data[7] % 48);
  b = a;
  b.underline = true;
  b.tracking = 100;
  const uint64_t split = c.text.empty() ? 0 : data[2] % (c.text.size() + 1);
  uint64_t cut = split;
  while (!on_boundary(c.text, cut)) --cut;
  c.runs = {{cut, a}, {c.text.size() - cut, b}};
  c.paragraphs = {{c.text.size(), para}};
  if (data[3] & 0x80) c.shape = doc::TextShape(doc::TextShape::Box{0, 0, float(data[6]), float(data[7]) * 4});
  const text::TextLayout layout = text::layout_text(context, fonts, c, 72);
  for (const text::LayoutCluster& cl : layout.clusters)
    if (!on_boundary(c.text, cl.text_start) || !on_boundary(c.text, cl.text_end)) __builtin_trap();
  for (const text::LayoutLine& l : layout.lines)
    if (!on_boundary(c.text, l.text_start) || !on_boundary(c.text, l.text_end)) __builtin_trap();
  (void)text::layout_hit_test(layout, float(data[6]), float(data[7]));
  (void)text::render_text_pixels(layout, {}, {}, true, std::nullopt);
  return 0;
}
