// The end of the pen and shape tools' options row: the shape's fill swatch with its on/off box, its
// stroke swatch and stroke width. The controls edit the tool options in place and report what changed
// as the parameters the tool applies to the active shape.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ui/state/tool_options.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A colour text as its swatch shows it: each channel of a "#rrggbb" text (any number of leading "#")
// as 0…255, or `fallback` when the text does not parse.
std::array<uint8_t, 3> swatch_rgb(std::string_view text, std::array<uint8_t, 3> fallback);
// A picked colour (channels 0…1, clamped; no number counts as 0) as "#rrggbb" in lower-case digits.
std::string hex_rgb_text(const std::array<float, 3>& rgb);

// The changes of one frame: "fill" (the fill colour while the fill is on, null when off) when the fill
// swatch or box changed; "stroke" (null for a width of 0 or less, else {"width": the width or null when
// it is no number, "color": the stroke colour}) when the stroke swatch or width changed; none when
// neither did.
std::optional<nlohmann::json> shape_appearance_changes(const ToolOptions& options, bool fill_changed,
                                                       bool stroke_changed);

// "Fill:" (12-point caption in `caption`), the fill box, the fill swatch (black when its text does not
// parse; tooltip "Fill Color"), "Stroke:", the stroke swatch (white when its text does not parse;
// tooltip "Stroke Color") and a 58-point "px" field for the stroke width (0 to 288), in one row. The
// frame's changes, as `shape_appearance_changes` gives them.
std::optional<nlohmann::json> shape_appearance_row(ToolOptions& options, Rgba8 caption);

}  // namespace qv::ui
