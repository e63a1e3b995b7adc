// The scale marker: a group holding a filled bar of a real-world length and, when asked, a text
// label beside it, placed as one undo step "Place Scale Marker" however many edits make it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/command_error.hpp"
#include "geom/geom.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// What the marker command decided: the bar in canvas pixels (half-open), its display colour, and the
// label it writes with "type.create".
struct ScaleMarkerSpec {
  geom::Rect bar;
  std::array<float, 3> color{0, 0, 0};
  bool display_text = true;
  bool text_on_top = false;
  double font_size = 12.0;  // points
  std::string label;
  std::optional<std::string> font;
  double bar_length = 0.0;  // pixels
};

// Adds the group "Measurement Scale Marker" (pass-through) on top holding the raster "Scale Bar", makes
// the bar active, then with display_text runs "type.create" for the label (jobs not allowed; waited for
// if one starts anyway). Both are folded into one new undo step that never merges with the next
// command. {"group", "bar", "text", "barRect", "pixels", "label"}.
// When the text step fails, its error is returned and the slot is as before the command apart from
// the revision: document, history, layer selection and channel view come back and no coalesce run
// stays open.
engine::CommandResult place_scale_marker(engine::Engine& engine, const ScaleMarkerSpec& marker);

}  // namespace qv::edit
