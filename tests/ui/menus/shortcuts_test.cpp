// Shortcut texts: parsing, matching presses, consuming them, the on-screen form, defaults from the
// tables, and the binding list.
#include "ui/menus/shortcuts.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "commands/catalogue.hpp"
#include "i18n/i18n.hpp"

namespace qv::ui::shortcuts_test {
namespace {

// Builds an expected value from positional flags in the order command, shift, alt, ctrl, which is
// not the order the texts use: sc(Key::O, true, true, true) stands for "Cmd+Alt+Shift+O". mac_cmd
// is not covered and keeps its default, so a test that needs it sets it afterwards.
ParsedShortcut sc(Key key, bool command = false, bool shift = false, bool alt = false, bool ctrl = false) {
  ParsedShortcut s;
  s.key = key, s.command = command, s.shift = shift, s.alt = alt, s.ctrl = ctrl;
  return s;
}

// Modifier words may come in any order, and an empty part after a "+" reads as the Plus key, which
// is why "Cmd+" and "Cmd++" give the same result. When several parts could be keys, the last one
// decides: "Cmd+A+B" is Command with B, while "Cmd+S+nope" fails as a whole rather than falling
// back to S.
TEST(ParseShortcut, Table) {
  struct Case {
    std::string_view text;
    // nullopt means the text must be rejected; otherwise the whole parsed value is compared, so a
    // stray modifier fails the row too.
    std::optional<ParsedShortcut> want;
  };
  const Case cases[] = {
      {"Cmd+Shift+S", sc(Key::S, true, true)},
      {"Shift+Cmd+S", sc(Key::S, true, true)},
      {"Cmd+Alt+Shift+O", sc(Key::O, true, true, true)},
      {"Ctrl+Q", sc(Key::Q, false, false, false, true)},
      {"cmd+S", sc(Key::S)},  // "cmd" is no modifier word and no key; the later key wins
      {"Cmd++", sc(Key::Plus, true)},
      {"Cmd+", sc(Key::Plus, true)},
      {"", sc(Key::Plus)},
      {"Cmd+Shift", std::nullopt},
      {"Cmd+S+nope", std::nullopt},  // the last key part names no key
      {"Cmd+A+B", sc(Key::B, true)},
      {"Shift+[", sc(Key::OpenBracket, false, true)},
      {"Cmd+]", sc(Key::CloseBracket, true)},
      {"Cmd+'", sc(Key::Quote, true)},
      {"Cmd+;", sc(Key::Semicolon, true)},
      {"Cmd+=", sc(Key::Equals, true)},
      {"Cmd+-", sc(Key::Minus, true)},
      {"Alt+F9", sc(Key::F9, false, false, true)},
      {"F35", sc(Key::F35)},
      {"F36", std::nullopt},
      {"F0", std::nullopt},
      {"Cmd+Alt+Space", sc(Key::Space, true, false, true)},
      {"Cmd+0", sc(Key::Num0, true)},
      {"s", std::nullopt},  // letters are upper case as the tables write them
      {"PageDown", sc(Key::PageDown)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_shortcut(c.text), c.want) << c.text;
}

TEST(ParseShortcut, KeyNamesReadBack) {
  // Starts at 1, so the enumerator with value 0 is left out, and relies on SuperRight being the
  // last key with no gaps before it. A key added after SuperRight would go unchecked until this
  // bound moves.
  for (int k = 1; k <= static_cast<int>(Key::SuperRight); ++k) {
    const Key key = static_cast<Key>(k);
    ASSERT_FALSE(key_name(key).empty()) << k;
    // The round trip also proves the names unique: if two keys shared a name, key_from_name could
    // return only one of them and the other would fail here.
    EXPECT_EQ(key_from_name(key_name(key)), key) << key_name(key);
  }
}

TEST(ShortcutMatches, Table) {
  // Designated initializers must follow the declaration order of KeyMods, hence .shift, .alt and
  // .ctrl before .command.
  const KeyMods none, cmd{.command = true}, cmd_shift{.shift = true, .command = true},
      cmd_alt{.alt = true, .command = true}, shift{.shift = true}, ctrl{.ctrl = true},
      ctrl_cmd{.ctrl = true, .command = true};
  struct Case {
    std::string_view shortcut;
    // The key the event reports, which may already be the shifted character, such as
    // OpenCurlyBracket for a press of Shift and [.
    Key key;
    KeyMods mods;
    bool want;
  };
  const Case cases[] = {
      {"Delete", Key::Backspace, none, true},
      {"Backspace", Key::Delete, none, true},
      {"Cmd+=", Key::Plus, cmd, true},
      {"Cmd+=", Key::Plus, cmd_shift, true},  // a shifted character tolerates Shift
      {"Cmd++", Key::Equals, cmd, false},     // not the reverse
      {"Shift+[", Key::OpenCurlyBracket, shift, true},
      {"Shift+[", Key::OpenBracket, shift, true},
      {"Shift+[", Key::OpenBracket, none, false},  // asked-for Shift is never optional
      {"[", Key::OpenCurlyBracket, none, false},   // the shifted character needs Shift in the shortcut
      {"Cmd+Shift+;", Key::Colon, cmd_shift, true},
      {"Shift+1", Key::Exclamationmark, shift, true},
      {"Cmd+S", Key::S, cmd_alt, false},  // Alt must match
      {"Cmd+S", Key::S, cmd_shift, false},
      {"Cmd+S", Key::S, ctrl_cmd, true},  // extra Ctrl beside Command is accepted
      {"S", Key::S, ctrl, false},
      {"S", Key::S, cmd, false},
      {"Ctrl+S", Key::S, cmd, false},
      {"Ctrl+S", Key::S, ctrl, true},
      {"F5", Key::F5, none, true},
      {"F5", Key::F6, none, false},
  };
  for (const Case& c : cases) {
    const auto s = parse_shortcut(c.shortcut);
    // Stops the test on a text that does not parse, since the next line dereferences the optional.
    ASSERT_TRUE(s) << c.shortcut;
    EXPECT_EQ(shortcut_matches_event(*s, c.key, c.mods), c.want) << c.shortcut << " key " << key_name(c.key);
  }
}

// With mac_cmd set, the event's mac_cmd flag is what counts, even though the shortcut has command
// set as well. Ctrl is then compared exactly, unlike plain "Cmd+S" in the table above, which
// accepts an extra Ctrl.
TEST(ShortcutMatches, MacCommandNeedsItsKeyAndExactCtrl) {
  ParsedShortcut s = sc(Key::S, true);
  s.mac_cmd = true;
  EXPECT_TRUE(shortcut_matches_event(s, Key::S, KeyMods{.mac_cmd = true}));
  EXPECT_FALSE(shortcut_matches_event(s, Key::S, KeyMods{.command = true}));
  EXPECT_FALSE(shortcut_matches_event(s, Key::S, KeyMods{.ctrl = true, .mac_cmd = true}));
}

TEST(ConsumeShortcut, RemovesEveryMatchingPressOnly) {
  const KeyMods cmd{.command = true};
  // The presses at 0, 2 and 4 match. Left over, in their old order, are the A press, the release
  // of S and the S press without Command.
  std::vector<KeyEvent> events = {{Key::S, cmd, true},  {Key::A, {}, true},   {Key::S, cmd, true},
                                  {Key::S, cmd, false}, {Key::S, cmd, true}, {Key::S, {}, true}};
  EXPECT_TRUE(consume_shortcut(events, *parse_shortcut("Cmd+S")));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].key, Key::A);
  EXPECT_FALSE(events[1].pressed);  // the release stays
  EXPECT_EQ(events[2].key, Key::S);
  // The release and the unmodified S are still in the list, yet neither counts as a match, so a
  // second call reports nothing consumed.
  EXPECT_FALSE(consume_shortcut(events, *parse_shortcut("Cmd+S")));
}

TEST(DisplayShortcut, CmdReadsCtrl) {
  // The second form writes over a kept string, whose earlier (longer) text must not show through.
  std::string kept = "an earlier text longer than any shortcut";
  // Words are replaced part by part, not by text search: in "Cmdx+Cmd" only the second part
  // changes.
  for (const auto& [text, shown] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Cmd+Shift+S", "Ctrl+Shift+S"},
           {"Ctrl+Shift+S", "Ctrl+Shift+S"},
           {"Cmd++", "Ctrl++"},
           {"Alt+F9", "Alt+F9"},
           {"Cmdx+Cmd", "Cmdx+Ctrl"},
           {"", ""}}) {
    EXPECT_EQ(display_shortcut(text), shown) << text;
    display_shortcut(text, kept);
    EXPECT_EQ(kept, shown) << text;
  }
}

TEST(DefaultShortcut, SourcesInOrder) {
  const auto& catalogue = commands::full_catalogue()->commands;
  std::vector<engine::CommandSpec> fake(1);
  fake[0].id = "view.fitOnScreen", fake[0].shortcut = "F2";
  // The core row wins over the catalogue and the static row.
  EXPECT_EQ(default_shortcut(fake, "view.fitOnScreen"), "Cmd+0");
  fake[0].id = "window.panel.info";
  // The passed row beats the static one, which supplies F8 once the list is empty.
  EXPECT_EQ(default_shortcut(fake, "window.panel.info"), "F2");
  EXPECT_EQ(default_shortcut({}, "window.panel.info"), "F8");
  EXPECT_EQ(default_shortcut(catalogue, "tools.temporary.hand"), "Space");
  EXPECT_EQ(default_shortcut(catalogue, "no.such.command"), std::nullopt);
  // A core row without a shortcut does not stop the search.
  EXPECT_EQ(default_shortcut({}, "edit.transform.scale"), std::nullopt);
  EXPECT_EQ(default_shortcut({}, "file.export.exportAs"), "Cmd+Alt+Shift+W");
}

TEST(EffectiveShortcut, OverridesAndLabels) {
  const std::span<const engine::CommandSpec> none;
  const ShortcutOverrides overrides{{"view.zoomIn", ""}, {"file.save", "Cmd+Alt+Shift+9"}};
  EXPECT_EQ(effective_shortcut(overrides, none, "view.zoomIn"), std::nullopt);
  EXPECT_EQ(current_shortcut_display(overrides, none, "file.save"), "Ctrl+Alt+Shift+9");
  // The expected labels are English, so the language is fixed before they are built.
  i18n::set_language(i18n::english());
  EXPECT_EQ(label_with_shortcut(overrides, none, "Zoom In", "view.zoomIn"), "Zoom In");
  // The same call without overrides brings the default back, which shows that the bare label above
  // came from the override.
  EXPECT_EQ(label_with_shortcut({}, none, "Zoom In", "view.zoomIn"), "Zoom In  (Ctrl+=)");
  EXPECT_EQ(label_spaced_shortcut({}, none, "Close", "file.close"), "Close     Ctrl+W");
}

TEST(ShortcutBindings, UniqueLongestFirstAndOverridable) {
  const auto& catalogue = commands::full_catalogue()->commands;
  const auto bindings = collect_shortcut_bindings({}, catalogue);
  // Compares each pair once. Two commands with an equal shortcut would leave one of them
  // unreachable by that press.
  for (size_t i = 0; i < bindings.size(); ++i)
    for (size_t j = i + 1; j < bindings.size(); ++j)
      EXPECT_FALSE(bindings[i].shortcut == bindings[j].shortcut) << bindings[i].id << " " << bindings[j].id;
  // Returns a pointer into bindings, so it is usable only while that list lives.
  const auto find = [&](std::string_view id) {
    for (const ShortcutBinding& b : bindings)
      if (b.id == id) return &b;
    // The cast gives both returns the same type, which the deduced return type of the lambda
    // requires.
    return static_cast<const ShortcutBinding*>(nullptr);
  };
  // Bound from the tables even when the catalogue has no such command or no shortcut for it.
  for (std::string_view id : {"view.fitOnScreen", "view.screenMode.cycle", "window.panel.info", "tools.temporary.hand"})
    EXPECT_TRUE(find(id)) << id;
  EXPECT_EQ(find("view.fitOnScreen")->shortcut, sc(Key::Num0, true));

  const KeyMods cmd_shift{.shift = true, .command = true};
  // Shift has to match exactly on a letter, so this press must reach file.saveAs and not the Cmd+S
  // of file.save.
  const ShortcutBinding* hit = match_binding(bindings, Key::S, cmd_shift);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, "file.saveAs");
  const ShortcutBinding* save = match_binding(bindings, Key::S, KeyMods{.command = true});
  ASSERT_TRUE(save);
  EXPECT_EQ(save->id, "file.save");

  const ShortcutOverrides overrides{{"file.saveAs", ""}, {"layer.new.layer", "F2"}};
  const auto changed = collect_shortcut_bindings(overrides, catalogue);
  // The kept list follows the overrides.
  EXPECT_EQ(shortcut_bindings({}, catalogue).size(), bindings.size());
  // The calls switch from no overrides to these and back again, so a list kept from the previous
  // call would show up as a wrong size or a wrong id.
  EXPECT_EQ(shortcut_bindings(overrides, catalogue).size(), changed.size());
  EXPECT_EQ(match_binding(shortcut_bindings(overrides, catalogue), Key::F2, {})->id, "layer.new.layer");
  EXPECT_EQ(match_binding(shortcut_bindings({}, catalogue), Key::S, cmd_shift)->id, "file.saveAs");
  // With file.saveAs unbound the press finds nothing; it does not drop through to file.save.
  EXPECT_EQ(match_binding(changed, Key::S, cmd_shift), nullptr);
  const ShortcutBinding* f2 = match_binding(changed, Key::F2, {});
  ASSERT_TRUE(f2);
  EXPECT_EQ(f2->id, "layer.new.layer");
}

}  // namespace
}  // namespace qv::ui::shortcuts_test
