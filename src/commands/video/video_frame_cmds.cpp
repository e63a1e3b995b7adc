// Frame commands: each changes the active layer's footage at the timeline's current frame c, and the
// shared course fits the timeline and shows the frame. The current index itself moves only by fitting.
#include "commands/video/video_frame_cmds.hpp"

#include <cmath>

#include "commands/video/video_frames.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

using Frames = std::vector<raster::Surface>;
auto at(Frames& f, uint64_t i) { return f.begin() + static_cast<std::ptrdiff_t>(i); }

}  // namespace

CommandResult insert_blank_frame(Engine& engine, const json&) {
  return edit_active_video(engine, "Insert Blank Frame", [](doc::VideoData& v, uint64_t c, raster::PixelFormat f) {
    // Held to the longest timeline, like every other frame count.
    if (v.frames.size() >= kMaxVideoFrames) return;
    v.frames.insert(at(v.frames, std::min<uint64_t>(v.frames.size(), c + 1)), blank_frame(f));
  });
}

CommandResult duplicate_frame(Engine& engine, const json&) {
  return edit_active_video(engine, "Duplicate Frame", [](doc::VideoData& v, uint64_t c, raster::PixelFormat) {
    if (c < v.frames.size() && v.frames.size() < kMaxVideoFrames) {
      raster::Surface copy = v.frames[c];
      v.frames.insert(at(v.frames, c + 1), std::move(copy));
    }
  });
}

CommandResult delete_frame(Engine& engine, const json&) {
  return edit_active_video(engine, "Delete Frame", [](doc::VideoData& v, uint64_t c, raster::PixelFormat) {
    if (v.frames.size() > 1 && c < v.frames.size()) v.frames.erase(at(v.frames, c));
  });
}

CommandResult restore_frame(Engine& engine, const json&) {
  return edit_active_video(engine, "Restore Frame", [](doc::VideoData& v, uint64_t c, raster::PixelFormat f) {
    if (c < v.frames.size()) v.frames[c] = blank_frame(f);
  });
}

CommandResult restore_all_frames(Engine& engine, const json&) {
  return edit_active_video(engine, "Restore All Frames", [](doc::VideoData& v, uint64_t, raster::PixelFormat f) {
    for (auto& frame : v.frames) frame = blank_frame(f);
  });
}

CommandResult show_altered_video(Engine& engine, const json&) {
  return edit_active_video(engine, "Show Altered Video",
                           [](doc::VideoData& v, uint64_t, raster::PixelFormat) { v.show_altered = !v.show_altered; });
}

CommandResult interpret_footage(Engine& engine, const json& params) {
  const auto v = json_number(CommandParams{{}, &params}.get("fps"));
  // A rate that does not fit a float stays as it was rather than being stored as infinity.
  std::optional<float> fps;
  if (v && std::isfinite(static_cast<float>(std::clamp(*v, -3.5e38, 3.5e38))))
    fps = static_cast<float>(std::clamp(*v, -3.5e38, 3.5e38));
  return edit_active_video(engine, "Interpret Footage", [&](doc::VideoData& video, uint64_t, raster::PixelFormat) {
    if (fps) video.fps = *fps;
  });
}

CommandResult rasterize_video(Engine& engine, const json&) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->active_layer_id) return command_error(CommandError::no_active_document());
  const doc::LayerId id = *slot->active_layer_id;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return edit_failure(CommandError::no_such_layer(id));
    layer->video.reset();
    return edit_result("Rasterize Video", id);
  });
  if (!r) return r;
  return CommandValue(json{{"rasterized", true}});
}

}  // namespace qv::commands
