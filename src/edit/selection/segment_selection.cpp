// Selection commits of the segmentation commands and the selection tools.
#include "edit/selection/segment_selection.hpp"

#include <algorithm>
#include <cmath>

#include "algo/matting/refine_edge.hpp"
#include "doc/tree.hpp"
#include "edit/selection/pixel_sources.hpp"
#include "engine/commit.hpp"

namespace qv::edit {

using namespace engine;

algo::SelectionMode parse_select_mode(const nlohmann::json& params) {
  if (!params.is_object()) return algo::SelectionMode::Replace;
  const auto it = params.find("mode");
  if (it == params.end() || !it->is_string()) return algo::SelectionMode::Replace;
  // The string check above has to come first, since get_ref throws when the stored type is a
  // different one.
  const std::string& m = it->get_ref<const std::string&>();
  if (m == "add") return algo::SelectionMode::Add;
  if (m == "subtract") return algo::SelectionMode::Subtract;
  if (m == "intersect") return algo::SelectionMode::Intersect;
  return algo::SelectionMode::Replace;
}

CommandResult commit_region_selection(Engine& engine, const std::string& label,
                                      const std::optional<algo::RegionMask>& mask, algo::SelectionMode mode,
                                      std::string_view nothing_found) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // A reference into the live document, not a copy; it is read only before the commit.
  const std::optional<raster::Surface>& before = slot->document->selection;
  // A mask whose coverage is 0 throughout counts as nothing found, the same as no mask.
  const bool found = mask && std::ranges::any_of(mask->coverage, [](uint8_t b) { return b != 0; });
  const auto unchanged = [&](std::string_view why) {
    return nlohmann::json{{"selected", before.has_value()}, {"changed", false}, {"message", why}};
  };
  const bool adds_or_subtracts = mode == algo::SelectionMode::Add || mode == algo::SelectionMode::Subtract;
  // Adding or subtracting nothing leaves the selection as it was, so no edit is made. Replace and
  // Intersect go on even with nothing found, because they can still empty a selection that exists.
  if (!found && adds_or_subtracts) return unchanged(nothing_found);
  std::optional<raster::Surface> after =
      algo::apply_mask_to_selection(before ? &*before : nullptr, mask, mode);
  // No selection before and none after is no change, and a step in the history would undo nothing (a
  // featureless picture has no subject, an Alt-stroke finds no selection to take from). The answer says
  // why, for the status line: the gesture did not go unheard.
  if (!before && !after) {
    // Here the mask did hold coverage, so the reason for the empty result is the missing selection
    // and not the search. The generic message is left for the cases where nothing was found.
    if (found && mode == algo::SelectionMode::Subtract)
      return unchanged("Nothing is selected to subtract from");
    if (found && mode == algo::SelectionMode::Intersect)
      return unchanged("Nothing is selected to intersect with");
    return unchanged(nothing_found);
  }
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    d.selection = std::move(after);
    nlohmann::json bounds = nullptr;
    // The bounds are the mask's rectangle, not those of the combined selection. Widening to 64
    // bits before subtracting avoids overflow, and the floor of 0 keeps a reversed rectangle from
    // giving a negative size: x0 10 and x1 4 report a width of 0.
    if (mask)
      bounds = {mask->rect.x0, mask->rect.y0, std::max<int64_t>(int64_t(mask->rect.x1) - mask->rect.x0, 0),
                std::max<int64_t>(int64_t(mask->rect.y1) - mask->rect.y0, 0)};
    return edit_result(label, std::nullopt,
                       {{"selected", d.selection.has_value()}, {"changed", true}, {"bounds", bounds}});
  });
}

base::expected<bool, CommandError> commit_ai_selection(Engine& engine, const std::string& label,
                                                       const raster::Surface* base,
                                                       const std::optional<algo::RegionMask>& mask,
                                                       algo::SelectionMode mode) {
  if (!active_slot(engine)) return base::unexpected(CommandError::no_active_document());
  // Set inside the edit and returned only once the commit has succeeded, so a failed commit gives
  // its error and never a stale answer.
  bool selected = false;
  const CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Combining with the caller's base instead of the current selection means that a second call
    // with the same base replaces the first result and does not build on it. A null base stands
    // for no selection, as in commit_region_selection.
    d.selection = algo::apply_mask_to_selection(base, mask, mode);
    selected = d.selection.has_value();
    return edit_result(label, std::nullopt, {{"selected", selected}});
  });
  if (!r) return base::unexpected(r.error());
  return selected;
}

std::optional<ModelInputImage> model_input_image(const Engine& engine, bool sample_all_layers, uint32_t limit) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return std::nullopt;
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  if (canvas.width() <= 0 || canvas.height() <= 0) return std::nullopt;
  // A limit of 0 is raised to 1, which keeps the division below from dividing by zero.
  const int64_t longest = std::max(canvas.width(), canvas.height()), lim = std::max<uint32_t>(limit, 1);
  // Division rounded up, so the longer side fits the limit: 4000 with a limit of 1024 gives 5023 /
  // 1024 = 4, and 1025 gives 2. A canvas already within the limit gets step 1 and is not reduced.
  const uint32_t step = uint32_t(std::max<int64_t>(1, (longest + lim - 1) / lim));
  const auto source = segmentation_source(*slot->document, slot->active_layer_id, sample_all_layers);
  const algo::RgbImage img = source->read_rgb_downsampled(canvas, step);
  ModelInputImage out;
  // The size comes from the image that was read, not from dividing the canvas by the step, so it
  // agrees with the pixels copied below.
  out.width = uint32_t(img.width);
  out.height = uint32_t(img.height);
  out.step = step;
  // Three interleaved bytes per pixel, with no padding between rows.
  out.rgb.resize(img.pixels.size() * 3);
  for (size_t i = 0; i < img.pixels.size(); ++i)
    for (size_t c = 0; c < 3; ++c) {
      const float v = img.pixels[i][c];
      const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN reads as 0
      // The clamp keeps the product within 0 to 255, as converting an out-of-range float to a byte
      // is undefined. Halves round up: 0.5 gives 127.5 and so 128.
      out.rgb[i * 3 + c] = uint8_t(std::round(clamped * 255.0f));
    }
  return out;
}

namespace {

// The edge refinement both the quick selection and the model masks finish with.
std::optional<algo::RegionMask> refine_found_mask(const algo::PixelSource& source, const geom::Rect& canvas,
                                                  const algo::RegionMask& mask, float radius) {
  algo::RefineParams p;
  p.radius = radius;
  p.smooth = 15;
  p.contrast = 25;
  p.smart_radius = true;
  // The mask serves both as the coverage to refine and, through its rectangle, as the region to
  // work on. The coverage wrapper is a temporary that lives until the call returns, which is long
  // enough because the result is a mask of its own.
  return algo::refine_edge_mask(source, algo::RegionMaskCoverage(mask), mask.rect, canvas, p);
}

}  // namespace

std::optional<algo::RegionMask> quick_select_region(const algo::PixelSource& source, const geom::Rect& canvas,
                                                    std::span<const algo::StrokePoint> points, float size,
                                                    bool enhance_edge) {
  std::optional<algo::RegionMask> mask = algo::quick_select(source, canvas, points, size, 280000);
  // An absent mask is returned before the refinement, which dereferences it.
  if (!mask || !enhance_edge) return mask;
  return refine_found_mask(source, canvas, *mask, 4);
}

std::optional<algo::RegionMask> refine_ai_mask(const Engine& engine, bool sample_all_layers,
                                               const algo::RegionMask& mask, float radius) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return std::nullopt;
  // The source is chosen by the same rule as in model_input_image, so passing the same
  // sample_all_layers refines the mask against the pixels the model saw, provided the active layer
  // has not changed. The mask's rectangle is used at canvas scale, so a mask found on the reduced
  // picture has to be brought to full size first.
  const auto source = segmentation_source(*slot->document, slot->active_layer_id, sample_all_layers);
  return refine_found_mask(*source, doc::canvas_rect(*slot->document), mask, std::max(radius, 1.0f));
}

}  // namespace qv::edit
