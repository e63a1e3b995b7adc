/*
 * Draws the anti-aliasing box and the two orientation toggles as immediate-mode rows and turns a
 * choice into one queued command. type_options_section owns an empty optional string, passes it
 * through both rows, and appends to the queue only after both are drawn, so the text layer is read
 * but not changed while drawing. The rows share that one slot: the orientation row runs second, so
 * its choice would replace one made by the row above. Each row pushes its own item spacing and
 * pops it before it returns.
 */
#include "ui/panels/properties/type_options_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// The methods in the order the section lists them (the Type menu puts the two LCD-era ones last).
constexpr std::array<std::string_view, 7> kMethods{"none", "sharp", "crisp", "strong", "smooth", "windowsLcd", "windows"};

// `id` completes both the command name and the reported rectangle's name, so it must stay as the
// command spells it; `tooltip` is the key given to translation.
struct Orientation {
  std::string_view id, tooltip;
};
// The order matters: type_orientation_row takes index 1 as vertical and draws its glyphs by index.
constexpr std::array<Orientation, 2> kOrientations{{{"horizontal", "Horizontal type"}, {"vertical", "Vertical type"}}};

}  // namespace

// An available width of 300 gives 208; anything under 152 gives the floor of 60.
float type_antialias_combo_width(float available) { return std::max(available - 92.0f, 60.0f); }

void type_antialias_row(const engine::Catalogue& catalogue, std::string_view current, float combo_width,
                        std::optional<std::string>& pending) {
  const ThemePalette& p = theme_palette();
  // Only the horizontal spacing is tightened; the vertical one is kept, so the distance to the
  // next row stays the same.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The badge is painted straight onto the draw list, which neither moves the cursor nor takes the
  // pointer. This empty 22 by 22 item reserves its room and carries the tooltip.
  ImGui::Dummy(ImVec2(22, 22));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::tr("Anti-aliasing method")).c_str());
  constexpr float kBadgeText = 11;
  ImFont* font = interface_font(InterfaceFont::SemiBold);
  // Measured with the same font and size that AddText uses below, otherwise the badge would sit
  // off centre.
  const ImVec2 size = font->CalcTextSizeA(kBadgeText, FLT_MAX, 0, "aa");
  ImGui::GetWindowDrawList()->AddText(font, kBadgeText, ImVec2(at.x + (22 - size.x) / 2, at.y + (22 - size.y) / 2),
                                      toolkit_colour(p.text_secondary), "aa");
  ImGui::SameLine();
  // Kept from frame to frame: the section is drawn on every frame while a type layer is active.
  static thread_local std::vector<StaticChoice> choices;
  anti_alias_choices_into(choices, catalogue, kMethods);
  std::string_view method = current;
  const bool picked = choice_combo_static("props-type-aa", method, choices, combo_width);
  note_last_item_rect("qv-props-type-aa");
  ImGui::PopStyleVar();
  // Built as an owning string, because `method` is only a view and the command outlives this call.
  if (picked) pending = "type.antiAlias." + std::string(method);
}

void type_orientation_row(bool vertical, std::optional<std::string>& pending) {
  const ThemePalette& p = theme_palette();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  for (size_t i = 0; i < kOrientations.size(); ++i) {
    const Orientation& o = kOrientations[i];
    // True for index 0 when `vertical` is false and for index 1 when it is true, so exactly one
    // toggle is selected.
    const bool selected = (i == 1) == vertical;
    if (i > 0) ImGui::SameLine();
    // Both buttons use the label "orientation"; the pushed index keeps their ids apart.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("orientation", ImVec2(28, 24));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    static thread_local std::string noted;
    note_last_item_rect(noted.assign("qv-props-type-orientation.").append(o.id));
    const ImVec2 b(a.x + 28, a.y + 24);
    // Half the theme's corner radius in whole points: 5 gives 2.5, which rounds to 3.
    const float radius = std::clamp(std::round(p.corner_radius * 0.5f), 0.0f, 255.0f);
    // The background goes in before the glyph, since later draw calls cover earlier ones. A
    // selected toggle shows no hover fill.
    if (selected) {
      draw->AddRectFilled(a, b, toolkit_colour(p.accent_wash), radius);
      draw->AddRect(a, b, toolkit_colour(p.accent), radius, 0, 1.0f);
    } else if (hovered) {
      draw->AddRectFilled(a, b, toolkit_colour(p.hover_fill), radius);
    }
    // A T for horizontal type, the same T turned a quarter anticlockwise for vertical type.
    const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    const uint32_t ink = toolkit_colour(selected ? p.text : p.text_secondary);
    if (i == 0) {
      // With the button's corner at (0, 0) the centre is (14, 12): the bar runs from (8, 6) to
      // (20, 6) and the stem down to (14, 18).
      draw->AddLine(ImVec2(cx - 6, cy - 6), ImVec2(cx + 6, cy - 6), ink, 1.3f);
      draw->AddLine(ImVec2(cx, cy - 6), ImVec2(cx, cy + 6), ink, 1.3f);
    } else {
      draw->AddLine(ImVec2(cx - 6, cy - 6), ImVec2(cx - 6, cy + 6), ink, 1.3f);
      draw->AddLine(ImVec2(cx - 6, cy), ImVec2(cx + 6, cy), ink, 1.3f);
    }
    if (hovered) ImGui::SetTooltip("%s", std::string(i18n::tr(o.tooltip)).c_str());
    // A click on the selected toggle leaves `pending` alone, so it queues no command that would
    // change nothing.
    if (clicked && !selected) pending = "type.orientation." + std::string(o.id);
  }
  ImGui::PopStyleVar();
}

void type_options_section(const engine::Catalogue& catalogue, const doc::TextContent& text, PendingCommands& queued) {
  // A collapsed section draws no rows and so can queue nothing.
  if (!props_section("typeOptions", i18n::tr("Type Options"))) return;
  std::optional<std::string> pending;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
  const float width = type_antialias_combo_width(ImGui::GetContentRegionAvail().x);
  type_antialias_row(catalogue, text_antialias_name(text.antialias), width, pending);
  type_orientation_row(text.orientation == doc::TextOrientation::Vertical, pending);
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 4));
  if (pending) queued.emplace_back(std::move(*pending), nlohmann::json::object());
}

}  // namespace qv::ui
