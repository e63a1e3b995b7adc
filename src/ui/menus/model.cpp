// Building the menu model.
#include "ui/menus/model.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/plugin_items.hpp"
#include "ui/menus/row_facts.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

std::string_view without_trailing_ellipses(std::string_view label) {
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return label;
}

// A row's place, path and label without trailing ellipses, as views into the tables and the catalogue,
// which outlive the build; the merge checks candidates against the rows by hash rather than by scan.
struct Place {
  std::array<std::string_view, 4> titles{};
  std::size_t depth = 0;
  std::string_view label;
  friend bool operator==(const Place&, const Place&) = default;
};
struct PlaceHash {
  std::size_t operator()(const Place& p) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(p.label) ^ p.depth;
    for (std::size_t i = 0; i < p.depth; ++i) h = h * 1099511628211ull ^ std::hash<std::string_view>{}(p.titles[i]);
    return h;
  }
};

// A candidate's source data: its texts stay where they are until the row is kept.
struct Source {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> titles;  // table rows
  const std::vector<std::string>* menu = nullptr;  // catalogue commands
  std::optional<std::string_view> shortcut;
  std::size_t depth() const { return menu ? menu->size() : titles.size(); }
  std::string_view title(std::size_t i) const { return menu ? std::string_view((*menu)[i]) : titles[i]; }
  std::string_view top() const { return depth() ? title(0) : std::string_view(); }
};

std::optional<Place> place_of(const Source& s) {
  if (s.depth() > 4) return std::nullopt;  // compared one by one instead
  Place p;
  p.depth = s.depth();
  for (std::size_t i = 0; i < p.depth; ++i) p.titles[i] = s.title(i);
  p.label = without_trailing_ellipses(s.label);
  return p;
}

MenuItem item_of(const Source& s) {
  MenuItem item;
  item.id = std::string(s.id);
  item.label = std::string(s.label);
  std::vector<std::string> path;
  path.reserve(s.depth());
  for (std::size_t i = 0; i < s.depth(); ++i) path.emplace_back(s.title(i));
  item.path = std::move(path);
  if (s.shortcut) item.shortcut = std::string(*s.shortcut);
  return item;
}

Source source_of(const MenuRecord& r) {
  return {r.id, r.label, r.path(), nullptr, r.shortcut.empty() ? std::nullopt : std::optional(r.shortcut)};
}

bool opens_help(const MenuItem& r) { return r.id == "help.about" || r.id == "help.systemInfo"; }
bool is_open_as(const MenuItem& r) { return r.id == "file.openAs"; }

std::string recent_label(const std::string& entry) {
  const std::filesystem::path p(entry);
  const std::string name = p.filename().string();
  return base::utf8_lossy(name.empty() ? entry : name);
}

bool same_place(const MenuItem& row, const Source& s) {
  if (row.path.size() != s.depth()) return false;
  for (std::size_t i = 0; i < s.depth(); ++i)
    if (row.path[i] != s.title(i)) return false;
  return without_trailing_ellipses(row.label) == without_trailing_ellipses(s.label);
}

// What the merge compares candidates with in the static rows: never changes, so it is indexed once.
struct StaticIndex {
  std::unordered_set<std::string_view> ids;
  std::unordered_set<Place, PlaceHash> places;
  std::unordered_map<std::string_view, std::size_t> last_of_top;  // the last static row of each top title
  std::optional<std::size_t> file_new;
};

const StaticIndex& static_index() {
  static const StaticIndex index = [] {
    StaticIndex x;
    const auto statics = static_menu_table();
    for (std::size_t i = 0; i < statics.size(); ++i) {
      const MenuRecord& r = statics[i];
      x.ids.insert(r.id);
      if (!r.is_separator()) x.places.insert(*place_of(source_of(r)));
      x.last_of_top[r.depth ? r.titles[0] : std::string_view()] = i;
      if (r.id == "file.new" && !x.file_new) x.file_new = i;
    }
    return x;
  }();
  return index;
}

bool same_place(const MenuRecord& row, const Source& s) {
  if (row.depth != s.depth()) return false;
  for (std::size_t i = 0; i < s.depth(); ++i)
    if (row.titles[i] != s.title(i)) return false;
  return without_trailing_ellipses(row.label) == without_trailing_ellipses(s.label);
}

// A row of the merged menus as the catalogue decides it: its texts, and what its flags are found from.
struct PlannedRow {
  enum class From : std::uint8_t { Separator, Static, Core, Command };
  MenuItem item;  // flags unset
  detail::RowFacts facts;
  From from = From::Separator;
  bool opens_help = false;  // the Help separator goes before it
  bool open_as = false;     // the recent files go after it
};

// Which candidates the merge keeps, where they go and every row's facts depend only on the tables and
// the catalogue, so they are found once per catalogue; a build then only copies rows and asks the state.
struct MenuPlan {
  std::shared_ptr<const engine::Catalogue> catalogue;  // held, so that no other catalogue takes its address
  std::vector<PlannedRow> rows;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> rows_of_id;  // views into `rows`
};

// The candidates kept by the merge and where they go. A kept candidate goes right after the last row
// of its top title, which, once one candidate of a title is kept, is the previous candidate of that
// title: so candidates gather after the static row they follow (or at the end for a title no static
// row has), and the plan is assembled in one pass afterwards instead of shifting rows on each insert.
class Merger {
 public:
  Merger() : base_(static_index()) {}

  // Offers a candidate; `make` builds its row when it is kept.
  template <typename Make>
  void offer(const Source& s, Make&& make) {
    if (base_.ids.contains(s.id) || ids_.contains(s.id)) return;
    const auto place = place_of(s);
    if (place ? base_.places.contains(*place) || places_.contains(*place) : seen_place(s)) return;
    ids_.insert(s.id);
    if (place) places_.insert(*place);
    PlannedRow row = make();
    if (s.id == "file.newFromClipboard" && base_.file_new) {
      auto& list = after_[*base_.file_new];
      list.insert(list.begin(), std::move(row));
      return;
    }
    if (auto it = base_.last_of_top.find(s.top()); it != base_.last_of_top.end()) {
      after_[it->second].push_back(std::move(row));
      return;
    }
    // After the last tail row of the same top title, or at the end.
    const auto last = std::find_if(tail_.rbegin(), tail_.rend(), [&](const PlannedRow& r) {
      return (r.item.path.empty() ? std::string_view() : std::string_view(r.item.path[0])) == s.top();
    });
    if (last == tail_.rend()) tail_.push_back(std::move(row));
    else tail_.insert(last.base(), std::move(row));
  }

  std::vector<PlannedRow>* after(std::size_t static_row) {
    auto it = after_.find(static_row);
    return it == after_.end() ? nullptr : &it->second;
  }
  std::vector<PlannedRow>& tail() { return tail_; }

 private:
  // A candidate too deep to index: compared with every row.
  bool seen_place(const Source& s) const {
    const auto statics = static_menu_table();
    if (std::any_of(statics.begin(), statics.end(), [&](const MenuRecord& r) { return !r.is_separator() && same_place(r, s); }))
      return true;
    const auto same = [&](const PlannedRow& r) { return same_place(r.item, s); };
    if (std::any_of(tail_.begin(), tail_.end(), same)) return true;
    return std::any_of(after_.begin(), after_.end(), [&](const auto& e) { return std::any_of(e.second.begin(), e.second.end(), same); });
  }

  const StaticIndex& base_;
  std::map<std::size_t, std::vector<PlannedRow>> after_;
  std::vector<PlannedRow> tail_;
  std::unordered_set<std::string_view> ids_;
  std::unordered_set<Place, PlaceHash> places_;
};

std::shared_ptr<const MenuPlan> make_plan(std::shared_ptr<const engine::Catalogue> catalogue) {
  // Candidates first: whether one is kept depends only on the static rows' ids and places.
  Merger merger;
  for (const MenuRecord& r : core_menu_table())
    merger.offer(source_of(r), [&] { return PlannedRow{item_of(source_of(r)), detail::row_facts(r.id), PlannedRow::From::Core}; });
  for (const engine::CommandSpec& spec : catalogue->commands) {
    if (spec.menu.empty()) continue;
    const Source s{spec.id, spec.label, {}, &spec.menu,
                   spec.shortcut ? std::optional<std::string_view>(*spec.shortcut) : std::nullopt};
    merger.offer(s, [&] {
      return PlannedRow{item_of(s), {detail::availability_rule(spec.id), -1, false}, PlannedRow::From::Command};
    });
  }

  auto made = std::make_shared<MenuPlan>();
  MenuPlan& plan = *made;
  const auto statics = static_menu_table();
  for (std::size_t i = 0; i < statics.size(); ++i) {
    const MenuRecord& r = statics[i];
    PlannedRow row{item_of(source_of(r)), {}, PlannedRow::From::Separator};
    if (!r.is_separator()) {
      row.from = PlannedRow::From::Static;
      row.facts = detail::row_facts(r.id);
      // An id this catalogue runs is known for the engine's whole life.
      row.facts.fixed_known = row.facts.fixed_known || catalogue->index.contains(r.id);
    }
    plan.rows.push_back(std::move(row));
    if (auto* list = merger.after(i)) std::move(list->begin(), list->end(), std::back_inserter(plan.rows));
  }
  std::move(merger.tail().begin(), merger.tail().end(), std::back_inserter(plan.rows));
  for (std::uint32_t i = 0; i < plan.rows.size(); ++i) {
    PlannedRow& row = plan.rows[i];
    plan.rows_of_id[row.item.id].push_back(i);
    row.opens_help = opens_help(row.item);
    row.open_as = is_open_as(row.item);
  }
  plan.catalogue = std::move(catalogue);
  return made;
}

// The plan of the last catalogue asked for: engines share one catalogue, so it is nearly always a hit.
std::shared_ptr<const MenuPlan> plan_for(const std::shared_ptr<const engine::Catalogue>& catalogue) {
  static std::mutex mutex;
  static std::shared_ptr<const MenuPlan> cached;
  const std::lock_guard lock(mutex);
  if (!cached || cached->catalogue != catalogue) cached = make_plan(catalogue);
  return cached;
}

// Sets a planned row's copy to this frame's flags, in the order the rules ask.
void set_flags(const MenuState& state, const PlannedRow& row, MenuItem& item) {
  const std::string_view id = row.item.id;
  // The rule that greys the row says why when it is the interface's own (the engine's reasons are built
  // only where a row shows them).
  std::string_view why;
  const auto decide = [&] {
    const detail::RowDecision d = detail::command_decision(state, id, row.facts.rule);
    why = d.why;
    return d.enabled;
  };
  switch (row.from) {
    case PlannedRow::From::Separator: break;
    case PlannedRow::From::Static:
      item.checked = detail::menu_check_state_with(state, id, row.facts);
      // The plan asked the catalogue already (`fixed_known`): only the view hook is left to ask.
      item.enabled = (row.facts.fixed_known || (state.is_view_item && state.is_view_item(id))) && decide();
      break;
    case PlannedRow::From::Core:
      item.enabled = decide();
      item.checked = detail::menu_check_state_with(state, id, row.facts);
      break;
    case PlannedRow::From::Command: item.enabled = decide(); break;
  }
  if (why.empty() && detail::is_awaiting_rule(row.facts.rule) && !state.engine->catalogue->index.contains(id))
    why = kAwaitingCommandReason;
  item.reason = item.enabled ? std::string_view() : why;
}

// Sets a reused row to a separator or a plain row, in its own storage.
void set_plain_row(MenuItem& item, std::string_view id, std::string_view label, const MenuPath& path, bool enabled) {
  item.id.assign(id);
  item.label.assign(label);
  item.path = path;
  item.shortcut.reset();
  item.colour.reset();
  item.enabled = enabled;
  item.checked = CheckState::None;
  item.reason = {};
}

// The Open Recent rows: one per recent file, a separator when there are any, and Clear Recent Files;
// `next` gives the row to fill, reused from an earlier build where it can.
template <class Next>
void append_recent(Next&& next, const std::vector<std::string>& files) {
  static const MenuPath path{"File", "Open Recent"};
  for (std::size_t i = 0; i < files.size(); ++i)
    set_plain_row(next(), "file.openRecent." + std::to_string(i), recent_label(files[i]), path, true);
  if (!files.empty()) set_plain_row(next(), kSeparatorId, kSeparatorId, path, false);
  MenuItem& clear = next();
  set_plain_row(clear, "file.clearRecent", "Clear Recent Files", path, !files.empty());
  if (files.empty()) clear.reason = kNoRecentFilesReason;
}

// The saved workspaces under the built-in ones in Window › Workspace, the current one checked; a row
// "window.workspace.saved.{i}" names the i-th saved workspace in the preferences' order.
constexpr std::string_view kLastBuiltinWorkspaceId = "window.workspace.motion";

template <class Next>
void append_saved_workspaces(Next&& next, const MenuState& state) {
  static const MenuPath path{"Window", "Workspace"};
  if (state.saved_workspace_names.empty()) return;
  set_plain_row(next(), kSeparatorId, kSeparatorId, path, false);
  for (std::size_t i = 0; i < state.saved_workspace_names.size(); ++i) {
    const std::string& name = state.saved_workspace_names[i];
    MenuItem& row = next();
    set_plain_row(row, "window.workspace.saved." + std::to_string(i), name, path, true);
    row.checked = state.workspace == name ? CheckState::On : CheckState::Off;
  }
}

bool under_title(const MenuItem& row, const std::optional<std::string_view>& title) {
  return !title || (!row.path.empty() && row.path[0] == *title);
}

// The model, or with `title` only the rows under that title: the recent files, the Help separator and
// the plug-in rows come with the rows they are placed by, so either way a row's fields are the same.
// Fills `rows` (its earlier rows reused in place, so an open menu rebuilt every frame keeps its strings'
// storage).
void build_rows(const MenuState& state, const prefs::Preferences& preferences, std::optional<std::string_view> title,
                std::vector<MenuItem>& rows) {
  const std::shared_ptr<const MenuPlan> plan = plan_for(state.engine->catalogue);

  bool recent_done = false, help_done = false, workspaces_done = false;
  std::size_t count = 0;
  const auto next = [&]() -> MenuItem& {
    if (count < rows.size()) return rows[count++];
    ++count;
    return rows.emplace_back();
  };
  // Where each planned row went, and the rows placed besides them.
  thread_local std::vector<std::uint32_t> placed, extras;
  placed.clear();
  extras.clear();
  placed.reserve(plan->rows.size());
  for (const PlannedRow& row : plan->rows) {
    if (!under_title(row.item, title)) {
      placed.push_back(UINT32_MAX);
      continue;
    }
    if (!help_done && row.opens_help) {
      extras.push_back(static_cast<std::uint32_t>(count));
      static const MenuPath kHelp{"Help"};
      set_plain_row(next(), kSeparatorId, kSeparatorId, kHelp, false);
      help_done = true;
    }
    placed.push_back(static_cast<std::uint32_t>(count));
    MenuItem& item = next();
    item = row.item;
    set_flags(state, row, item);
    if (!recent_done && row.open_as) {
      append_recent(next, state.recent_files);
      for (std::size_t i = placed.back() + 1; i < count; ++i) extras.push_back(static_cast<std::uint32_t>(i));
      recent_done = true;
    }
    if (!workspaces_done && row.item.id == kLastBuiltinWorkspaceId) {
      append_saved_workspaces(next, state);
      for (std::size_t i = placed.back() + 1; i < count; ++i) extras.push_back(static_cast<std::uint32_t>(i));
      workspaces_done = true;
    }
  }
  rows.resize(count);

  // The plug-in rows go in front of the install row: the rows placed from there on move down by as many.
  const std::size_t before = rows.size();
  add_plugin_menu_items(state, rows);
  if (const std::size_t added = rows.size() - before; added > 0) {
    const auto install =
        std::find_if(rows.begin(), rows.end(), [](const MenuItem& r) { return r.id == kPluginInstallId; });
    const auto first = static_cast<std::uint32_t>(install - rows.begin()) - static_cast<std::uint32_t>(added);
    for (std::vector<std::uint32_t>* list : {&placed, &extras})
      for (std::uint32_t& i : *list)
        if (i != UINT32_MAX && i >= first) i += static_cast<std::uint32_t>(added);
    for (std::uint32_t i = first; i < first + added; ++i) extras.push_back(i);
  }

  // Sets each row named in `map` with `set`. The maps are a few entries against eight hundred rows, so
  // the rows of each entry are found through the plan.
  const auto apply = [&](const std::map<std::string, std::string>& map, auto&& set) {
    for (const auto& [id, text] : map) {
      if (auto it = plan->rows_of_id.find(id); it != plan->rows_of_id.end())
        for (const std::uint32_t i : it->second)
          if (placed[i] != UINT32_MAX) set(rows[placed[i]], text);
      for (const std::uint32_t i : extras)
        if (rows[i].id == id) set(rows[i], text);
    }
  };
  apply(preferences.shortcuts, [](MenuItem& row, const std::string& keys) {
    row.shortcut = keys.empty() ? std::nullopt : std::optional<std::string>(keys);
  });
  if (preferences.interface.show_menu_colors)
    apply(preferences.menus.colors, [](MenuItem& row, const std::string& colour) { row.colour = colour; });

  const auto& hidden = preferences.menus.hidden;
  if (!hidden.empty())
    std::erase_if(rows, [&](const MenuItem& r) { return std::find(hidden.begin(), hidden.end(), r.id) != hidden.end(); });
}

}  // namespace

std::vector<MenuItem> build_menu_items(const MenuState& state, const prefs::Preferences& preferences) {
  std::vector<MenuItem> rows;
  build_rows(state, preferences, std::nullopt, rows);
  return rows;
}

std::vector<MenuItem> build_menu_rows(const MenuState& state, const prefs::Preferences& preferences,
                                      std::string_view title) {
  std::vector<MenuItem> rows;
  build_menu_rows_into(rows, state, preferences, title);
  return rows;
}

void build_menu_rows_into(std::vector<MenuItem>& rows, const MenuState& state, const prefs::Preferences& preferences,
                          std::string_view title) {
  build_rows(state, preferences, title, rows);
}

std::vector<const MenuItem*> menu_rows_of(const std::vector<MenuItem>& items, std::string_view title) {
  std::vector<const MenuItem*> out;
  for (const MenuItem& item : items)
    if (!item.path.empty() && item.path[0] == title) out.push_back(&item);
  return out;
}

}  // namespace qv::ui
