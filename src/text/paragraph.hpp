// The paragraph engine under the layout: one paragraph string, styled by ranges, is split into runs of
// one style, font and direction (fonts chosen from each style's family stack by what they map), shaped
// with HarfBuzz, broken into lines at ICU's line-break opportunities and aligned. Private to the module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "doc/text_style.hpp"
#include "text/layout.hpp"
#include "text/shaping_font.hpp"

namespace qv::text {

struct EngineGlyph {
  uint32_t id = 0;
  uint32_t cluster = 0;  // index into the run's clusters
  float advance = 0, dx = 0, dy = 0;  // pixels; letter spacing and justification in the advance
};

struct EngineCluster {
  uint32_t start = 0, end = 0;  // paragraph string bytes
  float advance = 0;
  bool space = false;  // U+0020 or U+00A0 only
  bool has_glyph = false;
};

// One engine run: one style, one font, one direction. Glyphs in visual order, clusters logical.
struct EngineRun {
  uint32_t start = 0, end = 0;
  size_t props = 0;  // index of its RunStyleProperties
  std::shared_ptr<ShapingFont> font;
  float size_px = 0;
  bool rtl = false;
  uint8_t level = 0;
  float skew_deg = 0;
  bool synthetic_bold = false;
  float ascent = 0, descent = 0;  // pixels, positive
  float underline_offset = 0, underline_size = 0, strike_offset = 0, strike_size = 0;  // upwards
  std::vector<EngineGlyph> glyphs;
  std::vector<EngineCluster> clusters;
  std::vector<int> last_glyph;   // per cluster, its visually last glyph (-1 for none)
  std::vector<int> first_glyph;  // per cluster, its visually first glyph (-1 for none)
};

// A run's part of one line.
struct EnginePiece {
  uint32_t run = 0;
  uint32_t first_cluster = 0, cluster_count = 0;  // logical cluster range of the run
  float offset = 0;  // x of the piece's visual start, alignment and indent included
  float advance = 0;
};

struct EngineLine {
  uint32_t start = 0, end = 0;  // paragraph string bytes
  std::vector<EnginePiece> pieces;  // visual order
  float width = 0;   // advance without trailing white space (W)
  float offset = 0;  // indent plus alignment shift (O)
  float ascent = 0, descent = 0;
};

struct EngineParagraph {
  std::vector<EngineRun> runs;
  std::vector<EngineLine> lines;
};

enum class EngineAlign : uint8_t { Left, Center, Right, Justify };

struct ParagraphRequest {
  std::string text;                           // the paragraph string
  std::vector<RunStyleProperties> props;      // [0] is the default
  std::vector<std::pair<uint32_t, size_t>> style_starts;  // (byte, props index), ascending
  std::function<bool(uint32_t)> is_boundary;  // a character start of the layer's own text
  std::optional<float> width;                 // none: break only where the text forces it
  float first_indent = 0;
  EngineAlign align = EngineAlign::Left;
};

EngineParagraph shape_paragraph(LayoutContext& context, FontCollection& fonts, const ParagraphRequest& request);

// The paragraphs the context shaped last, by everything their shaping reads (the request but its
// boundary test, which follows from its text, and the fonts' generation), so that laying a text out
// again after an edit shapes only the paragraphs the edit touched. Bounded by what the entries hold.
struct ShapedParagraphs {
  struct Entry {
    ParagraphRequest request;  // without is_boundary
    uint64_t fonts_generation = 0;
    std::shared_ptr<const EngineParagraph> shaped;
    uint64_t used = 0;
    size_t bytes = 0;  // the request's text and the shaped runs and lines
  };
  std::unordered_multimap<uint64_t, Entry> entries;
  uint64_t clock = 0;
  size_t bytes = 0;
};
inline constexpr size_t kShapedParagraphBytes = size_t(32) << 20;

// shape_paragraph through the context's ShapedParagraphs: the same paragraph, shared.
std::shared_ptr<const EngineParagraph> shape_paragraph_cached(LayoutContext& context, FontCollection& fonts,
                                                              const ParagraphRequest& request);

// The pixels of a font unit of `font` at `size_px`.
inline float font_unit_px(const ShapingFont& font, float size_px) { return size_px / font.upem; }

}  // namespace qv::text
