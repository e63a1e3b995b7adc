// The end of an Object Selection gesture: a dragged rectangle becomes "select.object" (the AI segmenter
// takes the box first when it runs), a plain click asks the segmenter for the object under the pointer
// while Object Finder is on; a click that has nothing to ask says a rectangle is what selects.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ui/state/key_records.hpp"

namespace qv::ui {

struct AppState;

inline constexpr std::string_view kSelectObject = "select.object";

// Alt "subtract" (code 2, winning over Shift), Shift "add" (1), else "replace" (0).
std::pair<uint8_t, std::string_view> object_selection_mode(const KeyMods& mods);
// "select.object"'s parameters for a drag: "rect" [x, y, w, h] of the two points, each rounded (null when
// not finite), the mode and "sampleAllLayers".
nlohmann::json object_selection_params(std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods,
                                       bool sample_all_layers);
// Start and end in document pixels. A drag of at least 2 pixels each way selects its rectangle (one
// that finds nothing says so); an unregistered "select.object" shows "needs `select.object`" as an
// error instead.
void object_selection_release(AppState& state, std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods);

}  // namespace qv::ui
