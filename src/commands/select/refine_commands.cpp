// The Refine Edge command: parameters, the matte, and its four deliveries, each one undo step.
#include "commands/select/refine_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "algo/coverage.hpp"
#include "algo/matting/decontaminate.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/pixels/job_control.hpp"
#include "edit/selection/refine_edge.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// Turns a JSON request into a soft matte of the selection and writes it into the document in one
// of four ways. Parameters are read and clamped first, then the active document and layer are
// checked, so a bad request is refused before the slow work starts. The edit is a closure that
// holds plain values and a layer id; it finds the layer again in the document it is handed,
// computes the matte, and changes that document only after the last cancellation check on its
// path.
constexpr std::string_view kId = "select.refineEdge";
// Names the commit and every delivery's edit result; the catalogue row in the registrar is titled
// "Refine Edge" instead.
constexpr std::string_view kLabel = "Select and Mask";

// A number clamped into its range; anything else (or nothing) is the default.
float number_or(const CommandParams& p, std::string_view key, float def, float low, float high) {
  // The clamp runs on the double, before narrowing, so a value too large for a float still lands
  // on the bound: 1e300 with a high of 250 gives 250.
  const auto v = json_number(p.get(key));
  return v ? static_cast<float>(std::clamp(*v, double{low}, double{high})) : def;
}

// A layer mask from the matte; without one, a mask that hides everything.
doc::Mask mask_from(const std::optional<algo::RegionMask>& matte) {
  doc::Mask m;
  if (matte) m.surface = algo::mask_to_selection_surface(*matte);
  return m;
}

}  // namespace

// A missing or non-array "brush" gives an empty list, not an error. Take
// {"radius":0.1,"points":[[4,5],["a",6]]}: the radius rises to 0.5, the second point is dropped,
// and a painting stroke with the one point (4, 5) remains.
ParamResult<std::vector<algo::RefineStroke>> refine_strokes(const nlohmann::json& params) {
  const CommandParams p{kId, &params};
  std::vector<algo::RefineStroke> out;
  const nlohmann::json* brush = p.get("brush");
  if (!brush || !brush->is_array()) return out;
  for (size_t i = 0; i < brush->size(); ++i) {
    const nlohmann::json& e = (*brush)[i];
    if (!e.is_object()) continue;
    const CommandParams stroke{kId, &e};
    const nlohmann::json* erase = stroke.get("erase");
    // Tested before the radius and the points, so a bad flag is refused even on a stroke that
    // would otherwise be skipped.
    if (erase && !erase->is_boolean())
      return base::unexpected(p.invalid(fmt::format("`brush[{}].erase` must be true or false", i)));
    const auto radius = json_number(stroke.get("radius"));
    const nlohmann::json* points = stroke.get("points");
    if (!radius || !points || !points->is_array()) continue;
    algo::RefineStroke s;
    s.radius = static_cast<float>(std::clamp(*radius, 0.5, 2000.0));
    s.erase = erase && erase->get<bool>();
    for (const nlohmann::json& pt : *points) {
      if (!pt.is_array() || pt.size() < 2 || !pt[0].is_number() || !pt[1].is_number()) continue;
      const float x = static_cast<float>(pt[0].get<double>()), y = static_cast<float>(pt[1].get<double>());
      if (std::isfinite(x) && std::isfinite(y)) s.points.push_back({x, y});
    }
    if (!s.points.empty()) out.push_back(std::move(s));
  }
  return out;
}

// Splits into a checking half, run at once, and an edit handed to commit_edit_in_background. An
// unknown "output" string is refused, while one that is not a string leaves the default,
// "selection".
CommandResult run_select_refine_edge(Engine& engine, const nlohmann::json& params) {
  const CommandParams p{kId, &params};
  std::string output = "selection";
  if (const nlohmann::json* v = p.get("output"); v && v->is_string()) {
    output = v->get<std::string>();
    if (output != "selection" && output != "layerMask" && output != "newLayer" && output != "newLayerWithMask")
      return command_error(p.invalid("output must be selection|layerMask|newLayer|newLayerWithMask"));
  }
  edit::RefineParams rp;
  rp.radius = number_or(p, "radius", 0, 0, 250);
  const auto smart_radius = read_bool(p, "smartRadius", false);
  if (!smart_radius) return command_error(smart_radius.error());
  rp.smart_radius = *smart_radius;
  rp.smooth = number_or(p, "smooth", 0, 0, 100);
  rp.feather = number_or(p, "feather", 0, 0, 1000);
  rp.contrast = number_or(p, "contrast", 0, 0, 100);
  rp.shift_edge = number_or(p, "shiftEdge", 0, -100, 100);
  bool decontaminate = false, all_layers = false, hair = false;
  if (auto refused = read_flags(p, {{"decontaminate", &decontaminate},
                                    {"sampleAllLayers", &all_layers},
                                    {"refineHair", &hair}}))
    return command_error(std::move(*refused));
  const float amount = number_or(p, "amount", 100, 0, 100);
  // Cleaned colours need pixels to live in, which a selection or a mask lacks, so these two
  // outputs become a new layer with a mask. This has to come before `to_layer` and `new_layer` are
  // worked out, and the result's "output" then reports the changed value.
  if (decontaminate && (output == "selection" || output == "layerMask")) output = "newLayerWithMask";
  auto strokes_read = refine_strokes(params);
  if (!strokes_read) return command_error(strokes_read.error());
  const std::vector<edit::RefineStroke> strokes = std::move(*strokes_read);

  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& document = *slot->document;
  const doc::Layer* active = slot->active_layer_id ? doc::find_layer(document, *slot->active_layer_id) : nullptr;
  // Only the plain selection output can do without an active layer; the other three write to it or
  // beside it, and the edit relies on this when it dereferences `source`.
  const bool to_layer = output != "selection";
  if (to_layer && !active) return command_error(CommandError::failed("no active layer"));
  const bool new_layer = output == "newLayer" || output == "newLayerWithMask";
  if (new_layer && !edit::layer_pixel_surface(*active))
    return command_error(CommandError::failed(std::string("the active layer is a ") +
                                              layer_kind_display_name(*active) + " layer without pixels"));
  // The id goes into the closure in place of the `active` pointer, which belongs to the document
  // as it stands now and not to the one the edit receives.
  const std::optional<doc::LayerId> source =
      active ? std::optional<doc::LayerId>(active->id) : std::nullopt;

  // The matte (and the decontamination) take seconds on a large canvas: a background job when the
  // caller allows one, the document untouched until it ends.
  return commit_edit_in_background(
      engine, std::string(kLabel),
      ProgressEditFn([=](doc::Document& d, JobProgress& progress) -> EditOutcome {
        const doc::Layer* from = source ? doc::find_layer(d, *source) : nullptr;
        if (source && !from) return edit_failure(CommandError::no_such_layer(*source));
        // Null when there is no source layer or it has no pixels. The two new-layer outputs were
        // checked for pixels above, so they can dereference it later.
        const raster::Surface* pixels = from ? edit::layer_pixel_surface(*from) : nullptr;
        auto matte = edit::refine_selection_region(d, all_layers ? nullptr : pixels, rp, hair, strokes);
        // Two levels to unwrap: the outer one is an error, the inner optional says whether there
        // is a matte at all. From here on `*matte` may be empty without that being a failure.
        if (!matte) return edit_failure(matte.error());
        if (progress.cancelled()) return edit_failure(CommandError::cancelled());

        if (output == "selection") {
          if (*matte)
            d.selection = algo::mask_to_selection_surface(**matte);
          else
            d.selection.reset();
          return edit_result(std::string(kLabel), std::nullopt,
                             {{"output", output}, {"selected", d.selection.has_value()}});
        }
        if (output == "layerMask") {
          // Not null: `source` is set for this output and the same id was found in `d` above.
          doc::Layer* l = doc::find_layer(d, *source);
          l->mask = mask_from(*matte);
          // The matte now lives in the mask, so the selection is dropped; the new-layer outputs do
          // the same.
          d.selection.reset();
          return edit_result(std::string(kLabel), std::nullopt,
                             {{"output", output}, {"layer", *source}, {"selected", false}});
        }
        // A new layer above the source: its pixels (decontaminated when asked), cut out by the matte or
        // carrying it as a mask.
        raster::Surface copy = *pixels;
        // Runs on the copy before "newLayer" cuts its alpha, so the colours are cleaned from the
        // layer's uncut pixels. Without a matte there is no edge to work from and the step is
        // skipped.
        if (decontaminate && *matte) {
          auto clean =
              algo::decontaminate_colors(copy, **matte, rp.radius, amount, edit::job_filter_control(progress));
          // Asked before looking at `clean`, so that a cancelled run is reported as cancelled and
          // not as a failed decontamination.
          if (progress.cancelled()) return edit_failure(CommandError::cancelled());
          if (!clean) return edit_failure(CommandError::failed(clean.error()));
          copy = std::move(*clean);
        }
        if (output == "newLayer") copy = edit::apply_mask_to_alpha(copy, *matte ? &**matte : nullptr);
        doc::Layer layer = doc::new_layer(from->name + " copy", std::move(copy));
        if (output == "newLayerWithMask") layer.mask = mask_from(*matte);
        // Taken before the layer is moved into the tree, as the result needs it afterwards.
        const doc::LayerId id = layer.id;
        doc::insert_layer(d, *source, std::move(layer));
        // The source is hidden so that the new layer is not seen over the uncut original. It is
        // looked up again because inserting can move layers in memory and leave `from` stale.
        if (doc::Layer* s = doc::find_layer(d, *source)) s->visible = false;
        d.selection.reset();
        return edit_result(std::string(kLabel), id, {{"output", output}, {"layer", id}, {"selected", false}});
      }));
}

}  // namespace qv::commands
