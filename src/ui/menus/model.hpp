// The menu model: the flat list of rows the menus show, merged from the static and core tables and the
// catalogue's commands that declare a menu path, with the current enabled flags, check marks and recent
// files and the user's customisation (shortcut overrides, hidden rows, row colours). Rebuilt, never
// updated; texts stay English and are translated when drawn.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/preferences.hpp"
#include "ui/state/menu_state.hpp"

namespace qv::ui {

// A row's titles from the menu bar down, read like the vector it holds. Immutable and shared, so a
// copied row copies no titles (the model copies each of its rows from a kept plan on every build).
class MenuPath {
 public:
  MenuPath() = default;
  MenuPath(std::vector<std::string> titles)  // implicit: a path is its titles
      : titles_(titles.empty() ? nullptr : std::make_shared<const std::vector<std::string>>(std::move(titles))) {}
  MenuPath(std::initializer_list<std::string> titles) : MenuPath(std::vector<std::string>(titles)) {}

  const std::vector<std::string>& titles() const { return titles_ ? *titles_ : kNone; }
  operator const std::vector<std::string>&() const { return titles(); }  // implicit: read as the vector
  std::size_t size() const { return titles().size(); }
  bool empty() const { return titles().empty(); }
  const std::string& operator[](std::size_t i) const { return titles()[i]; }
  const std::string& front() const { return titles().front(); }
  auto begin() const { return titles().begin(); }
  auto end() const { return titles().end(); }
  friend bool operator==(const MenuPath& a, const MenuPath& b) { return a.titles() == b.titles(); }

 private:
  static inline const std::vector<std::string> kNone;
  std::shared_ptr<const std::vector<std::string>> titles_;
};

struct MenuItem {
  std::string id;  // "---" for a separator
  std::string label;
  MenuPath path;
  std::optional<std::string> shortcut;
  std::optional<std::string> colour;  // only while showMenuColors is on
  bool enabled = false;
  CheckState checked = CheckState::None;
  // Why a disabled row cannot run, where the menus know it without asking the engine (a row whose
  // command is not built yet, a Help page the build has no address for); English, translated when
  // drawn. Empty otherwise.
  std::string_view reason = {};
};

// The whole model, the installed plug-ins' rows included (`add_plugin_menu_items`).
std::vector<MenuItem> build_menu_items(const MenuState& state, const prefs::Preferences& preferences);
// The rows of `build_menu_items` whose first path element is `title`, in order, built alone: what an
// open menu shows, for a fraction of the work.
std::vector<MenuItem> build_menu_rows(const MenuState& state, const prefs::Preferences& preferences,
                                      std::string_view title);
// The same into `rows`, whose rows from an earlier build are reused in place.
void build_menu_rows_into(std::vector<MenuItem>& rows, const MenuState& state, const prefs::Preferences& preferences,
                          std::string_view title);

// The rows of one menu bar title, in order (the rows whose first path element is `title`).
std::vector<const MenuItem*> menu_rows_of(const std::vector<MenuItem>& items, std::string_view title);

}  // namespace qv::ui
