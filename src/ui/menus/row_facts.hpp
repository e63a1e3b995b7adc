// What the row rules know of a command id by itself (its availability rule, its check-mark rule,
// whether the interface knows it without asking the engine), found with one probe per table. The menu
// model keeps these for its static rows, so a frame's build asks the engine and the state only.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/state/menu_state.hpp"

namespace qv::ui::detail {

struct AvailabilityRule {
  std::int8_t order = 0;
  std::uint8_t kind = 0;
  bool awaiting = false;  // one of `awaiting_command_ids`: nothing runs it before the catalogue has it
};

struct RowFacts {
  AvailabilityRule rule;
  std::int8_t mark = -1;  // none: the id has no mark rule of its own
  bool fixed_known = false;
};

AvailabilityRule availability_rule(std::string_view id);
// Whether the id's row waits for its command (`awaiting_command_ids`).
bool is_awaiting_rule(AvailabilityRule rule);
// Whether the id is a Help row that opens a page.
bool is_help_link_rule(AvailabilityRule rule);
RowFacts row_facts(std::string_view id);

// The rule that decides a row: whether it is enabled and, refused, why: the interface's own reason (a
// catalogue key), or, when that is empty, the engine's reason for `engine_command`.
struct RowDecision {
  bool enabled = false;
  std::string_view why;
  std::string_view engine_command;
};
RowDecision command_decision(const MenuState& state, std::string_view id, AvailabilityRule rule);
bool command_enabled_with(const MenuState& state, std::string_view id, AvailabilityRule rule);
CheckState menu_check_state_with(const MenuState& state, std::string_view id, const RowFacts& facts);
bool is_known_command_with(const MenuState& state, std::string_view id, const RowFacts& facts);

}  // namespace qv::ui::detail
