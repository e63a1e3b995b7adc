// The compiled-in menu tables: their sizes per menu, the label rule's results and exceptions, the one
// duplicated id, the default shortcuts and the core rows.
#include "ui/menus/menu_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ui/menus/shortcuts.hpp"

namespace qv::ui::menu_table_test {
namespace {

// Walks the table once to count, then compares with exact figures. Adding or removing a row means
// changing that menu's pair and the totals below it.
TEST(MenuTable, RowsSeparatorsAndShortcutsPerMenu) {
  struct Count {
    int rows = 0, separators = 0;
  };
  std::map<std::string_view, Count> per_menu;
  int shortcuts = 0;
  // Kept apart from the map, which sorts by name and so loses the order of the table.
  std::vector<std::string_view> order;
  for (const MenuRecord& r : static_menu_table()) {
    // Depth counts the titles in a row's path: 1 is a row directly in a menu, 3 one that lies two
    // submenus down.
    ASSERT_GE(r.depth, 1);
    ASSERT_LE(r.depth, 3);
    // A title is added only when it differs from the last one. Rows of File, Edit and File again
    // would give three titles, so a menu split into two runs fails the comparison below.
    if (order.empty() || order.back() != r.path()[0]) order.push_back(r.path()[0]);
    Count& c = per_menu[r.path()[0]];
    ++c.rows;
    if (r.is_separator()) {
      ++c.separators;
      EXPECT_EQ(r.label, "---");
      EXPECT_TRUE(r.shortcut.empty());
    }
    if (!r.shortcut.empty()) {
      ++shortcuts;
      EXPECT_TRUE(parse_shortcut(r.shortcut)) << r.id << " " << r.shortcut;
    }
  }
  // Each menu's rows are contiguous and the menus come in menu-bar order.
  EXPECT_EQ(order, std::vector<std::string_view>(kMenuTitles.begin(), kMenuTitles.end() - 1));
  // Each pair is all rows, then the separators among them: File has 69 rows, 18 of them
  // separators, which leaves 51 others.
  const std::map<std::string_view, std::pair<int, int>> expected = {
      {"File", {69, 18}}, {"Edit", {92, 17}},  {"Image", {77, 16}}, {"Layer", {202, 42}}, {"Type", {54, 10}},
      {"Select", {32, 7}}, {"Filter", {79, 4}}, {"View", {90, 16}},  {"Window", {70, 8}}};
  // Indexing the map creates a zero count for a menu that has no rows, so a missing menu shows up
  // as a mismatch.
  for (const auto& [menu, counts] : expected) {
    EXPECT_EQ(per_menu[menu].rows, counts.first) << menu;
    EXPECT_EQ(per_menu[menu].separators, counts.second) << menu;
  }
  EXPECT_EQ(static_menu_table().size(), 765u);
  int separators = 0;
  for (const auto& [menu, c] : per_menu) separators += c.separators;
  EXPECT_EQ(separators, 138);
  EXPECT_EQ(765 - separators, 627);
  // Counted per row, so both rows of "edit.keyboardShortcuts" are included.
  EXPECT_EQ(shortcuts, 84);
}

TEST(MenuTable, EveryIdOnceExceptKeyboardShortcuts) {
  // The pointers are stored in table order, which the checks on the first and second row below
  // depend on.
  std::map<std::string_view, std::vector<const MenuRecord*>> by_id;
  for (const MenuRecord& r : static_menu_table())
    if (!r.is_separator()) by_id[r.id].push_back(&r);
  for (const auto& [id, rows] : by_id)
    if (id != "edit.keyboardShortcuts") { EXPECT_EQ(rows.size(), 1u) << id; }
  const auto& ks = by_id["edit.keyboardShortcuts"];
  // Fatal, since both elements are read next; an id that is absent would have given an empty
  // vector.
  ASSERT_EQ(ks.size(), 2u);
  EXPECT_EQ(ks[0]->path()[0], "Edit");
  EXPECT_EQ(ks[1]->path()[1], "Workspace");
  EXPECT_EQ(ks[0]->shortcut, "Cmd+Alt+Shift+K");
  EXPECT_EQ(ks[1]->shortcut, ks[0]->shortcut);
}

TEST(MenuTable, LabelsShortcutsAndSubmenus) {
  // The written return type keeps this a reference to the table's row; a deduced one would return
  // a copy.
  auto row = [](std::string_view id) -> const MenuRecord& {
    for (const MenuRecord& r : static_menu_table())
      if (r.id == id) return r;
    // An unknown id is recorded as a failure, and the first row is returned so that the remaining
    // cases are still checked.
    ADD_FAILURE() << id;
    return static_menu_table()[0];
  };
  struct Case {
    // An empty submenu means that the row lies directly in its menu.
    std::string_view id, label, shortcut, submenu;
  };
  const Case cases[] = {
      {"file.saveACopy", "Save a Copy…", "Cmd+Alt+S", ""},
      {"file.export.quickExportAsPng", "Quick Export as PNG", "", "Export"},
      {"file.openAs", "Open As…", "Cmd+Alt+Shift+O", ""},
      {"file.automate.mergeToHdrPro", "Merge to HDR Pro…", "", "Automate"},
      {"file.automate.contactSheetII", "Contact Sheet II…", "", "Automate"},
      {"layer.new.layerViaCopy", "Layer via Copy", "Cmd+J", "New"},
      {"layer.delete.hiddenLayers", "Hidden Layers", "", "Delete"},
      {"layer.delete", "Layer", "", "Delete"},
      {"image.rotation.arbitrary", "Arbitrary…", "", "Image Rotation"},
      {"type.antiAlias.windowsLcd", "Windows LCD", "", "Anti-Alias"},
      {"filter.other.custom", "Custom…", "", "Other…"},
      {"view.actualPixels", "100%", "Cmd+1", ""},
      {"view.fitOnScreen", "Fit on Screen", "", ""},
      {"view.proofSetup.colorBlindnessProtanopia", "Color Blindness — Protanopia-type", "", "Proof Setup"},
      {"view.show.grid", "Grid", "Cmd+'", "Show"},
      {"layer.arrange.sendBackward", "Send Backward", "Cmd+[", "Arrange"},
      {"window.panel.actions", "Actions", "Alt+F9", ""},
      {"window.workspace.resetWorkspace", "Reset Essentials", "", "Workspace"},
      {"edit.transform.rotate90Ccw", "Rotate 90° Counter Clockwise", "", "Transform"},
  };
  for (const Case& c : cases) {
    const MenuRecord& r = row(c.id);
    EXPECT_EQ(r.label, c.label) << c.id;
    EXPECT_EQ(r.shortcut, c.shortcut) << c.id;
    // The last title of the path is the innermost submenu: "New" for "layer.new.layerViaCopy". At
    // depth 1 that title is the menu itself, so an empty string is compared instead.
    EXPECT_EQ(r.depth == 1 ? std::string_view() : r.path()[r.depth - 1], c.submenu) << c.id;
  }
}

TEST(MenuTable, CoreRows) {
  const auto core = core_menu_table();
  // Fatal, because the first and last rows are then read by fixed index, 47 being the last of 48.
  ASSERT_EQ(core.size(), 48u);
  EXPECT_EQ(core[0].id, "file.open");
  EXPECT_EQ(core[47].id, "help.about");
  std::set<std::string_view> ids;
  for (const MenuRecord& r : core) {
    // Ids must be unique within this table; overlap with the static table is not looked at here.
    EXPECT_TRUE(ids.insert(r.id).second) << r.id;
    if (!r.shortcut.empty()) { EXPECT_TRUE(parse_shortcut(r.shortcut)) << r.id; }
  }
  for (std::string_view id : {"view.screenMode.cycle", "edit.freeTransformCopy"})
    for (const MenuRecord& r : core)
      if (r.id == id) { EXPECT_EQ(r.depth, 0) << id; }
  // The static table's row with this id has no shortcut, as the cases above show; the core row
  // carries it.
  for (const MenuRecord& r : core)
    if (r.id == "view.fitOnScreen") { EXPECT_EQ(r.shortcut, "Cmd+0"); }
  int help = 0;
  // Adds 1 for each match. Depth is tested first, so the path is not read for rows of depth 0.
  for (const MenuRecord& r : core) help += r.depth == 1 && r.path()[0] == "Help";
  EXPECT_EQ(help, 6);
}

}  // namespace
}  // namespace qv::ui::menu_table_test
