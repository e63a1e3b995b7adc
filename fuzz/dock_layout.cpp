// A stored dock layout (JSON text up to the first zero byte) and what the rest of the bytes ask of it:
// an available height, a splitter drag and a list of queued actions. The effective order always holds
// each of the six groups exactly once, and every height the layout gives is finite and not negative.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "base/json_text.hpp"
#include "ui/dock/groups.hpp"
#include "ui/dock/tab_strip.hpp"
#include "ui/state/layout_records.hpp"

using namespace qv;

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  template <class T>
  T take() {
    T v{};
    const size_t k = std::min(sizeof(T), n);
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

void check_order(const ui::DockLayout& l) {
  const std::vector<ui::DockGroup> order = ui::effective_group_order(l);
  if (order.size() != ui::kDockGroupCount) std::abort();
  for (size_t g = 0; g < ui::kDockGroupCount; ++g)
    if (std::count(order.begin(), order.end(), static_cast<ui::DockGroup>(g)) != 1) std::abort();
}

void check_heights(const std::vector<ui::DockStackGroup>& heights, size_t docked) {
  if (heights.size() != docked) std::abort();
  for (const ui::DockStackGroup& g : heights)
    if (!std::isfinite(g.height) || g.height < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text = zero ? static_cast<size_t>(zero - data) : size;
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), text));
  if (!parsed) return 0;
  auto read = ui::dock_layout_from_json(*parsed);
  if (!read) return 0;
  ui::UiState ui;
  ui.dock_layout = std::move(*read);
  Bytes rest{data + text, size - text};
  if (rest.n) rest.take<uint8_t>();  // the zero byte
  const uint8_t shown = rest.take<uint8_t>();
  for (size_t g = 0; g < ui::kDockGroupCount; ++g)
    ui::dock_group_shown(ui.panels, static_cast<ui::DockGroup>(g)) = (shown >> g) & 1;

  check_order(ui.dock_layout);
  const auto docked_list = [&] {
    std::vector<ui::DockGroup> docked;
    for (ui::DockGroup g : ui::effective_group_order(ui.dock_layout))
      if (ui::dock_group_shown(ui.panels, g) && !ui.dock_layout.floating.contains(g)) docked.push_back(g);
    return docked;
  };
  const std::vector<ui::DockGroup> docked = docked_list();
  const float available = rest.take<float>(), header = (rest.take<uint8_t>() & 1) ? 28.0f : 40.0f;
  std::vector<ui::DockStackGroup> heights = ui::group_heights(ui.dock_layout, docked, available, header);
  check_heights(heights, docked.size());

  // One splitter drag, then the heights again.
  const uint8_t above = rest.take<uint8_t>();
  ui::drag_splitter(ui.dock_layout, heights, above, rest.take<float>());
  check_heights(ui::group_heights(ui.dock_layout, docked, available, header), docked.size());

  // Queued actions, applied as the dock applies them at the end of a frame.
  std::vector<ui::DockAction> actions;
  while (rest.n >= 3 && actions.size() < 64) {
    const uint8_t kind = rest.take<uint8_t>() % 4, group = rest.take<uint8_t>() % ui::kDockGroupCount,
                  target = rest.take<uint8_t>();
    ui::DockAction a{static_cast<ui::DockAction::Kind>(kind), static_cast<ui::DockGroup>(group)};
    if (target < ui::kDockGroupCount) a.target = static_cast<ui::DockGroup>(target);
    a.x = rest.take<float>();
    a.y = rest.take<float>();
    actions.push_back(a);
  }
  ui::apply_dock_actions(ui, actions);
  check_order(ui.dock_layout);
  // A group that floats shows its body, whatever it was before.
  const auto floated = static_cast<ui::DockGroup>(shown % ui::kDockGroupCount);
  const ui::DockAction lift{ui::DockAction::Kind::FloatGroup, floated, std::nullopt, available, available};
  ui::apply_dock_actions(ui, std::span(&lift, 1));
  if (std::count(ui.dock_layout.collapsed.begin(), ui.dock_layout.collapsed.end(), floated)) std::abort();
  check_order(ui.dock_layout);
  const std::vector<ui::DockGroup> after = docked_list();
  check_heights(ui::group_heights(ui.dock_layout, after, available, header), after.size());
  // What the layout writer keeps reads back.
  auto again = ui::dock_layout_from_json(ui::serialize_dock_layout(ui.dock_layout));
  if (!again) std::abort();
  return 0;
}
