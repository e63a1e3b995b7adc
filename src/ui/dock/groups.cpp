#include "ui/dock/groups.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::ui {

float dock_group_min_height(DockGroup g) { return g == DockGroup::Layers ? 140.0f : 80.0f; }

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

constexpr std::array<float, kDockGroupCount> kDefaultHeights = {190, 250, 270, 210, 200, 320};
constexpr std::array<float, kDockGroupCount> kShrinkFloors = {130, 160, 160, 140, 130, 200};

size_t index(DockGroup g) { return static_cast<size_t>(g); }

std::optional<float> stored_height(const DockLayout& l, DockGroup g) {
  const auto it = l.heights.find(g);
  if (it == l.heights.end() || !std::isfinite(it->second)) return std::nullopt;
  return it->second;
}

}  // namespace

float dock_group_default_height(DockGroup g) { return kDefaultHeights[index(g)]; }
float dock_group_shrink_floor(DockGroup g) { return kShrinkFloors[index(g)]; }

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
                                          float available, float header) {
  std::vector<DockStackGroup> out;
  group_heights(layout, docked, available, header, out);
  return out;
}

void group_heights(const DockLayout& layout, std::span<const DockGroup> docked, float available, float header,
                   std::vector<DockStackGroup>& out) {
  const float room = std::isfinite(available) ? std::max(available, 0.0f) : 0.0f;
  const auto folded = [&](DockGroup g) { return contains(layout.collapsed, g); };
  std::optional<size_t> filler;
  for (size_t i = 0; i < docked.size(); ++i)
    if (!folded(docked[i])) filler = i;
  out.clear();
  out.reserve(docked.size());
  for (size_t i = 0; i < docked.size(); ++i) {
    const DockGroup g = docked[i];
    float h = dock_group_default_height(g);
    if (folded(g)) h = header;
    else if (filler == i) h = 0;
    else if (const std::optional<float> s = stored_height(layout, g)) h = std::clamp(*s, dock_group_min_height(g), 4000.0f);
    out.push_back({g, h});
  }
  if (!filler) return;
  const bool layers = docked[*filler] == DockGroup::Layers;
  const float gaps = kDockGroupGap * static_cast<float>(docked.size() - 1);
  const auto sum = [&] {
    float t = 0;
    for (const DockStackGroup& g : out) t += g.height;
    return t;
  };
  // Walks up from the group above the filler, each group giving up height down to its floor.
  const auto shrink = [&](float overflow, bool unstored_only, auto floor_of) {
    for (size_t i = *filler; i-- > 0 && overflow > 0;) {
      DockStackGroup& g = out[i];
      if (folded(g.group) || (unstored_only && stored_height(layout, g.group))) continue;
      const float give = std::min(std::max(g.height - floor_of(g.group), 0.0f), overflow);
      g.height -= give;
      overflow -= give;
    }
  };
  shrink(sum() + gaps + (layers ? 500.0f : 80.0f) - room, true, dock_group_shrink_floor);
  const float filler_min = dock_group_min_height(docked[*filler]);
  shrink(sum() + gaps + filler_min - room, false, dock_group_min_height);
  out[*filler].height = std::max(room - sum() - gaps, filler_min);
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
