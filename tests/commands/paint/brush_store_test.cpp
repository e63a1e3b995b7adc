// Installing the loaded brush preset store: hiding, merging, ordering, saving and warnings.
#include "commands/paint/brush_store.hpp"

#include <gtest/gtest.h>

namespace qv::commands::brush_store_test {
namespace {

// Flattens the preset list to names in order and marks built-ins with "*", so a single vector
// comparison checks order, which presets survived and their builtin flag. For example "SPATTER"
// without a star shows that a stored user preset took the place of the built-in "Spatter".
std::vector<std::string> names(const BrushPresetState& s) {
  std::vector<std::string> out;
  for (const auto& p : s.presets) out.push_back(p.name + (p.builtin ? "*" : ""));
  return out;
}

BrushPreset builtin(std::string n) {
  BrushPreset p;
  p.name = std::move(n);
  p.builtin = true;
  return p;
}
BrushPreset user(std::string n) {
  BrushPreset p;
  p.name = std::move(n);
  return p;
}

TEST(BrushStoreInstallTest, HideAndMergeFoldAsciiCaseOnly) {
  BrushPresetState s;
  s.presets = {builtin("Soft Round"), user("Hard Round"), builtin("Chalk"), builtin("Spatter"), user("Mine")};
  LoadedBrushStore l;
  // "hard round" matches a user preset, so it hides nothing, while "CHALK" removes the built-in
  // "Chalk" despite the different case.
  l.hidden_builtins = {"soft round", "hard round", "CHALK"};
  l.presets = {user("SPATTER"), user("mine"), user("New One"), user("new one")};
  // A null save callback lets the merge run without any writing. The loaded store is moved in, so
  // `l` must not be read afterwards.
  install_brush_store(s, std::move(l), nullptr);
  // Hidden: only the built-ins. Merged: a stored preset replaces a built-in in place, loses to a user
  // preset, and is appended otherwise (later ones then match the appended one).
  EXPECT_EQ(names(s), (std::vector<std::string>{"Hard Round", "SPATTER", "Mine", "New One"}));

  BrushPresetState t;
  t.presets = {builtin("Straße")};
  LoadedBrushStore m;
  // "ß" is not expanded to "ss", so neither spelling hides the built-in, and it keeps its star.
  m.hidden_builtins = {"STRASSE", "straSSe"};
  install_brush_store(t, std::move(m), nullptr);
  EXPECT_EQ(names(t), (std::vector<std::string>{"Straße*"}));
}

TEST(BrushStoreInstallTest, OverTheBuiltInLibrary) {
  BrushPresetState s;
  s.presets = paint::default_brush_library();
  LoadedBrushStore l;
  l.hidden_builtins = {"soft round", "DUAL GRAIN"};
  BrushPreset chalk = user("chalk");
  chalk.brush.size = 11;
  l.presets = {chalk};
  install_brush_store(s, std::move(l), nullptr);
  // The stored "chalk" must replace its built-in rather than join the end, which would make this
  // 35.
  ASSERT_EQ(s.presets.size(), 34u);
  EXPECT_EQ(paint::find_preset_by_name(s.presets, "Soft Round"), nullptr);
  const BrushPreset* c = paint::find_preset_by_name(s.presets, "CHALK");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->builtin);
  EXPECT_EQ(c->brush.size, 11.0f);
  // An appended "chalk" would be last here, so this also pins the replacement to the built-in's
  // old position.
  EXPECT_EQ(s.presets.back().name, "Halftone Dots");
}

TEST(BrushStoreInstallTest, Order) {
  struct Case {
    std::vector<std::string> order;
    std::vector<std::string> expected;
  };
  // Names in `order` match without regard to case, and the result keeps the preset's own spelling:
  // "b" places "B". In the second row the later "a" overrides the first, so "B" comes before "a".
  const Case cases[] = {
      {{"B", "a"}, {"B", "a", "c"}},
      {{"a", "b", "a"}, {"B", "a", "c"}},  // a repeated name keeps its last place
      {{}, {"a", "B", "c"}},
      {{"c"}, {"c", "a", "B"}},  // unlisted presets keep their order after the listed ones
  };
  for (const Case& c : cases) {
    BrushPresetState s;
    s.presets = {user("a"), user("B"), user("c")};
    LoadedBrushStore l;
    l.order = c.order;
    install_brush_store(s, std::move(l), nullptr);
    EXPECT_EQ(names(s), c.expected);
  }
}

TEST(BrushStoreInstallTest, OrderFoldsLettersBeyondAscii) {
  BrushPresetState s;
  // The literal is split because "c" is a hex digit, and the escape \x89 would otherwise swallow
  // the first letter of "clair".
  s.presets = {user("\xc3\x89" "clair"), user("b")};  // Éclair
  LoadedBrushStore l;
  l.order = {"b", "\xc3\xa9" "clair"};  // éclair
  install_brush_store(s, std::move(l), nullptr);
  EXPECT_EQ(names(s), (std::vector<std::string>{"b", "\xc3\x89" "clair"}));
}

TEST(BrushStoreInstallTest, SavesOnceAndCollectsWarnings) {
  BrushPresetState s;
  s.revision = 4;
  int saves = 0;
  // Stands in for the writer: it counts its calls and leaves a warning in the store, as a failed
  // index write would.
  const SaveBrushPresets save = [&](BrushStore& store, const std::vector<BrushPreset>& presets) {
    ++saves;
    EXPECT_EQ(presets.size(), 1u);
    store.pending_warnings.push_back("could not write index");
  };
  LoadedBrushStore l;
  l.presets = {user("x")};
  l.warnings = {"unreadable preset file"};
  l.store.pending_warnings = {"earlier"};
  auto warnings = install_brush_store(s, std::move(l), save);
  EXPECT_EQ(saves, 1);
  // Installing raises the revision from 4 to 5, and the store is stamped with that new value,
  // which marks it as already written.
  EXPECT_EQ(s.revision, 5u);
  ASSERT_TRUE(s.store);
  EXPECT_EQ(s.store->saved_at_revision, 5u);
  // The pending warnings move into the returned list, so they are not reported a second time.
  // Their order is load warnings, then those already pending, then those added while saving.
  EXPECT_TRUE(s.store->pending_warnings.empty());
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"unreadable preset file", "earlier", "could not write index"}));

  // A store already saved at the new revision is not written again.
  LoadedBrushStore saved;
  // The second install takes the revision from 5 to 6, so a store stamped 6 already counts as
  // saved.
  saved.store.saved_at_revision = 6;
  install_brush_store(s, std::move(saved), save);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(names(s), (std::vector<std::string>{"x"}));  // nothing lost
}

}  // namespace
}  // namespace qv::commands::brush_store_test
