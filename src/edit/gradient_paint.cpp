// The destructive gradient pass.
#include "edit/gradient_paint.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "edit/pixel_color.hpp"

namespace qv::edit {

using raster::kTileSize;

// Paints a gradient straight into the tiles of a surface, sampling at pixel centres. Each position
// is measured against the drawn line to get a parameter t, t picks a colour from the stops,
// optional noise is added, and the result is composited over what the tile held, weighted by
// selection and opacity. Tiles are worked on in parallel through local handles, and the surface's
// tile map changes only afterwards, on the calling thread. The stops must arrive sorted by
// location, since nothing here sorts them.
float gradient_paint_t(const GradientPaint& g, float px, float py) {
  const float dx = g.tx - g.fx, dy = g.ty - g.fy;
  // The floor keeps the divisions finite when both ends coincide. The direction is then zero, so
  // Linear gives 0 everywhere, while Radial reaches 1 just off the point.
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
  const float ux = dx / len, uy = dy / len;
  const float rx = px - g.fx, ry = py - g.fy;
  const float along = rx * ux + ry * uy;
  const float across = ux * ry - uy * rx;
  float t = 0.0f;
  switch (g.style) {
    case vector::GradientStyle::Linear: t = along / len; break;
    case vector::GradientStyle::Radial: t = std::sqrt(rx * rx + ry * ry) / len; break;
    case vector::GradientStyle::Angle:
      // The turn comes out as -0.5..0.5, so negative values move up by one: -90 degrees is -0.25
      // and becomes 0.75.
      t = std::fmod(std::atan2(across, along) / (2.0f * std::numbers::pi_v<float>), 1.0f);
      if (t < 0.0f) t += 1.0f;
      break;
    case vector::GradientStyle::Reflected: t = std::abs(along) / len; break;
    case vector::GradientStyle::Diamond: t = (std::abs(across) + std::abs(along)) / len; break;
  }
  t = std::clamp(t, 0.0f, 1.0f);  // NaN stays NaN and picks the last stop below
  return g.reverse ? 1.0f - t : t;
}

std::array<float, 4> render_stop_color(std::span<const RenderStop> stops, float t) {
  if (stops.empty()) return {0, 0, 0, 0};
  if (stops.size() == 1 || t <= stops.front().location) return stops.front().rgba;
  // The first stop at or past t ends the segment, so two stops at one location make a hard edge.
  // With stops at 0, 0.5, 0.5 and 1, t = 0.5 takes the colour of the first of the pair and t =
  // 0.51 starts from the second.
  for (size_t i = 1; i < stops.size(); ++i)
    if (stops[i].location >= t) {
      const RenderStop& a = stops[i - 1];
      const RenderStop& b = stops[i];
      const float span = b.location - a.location;
      const float f = span > 0.0f ? (t - a.location) / span : 0.0f;
      std::array<float, 4> out;
      for (size_t k = 0; k < 4; ++k) out[k] = a.rgba[k] + (b.rgba[k] - a.rgba[k]) * f;
      return out;
    }
  return stops.back().rgba;
}

float gradient_dither(int32_t x, int32_t y) {
  // A hash of the position alone, so a pixel gets the same noise whichever tile or thread paints
  // it. The unsigned casts let negative coordinates wrap in a defined way.
  uint32_t h = (static_cast<uint32_t>(y) * 0x85ebca77u) ^ (static_cast<uint32_t>(x) * 0x9e3779b1u);
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  // The low 16 bits become -0.5..0.5 of one 8-bit step, enough to break up banding without moving
  // a value by a whole level.
  return (static_cast<float>(h & 0xffffu) / 65535.0f - 0.5f) / 255.0f;
}

namespace {

// Source over backdrop with the mode's blend function; the destination alpha is never kept.
std::array<float, 4> composite(color::BlendMode mode, const std::array<float, 4>& d, const std::array<float, 4>& s,
                               float as) {
  const auto b = mode == color::BlendMode::Normal || mode == color::BlendMode::Dissolve
                     ? std::array<float, 3>{s[0], s[1], s[2]}
                     : color::blend_rgb(mode, {d[0], d[1], d[2]}, {s[0], s[1], s[2]});
  const float ar = as + (1.0f - as) * d[3];
  if (ar <= 0.0f) return {0, 0, 0, 0};
  std::array<float, 4> out;
  // Three weights share the result: the blended colour where both layers cover, the plain source
  // where only it does, and the backdrop where only that does. With as = 0.5 over alpha 0.5 each
  // weighs 0.25 and ar is 0.75. Dividing by ar returns to straight alpha, which is why a zero ar
  // leaves early.
  for (int i = 0; i < 3; ++i) out[i] = (as * d[3] * b[i] + as * (1.0f - d[3]) * s[i] + (1.0f - as) * d[3] * d[i]) / ar;
  out[3] = ar;
  return out;
}

float coverage_at(const raster::Surface* selection, const raster::SharedTile* tile, size_t index) {
  if (!selection) return 1.0f;
  // A tile absent from the selection stands for its default pixel everywhere, so the offset is
  // then 0 instead of the pixel's index.
  const std::span<const uint8_t> bytes = tile ? (*tile)->bytes() : std::span<const uint8_t>(selection->default_pixel);
  const size_t bpp = raster::bytes_per_pixel(selection->format);
  const size_t off = tile ? index * bpp : 0;
  return off < bytes.size() ? raster::decode_sample(bytes.subspan(off), selection->format.sample, 0) : 0.0f;
}

}  // namespace

void paint_gradient_region(raster::Surface& surface, const geom::Rect& rect, const GradientPaint& paint,
                           std::span<const RenderStop> stops, const raster::Surface* selection) {
  if (rect.empty()) return;
  const float opacity = std::isnan(paint.opacity) ? 0.0f : std::clamp(paint.opacity, 0.0f, 1.0f);
  if (!(opacity > 0.0f)) return;
  const raster::PixelFormat format = surface.format;
  const size_t n = raster::samples_per_pixel(format);
  const size_t bpp = raster::bytes_per_pixel(format);
  const bool rgb8 = format.sample == raster::SampleType::U8 && format.mode == raster::ColorMode::Rgb;
  const bool whole_rgba8 = rgb8 && format.alpha && !selection && opacity >= 1.0f && paint.mode == color::BlendMode::Normal;

  std::vector<raster::TileKey> keys;
  const raster::TileKey first = raster::tile_key_of(rect.x0, rect.y0);
  // The rectangle's far edges are exclusive. Without the -1, one ending exactly on a tile border
  // would also visit the next tile.
  const raster::TileKey last = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
  for (int32_t ty = first.ty; ty <= last.ty; ++ty)
    for (int32_t tx = first.tx; tx <= last.tx; ++tx) keys.push_back({tx, ty});
  // One slot per key, written only by the task of that key, so the tasks need no lock. An empty
  // slot means nothing was drawn there.
  std::vector<std::optional<raster::SharedTile>> done(keys.size());

  // Taken on the calling thread and put in scope inside each task, so that colour conversions on
  // worker threads use the caller's transform.
  const color::DisplayTransformRef display = color::current_display_transform();
  tbb::parallel_for(size_t{0}, keys.size(), [&](size_t i) {
    const color::DisplayTransformScope scope(display);
    const raster::TileKey key = keys[i];
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect clip = geom::rect_intersect(area, rect);
    const raster::SharedTile* sel_tile = nullptr;
    if (selection) {
      auto it = selection->tiles.find(key);
      if (it != selection->tiles.end()) sel_tile = &it->second;
    }
    raster::SharedTile tile;
    std::span<uint8_t> bytes;
    if (whole_rgba8) {
      // Full strength over RGBA8: rows of float pixels encoded in one run each. Opaque ramp colours
      // replace the pixel outright; translucent ones go over it exactly as below.
      auto it = surface.tiles.find(key);
      tile = it != surface.tiles.end() ? it->second : raster::new_default_tile(surface);
      bytes = raster::unshare_tile(tile);
      // Stays false when every pixel of the tile is transparent. The tile is then dropped, so no
      // blank one is added to the surface.
      bool painted = false;
      std::vector<float> row(static_cast<size_t>(clip.x1 - clip.x0) * 4);
      for (int32_t y = clip.y0; y < clip.y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        uint8_t* line = bytes.data() + (static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(clip.x0 - area.x0)) * 4;
        float* out = row.data();
        for (int32_t x = clip.x0; x < clip.x1; ++x, out += 4) {
          std::array<float, 4> c = render_stop_color(stops, gradient_paint_t(paint, static_cast<float>(x) + 0.5f, py));
          if (paint.dither) {
            const float noise = gradient_dither(x, y);
            for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
          }
          const uint8_t* px = line + static_cast<size_t>(x - clip.x0) * 4;
          std::array<float, 4> r;
          if (c[3] >= 1.0f) {
            r = {c[0], c[1], c[2], 1.0f};
            painted = true;
          } else {
            std::array<float, 4> d;
            raster::decode_run(raster::SampleType::U8, px, d.data(), 4);
            r = c[3] > 0.0f ? composite(paint.mode, d, c, c[3]) : d;  // nothing drawn keeps the bytes
            painted = painted || c[3] > 0.0f;
          }
          std::copy_n(r.begin(), 4, out);
        }
        // Written only once the row is complete, so the backdrop reads above still see the old
        // bytes.
        raster::encode_run(raster::SampleType::U8, row.data(), line, row.size());
      }
      if (painted) done[i] = std::move(tile);
      return;
    }
    std::array<float, 8> samples{}, encoded{};
    for (int32_t y = clip.y0; y < clip.y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      for (int32_t x = clip.x0; x < clip.x1; ++x) {
        const size_t index = static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(x - area.x0);
        const float weight = coverage_at(selection, sel_tile, index) * opacity;
        if (!(weight > 0.0f)) continue;
        std::array<float, 4> s = render_stop_color(stops, gradient_paint_t(paint, static_cast<float>(x) + 0.5f, py));
        if (paint.dither) {
          const float noise = gradient_dither(x, y);
          for (int k = 0; k < 3; ++k) s[k] = std::clamp(s[k] + noise, 0.0f, 1.0f);
        }
        const float as = weight * s[3];
        if (!(as > 0.0f)) continue;
        // The tile is fetched at the first pixel that really draws, so tiles outside the selection
        // or under transparent colours are neither created nor unshared.
        if (bytes.empty()) {
          auto it = surface.tiles.find(key);
          tile = it != surface.tiles.end() ? it->second : raster::new_default_tile(surface);
          bytes = raster::unshare_tile(tile);
        }
        uint8_t* px = bytes.data() + index * bpp;
        raster::decode_run(format.sample, px, samples.data(), n);
        std::array<float, 4> d;
        if (rgb8) {
          d = {samples[0], samples[1], samples[2], format.alpha ? samples[3] : 1.0f};
        } else {
          const color::Rgba c = color::pixel_to_rgba(format, std::span<const float>(samples.data(), n));
          d = {c[0], c[1], c[2], c[3]};
        }
        std::array<float, 4> r = as >= 1.0f && (paint.mode == color::BlendMode::Normal)
                                     ? std::array<float, 4>{s[0], s[1], s[2], 1.0f}
                                     : composite(paint.mode, d, s, as);
        // Without an alpha channel the backdrop's alpha is carried over, since there is nowhere to
        // store a new one.
        if (!format.alpha) r[3] = d[3];
        size_t count = 0;
        if (rgb8) {
          std::copy_n(r.begin(), 4, encoded.begin());
          count = format.alpha ? 4 : 3;
        } else {
          count = encode_color_for_mode(format.alpha, format.mode, r[0], r[1], r[2], r[3], encoded);
        }
        // Writes no more samples than the pixel has. If the colour fills fewer, the remaining
        // samples keep their bytes.
        raster::encode_run(format.sample, encoded.data(), px, std::min(n, count));
      }
    }
    if (!bytes.empty()) done[i] = std::move(tile);
  });
  // Inserting waits until all tasks have ended, because they search the same tile map while they
  // run.
  for (size_t i = 0; i < keys.size(); ++i)
    if (done[i]) raster::insert_tile(surface, keys[i], std::move(*done[i]));
}

}  // namespace qv::edit
