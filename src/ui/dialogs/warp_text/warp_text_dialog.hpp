// The Warp Text dialog: the style first, then Horizontal or Vertical, the bend and the two distortions
// as sliders over -100..100 %, opened over the type layer's own warp. While it is open the canvas shows
// the layer warped as OK would leave it (the command run on a throw-away engine); OK runs
// "type.warpText" once, one history step; Cancel leaves the text as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "doc/document.hpp"

namespace qv::ui {

struct AppState;

// A field map that holds "__warpText".
bool is_warp_text_dialog(const nlohmann::json& fields);
// The opening map: "__command" "type.warpText", "__label", "__warpText", the active layer under
// "layer", and its warp's style (short name, "none" without a warp; "arc" at bend 50 for a layer
// never warped), "bend", "horizontalDistortion", "verticalDistortion" and "orientation". None without
// an active type layer.
std::optional<nlohmann::json> warp_text_dialog_fields(const AppState& state);
// Pushes the dialog; none (nothing pushed) without an active type layer.
std::optional<uint64_t> open_warp_text_dialog(AppState& state);

// One frame of the body over the map: the style box, the orientation, the three sliders (unavailable
// while the style is none).
void warp_text_dialog_body(nlohmann::json& fields);

// The document the canvas shows in slot `index` while a Warp Text dialog is open on that document, and
// its display key: remade when the fields, the document or its revision change; none without such a
// dialog, for another slot, once its layer is gone, or when the command refuses the fields.
std::pair<std::shared_ptr<const doc::Document>, uint64_t> warp_text_preview_document(AppState& state, size_t index);

}  // namespace qv::ui
