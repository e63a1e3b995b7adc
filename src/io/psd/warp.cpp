/*
 * Builds the warp descriptor by settling first which warp can be written and then adding its items
 * one by one. Absent warps and custom meshes of any size but 16 points fall back to a default warp
 * over the layer's size, so the later steps need no special case except for the mesh.
 */
#include "io/psd/warp.hpp"

namespace qv::io {
namespace {

constexpr size_t kOnePatchPoints = 16;

psd::DescValue enumeration(std::string_view type, std::string_view value) {
  return {psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}

// The array runs left, top, right, bottom: {0, 0, 640, 480} gives Top 0, Left 0, Btom 480, Rght
// 640.
psd::DescValue bounds_object(const std::array<double, 4>& b) {
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes("classFloatRect");
  d = psd::descriptor_with(std::move(d), "Top ", {b[1]});
  d = psd::descriptor_with(std::move(d), "Left", {b[0]});
  d = psd::descriptor_with(std::move(d), "Btom", {b[3]});
  return {psd::DescObject{psd::descriptor_with(std::move(d), "Rght", {b[2]})}};
}

// Splits the points into parallel x and y lists in mesh order. The count written is fixed at 16,
// so the caller must have checked the mesh size.
psd::DescValue mesh_object(const geom::BezierMesh& mesh) {
  psd::DescUnitFloats xs{psd::os_type("#Pxl"), {}}, ys{psd::os_type("#Pxl"), {}};
  for (const geom::Point& p : mesh.points) {
    xs.values.push_back(p.x);
    ys.values.push_back(p.y);
  }
  psd::Descriptor points;
  points.class_id = psd::desc_key_from_bytes("rationalPoint");
  points = psd::descriptor_with(std::move(points), "Hrzn", {std::move(xs)});
  points = psd::descriptor_with(std::move(points), "Vrtc", {std::move(ys)});
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes("customEnvelopeWarp");
  d = psd::descriptor_with(std::move(d), "meshPoints",
                           {psd::DescObjectArray{uint32_t(kOnePatchPoints), std::move(points)}});
  return {psd::DescObject{std::move(d)}};
}

}  // namespace

// Indexed directly by the style's number, so a new style needs its name at the same position; a
// missing one would still compile and leave an empty name at the end.
const std::array<std::string_view, geom::kWarpStyleCount> kPsdWarpStyles{
    "warpNone",       "warpCustom", "warpArc",  "warpArcLower", "warpArcUpper", "warpArch",
    "warpBulge",      "warpShellLower", "warpShellUpper", "warpFlag", "warpWave", "warpFish",
    "warpRise",       "warpFisheye", "warpInflate", "warpSqueeze", "warpTwist"};

psd::Descriptor build_warp_descriptor(const std::optional<geom::Warp>& warp, double width, double height,
                                      std::vector<std::string>& notes) {
  geom::Warp w;
  w.bounds = {0, 0, width, height};
  bool with_mesh = false;
  if (warp && warp->style == geom::WarpStyle::Custom) {
    if (warp->mesh && warp->mesh->points.size() == kOnePatchPoints) {
      w = *warp;
      with_mesh = true;
    } else {
      notes.emplace_back("a custom warp with more than one patch was written to PSD without its warp");
    }
  } else if (warp) {
    w = *warp;
  }
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes("warp");
  d = psd::descriptor_with(std::move(d), "warpStyle", enumeration("warpStyle", kPsdWarpStyles[size_t(w.style)]));
  d = psd::descriptor_with(std::move(d), "warpValue", {w.bend});
  d = psd::descriptor_with(std::move(d), "warpPerspective", {w.hDistort});
  d = psd::descriptor_with(std::move(d), "warpPerspectiveOther", {w.vDistort});
  d = psd::descriptor_with(std::move(d), "warpRotate", enumeration("Ornt", w.vertical ? "Vrtc" : "Hrzn"));
  d = psd::descriptor_with(std::move(d), "bounds", bounds_object(w.bounds));
  // Order 4 in both directions matches the 4 x 4 = 16 points of one patch, and is written for
  // preset styles too.
  d = psd::descriptor_with(std::move(d), "uOrder", {int32_t{4}});
  d = psd::descriptor_with(std::move(d), "vOrder", {int32_t{4}});
  // Set only after the mesh was found present, which makes the dereference valid; a mesh attached
  // to a preset style is not written.
  if (with_mesh) d = psd::descriptor_with(std::move(d), "customEnvelopeWarp", mesh_object(*w.mesh));
  return d;
}

}  // namespace qv::io
