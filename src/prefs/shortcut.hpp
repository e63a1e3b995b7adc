// Keyboard shortcut texts in their one canonical form, so that "shift+cmd+n", "⇧+⌘+n" and "Cmd+Shift+N"
// are stored, compared and listed as the same shortcut. Canonical: the modifiers Cmd, Ctrl, Alt, Shift
// in that order, each at most once, then exactly one key, joined by "+" ("Cmd++" has the key "+").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::prefs {

// The canonical form of `text`, or nothing when it is no shortcut: empty or blank, modifiers without a
// key, or two keys. Unicode white space around the text is ignored, not around its pieces ("Cmd + K"
// has the two keys "Cmd " and " K"); modifier words are matched ignoring ASCII case; a one-character
// key is upper-cased with the full Unicode mapping ("ß" gives "SS"), "f" and digits give a function key
// ("f7" gives "F7"), any other word starting with an ASCII letter is capitalised ("pageDown" gives
// "Pagedown").
std::optional<std::string> normalize_shortcut(std::string_view text);

}  // namespace qv::prefs
