/*
 * Covers the window with a modal layer while a job holds up the active document, and turns a click
 * on Cancel or Escape into a cancel request. Each frame show_job_overlay takes a fresh record from
 * job_overlay_job and stops there if it gets none. Otherwise it draws the backdrop, then the card,
 * and passes the record's id to request_job_cancel. Nothing is kept here between frames.
 */
#include "ui/shell/job_overlay.hpp"

#include <imgui.h>

#include <algorithm>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "ui/toolkit/job_progress.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui {

std::optional<engine::JobRecord> job_overlay_job(const AppState& state) {
  const engine::Job* job = active_document_job(state);
  if (!job) return std::nullopt;
  engine::JobRecord record = engine::snapshot_job(*job);
  // Exactly 250 ms already shows the overlay; the negated test also turns away a value that
  // compares false, such as NaN.
  if (!(record.elapsed_ms >= kJobOverlayDelayMs)) return std::nullopt;
  return record;
}

std::string job_overlay_message(const engine::JobRecord& job) {
  return job.message.empty() ? std::string(i18n::tr("Working\u2026")) : i18n::tr_message(job.message);
}

void job_overlay_card(const engine::JobRecord& job, const ThemePalette& p, bool& cancel) {
  constexpr float kWidth = 320;
  const std::string label(i18n::tr(job.label.empty() ? job.command : job.label));
  sized_text(InterfaceFont::SemiBold, 13, p.text, label);
  sized_text(InterfaceFont::Proportional, 12, p.text_secondary, job_overlay_message(job));
  ImGui::Dummy(ImVec2(0, 4));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the bar's 320 by 6 space in the layout, since the bar is drawn at the absolute
  // position read just before.
  ImGui::Dummy(ImVec2(kWidth, 6));
  job_progress_bar(RectF{at.x, at.y, at.x + kWidth, at.y + 6}, job.progress > 0, job.progress, p);
  ImGui::Dummy(ImVec2(0, 2));
  bool clicked = false;
  busy_progress_row(job.progress, kWidth, p.text_secondary, clicked, "qv-job-cancel");
  // Only ever raises the flag, so a request the caller has already set survives.
  if (clicked) cancel = true;
}

void show_job_overlay(AppState& state, bool escape) {
  const std::optional<engine::JobRecord> job = job_overlay_job(state);
  if (!job) return;
  const ThemePalette& p = theme_palette();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoNav;
  // One window over the whole screen takes the pointer from everything under it; the backdrop does not
  // close anything when clicked.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  // Focusing every frame, before Begin, keeps the layer in front of windows opened or clicked
  // since.
  ImGui::SetNextWindowFocus();
  bool cancel = false;
  if (ImGui::Begin("###jobOverlay", nullptr, kLayer)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, 36));
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    // ImGui asserts on a zero-sized button, and the display can measure 0 when minimised, hence
    // the minimum of 1.
    ImGui::InvisibleButton("backdrop", ImVec2(std::max(screen.x, 1.0f), std::max(screen.y, 1.0f)));
    // The card, centred on the window.
    constexpr ImGuiWindowFlags kCard = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.panel)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, p.radius_window);
    // The width is the 320 content plus 16 padding on both sides. On a 1000 by 800 screen the card
    // starts at 324, 340.
    const ImVec2 card_size(352, 120);
    ImGui::SetCursorScreenPos(ImVec2(screen.x * 0.5f - card_size.x * 0.5f, screen.y * 0.5f - 60));
    if (ImGui::BeginChild("jobCard", card_size, true, kCard)) job_overlay_card(*job, p, cancel);
    // EndChild must run even when BeginChild returns false; the child then counts as the last
    // item, whose rectangle is noted next.
    ImGui::EndChild();
    note_last_item_rect("qv-job-card");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }
  ImGui::End();
  // Outside the Begin block, so Escape works even if the window's contents are skipped.
  if (escape) cancel = true;
  if (cancel) (void)request_job_cancel(state, job->id);
}

}  // namespace qv::ui
