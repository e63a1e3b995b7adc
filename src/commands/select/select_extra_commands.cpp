// "select.sky" (its handler lives with the other segmentation commands), "select.transformSelection"
// and "select.isolateLayers". The selection is resampled only after the
// destination's size has been checked against the memory the system can give, so a huge scale is
// refused with a message instead of failing halfway.
#include "commands/select/select_extra_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "commands/select/segment_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/layers/warp_steps.hpp"
#include "edit/params/param_errors.hpp"
#include "edit/unrecorded_edits.hpp"
#include "edit/warp_params.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "geom/project_quad.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Ties each message to the Transform Selection parameters, so bad input is reported as a parameter
// error and not as a failed operation.
CommandError transform_error(std::string_view msg) {
  return edit::invalid_params_of(edit::ParamsOf::TransformSelection, msg);
}

// A value of the wrong type counts as missing and takes the fallback, so the numeric options don't
// raise errors.
double number_or(const json& params, const char* key, double fallback) {
  auto it = params.find(key);
  return it != params.end() && it->is_number() ? it->get<double>() : fallback;
}

// Accepts exactly four points of at least two numbers each and ignores further entries in a point.
// Anything else gives nothing, which lets the caller try the next form of the transform.
std::optional<std::array<geom::Point, 4>> read_quad(const json& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::array<geom::Point, 4> q;
  for (size_t i = 0; i < 4; ++i) {
    const json& p = v[i];
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    q[i] = {p[0].get<double>(), p[1].get<double>()};
  }
  return q;
}

// Matrices are stored row by row, so the offsets sit at indices 2 and 5.
geom::Matrix3 translation(double x, double y) {
  return {1, 0, x, 0, 1, y, 0, 0, 1};
}

// Scale, rotation and skew about the reference point, then the offset.
geom::Matrix3 parametric_matrix(const json& params, const std::array<double, 4>& frame) {
  // The frame is x0, y0, x1, y1, and its centre is the reference point unless the parameters name
  // another.
  double X = (frame[0] + frame[2]) / 2, Y = (frame[1] + frame[3]) / 2;
  if (auto it = params.find("reference"); it != params.end()) {
    if (it->is_array() && it->size() >= 2) {
      // Each coordinate is taken by itself, so [null, 20] keeps the centre's X and sets Y to 20.
      if ((*it)[0].is_number()) X = (*it)[0].get<double>();
      if ((*it)[1].is_number()) Y = (*it)[1].get<double>();
    } else if (it->is_string()) {
      const std::string& n = it->get_ref<const std::string&>();
      // A side name moves only the axis it speaks of: "top" changes Y and leaves X at the centre,
      // while "topLeft" matches one test for each axis. An unknown name keeps the centre.
      if (n == "top" || n == "topLeft" || n == "topRight") Y = frame[1];
      if (n == "bottom" || n == "bottomLeft" || n == "bottomRight") Y = frame[3];
      if (n == "left" || n == "topLeft" || n == "bottomLeft") X = frame[0];
      if (n == "right" || n == "topRight" || n == "bottomRight") X = frame[2];
    }
  }
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double th = number_or(params, "rotate", 0) * kRad;
  // A skew is given as an angle, and its tangent is the shift per pixel along the other axis: 45
  // degrees moves a point one pixel sideways for each pixel of height.
  const double kx = std::tan(number_or(params, "skewX", 0) * kRad);
  const double ky = std::tan(number_or(params, "skewY", 0) * kRad);
  const double sx = number_or(params, "scaleX", 100) / 100, sy = number_or(params, "scaleY", 100) / 100;
  // "dx" wins over "x" when both are numbers, and "dy" over "y" likewise.
  const double dx = number_or(params, "dx", number_or(params, "x", 0));
  const double dy = number_or(params, "dy", number_or(params, "y", 0));
  const geom::Matrix3 R{std::cos(th), -std::sin(th), 0, std::sin(th), std::cos(th), 0, 0, 0, 1};
  const geom::Matrix3 K{1, kx, 0, ky, 1, 0, 0, 0, 1};
  const geom::Matrix3 S{sx, 0, 0, 0, sy, 0, 0, 0, 1};
  // The product applies from right to left: move the reference point to the origin, scale, skew,
  // rotate, then move back with the offset added. With a frame from 0 to 100, scaleX 200 and X =
  // 50, the left edge goes from 0 to -50 and the right edge from 100 to 150.
  return geom::multiply_matrix3(translation(X + dx, Y + dy), geom::multiply_matrix3(R, geom::multiply_matrix3(K, geom::multiply_matrix3(S, translation(-X, -Y)))));
}

bool near_identity(const geom::Matrix3& m) {
  static constexpr geom::Matrix3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The comparison is negated so that a NaN entry counts as different; written as a plain "greater
  // than", it would let NaN pass for the identity.
  for (size_t i = 0; i < 9; ++i)
    if (!(std::abs(m[i] - kIdentity[i]) <= 1e-12)) return false;
  return true;
}

// Reports x, y, width and height. Both a missing selection and one without content give null.
json bounds_json(const std::optional<raster::Surface>& s) {
  if (!s) return nullptr;
  const geom::Rect b = raster::surface_content_bounds(*s);
  if (b.empty()) return nullptr;
  return json::array({b.x0, b.y0, b.width(), b.height()});
}

// Adds the layer itself first, then everything below it, so a group yields its own id along with
// those of all its descendants.
void collect_ids(const doc::Layer& layer, std::vector<doc::LayerId>& out) {
  out.push_back(layer.id);
  if (const doc::GroupContent* g = layer.group())
    for (const doc::Layer& c : g->children) collect_ids(c, out);
}

// The warp form: the frame snapped outwards to whole pixels is the warp's box.
CommandResult warp_selection(Engine& engine, const json& params, const std::array<double, 4>& frame,
                             raster::Interpolation interpolation) {
  // Rounds low edges down and high edges up, so a frame from 10.3 to 20.2 becomes 10 to 21 and
  // still encloses the original. The cast limits the result to the 32-bit range.
  const auto snapped = [](double v, bool up) {
    return double(base::saturate_cast<int32_t>(up ? std::ceil(v) : std::floor(v)));
  };
  const std::array<double, 4> box{snapped(frame[0], false), snapped(frame[1], false), snapped(frame[2], true),
                                  snapped(frame[3], true)};
  auto warp = edit::parse_warp_params(edit::command_id_of(edit::ParamsOf::TransformSelection), params, box);
  if (!warp) return command_error(std::move(warp.error()));
  // A warp that moves nothing returns before commit_edit, so it adds no undo step.
  if (geom::warp_is_identity(*warp)) return json{{"changed", false}};
  const geom::Warp& w = *warp;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // Dereferencing the selection relies on the caller having found one: run_transform_selection
    // refuses earlier when there is none.
    raster::Surface moved = raster::warp_surface_mapped(*d.selection, edit::grid_warp_point_map(w), interpolation);
    // A result without content becomes no selection instead of an empty surface, so "selected" in
    // the reply tells the two outcomes apart.
    if (raster::surface_content_bounds(moved).empty())
      d.selection.reset();
    else
      d.selection = std::move(moved);
    return edit_result("Transform Selection", std::nullopt,
                       json{{"bounds", bounds_json(d.selection)}, {"changed", true}, {"selected", d.selection.has_value()}});
  });
}

}  // namespace

// Picks one form of transform, with warp first, then the quad, the matrix and finally the separate
// numbers. The last three all end as one matrix, which goes through the same checks before the
// selection is resampled.
CommandResult run_transform_selection(Engine& engine, const json& raw) {
  // Anything but an object is treated as no parameters, so the lookups below work and the defaults
  // apply.
  const json params = raw.is_object() ? raw : json::object();
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& doc = *slot->document;
  if (!doc.selection) return command_error(CommandError::failed("no selection"));
  const geom::Rect content = raster::surface_content_bounds(*doc.selection);
  std::array<double, 4> frame{double(content.x0), double(content.y0), double(content.x1), double(content.y1)};
  // "rect" changes only the frame that the transform is measured against, not which pixels are
  // moved. An entry that isn't a number becomes 0.
  if (auto it = params.find("rect"); it != params.end() && it->is_array() && it->size() == 4)
    for (size_t i = 0; i < 4; ++i) frame[i] = (*it)[i].is_number() ? (*it)[i].get<double>() : 0.0;
  raster::Interpolation interpolation = raster::Interpolation::Bilinear;
  if (auto it = params.find("interpolation"); it != params.end() && it->is_string())
    interpolation = edit::parse_interpolation(it->get_ref<const std::string&>());

  // The presence of any one of these keys is enough to choose the warp, even if a quad or a matrix
  // is given too.
  for (const char* key : {"warp", "style", "mesh", "grid"})
    if (params.contains(key)) return warp_selection(engine, params, frame, interpolation);

  geom::Matrix3 m;
  std::optional<std::array<geom::Point, 4>> quad;
  if (auto it = params.find("quad"); it != params.end()) quad = read_quad(*it);
  // "corners" is consulted when "quad" is missing and also when it can't be read as four points.
  if (!quad)
    if (auto it = params.find("corners"); it != params.end()) quad = read_quad(*it);
  if (quad) {
    // Finds the projective map that takes the frame's corners to the given points; the failure is
    // reported because no usable map exists for such a quad.
    auto h = geom::rect_to_quad_homography(frame, *quad);
    if (!h) return command_error(transform_error("degenerate quad"));
    m = *h;
  } else if (auto it = params.find("matrix"); it != params.end() && it->is_array()) {
    std::vector<double> v;
    for (const json& e : *it)
      if (e.is_number()) v.push_back(e.get<double>());
    // Entries that aren't numbers were skipped above, so the count reveals them: six entries with
    // one string among them leave five and are refused.
    if (v.size() != 6) return command_error(transform_error("matrix must be [a, b, c, d, e, f]"));
    // The input lists the matrix by columns and Matrix3 is stored by rows, hence the reordering:
    // x' = a*x + c*y + e and y' = b*x + d*y + f. So [1, 0, 0, 1, 10, 20] moves the selection 10
    // right and 20 down.
    m = {v[0], v[2], v[4], v[1], v[3], v[5], 0, 0, 1};
  } else {
    m = parametric_matrix(params, frame);
  }
  // A matrix without an inverse flattens the selection to a line or a point, as "scaleX": 0 does,
  // and is refused before any work.
  if (!geom::invert_matrix3(m)) return command_error(transform_error("the transform collapses the selection"));
  // Returning here avoids both a needless resampling and an undo step that changes nothing.
  if (near_identity(m)) return json{{"changed", false}, {"selected", true}};

  // The work's size before any of it: the moved outline must lie in front of the vanishing line and on
  // the 32-bit plane, and its planes (the source carried with a coverage, the warped copy and the
  // result) must fit in memory.
  const auto dest = raster::projective_bounds(content, m);
  if (!dest) return command_error(CommandError::failed("the transform moves the selection too far from the canvas"));
  // Two bytes are counted for each source pixel and three for each destination pixel. A source of
  // 1000 by 1000 and a destination of 10000 by 10000 come to 2000000 + 300000000 = 302000000
  // bytes.
  const uint64_t src_bytes = content.area() * 2;
  // The area is tested before it is multiplied, so a huge destination saturates at the maximum
  // instead of wrapping to a small number that would pass the memory check.
  const uint64_t dest_bytes = dest->area() > UINT64_MAX / 4 ? UINT64_MAX : dest->area() * 3;
  // The sum saturates for the same reason; subtracting first keeps the test itself from
  // overflowing.
  const uint64_t bytes = src_bytes > UINT64_MAX - dest_bytes ? UINT64_MAX : src_bytes + dest_bytes;
  if (auto short_of = base::memory_shortfall("Transform Selection", bytes))
    return command_error(CommandError::failed(*short_of));

  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    raster::Surface moved = raster::transform_surface(*d.selection, m, interpolation);
    // Resampling can leave tiles that hold only the default value. They are dropped before the
    // result is examined and stored.
    raster::drop_default_tiles(moved);
    if (raster::surface_content_bounds(moved).empty())
      d.selection.reset();
    else
      d.selection = std::move(moved);
    return edit_result("Transform Selection", std::nullopt,
                       json{{"bounds", bounds_json(d.selection)}, {"changed", true}, {"selected", d.selection.has_value()}});
  });
}

bool layer_passes_isolation(const doc::Document& document, std::span<const doc::LayerId> isolated,
                            doc::LayerId layer) {
  // No isolation lets everything through, and this is answered before the layer is looked up.
  if (isolated.empty()) return true;
  const doc::Layer* l = doc::find_layer(document, layer);
  if (!l) return false;
  // The ids cover the layer and its descendants, not its ancestors. A group therefore passes for
  // the sake of a named child, while a child of a named group needs to be named itself.
  std::vector<doc::LayerId> ids;
  collect_ids(*l, ids);
  for (doc::LayerId id : ids)
    if (std::find(isolated.begin(), isolated.end(), id) != isolated.end()) return true;
  return false;
}

CommandResult run_isolate_layers(Engine& engine, const json& params) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // The starting value is the opposite of the present state, so the command toggles unless the
  // "on" flag overwrites it.
  bool on = slot->isolated_layers.empty();  // toggles without "on"
  if (auto refused = read_flags(CommandParams{"select.isolateLayers", &params}, {{"on", &on}}))
    return command_error(std::move(*refused));
  // An empty list is what "off" means, so switching on with no layers selected leaves isolation
  // off, and the reply then says "isolated": false.
  slot->isolated_layers = on ? selected_layers_in_order(*slot) : std::vector<doc::LayerId>{};
  // A view setting: no undo step, and a saved document stays saved.
  edit::raise_view_revision(*slot);
  return json{{"isolated", !slot->isolated_layers.empty()}, {"layers", slot->isolated_layers}};
}

// Each entry joins a command's id, label, menu path, parameter help, precondition and handler. The
// help text is written by hand, so a change to a handler's parameters or defaults has to be
// repeated here.
std::vector<CommandSpec> select_extra_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "select.sky", "Sky", {"Select"},
      R"({"mode":"replace|add|subtract|intersect"="replace","sampleAllLayers":bool=true,"threshold":0..100=50 (higher = stricter),"softness":0..100=50 (edge softness)} → {selected, changed, coverage (0–1 of the canvas), bounds [x,y,w,h]})",
      require_document, run_select_sky, std::nullopt, true});
  // The precondition asks for an active layer, since the list of isolated layers is taken from the
  // layer selection.
  out.push_back(CommandSpec{
      "select.isolateLayers",
      "Isolate Layers",
      {"Select"},
      "{\"on\":bool? (default: toggle)} \u2014 Layers panel lists only the selected layers \u2192 {isolated, layers}",
      require_active_layer,
      run_isolate_layers,
      std::nullopt,
      false});
  // The handler checks for the document and the selection again itself, so it also holds when
  // called without this precondition.
  out.push_back(CommandSpec{
      "select.transformSelection",
      "Transform Selection",
      {"Select"},
      R"({"rect":[x0,y0,x1,y1]? (frame; default = selection bounds),"quad"|"corners":[[x,y]×4]? (where the frame's corners go: distort/perspective),"matrix":[a,b,c,d,e,f]?,"scaleX":%=100,"scaleY":%=100,"rotate":deg=0,"skewX":deg=0,"skewY":deg=0,"dx":px=0,"dy":px=0,"reference":"center|topLeft|top|topRight|left|right|bottomLeft|bottom|bottomRight"|[x,y]="center","style"|"mesh"|"grid"|"warp":… (warp, as edit.transform.warp),"interpolation":"bilinear|bicubic|nearest"="bilinear"})",
      require_selection,
      run_transform_selection,
      std::nullopt,
      true});
  return out;
}

}  // namespace qv::commands
