// Random layer trees built from bytes (every adjustment and effect kind, hostile settings included),
// planned for the GPU and checked against the device limits, with no GL: planning never crashes,
// refuses with a non-empty reason, and a plan it makes is sound (each pass reads only slots written
// before it and never the slot it writes; the output slot exists; lookup rows are whole; effect maps
// name enabled effects, and the maps themselves build). Every effect is also planned as map passes:
// passes read only earlier passes, outputs lie within the map count, fields are asked once each within
// their cap, blur weights fit a lookup row or the plan is refused with a reason; and the settings texts
// of the layers' records are stable and carry no raw control character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <limits>
#include <vector>

#include "compose/effects.hpp"
#include "compose/pattern.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "gpu/fx/map_plan.hpp"
#include "gpu/fx/settings_text.hpp"
#include "gpu/lib/compositor.hpp"
#include "gpu/plan/plan.hpp"
#include "raster/surface.hpp"

using namespace qv;

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  float unit() {
    const uint8_t b = next();
    if (b == 255) return std::numeric_limits<float>::quiet_NaN();
    if (b == 254) return 2.0f;
    if (b == 253) return -1.0f;
    return static_cast<float>(b) / 252.0f;
  }
};

// No CMYK: its first document builds the built-in press profile, seconds under the sanitizers, and
// the planner does nothing for CMYK but convert colours through the colour module (fuzzed on its own).
constexpr raster::ColorMode kModes[] = {raster::ColorMode::Rgb,       raster::ColorMode::Lab,
                                        raster::ColorMode::Rgb,       raster::ColorMode::Grayscale,
                                        raster::ColorMode::Duotone,   raster::ColorMode::Multichannel,
                                        raster::ColorMode::Bitmap,    raster::ColorMode::Indexed};
constexpr raster::SampleType kDepths[] = {raster::SampleType::U8, raster::SampleType::U16, raster::SampleType::F32};

// Settings of any value, hostile ones included: a huge cube over a short table, thousands of stops.
doc::Adjustment make_adjustment(Bytes& b) {
  auto big = [&] { return (b.unit() - 0.5f) * 400.0f; };
  switch (b.next() % doc::kAdjustmentKindCount) {
    case 0: return doc::BrightnessContrast{big(), big(), bool(b.next() & 1)};
    case 1: {
      doc::Levels lv;
      lv.master = {b.unit(), b.unit(), b.unit() * 4.0f, b.unit(), b.unit()};
      lv.space = static_cast<doc::ChannelSpace>(b.next() % 3);
      return lv;
    }
    case 2: {
      doc::Curves cv;
      cv.master = {{b.unit(), b.unit()}, {b.unit(), b.unit()}};
      cv.space = static_cast<doc::ChannelSpace>(b.next() % 3);
      return cv;
    }
    case 3: return doc::Exposure{big(), b.unit(), b.unit() - 0.5f};
    case 4: return doc::Vibrance{big(), big()};
    case 5: {
      doc::HueSaturation hs;
      hs.hue = big();
      hs.colorize = b.next() & 1;
      hs.ranges[b.next() % 6].hue = big();
      hs.ranges[b.next() % 6].bounds = {big(), big(), big(), big()};
      return hs;
    }
    case 10: {
      doc::ColorLookup cl;
      cl.size = b.next() % 2 ? b.next() % 12 : (uint32_t{b.next()} << 16) * 977u;
      cl.lut = std::make_shared<const std::vector<float>>(size_t{b.next()} * 9, b.unit());
      cl.tetrahedral = b.next() & 1;
      return cl;
    }
    case 12: return doc::Posterize{b.next() * 1000003u};
    case 13: return doc::Threshold{b.unit()};
    case 14: {
      doc::GradientMap gm;
      gm.stops.assign(b.next() % 2 ? b.next() % 5 : size_t{b.next()} * 40, {b.unit(), {b.unit(), 0, 1}});
      return gm;
    }
    case 15: {
      doc::SelectiveColor sc;
      sc.adjustments[b.next() % 9] = {big(), big(), big(), big()};
      return sc;
    }
    case 6: return doc::ColorBalance{};
    case 7: return doc::BlackWhite{};
    case 8: return doc::PhotoFilter{};
    case 9: return doc::ChannelMixer{};
    case 11: return doc::Invert{};
    default: return doc::Unsupported{};
  }
}

// Every effect kind, with its paint, sizes and reach drawn from the bytes (NaN and negatives included).
doc::Effect make_effect(Bytes& b) {
  auto size = [&] { return b.next() == 0 ? 1e9f : b.unit() * 30.0f; };
  auto paint = [&]() -> vector::FxPaint {
    const uint8_t k = b.next() % 3;
    if (k == 1) return vector::Gradient{};
    if (k == 2) return vector::FxPaint::Pattern{};
    return vector::FxPaint::Color{};
  };
  doc::FxCommon common{bool(b.next() % 4), static_cast<color::BlendMode>(b.next() % color::kBlendModeCount), b.unit()};
  switch (b.next() % doc::kEffectKindCount) {
    case 0: {
      doc::DropShadow d;
      d.common = common;
      d.distance = size();
      d.size = size();
      d.spread = b.unit();
      d.knocks_out = b.next() & 1;
      return d;
    }
    case 1: {
      doc::InnerShadow d;
      d.common = common;
      d.distance = size();
      d.size = size();
      return d;
    }
    case 2: {
      doc::OuterGlow g;
      g.common = common;
      g.paint = paint();
      g.size = size();
      return g;
    }
    case 3: {
      doc::InnerGlow g;
      g.common = common;
      g.paint = paint();
      g.size = size();
      g.source = static_cast<doc::GlowSource>(b.next() % 2);
      return g;
    }
    case 4: return doc::StrokeFx{common, size(), static_cast<doc::StrokePosition>(b.next() % 3), paint()};
    case 5: return doc::ColorOverlay{common, {}};
    case 6: return doc::GradientOverlay{common, {}, false};
    case 7: return doc::PatternOverlay{common, "p", "", b.unit(), 0, bool(b.next() & 1), {}};
    case 8: {
      doc::Satin sa;
      sa.common = common;
      sa.distance = size();
      sa.size = size();
      return sa;
    }
    default: {
      doc::Bevel bv;
      bv.enabled = common.enabled;
      bv.style = static_cast<doc::BevelStyle>(b.next() % 5);
      bv.technique = static_cast<doc::BevelTechnique>(b.next() % 3);
      bv.size = size();
      bv.soften = b.unit() * 8.0f;
      bv.depth = b.unit() * 5.0f;
      if (b.next() % 4 == 0) bv.texture = doc::BevelTexture{};
      return bv;
    }
  }
}

doc::Layer make_layer(Bytes& b, raster::PixelFormat fmt, int depth) {
  const uint8_t kind = b.next() % 8;
  doc::Layer l;
  if (kind == 0 && depth < 4) {
    doc::GroupContent g;
    const int n = b.next() % 4;
    for (int i = 0; i < n; ++i) g.children.push_back(make_layer(b, fmt, depth + 1));
    if (b.next() % 8 == 0) g.artboard = doc::Artboard{};
    l = doc::new_layer("g", std::move(g));
  } else if (kind == 1) {
    color::Color c;
    c.c = {b.unit(), b.unit(), b.unit(), 0};
    c.alpha = b.unit();
    l = doc::new_layer("fill", vector::Fill{vector::Fill::Solid{c}});
  } else if (kind == 2) {
    l = doc::new_layer("fill", vector::Fill{vector::Fill::Gradient{}});
  } else if (kind == 3) {
    l = doc::new_layer("adj", make_adjustment(b));
  } else {
    raster::Surface s = raster::new_surface(fmt);
    const int32_t x = b.next() % 40, y = b.next() % 40;
    (void)raster::fill_region(s, {x, y, x + 1 + b.next() % 40, y + 1 + b.next() % 40},
                              std::vector<float>(raster::samples_per_pixel(fmt), b.unit()));
    l = doc::new_layer("pixels", std::move(s));
  }
  const uint8_t flags = b.next();
  l.blend = static_cast<color::BlendMode>(b.next() % color::kBlendModeCount);
  l.opacity = b.unit();
  l.fill_opacity = (flags & 1) ? b.unit() : 1.0f;
  l.clipped = flags & 2;
  l.visible = !(flags & 4);
  if (flags & 8) {
    doc::Mask m;
    m.density = b.unit();
    m.enabled = !(flags & 16);
    if (flags & 32) m.feather = b.unit() * 4.0f;
    (void)raster::fill_region(m.surface, {0, 0, 8, 8}, std::vector<float>{b.unit()});
    l.mask = std::move(m);
  }
  if (flags & 64) l.blend_if.ranges.push_back({{{b.next(), b.next()}, {255, 255}}, {}});
  if (flags & 128) {
    for (int i = 0, k = 1 + b.next() % 3; i < k; ++i) l.effects.items.push_back(make_effect(b));
    l.effects.enabled = b.next() & 1;
  }
  l.excluded_channels = b.next() & 15;
  return l;
}

void check_map_plan(const gpu::EffectMapPlan& p) {
  if ((p.key == 0) != (p.map_count == 0) || (p.key != 0 && (p.key & 1) == 0)) std::abort();
  if (p.map_count > 2) std::abort();
  for (size_t i = 0; i < p.passes.size(); ++i) {
    const gpu::MapPass& m = p.passes[i];
    if (!gpu::is_map_pass(m.kind)) std::abort();
    if (m.margin < 0) std::abort();
    if (m.output && *m.output >= p.map_count) std::abort();
    for (const gpu::MapInput* in : {&m.a, &m.b, &m.c}) {
      if (in->kind == gpu::MapInput::Kind::Pass && in->index >= i) std::abort();
      if (in->kind == gpu::MapInput::Kind::Field && in->index > 5) std::abort();
    }
    if (m.kind == gpu::PassKind::MBlur && m.table &&
        (m.table->size() > gpu::kLutRow || m.table->size() != 2 * static_cast<size_t>(m.p0[1]) + 1))
      std::abort();
    if ((m.kind == gpu::PassKind::MFinish || m.kind == gpu::PassKind::MBevelShade) && m.table &&
        m.table->size() != gpu::kLutRow)
      std::abort();
  }
  for (size_t i = 0; i < p.fields.size(); ++i) {
    if (p.fields[i].kind > 5 || p.fields[i].reach < 2 || p.fields[i].reach > 514) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (p.fields[j].kind == p.fields[i].kind) std::abort();
  }
  const auto levels = gpu::pass_levels(p, gpu::field_reaches(std::span<const gpu::EffectMapPlan>(&p, 1)));
  if (levels.size() != p.passes.size()) std::abort();
  for (int32_t l : levels)
    if (l < 0) std::abort();
  if (const auto why = gpu::map_plan_refusal(p, 16384); why && why->empty()) std::abort();
}

void check_text(const std::string& t) {
  if (t.empty()) std::abort();
  for (char c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
}

void check_layers(const std::vector<doc::Layer>& layers, const doc::Document& d, float angle, float altitude) {
  for (const doc::Layer& l : layers) {
    if (l.group()) check_layers(l.group()->children, d, angle, altitude);
    for (const doc::Effect& e : l.effects.items) {
      const gpu::EffectMapPlan p = gpu::plan_effect_maps(e, angle, altitude, l.clipped, d.patterns, {1.5, -2.0});
      check_map_plan(p);
      if (gpu::plan_effect_maps(e, angle, altitude, l.clipped, d.patterns, {1.5, -2.0}).key != p.key) std::abort();
      check_text(gpu::settings_text(e));
    }
    const std::string text = gpu::settings_text(l.effects);
    check_text(text);
    if (gpu::settings_text(l.effects) != text) std::abort();
    check_text(gpu::settings_text(l.vector_mask));
    if (const auto* a = std::get_if<doc::Adjustment>(&l.content)) check_text(gpu::settings_text(*a));
    if (const auto* f = std::get_if<vector::Fill>(&l.content)) check_text(gpu::settings_text(*f));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  const auto mode = kModes[b.next() % 8];
  const auto depth = kDepths[b.next() % 3];
  doc::Document d = doc::new_document("fuzz", 1 + b.next() % 64, 1 + b.next() % 64, mode, depth);
  const raster::PixelFormat fmt{mode, depth, true};
  const int n = b.next() % 8;
  for (int i = 0; i < n && b.n > 0; ++i) d.layers.push_back(make_layer(b, fmt, 0));
  {
    // The light as any float, and a pattern fill named by raw bytes (quotes, controls, stray UTF-8).
    const float angle = (b.unit() - 0.5f) * 1e4f, altitude = (b.unit() - 0.5f) * 400.0f;
    check_layers(d.layers, d, angle, altitude);
    vector::Fill::Pattern fp;
    for (int i = 0, k = b.next() % 16; i < k; ++i) fp.name.push_back(static_cast<char>(b.next()));
    check_text(gpu::settings_text(vector::Fill{fp}));
  }
  const auto plan = gpu::plan_document(d);
  if (!plan) {
    if (plan.error().empty()) std::abort();
    return 0;
  }
  std::vector<bool> written(plan->slot_count, false);
  for (const gpu::Pass& p : plan->passes) {
    if (p.target >= plan->slot_count) std::abort();
    for (auto in : {p.a, p.b, p.c})
      if (in && (*in >= plan->slot_count || !written[*in] || *in == p.target)) std::abort();
    written[p.target] = true;
  }
  if (plan->output_slot >= plan->slot_count || !written[plan->output_slot]) std::abort();
  // Lookup rows come whole, and an effect map names a planned layer's enabled effect; the maps the
  // renderer would crop are built (no GL) for the first styled layer.
  const doc::Layer* styled = nullptr;
  for (const gpu::Pass& p : plan->passes) {
    if (p.lut && (p.lut->empty() || p.lut->size() % gpu::kLutRow != 0)) std::abort();
    if (!p.fx_map) continue;
    if (!p.fx_map->layer) std::abort();
    if (p.fx_map->plane == gpu::FxMapSource::Plane::Effect) {
      size_t enabled = 0;
      for (const doc::Effect& e : p.fx_map->layer->effects.items) enabled += doc::effect_enabled(e);
      if (p.fx_map->effect >= enabled) std::abort();
    }
    if (!styled) styled = p.fx_map->layer;
  }
  if (styled) {
    const compose::PatternCache patterns = compose::new_pattern_cache(d.patterns);
    const compose::CompositeContext ctx = compose::new_composite_context(d, &patterns);
    const auto maps = compose::layer_fx_maps(*styled, ctx);
    if (!maps) std::abort();
  }
  const gpu::GpuLimits limits{30 + b.next() % 20, 1 << (b.next() % 16), b.next() % 32};
  const auto why = gpu::check_gpu_support(*plan, limits, 1 + b.next() * 4);
  if (why && why->empty()) std::abort();
  (void)gpu::estimate_page_bytes(*plan, {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)});
  return 0;
}
