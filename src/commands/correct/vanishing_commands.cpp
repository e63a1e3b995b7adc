// "filter.vanishingPoint": planes, pastes and clone strokes on one layer, committed as one step.
#include "commands/correct/vanishing_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "color/display_convert.hpp"
#include "commands/correct/correct_params.hpp"
#include "compose/bounds.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "edit/params/param_errors.hpp"
#include "edit/params/points.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using nlohmann::json;

namespace {

// Dab rectangles one run may visit in all: a stroke of many large dabs is refused, not ground through.
constexpr uint64_t kClonePixelBudget = uint64_t{1} << 26;


// Lets a new layer keep the plain name while it is free; unique_layer_name is asked only on a
// clash.
bool has_layer_named(const doc::Document& d, std::string_view name) {
  for (const doc::LayerEntry& e : doc::collect_layer_paths(d))
    if (e.layer->name == name) return true;
  return false;
}

// One "paste" entry as read. `source` is an owned copy, so the later edit does not depend on the
// clipboard or on the layer it came from. The initial `at` and `width` are what a missing or
// unreadable member leaves.
struct PasteEntry {
  raster::Surface source;
  size_t plane = 0;
  geom::Rect bounds;
  geom::Point at{0.25, 0.25};
  double width = 0.5;
};

// Runs for each entry before the commit, so a bad plane, layer or empty clipboard is refused while
// the document is still as it was. `i` serves only the error texts, and `planes` is the size of
// the built model.
base::expected<PasteEntry, CommandError> read_paste_entry(const engine::Engine& engine, const doc::Document& d,
                                                          const json& e, size_t i, size_t planes) {
  PasteEntry out;
  // A plane that does not read as a non-negative integer means plane 0. With two planes, 0 and 1
  // pass and 2 is refused, so the later index into the model stays in range.
  const uint64_t p = non_negative_integer(e, "plane").value_or(0);
  if (p >= planes) return base::unexpected(edit::vanishing_point_params_error(fmt::format("paste {}: no plane {}", i, p)));
  out.plane = static_cast<size_t>(p);
  if (const auto id = non_negative_integer(e, "layer")) {
    const doc::Layer* layer = doc::find_layer(d, *id);
    // A missing layer is given the kind Group, which has no pixels here. It then ends in the same
    // no_such_layer error as a group or an adjustment, and layer_surface is not reached with a
    // null layer.
    const doc::LayerKind kind = layer ? doc::layer_kind(layer->content) : doc::LayerKind::Group;
    const bool has_pixels = kind == doc::LayerKind::Raster || kind == doc::LayerKind::Text ||
                            kind == doc::LayerKind::Shape || kind == doc::LayerKind::Smart;
    const raster::Surface* s = has_pixels ? compose::layer_surface(*layer) : nullptr;
    if (!s) return base::unexpected(CommandError::no_such_layer(*id));
    out.source = *s;
  } else {
    if (!engine.clipboard)
      return base::unexpected(edit::vanishing_point_params_error(fmt::format("paste {}: nothing on the clipboard (or pass `layer`)", i)));
    out.source = engine.clipboard->surface;
  }
  // The paste works from the content's bounds and not from a canvas, so the empty surround of a
  // layer does not count as part of the image.
  out.bounds = raster::surface_content_bounds(out.source);
  if (const json* at = param_member(e, "at"))
    if (auto pt = edit::point_arg(*at)) out.at = *pt;
  // Out-of-range widths are clamped rather than refused: 0 becomes 0.01 and 25 becomes 10.
  out.width = std::clamp(finite_number_or(e, "width", 0.5), 0.01, 10.0);
  return out;
}

// The clone step: stamps on S (the layer, or the composite under it) and copies back into the target
// only the pixels the stroke changed, reading only the tiles it wrote.
base::expected<uint64_t, CommandError> clone_step(const algo::VanishingModel& model, raster::Surface& target,
                                                  const raster::Surface* composite, const json& entry, size_t j,
                                                  uint64_t& budget) {
  // The source point is required, since there is nothing to copy from without it. Stroke points
  // are treated more loosely below: those that do not read are skipped and the rest form the
  // stroke.
  const json* src = param_member(entry, "source");
  const auto source = src ? edit::point_arg(*src) : std::nullopt;
  if (!source) return base::unexpected(edit::vanishing_point_params_error(fmt::format("clone {}: `source` [x,y]", j)));
  std::vector<geom::Point> points;
  if (const json* pts = param_member(entry, "points"); pts && pts->is_array())
    for (const json& p : *pts)
      if (auto pt = edit::point_arg(p)) points.push_back(*pt);
  const double size = std::clamp(finite_number_or(entry, "size", 40), 1.0, 2000.0);
  // Percentages become fractions: hardness 50 gives 0.5, and opacity 150 is clamped to 100 and
  // gives 1.0.
  const double hardness = std::clamp(finite_number_or(entry, "hardness", 50), 0.0, 100.0) / 100;
  const float opacity = static_cast<float>(std::clamp(finite_number_or(entry, "opacity", 100), 0.0, 100.0) / 100);

  // The stroke is stamped on a working copy. The composite was taken while the new layer was still
  // empty, so the target is laid over it first; otherwise a stroke could not pick up earlier
  // pastes or earlier clone entries.
  raster::Surface S = composite ? *composite : target;
  if (composite) paste_surface_over(S, target);
  // The state before the stroke, taken after the target is laid over. Comparing with it tells
  // stroke pixels from composite pixels, which must not leak into the new layer.
  const raster::Surface S0 = S;
  // `budget` is passed by reference from one entry to the next, so the limit applies to the clone
  // entries of a run together and not to each one separately.
  const algo::VanishingClone done =
      algo::clone_in_vanishing_planes(model, S, *source, points, size, hardness, opacity, budget);
  if (done.over_budget)
    return base::unexpected(edit::vanishing_point_params_error(
        fmt::format("clone {}: the strokes cover more than {} pixels in all", j, kClonePixelBudget)));

  // One stride serves all three buffers below: the working copy is either a copy of the target or
  // a composite made in the new layer's own pixel format.
  const size_t n = raster::samples_per_pixel(target.format);
  for (const auto& [key, tile] : S.tiles) {
    auto before = S0.tiles.find(key);
    // A tile equal to its earlier state holds no stroke and costs no reads. A tile with no earlier
    // counterpart goes on to the pixel comparison.
    if (before != S0.tiles.end() && before->second == tile) continue;
    const geom::Rect area = raster::tile_area(key);
    auto a = raster::read_region(S, area);
    auto b = raster::read_region(S0, area);
    auto t = raster::read_region(target, area);
    if (!a || !b || !t) continue;
    bool changed = false;
    for (size_t p = 0; p < area.area(); ++p) {
      bool differs = false;
      // One differing sample is enough to take the whole pixel, alpha included. Copying samples
      // singly could join the colour of one state with the coverage of the other.
      for (size_t c = 0; c < n; ++c) differs = differs || !((*a)[p * n + c] == (*b)[p * n + c]);
      if (!differs) continue;
      std::copy_n(a->begin() + static_cast<ptrdiff_t>(p * n), n, t->begin() + static_cast<ptrdiff_t>(p * n));
      changed = true;
    }
    if (changed && !raster::write_region(target, area, *t)) continue;
  }
  return done.dabs;
}

}  // namespace

// Planes are appended in the order given, so a later entry can refer to an earlier one by index.
// The first must have corners: there is no earlier plane to grow it from, and its shape may supply
// the focal length.
base::expected<algo::VanishingModel, CommandError> build_vp_planes(const json& params, const geom::Rect& canvas) {
  const json* planes = param_member(params, "planes");
  if (!planes || !planes->is_array() || planes->empty())
    return base::unexpected(edit::vanishing_point_params_error(
        "pass `planes`: [{\"corners\":[[x,y]\u00d74]}, {\"from\":0,\"edge\":\"top\",\"angle\":90}]"));
  const auto first = edit::corners_param((*planes)[0]);
  if (!first) return base::unexpected(edit::vanishing_point_params_error("the first plane needs four `corners`"));
  algo::VanishingModel model;
  // The sum is taken in 64 bits so that large canvas coordinates cannot overflow. A canvas from
  // (0, 0) to (1000, 600) has its centre at (500, 300).
  model.principal = {static_cast<double>(int64_t{canvas.x0} + canvas.x1) * 0.5,
                     static_cast<double>(int64_t{canvas.y0} + canvas.y1) * 0.5};
  // A missing or non-finite value reads as 0 and, like any value up to 1, falls through to the
  // estimate. The last fallback is held at 1 or more, so an empty canvas does not give a focal
  // length of zero.
  const double given = finite_number_or(params, "focalLength", 0);
  if (given > 1.0)
    model.focal = given;
  else if (auto estimate = geom::focal_length_from_quad(*first, model.principal))
    model.focal = *estimate;
  else
    model.focal = std::max<double>(static_cast<double>(std::max(canvas.width(), canvas.height())), 1.0);
  model.planes.push_back(*first);

  for (size_t i = 1; i < planes->size(); ++i) {
    const json& e = (*planes)[i];
    // Corners win when an entry has both `corners` and `from`.
    if (auto q = edit::corners_param(e)) {
      model.planes.push_back(*q);
      continue;
    }
    const auto from = non_negative_integer(e, "from");
    // Only planes already in the model can be grown from: entry 2 may name 0 or 1, but not itself
    // or a later one.
    if (!from || *from >= model.planes.size())
      return base::unexpected(edit::vanishing_point_params_error(fmt::format("plane {}: `corners` or `from` (an earlier plane)", i)));
    // A missing or non-text edge means the top. Otherwise the number is the position in kEdges, so
    // "bottom" gives 2; reordering that table would change which side is grown.
    int edge = 0;
    if (const json* ed = param_member(e, "edge"); ed && ed->is_string()) {
      static constexpr std::string_view kEdges[] = {"top", "right", "bottom", "left"};
      const std::string text = ed->get<std::string>();
      const auto* it = std::find(std::begin(kEdges), std::end(kEdges), text);
      if (it == std::end(kEdges))
        return base::unexpected(edit::vanishing_point_params_error(fmt::format("plane {}: unknown edge `{}`", i, text)));
      edge = static_cast<int>(it - std::begin(kEdges));
    }
    const double angle = finite_number_or(e, "angle", 90), depth = finite_number_or(e, "depth", 1);
    if (!algo::extend_vanishing_plane(model, static_cast<size_t>(*from), edge, angle, depth))
      return base::unexpected(edit::vanishing_point_params_error(fmt::format("plane {} would lie behind the camera", i)));
  }
  // Checked once at the end so that grown planes are covered as well as given ones. Callers can
  // rely on the unit square having a mapping onto each plane of the returned model.
  for (const algo::Quad& q : model.planes)
    if (!geom::rect_to_quad_homography({0, 0, 1, 1}, q)) return base::unexpected(edit::vanishing_point_params_error("a plane is degenerate"));
  return model;
}

void paste_surface_over(raster::Surface& destination, const raster::Surface& source) {
  const geom::Rect bounds = raster::surface_content_bounds(source);
  if (bounds.empty()) return;
  // The source keeps its coverage even over a destination without alpha.
  raster::PixelFormat with_alpha = destination.format;
  with_alpha.alpha = true;
  // After this the source has the destination's channels followed by alpha, which is why its
  // stride below is the channel count plus one whatever the destination holds.
  const raster::Surface converted =
      source.format == with_alpha ? source : color::convert_surface_format(source, with_alpha);
  const size_t cc = raster::channel_count(destination.format.mode);
  const size_t dn = raster::samples_per_pixel(destination.format), sn = cc + 1;
  // Bands of 64 rows bound the size of the two buffers. Rows -10 to 100 are done as -10..54 and
  // 54..100; the 64-bit counter keeps y + 64 from overflowing near the 32-bit limit.
  for (int64_t y = bounds.y0; y < bounds.y1; y += 64) {
    const geom::Rect band{bounds.x0, static_cast<int32_t>(y), bounds.x1,
                          static_cast<int32_t>(std::min<int64_t>(y + 64, bounds.y1))};
    auto S = raster::read_region(converted, band);
    auto D = raster::read_region(destination, band);
    if (!S || !D) continue;
    for (size_t p = 0; p < band.area(); ++p) {
      const float* s = S->data() + p * sn;
      float* d = D->data() + p * dn;
      const float sa = s[cc];
      if (!destination.format.alpha) {
        for (size_t c = 0; c < cc; ++c) d[c] = d[c] + (s[c] - d[c]) * sa;
        continue;
      }
      const float da = d[cc];
      // Colours are weighted by coverage and divided by the new coverage. Source 1 at alpha 0.5
      // over destination 0 at alpha 0.5 gives alpha 0.75 and colour 0.5 / 0.75, about 0.67. Zero
      // coverage gives colour 0 instead of a division by zero.
      const float out = da * (1 - sa) + sa;
      for (size_t c = 0; c < cc; ++c) d[c] = out > 0 ? (s[c] * sa + d[c] * da * (1 - sa)) / out : 0.0f;
      d[cc] = out;
    }
    if (!raster::write_region(destination, band, *D)) continue;
  }
}

// Returns the reason the command is unavailable, or nullopt when it can run. run_vanishing_point
// does not rely on this and tests the document and the layer again.
engine::Availability vanishing_point_available(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return "no active layer";
  if (doc::layer_kind(layer->content) != doc::LayerKind::Raster)
    return fmt::format("Vanishing Point needs a pixel layer (active layer is a {} layer)",
                       engine::layer_kind_display_name(*layer));
  return std::nullopt;
}

// Planes, pastes and flags are read first, so most bad input is refused before an edit starts.
// Inside the commit the target is chosen, then pastes land, then clones, so strokes can copy
// pasted pixels. The reply is built from the model and from the two values the edit leaves behind.
engine::CommandResult run_vanishing_point(engine::Engine& engine, const json& params) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& current = *slot->document;
  auto model = build_vp_planes(params, doc::canvas_rect(current));
  if (!model) return engine::command_error(std::move(model.error()));

  std::vector<PasteEntry> pastes;
  if (const json* list = param_member(params, "paste"); list && list->is_array())
    for (size_t i = 0; i < list->size(); ++i) {
      auto entry = read_paste_entry(engine, current, (*list)[i], i, model->planes.size());
      if (!entry) return engine::command_error(std::move(entry.error()));
      pastes.push_back(std::move(*entry));
    }
  const json* clones = param_member(params, "clone");
  bool new_layer = false;
  if (auto refused = engine::read_flags(engine::CommandParams{"filter.vanishingPoint", &params},
                                        {{"newLayer", &new_layer}}))
    return engine::command_error(std::move(*refused));
  const std::optional<doc::LayerId> active = slot->active_layer_id;

  // Filled in by the edit below and read again for the reply.
  doc::LayerId target_id = 0;
  uint64_t dabs = 0;
  auto committed = engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
    std::optional<raster::Surface> composite;
    if (new_layer) {
      const std::string name =
          has_layer_named(copy, "Vanishing Point") ? doc::unique_layer_name(copy, "Vanishing Point") : "Vanishing Point";
      doc::Layer layer = doc::new_layer(name, raster::new_surface(doc::layer_pixel_format(copy)));
      target_id = doc::insert_layer(copy, active, std::move(layer));
      // Taken after the new layer is inserted but before anything is pasted into it; clone_step
      // adds the layer's later content itself.
      composite = compose::composite_to_surface(copy, doc::layer_pixel_format(copy));
    } else {
      if (!active) return engine::edit_failure(CommandError::failed("no active layer"));
      target_id = *active;
    }
    // Both branches look the layer up by id in the document being edited; a pointer into the
    // current document would be the wrong layer object.
    doc::Layer* layer = doc::find_layer(copy, target_id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(target_id));
    if (layer->locks.locks_pixels())
      return engine::edit_failure(
          CommandError::failed(base::compose(base::msg::kLayerLocked, {{"name", layer->name}})));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return engine::edit_failure(CommandError::failed("Vanishing Point needs a pixel layer"));
    // Later pastes lie over earlier ones. An entry whose warp yields no surface is passed over
    // without failing the run.
    for (const PasteEntry& p : pastes)
      if (auto warped = algo::paste_into_vanishing_plane(*model, p.plane, p.source, p.bounds, p.at, p.width))
        paste_surface_over(*surface, *warped);
    // Set afresh for each run: 2^26, or 67,108,864 pixels, for its clone entries together.
    uint64_t budget = kClonePixelBudget;
    if (clones && clones->is_array())
      for (size_t j = 0; j < clones->size(); ++j) {
        auto n = clone_step(*model, *surface, composite ? &*composite : nullptr, (*clones)[j], j, budget);
        if (!n) return engine::edit_failure(std::move(n.error()));
        dabs += *n;
      }
    raster::drop_default_tiles(*surface);
    return engine::edit_result("Vanishing Point", target_id);
  });
  if (!committed) return engine::command_error(std::move(committed.error()));

  json planes = json::array();
  for (size_t i = 0; i < model->planes.size(); ++i) {
    json corners = json::array();
    for (const geom::Point& c : model->planes[i]) corners.push_back({c.x, c.y});
    // Lengths are measured on the plane's corners in three dimensions, because those on the canvas
    // are foreshortened.
    const geom::CameraQuad cam = algo::vanishing_plane_camera(*model, i);
    auto len = [&](int a, int b) {
      const auto& p = cam.corners[a];
      const auto& q = cam.corners[b];
      return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    };
    // The mean of sides 0-1 and 3-2 over the mean of sides 0-3 and 1-2: lengths 4, 4 and 2, 2 give
    // 2. A collapsed side can make this infinite or NaN, which JSON cannot hold, so null is sent.
    const double aspect = ((len(0, 1) + len(3, 2)) / 2) / ((len(0, 3) + len(1, 2)) / 2);
    planes.push_back({{"aspect", std::isfinite(aspect) ? json(aspect) : json(nullptr)}, {"corners", std::move(corners)}});
  }
  json reply = json::object();
  reply["layer"] = target_id;
  reply["focal"] = std::isfinite(model->focal) ? json(model->focal) : json(nullptr);
  reply["planes"] = std::move(planes);
  // Counts the entries read, including those whose warp yielded no surface.
  reply["paste"] = pastes.size();
  reply["dabs"] = dabs;
  return reply;
}

}  // namespace qv::commands
