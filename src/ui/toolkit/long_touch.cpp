// The held touch's steps and the frame's long touch as the controls read it.
#include "ui/toolkit/long_touch.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace qv::ui {

void TouchHold::press(float x, float y, double time_s, uint8_t series) {
  phase_ = Phase::Holding;
  x_ = x;
  y_ = y;
  since_s_ = time_s;
  series_ = series;
}

TouchHold::Step TouchHold::move(float x, float y) {
  if (phase_ != Phase::Holding) return Step::Pass;
  const float dx = x - x_, dy = y - y_;
  if (dx * dx + dy * dy <= kLongTouchSlop * kLongTouchSlop) return Step::Swallow;
  phase_ = Phase::Idle;  // an ordinary drag from here on
  return Step::PressThenThis;
}

TouchHold::Step TouchHold::release() {
  const Phase was = std::exchange(phase_, Phase::Idle);
  return was == Phase::Holding ? Step::PressThenThis : was == Phase::LongTouched ? Step::Swallow : Step::Pass;
}

TouchHold::Step TouchHold::other_button() {
  if (phase_ != Phase::Holding) return Step::Pass;
  phase_ = Phase::Idle;
  return Step::PressThenThis;
}

bool TouchHold::tick(double time_s) {
  if (phase_ != Phase::Holding || time_s - since_s_ < kLongTouchSeconds) return false;
  phase_ = Phase::LongTouched;
  return true;
}

std::optional<double> TouchHold::due_in_s(double time_s) const {
  if (phase_ != Phase::Holding) return std::nullopt;
  return std::max(0.0, since_s_ + kLongTouchSeconds - time_s);
}

namespace {

// The frame a long touch was noted for, in the context it was noted in, dropped by that context's
// shutdown: a context made later at the same address counts its frames from the start again, and must
// not read the old one's long touch as its own.
struct NotedLongTouch {
  const ImGuiContext* context = nullptr;
  int frame = -1;
  std::array<float, 2> at{};
};
thread_local NotedLongTouch noted;
// Likewise the primary button's hold a release ended.
struct NotedReleaseHold {
  const ImGuiContext* context = nullptr;
  int frame = -1;
  float held_s = 0;
};
thread_local NotedReleaseHold noted_hold;
thread_local const ImGuiContext* hooked = nullptr;

void forget_at_shutdown(ImGuiContext* ctx) {
  if (hooked == ctx) return;
  hooked = ctx;
  ImGuiContextHook gone;
  gone.Type = ImGuiContextHookType_Shutdown;
  gone.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
    if (noted.context == c) noted = {};
    if (noted_hold.context == c) noted_hold = {};
    if (hooked == c) hooked = nullptr;
  };
  ImGui::AddContextHook(ctx, &gone);
}

bool item_hovered_for_context() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup); }

}  // namespace

void note_frame_long_touch(std::array<float, 2> at) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  forget_at_shutdown(ctx);
  // Noted before the frame begins, which counts the frames on.
  noted = {ctx, ImGui::GetFrameCount() + 1, at};
}

std::optional<std::array<float, 2>> frame_long_touch() {
  if (!ImGui::GetCurrentContext() || noted.context != ImGui::GetCurrentContext() ||
      noted.frame != ImGui::GetFrameCount())
    return std::nullopt;
  return noted.at;
}

void note_frame_primary_release_hold(float held_s) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  forget_at_shutdown(ctx);
  noted_hold = {ctx, ImGui::GetFrameCount() + 1, held_s};
}

std::optional<float> frame_primary_release_hold() {
  if (!ImGui::GetCurrentContext() || noted_hold.context != ImGui::GetCurrentContext() ||
      noted_hold.frame != ImGui::GetFrameCount())
    return std::nullopt;
  return noted_hold.held_s;
}

bool held_past(float seconds) {
  if (ImGui::IsMouseDown(ImGuiMouseButton_Left))
    return ImGui::GetIO().MouseDownDuration[ImGuiMouseButton_Left] > seconds;
  const std::optional<float> held = frame_primary_release_hold();
  return ImGui::IsMouseReleased(ImGuiMouseButton_Left) && held && *held > seconds;
}

bool secondary_clicked_or_long_touched(bool on_release) {
  if (on_release ? ImGui::IsMouseReleased(ImGuiMouseButton_Right) && item_hovered_for_context()
                 : ImGui::IsItemClicked(ImGuiMouseButton_Right))
    return true;
  // The shell leaves the pointer at the press's place, where the touch began: the item under it is
  // the one the press began on.
  return frame_long_touch() && item_hovered_for_context();
}

bool pointer_secondary_clicked_or_long_touched(bool on_release) {
  return (on_release ? ImGui::IsMouseReleased(ImGuiMouseButton_Right) : ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ||
         frame_long_touch().has_value();
}

bool begin_item_context_popup(const char* id) {
  if (secondary_clicked_or_long_touched(true)) ImGui::OpenPopup(id);
  return ImGui::BeginPopup(id);
}

}  // namespace qv::ui
