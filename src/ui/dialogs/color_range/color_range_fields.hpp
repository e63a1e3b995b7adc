// The Color Range dialog's field map: what it opens with, the parameters it submits to
// "select.colorRange", the samples a click on its preview adds, and its submission.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/state/key_records.hpp"

namespace qv::ui {

struct AppState;

inline constexpr std::string_view kColorRangeCommand = "select.colorRange";

// The fields the dialog opens with: "__colorRange" true, "select" "sampledColors", "fuzziness" 40,
// "localized" false, "range" 100, "toneFuzziness" 20, the four tonal levels, "invert" false, no samples,
// "__tool" "sample" and "__view" "selection".
nlohmann::json color_range_opening_fields();
// Whether an open dialog's fields are the Color Range dialog's.
bool is_color_range_dialog(const nlohmann::json& fields);
// Opens the dialog (and empties the preview cache); the new dialog's id.
uint64_t open_color_range_dialog(AppState& state);

// The parameters the dialog submits: "select" (a text, else "sampledColors"), "invert", "points" and
// "subtractPoints" (lists, else empty), and what the mode needs: sampled colours "fuzziness",
// "localized" (true only with a sample to grow clusters from) and then "range"; the tonal modes "fuzziness" from "toneFuzziness" and
// "tonalRange" (a level, or [low, high] for midtones, in order). Numbers that are missing, of another
// type or not finite take the opening values.
nlohmann::json color_range_params(const nlohmann::json& fields);

// Records a click's document position as a sample: clamped to the dialog's document (sizes counted as at
// least 1), whichever tab is shown; Shift appends it to "points", else Alt to "subtractPoints", else
// "__tool" decides ("add", "subtract"), and otherwise it becomes the only sample and "subtractPoints"
// empties. Without that document (closed, or none) nothing changes.
void add_color_range_sample(const AppState& state, nlohmann::json& fields, std::array<double, 2> position,
                            const KeyMods& mods);
// A primary press on the canvas of slot `index` at document point `at` while the first Color Range
// dialog samples colours (Sampled Colors): on the dialog's own document it records the pixel the point
// lies in as a sample, as a click on the preview does; on another document's canvas, or once the
// dialog's document is closed, the press is held and the status line says why. True when the press was
// the dialog's (the tool under it sees none); false without such a dialog.
bool color_range_canvas_press(AppState& state, size_t index, std::array<double, 2> at, const KeyMods& mods);
// Whether such a press on the canvas of slot `index` is a sample now: the canvas then shows the
// eyedropper's crosshair in place of the tool's pointer.
bool color_range_samples_on(const AppState& state, size_t index);

// The preview's error: when the cache is there and the text differs, it replaces the stored one (none
// clears it) and a new text is logged once; without a cache it is dropped.
void set_color_range_preview_error(AppState& state, std::optional<std::string> error);

// OK: empties the preview cache and runs the command on the real document with the parameters.
base::expected<nlohmann::json, std::string> color_range_submit(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
