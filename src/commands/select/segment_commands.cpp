// The segmentation selection commands.
#include "commands/select/segment_commands.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "algo/segment/focus.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/sky.hpp"
#include "algo/segment/subject.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "doc/tree.hpp"
#include "edit/selection/pixel_sources.hpp"
#include "edit/selection/segment_selection.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"

namespace qv::commands {

using namespace engine;
using algo::SelectionMode;

namespace {

// Finds a region of the image by analysis (subject, object, brushed area, focus or sky) and
// commits it as the selection or, for background removal, also as a layer mask. Each command
// validates its parameters and checks the canvas against memory, then a pixel source is built and
// searched for an optional mask. Searches either run at once on the live document or go through
// run_snapshot_work, where a first step only reads the document it is given and a second one
// commits to the engine. What the first step captures has to be owned by it, since it can outlive
// the call.
std::optional<double> number(const nlohmann::json& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// What the analysis holds at full resolution at most: the result mask and one band of pixels per
// worker stay far below this, but a canvas whose mask alone cannot be held is refused before reading.
base::expected<void, CommandError> check_canvas(std::string_view what, const geom::Rect& canvas) {
  // Two bytes for each canvas pixel: 30000 x 20000 is 600,000,000 pixels, so 1,200,000,000 bytes.
  // A product that overflows 64 bits is refused here, as wrapped round it would look like a small
  // request.
  const auto bytes = base::checked_mul(canvas.area(), uint64_t{2});
  if (!bytes) return base::unexpected(CommandError::failed(std::string(what) + ": the canvas is too large"));
  // The shortfall comes back as ready text and becomes the error message as it is.
  if (auto short_of = base::memory_shortfall(what, *bytes)) return base::unexpected(CommandError::failed(*short_of));
  return {};
}

// How a segmentation runs: the whole-canvas analyses of the Select menu read every pixel of the canvas
// and run as a background job on the snapshot when the caller allows one; the selection tools' strokes
// and boxes select at once, as the tool's gesture ends.
enum class Segmenting : uint8_t { AtOnce, AsJob };

// Runs `find` on the chosen source over the canvas and commits its mask under `label`.
template <typename Find>
CommandResult segment_and_commit(Engine& engine, const nlohmann::json& params, std::string_view id,
                                 const std::string& label, std::string_view nothing_found,
                                 bool sample_all_default, SelectionMode mode, Find find, Segmenting how) {
  // Every refusal below comes before a pixel source is built, so a bad flag or an oversized canvas
  // costs nothing.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  if (auto ok = check_canvas(label, canvas); !ok) return command_error(ok.error());
  const auto sample_all_read = read_bool({id, &params}, "sampleAllLayers", sample_all_default);
  if (!sample_all_read) return command_error(sample_all_read.error());
  const bool sample_all = *sample_all_read;
  if (how == Segmenting::AtOnce) {
    // `find` finishes before this function returns, which is why the callers that pass AtOnce may
    // capture their locals by reference.
    const auto source = edit::segmentation_source(*slot->document, slot->active_layer_id, sample_all);
    return edit::commit_region_selection(engine, label, find(*source, canvas), mode, nothing_found);
  }
  using Found = std::optional<algo::RegionMask>;
  // Empty means the search ran and found nothing. That is kept apart from the error side of the
  // expected, which here carries only cancellation.
  return run_snapshot_work<Found>(
      engine, label,
      [find = std::move(find), layer = slot->active_layer_id, sample_all, canvas](
          const doc::Document& document, JobProgress& progress) -> base::expected<Found, CommandError> {
        // Built from the `document` handed to the job, not from the slot, whose document may
        // change while the search runs. For the same reason the layer id, the canvas and the label
        // are captured by value, and a `find` passed with AsJob must own its captures.
        const auto source = edit::segmentation_source(document, layer, sample_all);
        Found mask = find(*source, canvas);
        // `find` is not given the progress, so a cancel during the search takes effect only here,
        // where the finished mask is thrown away.
        if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
        return mask;
      },
      [label, nothing_found = std::string(nothing_found), mode](Engine& e, Found mask) -> CommandResult {
        // An empty mask is passed on too, together with the text for nothing found. `mode` is
        // applied at this point and not during the search.
        return edit::commit_region_selection(e, label, mask, mode, nothing_found);
      });
}

// What Select Sky answers when it finds none, as a job or at once.
constexpr std::string_view kNoSky = "No sky was detected";

// Casting an out-of-range or NaN double to an integer is undefined, and clamp lets NaN through,
// hence the separate test. 3e9 becomes 2147483647; both bounds are exact as doubles.
int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// Needs no parameters of its own beyond the mode and the sampling flag, so the lambda captures
// nothing and can run as a job.
CommandResult run_select_subject(Engine& engine, const nlohmann::json& params) {
  return segment_and_commit(
      engine, params, "select.subject", "Select Subject", "No subject was found", true,
      edit::parse_select_mode(params),
      [](const algo::PixelSource& s, const geom::Rect& canvas) { return algo::select_subject(s, canvas); },
      Segmenting::AsJob);
}

// Works in two steps: the first finds the subject in the layer's pixels, the second turns it into
// the selection and the layer's mask within one commit_edit, so both belong to the same edit.
CommandResult run_layer_remove_background(Engine& engine, const nlohmann::json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& document = *slot->document;
  const auto chosen = layer_arg_or_active(engine, params);
  if (!chosen) return command_error(chosen.error());
  const doc::LayerId id = *chosen;
  // Checked up front so that an unknown id fails at once and not after the search.
  if (!doc::find_layer(document, id)) return command_error(CommandError::no_such_layer(id));
  const geom::Rect canvas = doc::canvas_rect(document);
  if (auto ok = check_canvas("Remove Background", canvas); !ok) return command_error(ok.error());
  // Finding the subject reads every pixel of the layer, seconds on a large one (longest when it finds
  // none): a background job on the snapshot when allowed, which fails naming why when nothing is found.
  using Found = std::optional<algo::RegionMask>;
  return run_snapshot_work<Found>(
      engine, "Remove Background",
      [id, canvas](const doc::Document& d, JobProgress& progress) -> base::expected<Found, CommandError> {
        // The layer's own pixels: the background is what this layer shows around its subject.
        const auto source = edit::segmentation_source(d, id, false);
        Found mask = algo::select_subject(*source, canvas);
        if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
        if (!mask) return base::unexpected(CommandError::failed("Remove Background found no subject on the layer"));
        return mask;
      },
      [id](Engine& e, Found mask) -> CommandResult {
        return commit_edit(e, [&](doc::Document& d) -> EditOutcome {
          // With no earlier selection passed in and Replace as the mode, the result depends on the
          // found mask alone, whatever was selected before.
          d.selection = algo::apply_mask_to_selection(nullptr, mask, SelectionMode::Replace);
          // A second test, because the mask can exist and the selection made from it still come
          // out empty.
          if (!d.selection)
            return edit_failure(CommandError::failed("Remove Background found no subject on the layer"));
          doc::promote_background_layer(d.layers, id);
          // Looked up after the promotion, which works on the layer list, so that the pointer is
          // not taken too early. The layer can also be gone by now, as the document may have
          // changed since the search began.
          doc::Layer* l = doc::find_layer(d, id);
          if (!l) return edit_failure(CommandError::no_such_layer(id));
          doc::Mask revealed;
          // A copy, so the subject stays selected after the mask is set. Refine Edge differs: it
          // clears the selection when it delivers a mask.
          revealed.surface = *d.selection;
          l->mask = std::move(revealed);
          return edit_result("Remove Background", id, {{"layer", id}, {"masked", true}});
        });
      });
}

// Reads a rectangle given as origin and size, either of which may be fractional, and the size may
// be negative for a box dragged up or to the left. Fewer than four numbers is an error; further
// ones are ignored.
CommandResult run_select_object(Engine& engine, const nlohmann::json& params) {
  std::vector<double> v;
  if (params.is_object())
    if (const auto it = params.find("rect"); it != params.end() && it->is_array())
      for (const nlohmann::json& e : *it)
        if (e.is_number()) v.push_back(e.get<double>());
  if (v.size() < 4) return command_error(CommandError::invalid_params("select.object", "needs \"rect\": [x, y, w, h]"));
  // Puts the corners in order and rounds outwards, so the box covers every pixel it touches. For
  // [10.5, 20, -4.2, 5] x runs from 6.3 to 10.5 and y from 20 to 25, giving the edges 6, 20, 11,
  // 25.
  const geom::Rect rect{saturate_i32(std::floor(std::min(v[0], v[0] + v[2]))), saturate_i32(std::floor(std::min(v[1], v[1] + v[3]))),
                        saturate_i32(std::ceil(std::max(v[0], v[0] + v[2]))), saturate_i32(std::ceil(std::max(v[1], v[1] + v[3])))};
  return segment_and_commit(
      engine, params, "select.object", "Object Selection", "No object was found in the rectangle", false,
      edit::parse_select_mode(params),
      [&](const algo::PixelSource& s, const geom::Rect& canvas) {
        return algo::select_object_in_rect(s, canvas, rect, 160000);
      },
      Segmenting::AtOnce);
}

// Malformed points are skipped one by one, and the command is refused only when none is left. The
// points and the settings are captured by reference, which holds only as long as this stays
// AtOnce.
CommandResult run_select_quick(Engine& engine, const nlohmann::json& params) {
  std::vector<algo::StrokePoint> points;
  if (params.is_object())
    if (const auto it = params.find("points"); it != params.end() && it->is_array())
      for (const nlohmann::json& p : *it)
        if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
          points.push_back({float(p[0].get<double>()), float(p[1].get<double>())});
  if (points.empty()) return command_error(CommandError::invalid_params("select.quick", "needs at least one point"));
  // Kept within 1 to 5000, so a size of 0 or below acts as 1; without a numeric "size" it is 30.
  const float size = float(std::clamp(number(params, "size").value_or(30.0), 1.0, 5000.0));
  // Quick Selection never intersects: an unknown mode adds.
  SelectionMode mode = SelectionMode::Add;
  if (params.is_object())
    if (const auto it = params.find("mode"); it != params.end() && it->is_string()) {
      const std::string& m = it->get_ref<const std::string&>();
      // "new" is accepted as another word for "replace". Any other text, "intersect" included,
      // keeps the Add set above.
      if (m == "replace" || m == "new") mode = SelectionMode::Replace;
      if (m == "subtract") mode = SelectionMode::Subtract;
    }
  // Unlike a bad size or mode, which falls back to a default, an unreadable flag ends the command
  // with an error.
  const auto enhance_read = read_bool({"select.quick", &params}, "enhanceEdge", false);
  if (!enhance_read) return command_error(enhance_read.error());
  const bool enhance = *enhance_read;
  return segment_and_commit(
      engine, params, "select.quick", "Quick Selection", "No area was found under the stroke", false, mode,
      [&](const algo::PixelSource& s, const geom::Rect& canvas) {
        return edit::quick_select_region(s, canvas, points, size, enhance);
      },
      Segmenting::AtOnce);
}

// Both settings are clamped to 0..1 and captured by value, since the search may run as a job after
// this function has returned.
CommandResult run_select_focus_area(Engine& engine, const nlohmann::json& params) {
  const float range = float(std::clamp(number(params, "range").value_or(0.5), 0.0, 1.0));
  const float noise = float(std::clamp(number(params, "noise").value_or(0.0), 0.0, 1.0));
  return segment_and_commit(
      engine, params, "select.focusArea", "Focus Area", "No area in focus was found", true,
      edit::parse_select_mode(params),
      [range, noise](const algo::PixelSource& s, const geom::Rect& canvas) {
        return algo::select_focus_area(s, canvas, range, noise);
      },
      Segmenting::AsJob);
}

// Follows the same path as segment_and_commit but is written out, because it carries a coverage
// figure alongside the mask and answers a search without result in its own way.
CommandResult run_select_sky(Engine& engine, const nlohmann::json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  if (auto ok = check_canvas("Select Sky", canvas); !ok) return command_error(ok.error());
  const float threshold = float(number(params, "threshold").value_or(50.0));
  const float softness = float(number(params, "softness").value_or(50.0));
  const auto sample_all_read = read_bool({"select.sky", &params}, "sampleAllLayers", true);
  if (!sample_all_read) return command_error(sample_all_read.error());
  const bool sample_all = *sample_all_read;
  const SelectionMode mode = edit::parse_select_mode(params);
  struct Sky {
    std::optional<algo::RegionMask> mask;
    // The share of the canvas the mask covers, from 0 to 1, weighted by how strongly each pixel is
    // covered; it stays 0 when there is no mask.
    double coverage = 0;
  };
  // The analysis reads every pixel of the canvas: a background job on the snapshot when allowed.
  return run_snapshot_work<Sky>(
      engine, "Select Sky",
      [layer = slot->active_layer_id, sample_all, canvas, threshold, softness](
          const doc::Document& document, JobProgress& progress) -> base::expected<Sky, CommandError> {
        const auto source = edit::segmentation_source(document, layer, sample_all);
        Sky found{algo::select_sky(*source, canvas, threshold, softness), 0.0};
        if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
        if (found.mask) {
          double sum = 0;
          // Each byte counts as a fraction of 255, so soft edges add less than a whole pixel. On a
          // 100 x 100 canvas, 2500 bytes of 255 sum to 2500, and 2500 / 10000 gives 0.25.
          for (uint8_t b : found.mask->coverage) sum += double(b) / 255.0;
          // The floor of 1 avoids dividing by zero on an empty canvas.
          found.coverage = sum / std::max<double>(double(canvas.area()), 1.0);
        }
        return found;
      },
      [mode](Engine& e, Sky sky) -> CommandResult {
        // Finding no sky is an ordinary answer, not an error: nothing is committed and the
        // selection stays as it was. "selected" is therefore read from the engine's current
        // document, which may no longer be the one that was searched.
        if (!sky.mask) {
          const DocumentSlot* s = active_slot(e);
          return nlohmann::json{{"selected", s && s->document->selection.has_value()},
                                {"changed", false},
                                {"coverage", 0.0},
                                {"message", kNoSky}};
        }
        CommandResult r = edit::commit_region_selection(e, "Select Sky", sky.mask, mode, kNoSky);
        // Coverage is added only when the commit succeeded and its value is JSON; other kinds of
        // result pass through unchanged. JSON has no NaN or infinity, so a figure that is not
        // finite is written as null.
        if (r)
          if (auto* value = std::get_if<nlohmann::json>(&*r))
            (*value)["coverage"] = std::isfinite(sky.coverage) ? nlohmann::json(sky.coverage) : nlohmann::json(nullptr);
        return r;
      });
}

}  // namespace qv::commands
