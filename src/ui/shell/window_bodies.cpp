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
  ImGui::Dummy(ImVec2(width, label.height > 0 ? label.height : kTitleSize));
}

// The text an error dialog tells, if it names one.
std::string dialog_message(const OpenDialog& d) {
  for (const char* key : {"message", "error", "text"})
    if (const auto it = d.fields.find(key); it != d.fields.end() && it->is_string())
      return it->get<std::string>();
  return {};
}

}  // namespace

Response prompt_window_body(const FrameStyle& style, const std::function<void()>& content) {
  return framed(style, content);
}

Response busy_window_body(const FrameStyle& style, std::string_view title) {
  return framed(style, [&] {
    const float width = std::max(sized_text_width(InterfaceFont::SemiBold, kTitleSize, title), 160.0f);
    title_line(title, std::min(width, 420.0f));
    const std::string working(i18n::tr("Working\u2026"));
    ImGui::TextUnformatted(working.c_str());
  });
}

void prompt_column(float width, std::string_view title, const std::function<void()>& rest) {
  ImGui::BeginGroup();
  title_line(title, width);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  rest();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

void draw_framed_dialogs(AppState& state, bool escape) {
  std::optional<uint64_t> topmost, close;
  for (const OpenDialog& d : state.dialogs)
    if (!dialog_has_own_view(d)) topmost = d.id;
  if (escape && topmost) close = topmost;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const FrameStyle frame = window_frame_style(theme_palette());
  float cascade = 0;
  for (const OpenDialog& d : state.dialogs) {
    if (dialog_has_own_view(d)) continue;
    const std::string base = "dialog." + std::to_string(d.id);
    const std::string title = std::string(i18n::tr(dialog_title(d))) + "###" + base;
    // Each further one a little lower and to the right, so none hides the one under it.
    ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f + cascade, screen.y * 0.4f + cascade), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    cascade += 28;
    ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(560, FLT_MAX));
    bool open = true;
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title.c_str(), &open, kFlags)) {
      const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      state.widget_rects[base] = CanvasRect{at.x, at.y, at.x + size.x, at.y + size.y};
      dialog_window_body(frame, [&] {
        // An error dialog always tells something: "Error" when it names nothing.
        std::string message = d.kind == DialogKind::Error ? dialog_message(d) : std::string();
        if (d.kind == DialogKind::Error && message.empty()) message = "Error";
        if (!message.empty()) {
          // A long message scrolls inside the body: the window and its Close stay on the screen.
          constexpr float kWidth = 480, kMaxHeight = 320;
          const float height = ImGui::CalcTextSize(message.c_str(), nullptr, false, kWidth).y;
          if (ImGui::BeginChild("message", ImVec2(kWidth, std::min(height + 4, kMaxHeight)), false)) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth - ImGui::GetStyle().ScrollbarSize);
            ImGui::TextUnformatted(message.c_str());
            ImGui::PopTextWrapPos();
          }
          ImGui::EndChild();
        } else {
          // The dialog's own name, so the line says which window is missing its body.
          const ThemePalette& p = theme_palette();
          const std::string line = i18n::tr_format("{panel} is not available yet", {{"panel", std::string(i18n::tr(dialog_title(d)))}});
          ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
          ImGui::TextUnformatted(line.c_str());
          ImGui::PopStyleColor();
        }
      });
      ImGui::Spacing();
      if (ImGui::Button((std::string(i18n::tr("Close")) + "###close").c_str(), ImVec2(90, 0))) close = d.id;
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      state.widget_rects[base + ".close"] = CanvasRect{a.x, a.y, b.x, b.y};
    }
    ImGui::End();
    if (!open) close = d.id;
  }
  if (!close) return;
  std::erase_if(state.dialogs, [&](const OpenDialog& d) { return d.id == *close; });
  const std::string base = "dialog." + std::to_string(*close);
  forget_widget_rects(state, base + ".");
  state.widget_rects.erase(base);
}

}  // namespace qv::ui
