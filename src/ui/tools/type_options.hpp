// The Horizontal Type tool's options row, and small value rows of the option displays: the character
// style a type option applies to the text the type tool works on, the text colour swatch of the type
// options, and one scratch disk's row of the preference pages.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/text_style.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/type_session.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::doc {
struct Layer;
}

namespace qv::ui {

// The text layer the type options and panels work on: the layer of the type edit in progress, else
// the active layer when it is a text layer; none otherwise.
const doc::Layer* target_text_layer(const AppState& state);

// The type tool's selection [start, end) in characters while it edits `layer`; none otherwise.
std::optional<std::pair<uint64_t, uint64_t>> type_edit_selection(const AppState& state, uint64_t layer);

// The index of the run holding byte `at`: a place on a boundary belongs to the run after it, a place at
// or past the end to the last run.
template <class Run>
size_t text_run_at(const std::vector<Run>& runs, uint64_t at) {
  uint64_t end = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    end += runs[i].len;
    if (at < end) return i;
  }
  return runs.empty() ? 0 : runs.size() - 1;
}

// The formatting the type options and panels show for the target text layer: the character run holding
// the first selected character (the first run when nothing is selected) and the paragraph run holding the
// same place, or a default paragraph (auto-leading 1.2) for text without paragraph runs. None without a
// target text layer or for an empty text. A place on a run boundary belongs to the run after it.
struct CaretStyles {
  doc::CharStyle character;
  doc::ParagraphStyle paragraph;
};
std::optional<CaretStyles> caret_text_styles(const AppState& state);

// Runs "type.setStyle" through the interface's command entry with {"layer", "range", "style"} (the
// active layer, or the layer of the type tool's edit with its selected characters as the range; no
// range applies to the whole text) and, for the changes of one drag, `coalesce` as the key that makes
// them one undo step. A failure is shown in the status line, as for any command of the interface.
void apply_character_style(AppState& state, nlohmann::json style, std::optional<std::string> coalesce = std::nullopt);

// At the right end of the type tool's row, while an edit runs: Cancel ("ban", "qv-type-cancel"), then
// Commit ("check", "qv-type-commit", its hover text naming Cmd+Enter), then 8 points of space.
void type_commit_cancel_buttons(AppState& state);

// A colour component as a byte: clamped to 0…1 (no number is 0), times 255, to the nearest whole.
uint8_t colour_component_byte(float component);
// "#rrggbb" in lower-case hexadecimal.
std::string hex_colour(std::array<uint8_t, 3> rgb);

// The text colour as an opaque swatch; a click opens the toolkit's colour picker (no alpha), and each
// frame the user changes the colour there applies {"color": "#rrggbb"} with apply_character_style, the
// frames of one drag as one undo step. Without "type.setStyle" in the catalogue the swatch is greyed.
void text_color_swatch(AppState& state, std::array<float, 3> colour);

// The factor between the target text layer's stored sizes and the sizes shown: the square root of
// its transform's absolute determinant; 1 without a target, or when that is not above 0.001 or not a
// number. The target is the layer of the type edit in progress, else the active layer when it is text.
float text_layer_scale(const AppState& state);

// The Horizontal Type tool's row: the orientation toggle ("qv-type-orientation"), the family and style
// ("qv-type-family", "qv-type-style": shown, greyed while this build has no font list to pick from),
// the size ("qv-type-size", in the target's shown points; family, style and size those of the target's
// caret, as the Character panel shows them), anti-aliasing ("qv-type-aa"), the three
// alignments ("qv-type-align.left" …), the colour swatch and, while a type edit runs, its commit
// ("qv-type-commit"). The tool options change at once; the target text gets each change as a command.
void type_options_bar(AppState& state);

// One entry of the scratch disk list: a checkbox without a label bound to "enabled" and a 240-point
// text field bound to "path". Every frame the entry becomes exactly {"enabled", "path"}: a missing or
// mistyped "enabled" is false, "path" the empty text, other keys go, and a non-object entry is replaced.
void scratch_disk_row(nlohmann::json& entry);

}  // namespace qv::ui
