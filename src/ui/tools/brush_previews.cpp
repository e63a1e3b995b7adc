#include "ui/tools/brush_previews.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/hash.hpp"
#include "color/display_convert.hpp"
#include "paint/brush_state.hpp"
#include "paint/stroke_engine.hpp"
#include "paint/stroke_render.hpp"
#include "raster/surface.hpp"

namespace qv::ui {

namespace {

constexpr uint64_t kStatsId = 0x6272757368737473ull;      // "brushsts"
constexpr uint64_t kTipHashesId = 0x7469706861736873ull;  // "tiphashs"
constexpr uint64_t kStrokeMemoId = 0x7374726b7369676eull; // "strksign"
constexpr uint32_t kMaxTipSide = 512, kMaxStrip = 4096;

void write_u32(base::SipHasher13& h, uint32_t v) { h.write(&v, sizeof v); }
void write_f32(base::SipHasher13& h, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  write_u32(h, bits);
}
void write_bool(base::SipHasher13& h, bool v) {
  const uint8_t b = v ? 1 : 0;
  h.write(&b, 1);
}
void write_text(base::SipHasher13& h, std::string_view text) {
  h.write_u64(text.size());
  h.write(text.data(), text.size());
}
void write_colour(base::SipHasher13& h, Rgba8 c) {
  const uint8_t bytes[4] = {c.r, c.g, c.b, c.a};
  h.write_u64(4);
  h.write(bytes, 4);
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// ---------------------------------------------------------------- the tip mask

// What every sample of one mask shares.
struct MaskFrame {
  uint32_t side = 2;
  float centre = 1, radius = 0, outer = 0.5f;
  float cos_a = 1, sin_a = 0, roundness = 1, hardness = 1;
  bool mirror_x = false, mirror_y = false;
};

MaskFrame mask_frame(float hardness, float angle, float roundness, bool mirror_x, bool mirror_y, uint32_t size) {
  MaskFrame f;
  f.side = tip_mask_side(size);
  f.centre = static_cast<float>(f.side) / 2;
  f.radius = f.centre - 1;
  f.outer = f.centre - 0.5f;
  const float theta = finite_or(angle, 0) * 0.017453292f;
  f.cos_a = std::cos(theta);
  f.sin_a = std::sin(theta);
  f.roundness = std::clamp(finite_or(roundness, 1), 0.01f, 1.0f);
  f.hardness = std::clamp(finite_or(hardness, 1), 0.0f, 1.0f);
  f.mirror_x = mirror_x;
  f.mirror_y = mirror_y;
  return f;
}

constexpr float kOffsets[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};

// The sample's place in the tip's own frame (x' along the angle, y' across it, scaled by the roundness).
inline void tip_coords(const MaskFrame& f, float px, float py, float& x, float& y) {
  const float dx = px - f.centre, dy = f.centre - py;
  x = f.cos_a * dx + f.sin_a * dy;
  y = (f.cos_a * dy - f.sin_a * dx) / f.roundness;
  if (f.mirror_x) x = -x;
  if (f.mirror_y) y = -y;
}

// The round tip at one sample: a one-pixel anti-aliased rim, solid inside the hard core, a smooth
// step between the core and the radius.
inline float round_sample(const MaskFrame& f, float x, float y) {
  const float d = std::sqrt(x * x + y * y);
  if (!(d < f.outer)) return 0;
  const float e = std::min(1.0f, f.outer - d);
  const float core = f.hardness * f.radius;
  if (f.radius - core < 0.001f || !(d > core)) return e;
  const float s = std::clamp((d - core) / (f.radius - core), 0.0f, 1.0f);
  return e * (1 - s * s * (3 - 2 * s));
}

inline float clamp_unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN to 0

// Pixel (j, i): the mean of its four samples.
template <class Sample>
inline float pixel_mean(const MaskFrame& f, uint32_t j, uint32_t i, const Sample& sample) {
  float sum = 0;
  for (const auto& o : kOffsets) {
    float x, y;
    tip_coords(f, static_cast<float>(j) + o[0], static_cast<float>(i) + o[1], x, y);
    sum += sample(x, y);
  }
  return clamp_unit(sum * 0.25f);
}

inline float round_pixel(const MaskFrame& f, uint32_t j, uint32_t i) {
  return pixel_mean(f, j, i, [&](float x, float y) { return round_sample(f, x, y); });
}

// Pixel (j, i) and its mirror through the centre, (w−1−j, w−1−i), from the same four samples: the
// mirror meets them in the opposite order, and adds them so, to come out as it would on its own.
inline void round_pixel_pair(const MaskFrame& f, uint32_t j, uint32_t i, float& pixel, float& mirror) {
  float s[4];
  for (size_t k = 0; k < 4; ++k) {
    float x, y;
    tip_coords(f, static_cast<float>(j) + kOffsets[k][0], static_cast<float>(i) + kOffsets[k][1], x, y);
    s[k] = round_sample(f, x, y);
  }
  pixel = clamp_unit((((s[0] + s[1]) + s[2]) + s[3]) * 0.25f);
  mirror = clamp_unit((((s[3] + s[2]) + s[1]) + s[0]) * 0.25f);
}

// A sampled tip brought down to about two cells per mask pixel, each cell the mean of its samples.
struct TipGrid {
  uint32_t u = 1, v = 1;
  std::vector<float> cells = std::vector<float>(1, 0.0f);
  float scale = 1;
  float at(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= u || y >= v) return 0;
    return cells[static_cast<size_t>(y) * u + static_cast<size_t>(x)];
  }
};

TipGrid tip_grid(const paint::GrayTile& t, const MaskFrame& f) {
  TipGrid g;
  if (t.width == 0 || t.height == 0 || t.data.size() != uint64_t{t.width} * t.height) {
    g.scale = 1 / (2 * f.radius);
    return g;  // one empty cell: the mask comes out empty
  }
  const float step = std::max(1.0f, static_cast<float>(std::max(t.width, t.height)) / (2.0f * f.side));
  g.u = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(static_cast<float>(t.width) / step)));
  g.v = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(static_cast<float>(t.height) / step)));
  g.cells.assign(size_t{g.u} * g.v, 0.0f);
  std::vector<uint32_t> counts(g.cells.size(), 0);
  std::vector<uint32_t> column(t.width);
  for (uint32_t x = 0; x < t.width; ++x)
    column[x] = std::min(g.u - 1, static_cast<uint32_t>(std::floor(static_cast<float>(x) / step)));
  for (uint32_t y = 0; y < t.height; ++y) {
    const size_t row = size_t{std::min(g.v - 1, static_cast<uint32_t>(std::floor(static_cast<float>(y) / step)))} * g.u;
    const uint16_t* src = t.data.data() + size_t{y} * t.width;
    for (uint32_t x = 0; x < t.width; ++x) {
      g.cells[row + column[x]] += static_cast<float>(src[x]) / 65535.0f;
      ++counts[row + column[x]];
    }
  }
  for (size_t c = 0; c < g.cells.size(); ++c) g.cells[c] = counts[c] ? g.cells[c] / static_cast<float>(counts[c]) : 0;
  g.scale = static_cast<float>(std::max(g.u, g.v)) / (2 * f.radius);
  return g;
}

inline float grid_sample(const TipGrid& g, float x, float y) {
  const float gx = x * g.scale + static_cast<float>(g.u) / 2 - 0.5f;
  const float gy = static_cast<float>(g.v) / 2 - y * g.scale - 0.5f;
  if (!(gx > -1 && gy > -1 && gx < static_cast<float>(g.u) && gy < static_cast<float>(g.v))) return 0;
  const float fx0 = std::floor(gx), fy0 = std::floor(gy);
  const auto x0 = static_cast<int64_t>(fx0), y0 = static_cast<int64_t>(fy0);
  const float ax = gx - fx0, ay = gy - fy0;
  return (1 - ax) * (1 - ay) * g.at(x0, y0) + ax * (1 - ay) * g.at(x0 + 1, y0) + (1 - ax) * ay * g.at(x0, y0 + 1) +
         ax * ay * g.at(x0 + 1, y0 + 1);
}

inline float sampled_pixel(const MaskFrame& f, const TipGrid& g, uint32_t j, uint32_t i) {
  return pixel_mean(f, j, i, [&](float x, float y) { return grid_sample(g, x, y); });
}

// The columns of row i that the round tip can reach, with a pixel to spare: outside them every sample
// lies beyond the outer edge. The edge is the ellipse A·dx² + B·dx + C' = 0 for the row's two sample
// heights.
bool round_row_span(const MaskFrame& f, uint32_t i, uint32_t& first, uint32_t& last) {
  const double c = f.cos_a, s = f.sin_a, k = 1.0 / (double{f.roundness} * f.roundness);
  // A hundredth of a pixel beyond the edge, so that rounding never leaves out a sample the edge reaches.
  const double r = double{f.outer} + 0.01, r2 = r * r;
  const double a = c * c + s * s * k;
  double lo = 1e300, hi = -1e300;
  for (const double oy : {0.25, 0.75}) {
    const double dy = f.centre - (i + oy);
    const double b = 2 * dy * c * s * (1 - k), q = dy * dy * (s * s + c * c * k) - r2;
    const double disc = b * b - 4 * a * q;
    if (disc < 0) continue;
    const double root = std::sqrt(disc);
    lo = std::min(lo, (-b - root) / (2 * a));
    hi = std::max(hi, (-b + root) / (2 * a));
  }
  if (!(lo <= hi)) return false;
  const double from = std::floor(lo + f.centre - 0.75) - 1, to = std::ceil(hi + f.centre - 0.25) + 1;
  if (to < 0 || from > f.side - 1.0) return false;
  first = static_cast<uint32_t>(std::max(from, 0.0));
  last = static_cast<uint32_t>(std::min(to, f.side - 1.0));
  return first <= last;
}

}  // namespace

BrushPreviewStats brush_preview_stats(WidgetMemory& memory) { return memory.get_or_default<BrushPreviewStats>(kStatsId); }

uint32_t tip_mask_side(uint32_t size) { return size < 3 ? 2 : std::min(size, kMaxTipSide); }

TipMask render_tip_mask_reference(const paint::TipShape& tip, float hardness, float angle, float roundness,
                                  bool mirror_x, bool mirror_y, uint32_t size) {
  const MaskFrame f = mask_frame(hardness, angle, roundness, mirror_x, mirror_y, size);
  TipMask mask{f.side, std::vector<float>(size_t{f.side} * f.side, 0.0f)};
  if (tip.sampled) {
    const TipGrid g = tip_grid(*tip.sampled, f);
    for (uint32_t i = 0; i < f.side; ++i)
      for (uint32_t j = 0; j < f.side; ++j) mask.values[size_t{i} * f.side + j] = sampled_pixel(f, g, j, i);
  } else {
    for (uint32_t i = 0; i < f.side; ++i)
      for (uint32_t j = 0; j < f.side; ++j) mask.values[size_t{i} * f.side + j] = round_pixel(f, j, i);
  }
  return mask;
}

TipMask render_tip_mask(const paint::TipShape& tip, float hardness, float angle, float roundness, bool mirror_x,
                        bool mirror_y, uint32_t size) {
  const MaskFrame f = mask_frame(hardness, angle, roundness, mirror_x, mirror_y, size);
  const uint32_t w = f.side;
  TipMask mask{w, std::vector<float>(size_t{w} * w, 0.0f)};
  float* out = mask.values.data();
  if (tip.sampled) {
    const TipGrid g = tip_grid(*tip.sampled, f);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, w, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
      for (uint32_t i = rows.begin(); i != rows.end(); ++i)
        for (uint32_t j = 0; j < w; ++j) out[size_t{i} * w + j] = sampled_pixel(f, g, j, i);
    });
    return mask;
  }
  // The round tip is point-symmetric about the centre, exactly so in floats: the samples of pixel
  // (w−1−j, w−1−i) sit at the negated offsets of those of (j, i). The upper half is rendered, each
  // pixel only where the ellipse reaches, and the lower half mirrored from it.
  const uint32_t half = (w + 1) / 2;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, half, 8), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t i = rows.begin(); i != rows.end(); ++i) {
      uint32_t first = 0, last = 0;
      if (!round_row_span(f, i, first, last)) continue;
      float* row = out + size_t{i} * w;
      float* mirror = out + size_t{w - 1 - i} * w;
      for (uint32_t j = first; j <= last; ++j) round_pixel_pair(f, j, i, row[j], mirror[w - 1 - j]);
    }
  });
  return mask;
}

// ---------------------------------------------------------------- keys

namespace {

// Bitmap hashes of the tiles seen, by address; the weak reference tells a live tile from a new one
// that came back at a freed address. Keying a tile costs up to 8191 samples; a steady frame costs a
// lookup.
struct TipHashMemo {
  struct Entry {
    std::weak_ptr<const paint::GrayTile> tile;
    uint64_t hash = 0;
  };
  std::unordered_map<const paint::GrayTile*, Entry> entries;
};

uint64_t remembered_bitmap_hash(WidgetMemory& memory, const std::shared_ptr<const paint::GrayTile>& tile) {
  TipHashMemo& memo = memory.get_or_default<TipHashMemo>(kTipHashesId);
  if (auto it = memo.entries.find(tile.get()); it != memo.entries.end() && it->second.tile.lock() == tile)
    return it->second.hash;
  // Tiles that are gone can never match again.
  if (memo.entries.size() > 4096) std::erase_if(memo.entries, [](const auto& e) { return e.second.tile.expired(); });
  const uint64_t h = hash_tip_bitmap(*tile);
  memo.entries[tile.get()] = TipHashMemo::Entry{tile, h};
  return h;
}

uint64_t tip_hash_with(const paint::TipShape& tip, uint64_t bitmap, float hardness, float angle, float roundness,
                       bool mirror_x, bool mirror_y) {
  base::SipHasher13 h(0, 0);
  if (tip.sampled) {
    h.write_u64(bitmap);
  } else {
    const uint8_t zero = 0;
    h.write(&zero, 1);
  }
  write_f32(h, hardness);
  write_f32(h, angle);
  write_f32(h, roundness);
  write_bool(h, mirror_x);
  write_bool(h, mirror_y);
  return h.finish();
}

// A tip as the stroke key feeds it: a zero byte for the round one, else its bitmap hash.
void write_tip(base::SipHasher13& h, const std::shared_ptr<const paint::GrayTile>& tile,
               const std::function<uint64_t(const std::shared_ptr<const paint::GrayTile>&)>& bitmap) {
  if (!tile) {
    const uint8_t zero = 0;
    h.write(&zero, 1);
    return;
  }
  h.write_u64(bitmap(tile));
}

uint64_t stroke_hash_with(const paint::BrushSettings& settings,
                          const std::function<uint64_t(const std::shared_ptr<const paint::GrayTile>&)>& bitmap) {
  base::SipHasher13 h(0, 0);
  // The settings' JSON form gives every field its compact text; the bitmaps go by their hashes.
  paint::BrushSettings plain = settings;
  plain.tip.sampled.reset();
  plain.dual_brush.tip.sampled.reset();
  plain.texture.pattern.tile.reset();
  const nlohmann::json value = paint::brush_settings_to_value(plain);
  if (!value.is_object()) {
    write_text(h, "unwritable");  // a number that is not finite: one picture for all of them
  } else {
    const auto field = [&](const char* key) {
      const auto it = value.find(key);
      write_text(h, it == value.end() ? std::string() : it->dump());
    };
    for (const char* key : {"size", "hardness", "spacing", "spacingEnabled", "opacity", "flow", "pressureSize",
                            "pressureOpacity", "erase", "mode", "angle", "roundness", "flipX", "flipY", "aliased",
                            "noise", "wetEdges", "buildUp", "buildUpRate", "protectTexture", "seed", "shapeDynamics",
                            "scattering", "colorDynamics", "transfer", "pose", "smoothing"})
      field(key);
    write_tip(h, settings.tip.sampled, bitmap);
    nlohmann::json dual = value.value("dualBrush", nlohmann::json::object());
    dual.erase("tip");
    write_text(h, dual.dump());
    write_tip(h, settings.dual_brush.tip.sampled, bitmap);
    nlohmann::json texture = value.value("texture", nlohmann::json::object());
    const nlohmann::json pattern = texture.value("pattern", nlohmann::json());
    texture.erase("pattern");
    write_text(h, texture.dump());
    if (settings.texture.pattern.tile) write_tip(h, settings.texture.pattern.tile, bitmap);
    else write_text(h, pattern.dump());
  }
  return h.finish();
}

}  // namespace

uint64_t hash_tip_bitmap(const paint::GrayTile& t) {
  base::SipHasher13 h(0, 0);
  write_u32(h, t.width);
  write_u32(h, t.height);
  const uint64_t count = t.data.size();
  h.write_u64(count);
  const uint64_t step = count < 4096 ? 1 : count / 4096;
  for (uint64_t k = 0; k < count; k += step) h.write(&t.data[k], sizeof(uint16_t));
  return h.finish();
}

uint64_t tip_preview_hash(const paint::TipShape& tip, float hardness, float angle, float roundness, bool mirror_x,
                          bool mirror_y) {
  return tip_hash_with(tip, tip.sampled ? hash_tip_bitmap(*tip.sampled) : 0, hardness, angle, roundness, mirror_x,
                       mirror_y);
}

uint64_t brush_preview_hash(const paint::BrushSettings& settings) {
  return stroke_hash_with(settings, [](const auto& tile) { return hash_tip_bitmap(*tile); });
}

// ---------------------------------------------------------------- textures

void premultiply_rgba8(std::vector<uint8_t>& rgba) {
  for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
    const uint32_t a = rgba[p + 3];
    for (size_t c = 0; c < 3; ++c) rgba[p + c] = static_cast<uint8_t>((rgba[p + c] * a + 127) / 255);
  }
}

namespace {

// The window's uploader for straight pictures: the toolkit's textures hold premultiplied pixels.
gpu::gl::TextureHandle upload_straight(std::string_view name, const PreviewImage& image) {
  if (!window_context_current()) return nullptr;
  PreviewImage premultiplied = image;
  premultiply_rgba8(premultiplied.rgba);
  return upload_window_texture(name, premultiplied);
}

}  // namespace

PreviewImage tip_texture_image(const paint::TipShape& tip, float hardness, float angle, float roundness,
                               uint32_t size, Rgba8 colour) {
  // Below 3 the mask is 2 × 2 and above 512 it stops growing: a texture of the asked size would read
  // past the mask's end, so picture and mask share the clamped side.
  const uint32_t side = std::clamp<uint32_t>(size, 3, kMaxTipSide);
  const TipMask mask = render_tip_mask(tip, hardness, angle, roundness, false, false, side);
  PreviewImage image{mask.side, mask.side, std::vector<uint8_t>(mask.values.size() * 4)};
  for (size_t p = 0; p < mask.values.size(); ++p) {
    uint8_t* px = image.rgba.data() + p * 4;
    px[0] = colour.r;
    px[1] = colour.g;
    px[2] = colour.b;
    px[3] = static_cast<uint8_t>(std::clamp(std::lround(mask.values[p] * 255.0f), 0l, 255l));
  }
  return image;
}

gpu::gl::TextureHandle brush_tip_texture(WidgetMemory& memory, std::string_view name, const paint::TipShape& tip,
                                         float hardness, float angle, float roundness, uint32_t size, Rgba8 colour) {
  const uint32_t side = std::clamp<uint32_t>(size, 3, kMaxTipSide);
  const uint64_t bitmap = tip.sampled ? remembered_bitmap_hash(memory, tip.sampled) : 0;
  base::SipHasher13 h(0, 0);
  h.write_u64(tip_hash_with(tip, bitmap, hardness, angle, roundness, false, false));
  write_u32(h, side);
  write_colour(h, colour);
  return cached_preview_texture(
      memory, name, h.finish(),
      [&] {
        ++memory.get_or_default<BrushPreviewStats>(kStatsId).tip_renders;
        return tip_texture_image(tip, hardness, angle, roundness, side, colour);
      },
      upload_straight);
}

std::vector<uint8_t> render_stroke_preview(const paint::BrushSettings& settings, uint32_t width, uint32_t height,
                                           std::array<float, 4> colour) {
  width = std::min(width, kMaxStrip);
  height = std::min(height, kMaxStrip);
  std::vector<uint8_t> rgba(size_t{width} * height * 4, 0);
  if (width == 0 || height == 0) return rgba;
  paint::BrushSettings s = settings;
  // Brushes taller than 55 % of the strip are drawn to fit it; smaller ones keep their size.
  const float h = static_cast<float>(height);
  const float fit = std::min(1.0f, 0.55f * h / std::max(finite_or(s.size, 1), 1.0f));
  s.size = std::max(1.0f, finite_or(s.size, 1) * fit);
  s.dual_brush.size = std::max(1.0f, finite_or(s.dual_brush.size, 1) * fit);
  // The same picture every time, in paint even for an eraser, without build-up's accumulation.
  s.color = colour;
  s.erase = false;
  s.build_up = false;
  s.seed = 7;
  std::vector<paint::StrokePoint> points;
  points.reserve(65);
  const double w = width, hd = height;
  for (int i = 0; i <= 64; ++i) {
    const double t = i / 64.0;
    paint::StrokePoint p;
    p.x = 10 + (w - 20) * t;
    p.y = hd / 2 + 0.22 * hd * std::sin(-2 * std::numbers::pi * t);
    p.pressure = static_cast<float>(std::max(0.05, std::sin(std::numbers::pi * t)));
    p.wheel = 1;
    points.push_back(p);
  }
  raster::Surface surface = raster::new_surface(raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const geom::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  (void)paint::render_stroke_to_surface(surface, s, points, nullptr, false, 1.0);
  std::vector<float> values(size_t{width} * height * 4, 0.0f);
  color::read_region_rgba(surface, rect, values);
  for (size_t k = 0; k < values.size(); ++k) {
    const float v = values[k];
    rgba[k] = static_cast<uint8_t>(std::lround((v > 0 ? (v < 1 ? v : 1) : 0) * 255.0f));
  }
  return rgba;
}

gpu::gl::TextureHandle brush_stroke_texture(WidgetMemory& memory, std::string_view name,
                                            const paint::BrushSettings& settings, uint32_t width, uint32_t height,
                                            Rgba8 colour) {
  // The last settings each name was keyed for: a steady frame compares them (tiles by address first)
  // instead of writing them out again.
  struct Memo {
    paint::BrushSettings settings;
    uint64_t key = 0;
  };
  using Memos = std::unordered_map<std::string, Memo>;
  Memos& memos = memory.get_or_default<Memos>(kStrokeMemoId);
  // Strips of presets long gone would stay; a list this long is simply started again.
  if (memos.size() > 8192) memos.clear();
  auto it = memos.find(std::string(name));
  if (it == memos.end() || !(it->second.settings == settings)) {
    const uint64_t key =
        stroke_hash_with(settings, [&](const auto& tile) { return remembered_bitmap_hash(memory, tile); });
    it = memos.insert_or_assign(std::string(name), Memo{settings, key}).first;
  }
  base::SipHasher13 h(0, 0);
  h.write_u64(it->second.key);
  write_u32(h, width);
  write_u32(h, height);
  write_colour(h, colour);
  return cached_preview_texture(
      memory, name, h.finish(),
      [&] {
        ++memory.get_or_default<BrushPreviewStats>(kStatsId).stroke_renders;
        const std::array<float, 4> c{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f};
        const uint32_t w = std::min(width, kMaxStrip), ht = std::min(height, kMaxStrip);
        return PreviewImage{w, ht, render_stroke_preview(settings, w, ht, c)};
      },
      upload_straight);
}

}  // namespace qv::ui
