/*
 * Turns a typed shortcut into one canonical spelling, so "shift+cmd+z" becomes "Cmd+Shift+Z". The
 * text is trimmed, a plus sign used as the key is taken off the end, and the rest is split at "+".
 * Pieces found in the modifier table set bits, and the one other piece becomes the key.
 */
#include "prefs/shortcut.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

#include "base/text.hpp"

namespace qv::prefs {

namespace {

enum Modifier : unsigned { kCmd = 1, kCtrl = 2, kAlt = 4, kShift = 8 };

struct ModifierWord {
  std::string_view word;  // ASCII lower case, or a symbol
  Modifier modifier;
};

constexpr std::array<ModifierWord, 14> kModifierWords{{
    {"cmd", kCmd}, {"command", kCmd}, {"meta", kCmd}, {"super", kCmd}, {"\u2318", kCmd},
    {"ctrl", kCtrl}, {"control", kCtrl}, {"\u2303", kCtrl},
    {"alt", kAlt}, {"opt", kAlt}, {"option", kAlt}, {"\u2325", kAlt},
    {"shift", kShift}, {"\u21e7", kShift},
}};

unsigned modifier_of(std::string_view piece) {
  const std::string lower = base::ascii_lower(piece);
  for (const ModifierWord& m : kModifierWords)
    if (m.word == lower) return m.modifier;
  return 0;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string key_name(std::string_view piece) {
  if (base::utf8_sequence_length(piece) == piece.size()) {
    // One character: the full mapping, which may lengthen it ("ß" gives "SS").
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
  }
  if (!ascii_letter(piece[0])) return std::string(piece);
  const std::string_view rest = piece.substr(1);
  // "f12" gives "F12". A lone "f" has already returned as a single character, so rest is not empty
  // here.
  if ((piece[0] == 'f' || piece[0] == 'F') && rest.find_first_not_of("0123456789") == std::string_view::npos)
    return "F" + std::string(rest);
  std::string out = base::ascii_lower(piece);
  out[0] = ascii_upper(out[0]);
  return out;
}

}  // namespace

std::optional<std::string> normalize_shortcut(std::string_view text) {
  text = base::trim_unicode_space(text);
  if (text.empty()) return std::nullopt;
  std::optional<std::string> key;
  // A trailing "++" (or the text "+") names the key "+"; a single trailing "+" is a missing key.
  if (text == "+" || text.ends_with("++")) {
    key = "+";
    while (text.ends_with('+')) text.remove_suffix(1);
  }
  unsigned modifiers = 0;
  while (!text.empty()) {
    const size_t plus = text.find('+');
    const std::string_view piece = text.substr(0, plus);
    text.remove_prefix(plus == std::string_view::npos ? text.size() : plus + 1);
    // Empty pieces are skipped, so "cmd++z" reads as "Cmd+Z".
    if (piece.empty()) continue;
    if (const unsigned m = modifier_of(piece)) {
      modifiers |= m;
      continue;
    }
    // A second key is refused: "a+b" fails, and so does "a++", whose key is already "+".
    if (key) return std::nullopt;
    key = key_name(piece);
  }
  if (!key) return std::nullopt;
  std::string out;
  // This list fixes the output order, and a modifier typed twice is only one bit, so it appears
  // once.
  for (const auto& [bit, name] : {std::pair{kCmd, "Cmd+"}, {kCtrl, "Ctrl+"}, {kAlt, "Alt+"}, {kShift, "Shift+"}})
    if (modifiers & bit) out += name;
  return out + *key;
}

}  // namespace qv::prefs
