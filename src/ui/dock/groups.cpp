#include "ui/dock/groups.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::ui {

namespace {
bool contains(const std::vector<DockGroup>& list, DockGroup g) { return std::find(list.begin(), list.end(), g) != list.end(); }
}  // namespace

void toggle_dock_group(UiState& ui, DockGroup g, bool collapse) {
  bool& shown = dock_group_shown(ui.panels, g);
  auto& collapsed = ui.dock_layout.collapsed;
  if (!shown) {
    shown = true;
    std::erase(collapsed, g);
  } else if (!collapse || ui.dock_layout.floating.contains(g)) {
    shown = false;
  } else if (contains(collapsed, g)) {
    std::erase(collapsed, g);
  } else {
    collapsed.push_back(g);
  }
}

void show_dock_panel(UiState& ui, DockGroup g) {
  dock_group_shown(ui.panels, g) = true;
  std::erase(ui.dock_layout.collapsed, g);
}

namespace {

// In group order: Color, Properties, Character, Navigator, History, Layers, in the compact theme's
// points (header included). A minimum is the least height at which a group still does its work, which
// no group loses while another grows: Layers its filter, blend and lock rows, four layer rows and its
// footer; Character every row of its pages down to the style toggles (the OpenType buttons under them
// scroll), History its header, three rows and its footer, Navigator its two zoom rows under a small
// picture of the page; the others scroll their bodies, so their header and a row or two are enough. A
// default is the height a group takes in a tall column (Properties enough for a Curves graph at full
// width and its rows) and, in a short one, what it asks above its need: Layers, the filler of the
// default stack, asks the most. A need is what shows a group's main content: Properties a whole Curves
// graph under its rows (a docked graph shrinks to the height in view, down to 120 points a side), Color
// its ramp (and on its Gradients and Patterns tabs a row of the list over the list's footer, kept as its
// floor, so a short column still shows the footer) and Layers its four rows (what each shows at its
// floor, so the room past the floors goes to the graph), Navigator a picture of the page about ninety
// points high. A floor is the
// least a group keeps while other groups still have more than theirs. With History hidden (the default set) a
// 1280 × 800 window gives Properties about 290 points and Layers its four rows and more; with History
// shown as well Layers keeps its four rows and Properties and Color give way.
constexpr std::array<float, kDockGroupCount> kMinimums = {80, 80, 330, 130, 190, 312};
constexpr std::array<float, kDockGroupCount> kDefaultHeights = {190, 500, 330, 260, 260, 680};
constexpr std::array<float, kDockGroupCount> kNeeds = {80, 340, 330, 200, 190, 312};
constexpr std::array<float, kDockGroupCount> kShrinkFloors = {80, 124, 330, 130, 190, 312};
// Color's Gradients and Patterns tabs: a row of the list over the list's footer, as its need and floor.
constexpr uint64_t kColorGradientsTab = 2, kColorPatternsTab = 3;
constexpr float kColorListFloor = 108;
static_assert([] {
  for (size_t i = 0; i < kDockGroupCount; ++i)
    if (!(kMinimums[i] <= kShrinkFloors[i] && kShrinkFloors[i] <= kNeeds[i] &&
          kNeeds[i] <= kDefaultHeights[i]))
      return false;
  return true;
}());

size_t index(DockGroup g) { return static_cast<size_t>(g); }

std::optional<float> stored_height(const DockLayout& l, DockGroup g) {
  const auto it = l.heights.find(g);
  if (it == l.heights.end() || !std::isfinite(it->second)) return std::nullopt;
  return it->second;
}

}  // namespace

float dock_group_min_height(DockGroup g) {
  return kMinimums[index(g)];
}
float dock_group_default_height(DockGroup g) { return kDefaultHeights[index(g)]; }
namespace {
bool shows_preset_list(DockGroup g, uint64_t tab) {
  return g == DockGroup::Color && (tab == kColorGradientsTab || tab == kColorPatternsTab);
}
}  // namespace

float dock_group_shrink_floor(DockGroup g, uint64_t tab) {
  return shows_preset_list(g, tab) ? std::max(kShrinkFloors[index(g)], kColorListFloor) : kShrinkFloors[index(g)];
}
float dock_group_need(DockGroup g, uint64_t tab) {
  return shows_preset_list(g, tab) ? std::max(kNeeds[index(g)], kColorListFloor) : kNeeds[index(g)];
}

std::vector<DockGroup> effective_group_order(const DockLayout& layout) {
  std::vector<DockGroup> out;
  effective_group_order(layout, out);
  return out;
}

void effective_group_order(const DockLayout& layout, std::vector<DockGroup>& out) {
  out.clear();
  out.reserve(kDockGroupCount);
  for (DockGroup g : layout.order)
    if (index(g) < kDockGroupCount && !contains(out, g)) out.push_back(g);
  for (size_t id = 0; id < kDockGroupCount; ++id) {
    const auto g = static_cast<DockGroup>(id);
    if (contains(out, g)) continue;
    auto at = out.end();
    for (size_t before = id; before-- > 0;) {
      const auto it = std::find(out.begin(), out.end(), static_cast<DockGroup>(before));
      if (it != out.end()) {
        at = it + 1;
        break;
      }
    }
    out.insert(at, g);
  }
}

void move_group_before(DockLayout& layout, DockGroup group, std::optional<DockGroup> target) {
  if (target == group) return;
  std::vector<DockGroup> order = effective_group_order(layout);
  std::erase(order, group);
  const auto at = target ? std::find(order.begin(), order.end(), *target) : order.end();
  order.insert(at, group);
  layout.order = std::move(order);
}

std::vector<DockStackGroup> group_heights(const DockLayout& layout, std::span<const DockGroup> docked,
                                          float available, float header, const DockTabs& tabs) {
  std::vector<DockStackGroup> out;
  group_heights(layout, docked, available, header, out, tabs);
  return out;
}

void group_heights(const DockLayout& layout, std::span<const DockGroup> docked, float available, float header,
                   std::vector<DockStackGroup>& out, const DockTabs& tabs) {
  const auto need_of = [&](DockGroup g) { return dock_group_need(g, g == DockGroup::Color ? tabs.color : 0); };
  const auto floor_of = [&](DockGroup g) { return dock_group_shrink_floor(g, g == DockGroup::Color ? tabs.color : 0); };
  const float room = std::isfinite(available) ? std::max(available, 0.0f) : 0.0f;
  const auto folded = [&](DockGroup g) { return contains(layout.collapsed, g); };
  std::optional<size_t> filler;
  for (size_t i = 0; i < docked.size(); ++i)
    if (!folded(docked[i])) filler = i;
  out.clear();
  out.reserve(docked.size());
  // A group the user sized keeps its height; the others (the filler among them) share what is left.
  const auto flexible = [&](size_t i) {
    return !folded(docked[i]) && (filler == i || !stored_height(layout, docked[i]));
  };
  for (size_t i = 0; i < docked.size(); ++i) {
    const DockGroup g = docked[i];
    float h = dock_group_default_height(g);
    if (folded(g)) h = header;
    else if (!flexible(i)) h = std::clamp(*stored_height(layout, g), dock_group_min_height(g), 4000.0f);
    out.push_back({g, h});
  }
  if (!filler) return;
  const float gaps = kDockGroupGap * static_cast<float>(docked.size() - 1);
  float fixed = 0, wanted = 0, needs = 0, floors = 0;
  for (size_t i = 0; i < docked.size(); ++i) {
    if (!flexible(i)) {
      fixed += out[i].height;
      continue;
    }
    wanted += dock_group_default_height(docked[i]);
    needs += need_of(docked[i]);
    floors += floor_of(docked[i]);
  }
  // The filler takes what the others leave, so the stack ends exactly at the column's bottom.
  const auto fill = [&] {
    float others = gaps;
    for (size_t i = 0; i < out.size(); ++i)
      if (i != *filler) others += out[i].height;
    out[*filler].height = room - others;
  };
  const float share = room - gaps - fixed;
  if (share >= wanted) {
    fill();  // every flexible group its default, the filler the rest
    return;
  }
  if (share >= floors) {
    // Short of the defaults: each flexible group its need and a part of the rest in proportion to what
    // its default asks above that; short of the needs, its floor and a part of the rest in proportion
    // to what its need asks above that. The heights grow with the column, without a step.
    const bool needs_met = share >= needs;
    const float base = needs_met ? needs : floors, asked = needs_met ? wanted - needs : needs - floors;
    const float spare = share - base;
    for (size_t i = 0; i < out.size(); ++i)
      if (flexible(i)) {
        const DockGroup g = docked[i];
        const float low = needs_met ? need_of(g) : floor_of(g);
        const float high = needs_met ? dock_group_default_height(g) : need_of(g);
        out[i].height = low + (asked > 0 ? spare * (high - low) / asked : 0);
      }
    fill();
    return;
  }
  // Short of the floors: the flexible groups at their floors, the sized groups give up height towards
  // their minimum walking up from the filler, then every group towards its minimum in proportion to
  // what it has above it.
  for (size_t i = 0; i < out.size(); ++i)
    if (flexible(i)) out[i].height = floor_of(docked[i]);
  const auto expanded_total = [&] {
    float t = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (!folded(docked[i])) t += out[i].height;
    return t;
  };
  float headers = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (folded(docked[i])) headers += out[i].height;
  const float expanded_room = std::max(room - gaps - headers, 0.0f);
  float overflow = expanded_total() - expanded_room;
  for (size_t i = *filler; i-- > 0 && overflow > 0;) {
    if (flexible(i) || folded(docked[i])) continue;
    const float give = std::min(std::max(out[i].height - dock_group_min_height(docked[i]), 0.0f), overflow);
    out[i].height -= give;
    overflow -= give;
  }
  if (overflow > 0) {
    float above = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (!folded(docked[i])) above += std::max(out[i].height - dock_group_min_height(docked[i]), 0.0f);
    const float part = above > 0 ? std::min(overflow / above, 1.0f) : 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
      if (!folded(docked[i]))
        out[i].height -= part * std::max(out[i].height - dock_group_min_height(docked[i]), 0.0f);
  }
  // A column too short even for the minimums keeps them all, and the dock scrolls: a group squeezed
  // past its minimum shows none of its working rows, which no scrolling inside it brings back.
  fill();
  out[*filler].height = std::max(out[*filler].height, dock_group_min_height(docked[*filler]));
}

std::optional<DockGroup> dock_drop_target(std::span<const std::pair<DockGroup, PanelRect>> groups, DockGroup dragged,
                                          float y) {
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& [g, r] = groups[i];
    if ((r.top + r.bottom) / 2 <= y) continue;
    if (g == dragged || (i > 0 && groups[i - 1].first == dragged)) return dragged;
    return g;
  }
  return std::nullopt;
}

void drag_splitter(DockLayout& layout, std::span<const DockStackGroup> groups, size_t above, float delta) {
  if (above >= groups.size() || !std::isfinite(delta) || delta == 0) return;
  const auto expanded = [&](const DockStackGroup& g) { return !contains(layout.collapsed, g.group); };
  auto b = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(above) + 1, groups.end(), expanded);
  if (b == groups.end()) return;
  const auto filler = std::find_if(groups.rbegin(), groups.rend(), expanded);
  const DockGroup filler_group = filler->group;
  for (const DockStackGroup& g : groups)
    if (expanded(g) && g.group != filler_group && !stored_height(layout, g.group)) layout.heights[g.group] = g.height;
  const DockStackGroup& a = groups[above];
  const float min_a = dock_group_min_height(a.group), min_b = dock_group_min_height(b->group);
  const float new_a = std::clamp(a.height + delta, min_a, std::max(min_a, a.height + b->height - min_b));
  layout.heights[a.group] = new_a;
  if (b->group != filler_group) layout.heights[b->group] = std::max(b->height - (new_a - a.height), min_b);
}

}  // namespace qv::ui
