// Random layer trees built from bytes, planned for the GPU and checked against the device limits, with
// no GL: planning never crashes, refuses with a non-empty reason, and a plan it makes is sound (each
// pass reads only slots written before it and never the slot it writes; the output slot exists).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "doc/document.hpp"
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
    const uint8_t which = b.next() % 4;
    doc::Adjustment a = doc::Invert{};
    if (which == 1) a = doc::Posterize{b.next() * 1000003u};
    if (which == 2) a = doc::Threshold{b.unit()};
    if (which == 3) a = doc::Levels{};
    l = doc::new_layer("adj", std::move(a));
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
    l.effects.items.push_back(doc::ColorOverlay{});
    l.effects.enabled = b.next() & 1;
  }
  l.excluded_channels = b.next() & 15;
  return l;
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
  const gpu::GpuLimits limits{30 + b.next() % 20, 1 << (b.next() % 16), b.next() % 32};
  const auto why = gpu::check_gpu_support(*plan, limits, 1 + b.next() * 4);
  if (why && why->empty()) std::abort();
  (void)gpu::estimate_page_bytes(*plan, {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)});
  return 0;
}
