// The Modifier Keys window: on-screen Shift, Ctrl and Alt that stay latched until clicked again, for
// pointer and pen users; the canvas adds each latched key to the keyboard's own.
#pragma once

#include <array>
#include <string>

#include "ui/state/key_records.hpp"

namespace qv::ui {

struct AppState;

inline constexpr float kModifierKeysWindowWidth = 150;

// The three buttons' labels: the display texts of "Shift", "Cmd" (shown "Ctrl" here) and "Alt".
std::array<std::string, 3> modifier_key_labels();

// The window's contents: the header, whose cross sets `close`, and the row of toggles.
void modifier_keys_body(float width, bool& close, const std::array<std::string, 3>& labels,
                        LatchedModifiers& latched);
// The three toggles, each at least 40 × 30 points, drawn selected while latched; a click inverts it.
void modifier_toggle_row(const std::array<std::string, 3>& labels, LatchedModifiers& latched);

// The host's frame: the latched keys from the state through the body and back. Closing the window
// leaves them latched. True when the cross was clicked.
bool modifier_keys_window(AppState& state);

}  // namespace qv::ui
