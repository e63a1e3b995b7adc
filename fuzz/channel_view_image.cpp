// The channel view's picture of a small document (any mode, up to three alpha channels, a quick mask, a
// layer with a mask) under any view state, rectangle and step, and of a 300000² document whose whole
// view is refused: the answer is nothing, a size refusal, or a picture of exactly the clipped
// rectangle's sampled size with premultiplied pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_take.hpp"
#include "base/numeric.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/channel_view.hpp"

using namespace qv;

namespace {

using fuzz::take;

raster::Surface channel_surface(uint8_t seed) {
  raster::Surface s = raster::new_surface_with_default({raster::ColorMode::Grayscale, raster::SampleType::U8, false},
                                                       std::vector<float>{static_cast<float>(seed & 3) / 3.0f});
  std::vector<float> values(16 * 16);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((seed * 31 + i * 7) % 256) / 255.0f;
  (void)raster::write_region(s, {seed % 8, seed % 5, seed % 8 + 16, seed % 5 + 16}, values);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t flags = take<uint8_t>(data, size);
  const auto mode = static_cast<raster::ColorMode>(take<uint8_t>(data, size) % 8);
  const bool huge = flags & 1;
  const uint32_t w = huge ? 300000 : take<uint8_t>(data, size) % 64, h = huge ? 300000 : take<uint8_t>(data, size) % 64;
  doc::Document d = doc::new_document("f", w, h, mode, raster::SampleType::U8);
  const uint8_t alphas = take<uint8_t>(data, size) % 4;
  for (uint8_t i = 0; i < alphas; ++i) {
    doc::Channel c;
    c.name = "A";
    c.surface = channel_surface(take<uint8_t>(data, size));
    c.opacity = static_cast<float>(take<uint8_t>(data, size)) / 200.0f;  // past 1 too
    if (flags & 2) c.indicates = doc::ChannelIndicates::SelectedAreas;
    if (i == 2) c.spot = doc::SpotColor{c.color, static_cast<float>(take<uint8_t>(data, size)) / 255.0f};
    d.channels.push_back(std::move(c));
  }
  if (flags & 4) {
    doc::Channel q;
    q.name = "Quick Mask";
    q.surface = channel_surface(take<uint8_t>(data, size));
    d.quick_mask = std::move(q);
  }
  doc::Layer layer = doc::new_layer("L", raster::new_surface(doc::layer_pixel_format(d)));
  if (flags & 8) {
    layer.mask = doc::new_white_mask();
    layer.mask->surface = channel_surface(take<uint8_t>(data, size));
  }
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));

  engine::ChannelViewState v;
  const uint8_t hidden = take<uint8_t>(data, size), shown = take<uint8_t>(data, size);
  for (int i = 0; i < (hidden >> 5); ++i) v.hidden_components.push_back((hidden >> i) & 1);
  for (int i = 0; i < (shown >> 5); ++i) v.visible_alphas.push_back((shown >> i) & 1);
  v.quick_mask_hidden = flags & 16;
  if (flags & 32) {
    v.mask_target_layer = (flags & 64) ? id : id + 1;
    v.mask_target = (flags & 128) != 0;
  }
  geom::Rect r{take<int32_t>(data, size), take<int32_t>(data, size), 0, 0};
  r.x1 = base::saturating_add_i32(r.x0, take<int32_t>(data, size));
  r.y1 = base::saturating_add_i32(r.y0, take<int32_t>(data, size));
  const uint32_t step = take<uint32_t>(data, size);

  const geom::Rect clipped = geom::rect_intersect(r, doc::canvas_rect(d));
  const auto [cw, ch] = ui::channel_view_size(clipped, step);
  const uint64_t out = uint64_t{cw} * ch;
  // Pictures between a fuzzer's budget and the view's limit are real work, not faults: skip them.
  if (out > (uint64_t{1} << 18) && out <= ui::kMaxChannelViewPixels) return 0;
  auto image = ui::channel_view_image(d, v, r, step, flags & 2);
  if (!image) {
    if (out <= ui::kMaxChannelViewPixels) __builtin_trap();
    return 0;
  }
  if (!*image) return 0;
  const ui::ChannelViewImage& im = **image;
  if (clipped.empty() || im.rect != clipped || im.width != cw || im.height != ch || im.pixels.size() != out) __builtin_trap();
  for (const uint32_t p : im.pixels) {
    const uint32_t a = p >> 24;
    if ((p & 0xff) > a || ((p >> 8) & 0xff) > a || ((p >> 16) & 0xff) > a) __builtin_trap();
  }
  return 0;
}
