// "edit.transform": a layer, or a separate single-channel surface, moved by a projective matrix given
// as a quad for a source frame or as an affine matrix; and the fixed turns and mirrors that run it with
// a matrix about the centre of the layer's content. Each run is one undo step "Free Transform".
#include <cmath>

#include "base/memory.hpp"
#include "commands/extra/extra_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layer_walk.hpp"
#include "edit/transform.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Boils JSON parameters down to one 3x3 matrix and a resample method, then applies both to the
// target in a single commit. run_free_transform settles the target, the source frame and the
// matrix on a copy of the document, so bad parameters are answered before commit_edit is called,
// and the commit looks its target up afresh. The selection is moved by the same matrix as the
// pixels. rotate_or_flip_layer only works out an affine matrix and sends it back through the
// dispatcher under kId.
constexpr std::string_view kId = "edit.transform";

CommandResult invalid(std::string_view message) {
  return command_error(CommandError::invalid_params(kId, message));
}

// An entry that is not a number counts as 0 and does not spoil the rect: [10, null, 50, 40] is
// read as 10, 0, 50, 40.
double number_or_zero(const json& v) {
  return v.is_number() ? v.get<double>() : 0.0;
}

// "rect" when it is an array of exactly four entries.
std::optional<std::array<double, 4>> rect_param(const json& params) {
  const json* v = params.is_object() && params.contains("rect") ? &params["rect"] : nullptr;
  // A rect of the wrong shape reads as absent, so the caller falls back to the content bounds and
  // reports no error.
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  return std::array<double, 4>{number_or_zero((*v)[0]), number_or_zero((*v)[1]), number_or_zero((*v)[2]),
                               number_or_zero((*v)[3])};
}

// "quad" when it holds exactly four points whose first two entries are numbers.
std::optional<std::array<geom::Point, 4>> quad_param(const json& params) {
  const json* v = params.is_object() && params.contains("quad") ? &params["quad"] : nullptr;
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  std::array<geom::Point, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    const json& p = (*v)[i];
    // One bad point drops the whole quad, and the caller then tries "matrix". Entries after the
    // second in a point are ignored.
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    out[i] = {p[0].get<double>(), p[1].get<double>()};
  }
  return out;
}

// The canvas stands in for a blank surface before the selection cuts the result, so a blank
// surface still gives the selected part of the canvas. The result is empty when the selection
// misses the content, and the caller must check for that.
geom::Rect content_or_canvas(const doc::Document& d, const raster::Surface& surface) {
  geom::Rect r = raster::surface_content_bounds(surface);
  if (r.empty()) r = doc::canvas_rect(d);
  if (d.selection) r = geom::rect_intersect(r, raster::surface_content_bounds(*d.selection));
  return r;
}

// The bytes a destination of the mapped frame may need, to refuse what cannot fit before any work.
uint64_t destination_bytes(const geom::Matrix3& m, const std::array<double, 4>& frame) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const geom::Point p : {geom::Point{frame[0], frame[1]}, geom::Point{frame[2], frame[1]},
                              geom::Point{frame[2], frame[3]}, geom::Point{frame[0], frame[3]}}) {
    const geom::Point q = geom::apply_matrix3(m, p);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return 0;  // the warp makes nothing of it
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  constexpr double kLimit = 1048576.0;  // the warp confines destinations to +-2^20
  const auto span = [&](double a, double b) {
    // Clamping both ends keeps a span at or below 2^21 + 3, so the product of two spans and 20
    // stays far inside 64 bits when it is cast.
    return std::max(0.0, std::clamp(b, -kLimit, kLimit) - std::clamp(a, -kLimit, kLimit)) + 3;
  };
  const double w = span(x0, x1), h = span(y0, y1);
  return static_cast<uint64_t>(w * h * 20.0);  // up to five f32 samples a pixel while it is built
}

}  // namespace

CommandResult run_free_transform(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const json* layer_value = params.is_object() && params.contains("layer") ? &params["layer"] : nullptr;
  std::optional<doc::LayerId> layer = json_index(layer_value);
  if (!layer) layer = slot->active_layer_id;

  // The lookup hands out a pointer that can be written through, so it runs on a copy and the
  // slot's document stays untouched. That pointer is good for measuring only.
  doc::Document probe = *slot->document;
  auto separate = edit::transform_target_surface(probe, layer, params);
  if (!separate) return command_error(separate.error());
  // A null pointer without an error means that the layer itself is the target, and only then is a
  // layer id required.
  if (!*separate && !layer) return command_error(CommandError::failed("no active layer"));

  // The source frame.
  std::array<double, 4> frame{};
  json frame_value;
  // With "matrix" the frame has no say in the mapping: it feeds the memory estimate and the "rect"
  // in the reply. With "quad" it is the source of the mapping.
  if (auto given = rect_param(params)) {
    frame = *given;
    frame_value = json::array({frame[0], frame[1], frame[2], frame[3]});
  } else {
    geom::Rect r;
    if (*separate) {
      r = content_or_canvas(probe, **separate);
    } else {
      const doc::Layer* l = doc::find_layer(probe, *layer);
      if (!l) return command_error(CommandError::no_such_layer(*layer));
      r = edit::layer_bounds_in_selection(probe, *l);
    }
    if (r.empty()) return command_error(CommandError::failed("nothing to transform"));
    frame = {double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
    frame_value = json::array({r.x0, r.y0, r.x1, r.y1});
  }

  // The matrix: a quad for the frame wins over "matrix".
  geom::Matrix3 m{};
  if (auto quad = quad_param(params)) {
    auto h = geom::rect_to_quad_homography(frame[0], frame[1], frame[2], frame[3], *quad);
    if (!h) return invalid("degenerate quad");
    m = *h;
  } else if (params.is_object() && params.contains("matrix") && params["matrix"].is_array()) {
    std::vector<double> n;
    // Entries that are not numbers are skipped before the count, so five numbers and a null fail
    // as five.
    for (const json& v : params["matrix"])
      if (v.is_number()) n.push_back(v.get<double>());
    if (n.size() != 6) return invalid("matrix must be [a, b, c, d, e, f]");
    for (double v : n)
      if (!std::isfinite(v)) return invalid("matrix must hold finite numbers");
    // The order is x' = a*x + c*y + e and y' = b*x + d*y + f, which the quarter turns below rely
    // on.
    m = geom::matrix3_from_affine(geom::Affine{{n[0], n[1], n[2], n[3], n[4], n[5]}});
  } else {
    return invalid("pass `quad` (where the rect's corners go) or `matrix`");
  }
  // Refuses a matrix without an inverse, such as [1, 0, 0, 0, 0, 0], which would flatten
  // everything onto one line.
  if (!geom::invert_matrix3(m)) return invalid("the transform collapses the layer");
  const std::optional<geom::Affine> affine = geom::affine_form(m);
  const json* interp = params.is_object() && params.contains("interpolation") ? &params["interpolation"] : nullptr;
  const algo::ResampleMethod method = interp && interp->is_string()
                                          ? algo::parse_resample_method(interp->get<std::string>())
                                          : algo::ResampleMethod::Bicubic;
  if (auto shortfall = base::memory_shortfall("the transform", destination_bytes(m, frame)))
    return command_error(CommandError::failed(*shortfall));

  // Only this flag goes on into the commit, because the pointer behind it belongs to the probe
  // copy.
  const bool standalone = *separate != nullptr;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // Copied before anything changes: the pixels and the moved outline both have to start from the
    // old selection, and d.selection is replaced at the end.
    const std::optional<raster::Surface> selection = d.selection;
    if (standalone) {
      auto target = edit::transform_target_surface(d, layer, params);
      if (!target) return base::unexpected(target.error());
      raster::Surface& s = **target;
      s = selection ? edit::transform_mask_in_selection(s, *selection, m, method)
                    : edit::transform_mask_surface(s, m, method);
    } else {
      doc::Layer* l = doc::find_layer(d, *layer);
      if (!l) return base::unexpected(CommandError::no_such_layer(*layer));
      // A group is transformed without the selection being handed on; any other layer gets it as
      // the part to lift.
      const raster::Surface* lift = selection && !l->is_group() ? &*selection : nullptr;
      if (auto r = edit::transform_layer(*l, lift, m, affine, method); !r) return base::unexpected(r.error());
      edit::refresh_live_layers(d, std::span<doc::Layer>(l, 1), true);
    }
    // The outline is resampled bilinearly whatever method the pixels use. A selection that ends up
    // with no content is removed, since an empty one left in place would make content_or_canvas
    // return nothing.
    if (selection) {
      raster::Surface moved = edit::transform_mask_surface(*selection, m, algo::ResampleMethod::Bilinear);
      if (raster::surface_content_bounds(moved).empty())
        d.selection.reset();
      else
        d.selection = std::move(moved);
    }
    return edit_result("Free Transform", std::nullopt, json{{"rect", frame_value}});
  });
}

// Any op not matched by name ends up as the vertical mirror, so callers must pass one of the known
// words.
CommandResult rotate_or_flip_layer(Engine& engine, std::string_view op) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId id = *slot->active_layer_id;
  const doc::Layer* layer = doc::find_layer(*slot->document, id);
  if (!layer) return command_error(CommandError::no_such_layer(id));
  const geom::Rect b = edit::layer_bounds_in_selection(*slot->document, *layer);
  if (b.empty()) return command_error(CommandError::failed("nothing to transform"));
  // For bounds (10, 20) to (30, 60) the centre is (20, 40). The clockwise turn gets offsets 60 and
  // 20, which sends corner (10, 20) to (40, 30) and (30, 60) to (0, 50), so the centre stays put.
  const double cx = (double(b.x0) + b.x1) / 2, cy = (double(b.y0) + b.y1) / 2;
  // Twice the centre is a whole number, so mirrors and the half turn need no rounding: with sx =
  // 40, x = 10 goes to 30 and 30 to 10.
  const double sx = double(b.x0) + b.x1, sy = double(b.y0) + b.y1;
  // std::round goes halves away from zero, as the turns need.
  json matrix;
  if (op == "rotate180")
    matrix = {-1, 0, 0, -1, sx, sy};
  else if (op == "rotate90Cw")
    matrix = {0, 1, -1, 0, std::round(cx + cy), std::round(cy - cx)};
  else if (op == "rotate90Ccw")
    matrix = {0, -1, 1, 0, std::round(cx - cy), std::round(cx + cy)};
  else if (op == "flipHorizontal")
    matrix = {-1, 0, 0, 1, sx, 0};
  else
    matrix = {1, 0, 0, -1, 0, sy};
  // Quarter turns and mirrors with whole offsets map the pixel grid onto itself, so nearest moves
  // values without blending them.
  return execute_command_and_wait(engine, kId, json{{"layer", id}, {"matrix", matrix}, {"interpolation", "nearest"}});
}

}  // namespace qv::commands
