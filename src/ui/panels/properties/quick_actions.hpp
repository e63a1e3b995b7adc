// The Properties panel's "Quick Actions": buttons for the commands that suit the active layer's kind
// and can run now. An action whose command is not registered, or cannot run now, is left out rather
// than shown disabled, and the section is not drawn at all when none is left.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doc/layer.hpp"

namespace qv::ui {

struct AppState;

struct QuickAction {
  std::string_view label;  // English; translated where it is drawn
  std::string_view id;
};

// The kind's actions in their fixed order, before any is left out (none for adjustment layers).
std::span<const QuickAction> quick_actions_of_kind(doc::LayerKind kind);

// Of the kind's actions, those whose command is registered and can run now, in the same order. The
// answer is kept until the engine's answers change, so a steady frame asks nothing again.
std::span<const QuickAction> available_quick_actions(const AppState& state, doc::LayerKind kind);

// How many buttons each row holds for an available width: two from 360 points on, else one.
size_t quick_actions_per_row(float width);
// The width of each of `count` buttons sharing a row `width` wide, 8 points apart, rounded up.
float quick_action_button_width(float width, size_t count);

// One row of one or two buttons `width` wide; a click sets `chosen` to the button's command. Each button
// is noted as "qv-quick-action.{id}" and its tooltip is the English label.
void quick_actions_row(std::span<const QuickAction> entries, float width,
                       std::optional<std::string_view>& chosen);

// The collapsible "Quick Actions" section for a layer of `kind`; the command clicked this frame, if any.
std::optional<std::string_view> quick_actions_section(const AppState& state, doc::LayerKind kind);

}  // namespace qv::ui
