// Committing what a segmentation found as the document selection (one undo step), and the engine side
// of the model-driven selection tools: the reduced picture a model is given and the commit of its mask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/coverage.hpp"
#include "algo/region_mask.hpp"
#include "algo/segment/pixel_source.hpp"
#include "algo/segment/quick.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

// "add" Add, "subtract" Subtract, "intersect" Intersect; anything else (and no string) Replace.
algo::SelectionMode parse_select_mode(const nlohmann::json& params);

// The mask combined with the document's selection under `label`, one undo step when the selection
// changes: {"selected", "changed": true, "bounds": [x, y, w, h] of the mask or null}. No step when it
// does not: nothing found with Add or Subtract, or no selection before and none after (also Subtract
// or Intersect with nothing to act on). That answer is {"selected", "changed": false, "message"}: the
// message is `nothing_found` when nothing was found, else why nothing changed. Emptying a selection
// that was there is a change.
engine::CommandResult commit_region_selection(engine::Engine& engine, const std::string& label,
                                              const std::optional<algo::RegionMask>& mask,
                                              algo::SelectionMode mode, std::string_view nothing_found);

// The mask combined with `base` (not the document's current selection) and always one undo step;
// whether a selection remains.
base::expected<bool, engine::CommandError> commit_ai_selection(engine::Engine& engine, const std::string& label,
                                                               const raster::Surface* base,
                                                               const std::optional<algo::RegionMask>& mask,
                                                               algo::SelectionMode mode);

// The canvas reduced by s = ceil(max(W, H) / limit) as 8-bit RGB; none without a document or canvas.
struct ModelInputImage {
  std::vector<uint8_t> rgb;
  uint32_t width = 0, height = 0;
  uint32_t step = 1;
};
std::optional<ModelInputImage> model_input_image(const engine::Engine& engine, bool sample_all_layers,
                                                 uint32_t limit);

// Quick Selection over the canvas (a budget of 280000 analysis pixels); with `enhance_edge`, the mask
// refined along its edge (radius 4, smooth 15, contrast 25, smart radius).
std::optional<algo::RegionMask> quick_select_region(const algo::PixelSource& source, const geom::Rect& canvas,
                                                    std::span<const algo::StrokePoint> points, float size,
                                                    bool enhance_edge);

// A model's mask refined against the image with radius max(radius, 1), smooth 15, contrast 25 and the
// smart radius; none without a document or when nothing is left.
std::optional<algo::RegionMask> refine_ai_mask(const engine::Engine& engine, bool sample_all_layers,
                                               const algo::RegionMask& mask, float radius);

}  // namespace qv::edit
