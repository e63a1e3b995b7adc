// The rasterize prompt's body and OK: the warning row with the prompt's message, and the rasterize
// command of the prompt's kind followed by the tool press the prompt stopped, replayed on the pixels.
// The canvas opens the prompt (ui/canvas/gestures/rasterize_prompt.hpp).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/expected.hpp"

namespace qv::ui {

struct AppState;

// The warning row: the "triangle-alert" icon at 30 points centred in a 32-point cell in the palette's
// warning colour, 12 points of space, then the "message" (or, without a text there, "This layer must be
// rasterized before proceeding.") at 13 points in the text colour, wrapped at the available width.
void rasterize_prompt_body(const nlohmann::json& fields);

// OK: the kind must be one of the four ("not a rasterize prompt") and "layer" an unsigned integer ("the
// prompt has no layer"); the kind's command runs with {"layer"} (its error is the result, and nothing
// is replayed). Then, when "tool" names a tool (in any case) and "at" holds at least two numbers, that
// tool becomes the current one and, while the prompt's layer is still the active one and the point is
// finite, the canvas gets a press and a release there (pressure clamped to 0..1, 1 without one).
// {"rasterized": the command's result, "painted": whether the replay changed the document}.
base::expected<nlohmann::json, std::string> submit_rasterize_prompt(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
