// Listing entries and the shortcuts in force.
#include "edit/list_entries.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::edit::list_entries_test {
namespace {

using namespace engine;

using nlohmann::json;

// Three commands whose order sets the order of the expected lists. The middle one has no shortcut,
// so it shows up among the shortcuts only when an override or a table row gives it one.
std::vector<CommandSpec> small_catalogue() {
  std::vector<CommandSpec> c(3);
  c[0].id = "file.open", c[0].label = "Open...", c[0].menu = {"File"}, c[0].shortcut = "Cmd+O";
  c[1].id = "layer.new", c[1].label = "New Layer", c[1].menu = {"Layer", "New"};
  c[2].id = "edit.undo", c[2].label = "Undo", c[2].menu = {"Edit"}, c[2].shortcut = "Cmd+Z";
  return c;
}

// Without overrides the list holds the catalogue's shortcuts in catalogue order, followed by the
// temporary tools.
TEST(Shortcuts, OverridesReplaceRemoveAndAdd) {
  // The lists compared here hold string views, so the catalogue is a named local that outlives
  // them.
  const auto cat = small_catalogue();
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  EXPECT_EQ(effective_shortcuts({}, cat), (Pairs{{"file.open", "Cmd+O"},
                                                 {"edit.undo", "Cmd+Z"},
                                                 {"tools.temporary.hand", "Space"},
                                                 {"tools.temporary.zoomIn", "Cmd+Space"},
                                                 {"tools.temporary.zoomOut", "Cmd+Alt+Space"}}));
  // One override of each sort: an empty text removes the hand tool's shortcut, layer.new gains one
  // and takes its catalogue place between the other two, an unknown id is dropped, and zoomOut has
  // its default replaced.
  const ShortcutMap overrides{{"tools.temporary.hand", ""},
                              {"layer.new", "Cmd+Shift+N"},
                              {"no.such", "X"},
                              {"tools.temporary.zoomOut", "H"}};
  EXPECT_EQ(effective_shortcuts(overrides, cat), (Pairs{{"file.open", "Cmd+O"},
                                                        {"layer.new", "Cmd+Shift+N"},
                                                        {"edit.undo", "Cmd+Z"},
                                                        {"tools.temporary.zoomIn", "Cmd+Space"},
                                                        {"tools.temporary.zoomOut", "H"}}));
}

// The menu tables add defaults around the catalogue: rows ahead of it win over its shortcut, rows
// behind it only fill gaps, a row without a shortcut does not stop the search, and ids outside the
// catalogue are listed once, before the temporary tools.
TEST(Shortcuts, TableRowsAheadAndBehindTheCatalogue) {
  const auto cat = small_catalogue();
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  // The undo row beats the catalogue's Cmd+Z. The empty file.open row is passed over, so the
  // search goes on to the catalogue's Cmd+O.
  const DefaultShortcutRow ahead[] = {{"edit.undo", "Cmd+Alt+Z"}, {"file.open", ""}, {"view.fit", "Cmd+0"}};
  // Only layer.new gains from these rows, as nothing before them gives it a shortcut. F2 and F3
  // lose to earlier finds, and menu.none has nothing to list.
  const DefaultShortcutRow behind[] = {{"file.open", "F2"}, {"layer.new", "Cmd+Shift+N"},
                                       {"view.fit", "F3"}, {"menu.only", "F4"}, {"menu.only", "F9"},
                                       {"menu.none", ""}};
  // The empty override removes menu.only altogether; neither F4 nor the repeated row's F9 steps in
  // for it.
  EXPECT_EQ(effective_shortcuts({{"menu.only", ""}}, cat, kTemporaryToolBindings, ahead, behind),
            (Pairs{{"file.open", "Cmd+O"},
                   {"layer.new", "Cmd+Shift+N"},
                   {"edit.undo", "Cmd+Alt+Z"},
                   {"view.fit", "Cmd+0"},
                   {"tools.temporary.hand", "Space"},
                   {"tools.temporary.zoomIn", "Cmd+Space"},
                   {"tools.temporary.zoomOut", "Cmd+Alt+Space"}}));
}

// The items are the three catalogue commands followed by the three temporary tools, six in all,
// and the checks by index rely on that order.
TEST(Shortcuts, EntriesShowDefaultsOverridesAndHold) {
  const auto cat = small_catalogue();
  const auto items = shortcut_items(cat);
  const ShortcutMap overrides{{"edit.undo", ""}};
  // A null filter keeps every item.
  const auto all = shortcut_entries(items, nullptr, overrides);
  ASSERT_EQ(all.size(), 6u);
  // An override that removes a shortcut changes only the "shortcut" value to null. The "default"
  // still shows Cmd+Z, so the two can be told apart.
  EXPECT_EQ(all[2], json::parse(R"({"id": "edit.undo", "label": "Undo", "menu": ["Edit"], "default": "Cmd+Z",
                                    "shortcut": null})"));
  EXPECT_EQ(all[1]["default"], nullptr);
  // The key is left out for ordinary commands, not set to false.
  EXPECT_FALSE(all[0].contains("hold"));
  // The raw string needs its own delimiter because the label ends in a parenthesis followed by a
  // quote, which would close a plain one.
  EXPECT_EQ(all[3], json::parse(R"j({"id": "tools.temporary.hand", "label": "Hand Tool (hold)",
                                    "menu": ["Tools", "Temporary"], "default": "Space", "shortcut": "Space",
                                    "hold": true})j"));
  const auto only_hold = shortcut_entries(
      items, [](const ShortcutItem& i) { return i.hold; }, overrides);
  EXPECT_EQ(only_hold.size(), 3u);
}

// Listings skip what they have nothing to say about: unchanged blend ranges, unknown layer ids and
// unknown pattern ids are left out without an error.
TEST(ListEntries, BlendIfLayersPatternsAndToolPresets) {
  doc::BlendIf bi;
  bi.ranges.resize(3);
  // Only the middle of three ranges differs from the default, so there is a single entry, and its
  // channel is the range's index.
  bi.ranges[1].underlying.black = {10, 20};
  EXPECT_EQ(blend_if_entries(bi),
            (std::vector<json>{json::parse(
                R"({"channel": 1, "thisLayer": [0, 0, 255, 255], "underlying": [10, 20, 255, 255]})")}));

  doc::Document d = doc::testing::document_with({"a", "b"});
  const doc::LayerId a = doc::testing::layer_id(d, "a"), b = doc::testing::layer_id(d, "b");
  const std::vector<doc::LayerId> ids{a, 999999, b};
  const auto names = layer_name_entries(d, ids);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], (json{{"layer", b}, {"name", "b"}}));

  std::vector<doc::Pattern> pats(2);
  // Both patterns have the id "p", and the first one has to win. Of its name only the part after
  // the equals sign is listed.
  pats[0].id = "p", pats[0].name = "$$$/Pattern/Dots=Dots", pats[0].width = 8, pats[0].height = 4;
  pats[1].id = "p", pats[1].name = "Second";
  // The unknown "x" is dropped but the repeated "p" is kept, which gives two equal entries.
  const std::vector<std::string> want{"p", "x", "p"};
  const auto pe = pattern_entries(want, pats);
  ASSERT_EQ(pe.size(), 2u);
  EXPECT_EQ(pe[0], json::parse(R"({"id": "p", "name": "Dots", "width": 8, "height": 4})"));
  EXPECT_EQ(pe[0], pe[1]);

  const std::vector<ToolPresetRef> presets{{"Soft", "Brush Tool"}, {"Eraser 5", "eraser"}};
  // Drops spaces and lowers ASCII capitals, so the preset's "Brush Tool" matches the filter
  // "brushtool". The entry still shows the tool's name as it was stored.
  auto norm = [](std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != ' ') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
  };
  EXPECT_EQ(tool_preset_entries(presets, std::nullopt, norm).size(), 2u);
  EXPECT_EQ(tool_preset_entries(presets, "brushtool", norm),
            (std::vector<json>{{{"name", "Soft"}, {"tool", "Brush Tool"}}}));
}

}  // namespace
}  // namespace qv::edit::list_entries_test
