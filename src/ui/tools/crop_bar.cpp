#include "ui/tools/crop_bar.hpp"

#include <imgui.h>

#include <string>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kButton = 26, kGap = 2;

void mark(AppState& state, std::string id, const RectF& r) {
  mark_widget_rect(state, std::move(id), CanvasRect{r.x0, r.y0, r.x1, r.y1});
}

}  // namespace

void crop_commit_bar(AppState& state) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The bar's row is the options bar's frame line; the buttons are centred on it.
  const float top = start.y + (ImGui::GetFrameHeight() - kButton) / 2;
  const float right = start.x + 2 * kButton + kGap;
  // Made again only when the language changes the template: the bar draws every frame.
  constexpr std::string_view kCommitTip = "Commit current crop operation  ({key})";
  thread_local std::string commit_tip;
  thread_local const char* tip_source = nullptr;
  if (const char* translated = i18n::tr(kCommitTip).data(); translated != tip_source) {
    tip_source = translated;
    commit_tip = i18n::tr_format(kCommitTip, {{"key", display_shortcut("Enter")}});
  }

  ImGui::PushID("crop-commit-bar");
  ImGui::SetCursorScreenPos(ImVec2(right - kButton, top));
  const Response commit = icon_toggle_button("check", kButton, false, commit_tip);
  mark(state, "qv-crop-commit", commit.rect);
  ImGui::SetCursorScreenPos(ImVec2(right - 2 * kButton - kGap, top));
  const Response cancel = icon_toggle_button("ban", kButton, false, "Cancel current crop operation  (Esc)");
  mark(state, "qv-crop-cancel", cancel.rect);
  ImGui::PopID();
  // Leave the cursor after the group, on the row it started on.
  ImGui::SetCursorScreenPos(ImVec2(right, start.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));

  if (commit.clicked) commit_crop(state);
  if (cancel.clicked) state.canvas.tools.pending_crop.reset();
}

}  // namespace qv::ui
