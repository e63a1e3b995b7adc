// What the video and timeline commands share: the blank frame, the step that puts the timeline's current
// frame into every video layer and the paint kept in the frame it was made on, the timeline fitted to a layer's
// footage, and the video-layer check.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The longest timeline and the most frames a layer gets from a command: frame indices and steps stay
// well inside signed 64-bit arithmetic, and a count from outside cannot ask for 2^64 frames.
inline constexpr uint64_t kMaxVideoFrames = 2147483647;

// A frame of `format` whose default pixel is all zero (transparent) and which holds no tiles.
raster::Surface blank_frame(raster::PixelFormat format);

// Every video layer with footage, groups included, shows its frame min(index, frames - 1). True when some
// layer showed one, so its pixels may have changed.
bool show_video_frame(std::vector<doc::Layer>& layers, uint64_t index);

// Paint on a video layer changes its pixels, not its footage: every video layer whose pixels no longer
// share their tiles with the frame they show (min(the timeline's current frame, frames - 1), frame 0 without a
// timeline) has them written into that frame. Called on the edited copy before anything shows another frame,
// so the step that moves on keeps the paint in the frame it was made on, within the same document state.
void keep_painted_frames(doc::Document& document);

// Grows the timeline to `frames` (never shrinks it), keeps it normalised with the work area running to
// its end, and returns the frame to show (0 without a timeline).
uint64_t fit_timeline_to_frames(std::optional<doc::Timeline>& timeline, uint64_t frames);

// The common course of an edit of the active video layer: `change` gets its footage, the timeline's
// current frame before fitting and the document's layer pixel format; then the timeline is fitted to the
// new frame count, every video layer shows the fitted frame, and the edit is one undo step under `label`
// (also the id part of "the active layer is not a video layer"). Answers {"frames": n}.
using FootageChange = std::function<void(doc::VideoData& video, uint64_t current, raster::PixelFormat format)>;
engine::CommandResult edit_active_video(engine::Engine& engine, std::string_view label, const FootageChange& change);

// "no document", or "select a video layer" unless the active layer carries footage.
engine::Availability require_video_layer(const engine::Engine& engine);

}  // namespace qv::commands
