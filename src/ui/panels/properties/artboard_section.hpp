// The Properties panel's section for an artboard: its size preset, its width and height, its position
// and its background, each change one "layer.artboard.set". Nothing is kept between frames: the rows
// show the document's values, so a refused change shows the old ones again.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "doc/layer.hpp"

namespace qv::ui {

struct AppState;

// The background row's key of a board: "white", "black", "transparent", or "custom" for a colour.
std::string artboard_background_key(const doc::ArtboardBackground& background);
// A colour button's value as the command takes it: "#rrggbb", lower-case, each component clamped to
// 0..1 and rounded.
std::string artboard_color_text(const std::array<float, 3>& rgb);

// The rows of the section for `layer` (nothing for a layer that is no artboard group) and, when a row
// changed, the one command they ask for; the last row changed in a frame wins. Widgets
// "qv-artboard.{preset,w,h,x,y,bg,color}".
std::optional<nlohmann::json> artboard_section_rows(const doc::Layer& layer);
// The section with its command run; a refusal's text goes to the status line as an error.
void artboard_section(AppState& state, const doc::Layer& layer);

}  // namespace qv::ui
