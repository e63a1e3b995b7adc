// The pieces the kind editors share: reading numbers and flags from a parameter object, writing them
// back, the temporary state under ids derived from the editor's, the row that tells when an edit
// finished, the channel selector and the two-colour bar.
#pragma once

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::adjust_rows {

// A number only when the key holds a JSON number; anything else the fallback.
float number_or(const nlohmann::json& object, std::string_view key, float fallback);
// A flag only when the key holds a JSON boolean.
bool flag_or(const nlohmann::json& object, std::string_view key, bool fallback);
// Halves away from zero; hundredths, or whole numbers, in 32-bit arithmetic.
inline float round_to(float v, float step) { return std::round(v / step) * step; }
// The value as a floating-point JSON number, null when it is not finite.
nlohmann::json json_number(float v);

// The toolkit's temporary state key of `part` of editor `editor`.
ImGuiID state_key(uint64_t editor, std::string_view part);

// Whether an edit finished this frame for a control that is `active` now and changed its value or
// not: a change without the control held, or the frame it is let go. Remembers the activity under `key`.
bool edit_finished(ImGuiID key, bool active, bool changed);

// The histogram table at `index`: zeros past the end or without a histogram.
std::span<const uint32_t, 256> histogram_table(const AdjustEditorContext& context, size_t index);

// "Channel:" and a combo box 110 points wide over the table's labels; the chosen index is kept under
// the editor's id (an index no longer valid reads as 0).
size_t indexed_choice_row(std::string_view caption, std::span<const AdjustChannelEntry> table, uint64_t editor);

// A bar filled from `from` to `to`, left to right or bottom to top.
void gradient_rect_mesh(ImDrawList* painter, RectF rect, Rgba8 from, Rgba8 to, bool vertical);

// The colour a channel's histogram and gradients are drawn in: white (or the text colour for graphs)
// for the composite, "black" and "lightness"; else the channel's own.
Rgba8 channel_display_colour(std::string_view key);

// The palette's dark flag.
bool dark_palette();

AdjustEditResult levels_editor(nlohmann::json& params, const AdjustEditorContext& context);
AdjustEditResult curves_editor(nlohmann::json& params, const AdjustEditorContext& context);

}  // namespace qv::ui::adjust_rows
