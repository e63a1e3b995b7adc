// The options bar's tool presets popup: putting one tool's settings, or every tool's, back to their
// defaults. Neither sends a command: the options record and the current brush are written in place, so a
// reset is no undo step and no entry of the command log.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The `ToolOptions` keys a tool owns (shared keys, like "tolerance", belong to each tool that reads
// them); empty for a tool with no settings and for an id past the table.
std::span<const std::string_view> tool_option_keys(uint8_t tool);
// Whether the tool paints with the current brush (its reset also resets the brush).
bool tool_uses_brush(uint8_t tool);

// The tool's keys back to their defaults, the current brush too for the brush-driven tools, and the
// status "Reset {display name}" (English, as the tool table spells it) with no error.
void reset_tool(AppState& state, uint8_t tool);
// The whole options record and the current brush back to their defaults; status "Reset all tools".
void reset_all_tools(AppState& state);

// The popup's body, at least 180 points wide: "Reset Tool" (the active tool) and "Reset All Tools"; a
// choice acts and closes the popup. The tools keep no saved presets of their own here.
void tool_presets_menu(AppState& state);
// What the tools button at the start of the options bar opens: the tool presets menu and nothing else.
void tool_presets_popup(AppState& state);

}  // namespace qv::ui
