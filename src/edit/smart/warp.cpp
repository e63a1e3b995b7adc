// The stored warps of smart objects between their own space and the document.
#include "edit/smart/warp.hpp"

#include <algorithm>
#include <cmath>

#include "doc/tree.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// Points map as x' = m0·x + m2·y + m4 and y' = m1·x + m3·y + m5. The linear part is inverted
// first, then the translation is carried back through it and negated: scale 2 with offset (10, 20)
// becomes scale 0.5 with offset (-5, -10).
std::optional<geom::Affine> inverse_placement(const geom::Affine& placement) {
  const auto& m = placement.m;
  const double det = m[0] * m[3] - m[1] * m[2];
  // Written as a negated comparison so that a NaN determinant is refused too.
  if (!(std::abs(det) >= 1e-12) || !std::isfinite(det)) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return geom::Affine{{a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])}};
}

std::optional<geom::Point> document_point_to_smart_object(const geom::Affine& placement, geom::Point point) {
  const auto inverse = inverse_placement(placement);
  if (!inverse) return std::nullopt;
  return inverse->apply(point);
}

// All four corners are needed, because under rotation or shear any of them can be the extreme one.
std::array<double, 4> map_warp_bounds(const std::array<double, 4>& bounds, const geom::Affine& affine) {
  const geom::Point corners[4] = {affine.apply({bounds[0], bounds[1]}), affine.apply({bounds[2], bounds[1]}),
                                  affine.apply({bounds[2], bounds[3]}), affine.apply({bounds[0], bounds[3]})};
  std::array<double, 4> out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const geom::Point& p : corners) {
    out[0] = std::min(out[0], p.x), out[1] = std::min(out[1], p.y);
    out[2] = std::max(out[2], p.x), out[3] = std::max(out[3], p.y);
  }
  return out;
}

// The cached pixels lie in document space, so their content bounds are taken back to the object's
// own space.
geom::Warp default_smart_object_warp(const doc::SmartObject& smart) {
  geom::Warp warp;
  const geom::Rect r = smart.cache ? raster::surface_content_bounds(*smart.cache) : geom::Rect{};
  const geom::Affine to_object = inverse_placement(smart.transform).value_or(geom::Affine::identity());
  const geom::Point a = to_object.apply({double(r.x0), double(r.y0)});
  const geom::Point b = to_object.apply({double(r.x1), double(r.y1)});
  // A mirrored or half-turned placement swaps the corners, so they are sorted again.
  warp.bounds = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return warp;
}

std::optional<geom::Warp> smart_object_warp_in_document(const doc::Layer& layer) {
  const auto* smart = std::get_if<doc::SmartObject>(&layer.content);
  if (!smart || !smart->warp) return std::nullopt;
  const geom::Warp& stored = *smart->warp;
  // A stored mesh that is not sound (an old or hand-made file) is edited from the flat patch.
  const bool sound_mesh = stored.style != geom::WarpStyle::Custom || !stored.mesh || geom::is_valid_mesh(*stored.mesh);
  // The mesh is dropped from a copy; the layer's stored warp stays untouched.
  geom::Warp flat = stored;
  if (!sound_mesh) flat.mesh.reset();
  geom::BezierMesh mesh = geom::warp_mesh_grid(flat, 1, 1);
  // Moving the control points is enough: a Bézier patch under an affine map is the patch of its
  // mapped control points.
  for (geom::Point& p : mesh.points) p = smart->transform.apply(p);
  geom::Warp out;
  out.style = geom::WarpStyle::Custom;
  out.bounds = map_warp_bounds(stored.bounds, smart->transform);
  out.mesh = std::move(mesh);
  return out;
}

engine::Availability require_active_smart_object(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  // No active layer, or an id that finds none, gives null and so ends in the same refusal as a
  // layer of another kind.
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (layer && std::holds_alternative<doc::SmartObject>(layer->content)) return std::nullopt;
  return "the active layer is not a smart object";
}

// Edits the document copy handed over by commit_edit. The warp has to be stored before the
// re-render, which looks the layer up again by id and reads the warp from it.
engine::CommandResult set_smart_object_warp(engine::Engine& engine, const std::string& label, doc::LayerId id,
                                            const geom::Warp& warp, nlohmann::json value) {
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(engine::CommandError::no_such_layer(id));
    if (auto* smart = std::get_if<doc::SmartObject>(&layer->content)) {
      smart->warp = warp;
      // Only an error stops the edit. A false answer means the contents did not resolve: the old
      // pixels stay, and the new warp is still committed.
      if (auto rendered = rerender_smart_object(d, id); !rendered)
        return engine::edit_failure(std::move(rendered.error()));
    }
    return engine::edit_result(label, std::nullopt, std::move(value));
  });
}

}  // namespace qv::edit
