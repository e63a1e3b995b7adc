// The options bar's body: the Home button, the active tool's button with its presets chevron, and then
// what the user is doing: the options of a free transform in progress, of an active warp, or of the
// active tool. Each tool's section edits the tool options record, the current brush (through a copy
// sent as one coalesced "tools.setBrush" when it changed) or the interface state in place, in the frame
// the user changes it. Widgets are reported to control clients under "qv-" salts (listed with each
// section below).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "paint/brush_settings.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The palette values the body reads; `flat_lists` is set exactly in the two Pro themes, where the bar
// is compact and captions end with a colon.
struct OptionsBarColours {
  Rgba8 text_primary, text_secondary, text_faint;
  bool flat_lists = false;
};
OptionsBarColours options_bar_colours(const ThemePalette& palette, size_t theme);

// One frame of the bar's row ("qv-options-home", "qv-tool-presets" for the active tool's button,
// "qv-tool-presets-chevron"; the popup's own entries are the tool resets').
void options_bar_content(AppState& state, const OptionsBarColours& colours);

// --- The sections' shared pieces ----------------------------------------------------------------------

// The caption in the secondary text colour, translated; in the Pro themes with a colon after it.
void option_label(std::string_view caption, const OptionsBarColours& colours);
// A number field `width` wide and 24 high over [min, max] with the unit after the number; its place is
// noted under `salt`. True when the value changed this frame.
bool number_field(float& value, float min, float max, std::string_view unit, float width, std::string_view salt);
// The same over a fraction shown as a percentage: the field edits value × 100 and a change stores the
// field's number ÷ 100.
bool percent_field(float& fraction, float min_percent, float max_percent, float width, std::string_view salt);
// A text already translated, in the faint text colour, on the row's frame line.
void hint_label(std::string_view text, const OptionsBarColours& colours);
// A text button 28 points wider than its (translated) label; clicked this frame.
bool palette_button(std::string_view label, std::string_view salt, bool enabled = true,
                    std::string_view reason = {});
// The 22-point vertical divider.
void bar_divider();

// --- Neighbouring pieces the sections are made of ---------------------------------------------------------

// The "house" button: shows or hides the home screen; selected while it shows.
void home_button(AppState& state);
// The four selection-mode buttons ("qv-selection-mode.0" … ".3") with 2 points between them; a click
// stores the index in `UiState::selection_mode`, which the canvas's selection tools read.
void selection_mode_buttons(AppState& state);
// Width, the swap button and Height over the marquee's two fields, greyed and inert while not enabled.
void marquee_size_row(bool enabled, float& width, float& height, float min, float max, std::string_view unit,
                      const OptionsBarColours& colours);
// Sends "gradient.fill.set" for the style, reverse or dither that differ from `before` when the classic
// mode is off and the active layer is a visible gradient fill layer; nothing otherwise.
void gradient_fill_sync(AppState& state, const ToolOptions& before);
// The Brush Settings window's toggle ("sliders-horizontal", "qv-brush-settings-toggle"), shown selected
// while the window is; a click runs its Window row, which shows the window at its "Brush Settings" tab
// or hides it.
void brush_settings_toggle_button(AppState& state);

// The crop ratio presets (stored text, English label) and the brush blend modes (mode number 1 to 27).
std::span<const StaticChoice> crop_ratio_choices();
std::span<const ValueChoice> blend_mode_choices();

// --- The crop ratio as two numbers ----------------------------------------------------------------------

// A number to the nearest tenth, halves away from zero: without a decimal point when whole ("4"),
// otherwise in its shortest decimal form ("2.3"). "0" for a number that is not finite.
std::string ratio_number_text(double value);
// The two fields' numbers for a stored ratio: "a:b" gives a and b; the empty text, "original" and any
// text that does not read as two numbers in 0 … 99999 give 0 and 0.
std::pair<float, float> crop_ratio_numbers(std::string_view text);
// The text a change of the fields stores: "a:b" of the two numbers written by `ratio_number_text`, or
// none while either would be written as 0 (or is no number), so a ratio is never stored half-made.
std::optional<std::string> crop_ratio_text(float width, float height);

// --- The tools' sections (the bar calls them in its row) ---------------------------------------------

void move_tool_options(AppState& state, const OptionsBarColours& colours);
void selection_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours);
// The retouch tools' and the AI selection tools' rows (Spot Healing Brush through Object Selection),
// each option edited in place; true for those tools, false (nothing drawn) for every other.
bool tool_option_rows(AppState& state, uint8_t tool, const OptionsBarColours& colours);
void crop_tool_options(AppState& state, const OptionsBarColours& colours);
void eyedropper_tool_options(const OptionsBarColours& colours);
void hand_tool_options(const OptionsBarColours& colours);
void zoom_tool_options(AppState& state, const OptionsBarColours& colours);
// Brush, Pencil and Eraser on the working copy of the brush; the preset picker's action, if any.
std::optional<BrushPickerAction> brush_tool_options(AppState& state, uint8_t tool, paint::BrushSettings& working,
                                                     const OptionsBarColours& colours);
void gradient_tool_options(AppState& state, const OptionsBarColours& colours);
void bucket_tool_options(AppState& state, const OptionsBarColours& colours);
// The options of the free transform in progress (nothing without one): the reference point
// ("qv-transform-x", "qv-transform-y"), the scale ("qv-transform-w", "qv-transform-h") with its link
// ("qv-transform-link"), the angle ("qv-transform-angle"), the interpolation ("qv-transform-interp") and
// the commit bar ("qv-transform-commit", "qv-transform-cancel", "qv-transform-mode"); in warp mode the
// label and the commit bar.
void transform_options_bar(AppState& state);
// The Pen and shape tools' appearance row; true for the tools it draws.
bool vector_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours);
// The brush button's disc: nine circles painted from the outside in, each over the last, radius
// m + (7 − m)·k for k from 1 to 0 with m = 7 × clamp(hardness, 0.05, 1), in premultiplied white of
// rising alpha; from a hardness of 0.99 all nine are opaque, a hard disc of radius 7.
struct BrushDiscCircle {
  float radius = 0;
  uint8_t alpha = 0;
};
std::array<BrushDiscCircle, 9> brush_disc_circles(float hardness);
// The brush preset picker ("qv-options-brush-picker"): a 44 × 30 point button showing the brush's
// hardness as a soft or hard disc over its size in whole pixels, with a chevron; a click opens the drop-
// down holding the brush picker (`UiHooks::brush_picker`). The action chosen there.
std::optional<BrushPickerAction> brush_preset_picker(AppState& state);

}  // namespace qv::ui
