// The two hand-painted button strips of the type panels: the Character section's six style toggles
// (faux bold and italic, all and small caps, underline, strikethrough) and the Paragraph section's
// seven alignments. A click sends its style change at once through `apply_character_style`.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "doc/text_style.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// One toggle: the face drawn on it, its English hover text, whether the effect is on, and what a click
// sends.
struct StyleToggle {
  std::string_view label, tooltip;
  bool on = false;
  nlohmann::json style;
};
// The six toggles of a character style, in their order; each click turns its effect the other way (the
// caps toggles send "normal" when on).
std::vector<StyleToggle> style_toggle_entries(const doc::CharStyle& style);
// The width of one button of a strip of `count` buttons 2 points apart across `available` points:
// rounded down, at least 20 points.
float strip_button_width(float available, int count);

// The toggles, each `width` × 24 points; salts "qv-char-toggle.fauxBold" … ".strikethrough".
void char_style_toggles(AppState& state, std::span<const StyleToggle> entries, float width);

// One alignment: the value "align" takes and its English hover text.
struct AlignEntry {
  std::string_view value, tooltip;
};
// The seven alignments, left to justify-all, in the order of `doc::TextAlign`.
std::span<const AlignEntry> align_entries();
// The buttons, each `width` × 24 points, the one of kind `current` filled and outlined, the others'
// icons in `icon_colour`; salts "qv-para-align.{value}".
void paragraph_align_buttons(AppState& state, std::span<const AlignEntry> entries, float width, size_t current,
                             Rgba8 icon_colour);

// The four lines of an alignment's icon, centred at (cx, cy): each line's left end and length. Full
// lines are 12 points long, the short ones of the plain alignments 62 % of that, the last line of the
// justify-last kinds 55 %.
struct IconLine {
  float x = 0, y = 0, length = 0;
};
std::array<IconLine, 4> align_icon_lines(size_t kind, float cx, float cy);

}  // namespace qv::ui
