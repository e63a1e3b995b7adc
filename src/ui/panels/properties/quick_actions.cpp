/*
 * Turns a layer kind into buttons for the commands that can run now and hands the clicked
 * command's id back to the caller, without running it. A fixed table per kind is filtered against
 * the command catalogue and the menu state, and the result is cached per thread until the engine's
 * answers change. The section then splits the filtered list into rows by the panel's width.
 */
#include "ui/panels/properties/quick_actions.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/engine_stamp.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// Used both for the spacing between buttons and for computing their width; the two must agree for
// a row to fill its width.
constexpr float kGap = 8;
constexpr float kRowGap = 4;
constexpr float kTwoPerRowFrom = 360;

// The order in these tables is the order of the buttons. An id has to match the catalogue's
// exactly, because an action whose command is not found is left out without a message.
constexpr std::array kRaster{QuickAction{"Remove Background", "layer.removeBackground"},
                             QuickAction{"Select Subject", "select.subject"}};
constexpr std::array kGroup{
    QuickAction{"Ungroup Layers", "layer.ungroupLayers"},
    QuickAction{"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}};
constexpr std::array kFill{QuickAction{"Rasterize Fill Content", "layer.rasterize.fillContent"}};
constexpr std::array kText{QuickAction{"Convert to Shape", "type.convertToShape"},
                           QuickAction{"Convert to Paragraph Text", "type.convertToParagraphText"},
                           QuickAction{"Convert to Point Text", "type.convertToPointText"},
                           QuickAction{"Create Warped Text", "type.warpText"},
                           QuickAction{"Rasterize Type", "type.rasterizeTypeLayer"}};
constexpr std::array kShape{
    QuickAction{"Rasterize Shape", "layer.rasterize.shape"},
    QuickAction{"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}};
constexpr std::array kSmart{QuickAction{"Edit Contents", "layer.smartObjects.editContents"},
                            QuickAction{"Rasterize Smart Object", "layer.rasterize.smartObject"}};

}  // namespace

// The spans point at constants with static storage, so they stay valid for the whole run.
std::span<const QuickAction> quick_actions_of_kind(doc::LayerKind kind) {
  switch (kind) {
    case doc::LayerKind::Raster:
      return kRaster;
    case doc::LayerKind::Group:
      return kGroup;
    case doc::LayerKind::Adjustment:
      return {};
    case doc::LayerKind::Fill:
      return kFill;
    case doc::LayerKind::Text:
      return kText;
    case doc::LayerKind::Shape:
      return kShape;
    case doc::LayerKind::Smart:
      return kSmart;
  }
  // Reached only by a value outside the enumeration. With no default case above, a compiler can
  // warn when a new kind is not handled.
  return {};
}

// The returned span points into this thread's cache and holds until that kind's list is rebuilt,
// so use it within the frame instead of storing it.
std::span<const QuickAction> available_quick_actions(const AppState& state, doc::LayerKind kind) {
  struct Cache {
    EngineStamp stamp;
    std::array<std::vector<QuickAction>, doc::kLayerKindNames.size()> kept;
    std::array<bool, doc::kLayerKindNames.size()> known{};
  };
  thread_local Cache cache;
  // One stamp covers every kind: a change marks all lists unknown, and each is rebuilt only when
  // its kind is next asked for.
  if (engine_answers_changed(cache.stamp, state.engine)) cache.known.fill(false);
  const auto k = static_cast<size_t>(kind);
  // The kind indexes the arrays directly, so a value beyond the named kinds gets an empty list
  // instead of reading past the end.
  if (k >= cache.kept.size()) return {};
  if (!cache.known[k]) {
    std::vector<QuickAction>& kept = cache.kept[k];
    kept.clear();
    // The menu state is gathered once per rebuild and shared by all the actions checked.
    const MenuState menus = menu_state_of(state);
    for (const QuickAction& a : quick_actions_of_kind(kind))
      if (engine::find_command_spec(state.engine, a.id) && command_enabled(menus, a.id)) kept.push_back(a);
    cache.known[k] = true;
  }
  return cache.kept[k];
}

size_t quick_actions_per_row(float width) {
  return width >= kTwoPerRowFrom ? 2 : 1;
}

// The gaps are taken off before dividing: 360 for two buttons gives (360 - 8) / 2 = 176 each, and
// one button takes the full width. A row narrower than its gaps gives 0, not a negative width.
float quick_action_button_width(float width, size_t count) {
  if (count == 0) return 0;
  const float n = static_cast<float>(count);
  return std::max(0.0f, std::ceil((width - kGap * (n - 1)) / n));
}

// `chosen` is written only on a click, so a later row without one leaves an earlier row's choice
// in place.
void quick_actions_row(std::span<const QuickAction> entries, float width,
                       std::optional<std::string_view>& chosen) {
  const ThemePalette& p = theme_palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, ImGui::GetStyle().ItemSpacing.y));
  thread_local std::string salt;
  for (size_t i = 0; i < entries.size(); ++i) {
    const QuickAction& a = entries[i];
    if (i) ImGui::SameLine();
    const Response r = sized_button(i18n::tr(a.label), width, p.control_fill, p.text, false);
    salt.assign("qv-quick-action.").append(a.id);
    note_widget_rect(salt, r.rect);
    // The label is a string_view, which need not end in a null, so its length is passed along.
    if (r.hovered) ImGui::SetTooltip("%.*s", static_cast<int>(a.label.size()), a.label.data());
    if (r.clicked) chosen = a.id;
  }
  ImGui::PopStyleVar();
}

// The list is checked before the header is drawn, so a kind with nothing to offer shows no empty
// section. The returned id views a string literal and outlives the cached list.
std::optional<std::string_view> quick_actions_section(const AppState& state, doc::LayerKind kind) {
  const std::span<const QuickAction> actions = available_quick_actions(state, kind);
  if (actions.empty()) return std::nullopt;
  if (!props_section("quick", i18n::tr("Quick Actions"))) return std::nullopt;
  std::optional<std::string_view> chosen;
  const float width = ImGui::GetContentRegionAvail().x;
  const size_t per_row = quick_actions_per_row(width);
  ImGui::PushID("quick-actions");
  for (size_t at = 0; at < actions.size(); at += per_row) {
    // The last row may be short: five actions at a width of 400 make rows of 2, 2 and 1, with
    // buttons 196, 196 and 400 wide.
    const size_t n = std::min(per_row, actions.size() - at);
    if (at) ImGui::Dummy(ImVec2(0, kRowGap));
    quick_actions_row(actions.subspan(at, n), quick_action_button_width(width, n), chosen);
  }
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
  return chosen;
}

}  // namespace qv::ui
