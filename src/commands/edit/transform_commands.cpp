// The Free Transform command: its parameters turned into one projective map and a target.
#include "commands/edit/transform_commands.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/pixels/target.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;

namespace {

constexpr std::string_view kId = "edit.transform";

const nlohmann::json* param(const nlohmann::json& params, std::string_view key) {
  return CommandParams{{}, &params}.get(key);
}

// "rect": exactly four elements, a non-number counting as 0.
std::optional<std::array<double, 4>> frame_param(const nlohmann::json& params) {
  const nlohmann::json* v = param(params, "rect");
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  std::array<double, 4> r{};
  for (size_t i = 0; i < 4; ++i) r[i] = (*v)[i].is_number() ? (*v)[i].get<double>() : 0.0;
  return r;
}

// "quad": exactly four points, each an array whose first two elements are numbers.
std::optional<std::array<geom::Point, 4>> quad_param(const nlohmann::json& params) {
  const nlohmann::json* v = param(params, "quad");
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  std::array<geom::Point, 4> q{};
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& p = (*v)[i];
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    q[i] = {p[0].get<double>(), p[1].get<double>()};
  }
  return q;
}

// Whether the target is a surface of its own, not the layer: an unlinked mask, an alpha channel or the
// Quick Mask. A linked mask moves with its layer.
base::expected<bool, CommandError> standalone_target(const doc::Document& document, std::optional<doc::LayerId> layer,
                                                     const nlohmann::json& params) {
  const edit::PixelTarget target = edit::parse_pixel_target(params);
  switch (target.kind) {
    case edit::PixelTarget::Kind::LayerPixels:
      return false;
    case edit::PixelTarget::Kind::LayerMask: {
      if (!layer) return base::unexpected(CommandError::failed("no active layer"));
      const doc::Layer* l = doc::find_layer(document, *layer);
      if (!l) return base::unexpected(CommandError::no_such_layer(*layer));
      if (!l->mask) return base::unexpected(CommandError::failed("layer has no mask"));
      return !l->mask->linked;
    }
    default: {
      doc::Document scratch = document;  // shares every tile; only the lookup's errors matter here
      auto t = edit::resolve_pixel_target(scratch, layer, params);
      if (!t) return base::unexpected(t.error());
      return true;
    }
  }
}

// The frame when none is given: the target's content (met with the selection), or the layer's.
base::expected<std::array<double, 4>, CommandError> default_frame(const doc::Document& document, bool standalone,
                                                                  std::optional<doc::LayerId> layer,
                                                                  const nlohmann::json& params) {
  geom::Rect r;
  if (standalone) {
    doc::Document scratch = document;
    auto t = edit::resolve_pixel_target(scratch, layer, params);
    if (!t) return base::unexpected(t.error());
    r = raster::surface_content_bounds(*t->surface);
    if (r.empty()) r = doc::canvas_rect(document);
    if (document.selection) r = geom::rect_intersect(r, raster::surface_content_bounds(*document.selection));
  } else {
    const doc::Layer* l = doc::find_layer(document, *layer);
    if (!l) return base::unexpected(CommandError::no_such_layer(*layer));
    r = edit::layer_bounds_in_selection(document, *l);
  }
  if (r.empty()) return base::unexpected(CommandError::failed("nothing to transform"));
  return std::array<double, 4>{double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

base::expected<geom::Matrix3, CommandError> transform_matrix(const nlohmann::json& params,
                                                             const std::array<double, 4>& frame) {
  if (auto quad = quad_param(params)) {
    auto m = geom::rect_to_quad_homography(frame, *quad);
    if (!m) return base::unexpected(CommandError::invalid_params(kId, "degenerate quad"));
    return *m;
  }
  const nlohmann::json* v = param(params, "matrix");
  if (v && v->is_array()) {
    std::vector<double> n;
    for (const nlohmann::json& e : *v)
      if (e.is_number()) n.push_back(e.get<double>());
    const bool finite = std::all_of(n.begin(), n.end(), [](double x) { return std::isfinite(x); });
    if (n.size() != 6 || !finite)
      return base::unexpected(CommandError::invalid_params(kId, "matrix must be [a, b, c, d, e, f]"));
    return geom::matrix_of_affine(geom::Affine{{n[0], n[1], n[2], n[3], n[4], n[5]}});
  }
  return base::unexpected(
      CommandError::invalid_params(kId, "pass `quad` (where the rect's corners go) or `matrix`"));
}

}  // namespace

// Without a "target" the dispatcher passes the Channels panel's target (an alpha channel, the Quick
// Mask or the layer mask being edited), and a single colour component restricts the commit.
CommandResult run_free_transform(Engine& engine, const nlohmann::json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& document = *slot->document;
  std::optional<doc::LayerId> layer = json_index(param(params, "layer"));
  if (!layer) layer = slot->active_layer_id;
  auto standalone = standalone_target(document, layer, params);
  if (!standalone) return command_error(standalone.error());
  if (!*standalone && !layer) return command_error(CommandError::failed("no active layer"));

  std::array<double, 4> frame{};
  if (auto given = frame_param(params)) {
    frame = *given;
  } else {
    auto computed = default_frame(document, *standalone, layer, params);
    if (!computed) return command_error(computed.error());
    frame = *computed;
  }
  auto matrix = transform_matrix(params, frame);
  if (!matrix) return command_error(matrix.error());
  if (!geom::invert_matrix3(*matrix))
    return command_error(CommandError::invalid_params(kId, "the transform collapses the layer"));

  edit::TransformSpec spec;
  spec.standalone_target = *standalone;
  spec.layer = layer;
  spec.params = params;
  spec.matrix = *matrix;
  spec.affine = edit::affine_form(*matrix);
  const nlohmann::json* interpolation = param(params, "interpolation");
  spec.interpolation = edit::parse_interpolation(
      interpolation && interpolation->is_string() ? interpolation->get_ref<const std::string&>() : "bicubic");
  return edit::apply_free_transform(engine, spec, nlohmann::json{{"rect", frame}});
}

}  // namespace qv::commands
