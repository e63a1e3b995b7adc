// The content of a text layer: UTF-8 text with its placement, frame and rendering options, and the
// character and paragraph runs that style it. Run lengths count bytes of `text`; stored run lists may be
// out of step with the text and are read through text_runs_for_text / paragraph_runs_for_text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doc/effects.hpp"
#include "doc/text_style.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::doc {

struct TextRun {
  uint64_t len = 0;
  CharStyle style;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct ParagraphRun {
  uint64_t len = 0;
  ParagraphStyle style;
  friend bool operator==(const ParagraphRun&, const ParagraphRun&) = default;
};

struct TextShape {
  struct Point {
    friend constexpr bool operator==(const Point&, const Point&) = default;
  };
  struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    friend constexpr bool operator==(const Box&, const Box&) = default;
  };
  std::variant<Point, Box> value;

  TextShape() = default;
  TextShape(Point v) : value(v) {}
  TextShape(Box v) : value(v) {}
  friend bool operator==(const TextShape&, const TextShape&) = default;
};

enum class TextOrientation : uint8_t { Horizontal, Vertical };
enum class TextAntialias : uint8_t { None, Sharp, Crisp, Strong, Smooth, Windows, WindowsLcd };

struct TextWarp {
  std::string style = "none";  // a warp style name; "none" means no warp
  float value = 0;
  float horizontal_distortion = 0;
  float vertical_distortion = 0;
  bool horizontal = true;
  friend bool operator==(const TextWarp&, const TextWarp&) = default;
};

struct TextContent {
  std::string text;
  std::string font_family;  // for text without a character run
  float size_pt = 12.0f;
  color::Color color = kOpaqueBlack;
  geom::Affine transform;
  std::optional<raster::Surface> cache;  // cached raster; tiles shared between copies
  SharedBytes psd_raw;                   // type-layer descriptor kept from a PSD file
  std::vector<TextRun> runs;
  std::vector<ParagraphRun> paragraphs;
  TextShape shape;
  TextOrientation orientation = TextOrientation::Horizontal;
  TextAntialias antialias = TextAntialias::Sharp;
  std::optional<TextWarp> warp;
  friend bool operator==(const TextContent&, const TextContent&) = default;
};

// The character style of text without runs: the content's family, size and colour, the rest default.
CharStyle content_default_char_style(const TextContent& content);
// Copies the first run's family, size and colour into the content's base fields (none without runs).
void sync_text_base_style(TextContent& content);

// Run lists that cover `text` exactly: lengths add up to its byte length, boundaries fall on UTF-8
// character boundaries, and there is at least one run (a run of length 0 for empty text).
std::vector<ParagraphRun> paragraph_runs_for_text(const TextContent& content);
std::vector<TextRun> text_runs_for_text(const TextContent& content);

}  // namespace qv::doc
