/*
 * Looks up one file being opened and paints its progress as a fixed-size panel in the middle of
 * the canvas area. The text is gathered afresh on each draw and nothing is kept here between
 * frames, so the card disappears as soon as either lookup fails. The panel and its border are
 * painted by hand inside a bare ImGui window, which supplies the layout. A click on the button
 * only raises a local flag, acted on once the window is closed.
 */
#include "ui/shell/opening_card.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "ui/toolkit/job_progress.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

std::string opening_card_message(const engine::JobRecord& job) {
  return job.message.empty() ? std::string(i18n::tr("Reading\u2026"))
                             : i18n::tr_message(job.message) + "\u2026";
}

std::optional<OpeningCardText> opening_card_text(const AppState& state, uint64_t job) {
  const auto open = state.open_jobs.find(job);
  if (open == state.open_jobs.end()) return std::nullopt;
  for (const engine::Job& j : state.engine.jobs.running_jobs)
    if (j.id == job) {
      // One copy of the record feeds the message, the percentage and the bar, so the three agree
      // within a frame.
      const engine::JobRecord record = engine::snapshot_job(j);
      return OpeningCardText{i18n::tr_format("Opening {name}", {{"name", open->second.name}}),
                             opening_card_message(record), job_percent_text(record.progress),
                             record.progress};
    }
  return std::nullopt;
}

void draw_opening_card(AppState& state, const CanvasRect& area, uint64_t job) {
  const std::optional<OpeningCardText> text = opening_card_text(state, job);
  if (!text) return;
  const ThemePalette& p = theme_palette();
  // ImGui renders the background draw list behind its windows, so this fill cannot cover the card.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom),
                                                toolkit_colour(p.background_deepest));
  constexpr float kWidth = 340, kHeight = 132, kInset = 18;
  // Rounded to whole points: an area from 0 to 1001 across gives 330.5, so the card starts at 331.
  const ImVec2 at(std::round((area.left + area.right - kWidth) * 0.5f), std::round((area.top + area.bottom - kHeight) * 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kInset, kInset));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  bool cancel = false;
  // ImGui takes a window's identity from "###" onwards, so each job's card is a window of its own.
  const std::string id = fmt::format("###qv-opening-card-{}", job);
  if (ImGui::Begin(id.c_str(), nullptr, kFlags)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = std::clamp(std::round(p.radius_window), 0.0f, 255.0f);
    const ImVec2 end(at.x + kWidth, at.y + kHeight);
    dl->AddRectFilled(at, end, toolkit_colour(p.panel), radius);
    dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f), toolkit_colour(p.border_strong), radius);
    note_widget_rect("qv-open-card", RectF{at.x, at.y, end.x, end.y});
    const float inner = kWidth - 2 * kInset;
    sized_text(InterfaceFont::SemiBold, 14, p.text, text->title);
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    sized_text(InterfaceFont::Proportional, 12, p.text_secondary, text->message);
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    // Reserves the bar's space in the layout; the cursor is read first because this moves it past
    // the bar.
    ImGui::Dummy(ImVec2(inner, 8));
    const RectF bar_rect{bar.x, bar.y, bar.x + inner, bar.y + 8};
    job_progress_bar(bar_rect, text->progress > 0, text->progress, p);
    note_widget_rect("qv-open-progress", bar_rect);
    // Item spacing falls both before and after this spacer, hence twice off: with a spacing of 4,
    // 4 + 2 + 4 makes 10.
    ImGui::Dummy(ImVec2(0, 10 - 2 * ImGui::GetStyle().ItemSpacing.y));
    open_progress_row(text->progress, inner, p.text_faint, cancel, "qv-open-cancel");
  }
  // ImGui needs End even when Begin returned false, and the two style pushes are undone on both
  // paths too.
  ImGui::End();
  ImGui::PopStyleVar(2);
  if (cancel) (void)request_job_cancel(state, job);
}

}  // namespace qv::ui
