// Building the menu model.
#include "ui/menu_model.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"
#include "ui/availability.hpp"
#include "ui/menu_rows.hpp"
#include "ui/menu_table.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Strips repeated ellipses, so "Open…" and "Open" count as the same label when places are
// compared.
std::string_view without_trailing_ellipses(std::string_view label) {
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return label;
}

// Path and label as one key, so candidates are checked against the rows by hash rather than by scan.
std::string place_key(const std::vector<std::string>& path, std::string_view label) {
  // The control characters keep the parts apart: the path {"A", "B"} cannot give the same key as
  // {"AB"}, nor can a last path element run into the label.
  std::string key;
  for (const std::string& t : path) key.append(t).append(1, '\x1f');
  key.append(1, '\x1e').append(without_trailing_ellipses(label));
  return key;
}

std::string_view top_of(const MenuItem& item) { return item.path.empty() ? std::string_view() : item.path[0]; }

// Leaves enabled at false and checked at None; the caller fills them in from the state.
MenuItem from_record(const MenuRecord& r) {
  MenuItem item;
  item.id = std::string(r.id);
  item.label = std::string(r.label);
  for (std::string_view t : r.path()) item.path.emplace_back(t);
  if (!r.shortcut.empty()) item.shortcut = std::string(r.shortcut);
  return item;
}

MenuItem separator(std::vector<std::string> path) {
  MenuItem item;
  item.id = std::string(kSeparatorId);
  item.label = std::string(kSeparatorId);
  item.path = std::move(path);
  return item;
}

// A path that ends in a slash has an empty filename, so the whole entry becomes the label.
std::string recent_label(const std::string& entry) {
  const std::filesystem::path p(entry);
  const std::string name = p.filename().string();
  return base::utf8_lossy(name.empty() ? entry : name);
}

// The merge of the candidate rows: drops those whose id or place a row already has, and inserts the
// rest after the last row of their top title. Positions are kept per title and shifted on insert.
class Merger {
 public:
  // Indexes the rows already present. The vector is held by reference, so it must outlive the
  // merger, and nobody else may insert or erase meanwhile or the kept positions go stale.
  explicit Merger(std::vector<MenuItem>& rows) : rows_(rows) {
    for (std::size_t i = 0; i < rows_.size(); ++i) note(i);
  }

  // The first row to claim an id or a place wins; a later candidate is dropped without a trace. A
  // candidate whose top title has no row yet goes to the end.
  void offer(MenuItem item) {
    if (ids_.contains(item.id)) return;
    std::string key = place_key(item.path, item.label);
    if (places_.contains(key)) return;
    std::size_t at = rows_.size();
    // This one belongs directly after "file.new"; without that row it falls back to the end of its
    // title like the others.
    if (item.id == "file.newFromClipboard") {
      const auto it = std::find_if(rows_.begin(), rows_.end(), [](const MenuItem& r) { return r.id == "file.new"; });
      if (it != rows_.end()) at = static_cast<std::size_t>(it - rows_.begin()) + 1;
      else if (auto last = last_of_top_.find(std::string(top_of(item))); last != last_of_top_.end())
        at = last->second + 1;
    } else if (auto last = last_of_top_.find(std::string(top_of(item))); last != last_of_top_.end()) {
      at = last->second + 1;
    }
    // Positions at or after the insertion point move down by one. With File last at 4 and Edit
    // last at 9, a File row inserted at 5 leaves File at 4 and moves Edit to 10; File is then
    // raised to 5 below.
    for (auto& [top, index] : last_of_top_)
      if (index >= at) ++index;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    ids_.insert(rows_[at].id);
    places_.insert(std::move(key));
    // The item has been moved from, so its title is read from the inserted row. The maximum
    // matters for an insert in the middle of a title, where the last row lies further down than
    // the new one.
    const auto [last, fresh] = last_of_top_.try_emplace(std::string(top_of(rows_[at])), at);
    if (!fresh) last->second = std::max(last->second, at);
  }

 private:
  void note(std::size_t i) {
    ids_.insert(rows_[i].id);
    // Separators repeat within a title, so they claim no place. Positions are noted in ascending
    // order, which leaves the last row of each title in the map.
    if (rows_[i].id != kSeparatorId) places_.insert(place_key(rows_[i].path, rows_[i].label));
    last_of_top_[std::string(top_of(rows_[i]))] = i;
  }

  std::vector<MenuItem>& rows_;
  std::unordered_set<std::string> ids_;
  std::unordered_set<std::string> places_;
  std::unordered_map<std::string, std::size_t> last_of_top_;
};

}  // namespace

// Needs a non-null state.engine and catalogue. The order of steps matters: all rows are in place
// before shortcuts, hiding and colours are applied, so those reach recent files and plug-in rows
// too.
std::vector<MenuItem> build_menu_items(const MenuState& state, const prefs::Preferences& preferences,
                                       const PluginRowsFn& add_plugin_menu_items) {
  const auto statics = static_menu_table();
  const auto& catalogue = state.engine->catalogue->commands;
  std::vector<MenuItem> rows;
  rows.reserve(statics.size() + 128);
  for (const MenuRecord& r : statics) {
    MenuItem item = from_record(r);
    if (!r.is_separator()) {
      item.checked = menu_check_state(state, r.id);
      // A static row whose command nobody knows stays visible but disabled.
      item.enabled = is_known_command(state, r.id) && command_enabled(state, r.id);
    }
    rows.push_back(std::move(item));
  }

  {
    // The scope ends the merger before the later steps insert rows behind its back. Core rows are
    // offered first, so they win over catalogue commands with the same id or place.
    Merger merger(rows);
    for (const MenuRecord& r : core_menu_table()) {
      MenuItem item = from_record(r);
      item.enabled = command_enabled(state, r.id);
      item.checked = menu_check_state(state, r.id);
      merger.offer(std::move(item));
    }
    for (const engine::CommandSpec& spec : catalogue) {
      if (spec.menu.empty()) continue;
      MenuItem item;
      item.id = spec.id;
      item.label = spec.label;
      item.path = spec.menu;
      item.shortcut = spec.shortcut;
      item.enabled = command_enabled(state, spec.id);
      merger.offer(std::move(item));
    }
  }

  if (add_plugin_menu_items) add_plugin_menu_items(rows);

  // The recent rows are collected apart and inserted in one go, which keeps open_as valid until
  // then. Two files give file.openRecent.0, file.openRecent.1, a separator and the clear row; no
  // files give only a disabled clear row.
  if (auto open_as = std::find_if(rows.begin(), rows.end(), [](const MenuItem& r) { return r.id == "file.openAs"; });
      open_as != rows.end()) {
    std::vector<MenuItem> recent;
    const std::vector<std::string> path{"File", "Open Recent"};
    for (std::size_t i = 0; i < state.recent_files.size(); ++i) {
      MenuItem item;
      item.id = "file.openRecent." + std::to_string(i);
      item.label = recent_label(state.recent_files[i]);
      item.path = path;
      item.enabled = true;
      recent.push_back(std::move(item));
    }
    if (!state.recent_files.empty()) recent.push_back(separator(path));
    MenuItem clear;
    clear.id = "file.clearRecent";
    clear.label = "Clear Recent Files";
    clear.path = path;
    clear.enabled = !state.recent_files.empty();
    recent.push_back(std::move(clear));
    rows.insert(open_as + 1, std::make_move_iterator(recent.begin()), std::make_move_iterator(recent.end()));
  }

  // Only the first of the two rows found gets the separator in front of it.
  if (auto help = std::find_if(rows.begin(), rows.end(),
                               [](const MenuItem& r) { return r.id == "help.about" || r.id == "help.systemInfo"; });
      help != rows.end())
    rows.insert(help, separator({"Help"}));

  // An override with an empty string removes the shortcut; a row without an override keeps its
  // own.
  const auto& overrides = preferences.shortcuts;
  if (!overrides.empty())
    for (MenuItem& row : rows)
      if (auto it = overrides.find(row.id); it != overrides.end())
        row.shortcut = it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);

  const auto& hidden = preferences.menus.hidden;
  if (!hidden.empty())
    std::erase_if(rows, [&](const MenuItem& r) { return std::find(hidden.begin(), hidden.end(), r.id) != hidden.end(); });

  if (preferences.interface.show_menu_colors && !preferences.menus.colors.empty())
    for (MenuItem& row : rows)
      if (auto it = preferences.menus.colors.find(row.id); it != preferences.menus.colors.end()) row.colour = it->second;
  return rows;
}

// The pointers lead into items, so they are good only while that vector lives and is not changed.
std::vector<const MenuItem*> menu_rows_of(const std::vector<MenuItem>& items, std::string_view title) {
  std::vector<const MenuItem*> out;
  for (const MenuItem& item : items)
    if (!item.path.empty() && item.path[0] == title) out.push_back(&item);
  return out;
}

}  // namespace qv::ui
