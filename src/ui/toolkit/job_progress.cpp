/*
 * Paints the bar of a running job and the row beneath it in immediate mode, keeping no state of
 * its own between frames. job_progress_fill and job_progress_radius work out the shapes from their
 * arguments alone, and job_progress_bar paints them in the order track, border, fill. Both footer
 * rows go through percent_and_cancel_row, which has to know the cancel control's width before
 * drawing it, so each control comes with a width function that must be changed together with it.
 */
#include "ui/toolkit/job_progress.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.hpp"

namespace qv::ui {

std::optional<RectF> job_progress_fill(RectF r, bool determinate, float progress, double time_s) {
  const float w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (determinate) {
    // NaN is tested first because std::clamp would hand it straight through.
    const float p = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    // The fill is at least as wide as the bar is high, leaving room for both rounded ends: a 200
    // by 6 bar at progress 0.01 fills max(2, 6) = 6 points.
    const float right = r.x0 + std::max(p * w, h);
    // Written as a negated comparison so that NaN coordinates also end up here.
    if (!(right > r.x0)) return std::nullopt;
    return RectF{r.x0, r.y0, right, r.y1};
  }
  const float t = static_cast<float>(time_s) * 0.8f;
  const float f = std::isfinite(t) ? t - std::floor(t) : 0.0f;
  // The sweep starts one sweep length left of the bar and travels 1.3 widths. With x0 = 0 and w =
  // 100 it starts at -30 for f = 0, at 35 for f = 0.5 (covering 35 to 65), and nears 100 as f
  // nears 1.
  const float start = r.x0 - 0.3f * w + f * 1.3f * w;
  const float a = std::max(start, r.x0), b = std::min(start + 0.3f * w, r.x1);
  if (!(b > a)) return std::nullopt;
  return RectF{a, r.y0, b, r.y1};
}

float job_progress_radius(RectF r) {
  const float half = std::round((r.y1 - r.y0) * 0.5f);
  return std::isfinite(half) ? std::clamp(half, 0.0f, 255.0f) : 0.0f;
}

void job_progress_bar(RectF r, bool determinate, float progress, const ThemePalette& p) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float radius = job_progress_radius(r);
  dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.control_fill), radius);
  dl->AddRect(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f), toolkit_colour(p.control_border), radius);
  if (const auto fill = job_progress_fill(r, determinate, progress, ImGui::GetTime()))
    dl->AddRectFilled(ImVec2(fill->x0, fill->y0), ImVec2(fill->x1, fill->y1), toolkit_colour(p.accent), radius);
}

std::string job_percent_text(float progress) {
  // The negated test sends NaN the same way as zero and negative progress.
  if (!(progress > 0)) return {};
  // std::round takes halves away from zero, while the format alone would round an exact half to
  // even: 0.125 gives "13%" instead of "12%".
  return fmt::format("{:.0f}%", std::round(static_cast<double>(std::min(progress, 1.0f)) * 100.0));
}

namespace {

constexpr float kCancelWidth = 84;
constexpr float kHintSize = 11;
constexpr float kGap = 8;

}  // namespace

float busy_cancel_group_width() {
  const std::string hint(i18n::tr("Esc to cancel"));
  const std::string label(i18n::tr("Cancel"));
  // The label's own width counts once a translation outgrows the minimum; padding is added for
  // both sides.
  const float button = std::max(kCancelWidth, ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2);
  return sized_text_width(InterfaceFont::Proportional, kHintSize, hint) + kGap + button;
}

void busy_cancel_group(Rgba8 dim, bool& cancel, std::string_view cancel_id) {
  const std::string hint(i18n::tr("Esc to cancel"));
  const float y = ImGui::GetCursorPosY();
  // The hint sits on the button's middle line.
  ImGui::SetCursorPosY(y + std::max(0.0f, (ImGui::GetFrameHeight() - kHintSize) * 0.5f - 1));
  sized_text(InterfaceFont::Proportional, kHintSize, dim, hint);
  ImGui::SameLine(0, kGap);
  // Back to the row's top, since the hint was drawn lower than the button belongs.
  ImGui::SetCursorPosY(y);
  // Overwritten on each call, so a click reads true for one frame only.
  cancel = secondary_button(i18n::tr("Cancel"), kCancelWidth).clicked;
  note_last_item_rect(cancel_id);
}

namespace {

// The percentage on the left and, right-aligned within `width`, a cancel control `cancel_width` wide,
// drawn by `draw_cancel` with the cursor at its place.
template <class DrawCancel>
void percent_and_cancel_row(float progress, float width, Rgba8 dim, float cancel_width, DrawCancel draw_cancel) {
  const float x = ImGui::GetCursorPosX();
  const float y = ImGui::GetCursorPosY();
  const std::string percent = job_percent_text(progress);
  ImGui::SetCursorPosY(y + std::max(0.0f, (ImGui::GetFrameHeight() - 11.5f) * 0.5f - 1));
  sized_text(InterfaceFont::Proportional, 11.5f, dim, percent);
  ImGui::SameLine(0, 0);
  // Right-aligned unless the percentage reaches further. With x = 10, width = 300 and a control
  // 100 wide the place is 210, but text ending at 230 pushes the control to 230 instead of being
  // overlapped.
  ImGui::SetCursorPos(ImVec2(std::max(ImGui::GetCursorPosX(), x + width - cancel_width), y));
  draw_cancel();
}

}  // namespace

void busy_progress_row(float progress, float width, Rgba8 dim, bool& cancel, std::string_view cancel_id) {
  percent_and_cancel_row(progress, width, dim, busy_cancel_group_width(),
                         [&] { busy_cancel_group(dim, cancel, cancel_id); });
}

namespace {

constexpr float kOpenCancelWidth = 76;

}  // namespace

float open_cancel_button_width() {
  const std::string label(i18n::tr("Cancel"));
  return std::max(kOpenCancelWidth, ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2);
}

void open_cancel_button(bool& cancel, std::string_view cancel_id) {
  cancel = secondary_button(i18n::tr("Cancel"), kOpenCancelWidth).clicked;
  note_last_item_rect(cancel_id);
}

void open_progress_row(float progress, float width, Rgba8 dim, bool& cancel, std::string_view cancel_id) {
  percent_and_cancel_row(progress, width, dim, open_cancel_button_width(), [&] { open_cancel_button(cancel, cancel_id); });
}

std::string job_bar_label(std::string_view label, size_t others) {
  if (others == 0) return std::string(label);
  return fmt::format("{} (+{})", label, others);
}

}  // namespace qv::ui
