// Shortcut texts, matching and the binding list.
#include "ui/menus/shortcuts.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "edit/list_entries.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/menu_table.hpp"

namespace qv::ui {

namespace {

// A key may have several entries. Reading a name accepts any of them, while `key_name` gives back
// the first one, so a key's spelled-out name must stand before its character and its short forms.
struct KeyName {
  std::string_view name;
  Key key;
};

// Named keys and punctuation by name and by character; letters, digits and F-keys are computed.
constexpr std::array<KeyName, 63> kNamedKeys{{
    {"Space", Key::Space}, {"Enter", Key::Enter}, {"Escape", Key::Escape}, {"Tab", Key::Tab},
    {"Backspace", Key::Backspace}, {"Delete", Key::Delete}, {"Insert", Key::Insert},
    {"Home", Key::Home}, {"End", Key::End}, {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown},
    {"ArrowLeft", Key::ArrowLeft}, {"ArrowRight", Key::ArrowRight}, {"ArrowUp", Key::ArrowUp},
    {"ArrowDown", Key::ArrowDown}, {"Quote", Key::Quote}, {"Minus", Key::Minus},
    {"Semicolon", Key::Semicolon}, {"Equals", Key::Equals}, {"OpenBracket", Key::OpenBracket},
    {"CloseBracket", Key::CloseBracket}, {"Backslash", Key::Backslash}, {"Slash", Key::Slash},
    {"Comma", Key::Comma}, {"Period", Key::Period}, {"Backtick", Key::Backtick}, {"Plus", Key::Plus},
    {"Colon", Key::Colon}, {"Pipe", Key::Pipe}, {"Questionmark", Key::Questionmark},
    {"Exclamationmark", Key::Exclamationmark}, {"OpenCurlyBracket", Key::OpenCurlyBracket},
    {"CloseCurlyBracket", Key::CloseCurlyBracket}, {"Copy", Key::Copy}, {"Cut", Key::Cut},
    {"Paste", Key::Paste}, {"BrowserBack", Key::BrowserBack}, {"ShiftLeft", Key::ShiftLeft},
    {"ShiftRight", Key::ShiftRight}, {"ControlLeft", Key::ControlLeft}, {"ControlRight", Key::ControlRight},
    {"AltLeft", Key::AltLeft}, {"AltRight", Key::AltRight}, {"SuperLeft", Key::SuperLeft},
    {"SuperRight", Key::SuperRight},
    {"\\", Key::Backslash}, {"/", Key::Slash}, {",", Key::Comma}, {".", Key::Period},
    {"`", Key::Backtick}, {"+", Key::Plus}, {":", Key::Colon}, {"|", Key::Pipe},
    {"?", Key::Questionmark}, {"!", Key::Exclamationmark}, {"{", Key::OpenCurlyBracket},
    {"}", Key::CloseCurlyBracket}, {"Ins", Key::Insert}, {"Esc", Key::Escape},
    // The short arrow names a captured chord is stored with.
    {"Up", Key::ArrowUp}, {"Down", Key::ArrowDown}, {"Left", Key::ArrowLeft}, {"Right", Key::ArrowRight},
}};

// The characters the tables write for keys whose names the key set spells out.
std::optional<Key> fallback_key(std::string_view part) {
  // Reached last in `parse_shortcut`, after the named keys. These characters aren't in
  // `kNamedKeys`, so `key_from_name` doesn't accept them.
  if (part.size() != 1) return std::nullopt;
  switch (part[0]) {
    case '\'': return Key::Quote;
    case '-': return Key::Minus;
    case ';': return Key::Semicolon;
    case '=': return Key::Equals;
    case '[': return Key::OpenBracket;
    case ']': return Key::CloseBracket;
    default: return std::nullopt;
  }
}

// The key whose table name reads `part` in the stored form of shortcut texts, which keeps only the
// first letter of a spelled-out name in upper case ("Pageup" for PageUp): the form a captured chord has.
std::optional<Key> key_from_stored_name(std::string_view part) {
  // Single characters are left to the exact lookups; here they would have no lower-case tail to
  // compare.
  if (part.size() < 2) return std::nullopt;
  for (const KeyName& k : kNamedKeys) {
    if (k.name.size() != part.size() || k.name[0] != part[0]) continue;
    bool same = true;
    for (size_t i = 1; i < part.size() && same; ++i) {
      const char c = k.name[i];
      // Only the table's letter is lowered, not the input's: "Pageup" matches "PageUp" because its
      // 'U' becomes 'u', whereas "PAGEUP" matches nothing.
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == part[i];
    }
    if (same) return k.key;
  }
  return std::nullopt;
}

// Works only while the letters, the digits and F1 to F35 are each consecutive in `Key`.
Key offset(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

// Characters that may need Shift just to be typed. `shortcut_matches_event` uses this to forgive a
// Shift that the shortcut doesn't mention.
bool is_shifted_character(Key k) {
  switch (k) {
    case Key::Colon: case Key::Pipe: case Key::Questionmark: case Key::Exclamationmark:
    case Key::OpenCurlyBracket: case Key::CloseCurlyBracket: case Key::Plus: return true;
    default: return false;
  }
}

// The character a keyboard reports for `k` with Shift held, when it reports one.
Key shifted_of(Key k) {
  switch (k) {
    case Key::Backslash: return Key::Pipe;
    case Key::Slash: return Key::Questionmark;
    case Key::OpenBracket: return Key::OpenCurlyBracket;
    case Key::CloseBracket: return Key::CloseCurlyBracket;
    case Key::Equals: return Key::Plus;
    case Key::Semicolon: return Key::Colon;
    case Key::Num1: return Key::Exclamationmark;
    default: return Key::None;
  }
}

// Compares keys only; the modifiers are judged by `shortcut_matches_event`. Delete and Backspace
// stand in for each other, and a shortcut on Equals also takes Plus, with or without Shift in the
// shortcut.
bool key_accepted(const ParsedShortcut& s, Key k) {
  if (k == s.key) return true;
  if (s.key == Key::Delete && k == Key::Backspace) return true;
  if (s.key == Key::Backspace && k == Key::Delete) return true;
  if (s.key == Key::Equals && k == Key::Plus) return true;
  // Shift+Slash has to accept the event that arrives as Questionmark. The test against None is
  // needed because `shifted_of` returns None for most keys, and an unidentified key would
  // otherwise match any Shift shortcut on them.
  return s.shift && k != Key::None && shifted_of(s.key) == k;
}

// A row with an empty shortcut is passed over rather than returned, so the caller goes on to its
// next source.
std::optional<std::string_view> table_shortcut(std::span<const MenuRecord> rows, std::string_view id) {
  for (const MenuRecord& r : rows)
    if (r.id == id && !r.shortcut.empty()) return r.shortcut;
  return std::nullopt;
}

// Rows without a shortcut are kept with their empty text; only separators are dropped.
std::vector<edit::DefaultShortcutRow> rows_of(std::span<const MenuRecord> table) {
  std::vector<edit::DefaultShortcutRow> out;
  for (const MenuRecord& r : table)
    if (!r.is_separator()) out.push_back({r.id, r.shortcut});
  return out;
}

// The core and static tables as default sources, made once: they never change.
const std::vector<edit::DefaultShortcutRow>& core_defaults() {
  static const auto rows = rows_of(core_menu_table());
  return rows;
}
const std::vector<edit::DefaultShortcutRow>& static_defaults() {
  static const auto rows = rows_of(static_menu_table());
  return rows;
}

int modifier_count(const ParsedShortcut& s) { return int(s.alt) + int(s.shift) + int(s.command); }

// Only the label is translated. A command without a shortcut gets the bare label, without `before`
// and `after`, so no empty brackets appear.
std::string with_shortcut(const ShortcutOverrides& overrides, std::span<const engine::CommandSpec> catalogue,
                          std::string_view label, std::string_view id, std::string_view before,
                          std::string_view after) {
  std::string out(i18n::tr(label));
  if (auto s = current_shortcut_display(overrides, catalogue, id)) {
    out += before;
    out += *s;
    out += after;
  }
  return out;
}

}  // namespace

// Case matters: "A" is a key, "a" is not. Letters and digits are computed first, then the F-keys,
// then the table is searched for an exact name.
std::optional<Key> key_from_name(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return offset(Key::A, name[0] - 'A');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return offset(Key::Num0, name[0] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      name[1] != '0') {
    // "F12" gives 1 * 10 + 2 = 12 and so the key 11 places after F1. "F36" is refused here, and
    // "F0" or "F05" never gets this far because a leading zero fails the test above.
    const int n = name.size() == 2 ? name[1] - '0' : (name[1] - '0') * 10 + (name[2] - '0');
    if (n >= 1 && n <= 35) return offset(Key::F1, n - 1);
    return std::nullopt;
  }
  for (const KeyName& k : kNamedKeys)
    if (k.name == name) return k.key;
  return std::nullopt;
}

// A range test: the left and right Shift, Control, Alt and Super keys must stay together in `Key`,
// with no other key between them.
bool is_modifier_key(Key key) { return key >= Key::ShiftLeft && key <= Key::SuperRight; }

// The names are built once and the view points into that static array, so it stays valid. A key
// without a name gives an empty text; each key value must be below 256.
std::string_view key_name(Key key) {
  static const auto names = [] {
    std::array<std::string, 256> out;
    for (int i = 0; i < 26; ++i) out[static_cast<size_t>(offset(Key::A, i))] = std::string(1, char('A' + i));
    for (int i = 0; i < 10; ++i) out[static_cast<size_t>(offset(Key::Num0, i))] = std::string(1, char('0' + i));
    for (int i = 0; i < 35; ++i) out[static_cast<size_t>(offset(Key::F1, i))] = "F" + std::to_string(i + 1);
    // The spelled-out names come first in the table, so they are the names read back.
    for (auto it = kNamedKeys.rbegin(); it != kNamedKeys.rend(); ++it)
      out[static_cast<size_t>(it->key)] = std::string(it->name);
    return out;
  }();
  return names[static_cast<size_t>(key)];
}

// Reads the parts between plus signs in any order. Modifiers add up, while each key part replaces
// the one before, so the last key decides. A last key part that can't be read makes the whole text
// fail.
std::optional<ParsedShortcut> parse_shortcut(std::string_view text) {
  ParsedShortcut out;
  for (;;) {
    const size_t plus = text.find('+');
    // The separator is also a key, and an empty part stands for it: "Ctrl++" splits into "Ctrl",
    // "" and "", which gives Ctrl with Plus.
    const std::string_view part = text.substr(0, plus);
    if (part == "Cmd") out.command = true;
    else if (part == "Ctrl") out.ctrl = true;
    else if (part == "Shift") out.shift = true;
    else if (part == "Alt") out.alt = true;
    else if (part.empty()) out.key = Key::Plus;
    else if (auto k = key_from_name(part)) out.key = *k;
    else if (auto stored = key_from_stored_name(part)) out.key = *stored;
    else out.key = fallback_key(part).value_or(Key::None);
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  // Also the result for modifiers alone: "Ctrl+Shift" names no key and is no shortcut.
  if (out.key == Key::None) return std::nullopt;
  return out;
}

// Alt must agree exactly, Shift nearly so, and Ctrl and Command follow looser rules, because one
// key press may be reported as both.
bool shortcut_matches_event(const ParsedShortcut& s, Key k, const KeyMods& m) {
  if (!key_accepted(s, k)) return false;
  if (m.alt != s.alt) return false;
  // An extra Shift is forgiven when the key is a character typed with it: a shortcut "Cmd+Plus"
  // still matches when the event is Plus with Shift held. A Shift that the shortcut asks for but
  // the event lacks is never forgiven.
  if (m.shift != s.shift && !(m.shift && !s.shift && is_shifted_character(k))) return false;
  if (s.mac_cmd) return m.mac_cmd && m.ctrl == s.ctrl;
  // A shortcut with neither modifier refuses events that have one, so a bare "B" doesn't fire on
  // Ctrl+B.
  if (!s.ctrl && !s.command) return !m.ctrl && !m.command;
  // Only the modifiers named must be down. "Cmd+S" therefore matches an event with both `ctrl` and
  // `command` set.
  return (!s.ctrl || m.ctrl) && (!s.command || m.command);
}

// Removes all matching presses, not just the first, so later readers of the same list don't act on
// them again. Releases stay in the list.
bool consume_shortcut(std::vector<KeyEvent>& events, const ParsedShortcut& shortcut) {
  const auto removed = std::erase_if(events, [&](const KeyEvent& e) {
    return e.pressed && shortcut_matches_event(shortcut, e.key, e.mods);
  });
  return removed > 0;
}

std::string display_shortcut(std::string_view text) {
  std::string out;
  display_shortcut(text, out);
  return out;
}

// Writes into the caller's string so that its storage can be reused. `text` must not be a view of
// `out`, which is cleared before `text` is read. "Cmd+Shift+S" becomes "Ctrl+Shift+S"; the other
// parts are copied as they are.
void display_shortcut(std::string_view text, std::string& out) {
  out.clear();
  for (;;) {
    const size_t plus = text.find('+');
    const std::string_view part = text.substr(0, plus);
    out += part == "Cmd" ? std::string_view("Ctrl") : part;
    if (plus == std::string_view::npos) break;
    out += '+';
    text.remove_prefix(plus + 1);
  }
}

// The first source with a shortcut wins: the core table, the catalogue, the static table, then the
// temporary tools. An entry without a shortcut doesn't end the search, so a catalogue command may
// still get one from the static table.
std::optional<std::string> default_shortcut(std::span<const engine::CommandSpec> catalogue,
                                            std::string_view id) {
  if (auto s = table_shortcut(core_menu_table(), id)) return std::string(*s);
  for (const engine::CommandSpec& spec : catalogue)
    if (spec.id == id && spec.shortcut) return *spec.shortcut;
  if (auto s = table_shortcut(static_menu_table(), id)) return std::string(*s);
  for (const edit::TemporaryToolBinding& t : edit::kTemporaryToolBindings)
    if (t.id == id) return std::string(t.shortcut);
  return std::nullopt;
}

std::optional<std::string> effective_shortcut(const ShortcutOverrides& overrides,
                                              std::span<const engine::CommandSpec> catalogue,
                                              std::string_view id) {
  if (auto it = overrides.find(std::string(id)); it != overrides.end()) {
    // An empty override means the user removed the shortcut. It must not fall back to the default,
    // or a removed shortcut would come back.
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  return default_shortcut(catalogue, id);
}

std::optional<std::string> current_shortcut_display(const ShortcutOverrides& overrides,
                                                    std::span<const engine::CommandSpec> catalogue,
                                                    std::string_view id) {
  if (auto s = effective_shortcut(overrides, catalogue, id)) return display_shortcut(*s);
  return std::nullopt;
}

std::string label_with_shortcut(const ShortcutOverrides& overrides,
                                std::span<const engine::CommandSpec> catalogue, std::string_view label,
                                std::string_view id) {
  return with_shortcut(overrides, catalogue, label, id, "  (", ")");
}

std::string label_spaced_shortcut(const ShortcutOverrides& overrides,
                                  std::span<const engine::CommandSpec> catalogue, std::string_view label,
                                  std::string_view id) {
  return with_shortcut(overrides, catalogue, label, id, "     ", "");
}

// Texts that don't parse are left out. The order of the result is part of its meaning, since
// `match_binding` stops at the first hit.
std::vector<ShortcutBinding> collect_shortcut_bindings(const ShortcutOverrides& overrides,
                                                       std::span<const engine::CommandSpec> catalogue) {
  std::vector<ShortcutBinding> out;
  for (const auto& [id, text] :
       edit::effective_shortcuts(overrides, catalogue, edit::kTemporaryToolBindings, core_defaults(),
                                 static_defaults())) {
    auto parsed = parse_shortcut(text);
    if (!parsed) continue;
    // A chord belongs to one command: the first id in the order of `effective_shortcuts` keeps it
    // and later ones are skipped. Parsed forms are compared, so "Esc" and "Escape" count as the
    // same key.
    if (std::any_of(out.begin(), out.end(), [&](const ShortcutBinding& b) { return b.shortcut == *parsed; }))
      continue;
    out.push_back({std::string(id), *parsed});
  }
  // More specific chords go first because matching is lenient: Plus with Command and Shift fits
  // both "Cmd+Equals" and "Cmd+Shift+Equals", and the second, with two modifiers against one, has
  // to be tried first. The stable sort keeps the source order among equals.
  std::stable_sort(out.begin(), out.end(), [](const ShortcutBinding& a, const ShortcutBinding& b) {
    return modifier_count(a.shortcut) > modifier_count(b.shortcut);
  });
  return out;
}

// Rebuilds the list only when an input has changed. The reference points into a cache of the
// calling thread, and a later call there with other inputs replaces its contents, so it shouldn't
// be kept.
const std::vector<ShortcutBinding>& shortcut_bindings(const ShortcutOverrides& overrides,
                                                      std::span<const engine::CommandSpec> catalogue) {
  struct Cache {
    bool valid = false;
    const engine::CommandSpec* catalogue = nullptr;
    std::size_t size = 0;
    ShortcutOverrides overrides;
    std::vector<ShortcutBinding> bindings;
  };
  thread_local Cache cache;
  // Overrides are compared by value, but the catalogue only by address and length, so its entries
  // must not be changed in place between calls.
  if (!cache.valid || cache.catalogue != catalogue.data() || cache.size != catalogue.size() ||
      cache.overrides != overrides) {
    cache.bindings = collect_shortcut_bindings(overrides, catalogue);
    cache.overrides = overrides;
    cache.catalogue = catalogue.data();
    cache.size = catalogue.size();
    cache.valid = true;
  }
  return cache.bindings;
}

// Expects the order made by `collect_shortcut_bindings`. The pointer leads into `bindings` and
// lives no longer than that list; null means no command has the chord.
const ShortcutBinding* match_binding(std::span<const ShortcutBinding> bindings, Key key, const KeyMods& mods) {
  for (const ShortcutBinding& b : bindings)
    if (shortcut_matches_event(b.shortcut, key, mods)) return &b;
  return nullptr;
}

}  // namespace qv::ui
