// A brush tip mask from any grey tile (its sides and sample count need not agree), size, hardness,
// angle, roundness and mirror flags: a square of the documented side with every value in [0, 1], the
// fast mask equal to the plain one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_take.hpp"
#include "paint/gray_tile.hpp"
#include "ui/tools/brush_previews.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::take;
  const uint8_t flags = take<uint8_t>(data, size);
  // Sizes up to 600 reach past the largest mask; the plain mask is slow, so large ones skip it.
  const uint32_t tip_size = take<uint16_t>(data, size) % 600;
  const float hardness = take<float>(data, size), angle = take<float>(data, size), roundness = take<float>(data, size);
  paint::TipShape tip;
  if (flags & 1) {
    paint::GrayTile t;
    t.width = take<uint8_t>(data, size);
    t.height = take<uint8_t>(data, size);
    // The rest of the input is the samples, whatever their count.
    while (size >= 2) t.data.push_back(take<uint16_t>(data, size));
    tip.sampled = std::make_shared<const paint::GrayTile>(std::move(t));
  }
  const bool mx = flags & 2, my = flags & 4;
  const ui::TipMask mask = ui::render_tip_mask(tip, hardness, angle, roundness, mx, my, tip_size);
  if (mask.side != ui::tip_mask_side(tip_size) || mask.values.size() != size_t{mask.side} * mask.side) std::abort();
  for (float v : mask.values)
    if (!(v >= 0 && v <= 1)) std::abort();
  if (mask.side <= 96 &&
      ui::render_tip_mask_reference(tip, hardness, angle, roundness, mx, my, tip_size).values != mask.values)
    std::abort();
  return 0;
}
