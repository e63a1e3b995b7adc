/*
 * Rebuilds a warp from a placed layer's descriptor, going from the block bytes to the "warp"
 * object and then to its style, bounds and amounts. Style and bounds are mandatory, while missing
 * amounts count as 0. A custom style also needs a mesh, taken from a nested envelope object. The
 * identity test comes last because it looks at the completed warp.
 */
#include "io/psd/placed_warp.hpp"

#include "io/psd/descriptor_color.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

namespace {

const psd::Descriptor* object_at(const psd::Descriptor& d, std::string_view key) {
  return desc_value_object(psd::descriptor_get(d, key));
}

// Returns null for a missing key, another value type or a list of another length, so custom_mesh
// can index 0 to 15 without further checks.
const psd::DescUnitFloats* sixteen(const psd::Descriptor& d, std::string_view key) {
  const psd::DescValue* v = psd::descriptor_get(d, key);
  const auto* list = v ? std::get_if<psd::DescUnitFloats>(&v->v) : nullptr;
  return list && list->values.size() == 16 ? list : nullptr;
}

// One bicubic patch from the 16 points of the stored envelope.
std::optional<geom::BezierMesh> custom_mesh(const psd::Descriptor& warp) {
  const psd::Descriptor* envelope = object_at(warp, "customEnvelopeWarp");
  const psd::DescValue* v = envelope ? psd::descriptor_get(*envelope, "meshPoints") : nullptr;
  const auto* points = v ? std::get_if<psd::DescObjectArray>(&v->v) : nullptr;
  if (!points) return std::nullopt;
  const auto* xs = sixteen(points->descriptor, "Hrzn");
  const auto* ys = sixteen(points->descriptor, "Vrtc");
  if (!xs || !ys) return std::nullopt;
  // One interval from 0 to 1 in each direction makes a single patch, whose 4 x 4 control points
  // are the 16 stored pairs. They are pushed in stored order, x and y paired by index.
  geom::BezierMesh mesh{{0, 1}, {0, 1}, {}};
  for (size_t i = 0; i < 16; ++i) mesh.points.push_back({xs->values[i], ys->values[i]});
  if (!geom::is_valid_mesh(mesh)) return std::nullopt;
  return mesh;
}

}  // namespace

std::optional<geom::Warp> warp_from_placed_block(std::string_view key, std::span<const uint8_t> bytes) {
  // The length test also guards the subspan below, which skips the 8 bytes ahead of the versioned
  // descriptor; subspan(8) on a shorter block would be undefined.
  if ((key != "SoLd" && key != "SoLE") || bytes.size() < 8) return std::nullopt;
  const auto parsed = psd::parse_versioned_descriptor(bytes.subspan(8));
  if (!parsed) return std::nullopt;
  const psd::Descriptor* warp = object_at(parsed->value.descriptor, "warp");
  if (!warp || warp->items.empty()) return std::nullopt;
  const auto style_name = psd::descriptor_enum_text(warp->items, "warpStyle");
  const auto style = style_name ? geom::parse_warp_style(*style_name) : std::nullopt;
  if (!style) return std::nullopt;
  const psd::Descriptor* bounds = object_at(*warp, "bounds");
  if (!bounds) return std::nullopt;
  const auto left = desc_value_number(psd::descriptor_get(*bounds, "Left"));
  const auto top = desc_value_number(psd::descriptor_get(*bounds, "Top "));
  const auto right = desc_value_number(psd::descriptor_get(*bounds, "Rght"));
  const auto bottom = desc_value_number(psd::descriptor_get(*bounds, "Btom"));
  // A side of 0 is a valid value, so the test is for presence; one missing side rejects the warp.
  if (!left || !top || !right || !bottom) return std::nullopt;
  geom::Warp out;
  out.style = *style;
  out.bounds = {*left, *top, *right, *bottom};
  out.bend = desc_value_number(psd::descriptor_get(*warp, "warpValue")).value_or(0);
  out.hDistort = desc_value_number(psd::descriptor_get(*warp, "warpPerspective")).value_or(0);
  out.vDistort = desc_value_number(psd::descriptor_get(*warp, "warpPerspectiveOther")).value_or(0);
  // Anything but "Vrtc", a missing entry included, leaves the warp horizontal.
  out.vertical = psd::descriptor_enum_id(warp->items, "warpRotate") == "Vrtc";
  if (out.style == geom::WarpStyle::Custom) {
    // Other styles are described by their amounts and keep no mesh.
    out.mesh = custom_mesh(*warp);
    if (!out.mesh) return std::nullopt;
  }
  if (geom::warp_is_identity(out)) return std::nullopt;
  return out;
}

}  // namespace qv::io
