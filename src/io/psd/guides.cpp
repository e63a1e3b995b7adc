/*
 * Serialises guides for export, picks the guides inside an artboard, and flattens layer link
 * groups into record order. The resource lists vertical guides first, while artboard indices count
 * horizontal guides first, so the two numberings must not be mixed.
 */
#include "io/psd/guides.hpp"

#include <cmath>
#include <limits>

#include "psd/stream.hpp"

namespace qv::io {

namespace {

// 10.5 pixels becomes 336. NaN becomes 0.
int32_t guide_position(float v) {
  const float scaled = v * 32.0f;
  if (std::isnan(scaled)) return 0;
  const double r = std::round(double(scaled));  // halves away from zero
  // Limits are tested before the cast, since converting an out-of-range double is undefined.
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

}  // namespace

std::vector<uint8_t> build_guides_resource(const doc::Document& document) {
  const auto& g = document.guides;
  psd::PsdWriter w;
  w.write_u32(1);
  w.write_u32(576);
  w.write_u32(576);
  w.write_u32(uint32_t(g.vertical.size() + g.horizontal.size()));
  for (const float v : g.vertical) {
    w.write_i32(guide_position(v));
    w.write_u8(0);
  }
  for (const float v : g.horizontal) {
    w.write_i32(guide_position(v));
    w.write_u8(1);
  }
  return std::move(w.bytes());
}

std::vector<uint32_t> artboard_guide_indices(const doc::Guides& guides, const geom::Rect& artboard) {
  std::vector<uint32_t> out;
  const auto inside = [](float v, int32_t lo, int32_t hi) { return double(lo) < double(v) && double(v) < double(hi); };
  // Counts guides whether inside or not, and runs on into the second loop: after two horizontal
  // guides the first vertical one is number 2.
  uint32_t index = 0;
  for (const float v : guides.horizontal) {
    if (inside(v, artboard.y0, artboard.y1)) out.push_back(index);
    ++index;
  }
  for (const float v : guides.vertical) {
    if (inside(v, artboard.x0, artboard.x1)) out.push_back(index);
    ++index;
  }
  return out;
}

void collect_link_groups(std::span<const doc::Layer> layers, std::vector<std::optional<uint64_t>>& out) {
  for (const auto& layer : layers) {
    if (const auto* group = layer.group()) {
      // The divider's empty value must precede the children to keep entries aligned with the
      // records.
      out.push_back(std::nullopt);
      collect_link_groups(group->children, out);
    }
    out.push_back(layer.link_group);
  }
}

}  // namespace qv::io
