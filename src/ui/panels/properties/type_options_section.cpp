#include "ui/panels/properties/type_options_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "doc/layer.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kCell = 22;

// In the order of `doc::TextAntialias`, by the ids the Type menu's rows end with.
constexpr std::array<StaticChoice, 7> kMethods{{{"none", "None"},
                                                {"sharp", "Sharp"},
                                                {"crisp", "Crisp"},
                                                {"strong", "Strong"},
                                                {"smooth", "Smooth"},
                                                {"windows", "Windows"},
                                                {"windowsLcd", "Windows LCD"}}};
constexpr std::array<StaticChoice, 2> kOrientations{{{"horizontal", "Horizontal"}, {"vertical", "Vertical"}}};

void icon_cell(std::string_view icon, std::string_view tooltip) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kCell, kCell));
  paint_icon(icon, at.x + 3, at.y + 3, kCell - 6, theme_palette().text_secondary);
  if (ImGui::IsItemHovered()) {
    const std::string_view tip = i18n::tr(tooltip);
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  }
}

}  // namespace

float type_options_field_width(float available) {
  const float a = std::isfinite(available) ? available : 0.0f;
  return std::max(a - (22 + 4 + 8 + 58), 60.0f);
}

void type_antialias_row(std::string_view method, float width, std::optional<std::string>& pending) {
  icon_cell("type", "Anti-aliasing method");
  ImGui::SameLine(0, 4);
  std::string_view current = method;
  if (choice_combo_static("props-type-aa", current, kMethods, width) && current != method)
    pending = "type.antiAlias." + std::string(current);
  note_last_item_rect("qv-props-type-aa");
}

void type_orientation_row(bool vertical, float width, std::optional<std::string>& pending) {
  icon_cell(vertical ? "rectangle-vertical" : "rectangle-horizontal", "Text orientation");
  ImGui::SameLine(0, 4);
  const std::string_view shown = vertical ? "vertical" : "horizontal";
  std::string_view current = shown;
  if (choice_combo_static("props-type-orientation", current, kOrientations, width) && current != shown)
    pending = "type.orientation." + std::string(current);
  note_last_item_rect("qv-props-type-orientation");
}

void type_options_rows(float available, std::string_view method, std::optional<std::string>& pending, bool vertical) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
  const float width = type_options_field_width(available);
  type_antialias_row(method, width, pending);
  type_orientation_row(vertical, width, pending);
  ImGui::PopStyleVar();
}

void type_options_section(AppState& state, const doc::Layer& layer) {
  const auto* text = std::get_if<doc::TextContent>(&layer.content);
  if (!text || !props_section("type-options", i18n::tr("Type Options"))) return;
  const auto method = static_cast<size_t>(text->antialias);
  std::optional<std::string> pending;
  type_options_rows(ImGui::GetContentRegionAvail().x, method < kMethods.size() ? kMethods[method].first : "sharp",
                    pending, text->orientation == doc::TextOrientation::Vertical);
  ImGui::Dummy(ImVec2(0, 4));
  // Run by the dock once every body is drawn, as all panel commands are.
  if (pending) state.pending_commands.emplace_back(std::move(*pending), nlohmann::json::object());
}

}  // namespace qv::ui
