// Text rasterisation: warp parameters, pixel bounds, and the drawing of the text tile by tile (per-colour
// coverage passes composited), whole or over the layer's last drawing.
#include "text/render.hpp"

#include <hb-ot.h>
#include <hb.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/hash.hpp"
#include "base/text.hpp"
#include "color/color.hpp"
#include "color/display_convert.hpp"
#include "text/coverage.hpp"
#include "text/outline.hpp"
#include "text/shaping_font.hpp"

namespace qv::text {

namespace {

// A warped segment is cut into pieces no longer than a sixteenth of the warp's smaller half size (at
// least half a pixel), at most 256, and each piece end goes through the warp and the output transform.
template <class F>
void warped_pieces(const geom::WarpParams& warp, const geom::Affine& out, geom::Point p0, geom::Point p1, F&& f) {
  const uint32_t n = warped_segment_pieces(warp, p0, p1);
  geom::Point prev = out.apply(geom::warp_style_point(warp, p0.x, p0.y));
  f(prev, prev, true);
  for (uint32_t i = 1; i <= n; ++i) {
    const double t = double(i) / n;
    const geom::Point q =
        out.apply(geom::warp_style_point(warp, p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y)));
    f(prev, q, false);
    prev = q;
  }
}

struct WarpedRasterSink {
  CoverageRasterizer& r;
  const geom::WarpParams& warp;
  geom::Affine out;
  void segment(geom::Point p, geom::Point q) {
    warped_pieces(warp, out, p, q, [&](geom::Point a, geom::Point b, bool first) {
      if (!first) rasterizer_draw_line(r, a, b);
    });
  }
};

struct WarpedBoundsSink {
  BoundsBox& box;
  const geom::WarpParams& warp;
  geom::Affine out;
  void segment(geom::Point p, geom::Point q) {
    warped_pieces(warp, out, p, q, [&](geom::Point, geom::Point b, bool) { box.add(b); });
  }
};

std::vector<geom::Point> bold_offsets(const TextLayout& layout, const LayoutGlyph& g) {
  const LayoutRun& run = layout.runs[g.run];
  if (!layout.styles[g.style].faux_bold && !run.synthetic_bold) return {{0, 0}};
  const float d = run.size_px * 0.018f;
  const float k[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0.7f, 0.7f}, {-0.7f, -0.7f}, {0.7f, -0.7f}, {-0.7f, 0.7f}};
  std::vector<geom::Point> out;
  for (const auto& o : k) out.push_back({double(o[0] * d), double(o[1] * d)});
  return out;
}

// Saturating conversion of a rounded coordinate, the margin applied first in 64 bits.
int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

bool same_color(const color::Color& a, const color::Color& b) {
  return a.mode == b.mode && a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2] && a.c[3] == b.c[3] &&
         a.alpha == b.alpha;
}

}  // namespace

geom::Affine glyph_matrix(const TextLayout& layout, const LayoutGlyph& g, float upem, geom::Point bold_offset) {
  const LayoutRun& run = layout.runs[g.run];
  const doc::CharStyle& st = layout.styles[g.style];
  const double hs = st.horizontal_scale > 0 ? double(st.horizontal_scale) : 1.0;
  const double vs = st.vertical_scale > 0 ? double(st.vertical_scale) : 1.0;
  const float theta = run.skew_deg + (st.faux_italic ? 12.0f : 0.0f);
  const double k = std::tan(double(theta) * 0.017453292519943295) * vs;
  const double s = double(st.baseline_shift_pt) * double(layout.scale);
  const double gx = double(g.x) + bold_offset.x, gy = double(g.y) + bold_offset.y;
  geom::Affine m;
  if (g.orientation == 0)
    m = {{hs, 0, k, -vs, gx, gy - s}};
  else if (g.orientation == 1)
    m = {{hs, 0, k, -vs, gx + s, gy}};
  else
    m = {{0, hs, vs, k, gx + s, gy}};
  const double unit = double(run.size_px) / double(upem);
  return m.then_after(geom::Affine::scale(unit, unit));
}

uint32_t warped_segment_pieces(const geom::WarpParams& warp, geom::Point p0, geom::Point p1) {
  const double m = std::isnan(warp.half.y) ? warp.half.x : std::min(warp.half.x, warp.half.y);
  const double step = std::isnan(m) ? 0.5 : std::max(m * 0.0625, 0.5);
  const double nf = std::ceil(std::hypot(p1.x - p0.x, p1.y - p0.y) / step);
  return !(nf >= 1) ? 1 : nf > 256 ? 256 : uint32_t(nf);
}

bool text_warp_style_drawn(std::string_view name) {
  const std::optional<geom::WarpStyle> style = geom::parse_warp_style(name);
  return style && *style != geom::WarpStyle::None && *style != geom::WarpStyle::Custom &&
         name == geom::warp_style_key(*style);
}

std::optional<geom::WarpParams> text_warp_params(const doc::TextWarp& warp, const TextBounds& bounds) {
  if (!text_warp_style_drawn(warp.style)) return std::nullopt;
  const std::optional<geom::WarpStyle> style = geom::parse_warp_style(warp.style);
  const double x0 = bounds.x0, y0 = bounds.y0, x1 = bounds.x1, y1 = bounds.y1;
  const double hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
  if (!(hw > 0 && hh > 0)) return std::nullopt;
  geom::WarpParams p;
  p.bend = geom::clamp_warp_percent(warp.value);
  p.h = geom::clamp_warp_percent(warp.horizontal_distortion);
  p.v = geom::clamp_warp_percent(warp.vertical_distortion);
  if (p.bend == 0 && p.h == 0 && p.v == 0) return std::nullopt;
  p.center = {(x0 + x1) / 2, (y0 + y1) / 2};
  p.half = {hw, hh};
  p.style = *style;
  p.vertical = !warp.horizontal;
  return p;
}

std::optional<TextBounds> text_warp_bounds(const TextLayout& layout) {
  const std::optional<TextBounds> b = layout_text_bounds(layout);
  if (!b || !layout.vertical) return b;
  return TextBounds{-b->y1, b->x0, -b->y0, b->x1};
}

namespace {

// --- What is drawn ----------------------------------------------------------------------------------
// A drawing is a list of inks: each glyph (with its faux-bold copies) and each underline or strike bar.
// An ink's pixels depend only on its key, the drawing's settings and the tile they fall in, so two
// drawings with the same settings differ only in the tiles that an ink of one and not of the other
// touches: that is what lets a changed text be drawn again over its last drawing tile by tile.

// The drawing fields of a layout run and of a character style, compared by value (floats by their bits).
struct InkFace {
  FontBytes font;
  uint32_t face_index = 0;
  std::vector<int16_t> coords;
  float size_px = 0, skew_deg = 0;
  bool synthetic_bold = false;
  friend bool operator==(const InkFace& a, const InkFace& b) {
    return a.font == b.font && a.face_index == b.face_index && a.coords == b.coords &&
           std::bit_cast<uint32_t>(a.size_px) == std::bit_cast<uint32_t>(b.size_px) &&
           std::bit_cast<uint32_t>(a.skew_deg) == std::bit_cast<uint32_t>(b.skew_deg) &&
           a.synthetic_bold == b.synthetic_bold;
  }
};

InkFace ink_face(const LayoutRun& run) {
  return {run.font, run.face_index, run.coords, run.size_px, run.skew_deg, run.synthetic_bold};
}

struct InkStyle {
  std::array<uint32_t, 4> scales{};  // horizontal, vertical, baseline shift, colour pass
  bool faux_italic = false, faux_bold = false;
  friend bool operator==(const InkStyle&, const InkStyle&) = default;
};

// The colours of a layout in the order their passes are drawn: first use in the styles.
std::vector<color::Color> color_passes(const TextLayout& layout) {
  std::vector<color::Color> passes;
  for (const doc::CharStyle& s : layout.styles)
    if (std::none_of(passes.begin(), passes.end(),
                     [&](const color::Color& c) { return same_color(c, s.color); }))
      passes.push_back(s.color);
  return passes;
}

uint32_t pass_of(const std::vector<color::Color>& passes, const color::Color& c) {
  return uint32_t(
      std::find_if(passes.begin(), passes.end(), [&](const color::Color& p) { return same_color(p, c); }) -
      passes.begin());
}

InkStyle ink_style(const doc::CharStyle& s, uint32_t pass) {
  return {{std::bit_cast<uint32_t>(s.horizontal_scale), std::bit_cast<uint32_t>(s.vertical_scale),
           std::bit_cast<uint32_t>(s.baseline_shift_pt), pass},
          s.faux_italic,
          s.faux_bold};
}

// An ink by value: face and style are indices into the drawing's tables.
struct InkKey {
  uint32_t face = 0, style = 0, glyph = 0;
  uint8_t bar = 0, orientation = 0;
  std::array<uint32_t, 4> at{};  // bits of x, y (a glyph's origin) or of x0, y0, x1, y1 (a bar)
  friend bool operator==(const InkKey&, const InkKey&) = default;
};

struct InkKeyHash {
  size_t operator()(const InkKey& k) const {
    uint64_t h = base::splitmix64(uint64_t(k.face) << 32 | k.style);
    h = base::splitmix64(h ^ (uint64_t(k.glyph) << 16 | uint64_t(k.bar) << 8 | k.orientation));
    h = base::splitmix64(h ^ (uint64_t(k.at[0]) << 32 | k.at[1]));
    return size_t(base::splitmix64(h ^ (uint64_t(k.at[2]) << 32 | k.at[3])));
  }
};

// Where a glyph without warp is drawn: in a frame of its own, its origin in document pixels split into
// an integer corner and the rest, so that its outline's coordinates there depend on its shape and on
// that fraction alone. Moved by whole pixels, it then draws the very same coverage, moved.
struct InkFrame {
  bool own = false;  // bars, warped text and glyphs at positions past any pixel are drawn in the document's
  int64_t x = 0, y = 0;
  geom::Point frac{};
};

struct Ink {
  InkKey key;
  uint32_t source = 0;  // the glyph's or the bar's index in the layout
  uint32_t pass = 0;
  InkFrame frame;
  BoundsBox box;    // unrounded pixels
  geom::Rect rect;  // the pixels it may touch, with a pixel of margin
};

}  // namespace

// What a row of a tile is drawn from, hashed: the inks that cross it, in the tile's drawing order, each by
// its shape and its position relative to the row and the tile's left edge (two independent 64-bit
// mixes). kNoInk: no ink crosses the row (it is transparent); kUncopied: an ink crosses it that is not
// drawn in a frame of its own (a bar, a glyph past any pixel), whose pixels depend on where it lies.
struct RowSignature {
  uint64_t a = 0, b = 0;
  friend bool operator==(const RowSignature&, const RowSignature&) = default;
};
inline constexpr RowSignature kNoInk{0, 0}, kUncopied{0, 1};
struct TileRows {
  std::array<RowSignature, raster::kTileSize> row;
};

// What a drawing was made of, kept with the tiles' version: every ink with its box and the drawing's
// settings. Its faces keep their fonts alive, so the addresses in its keys stay those fonts'.
struct TextDrawingMemo {
  uint64_t version = 0;  // the tiles' version of the surface the drawing produced
  geom::Affine transform;
  raster::PixelFormat format;
  bool anti_alias = true;
  uint32_t scale_bits = 0;
  std::vector<color::Color> passes;
  std::vector<InkFace> faces;
  std::vector<InkStyle> styles;
  struct Entry {
    BoundsBox box;
    geom::Rect rect;
    uint32_t count = 0;
  };
  std::unordered_map<InkKey, Entry, InkKeyHash> inks;
  // Per tile drawn, each row's signature: what its pixels follow from (see row_signatures).
  std::map<raster::TileKey, std::shared_ptr<const TileRows>> rows;
};

namespace {

// Walks the ink: a glyph's outline, once per faux-bold copy, into the pens `glyph_pen(glyph, offset)`
// makes for the copy at that offset, a bar's four edges into `bar_edge(p, q)` in text space.
template <class GlyphPen, class BarEdge>
void walk_ink(const TextLayout& layout, const Ink& ink, const ShapingFont* font, GlyphPen&& glyph_pen,
              BarEdge&& bar_edge) {
  if (ink.key.bar) {
    const LayoutDecoration& d = layout.decorations[ink.source];
    const geom::Point c[4] = {{d.x0, d.y0}, {d.x1, d.y0}, {d.x1, d.y1}, {d.x0, d.y1}};
    for (int i = 0; i < 4; ++i) bar_edge(c[i], c[(i + 1) % 4]);
    return;
  }
  if (!font) return;
  const LayoutGlyph& g = layout.glyphs[ink.source];
  for (const geom::Point offset : bold_offsets(layout, g)) {
    auto pen = glyph_pen(g, offset);
    draw_glyph_outline(font->font, g.glyph, pen);
    pen.close();
  }
}

// The largest origin a glyph is drawn in a frame of its own at: well inside the range where its integer
// part and the rest are exact.
constexpr double kMaxFramedOrigin = 0x1p30;

InkFrame glyph_frame(const TextLayout& layout, const LayoutGlyph& g, float upem,
                     const geom::Affine& transform) {
  const geom::Affine p = transform.then_after(glyph_matrix(layout, g, upem, {0, 0}));
  const double x = p.m[4], y = p.m[5];
  if (!(std::abs(x) < kMaxFramedOrigin) || !(std::abs(y) < kMaxFramedOrigin)) return {};
  const double fx = std::floor(x), fy = std::floor(y);
  return {true, int64_t(fx), int64_t(fy), {x - fx, y - fy}};
}

// Font units to the glyph's own frame moved by -shift (whole pixels), for its faux-bold copy at `bold`.
// The linear part is the document matrix's, which the glyph's shape settles; the translation is built
// from the origin's fraction and the shape alone, never from the position, so that the glyph moved by
// whole pixels gets the same matrix bit for bit.
geom::Affine framed_matrix(const TextLayout& layout, const LayoutGlyph& g, float upem,
                           const geom::Affine& transform, const InkFrame& frame, geom::Point bold,
                           geom::Point shift) {
  geom::Affine m = transform.then_after(glyph_matrix(layout, g, upem, {0, 0}));
  const auto& t = transform.m;
  m.m[4] = frame.frac.x + (t[0] * bold.x + t[2] * bold.y) - shift.x;
  m.m[5] = frame.frac.y + (t[1] * bold.x + t[3] * bold.y) - shift.y;
  return m;
}

// The pixels the ink touches with a pixel's margin around them. The margin is applied before
// saturating, so a box at the ends of the i32 range stays ordered.
geom::Rect margined_pixel_rect(const BoundsBox& box) {
  if (box.empty) return {};
  return {saturate_i32(std::floor(box.x0) - 1), saturate_i32(std::floor(box.y0) - 1),
          saturate_i32(std::ceil(box.x1) + 1), saturate_i32(std::ceil(box.y1) + 1)};
}

// The pixels of a box measured in a frame whose origin is (x, y), whole pixels, saturated.
geom::Rect moved_rect(const geom::Rect& r, int64_t x, int64_t y) {
  if (r.empty()) return r;
  return {saturate_i32(double(r.x0 + x)), saturate_i32(double(r.y0 + y)), saturate_i32(double(r.x1 + x)),
          saturate_i32(double(r.y1 + y))};
}

struct InkExtent {
  BoundsBox box;    // unrounded document pixels
  geom::Rect rect;  // with the margin: an ink in a frame of its own takes its frame's rect, moved
};

// The ink's extent: every point of its flattened outline, in document pixels.
InkExtent ink_extent(const TextLayout& layout, const Ink& ink, const ShapingFont* font,
                     const geom::Affine& transform, const std::optional<geom::WarpParams>& warp) {
  BoundsBox box;
  if (warp) {
    WarpedBoundsSink sink{box, *warp, transform};
    walk_ink(
        layout, ink, font,
        [&](const LayoutGlyph& g, geom::Point bold) {
          return FlatteningPen<WarpedBoundsSink>{sink, glyph_matrix(layout, g, font->upem, bold)};
        },
        [&](geom::Point p, geom::Point q) { sink.segment(p, q); });
    return {box, margined_pixel_rect(box)};
  }
  BoundsSink sink{box};
  if (ink.frame.own) {
    walk_ink(
        layout, ink, font,
        [&](const LayoutGlyph& g, geom::Point bold) {
          return BoundsPen{sink, framed_matrix(layout, g, font->upem, transform, ink.frame, bold, {0, 0})};
        },
        [](geom::Point, geom::Point) {});
    InkExtent out{box, moved_rect(margined_pixel_rect(box), ink.frame.x, ink.frame.y)};
    if (!box.empty) {
      const double x = double(ink.frame.x), y = double(ink.frame.y);
      out.box = {false, box.x0 + x, box.y0 + y, box.x1 + x, box.y1 + y};
    }
    return out;
  }
  walk_ink(
      layout, ink, font,
      [&](const LayoutGlyph& g, geom::Point bold) {
        return BoundsPen{sink, transform.then_after(glyph_matrix(layout, g, font->upem, bold))};
      },
      [&](geom::Point p, geom::Point) { box.add(transform.apply(p)); });
  return {box, margined_pixel_rect(box)};
}

// Adds the ink's coverage to the rasteriser of the tile at `area`, whose grid starts `top` rows down
// the tile: an ink in a frame of its own from its rect's corner at that cell offset, any other through
// `to_grid` (text space to the tile's pixels, `transform` then the tile's corner taken off), so that
// its rows are those of the whole tile wherever the grid starts.
void rasterize_ink(CoverageRasterizer& r, const TextLayout& layout, const Ink& ink, const ShapingFont* font,
                   const geom::Rect& area, int32_t top, const geom::Affine& transform,
                   const geom::Affine& to_grid, const std::optional<geom::WarpParams>& warp) {
  r.ox = 0;
  r.oy = -top;
  if (warp) {
    WarpedRasterSink sink{r, *warp, to_grid};
    walk_ink(
        layout, ink, font,
        [&](const LayoutGlyph& g, geom::Point bold) {
          return FlatteningPen<WarpedRasterSink>{sink, glyph_matrix(layout, g, font->upem, bold)};
        },
        [&](geom::Point p, geom::Point q) { sink.segment(p, q); });
    return;
  }
  RasterSink sink{r};
  if (ink.frame.own) {
    // The frame moved to the rect's corner, whose coordinates then start at about a pixel.
    const geom::Point shift{double(int64_t(ink.rect.x0) - ink.frame.x),
                            double(int64_t(ink.rect.y0) - ink.frame.y)};
    r.ox = int32_t(int64_t(ink.rect.x0) - area.x0);
    r.oy = int32_t(int64_t(ink.rect.y0) - area.y0 - top);
    walk_ink(
        layout, ink, font,
        [&](const LayoutGlyph& g, geom::Point bold) {
          return RasterPen{sink, framed_matrix(layout, g, font->upem, transform, ink.frame, bold, shift)};
        },
        [](geom::Point, geom::Point) {});
    return;
  }
  walk_ink(
      layout, ink, font,
      [&](const LayoutGlyph& g, geom::Point bold) {
        return RasterPen{sink, to_grid.then_after(glyph_matrix(layout, g, font->upem, bold))};
      },
      [&](geom::Point p, geom::Point q) { rasterizer_draw_line(r, to_grid.apply(p), to_grid.apply(q)); });
}

void add_box(BoundsBox& into, const BoundsBox& b) {
  if (b.empty) return;
  into.add({b.x0, b.y0});
  into.add({b.x1, b.y1});
}

std::string whole_pixels(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// The inks of a layout with the tables their keys index and the faces opened for drawing. Keys index
// `faces` and `styles`, which start as a memo's tables when one is given, so that equal inks of the two
// drawings have equal keys.
// Drawings go on over a memo's tables only while they stay this small; past it a text is drawn whole and
// its memo starts tables of its own.
constexpr size_t kMaxCarriedTable = 256;

struct InkList {
  std::vector<InkFace> faces;
  std::vector<InkStyle> styles;
  std::vector<std::shared_ptr<ShapingFont>> fonts;  // per face
  std::vector<Ink> inks;
};

template <class T>
uint32_t intern(std::vector<T>& table, T value) {
  const auto it = std::find(table.begin(), table.end(), value);
  if (it != table.end()) return uint32_t(it - table.begin());
  table.push_back(std::move(value));
  return uint32_t(table.size() - 1);
}

InkList list_inks(const TextLayout& layout, const std::vector<color::Color>& passes,
                  const TextDrawingMemo* memo, const geom::Affine& transform,
                  const std::optional<geom::WarpParams>& warp) {
  InkList out;
  if (memo) {
    out.faces = memo->faces;
    out.styles = memo->styles;
  }
  std::vector<uint32_t> run_face(layout.runs.size()), style_of(layout.styles.size());
  for (size_t r = 0; r < layout.runs.size(); ++r) run_face[r] = intern(out.faces, ink_face(layout.runs[r]));
  for (size_t s = 0; s < layout.styles.size(); ++s)
    style_of[s] = intern(out.styles, ink_style(layout.styles[s], pass_of(passes, layout.styles[s].color)));
  // Faces are opened once each (a layout has a run per line piece, all of a few faces); the carried
  // faces that this layout does not use are never drawn and stay closed.
  out.fonts.resize(out.faces.size());
  std::vector<uint8_t> used(out.faces.size(), 0);
  for (const uint32_t f : run_face) used[f] = 1;
  for (size_t f = 0; f < out.faces.size(); ++f)
    if (used[f])
      out.fonts[f] = open_shaping_font(out.faces[f].font, out.faces[f].face_index, out.faces[f].coords);
  out.inks.reserve(layout.glyphs.size() + layout.decorations.size());
  for (size_t i = 0; i < layout.glyphs.size(); ++i) {
    const LayoutGlyph& g = layout.glyphs[i];
    Ink ink;
    ink.key = {run_face[g.run], style_of[g.style],
               g.glyph,         0,
               g.orientation,   {std::bit_cast<uint32_t>(g.x), std::bit_cast<uint32_t>(g.y), 0, 0}};
    ink.source = uint32_t(i);
    ink.pass = out.styles[ink.key.style].scales[3];
    if (!warp)
      if (const ShapingFont* font = out.fonts[ink.key.face].get())
        ink.frame = glyph_frame(layout, g, font->upem, transform);
    out.inks.push_back(ink);
  }
  for (size_t i = 0; i < layout.decorations.size(); ++i) {
    const LayoutDecoration& d = layout.decorations[i];
    Ink ink;
    ink.key = {0,
               style_of[d.style],
               0,
               1,
               0,
               {std::bit_cast<uint32_t>(d.x0), std::bit_cast<uint32_t>(d.y0), std::bit_cast<uint32_t>(d.x1),
                std::bit_cast<uint32_t>(d.y1)}};
    ink.source = uint32_t(i);
    ink.pass = out.styles[ink.key.style].scales[3];
    out.inks.push_back(ink);
  }
  return out;
}

// A total order of inks by value, the order a tile draws them in, so that a tile's coverage sums come
// out the same whatever order the layout lists its inks in.
bool ink_before(const InkList& list, const Ink& a, const Ink& b) {
  if (a.pass != b.pass) return a.pass < b.pass;
  const auto plain = [](const Ink& i) {
    return std::tuple(i.key.bar, i.key.at[1], i.key.at[0], i.key.at[3], i.key.at[2], i.key.glyph,
                      i.key.orientation);
  };
  if (plain(a) != plain(b)) return plain(a) < plain(b);
  // Bars (underlines, strikethroughs) have no face: their face index names nothing in the list.
  if (a.key.bar == 0) {
    const InkFace &fa = list.faces[a.key.face], &fb = list.faces[b.key.face];
    const auto face = [](const InkFace& f) {
      return std::tuple(uintptr_t(f.font.get()), f.face_index, std::bit_cast<uint32_t>(f.size_px),
                        std::bit_cast<uint32_t>(f.skew_deg), f.synthetic_bold);
    };
    if (face(fa) != face(fb)) return face(fa) < face(fb);
    if (fa.coords != fb.coords) return fa.coords < fb.coords;
  }
  const InkStyle &sa = list.styles[a.key.style], &sb = list.styles[b.key.style];
  return std::tuple(sa.scales, sa.faux_italic, sa.faux_bold) <
         std::tuple(sb.scales, sb.faux_italic, sb.faux_bold);
}

// How a drawing turns coverage into pixels.
struct DrawSettings {
  const TextLayout& layout;
  const InkList& list;
  geom::Affine transform;
  raster::PixelFormat format;  // with alpha
  bool anti_alias = true;
  const std::optional<geom::WarpParams>& warp;
  struct Pass {
    std::array<float, 5> value{};
    size_t channels = 0;
    float opacity = 0;
  };
  std::vector<Pass> passes;
};

std::vector<DrawSettings::Pass> pass_values(const std::vector<color::Color>& colors,
                                            raster::PixelFormat format) {
  const size_t n = raster::channel_count(format.mode);
  std::vector<DrawSettings::Pass> out;
  for (const color::Color& pass : colors) {
    DrawSettings::Pass p;
    p.channels = n;
    if (pass.mode == format.mode) {
      for (size_t j = 0; j < n && j < 4; ++j) p.value[j] = pass.c[j];
    } else {
      const color::Rgb rgb = color::color_to_rgb(pass);
      raster::PixelFormat plain = format;
      plain.alpha = false;
      const color::PixelSamples px = color::rgba_to_pixel(plain, {rgb[0], rgb[1], rgb[2], 1.0f});
      p.channels = std::min<size_t>(n, px.count);
      for (size_t j = 0; j < p.channels; ++j) p.value[j] = px[j];
    }
    p.opacity = std::clamp(std::isnan(pass.alpha) ? 0.0f : pass.alpha, 0.0f, 1.0f);
    out.push_back(p);
  }
  return out;
}

// A thread's buffers for drawing tiles, kept between tiles.
struct TileScratch {
  CoverageRasterizer r;
  std::vector<uint8_t> inside, rows;
  std::vector<uint32_t> from, to, drawn_before;
  std::vector<float> composite;
};

// Whether every byte is zero, eight at a time.
bool all_zero(std::span<const uint8_t> bytes) {
  size_t i = 0;
  for (; i + 64 <= bytes.size(); i += 64) {
    uint64_t w[8];
    std::memcpy(w, bytes.data() + i, 64);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) return false;
  }
  for (; i < bytes.size(); ++i)
    if (bytes[i]) return false;
  return true;
}

// How each row of a tile is made: drawn from its inks, or copied from a row of the drawing the tile is
// drawn over (`source`: that row's bytes, null where that drawing left it transparent), or left
// transparent because no ink crosses it.
enum class RowMade : uint8_t { Transparent, Drawn, Copied };
struct TilePlan {
  std::array<RowMade, raster::kTileSize> how{};
  std::array<const uint8_t*, raster::kTileSize> source{};
};

// Draws one tile of the text from the inks that touch it (`inks`, indices into the list, in drawing
// order), the rows `plan` says (all, without one). Each colour's coverage is summed on a grid from the
// tile's top-left corner to past the inks' right edges, so an ink's edges left of the tile still count
// and none is clamped on the right, each row's sum from its own cells; the colours are composited in
// pass order, and only inside the inks' own boxes (with their margin), where alone a glyph puts
// coverage: the rounding left in the running sums elsewhere stays out. So a row's pixels follow from the
// inks that cross it alone, and a glyph in a frame of its own gives the same rows wherever it is moved
// by whole pixels. Nothing when no pixel of the tile holds anything.
raster::SharedTile draw_tile(const DrawSettings& s, raster::TileKey key, const std::vector<uint32_t>& inks,
                             const TilePlan* plan, TileScratch& scratch) {
  const geom::Rect area = raster::tile_area(key);
  if (area.empty() || inks.empty()) return {};
  int64_t right = area.x1;
  for (const uint32_t i : inks) right = std::max<int64_t>(right, s.list.inks[i].rect.x1);
  const uint32_t gw = uint32_t(right - area.x0 + 2), gh = uint32_t(area.height());
  const size_t n = raster::channel_count(s.format.mode), stride = n + 1;
  const size_t tw = size_t(area.width());
  // Each row's first and last column inside an ink: a row no ink crosses is transparent.
  std::vector<uint32_t>& from = scratch.from;
  std::vector<uint32_t>& to = scratch.to;
  from.assign(gh, uint32_t(tw));
  to.assign(gh, 0);
  for (const uint32_t i : inks) {
    const geom::Rect part = geom::rect_intersect(s.list.inks[i].rect, area);
    const auto x0 = uint32_t(part.x0 - area.x0), x1 = uint32_t(part.x1 - area.x0);
    for (int64_t y = part.y0; y < part.y1; ++y) {
      const size_t row = size_t(y - area.y0);
      from[row] = std::min(from[row], x0);
      to[row] = std::max(to[row], x1);
    }
  }
  // The rows drawn, and how many come before each, so that an ink crossing none of them is skipped.
  std::vector<uint8_t>& rows = scratch.rows;
  rows.resize(gh);
  for (size_t y = 0; y < gh; ++y) rows[y] = from[y] < to[y] && (!plan || plan->how[y] == RowMade::Drawn);
  std::vector<uint32_t>& before = scratch.drawn_before;
  before.assign(gh + 1, 0);
  for (size_t y = 0; y < gh; ++y) before[y + 1] = before[y] + rows[y];
  std::vector<float>& px = scratch.composite;
  bool any = false;
  if (before[gh] > 0) {
    // Inside the inks' own rects, on the rows drawn.
    std::vector<uint8_t>& inside = scratch.inside;
    inside.resize(tw * size_t(gh));
    px.resize(tw * size_t(gh) * stride);
    for (size_t y = 0; y < gh; ++y)
      if (rows[y]) {
        std::memset(inside.data() + y * tw, 0, tw);
        std::memset(px.data() + y * tw * stride, 0, tw * stride * sizeof(float));
      }
    for (const uint32_t i : inks) {
      const geom::Rect part = geom::rect_intersect(s.list.inks[i].rect, area);
      const auto x0 = uint32_t(part.x0 - area.x0), x1 = uint32_t(part.x1 - area.x0);
      for (int64_t y = part.y0; y < part.y1; ++y)
        if (rows[size_t(y - area.y0)]) std::memset(inside.data() + size_t(y - area.y0) * tw + x0, 1, x1 - x0);
    }
    // The grid spans the rows from the first drawn to the last: rows being summed apart, the rest need
    // no cells.
    uint32_t lo = 0, hi = gh;
    while (!rows[lo]) ++lo;
    while (!rows[hi - 1]) --hi;
    const geom::Affine to_grid =
        geom::Affine::translate(-double(area.x0), -double(area.y0)).then_after(s.transform);
    CoverageRasterizer& r = scratch.r;
    for (size_t k = 0; k < inks.size();) {
      const uint32_t pass = s.list.inks[inks[k]].pass;
      if (!reset_coverage_rasterizer(r, gw, hi - lo)) throw std::bad_alloc();
      for (; k < inks.size() && s.list.inks[inks[k]].pass == pass; ++k) {
        const Ink& ink = s.list.inks[inks[k]];
        const geom::Rect part = geom::rect_intersect(ink.rect, area);
        if (part.empty() || before[size_t(part.y1 - area.y0)] == before[size_t(part.y0 - area.y0)]) continue;
        rasterize_ink(r, s.layout, ink, ink.key.bar ? nullptr : s.list.fonts[ink.key.face].get(), area,
                      int32_t(lo), s.transform, to_grid, s.warp);
      }
      std::vector<float> coverage = rasterizer_accumulate(std::move(r), rows.data() + lo);
      const DrawSettings::Pass& p = s.passes[pass];
      for (size_t y = lo; y < hi; ++y) {
        if (!rows[y]) continue;
        const float* cov = coverage.data() + (y - lo) * gw;
        const uint8_t* in = inside.data() + y * tw;
        float* out = px.data() + y * tw * stride;
        for (size_t x = from[y]; x < to[y]; ++x) {
          if (!in[x]) continue;
          const float c = cov[x];
          const float a = s.anti_alias ? c * p.opacity : (c >= 0.5f ? p.opacity : 0.0f);
          if (!(a > 0)) continue;
          float* o = out + size_t(x) * stride;
          for (size_t j = 0; j < p.channels; ++j) o[j] = p.value[j] * a + o[j] * (1 - a);
          o[n] = a + o[n] * (1 - a);
        }
      }
      r.accumulation = std::move(coverage);
    }
    for (size_t y = 0; y < gh; ++y) {
      if (!rows[y]) continue;
      for (size_t x = from[y]; x < to[y]; ++x) {
        float* o = px.data() + (y * tw + x) * stride;
        const float a = o[n];
        if (!(a > 0)) continue;
        any = true;
        for (size_t j = 0; j < n; ++j) o[j] = std::clamp(o[j] / a, 0.0f, 1.0f);
      }
    }
  }
  const auto copied = [&](size_t y) { return plan && plan->how[y] == RowMade::Copied; };
  bool copies = false;
  for (size_t y = 0; y < gh && !copies; ++y) copies = copied(y) && plan->source[y];
  if (!any && !copies) return {};
  raster::SharedTile tile = raster::SharedTile::uninitialised(raster::tile_byte_size(s.format));
  const std::span<uint8_t> bytes = raster::unshare_tile(tile);
  const size_t row_bytes = size_t(raster::kTileSize) * raster::bytes_per_pixel(s.format);
  // Rows drawn are encoded from the composite in runs; the others are copied, or zero (a transparent
  // pixel's every sample encodes as zero).
  for (size_t y = 0; y < gh;) {
    if (!rows[y]) {
      const uint8_t* src = copied(y) ? plan->source[y] : nullptr;
      if (src)
        std::memcpy(bytes.data() + y * row_bytes, src, row_bytes);
      else
        std::memset(bytes.data() + y * row_bytes, 0, row_bytes);
      ++y;
      continue;
    }
    size_t end = y + 1;
    while (end < gh && rows[end]) ++end;
    const geom::Rect part{area.x0, int32_t(area.y0 + int64_t(y)), area.x1, int32_t(area.y0 + int64_t(end))};
    raster::encode_tile_part(s.format, bytes, area, part, px.data() + y * tw * stride, tw * stride);
    y = end;
  }
  // A tile whose pixels all come out transparent is left out, as the surface keeps no default tiles.
  if (all_zero(bytes)) return {};
  return tile;
}

// --- Rows that moved ------------------------------------------------------------------------------
// A row's pixels follow from the inks crossing it, in the tile's order, each by its shape and by where
// it lies relative to the row and the tile's left edge, as long as each of them is drawn in a frame of
// its own. Two rows with the same inks so placed are the same bytes: a line of text moved down by whole
// pixels is copied from the drawing it moved in instead of drawn again.

// The hash of an ink's shape: everything its frame's coordinates follow from (face, style and so the
// colour pass, glyph, orientation, the origin's fraction). The settings of the drawing are checked
// apart, before anything is drawn over.
RowSignature shape_signature(const Ink& ink) {
  const uint64_t words[4] = {
      uint64_t(ink.key.face) << 32 | ink.key.style, uint64_t(ink.key.glyph) << 8 | ink.key.orientation,
      std::bit_cast<uint64_t>(ink.frame.frac.x), std::bit_cast<uint64_t>(ink.frame.frac.y)};
  RowSignature h{0x243f6a8885a308d3ull, 0x13198a2e03707344ull};
  for (const uint64_t w : words) {
    h.a = base::splitmix64(h.a ^ w);
    h.b = base::splitmix64((h.b + w) * 0xff51afd7ed558ccdull);
  }
  return h;
}

// Each row's signature in the tile at `area` from its inks in drawing order (`shapes` per ink).
void row_signatures(const InkList& list, const std::vector<RowSignature>& shapes,
                    const std::vector<uint32_t>& order, const geom::Rect& area, TileRows& out) {
  std::array<uint8_t, raster::kTileSize> crossed{}, uncopied{};
  out.row.fill(RowSignature{0x452821e638d01377ull, 0xbe5466cf34e90c6cull});
  for (const uint32_t i : order) {
    const Ink& ink = list.inks[i];
    const geom::Rect part = geom::rect_intersect(ink.rect, area);
    if (part.empty()) continue;
    const RowSignature shape = shapes[i];
    const uint64_t across = uint64_t(uint32_t(int64_t(ink.rect.x0) - area.x0)) << 32;
    for (int64_t y = part.y0; y < part.y1; ++y) {
      const size_t row = size_t(y - area.y0);
      crossed[row] = 1;
      if (!ink.frame.own) {
        uncopied[row] = 1;
        continue;
      }
      const uint64_t at = across | uint32_t(y - ink.rect.y0);
      RowSignature& h = out.row[row];
      h.a = base::splitmix64(std::rotl(h.a, 23) ^ shape.a ^ at);
      h.b = base::splitmix64((std::rotl(h.b, 41) + (shape.b ^ at)) * 0xc4ceb9fe1a85ec53ull);
    }
  }
  for (size_t y = 0; y < out.row.size(); ++y) {
    RowSignature& h = out.row[y];
    if (!crossed[y])
      h = kNoInk;
    else if (uncopied[y])
      h = kUncopied;
    else if (h == kNoInk || h == kUncopied)
      h.b |= 2;
  }
}

// A column of tiles' rows by signature, the row (document y) that has it: open addressing over a
// power-of-two table, kNoInk marking a free slot.
class RowsBySignature {
 public:
  void add(const RowSignature& sig, int32_t y) {
    size_t i = size_t(sig.a) & mask_;
    while (!(slots_[i].sig == kNoInk)) {
      if (slots_[i].sig == sig) return;
      i = (i + 1) & mask_;
    }
    slots_[i] = {sig, y};
  }
  const int32_t* find(const RowSignature& sig) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = size_t(sig.a) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].sig == sig) return &slots_[i].y;
      if (slots_[i].sig == kNoInk) return nullptr;
    }
  }
  // Room for `count` rows, at most half the slots full.
  void reserve(size_t count) {
    size_t n = 16;
    while (n < 2 * count) n *= 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
  }

 private:
  struct Slot {
    RowSignature sig = kNoInk;
    int32_t y = 0;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// The rows of a drawing's tiles in column `tx` that copies can come from.
RowsBySignature rows_of_column(const TextDrawingMemo& memo, int32_t tx) {
  RowsBySignature out;
  const auto first = memo.rows.lower_bound(raster::TileKey{tx, std::numeric_limits<int32_t>::min()});
  size_t count = 0;
  for (auto it = first; it != memo.rows.end() && it->first.tx == tx; ++it) count += raster::kTileSize;
  out.reserve(count);
  for (auto it = first; it != memo.rows.end() && it->first.tx == tx; ++it) {
    const int64_t y0 = raster::tile_area(it->first).y0;
    for (size_t y = 0; y < it->second->row.size(); ++y) {
      const RowSignature& sig = it->second->row[y];
      if (!(sig == kNoInk) && !(sig == kUncopied)) out.add(sig, int32_t(y0 + int64_t(y)));
    }
  }
  return out;
}

void add_tiles_of(std::vector<raster::TileKey>& keys, const geom::Rect& rect) {
  if (rect.empty()) return;
  const raster::TileKey a = raster::tile_key_of(rect.x0, rect.y0),
                        b = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
  for (int32_t ty = a.ty; ty <= b.ty; ++ty)
    for (int32_t tx = a.tx; tx <= b.tx; ++tx) keys.push_back({tx, ty});
}

struct Drawing {
  RenderedText text;
  std::shared_ptr<TextDrawingMemo> memo;
};

// The one drawing path: every tile of the bounds, or, over `previous` as `memo` recorded it, the tiles
// where the two drawings' inks differ (an ink of one that the other lacks, or not as many times). The
// rest of `previous` is shared as it is.
base::expected<Drawing, std::string> draw_text(const TextLayout& layout, const geom::Affine& transform,
                                               raster::PixelFormat format, bool anti_alias,
                                               const std::optional<geom::WarpParams>& warp,
                                               const TextDrawingMemo* memo, const raster::Surface* previous,
                                               bool remember) {
  raster::PixelFormat out_format = format;
  out_format.alpha = true;
  const std::vector<color::Color> passes = color_passes(layout);
  const uint32_t scale_bits = std::bit_cast<uint32_t>(layout.scale);
  // Over a drawing only when everything but the inks is drawn as it was: the warp follows the bounds of
  // the whole text, so a warped text is drawn whole.
  const bool over = memo && previous && !warp && previous->tiles.version() == memo->version &&
                    memo->faces.size() < kMaxCarriedTable && memo->styles.size() < kMaxCarriedTable &&
                    previous->format == out_format && memo->format == out_format &&
                    std::all_of(previous->default_pixel.begin(), previous->default_pixel.end(),
                                [](uint8_t b) { return b == 0; }) &&
                    memo->transform == transform && memo->anti_alias == anti_alias &&
                    memo->scale_bits == scale_bits && memo->passes.size() == passes.size() &&
                    std::equal(passes.begin(), passes.end(), memo->passes.begin(), same_color);
  InkList list = list_inks(layout, passes, over ? memo : nullptr, transform, warp);
  std::vector<uint8_t> fresh(list.inks.size(), 1);  // inks the memo does not hold
  if (over)
    for (size_t i = 0; i < list.inks.size(); ++i)
      if (const auto it = memo->inks.find(list.inks[i].key); it != memo->inks.end()) {
        list.inks[i].box = it->second.box;
        list.inks[i].rect = it->second.rect;
        fresh[i] = 0;
      }
  // The boxes of new inks are measured in parallel: measuring flattens every outline. Only those are
  // handed to the pool: a key that changes one glyph of a long text (or none the box shows) then wakes
  // no thread, where a loop over every ink would set the whole pool spinning for nothing. The caller
  // holds the font lock, so the pool's threads must not take up an outer task (another drawing)
  // meanwhile.
  std::vector<uint32_t> to_measure;
  for (uint32_t i = 0; i < list.inks.size(); ++i)
    if (fresh[i]) to_measure.push_back(i);
  std::atomic<bool> failed{false};
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t(0), to_measure.size(), [&](size_t m) {
      Ink& ink = list.inks[to_measure[m]];
      try {
        const InkExtent e =
            ink_extent(layout, ink, ink.key.bar ? nullptr : list.fonts[ink.key.face].get(), transform, warp);
        ink.box = e.box;
        ink.rect = e.rect;
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    });
  });
  if (failed) return base::unexpected(std::string("not enough memory to draw the text"));
  BoundsBox ink;
  geom::Rect bounds;  // the inks' rects: a rect measured in a glyph's own frame is not the box's, rounded
  for (const Ink& i : list.inks) {
    add_box(ink, i.box);
    bounds = geom::rect_union(bounds, i.rect);
  }

  Drawing out;
  out.text = {{}, raster::new_surface(out_format), {}};
  if (!ink.empty) {
    // Measured before the box is cut to the i32 range: ink far past it (a huge size) would otherwise
    // saturate to a box of no width and draw a blank layer.
    const double span_x = std::ceil(ink.x1) - std::floor(ink.x0) + 2,
                 span_y = std::ceil(ink.y1) - std::floor(ink.y0) + 2;
    if (span_x * span_y > double(kMaxTextRasterPixels))
      return base::unexpected("the text would cover " + whole_pixels(span_x) + " x " + whole_pixels(span_y) +
                              " pixels, more than the 268435456 a text layer can hold");
  }

  // What the drawing will remember, whose counts also tell which inks changed.
  std::unordered_map<InkKey, TextDrawingMemo::Entry, InkKeyHash> next;
  if (remember || over) {
    next.reserve(list.inks.size());
    for (const Ink& i : list.inks) {
      TextDrawingMemo::Entry& e = next[i.key];
      e.box = i.box;
      e.rect = i.rect;
      ++e.count;
    }
  }

  // The tiles to draw.
  std::vector<raster::TileKey> dirty;
  if (over) {
    for (const auto& [key, entry] : next)
      if (const auto it = memo->inks.find(key); it == memo->inks.end() || it->second.count != entry.count)
        add_tiles_of(dirty, entry.rect);
    for (const auto& [key, entry] : memo->inks)
      if (!next.contains(key)) add_tiles_of(dirty, entry.rect);
  } else {
    add_tiles_of(dirty, bounds);
  }
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());

  // Each tile's inks, in drawing order.
  std::vector<std::vector<uint32_t>> tile_inks(dirty.size());
  for (uint32_t i = 0; i < list.inks.size(); ++i) {
    const geom::Rect& r = list.inks[i].rect;
    if (r.empty()) continue;
    const raster::TileKey a = raster::tile_key_of(r.x0, r.y0), b = raster::tile_key_of(r.x1 - 1, r.y1 - 1);
    for (int32_t tx = a.tx; tx <= b.tx; ++tx) {
      auto at = std::lower_bound(dirty.begin(), dirty.end(), raster::TileKey{tx, a.ty});
      for (; at != dirty.end() && at->tx == tx && at->ty <= b.ty; ++at)
        tile_inks[size_t(at - dirty.begin())].push_back(i);
    }
  }

  const DrawSettings settings{
      layout, list, transform, out_format, anti_alias, warp, pass_values(passes, out_format)};
  std::vector<RowSignature> shapes(list.inks.size());
  for (size_t i = 0; i < list.inks.size(); ++i)
    if (list.inks[i].frame.own) shapes[i] = shape_signature(list.inks[i]);
  // Over a drawing, the rows of its tile columns that dirty tiles may copy, one table per column.
  std::vector<int32_t> columns;
  for (const raster::TileKey& k : dirty)
    if (columns.empty() || columns.back() != k.tx) columns.push_back(k.tx);  // dirty is sorted by column
  std::vector<RowsBySignature> column_rows(over ? columns.size() : 0);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t(0), column_rows.size(), [&](size_t c) {
      try {
        column_rows[c] = rows_of_column(*memo, columns[c]);
      } catch (const std::bad_alloc&) {
        column_rows[c] = {};  // no copies in that column: its rows are drawn
      }
    });
  });
  const size_t row_bytes = size_t(raster::kTileSize) * raster::bytes_per_pixel(out_format);
  std::vector<raster::SharedTile> drawn(dirty.size());
  std::vector<std::shared_ptr<TileRows>> signatures(dirty.size());
  std::atomic<uint64_t> rows_drawn{0}, rows_copied{0};
  tbb::enumerable_thread_specific<TileScratch> scratch;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t(0), dirty.size(), [&](size_t t) {
      std::vector<uint32_t>& order = tile_inks[t];
      std::sort(order.begin(), order.end(),
                [&](uint32_t a, uint32_t b) { return ink_before(list, list.inks[a], list.inks[b]); });
      try {
        const geom::Rect area = raster::tile_area(dirty[t]);
        auto sig = std::make_shared<TileRows>();
        row_signatures(list, shapes, order, area, *sig);
        TilePlan plan;
        uint64_t drawn_here = 0, copied_here = 0;
        const RowsBySignature* column =
            over ? &column_rows[size_t(std::lower_bound(columns.begin(), columns.end(), dirty[t].tx) -
                                       columns.begin())]
                 : nullptr;
        // A row copied from row y' is most often followed by the one from y' + 1 (a line moved whole):
        // that row's signature is read first, before the table's search.
        std::optional<int32_t> last;
        const TileRows* last_tile = nullptr;
        raster::TileKey last_key{};
        const auto signature_of = [&](int32_t y) -> const RowSignature* {
          const raster::TileKey k = raster::tile_key_of(area.x0, y);
          if (!last_tile || !(k == last_key)) {
            const auto it = memo->rows.find(k);
            last_tile = it == memo->rows.end() ? nullptr : it->second.get();
            last_key = k;
          }
          return last_tile ? &last_tile->row[size_t(y - raster::tile_area(k).y0)] : nullptr;
        };
        for (size_t y = 0; y < plan.how.size(); ++y) {
          const RowSignature& h = sig->row[y];
          if (h == kNoInk) continue;
          std::optional<int32_t> from;
          if (column && !(h == kUncopied)) {
            if (last && *last < std::numeric_limits<int32_t>::max())
              if (const RowSignature* next = signature_of(*last + 1); next && *next == h) from = *last + 1;
            if (!from)
              if (const int32_t* found = column->find(h)) from = *found;
          }
          last = from;
          if (!from) {
            plan.how[y] = RowMade::Drawn;
            ++drawn_here;
            continue;
          }
          plan.how[y] = RowMade::Copied;
          ++copied_here;
          const raster::TileKey source_key = raster::tile_key_of(area.x0, *from);
          if (const auto it = previous->tiles.find(source_key); it != previous->tiles.end() && it->second)
            plan.source[y] =
                it->second->data() + size_t(*from - raster::tile_area(source_key).y0) * row_bytes;
        }
        drawn[t] = draw_tile(settings, dirty[t], order, column ? &plan : nullptr, scratch.local());
        rows_drawn += drawn_here;
        rows_copied += copied_here;
        if (std::any_of(sig->row.begin(), sig->row.end(),
                        [](const RowSignature& h) { return !(h == kNoInk); }))
          signatures[t] = std::move(sig);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    });
  });
  if (failed) return base::unexpected(std::string("not enough memory to draw the text"));

  raster::Surface& pixels = out.text.pixels;
  if (over) pixels = *previous;
  geom::Rect changed = over ? geom::Rect{} : raster::layer_tiles_bounds(previous ? *previous : pixels);
  for (size_t t = 0; t < dirty.size(); ++t) {
    const bool had = pixels.tiles.contains(dirty[t]);
    if (drawn[t])
      pixels.tiles.insert_or_assign(dirty[t], std::move(drawn[t]));
    else if (had)
      pixels.tiles.erase(dirty[t]);
    else
      continue;
    changed = geom::rect_union(changed, raster::tile_area(dirty[t]));
  }
  out.text.bounds = bounds;
  out.text.changed = changed;
  out.text.rows_drawn = rows_drawn;
  out.text.rows_copied = rows_copied;
  if (!remember) return out;
  auto made = std::make_shared<TextDrawingMemo>();
  made->version = pixels.tiles.version();
  made->transform = transform;
  made->format = out_format;
  made->anti_alias = anti_alias;
  made->scale_bits = scale_bits;
  made->passes = passes;
  made->faces = std::move(list.faces);
  made->styles = std::move(list.styles);
  made->inks = std::move(next);
  if (over) made->rows = memo->rows;
  for (size_t t = 0; t < dirty.size(); ++t)
    if (signatures[t])
      made->rows.insert_or_assign(dirty[t], std::move(signatures[t]));
    else
      made->rows.erase(dirty[t]);
  out.memo = std::move(made);
  return out;
}

// The most drawings a context remembers: the layers edited last.
constexpr size_t kRememberedDrawings = 8;

}  // namespace

geom::Rect text_pixel_bounds(const TextLayout& layout, const geom::Affine& transform,
                             const std::optional<geom::WarpParams>& warp) {
  const InkList list = list_inks(layout, color_passes(layout), nullptr, transform, warp);
  geom::Rect out;
  for (const Ink& i : list.inks)
    out = geom::rect_union(
        out, ink_extent(layout, i, i.key.bar ? nullptr : list.fonts[i.key.face].get(), transform, warp).rect);
  return out;
}

base::expected<RenderedText, std::string> render_text_pixels(const TextLayout& layout,
                                                             const geom::Affine& transform,
                                                             raster::PixelFormat format, bool anti_alias,
                                                             const std::optional<geom::WarpParams>& warp) {
  auto drawn = draw_text(layout, transform, format, anti_alias, warp, nullptr, nullptr, false);
  if (!drawn) return base::unexpected(std::move(drawn.error()));
  return std::move(drawn->text);
}

base::expected<RenderedText, std::string> redraw_text_pixels(LayoutContext& context, const TextLayout& layout,
                                                             const geom::Affine& transform,
                                                             raster::PixelFormat format, bool anti_alias,
                                                             const std::optional<geom::WarpParams>& warp,
                                                             const raster::Surface* previous) {
  auto& recent = context.drawings;
  const auto memo = previous
                        ? std::find_if(recent.begin(), recent.end(),
                                       [&](const auto& m) { return m->version == previous->tiles.version(); })
                        : recent.end();
  auto drawn = draw_text(layout, transform, format, anti_alias, warp,
                         memo == recent.end() ? nullptr : memo->get(), previous, true);
  if (!drawn) return base::unexpected(std::move(drawn.error()));
  // The newest last; the one it was drawn over stays, as undo brings its pixels back.
  if (recent.size() >= kRememberedDrawings) recent.erase(recent.begin());
  recent.push_back(std::move(drawn->memo));
  return std::move(drawn->text);
}

base::expected<RenderedTextLayer, std::string> layout_and_render_text(LayoutContext& context, FontCollection& fonts,
                                                                     const doc::TextContent& content,
                                                                     float resolution, raster::PixelFormat format) {
  RenderedTextLayer out;
  out.layout = shared_layout_text(context, fonts, content, resolution).layout;
  std::optional<geom::WarpParams> warp;
  if (content.warp)
    if (const auto b = text_warp_bounds(*out.layout)) warp = text_warp_params(*content.warp, *b);
  const raster::Surface* previous = content.cache ? &*content.cache : nullptr;
  auto raster = redraw_text_pixels(context, *out.layout, content.transform, format,
                                   content.antialias != doc::TextAntialias::None, warp, previous);
  if (!raster) return base::unexpected(std::move(raster.error()));
  out.raster = std::move(*raster);
  return out;
}

}  // namespace qv::text
