// Timeline commands: every change is normalised (at least one frame, a positive rate, the current frame
// and the work area inside the duration) and followed by the video layers showing the new frame.
#include "commands/video/timeline_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "commands/video/video_frames.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

const json* key(const json& params, std::string_view k) { return CommandParams{{}, &params}.get(k); }

// A non-negative JSON integer, held to the longest timeline; anything else counts as absent.
std::optional<uint64_t> frame_count(const json& params, std::string_view k) {
  const auto v = json_index(key(params, k));
  if (!v) return std::nullopt;
  return std::min(*v, kMaxVideoFrames);
}

// Any JSON number as a 32-bit float. A value that does not fit (1e39 becomes infinity) counts as absent:
// an infinite rate would be stored, and every later save of the document would fail on it.
std::optional<float> frame_rate(const json& params) {
  const auto v = json_number(key(params, "fps"));
  if (!v) return std::nullopt;
  const float f = static_cast<float>(std::clamp(*v, -3.5e38, 3.5e38));
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

void normalise(doc::Timeline& t, uint64_t current) {
  t.duration = std::clamp<uint64_t>(t.duration, 1, kMaxVideoFrames);
  if (!(t.fps > 0) || !std::isfinite(t.fps)) t.fps = 30;
  t.current = std::min(current, t.duration - 1);
  t.work_start = std::min(t.work_start, t.duration - 1);
  t.work_end = t.work_end <= t.work_start ? t.work_start + 1 : std::min(t.work_end, t.duration);
}

// Changes the clone's timeline, shows its frame in every video layer and installs it without an undo step.
// Stepping frames is view state; making, removing or resizing the timeline (`content`) changes what the
// file keeps, so a saved document is marked as changed and closing it asks first.
CommandResult change_timeline(Engine& engine, const std::function<void(std::optional<doc::Timeline>&)>& change,
                              bool content = false) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const bool was_saved = !slot->modified();
  const uint64_t saved_revision = slot->saved_revision;
  bool video_shown = false;
  CommandResult r = commit_view_edit(engine, [&](doc::Document& d) -> EditOutcome {
    keep_painted_frames(d);
    change(d.timeline);
    video_shown = show_video_frame(d.layers, d.timeline ? d.timeline->current : 0);
    return edit_result("Timeline");
  });
  if (!r) return r;
  // A video layer now shows another frame's pixels: the canvas draws the document again, where a view step
  // alone would keep its picture.
  if (video_shown) slot->dirty_region.reset();
  if (content && was_saved) slot->saved_revision = saved_revision;
  return timeline_json(engine);
}

CommandResult step_timeline_frame(Engine& engine, int64_t step) {
  return change_timeline(engine, [&](std::optional<doc::Timeline>& t) {
    if (!t) return;
    const uint64_t last = std::clamp<uint64_t>(t->duration, 1, kMaxVideoFrames) - 1;
    // Both ends stop the step: signed arithmetic on values far inside 64 bits never wraps.
    const int64_t next = std::clamp<int64_t>(static_cast<int64_t>(std::min(t->current, last)) + step, 0,
                                             static_cast<int64_t>(last));
    normalise(*t, static_cast<uint64_t>(next));
  });
}

}  // namespace

Availability require_video_document(const Engine& engine) {
  if (!active_slot(engine)) return "no document";
  return std::nullopt;
}

Availability timeline_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document";
  if (!slot->document->timeline) return "no timeline (create one first)";
  return std::nullopt;
}

CommandResult timeline_json(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto& t = slot->document->timeline;
  if (!t) return CommandValue(json{{"timeline", nullptr}});
  const float time = static_cast<float>(t->current) / std::max(t->fps, 0.001f);
  return CommandValue(json{{"timeline",
                            {{"fps", std::isfinite(t->fps) ? json(double{t->fps}) : json(nullptr)},
                             {"duration", t->duration},
                             {"current", t->current},
                             {"workStart", t->work_start},
                             {"workEnd", t->work_end},
                             {"time", std::isfinite(time) ? json(double{time}) : json(nullptr)}}}});
}

CommandResult timeline_create(Engine& engine, const json& params) {
  const uint64_t d = std::max<uint64_t>(frame_count(params, "duration").value_or(30), 1);
  const float f = frame_rate(params).value_or(30);
  return change_timeline(engine, [&](std::optional<doc::Timeline>& t) {
    t = doc::Timeline{f > 0 ? f : 30.0f, d, 0, 0, d};
  }, true);
}

CommandResult timeline_delete(Engine& engine, const json&) {
  return change_timeline(engine, [](std::optional<doc::Timeline>& t) { t.reset(); }, true);
}

CommandResult timeline_set_frame(Engine& engine, const json& params) {
  const auto frame = frame_count(params, "frame");
  if (!frame) return command_error(CommandError::invalid_params("timeline.setFrame", "need `frame`"));
  return change_timeline(engine, [&](std::optional<doc::Timeline>& t) {
    if (t) normalise(*t, *frame);
  });
}

CommandResult timeline_next_frame(Engine& engine, const json&) { return step_timeline_frame(engine, 1); }
CommandResult timeline_previous_frame(Engine& engine, const json&) { return step_timeline_frame(engine, -1); }

CommandResult timeline_set_props(Engine& engine, const json& params) {
  const auto fps = frame_rate(params);
  const auto duration = frame_count(params, "duration");
  const auto start = frame_count(params, "workStart");
  const auto end = frame_count(params, "workEnd");
  return change_timeline(engine, [&](std::optional<doc::Timeline>& t) {
    if (!t) return;
    if (fps) t->fps = *fps;
    if (duration) t->duration = *duration;
    if (start) t->work_start = *start;
    if (end) t->work_end = *end;
    normalise(*t, t->current);
  }, true);
}

CommandResult timeline_info(Engine& engine, const json&) { return timeline_json(engine); }

}  // namespace qv::commands
