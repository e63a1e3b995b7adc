// Keyboard shortcuts: the key set, the stored text form ("Cmd+Shift+S", "F5", "Shift+[", "Cmd++"),
// parsing it into a `ParsedShortcut`, matching key presses, removing matched presses from a frame's
// input, the on-screen form, and default and effective shortcuts from the menu tables, the catalogue,
// the temporary tools and the user's overrides. "Cmd" is the platform command modifier (Ctrl here);
// "Ctrl" is the Ctrl key itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "ui/state/key_records.hpp"

namespace qv::ui {

// One of the eight modifier keys.
bool is_modifier_key(Key key);

// The key of a toolkit key name ("A", "7", "F12", "PageUp", "Minus", "-"), exact and case-sensitive.
std::optional<Key> key_from_name(std::string_view name);
// The name `key_from_name` reads back ("" for None).
std::string_view key_name(Key key);

// Nothing for a text without a key ("Cmd+Shift") or whose last key part names no key. Modifier words
// are "Cmd", "Ctrl", "Shift", "Alt", case-sensitive, in any order; an empty part is the Plus key.
std::optional<ParsedShortcut> parse_shortcut(std::string_view text);

// Whether a press of `key` with `mods` triggers `shortcut`: Delete and Backspace stand for each other,
// a press reported as Plus triggers Equals, a shifted character triggers its unshifted key when Shift is
// asked for, and Alt and Shift must match except for an extra Shift on a shifted character.
bool shortcut_matches_event(const ParsedShortcut& shortcut, Key key, const KeyMods& mods);

// Removes every press in `events` that triggers `shortcut` (releases stay, the rest keeps its order);
// true when anything was removed, so queued repeats of one shortcut in a frame count once.
bool consume_shortcut(std::vector<KeyEvent>& events, const ParsedShortcut& shortcut);

// The on-screen form: every "Cmd" part reads "Ctrl"; the rest is unchanged.
std::string display_shortcut(std::string_view text);
// The same into `out`, which is overwritten and keeps its storage (an open menu's rows every frame);
// `text` must not view `out`.
void display_shortcut(std::string_view text, std::string& out);

// The default shortcut of `id`: the first of the core table, the catalogue, the static menu table and
// the temporary tools that gives the id a shortcut.
std::optional<std::string> default_shortcut(std::span<const engine::CommandSpec> catalogue,
                                            std::string_view id);
// The override when `overrides` has one for `id` (none when it is empty), else the default.
std::optional<std::string> effective_shortcut(const ShortcutOverrides& overrides,
                                              std::span<const engine::CommandSpec> catalogue,
                                              std::string_view id);
// `display_shortcut` of the effective shortcut.
std::optional<std::string> current_shortcut_display(const ShortcutOverrides& overrides,
                                                    std::span<const engine::CommandSpec> catalogue,
                                                    std::string_view id);
// The label translated into the current language, then two spaces and the shortcut in parentheses
// (`label_with_shortcut`) or five spaces and the shortcut (`label_spaced_shortcut`); the bare label when
// the command has no shortcut.
std::string label_with_shortcut(const ShortcutOverrides& overrides,
                                std::span<const engine::CommandSpec> catalogue, std::string_view label,
                                std::string_view id);
std::string label_spaced_shortcut(const ShortcutOverrides& overrides,
                                  std::span<const engine::CommandSpec> catalogue, std::string_view label,
                                  std::string_view id);

struct ShortcutBinding {
  std::string id;
  ParsedShortcut shortcut;
};

// Every effective shortcut that parses, bound to its command: no two bindings share a shortcut (the
// first source in default order keeps it), and bindings with more of Alt, Shift and Command come
// first, so "Cmd+Shift+S" is tried before "Cmd+S".
std::vector<ShortcutBinding> collect_shortcut_bindings(const ShortcutOverrides& overrides,
                                                       std::span<const engine::CommandSpec> catalogue);
// `collect_shortcut_bindings`, kept from the previous call while the overrides and the catalogue are
// the same, so the per-frame dispatch neither rebuilds nor allocates. Valid until the next call on
// this thread.
const std::vector<ShortcutBinding>& shortcut_bindings(const ShortcutOverrides& overrides,
                                                      std::span<const engine::CommandSpec> catalogue);
// The first binding that a press of `key` with `mods` triggers.
const ShortcutBinding* match_binding(std::span<const ShortcutBinding> bindings, Key key,
                                     const KeyMods& mods);

}  // namespace qv::ui
