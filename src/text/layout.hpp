// Laid-out text: every glyph of a text layer placed in text space (pixels, x right, y down), the font
// runs, lines (columns in vertical text) with baselines and extents, underline and strikethrough bars,
// and the clusters carets move by. Text positions are byte offsets into the layer's UTF-8 text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/text_content.hpp"
#include "text/font_collection.hpp"
#include "text/run_styles.hpp"

namespace qv::text {

struct LayoutRun {
  FontBytes font;            // the font file, shared with the collection
  uint64_t font_id = 0;      // identity of the font data
  uint32_t face_index = 0;
  std::vector<int16_t> coords;  // normalised variation coordinates, 2.14
  float size_px = 0;
  float skew_deg = 0;        // synthetic slant asked for by font matching
  bool synthetic_bold = false;
};

struct LayoutGlyph {
  uint32_t run = 0;
  uint32_t glyph = 0;
  float x = 0, y = 0;  // origin on the baseline
  uint32_t style = 0;
  uint8_t orientation = 0;  // 0 horizontal; vertical text: 1 upright, 2 turned clockwise
};

struct LayoutDecoration {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t style = 0;
};

struct LayoutLine {
  uint64_t text_start = 0, text_end = 0;  // terminators and direction marks never included
  uint32_t paragraph = 0;
  float baseline = 0;
  float start = 0, end = 0;  // from the first glyph to the end of the last non-space glyph
  float ascent = 0, descent = 0;
};

struct LayoutCluster {
  uint64_t text_start = 0, text_end = 0;
  uint32_t line = 0;
  float position = 0, advance = 0;
  bool rtl = false;
};

struct TextLayout {
  std::vector<LayoutRun> runs;
  std::vector<LayoutGlyph> glyphs;
  std::vector<LayoutDecoration> decorations;
  std::vector<LayoutLine> lines;
  std::vector<LayoutCluster> clusters;
  std::vector<doc::CharStyle> styles;  // per character run, PostScript names resolved
  float scale = 1.0f;                  // pixels per point
  bool vertical = false;
  bool truncated = false;              // paragraph text that did not fit its box
};

// Lays out a text content at a resolution (dots per inch; 0 or less means one pixel per point). The
// caller holds `global_fonts` (or owns both arguments) for the whole call. Never fails.
TextLayout layout_text(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                       float resolution);

// A layout shared by everyone who asks for the same text laid out the same way while the context
// remembers it, so that the edit which draws a layer and the window which puts the caret on it lay the
// revision out once. A remembered layout answers only a content equal in everything layout_text reads
// (text, base style, runs, paragraphs, shape, orientation), at the same resolution, with the same fonts
// (generation and fallbacks): it never stands for another content. `made` says whether this call laid
// the text out. The caller holds `global_fonts` (or owns both arguments).
struct SharedTextLayout {
  std::shared_ptr<const TextLayout> layout;
  bool made = false;
};
inline constexpr size_t kRememberedLayouts = 4;
SharedTextLayout shared_layout_text(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                                    float resolution);

// The kerning the reader sees between the character at byte `caret` and the next one, in thousandths of
// an em of the first character's size: the text laid out as it is and again with kerning off for the
// first character. Nothing at the end of the text, next to a line break, across lines, in right-to-left
// text or where the sizes give no finite value.
std::optional<float> kerning_at_caret(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                                      float resolution, uint64_t caret);

// Queries of the type tool, in the lines' own coordinates.
struct TextBounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const TextBounds&, const TextBounds&) = default;
};
struct CaretGeometry {
  float x = 0, top = 0, bottom = 0;
  friend bool operator==(const CaretGeometry&, const CaretGeometry&) = default;
};
std::optional<TextBounds> layout_text_bounds(const TextLayout& layout);
uint64_t layout_hit_test(const TextLayout& layout, float x, float y);
CaretGeometry layout_caret_position(const TextLayout& layout, uint64_t position);
// The line a caret at text byte `position` is drawn on: the line of the cluster that starts there (so a
// caret at a soft wrap belongs to the line after it), else the first line holding the position (a line's
// end), else the last line. 0 for a layout without lines.
size_t layout_caret_line(const TextLayout& layout, uint64_t position);
// The last place a caret on line `line` stays drawn on it: the line's end, or at a soft wrap (where the
// end is drawn as the next line's start) the start of the line's last cluster.
uint64_t layout_line_caret_end(const TextLayout& layout, size_t line);

}  // namespace qv::text
