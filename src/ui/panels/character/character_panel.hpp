// The dock's Character and Paragraph panels: the formatting of the text the type tool works on, in a
// "Character" section (family, style, size and leading, kerning and tracking, scales, baseline shift and
// colour, the attribute toggles and the OpenType features) and a "Paragraph" section (alignment,
// indents, spacing, hyphenation). Every row reads the style at the caret and sends only the key it
// changed to the target text layer; the next frame shows what the document then holds.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doc/text_style.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui {

struct AppState;

// The width of the panel's value fields for a panel `available` points wide: (W − 60) ÷ 2, at least 36.
float character_field_width(float available);

// The leading the field shows before the display scale: the explicit leading, else the size times the
// paragraph's auto-leading (never below 0.01).
float shown_leading_pt(const doc::CharStyle& character, const doc::ParagraphStyle& paragraph);

// The kerning field's text: a manual kern rounded to the nearest whole (halves away from zero), else
// "Metrics", "Optical", or "0" when kerning is off, in English (the field shows it in the interface
// language).
std::string kerning_text(doc::Kerning mode, float kern);

// What a typed kerning sends: "metrics" or "optical" (any case, white space around it ignored, or the
// words as the interface language writes them), or a
// number from −1000 to 10000 rounded to the nearest whole; anything else none (the field then keeps
// what the text has).
std::optional<nlohmann::json> parse_kerning_text(std::string_view text);

// The kerning field's drop-down, in order: "Metrics", "Optical", "0", "-100" … "-5", "5" … "100", "200".
std::span<const std::string_view> kerning_presets();
// The drop-down's body: each preset selectable, selected when it is the current text; a click puts the
// preset read by `parse_kerning_text` into `output`.
void kerning_preset_list(std::span<const std::string_view> presets, std::string_view current,
                         std::optional<nlohmann::json>& output);
// The kerning value: a text field (`width` − 40 points, at least 24) editing `edit_text`, and beside it
// a 16-point drop-down arrow of the presets (at most 420 points high). When the field loses the focus
// with a text other than `current` (white space aside), `output` becomes that text read as a kerning
// (empty when it reads as none). `field_id` keys the field. True while the field has the focus.
bool kerning_value_combo(std::string& edit_text, float width, unsigned field_id, std::string_view current,
                         std::optional<nlohmann::json>& output);

// The kerning field sends a pick to the selection, or to the whole layer without a type edit; at a caret
// with nothing selected it kerns the pair around the caret ("type.edit" over the character before it),
// and at the very start of the text nothing.
// The kerning the field shows: while the type tool edits with a caret after at least one character and
// nothing selected, that of the character just before the caret; else the panel's style's.
std::pair<doc::Kerning, float> caret_kerning(const AppState& state, const doc::CharStyle& fallback);

// One value row's field: a 22 × 22 cell with `icon` (tooltip on hover, untranslated), then a framed drag
// field `width` points wide holding `value` clamped into `range`, with the unit inside its right end.
// The new value in a frame where the user changed it; the field is noted under `salt`. `gesture` is
// then the press the change belongs to (empty when the change came without a press held), so that
// the frames of one drag can be one undo step.
struct ValueRowChange {
  float value = 0;
  std::string gesture;
};
std::optional<ValueRowChange> icon_value_row(std::string_view icon, std::string_view tooltip, float value,
                                             ValueRange range, std::string_view unit, float width,
                                             std::string_view salt);

// The panel: nothing without a target text layer; otherwise the sections asked for.
void character_panel(AppState& state, bool show_character, bool show_paragraph);

// The dock's body of the Character tab (`paragraph` false) or the Paragraph tab (true); without a
// target text layer it says how to get one.
void character_panel_body(AppState& state, bool paragraph);

}  // namespace qv::ui
