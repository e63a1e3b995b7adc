// Frames shown by video layers and the timeline fitted to footage.
#include "commands/video/video_frames.hpp"

#include <algorithm>
#include <cmath>

#include "doc/tree.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

raster::Surface blank_frame(raster::PixelFormat format) {
  const std::vector<float> zero(raster::samples_per_pixel(format), 0.0f);
  return raster::new_surface_with_default(format, zero);
}

void show_video_frame(std::vector<doc::Layer>& layers, uint64_t index) {
  for (doc::Layer& layer : layers) {
    if (layer.video && !layer.video->frames.empty()) {
      const auto& frames = layer.video->frames;
      const raster::Surface& frame = frames[std::min<uint64_t>(index, frames.size() - 1)];
      if (auto* pixels = std::get_if<raster::Surface>(&layer.content)) *pixels = frame;
    }
    if (auto* group = layer.group()) show_video_frame(group->children, index);
  }
}

uint64_t fit_timeline_to_frames(std::optional<doc::Timeline>& timeline, uint64_t frames) {
  if (!timeline) return 0;
  doc::Timeline& t = *timeline;
  t.duration = std::max<uint64_t>({t.duration, frames, 1});
  if (!(t.fps > 0) || !std::isfinite(t.fps)) t.fps = 30;
  t.current = std::min(t.current, t.duration - 1);
  t.work_start = std::min(t.work_start, t.duration - 1);
  t.work_end = t.duration;
  return t.current;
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
