#include "ui/tools/brush_previews.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "paint/brush_settings_json.hpp"
#include "paint/dab_mask.hpp"
#include "paint/stroke_render.hpp"

namespace qv::ui {

namespace {

constexpr uint64_t kStatsId = 0x6272757368737473ull;     // "brushsts"
constexpr uint64_t kTipHashesId = 0x7469706861736873ull;  // "tiphashs"
constexpr uint32_t kMaxTipSide = 512, kMaxStrip = 2048;

// Content hashes of the sampled tiles seen, by address; the weak reference tells a live tile from a new
// one that came back at a freed address.
struct TipHashMemo {
  struct Entry {
    std::weak_ptr<const paint::GrayTile> tile;
    uint64_t hash = 0;
  };
  std::unordered_map<const paint::GrayTile*, Entry> entries;
};

uint64_t hash_tile(const paint::GrayTile& t) {
  PreviewSignature s;
  s.add(t.width).add(t.height);
  s.add_bytes(std::span(reinterpret_cast<const uint8_t*>(t.data.data()), t.data.size() * sizeof(uint16_t)));
  return s.finish();
}

uint64_t float_bits(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

void add_colour(PreviewSignature& s, Rgba8 c) {
  s.add(uint64_t{c.r} | uint64_t{c.g} << 8 | uint64_t{c.b} << 16 | uint64_t{c.a} << 24);
}

// Coverage 0..1 to the tint, premultiplied.
void put_coverage(std::vector<uint8_t>& rgba, size_t pixel, float coverage, Rgba8 tint) {
  const float c = std::isnan(coverage) ? 0.0f : std::clamp(coverage, 0.0f, 1.0f);
  const auto scaled = [c](uint8_t v) { return static_cast<uint8_t>(std::lround(static_cast<float>(v) * c)); };
  rgba[pixel * 4 + 0] = scaled(tint.r);
  rgba[pixel * 4 + 1] = scaled(tint.g);
  rgba[pixel * 4 + 2] = scaled(tint.b);
  rgba[pixel * 4 + 3] = scaled(tint.a);
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

BrushPreviewStats brush_preview_stats(WidgetMemory& memory) { return memory.get_or_default<BrushPreviewStats>(kStatsId); }

uint64_t tip_content_hash(WidgetMemory& memory, const paint::TipShape& tip) {
  if (!tip.sampled) return 0;
  TipHashMemo& memo = memory.get_or_default<TipHashMemo>(kTipHashesId);
  const paint::GrayTile* key = tip.sampled.get();
  if (auto it = memo.entries.find(key); it != memo.entries.end() && it->second.tile.lock() == tip.sampled)
    return it->second.hash;
  // Tiles that are gone can never match again.
  if (memo.entries.size() > 4096) std::erase_if(memo.entries, [](const auto& e) { return e.second.tile.expired(); });
  const uint64_t h = hash_tile(*tip.sampled);
  memo.entries[key] = TipHashMemo::Entry{tip.sampled, h};
  return h;
}

PreviewImage render_brush_tip_image(const paint::TipShape& tip, float hardness, float angle, float roundness,
                                    uint32_t px, Rgba8 tint) {
  px = std::clamp<uint32_t>(px, 1, kMaxTipSide);
  PreviewImage image{px, px, std::vector<uint8_t>(size_t{px} * px * 4, 0)};
  paint::BrushSettings settings;
  settings.tip = tip;
  settings.size = static_cast<float>(px);
  settings.hardness = std::clamp(finite_or(hardness, 1.0f), 0.0f, 1.0f);
  settings.roundness = std::clamp(finite_or(roundness, 1.0f), 0.01f, 1.0f);
  settings.angle = finite_or(angle, 0.0f);
  const paint::PreparedBrush prepared = paint::prepare_brush_tip(settings);
  paint::Dab dab;
  dab.x = px / 2.0;
  dab.y = px / 2.0;
  // A sampled tip reaches its square's corners; the round one its edge, less the anti-aliased rim.
  dab.radius = std::max(0.5f, prepared.main_tip ? px / 2.0f / 1.4142135f : px / 2.0f - 0.5f);
  dab.angle = settings.angle * 3.14159265f / 180.0f;
  dab.roundness = settings.roundness;
  const geom::Rect rect{0, 0, static_cast<int32_t>(px), static_cast<int32_t>(px)};
  std::vector<float> coverage;
  paint::render_dab_mask(prepared, dab, rect, coverage);
  for (size_t i = 0; i < coverage.size() && i < size_t{px} * px; ++i) put_coverage(image.rgba, i, coverage[i], tint);
  return image;
}

gpu::gl::TextureHandle brush_tip_texture(WidgetMemory& memory, std::string_view key, const paint::TipShape& tip,
                                         float hardness, float angle, float roundness, uint32_t px, Rgba8 tint) {
  PreviewSignature s;
  s.add(tip_content_hash(memory, tip)).add(float_bits(hardness)).add(float_bits(angle)).add(float_bits(roundness)).add(px);
  add_colour(s, tint);
  return cached_preview_texture(
      memory, key, s.finish(),
      [&] {
        ++memory.get_or_default<BrushPreviewStats>(kStatsId).tip_renders;
        return render_brush_tip_image(tip, hardness, angle, roundness, px, tint);
      },
      upload_window_texture);
}

PreviewImage render_brush_stroke_image(const paint::BrushSettings& settings, uint32_t width, uint32_t height,
                                       Rgba8 tint) {
  width = std::clamp<uint32_t>(width, 1, kMaxStrip);
  height = std::clamp<uint32_t>(height, 1, kMaxStrip);
  PreviewImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 0)};
  paint::BrushSettings s = settings;
  // The stroke keeps inside the strip: the brush no taller than 60 % of it, never below a pixel.
  const float room = std::max(1.0f, static_cast<float>(height) * 0.6f);
  s.size = std::clamp(finite_or(s.size, 20.0f), 1.0f, room);
  s.spacing = std::clamp(finite_or(s.spacing, 0.1f), 0.01f, 10.0f);
  s.scattering.count = std::min<uint32_t>(s.scattering.count, 16);
  s.dual_brush.size = std::clamp(finite_or(s.dual_brush.size, 20.0f), 1.0f, room);
  s.dual_brush.count = std::min<uint32_t>(s.dual_brush.count, 16);
  const float margin = s.size / 2 + 4, w = static_cast<float>(width), h = static_cast<float>(height);
  std::vector<paint::StrokePoint> points;
  constexpr int kSteps = 48;
  for (int i = 0; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    paint::StrokePoint p;
    p.x = margin + t * std::max(0.0f, w - 2 * margin);
    p.y = h / 2 + std::sin(t * 6.2831853f) * std::max(0.0f, h / 2 - margin) * 0.8f;
    p.time_ms = i * 8.0;
    p.pressure = 0.25f + 0.75f * std::sin(t * 3.14159265f);
    points.push_back(p);
  }
  const paint::StrokeMask mask = paint::render_stroke_mask(s, points, geom::Rect{0, 0, static_cast<int32_t>(width),
                                                                                    static_cast<int32_t>(height)});
  const int64_t mw = mask.rect.width();
  for (int64_t y = std::max<int64_t>(mask.rect.y0, 0); y < std::min<int64_t>(mask.rect.y1, height); ++y)
    for (int64_t x = std::max<int64_t>(mask.rect.x0, 0); x < std::min<int64_t>(mask.rect.x1, width); ++x) {
      const size_t at = static_cast<size_t>((y - mask.rect.y0) * mw + (x - mask.rect.x0));
      if (at < mask.values.size()) put_coverage(image.rgba, static_cast<size_t>(y) * width + static_cast<size_t>(x), mask.values[at], tint);
    }
  return image;
}

namespace {

// The last settings each strip was signed for: a steady frame compares them instead of writing them out.
struct StrokeSignatureMemo {
  struct Entry {
    paint::BrushSettings settings;
    uint64_t signature = 0;
  };
  std::unordered_map<std::string, Entry> entries;
};
constexpr uint64_t kStrokeMemoId = 0x7374726b7369676eull;  // "strksign"

uint64_t stroke_signature(WidgetMemory& memory, const paint::BrushSettings& settings) {
  // The settings without their bitmaps, in text, and each bitmap by its content hash.
  paint::BrushSettings plain = settings;
  plain.tip.sampled.reset();
  plain.dual_brush.tip.sampled.reset();
  plain.texture.pattern.tile.reset();
  PreviewSignature s;
  if (auto text = paint::brush_settings_to_json_text(plain)) s.add_text(*text);
  else s.add_text("unwritable");  // a non-finite number: one picture for all of them
  s.add(tip_content_hash(memory, settings.tip)).add(tip_content_hash(memory, settings.dual_brush.tip));
  s.add(tip_content_hash(memory, paint::TipShape{settings.texture.pattern.tile}));
  return s.finish();
}

}  // namespace

gpu::gl::TextureHandle render_brush_stroke_preview(WidgetMemory& memory, std::string_view id,
                                                   const paint::BrushSettings& settings, uint32_t width,
                                                   uint32_t height, Rgba8 tint) {
  StrokeSignatureMemo& memo = memory.get_or_default<StrokeSignatureMemo>(kStrokeMemoId);
  // Strips of presets long gone would stay; a list this long is simply started again.
  if (memo.entries.size() > 8192) memo.entries.clear();
  auto it = memo.entries.find(std::string(id));
  if (it == memo.entries.end() || !(it->second.settings == settings)) {
    const uint64_t sig = stroke_signature(memory, settings);
    it = memo.entries.insert_or_assign(std::string(id), StrokeSignatureMemo::Entry{settings, sig}).first;
  }
  PreviewSignature s;
  s.add(it->second.signature).add(width).add(height);
  add_colour(s, tint);
  return cached_preview_texture(
      memory, id, s.finish(),
      [&] {
        ++memory.get_or_default<BrushPreviewStats>(kStatsId).stroke_renders;
        return render_brush_stroke_image(settings, width, height, tint);
      },
      upload_window_texture);
}

}  // namespace qv::ui
