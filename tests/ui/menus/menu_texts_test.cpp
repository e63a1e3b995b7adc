// Every text the menus show has a translation in every catalogue, and the catalogues' command-id
// entries name commands that have menu rows. The tool labels are translated too, each to its own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commands/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/rows.hpp"

namespace qv::ui::menu_texts_test {
namespace {

TEST(MenuTexts, TranslatedInEveryCatalogue) {
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    for (auto table : {static_menu_table(), core_menu_table()})
      for (const MenuRecord& r : table) {
        if (!r.is_separator()) { EXPECT_TRUE(c.plain.contains(r.label)) << l.code << " lacks label " << r.label; }
        for (std::string_view title : r.path()) EXPECT_TRUE(c.plain.contains(title)) << l.code << " lacks " << title;
      }
    for (const auto& [id, text] : c.by_id) {
      bool found = false;
      for (const MenuRecord& r : static_menu_table()) found = found || r.id == id;
      EXPECT_TRUE(found) << l.code << " " << id;
      // An id entry exists to read differently from the label's plain translation.
      for (const MenuRecord& r : static_menu_table())
        if (r.id == id) { EXPECT_NE(text, c.plain.at(std::string(r.label))) << l.code << " " << id; }
    }
  }
}

// The title bar names the current workspace in the interface's language: every preset, the default
// "Essentials" included, reads in each catalogue's words; a name the user gave stays as typed.
TEST(MenuTexts, WorkspaceTitlesTranslated) {
  const i18n::Language& before = i18n::current_language();
  std::vector<std::string_view> presets = {"Essentials"};
  for (const MenuRecord& r : static_menu_table())
    if (auto name = workspace_name_for(r.id); name && !name->empty()) presets.push_back(*name);
  ASSERT_GE(presets.size(), 6u);
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    i18n::set_language(l);
    for (std::string_view name : presets) {
      EXPECT_TRUE(i18n::catalog(l).plain.contains(name)) << l.code << " lacks " << name;
      EXPECT_EQ(workspace_title(name), i18n::catalog_lookup(i18n::catalog(l).plain, name).value_or("")) << l.code;
    }
    EXPECT_EQ(workspace_title("My Layout"), "My Layout");
  }
  i18n::set_language(i18n::english());
  EXPECT_EQ(workspace_title("Essentials"), "Essentials");
  i18n::set_language(before);
}

// The rows the model makes itself (Open Recent, Clear Recent Files) are translated too. Rows that come
// from catalogue commands are left out: the families add commands faster than texts are translated,
// and an untranslated one shows in English.
TEST(MenuTexts, ModelRowsTranslated) {
  engine::Engine e = commands::new_full_engine();
  MenuState state;
  state.engine = &e;
  state.recent_files = {"/tmp/photo.png"};
  const auto rows = build_menu_items(state, prefs::default_preferences());
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    for (const MenuItem& r : rows) {
      const bool from_tables = std::any_of(static_menu_table().begin(), static_menu_table().end(),
                                           [&](const MenuRecord& m) { return m.id == r.id; }) ||
                               std::any_of(core_menu_table().begin(), core_menu_table().end(),
                                           [&](const MenuRecord& m) { return m.id == r.id; });
      if (!from_tables && e.catalogue->index.contains(r.id)) continue;
      if (r.id != "---" && !r.id.starts_with("file.openRecent.")) {
        EXPECT_TRUE(c.plain.contains(r.label)) << l.code << " lacks " << r.label << " (" << r.id << ")";
      }
      for (const std::string& title : r.path) EXPECT_TRUE(c.plain.contains(title)) << l.code << " lacks " << title;
    }
  }
}

// The tools panel's tooltips and the shortcut editor's Toolbar rows show these; two tools reading alike
// in one language could not be told apart there.
TEST(MenuTexts, ToolLabelsTranslatedAndDistinct) {
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    std::set<std::string> seen;
    for (size_t i = 0; i < kToolCount; ++i) {
      const std::string label(tool_label(static_cast<Tool>(i)));
      const auto it = c.plain.find(label);
      if (it == c.plain.end()) {
        ADD_FAILURE() << l.code << " lacks " << label;
        continue;
      }
      EXPECT_TRUE(seen.insert(it->second).second) << l.code << " " << label << " -> " << it->second;
    }
  }
}

// Texts the views and the job messages pass through tr: the marquee readout, the file browser, the
// job label of a brush import and its cancel message, the Layer Style colour picker, the home screen's
// promotion. Each is a key of every catalogue, and a template keeps its placeholder.
TEST(MenuTexts, ViewTextsTranslated) {
  constexpr std::string_view kTexts[] = {"New Document", "Cancel opening", "W:", "H:", "Up", "Open", "Save", "Cancel", "All Files", "Import Brushes",
                                         "Cancelled {label}", "Color Picker", "Coming soon",
                                         "More desktop applications from the VESKA developers",
                                         "Join the early access", "VESKA developers"};
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    for (std::string_view t : kTexts) {
      const auto it = c.plain.find(t);
      if (it == c.plain.end()) {
        ADD_FAILURE() << l.code << " lacks " << t;
        continue;
      }
      if (t.find("{label}") != std::string_view::npos) {
        EXPECT_NE(it->second.find("{label}"), std::string::npos) << l.code << " " << it->second;
      }
    }
  }
}

}  // namespace
}  // namespace qv::ui::menu_texts_test
