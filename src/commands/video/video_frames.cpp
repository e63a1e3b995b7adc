// Frames shown by video layers and the timeline fitted to footage.
#include "commands/video/video_frames.hpp"

#include <algorithm>
#include <cmath>

#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "raster/surface_sharing.hpp"

namespace qv::commands {

raster::Surface blank_frame(raster::PixelFormat format) {
  const std::vector<float> zero(raster::samples_per_pixel(format), 0.0f);
  return raster::new_surface_with_default(format, zero);
}

namespace {

// The index is clamped per layer because footage lengths differ. show_video_frame uses the same
// clamp, so pixels go back into the very frame they were taken from.
void keep_painted_frames(std::vector<doc::Layer>& layers, uint64_t shown) {
  for (doc::Layer& layer : layers) {
    if (layer.video && !layer.video->frames.empty()) {
      auto& frames = layer.video->frames;
      raster::Surface& frame = frames[std::min<uint64_t>(shown, frames.size() - 1)];
      const auto* pixels = std::get_if<raster::Surface>(&layer.content);
      // Tile sharing stands in for a pixel comparison: a layer that still shares tiles with its
      // frame has no paint to keep.
      if (pixels && !raster::shares_tiles(*pixels, frame)) frame = *pixels;
    }
    if (auto* group = layer.group()) keep_painted_frames(group->children, shown);
  }
}

}  // namespace

void keep_painted_frames(doc::Document& document) {
  keep_painted_frames(document.layers, document.timeline ? document.timeline->current : 0);
}

bool show_video_frame(std::vector<doc::Layer>& layers, uint64_t index) {
  bool shown = false;
  for (doc::Layer& layer : layers) {
    if (layer.video && !layer.video->frames.empty()) {
      const auto& frames = layer.video->frames;
      const raster::Surface& frame = frames[std::min<uint64_t>(index, frames.size() - 1)];
      if (auto* pixels = std::get_if<raster::Surface>(&layer.content)) {
        *pixels = frame;
        shown = true;
      }
    }
    // The recursive call stands before `|| shown`; the other order would skip the groups that
    // follow the first layer shown.
    if (auto* group = layer.group()) shown = show_video_frame(group->children, index) || shown;
  }
  return shown;
}

uint64_t fit_timeline_to_frames(std::optional<doc::Timeline>& timeline, uint64_t frames) {
  if (!timeline) return 0;
  doc::Timeline& t = *timeline;
  // The 1 keeps `duration - 1` below from wrapping to the largest 64-bit value when both counts
  // are zero.
  t.duration = std::max<uint64_t>({t.duration, frames, 1});
  // The negated test also catches NaN, which `fps <= 0` would let through.
  if (!(t.fps > 0) || !std::isfinite(t.fps)) t.fps = 30;
  t.current = std::min(t.current, t.duration - 1);
  t.work_start = std::min(t.work_start, t.duration - 1);
  t.work_end = t.duration;
  return t.current;
}

engine::CommandResult edit_active_video(engine::Engine& engine, std::string_view label, const FootageChange& change) {
  using engine::CommandError;
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->active_layer_id) return engine::command_error(CommandError::no_active_document());
  // The edit gets the id and not a layer pointer, as the layer has to be looked up again in the
  // document being edited.
  const doc::LayerId id = *slot->active_layer_id;
  uint64_t count = 0;
  engine::CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    const uint64_t current = d.timeline ? d.timeline->current : 0;
    const raster::PixelFormat format = doc::layer_pixel_format(d);
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(id));
    if (!layer->video)
      return engine::edit_failure(CommandError::invalid_params(label, "the active layer is not a video layer"));
    // Paint has to be kept before `change` runs: once frames are inserted or removed, the index
    // may name a different frame and the paint would land there.
    keep_painted_frames(d);
    change(*layer->video, current, format);
    count = layer->video->frames.size();
    // The timeline is fitted first because its answer is the index to show. Deleting the last of 5
    // frames at index 4 of a 5-frame timeline leaves duration and index as they were, and the
    // layer shows frame min(4, 3) = 3.
    show_video_frame(d.layers, fit_timeline_to_frames(d.timeline, count));
    return engine::edit_result(std::string(label), id);
  });
  if (!r) return r;
  return engine::CommandValue(nlohmann::json{{"frames", count}});
}

engine::Availability require_video_layer(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document";
  if (!slot->active_layer_id) return "select a video layer";
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer || !layer->video) return "select a video layer";
  return std::nullopt;
}

}  // namespace qv::commands
