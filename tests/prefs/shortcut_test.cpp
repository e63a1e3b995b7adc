// Shortcut texts: every accepted spelling comes out in the one canonical form, and a shortcut override
// stored by path is kept canonical.
#include "prefs/shortcut.hpp"

#include <gtest/gtest.h>

#include "prefs/prefs_read.hpp"

namespace qv::prefs::shortcut_test {
namespace {

using nlohmann::json;

TEST(Shortcut, NormalisesEverySpellingOrRefuses) {
  struct Case {
    const char* text;
    const char* canonical;  // null: not a shortcut
  };
  const Case cases[] = {
      // Modifier words in any case and order, symbols included, come out as Cmd, Ctrl, Alt, Shift.
      {"shift+cmd+k", "Cmd+Shift+K"},
      {"\u21e7+\u2318+k", "Cmd+Shift+K"},
      {"super+SHIFT+k", "Cmd+Shift+K"},
      {"Opt+Cmd+s", "Cmd+Alt+S"},
      {"shift+option+control+meta+x", "Cmd+Ctrl+Alt+Shift+X"},
      {"\u2303+\u2325+Delete", "Ctrl+Alt+Delete"},
      {"ctrl+alt+delete", "Ctrl+Alt+Delete"},
      {"control+F5", "Ctrl+F5"},
      {"command+cmd+n", "Cmd+N"},  // a repeated modifier is harmless
      // The key "+" at the end.
      {"Cmd++", "Cmd++"},
      {"+", "+"},
      {"++", "+"},
      {"Cmd+Shift++", "Cmd+Shift++"},
      {"Cmd+A++", nullptr},  // "A" and "+" are two keys
      {"Cmd++K", "Cmd+K"},   // the empty piece between the pluses is skipped
      // Key names.
      {"  f7 ", "F7"},
      {"F12", "F12"},
      {"fa", "Fa"},
      {"PAGEUP", "Pageup"},
      {"pageDown", "Pagedown"},
      {"12", "12"},
      {"/", "/"},
      {"\u00df", "SS"},     // full upper-case mapping of one character
      {"cmd+\u00e9", "Cmd+\u00c9"},
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},  // a word not starting with an ASCII letter stays as written
      {"\u3000Cmd+K\u2003", "Cmd+K"},      // Unicode spaces around the text
      // Not shortcuts.
      {"", nullptr},
      {"   ", nullptr},
      {"Cmd+", nullptr},
      {"Cmd+Shift", nullptr},
      {"Cmd + K", nullptr},  // the pieces "Cmd " and " K" are two keys
      {"a+b", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = normalize_shortcut(c.text);
    if (c.canonical)
      EXPECT_EQ(got, std::optional<std::string>(c.canonical)) << '"' << c.text << '"';
    else
      EXPECT_EQ(got, std::nullopt) << '"' << c.text << "\" gave " << got.value_or("");
  }
}

TEST(Shortcut, OverridesAreStoredCanonical) {
  struct Case {
    json value;
    const char* stored;  // null: the change fails with `error`
    const char* error;
  };
  const Case cases[] = {
      {"shift+cmd+n", "Cmd+Shift+N", ""},
      {"", "", ""},  // no shortcut at all, stored as it is
      {"Cmd + K", nullptr, "`Cmd + K` is not a valid shortcut"},
      {"Cmd+Shift", nullptr, "`Cmd+Shift` is not a valid shortcut"},
      {5, nullptr, "shortcut for `file.open` must be a string"},
      {json::array({"Cmd+O"}), nullptr, "shortcut for `file.open` must be a string"},
  };
  Preferences before;
  before.shortcuts["file.open"] = "Cmd+O";
  for (const Case& c : cases) {
    auto p = set_pref_value(before, "shortcuts.file.open", c.value);
    if (c.stored) {
      ASSERT_TRUE(p.has_value()) << c.value.dump() << ": " << p.error();
      EXPECT_EQ(p->shortcuts.at("file.open"), c.stored);
    } else {
      ASSERT_FALSE(p.has_value()) << c.value.dump();
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace qv::prefs::shortcut_test
