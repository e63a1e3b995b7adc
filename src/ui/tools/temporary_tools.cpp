/*
 * Turns the keys held down into the tool for one frame. Key events first update the held set,
 * which the caller owns; each tool's chord is then read from the overrides or the default table
 * and tested against that set and the modifiers. The only thing kept here between calls is the
 * storage of a look-up string.
 */
#include "ui/tools/temporary_tools.hpp"

#include <array>
#include <string_view>

#include "edit/list_entries.hpp"

namespace qv::ui {

namespace {

// The chord of a temporary tool: the override when one exists (empty switches it off), else the default.
std::optional<ParsedShortcut> chord(const ShortcutOverrides& overrides, size_t tool) {
  const edit::TemporaryToolBinding& b = edit::kTemporaryToolBindings[tool];
  thread_local std::string id;  // asked every frame: the look-up key reuses its storage
  id.assign(b.id);
  const auto it = overrides.find(id);
  const std::string_view text = it != overrides.end() ? std::string_view(it->second) : b.shortcut;
  if (text.empty()) return std::nullopt;
  return parse_shortcut(text);
}

bool matches(const ParsedShortcut& s, const HeldKeys& held, const KeyMods& m) {
  return held.contains(s.key) && (!s.alt || m.alt) && (!s.ctrl || m.ctrl) && (!s.shift || m.shift) &&
         (!s.mac_cmd || m.mac_cmd) && (!s.command || m.command);
}

// Counts the modifiers a chord asks for. Ctrl is left out when `command` is set, so such a chord
// is not counted twice: command with alt scores 2, a bare key 0.
int specificity(const ParsedShortcut& s) {
  return int{s.alt} + int{s.shift} + ((s.command || s.mac_cmd) ? 1 : 0) + ((s.ctrl && !s.command) ? 1 : 0);
}

}  // namespace

void track_held_keys(HeldKeys& held, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    if (e.key == Key::None) continue;
    if (e.pressed) held.insert(e.key);
    else held.erase(e.key);
  }
}

TemporaryTool temporary_tool_from_keys(const ShortcutOverrides& overrides, const HeldKeys& held, const KeyMods& mods,
                                       bool typing) {
  if (typing) return TemporaryTool::None;
  constexpr std::array<TemporaryTool, 3> kTools{TemporaryTool::Hand, TemporaryTool::ZoomIn, TemporaryTool::ZoomOut};
  TemporaryTool best = TemporaryTool::None;
  // Starts below zero so that a chord without modifiers, scoring 0, can still win.
  int best_score = -1;
  for (size_t i = 0; i < kTools.size(); ++i) {
    // The index ties `kTools` to the rows of `kTemporaryToolBindings`, so both must keep the same
    // order; `temporary_hand_held` relies on row 0 as well.
    const auto s = chord(overrides, i);
    if (!s || !matches(*s, held, mods)) continue;
    if (specificity(*s) > best_score) {
      best = kTools[i];
      best_score = specificity(*s);
    }
  }
  return best;
}

bool temporary_hand_held(const ShortcutOverrides& overrides, const HeldKeys& held, bool typing) {
  if (typing) return false;
  const auto s = chord(overrides, 0);
  return s && held.contains(s->key);
}

}  // namespace qv::ui
