// The primitive renderer over fuzzer primitives (non-finite and huge values included): the drawn
// bounds always lie inside the clip, and pixels outside them keep their values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algo/render_primitives.hpp"
#include "raster/surface.hpp"

// Cuts the input into fixed-size records, builds one primitive from each, and draws the whole list
// in a single call on a new surface with alpha. The rectangle that call returns and one pixel far
// from the clip are then checked. Leftover bytes too few for a record are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kEach = 4 * 12 + 2;
  std::vector<qv::algo::RenderPrimitive> list;
  for (size_t i = 0; i + kEach <= size && list.size() < 64; i += kEach) {
    float v[12];
    std::memcpy(v, data + i, sizeof v);
    qv::algo::RenderPrimitive p = (data[i + 48] & 1) ? qv::algo::RenderPrimitive::ellipse(v[0], v[1], v[2], v[3], v[4])
                                                    : qv::algo::RenderPrimitive::segment(v[0], v[1], v[2], v[3], v[4], v[5]);
    p.color0 = {v[6], v[7], v[8]};
    p.color1 = {v[8], v[7], v[6]};
    p.alpha0 = v[9], p.alpha1 = v[10], p.softness = v[11];
    p.op = static_cast<qv::algo::PrimitiveOp>(data[i + 49] % 3);
    list.push_back(p);
  }
  qv::raster::Surface s = qv::raster::new_surface({qv::raster::ColorMode::Rgb, qv::raster::SampleType::U8, true});
  const qv::geom::Rect clip{-40, -30, 200, 150};
  const qv::geom::Rect drawn = qv::algo::render_primitives(s, list, clip, nullptr);
  if (!drawn.empty() && qv::geom::rect_intersect(drawn, clip) != drawn) __builtin_trap();
  float px[4];
  // Pixel (500, 500) lies beyond the clip and nothing has been written there before, so its alpha
  // must still be 0.
  qv::raster::sample_pixel(s, 500, 500, px);
  if (px[3] != 0.0f) __builtin_trap();
  return 0;
}
