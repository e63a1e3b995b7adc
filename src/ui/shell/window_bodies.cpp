/*
 * Builds framed window bodies around a shared title line, centred and elided to a given width; the
 * busy body sets that width from its title, `prompt_column` takes it from its caller.
 */
#include "ui/shell/window_bodies.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

constexpr float kTitleSize = 15;

void title_line(std::string_view title, float width) {
  const ThemePalette& p = theme_palette();
  const ElidedLabel label = elided_label_galley(title, InterfaceFont::SemiBold, kTitleSize, p.text, width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  paint_elided_label(label, at.x + std::max((width - label.width) * 0.5f, 0.0f), at.y);
  // Reserves the whole width, not the label's; a label without height still takes 15 points.
  ImGui::Dummy(ImVec2(width, label.height > 0 ? label.height : kTitleSize));
}

}  // namespace

Response prompt_window_body(const FrameStyle& style, const std::function<void()>& content) {
  return framed(style, content);
}

Response busy_window_body(const FrameStyle& style, std::string_view title) {
  return framed(style, [&] {
    // Together with the cap below, a 90-point title gets 160 points and a 600-point one 420.
    const float width = std::max(sized_text_width(InterfaceFont::SemiBold, kTitleSize, title), 160.0f);
    title_line(title, std::min(width, 420.0f));
    const std::string working(i18n::tr("Working\u2026"));
    ImGui::TextUnformatted(working.c_str());
  });
}

void prompt_column(float width, std::string_view title, const std::function<void()>& rest) {
  ImGui::BeginGroup();
  title_line(title, width);
  // The wrap position counts from the window's left edge, so the cursor's x is added to keep the
  // column `width` wide.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  rest();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

}  // namespace qv::ui
