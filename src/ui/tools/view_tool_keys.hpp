// The keys of the Hand and the Zoom in the windows that have them (see ui/toolkit/view_tools.hpp).
#pragma once

#include <optional>

#include "ui/state/key_records.hpp"
#include "ui/toolkit/view_tools.hpp"

namespace qv::ui {

// H for the Hand and Z for the Zoom, pressed without Alt, Ctrl or Cmd (Cmd+Z stays undo).
inline std::optional<ViewTool> view_tool_for_key(const KeyEvent& k) {
  if (!k.pressed || k.mods.alt || k.mods.ctrl || k.mods.command || k.mods.mac_cmd) return std::nullopt;
  if (k.key == Key::H) return ViewTool::Hand;
  if (k.key == Key::Z) return ViewTool::Zoom;
  return std::nullopt;
}

}  // namespace qv::ui
