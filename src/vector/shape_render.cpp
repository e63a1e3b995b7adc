// Shape rendering into surfaces: paint evaluation, compositing of fill and stroke, conversion into
// the surface's colour mode and the banded, batched write into tiles.
#include "vector/shape_render.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "color/color.hpp"
#include "color/display_transform.hpp"
#include "color/luma.hpp"
#include "raster/surface_geometry.hpp"
#include "vector/stroke.hpp"

namespace qv::vector {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Bounds of an inverted fill: everything a canvas can hold, with room left for x1 - x0 in i32 maths.
constexpr int32_t kInvertedMin = -536870912;
constexpr int32_t kInvertedMax = 536870911;
// Wide bands are rendered in pieces of this many columns (a multiple of the tile size), which bounds
// the memory a batch of bands holds to a few megabytes per band whatever the canvas width.
constexpr int64_t kChunkColumns = 1024;

std::optional<Rect> pixel_bounds(const FlattenedPath& p) {
  if (!p.has_bounds) return std::nullopt;
  const Rect r{base::saturate_cast<int32_t>(std::floor(p.min.x)), base::saturate_cast<int32_t>(std::floor(p.min.y)),
               base::saturate_cast<int32_t>(std::ceil(p.max.x) + 1),
               base::saturate_cast<int32_t>(std::ceil(p.max.y) + 1)};
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return std::nullopt;
  return r;
}

size_t pixel_count(const Rect& rect, size_t values_per_pixel) {
  if (!base::buffer_bytes(rect.area(), values_per_pixel * sizeof(float))) throw std::bad_alloc();
  return static_cast<size_t>(rect.area());
}

Rgba rgba_of(const Color& c) {
  const color::Rgb rgb = color::color_to_rgb(c);
  return {rgb[0], rgb[1], rgb[2], c.alpha};
}

}  // namespace

PaintSampler make_paint_sampler(const Fill& fill, const PathBox& box, const PatternResolver* patterns) {
  if (const auto* s = std::get_if<Fill::Solid>(&fill.value)) return {PaintSampler::SolidPaint{rgba_of(s->color)}};
  if (const auto* g = std::get_if<Fill::Gradient>(&fill.value)) {
    PaintSampler::GradientPaint gp;
    gp.stops.reserve(g->stops.size());
    for (const ColorStop& st : g->stops) gp.stops.push_back({st.location, rgba_of(st.color)});
    gp.opacity_stops.reserve(g->opacity_stops.size());
    for (const OpacityStop& st : g->opacity_stops) gp.opacity_stops.push_back({st.location, st.opacity});
    gp.box = box;
    gp.angle = g->angle;
    gp.scale = g->scale;
    gp.reverse = g->reverse;
    gp.style = g->style;
    return {std::move(gp)};
  }
  const auto& pattern = std::get<Fill::Pattern>(fill.value);
  if (patterns && *patterns)
    if (auto sample = (*patterns)(pattern, box)) return {PaintSampler::PatternPaint{std::move(sample)}};
  return {PaintSampler::NoPaint{}};
}

namespace {

double gradient_parameter(const PaintSampler::GradientPaint& g, double px, double py) {
  const double w = std::max(g.box.x1 - g.box.x0, 1.0), h = std::max(g.box.y1 - g.box.y0, 1.0);
  const double cx = g.box.x0 + w / 2, cy = g.box.y0 + h / 2;
  const double theta = static_cast<double>(g.angle) * kDegToRad;
  const double dx = px - cx, dy = py - cy;
  const double cs = std::cos(theta), sn = std::sin(theta);
  // Distance along the gradient direction (cos, -sin) with y pointing down.
  const double d = cs * dx - sn * dy;
  const double e = std::max(std::sqrt((w * cs) * (w * cs) + (h * sn) * (h * sn)), 1.0);
  const double f = std::max(static_cast<double>(g.scale), 0.001) * e;
  double t = 0;
  switch (g.style) {
    case GradientStyle::Linear: t = d / f + 0.5; break;
    case GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / (f / 2); break;
    case GradientStyle::Angle: {
      const double phi = std::atan2(-dy, dx);
      t = std::fmod((theta - phi) / (2 * std::numbers::pi), 1.0);
      if (t < 0) t += 1;
      break;
    }
    case GradientStyle::Reflected: t = std::abs(d / (f / 2)); break;
    case GradientStyle::Diamond: t = (std::abs(d) + std::abs(sn * dx + cs * dy)) / (f / 2); break;
  }
  t = std::clamp(t, 0.0, 1.0);
  return g.reverse ? 1 - t : t;
}

Rgba ramp_colour(const std::vector<PaintSampler::Stop>& stops, double t) {
  if (stops.empty()) return {0, 0, 0, 0};
  if (stops.size() == 1 || t <= stops.front().position) return stops.front().rgba;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (!(stops[i].position >= t)) continue;
    const auto& a = stops[i - 1];
    const auto& b = stops[i];
    const double pa = a.position, pb = b.position;  // in f64: f is exactly 1 at a stop
    const double f = pb > pa ? (t - pa) / (pb - pa) : 0.0;
    Rgba out;
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(a.rgba[c] + (b.rgba[c] - a.rgba[c]) * f);
    return out;
  }
  return stops.back().rgba;
}

// The opacity ramp at t: held flat before the first and after the last stop, linear between.
double ramp_opacity(const std::vector<PaintSampler::OpacityStop>& stops, double t) {
  if (stops.empty()) return 1.0;
  auto unit = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 1.0; };
  if (stops.size() == 1 || t <= stops.front().position) return unit(stops.front().opacity);
  for (size_t i = 1; i < stops.size(); ++i) {
    if (!(stops[i].position >= t)) continue;
    const double pa = stops[i - 1].position, pb = stops[i].position;
    const double f = pb > pa ? (t - pa) / (pb - pa) : 0.0;
    const double a = unit(stops[i - 1].opacity), b = unit(stops[i].opacity);
    return a + (b - a) * f;
  }
  return unit(stops.back().opacity);
}

}  // namespace

Rgba sample_paint(const PaintSampler& sampler, double x, double y) {
  if (const auto* s = std::get_if<PaintSampler::SolidPaint>(&sampler.paint)) return s->rgba;
  if (const auto* g = std::get_if<PaintSampler::GradientPaint>(&sampler.paint)) {
    const double t = gradient_parameter(*g, x, y);
    Rgba c = ramp_colour(g->stops, t);
    c[3] = static_cast<float>(c[3] * ramp_opacity(g->opacity_stops, t));
    return c;
  }
  if (const auto* p = std::get_if<PaintSampler::PatternPaint>(&sampler.paint)) return p->sample(x, y);
  return {0, 0, 0, 0};
}

ShapeRenderer prepare_shape_renderer(const ShapeContent& shape, double tolerance, const PatternResolver* patterns) {
  ShapeRenderer r;
  const PathBox box = path_bounds(shape.path).value_or(PathBox{});
  FlattenedPath p = flatten_path(shape.path, tolerance);
  std::optional<Rect> bounds;
  auto unite = [&](const std::optional<Rect>& b) {
    if (b) bounds = bounds ? geom::rect_union(*bounds, *b) : *b;
  };

  if (shape.fill) {
    if (!p.inverted) unite(pixel_bounds(p));
    r.fill = ShapeRenderer::FillPart{p, make_paint_sampler(*shape.fill, box, patterns)};
  }

  if (shape.stroke && shape.stroke->width > 0 && shape.stroke->opacity > 0) {
    const ShapeStroke& s = *shape.stroke;
    const double w = s.width;
    StrokeParams params;
    for (float d : s.dashes) params.dashes.push_back(d * w);
    params.dash_offset = s.dash_offset * w;
    params.miter_limit = s.miter_limit > 1.0f ? s.miter_limit : 1.0;  // NaN counts as 1 too
    params.cap = s.cap;
    params.join = s.join;
    const bool all_closed = std::all_of(shape.path.subpaths.begin(), shape.path.subpaths.end(),
                                        [](const Subpath& sp) { return sp.closed; });
    // Inside or outside a closed outline: stroke twice as wide on the centre line and keep the half
    // on the wanted side of the path. Dash lengths stay in units of the real width.
    if (all_closed && s.align != StrokeAlign::Center) {
      params.width = 2 * w;
      r.stroke_clip = ShapeRenderer::StrokeClip{p, s.align == StrokeAlign::Inside};
    } else {
      params.width = w;
    }
    FlattenedPath outline = stroke_outline(shape.path, params, tolerance);
    unite(pixel_bounds(outline));
    r.stroke = ShapeRenderer::StrokePart{std::move(outline), make_paint_sampler(s.paint, box, patterns),
                                         std::min(s.opacity, 1.0f)};
  }

  if (shape.fill && p.inverted) bounds = Rect{kInvertedMin, kInvertedMin, kInvertedMax, kInvertedMax};
  r.has_bounds = bounds.has_value();
  if (bounds) r.bounds = *bounds;
  return r;
}

std::vector<float> render_shape_rgba(const ShapeRenderer& renderer, const Rect& rect) {
  const size_t n = pixel_count(rect, 4);
  std::vector<float> out(n * 4, 0.0f);
  if (n == 0) return out;
  const size_t width = static_cast<size_t>(rect.width());
  auto centre = [&](size_t i) {
    return std::pair{static_cast<double>(rect.x0) + static_cast<double>(i % width) + 0.5,
                     static_cast<double>(rect.y0) + static_cast<double>(i / width) + 0.5};
  };
  const auto* solid_fill =
      renderer.fill ? std::get_if<PaintSampler::SolidPaint>(&renderer.fill->paint.paint) : nullptr;

  if (renderer.fill) {
    const CoverageBuffer c = flattened_coverage(renderer.fill->path, rect);
    for (size_t i = 0; i < n; ++i) {
      if (!(c[i] > 0)) continue;
      Rgba px;
      if (solid_fill) {
        px = solid_fill->rgba;
      } else {
        const auto [x, y] = centre(i);
        px = sample_paint(renderer.fill->paint, x, y);
      }
      float* o = &out[i * 4];
      o[0] = px[0];
      o[1] = px[1];
      o[2] = px[2];
      o[3] = px[3] * c[i];
    }
  }

  if (renderer.stroke) {
    CoverageBuffer s = flattened_coverage(renderer.stroke->outline, rect);
    if (renderer.stroke_clip) {
      const CoverageBuffer m = flattened_coverage(renderer.stroke_clip->path, rect);
      const bool inside = renderer.stroke_clip->inside;
      for (size_t i = 0; i < n; ++i) s[i] = inside ? s[i] * m[i] : s[i] * (1.0f - m[i]);
    }
    const float opacity = renderer.stroke->opacity;
    for (size_t i = 0; i < n; ++i) {
      if (!(s[i] > 0)) continue;
      const auto [x, y] = centre(i);
      const Rgba src = sample_paint(renderer.stroke->paint, x, y);
      float* o = &out[i * 4];
      const float a = s[i] * src[3] * opacity;
      const float d = o[3];
      const float alpha = d * (1.0f - a) + a;
      if (alpha > 0)
        for (int c = 0; c < 3; ++c) o[c] = (src[c] * a + o[c] * d * (1.0f - a)) / alpha;
      o[3] = alpha;
    }
  }
  return out;
}

std::vector<TilePiece> shape_band_to_tiles(const Rect& band, const ShapeRenderer& renderer, size_t channels,
                                           raster::PixelFormat format) {
  std::vector<TilePiece> pieces;
  if (band.empty()) return pieces;
  const std::vector<float> rgba = render_shape_rgba(renderer, band);
  const size_t width = static_cast<size_t>(band.width()), height = static_cast<size_t>(band.height());
  const size_t colour = raster::channel_count(format.mode);
  QV_ASSERT(channels == colour + (format.alpha ? 1 : 0), "channel count mismatch");

  auto convert = [&](const float* px, float* out) {
    const float r = px[0], g = px[1], b = px[2];
    switch (format.mode) {
      case raster::ColorMode::Bitmap:
      case raster::ColorMode::Grayscale:
      case raster::ColorMode::Duotone:
        out[0] = color::luma(r, g, b);
        break;
      case raster::ColorMode::Cmyk: {
        const color::Cmyk k = color::rgb_to_cmyk({r, g, b});
        std::copy(k.begin(), k.end(), out);
        break;
      }
      case raster::ColorMode::Lab: {
        const color::Lab lab = color::srgb_to_lab({r, g, b});
        out[0] = lab[0] / 100.0f;
        out[1] = (lab[1] + 128.0f) / 255.0f;
        out[2] = (lab[2] + 128.0f) / 255.0f;
        break;
      }
      default:
        out[0] = r, out[1] = g, out[2] = b;
        break;
    }
    if (format.alpha) out[colour] = px[3];
  };

  // Pieces follow the 256-pixel tile columns, starting from the column that holds band.x0.
  const int64_t tile = raster::kTileSize;
  for (int64_t k = static_cast<int64_t>(band.x0) >> raster::kTileShift; k * tile < band.x1; ++k) {
    const int64_t px0 = std::max<int64_t>(band.x0, k * tile), px1 = std::min<int64_t>(band.x1, (k + 1) * tile);
    const size_t pw = static_cast<size_t>(px1 - px0), off = static_cast<size_t>(px0 - band.x0);
    TilePiece piece{Rect{static_cast<int32_t>(px0), band.y0, static_cast<int32_t>(px1), band.y1},
                    std::vector<float>(pw * height * channels, 0.0f)};
    bool visible = false;
    for (size_t y = 0; y < height; ++y) {
      for (size_t x = 0; x < pw; ++x) {
        const float* px = &rgba[(y * width + off + x) * 4];
        if (!(px[3] > 0)) continue;
        float* out = &piece.samples[(y * pw + x) * channels];
        convert(px, out);
        if (format.alpha)
          visible = true;
        else
          for (size_t c = 0; c < channels; ++c) visible = visible || !(out[c] == 0.0f);
      }
    }
    if (visible) pieces.push_back(std::move(piece));
  }
  return pieces;
}

namespace {

// A band's pieces wait, as floats, until the batch is written: the batch is as many bands as keep
// those under kPendingBytes (a wide shape's 256-row band is tens of megabytes), and no more than
// twice the workers. Each band's own coverage still runs on the whole pool.
constexpr uint64_t kPendingBytes = uint64_t{96} << 20;

uint64_t band_bytes_of(const Rect& area) {
  return std::max<uint64_t>(uint64_t(area.width()) * raster::kTileSize * 4 * sizeof(float), 1);
}

size_t band_batch_of(uint64_t band_bytes) {
  return std::clamp<size_t>(static_cast<size_t>(kPendingBytes / band_bytes), 1,
                            2 * static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)));
}

}  // namespace

std::optional<uint64_t> shape_render_bytes(raster::PixelFormat format, const Rect& area) {
  if (area.empty()) return 0;
  const auto tiles = raster::touched_tile_bytes(format, area);
  const uint64_t band_bytes = band_bytes_of(area);
  const auto pending = base::checked_mul(band_bytes, band_batch_of(band_bytes));
  return tiles && pending ? base::checked_add(*tiles, *pending) : std::nullopt;
}

void render_bands_into_surface(raster::Surface& surface, const Rect& area, const BandFunction& band) {
  if (area.empty()) return;
  const size_t batch = band_batch_of(band_bytes_of(area));
  // Pool threads have their own display slots: each band task installs the caller's transform, or
  // CMYK colours would change from band to band with the thread that happened to render it.
  const color::DisplayTransformRef transform = color::current_display_transform();
  std::vector<Rect> bands;
  std::vector<std::vector<TilePiece>> results;
  for (int64_t y = area.y0; y < area.y1;) {
    // The next batch of bands, cut at the 256-row tile boundaries.
    bands.clear();
    while (y < area.y1 && bands.size() < batch) {
      const int64_t next = std::min<int64_t>(((y >> raster::kTileShift) + 1) << raster::kTileShift, area.y1);
      bands.push_back(Rect{area.x0, static_cast<int32_t>(y), area.x1, static_cast<int32_t>(next)});
      y = next;
    }
    results.assign(bands.size(), {});
    tbb::parallel_for(size_t{0}, bands.size(), [&](size_t i) {
      // Isolated, so that while this task waits for nested coverage work the thread cannot pick up
      // another band between installing and restoring the slot.
      tbb::this_task_arena::isolate([&] {
        color::DisplayTransformScope scope(transform);
        results[i] = band(bands[i]);
      });
    });
    for (const auto& pieces : results)
      for (const TilePiece& piece : pieces) {
        const auto written = raster::write_region(surface, piece.rect, piece.samples);
        QV_ASSERT(written.has_value(), "shape tile piece could not be written");
      }
  }
}

raster::Surface rasterize_path_to_surface(const ShapeContent& shape, raster::PixelFormat format,
                                          const Rect& rect, const PatternResolver* patterns) {
  const ShapeRenderer renderer = prepare_shape_renderer(shape, kFlattenTolerance, patterns);
  raster::Surface surface = raster::new_surface(format);
  if (!renderer.has_bounds) return surface;
  const Rect area = geom::rect_intersect(rect, renderer.bounds);
  if (area.empty()) return surface;
  const size_t channels = raster::samples_per_pixel(format);
  render_bands_into_surface(surface, area, [&](const Rect& band) {
    // Tile-aligned column chunks give the same pieces, in the same order, as the whole band.
    std::vector<TilePiece> pieces;
    for (int64_t x = band.x0; x < band.x1;) {
      const int64_t chunk = x >= 0 ? x / kChunkColumns : -((-x + kChunkColumns - 1) / kChunkColumns);
      const int64_t next = std::min<int64_t>((chunk + 1) * kChunkColumns, band.x1);
      auto part = shape_band_to_tiles(Rect{static_cast<int32_t>(x), band.y0, static_cast<int32_t>(next), band.y1},
                                      renderer, channels, format);
      std::move(part.begin(), part.end(), std::back_inserter(pieces));
      x = next;
    }
    return pieces;
  });
  return surface;
}

}  // namespace qv::vector
