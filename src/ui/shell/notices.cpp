#include "ui/shell/notices.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"

namespace qv::ui {

namespace {

constexpr float kCardWidth = 340;
constexpr size_t kShownLines = 8;
constexpr const char* kTimes = "\xc3\x97";  // U+00D7

ImVec4 colour4(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(toolkit_colour(c)); }

std::string dismiss_text() { return std::string(i18n::tr("Dismiss")); }

// As wide as notice_dismiss_button draws itself: the cross, a 4-point gap and the word, in its padding.
float dismiss_width() {
  return ImGui::CalcTextSize(kTimes).x + 4 + ImGui::CalcTextSize(dismiss_text().c_str()).x +
         2 * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

std::vector<std::string> notice_body_lines(const Notice& notice) {
  std::vector<std::string> lines;
  const size_t shown = std::min(notice.detail.size(), kShownLines);
  lines.reserve(shown + 1);
  // The lines are the readers' and writers' notes or errors: shown in the interface's language.
  for (size_t i = 0; i < shown; ++i) lines.push_back("\xe2\x80\xa2 " + i18n::tr_message(notice.detail[i]));
  if (notice.detail.size() > kShownLines)
    lines.push_back(
        i18n::tr_format("\xe2\x80\xa6" "and {count} more", {{"count", std::to_string(notice.detail.size() - kShownLines)}}));
  return lines;
}

void notice_title_row(const Notice& notice, const ThemePalette& palette, std::optional<uint64_t>& dismissed) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  const float button = dismiss_width();
  // The title wraps in what the button leaves of the row.
  const float wrap = std::max(right - button - ImGui::GetStyle().ItemSpacing.x, start.x + 1);
  ImGui::PushTextWrapPos(wrap - ImGui::GetWindowPos().x);
  ImGui::PushStyleColor(ImGuiCol_Text, colour4(notice.flag ? palette.warning : palette.text));
  // A title the interface composed is in its language already; one made below it (in English) is
  // shown translated.
  const std::string title = i18n::tr_message(notice.title);
  ImGui::TextUnformatted(title.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  note_last_item_rect("qv-notice-title." + std::to_string(notice.id));
  const float text_bottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(right - button, start.y));
  notice_dismiss_button(palette.text_secondary, notice, dismissed);
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(text_bottom, ImGui::GetItemRectMax().y) + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(0, 0));
}

double notice_lifetime_s(const Notice& notice) {
  return notice.flag ? kErrorNoticeSeconds : kNoticeSeconds;
}

void notice_cards(AppState& state) {
  std::vector<Notice>& notices = state.ui.notices;
  state.notices_due_ms.reset();
  if (notices.empty()) return;
  const ThemePalette& palette = theme_palette();
  std::optional<uint64_t> dismissed;
  const CanvasRect& area = state.canvas_area;
  const double now = state.last_frame_time;
  // A card whose time is up goes before the cards are drawn, so the cards under it move up in the
  // picture the next click answers, not only after it; a card the pointer rests on stays. A frame with a
  // press or a release answers the last picture, which still showed the card: it goes in the next one.
  if (!frame_keeps_picture(state.canvas)) {
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    std::erase_if(notices, [&](const Notice& n) {
      return n.expires_s != 0 && n.expires_s <= now && !n.drawn.contains(pointer.x, pointer.y);
    });
  }
  if (notices.empty()) return;
  float y = area.top + 12;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  for (Notice& n : notices) {
    ImGui::SetNextWindowPos(ImVec2(area.right - kCardWidth - 12, y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kCardWidth, 0), ImVec2(kCardWidth, area.bottom - area.top));
    const std::string name = "###notice." + std::to_string(n.id);
    if (ImGui::Begin(name.c_str(), nullptr, kFlags)) {
      notice_title_row(n, palette, dismissed);
      ImGui::PushStyleColor(ImGuiCol_Text, colour4(palette.text_secondary));
      ImGui::PushTextWrapPos(0);
      for (const std::string& line : notice_body_lines(n)) ImGui::TextUnformatted(line.c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      n.drawn = CanvasRect{at.x, at.y, at.x + size.x, at.y + size.y};
      mark_widget_rect(state, "qv-notice." + std::to_string(n.id), n.drawn);
      y = at.y + size.y + 8;
      // Its time starts when someone is at the window to see it; a card being read stays, its time
      // starting again when the pointer leaves it.
      const bool hovered = ImGui::IsMouseHoveringRect(at, ImVec2(at.x + size.x, at.y + size.y), false);
      if ((n.expires_s == 0 && state.user_input_frame) || hovered) n.expires_s = now + notice_lifetime_s(n);
    }
    ImGui::End();
  }
  remove_dismissed_notices(notices, dismissed);
  for (const Notice& n : notices)
    if (n.expires_s != 0) {
      const double ms = (n.expires_s - now) * 1000.0;
      state.notices_due_ms = state.notices_due_ms ? std::min(*state.notices_due_ms, ms) : ms;
    }
}

}  // namespace qv::ui
