// The Brush Settings window (F5): its tab row ("Brush Settings", "Brushes", the close button), the
// thirteen sections with their switches and locks, the page of the chosen section, the stroke preview
// with "Create new brush from these settings" and "Reset the brush to the defaults", and the rule that
// applies the frame's edits: every control changes a copy of the current brush, and at the end of the
// frame one "tools.setBrush" sends the keys the frame changed, keyed so one drag is one undo step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "paint/brush_preset.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/brush.hpp"

namespace qv::ui {

inline constexpr uint8_t kBrushSectionCount = 13;
// A section's heading ("Brush Tip Shape" … "Protect Texture"); the index is read clamped to 12.
std::string_view brush_section_heading(uint8_t section);
// The switch that turns a section on, none for the two that are always on.
bool* brush_section_switch(paint::BrushSettings& settings, uint8_t section);
// The section's lock, none for "Brush Tip Shape".
bool* brush_section_lock(paint::SectionLocks& locks, uint8_t section);

// The defaults that "Reset the brush to the defaults" brings back: all but the colours, the smoothing
// and the section locks of `edited`.
paint::BrushSettings reset_brush_settings(const paint::BrushSettings& edited);

// `apply_brush_settings`, which sends the edited copy, is the tools' (ui/tools/brush.hpp).

// Whether a preset's tip is the brush's: sizes within 0.5, and the same sampled tip (sides and samples),
// or both round with hardness within 0.01.
bool brush_tip_matches(const paint::BrushSettings& preset, const paint::TipShape& tip, float size, float hardness);
// The tip grid of the tip pages, named "brush-tip-grid" or "brush-dual-grid": the presets' tips in a
// scroll area at most 104 points tall; the index of the preset clicked this frame.
std::optional<size_t> brush_tip_grid(AppState& state, std::string_view grid, std::span<const paint::BrushPreset> presets,
                                     const paint::TipShape& tip, float size, float hardness);
// The tiles alone, into the current window.
std::optional<size_t> brush_tip_tiles(AppState& state, std::string_view grid, std::span<const paint::BrushPreset> presets,
                                      const paint::TipShape& tip, float size, float hardness);
// A chosen preset's tip and tip-shape values into the brush or into its dual brush.
void take_preset_tip(paint::BrushSettings& brush, const paint::BrushSettings& preset, bool dual);

// The controls of one section over the edited copy.
void brush_settings_page(AppState& state, paint::BrushSettings& edited, uint8_t section);
// The window's content, once a frame while it is open.
void brush_settings_window_content(AppState& state);
// The floating window itself, first placed near the right edge of the area between left and right,
// under `top`.
void brush_settings_window(AppState& state, float left, float right, float top);

}  // namespace qv::ui
