#include "ui/panels/layers/layers_footer.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/panels/layers/layer_controls.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kSize = kLayersFooterButton, kGap = 2, kFxText = 15;
constexpr std::string_view kFillMenu = "layers-new-fill-menu", kStyleMenu = "layers-style-menu";
constexpr std::string_view kLinkLayers = "layer.linkLayers";

// An icon button that queues `id` with {}: live exactly when the menu bar would run the command, and
// greyed otherwise with the reason its menu row gives (the command it needs, the active layer's state,
// the engine's answer). The tooltip (translated) is made only while the pointer is over the button, so a
// frame that shows the footer builds no texts.
template <typename Tooltip>
Response command_button(const MenuState& menus, PendingCommands& pending, RightToLeftRow& strip,
                        std::string_view icon, const Tooltip& tooltip, std::string_view id, std::string_view salt) {
  strip.place(kSize, kSize);
  const Response r = command_icon_button(menus, id, icon, kSize, [&tooltip] { return std::string(tooltip()); });
  note_widget_rect(salt, r.rect);
  if (r.clicked) pending.emplace_back(std::string(id), json::object());
  strip.space(kGap);
  return r;
}

// Which mask the mask button adds: from the selection when there is one, Alt hiding instead of revealing.
std::string_view mask_command(bool has_selection, bool alt) {
  if (has_selection) return alt ? "layer.layerMask.hideSelection" : "layer.layerMask.revealSelection";
  return alt ? "layer.layerMask.hideAll" : "layer.layerMask.revealAll";
}

// The "fx" button: lettering instead of an icon, the hover fill of a row.
Response fx_button(RightToLeftRow& strip, bool menu_available) {
  strip.place(kSize, kSize);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!menu_available);
  Response r;
  r.id = ImGui::GetID("##qv-layers-fx");
  r.clicked = ImGui::InvisibleButton("##qv-layers-fx", ImVec2(kSize, kSize));
  ImGui::EndDisabled();
  r.rect = {at.x, at.y, at.x + kSize, at.y + kSize};
  r.enabled = menu_available;
  // Greyed, the button still says why under the pointer.
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered && menu_available) dl->AddRectFilled(at, ImVec2(at.x + kSize, at.y + kSize), toolkit_colour(p.hover_fill),
                                   static_cast<float>(corner_radius_byte(p.corner_radius)));
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const char* text = "fx";
  const ImVec2 extent = font->CalcTextSizeA(kFxText, FLT_MAX, 0.0f, text);
  const Rgba8 colour = menu_available ? p.text_muted : p.text_faint;
  dl->AddText(font, kFxText, ImVec2(at.x + (kSize - extent.x) / 2, at.y + (kSize - extent.y) / 2),
              toolkit_colour(colour), text);
  if (r.hovered) {
    std::string tip(i18n::tr("Add a layer style"));
    // The window gives the panel the style menu; a panel drawn without it cannot open one.
    if (!menu_available) tip.append("\n").append(i18n::tr("the layer style menu is not available here"));
    ImGui::SetTooltip("%s", tip.c_str());
  }
  strip.space(kGap);
  return r;
}

}  // namespace

void layers_footer_buttons(PendingCommands& pending, AppState& state, const doc::Document& document,
                           RightToLeftRow& strip) {
  const MenuState menus = menu_state_of(state);
  command_button(menus, pending, strip, "trash", [] { return i18n::tr("Delete layer"); }, "layer.delete",
                 "qv-layers-delete");
  const auto new_layer = [&] {
    return label_with_shortcut(state.engine.preferences.shortcuts, state.engine.catalogue->commands,
                               "Create a new layer", "layer.new.layer");
  };
  command_button(menus, pending, strip, "square-plus", new_layer, "layer.new.layer", "qv-layers-new-layer");
  command_button(menus, pending, strip, "folder", [] { return i18n::tr("Create a new group"); }, "layer.new.group",
                 "qv-layers-new-group");

  strip.place(kSize, kSize);
  const Response fill = icon_toggle_button("contrast", kSize, ImGui::IsPopupOpen(kFillMenu.data()),
                                           "Create new fill or adjustment layer");
  note_widget_rect("qv-layers-new-fill", fill.rect);
  strip.space(kGap);

  // The mask follows the selection and Alt as they are at the click.
  const std::string_view mask = mask_command(document.selection.has_value(), ImGui::GetIO().KeyAlt);
  const auto mask_tip = [] {
    return i18n::tr_format("Add a mask  (from the selection; {key} inverts)", {{"key", display_shortcut("Alt")}});
  };
  command_button(menus, pending, strip, "square-dot", mask_tip, mask, "qv-layers-mask");

  const bool style_menu = static_cast<bool>(state.hooks.layer_style_menu);
  const Response style = fx_button(strip, style_menu);
  note_widget_rect("qv-layers-style", style.rect);

  command_button(menus, pending, strip, "link", [] { return i18n::tr("Link layers"); }, kLinkLayers, "qv-layers-link");

  if (place_anchored_popup(fill, kFillMenu)) {
    new_fill_adjustment_menu(*state.engine.catalogue, pending, &menus);
    end_anchored_popup();
  }
  if (style_menu && place_anchored_popup(style, kStyleMenu)) {
    state.hooks.layer_style_menu(state);
    end_anchored_popup();
  }
}

void layers_footer(PendingCommands& pending, AppState& state, const doc::Document& document) {
  // At the foot of the panel, below whatever the list left free; at the cursor when the list reaches it.
  const float foot = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y - kLayersFooterHeight;
  const ImVec2 at(ImGui::GetCursorScreenPos().x, std::max(ImGui::GetCursorScreenPos().y, foot));
  const float width = std::max(ImGui::GetContentRegionAvail().x, kSize);
  RightToLeftRow strip{at.x + width, at.y, at.y + kLayersFooterHeight};
  layers_footer_buttons(pending, state, document, strip);
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, kLayersFooterHeight));
}

}  // namespace qv::ui
