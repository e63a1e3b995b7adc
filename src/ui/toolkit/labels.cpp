#include "ui/toolkit/labels.hpp"

#include <imgui.h>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

void small_muted_label(std::string_view text) {
  sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_secondary, text);
}

void faint_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_faint));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void spaced_faint_label(std::string_view text) {
  ImGui::Dummy(ImVec2(0, 6));
  faint_label(text);
  ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace qv::ui
