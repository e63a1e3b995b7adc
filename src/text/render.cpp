// Text rasterisation: warp parameters, pixel bounds, per-colour coverage passes and compositing.
#include "text/render.hpp"

#include <hb-ot.h>
#include <hb.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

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

// The faces of the layout's runs opened for drawing at their variation coordinates.
std::vector<std::shared_ptr<ShapingFont>> open_run_fonts(const TextLayout& layout) {
  std::vector<std::shared_ptr<ShapingFont>> out;
  for (const LayoutRun& run : layout.runs) out.push_back(open_shaping_font(run.font, run.face_index, run.coords));
  return out;
}

std::vector<geom::Point> bold_offsets(const TextLayout& layout, const LayoutGlyph& g) {
  const LayoutRun& run = layout.runs[g.run];
  if (!layout.styles[g.style].faux_bold && !run.synthetic_bold) return {{0, 0}};
  const float d = run.size_px * 0.018f;
  const float k[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0.7f, 0.7f}, {-0.7f, -0.7f}, {0.7f, -0.7f}, {-0.7f, 0.7f}};
  std::vector<geom::Point> out;
  for (const auto& o : k) out.push_back({double(o[0] * d), double(o[1] * d)});
  return out;
}

// Draws every selected glyph into pens made by `make_pen(matrix)`.
template <class MakePen, class Select>
void draw_glyphs(const TextLayout& layout, const std::vector<std::shared_ptr<ShapingFont>>& fonts, Select&& select,
                 MakePen&& make_pen) {
  for (const LayoutGlyph& g : layout.glyphs) {
    if (!select(g)) continue;
    if (!fonts[g.run]) continue;
    const ShapingFont& f = *fonts[g.run];
    for (const geom::Point offset : bold_offsets(layout, g)) {
      auto pen = make_pen(glyph_matrix(layout, g, f.upem, offset));
      draw_glyph_outline(f.font, g.glyph, pen);
      pen.close();
    }
  }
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

// The ink's extent in unrounded pixel coordinates.
BoundsBox text_ink_box(const TextLayout& layout, const geom::Affine& transform,
                       const std::optional<geom::WarpParams>& warp) {
  BoundsBox box;
  const auto fonts = open_run_fonts(layout);
  const auto all = [](const LayoutGlyph&) { return true; };
  if (warp) {
    WarpedBoundsSink sink{box, *warp, transform};
    draw_glyphs(layout, fonts, all, [&](const geom::Affine& g) { return FlatteningPen<WarpedBoundsSink>{sink, g}; });
    for (const LayoutDecoration& d : layout.decorations) {
      const geom::Point c[4] = {{d.x0, d.y0}, {d.x1, d.y0}, {d.x1, d.y1}, {d.x0, d.y1}};
      for (int i = 0; i < 4; ++i) sink.segment(c[i], c[(i + 1) % 4]);
    }
  } else {
    BoundsSink sink{box};
    draw_glyphs(layout, fonts, all,
                [&](const geom::Affine& g) { return BoundsPen{sink, transform.then_after(g)}; });
    for (const LayoutDecoration& d : layout.decorations)
      for (const geom::Point c : {geom::Point{d.x0, d.y0}, {d.x1, d.y0}, {d.x1, d.y1}, {d.x0, d.y1}})
        box.add(transform.apply(c));
  }
  return box;
}

// The pixels the ink touches with a pixel's margin around them. The margin is applied before
// saturating, so a box at the ends of the i32 range stays ordered.
geom::Rect margined_pixel_rect(const BoundsBox& box) {
  if (box.empty) return {};
  return {saturate_i32(std::floor(box.x0) - 1), saturate_i32(std::floor(box.y0) - 1),
          saturate_i32(std::ceil(box.x1) + 1), saturate_i32(std::ceil(box.y1) + 1)};
}

std::string whole_pixels(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

geom::Rect text_pixel_bounds(const TextLayout& layout, const geom::Affine& transform,
                             const std::optional<geom::WarpParams>& warp) {
  return margined_pixel_rect(text_ink_box(layout, transform, warp));
}

base::expected<RenderedText, std::string> render_text_pixels(const TextLayout& layout, const geom::Affine& transform,
                                                            raster::PixelFormat format, bool anti_alias,
                                                            const std::optional<geom::WarpParams>& warp) {
  raster::PixelFormat out_format = format;
  out_format.alpha = true;
  RenderedText result{{}, raster::new_surface(out_format)};
  const BoundsBox ink = text_ink_box(layout, transform, warp);
  if (ink.empty) return result;
  // Measured before the box is cut to the i32 range: ink far past it (a huge size) would otherwise
  // saturate to a box of no width and draw a blank layer.
  const double span_x = std::ceil(ink.x1) - std::floor(ink.x0) + 2,
               span_y = std::ceil(ink.y1) - std::floor(ink.y0) + 2;
  if (span_x * span_y > double(kMaxTextRasterPixels))
    return base::unexpected("the text would cover " + whole_pixels(span_x) + " x " + whole_pixels(span_y) +
                            " pixels, more than the 268435456 a text layer can hold");
  const geom::Rect bounds = margined_pixel_rect(ink);
  const int64_t w = bounds.width(), h = bounds.height();
  if (w == 0 || h == 0) return result;

  const size_t n = raster::channel_count(format.mode);
  const size_t stride = n + 1;
  const geom::Affine to_composite = geom::Affine::translate(-double(bounds.x0), -double(bounds.y0)).then_after(transform);
  const auto fonts = open_run_fonts(layout);

  std::vector<color::Color> passes;
  for (const doc::CharStyle& s : layout.styles)
    if (std::none_of(passes.begin(), passes.end(), [&](const color::Color& c) { return same_color(c, s.color); }))
      passes.push_back(s.color);

  // Each colour's coverage over the whole text first, then the colours composited block by block: a
  // block's floats (five a pixel) are all the compositing holds at once, where the whole text's would
  // be sixteen bytes a pixel, gigabytes for a long line. Blocks are whole tiles of the layer, so a
  // block that no colour covers writes nothing and its tiles stay absent, as the transparent ones are
  // dropped anyway; every pixel is composited exactly as over the whole text.
  struct Pass {
    std::vector<float> coverage;
    std::array<float, 5> value{};
    size_t channels = 0;
    float opacity = 0;
  };
  std::vector<Pass> drawn;
  for (const color::Color& pass : passes) {
    std::optional<CoverageRasterizer> r = new_coverage_rasterizer(uint32_t(w), uint32_t(h));
    if (!r) return base::unexpected(std::string("not enough memory to draw the text"));
    const auto of_pass = [&](const LayoutGlyph& g) { return same_color(layout.styles[g.style].color, pass); };
    if (warp) {
      WarpedRasterSink sink{*r, *warp, to_composite};
      draw_glyphs(layout, fonts, of_pass,
                  [&](const geom::Affine& g) { return FlatteningPen<WarpedRasterSink>{sink, g}; });
    } else {
      RasterSink sink{*r};
      draw_glyphs(layout, fonts, of_pass,
                  [&](const geom::Affine& g) { return RasterPen{sink, to_composite.then_after(g)}; });
    }
    for (const LayoutDecoration& d : layout.decorations) {
      if (!same_color(layout.styles[d.style].color, pass)) continue;
      const geom::Point c[4] = {{d.x0, d.y0}, {d.x1, d.y0}, {d.x1, d.y1}, {d.x0, d.y1}};
      for (int i = 0; i < 4; ++i) {
        if (warp) {
          WarpedRasterSink{*r, *warp, to_composite}.segment(c[i], c[(i + 1) % 4]);
        } else {
          rasterizer_draw_line(*r, to_composite.apply(c[i]), to_composite.apply(c[(i + 1) % 4]));
        }
      }
    }
    Pass p;
    try {
      p.coverage = rasterizer_accumulate(std::move(*r));
    } catch (const std::bad_alloc&) {
      return base::unexpected(std::string("not enough memory to draw the text"));
    }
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
    drawn.push_back(std::move(p));
  }

  // Blocks of 2 x 8 tiles in document space, clipped to the bounds.
  constexpr int64_t kBlockRows = 2 * raster::kTileSize, kBlockCols = 8 * raster::kTileSize;
  const auto floor_to = [](int64_t v, int64_t step) {
    return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
  };
  std::vector<geom::Rect> blocks;
  for (int64_t by = floor_to(bounds.y0, kBlockRows); by < bounds.y1; by += kBlockRows)
    for (int64_t bx = floor_to(bounds.x0, kBlockCols); bx < bounds.x1; bx += kBlockCols)
      blocks.push_back(geom::rect_intersect(
          geom::Rect{int32_t(std::max<int64_t>(bx, bounds.x0)), int32_t(std::max<int64_t>(by, bounds.y0)),
                     int32_t(std::min<int64_t>(bx + kBlockCols, bounds.x1)),
                     int32_t(std::min<int64_t>(by + kBlockRows, bounds.y1))},
          bounds));
  // Which blocks any colour covers, looked at in parallel: a pass over every coverage sample.
  std::vector<uint8_t> covered(blocks.size(), 0);
  tbb::parallel_for(size_t(0), blocks.size(), [&](size_t i) {
    const geom::Rect& block = blocks[i];
    const int64_t bw = block.width(), ox = block.x0 - bounds.x0, oy = block.y0 - bounds.y0;
    for (const Pass& p : drawn)
      for (int64_t y = 0; y < block.height(); ++y) {
        const float* cov = p.coverage.data() + size_t(oy + y) * size_t(w) + size_t(ox);
        if (std::any_of(cov, cov + bw, [](float c) { return c > 0; })) {
          covered[i] = 1;
          return;
        }
      }
  });
  std::vector<float> composite;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!covered[i]) continue;
    const geom::Rect& block = blocks[i];
    const int64_t bw = block.width(), bh = block.height();
    const int64_t ox = block.x0 - bounds.x0, oy = block.y0 - bounds.y0;
    try {
      composite.assign(size_t(bw) * size_t(bh) * stride, 0.0f);
    } catch (const std::bad_alloc&) {
      return base::unexpected(std::string("not enough memory to draw the text"));
    }
    for (const Pass& p : drawn) {
      tbb::parallel_for(int64_t(0), bh, [&](int64_t y) {
        const float* cov = p.coverage.data() + size_t(oy + y) * size_t(w) + size_t(ox);
        float* px = composite.data() + size_t(y) * size_t(bw) * stride;
        for (int64_t x = 0; x < bw; ++x, px += stride) {
          const float c = cov[x];
          const float a = anti_alias ? c * p.opacity : (c >= 0.5f ? p.opacity : 0.0f);
          if (!(a > 0)) continue;
          for (size_t j = 0; j < p.channels; ++j) px[j] = p.value[j] * a + px[j] * (1 - a);
          px[n] = a + px[n] * (1 - a);
        }
      });
    }
    tbb::parallel_for(int64_t(0), bh, [&](int64_t y) {
      float* px = composite.data() + size_t(y) * size_t(bw) * stride;
      for (int64_t x = 0; x < bw; ++x, px += stride) {
        const float a = px[n];
        if (!(a > 0)) continue;
        for (size_t j = 0; j < n; ++j) px[j] = std::clamp(px[j] / a, 0.0f, 1.0f);
      }
    });
    if (auto written = raster::write_region_parallel(result.pixels, block, composite); !written)
      return base::unexpected(std::string("not enough memory to draw the text"));
  }
  raster::drop_default_tiles(result.pixels);
  result.bounds = bounds;
  return result;
}

base::expected<RenderedTextLayer, std::string> layout_and_render_text(LayoutContext& context, FontCollection& fonts,
                                                                     const doc::TextContent& content,
                                                                     float resolution, raster::PixelFormat format) {
  RenderedTextLayer out;
  out.layout = layout_text(context, fonts, content, resolution);
  std::optional<geom::WarpParams> warp;
  if (content.warp)
    if (const auto b = text_warp_bounds(out.layout)) warp = text_warp_params(*content.warp, *b);
  auto raster = render_text_pixels(out.layout, content.transform, format, content.antialias != doc::TextAntialias::None,
                                   warp);
  if (!raster) return base::unexpected(std::move(raster.error()));
  out.raster = std::move(*raster);
  return out;
}

}  // namespace qv::text
