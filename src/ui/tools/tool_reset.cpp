/*
 * Puts tool settings back to their defaults from a small popup. The tool table says which option
 * keys a tool owns and whether it uses the brush; a single reset merges the defaults of just those
 * keys into the live record, while a full reset replaces the record. Both write the state directly
 * and then show a status line.
 */
#include "ui/tools/tool_reset.hpp"

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "paint/brush_state.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

// Takes only the settings from the default brush state; the rest of that state is not applied.
void reset_brush(AppState& state) { state.engine.tool_settings.settings = paint::default_brush_state().settings; }

void set_status(AppState& state, i18n::Phrase text) { show_tool_hint(state, std::move(text), false); }

}  // namespace

std::span<const std::string_view> tool_option_keys(uint8_t tool) {
  return tool < kToolCount ? kToolTable[tool].reset_keys : std::span<const std::string_view>{};
}
bool tool_uses_brush(uint8_t tool) { return tool < kToolCount && kToolTable[tool].reset_brush; }

void reset_tool(AppState& state, uint8_t tool) {
  if (tool >= kToolCount) return;
  const nlohmann::json defaults = serialize_tool_options(tool_options_default());
  nlohmann::json keys = nlohmann::json::object();
  // `at` throws for a missing key, so each key listed in the tool table must be one that
  // `serialize_tool_options` writes.
  for (std::string_view k : tool_option_keys(tool)) keys[std::string(k)] = defaults.at(std::string(k));
  // The defaults always read back, so the merge cannot be refused.
  (void)apply_preset_tool_options(state.ui.tool_options, keys);
  if (tool_uses_brush(tool)) reset_brush(state);
  set_status(state, i18n::phrase("Reset {tool}", {{"tool", i18n::phrase(tool_label(static_cast<Tool>(tool)))}}));
}

void reset_all_tools(AppState& state) {
  state.ui.tool_options = tool_options_default();
  reset_brush(state);
  set_status(state, i18n::phrase("Reset all tools"));
}

// Acts on the tool that is active at the moment of the click.
void tool_presets_menu(AppState& state) {
  reserve_content_width(180);
  if (menu_item(std::string(i18n::tr("Reset Tool")).c_str())) {
    reset_tool(state, state.ui.active_tool);
    ImGui::CloseCurrentPopup();
  }
  note_last_item_rect("qv-tool-presets:reset-tool");
  if (menu_item(std::string(i18n::tr("Reset All Tools")).c_str())) {
    reset_all_tools(state);
    ImGui::CloseCurrentPopup();
  }
  note_last_item_rect("qv-tool-presets:reset-all");
}

void tool_presets_popup(AppState& state) { tool_presets_menu(state); }

}  // namespace qv::ui
