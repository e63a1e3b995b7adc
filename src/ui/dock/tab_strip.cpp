#include "ui/dock/tab_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dock/groups.hpp"
#include "ui/dock/panels.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

constexpr float kMoreButton = 18;

float width_or_zero(float w) { return std::isfinite(w) && w > 0 ? w : 0.0f; }

struct StripStyle {
  float added, minimum, margin, hover;
  bool compact;
};
constexpr StripStyle kCompact = {22, 40, 22.0f / 3.0f, 0.4f, true};
constexpr StripStyle kFramed = {20, 44, 20.0f / 3.0f, 0.6f, false};

// The caption cut to `limit` points with an ellipsis when it is wider.
std::string elided(const std::string& text, float limit) {
  limit = std::max(limit, 1.0f);
  if (ImGui::CalcTextSize(text.c_str()).x <= limit) return text;
  const std::string ellipsis = "\u2026";
  std::string cut = text;
  while (!cut.empty()) {
    size_t n = cut.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;  // whole characters only
    cut.resize(n);
    if (ImGui::CalcTextSize((cut + ellipsis).c_str()).x <= limit) break;
  }
  return cut + ellipsis;
}

TabStripOutput tab_strip(const StripStyle& style, std::string_view strip_id, RectF rect, float right_limit,
                         std::span<const std::string_view> captions, uint64_t& active, bool collapsed) {
  TabStripOutput out;
  if (captions.empty()) return out;
  const uint64_t read = active;
  std::vector<std::string> labels;
  std::vector<float> natural;
  for (std::string_view c : captions) {
    labels.emplace_back(i18n::tr(c));
    natural.push_back(ImGui::CalcTextSize(labels.back().c_str()).x + style.added);
  }
  const TabFit fit = fit_tabs(natural, read, right_limit - rect.x0, style.minimum);
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushID(std::string(strip_id).c_str());
  float x = rect.x0;
  for (const auto& [tab, w] : fit.shown) {
    const RectF slot{x, rect.y0, x + w, rect.y1};
    x += w;
    out.tabs.emplace_back(tab, slot);
    ImGui::SetCursorScreenPos(ImVec2(slot.x0, slot.y0));
    ImGui::PushID("tab");
    ImGui::PushID(static_cast<int>(tab));
    const bool clicked = ImGui::InvisibleButton("##t", ImVec2(std::max(w, 1.0f), std::max(rect.y1 - rect.y0, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopID();
    if (clicked) active = tab;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.double_clicked = true;
    const bool is_active = tab == read && !(style.compact && collapsed);
    Rgba8 text = style.compact ? p.text_faint : p.text_secondary;
    const float painted_right = style.compact ? slot.x1 : std::max(slot.x1 - 2, slot.x0);
    if (is_active) {
      dl->AddRectFilled(ImVec2(slot.x0, slot.y0), ImVec2(painted_right, slot.y1),
                        toolkit_colour(style.compact ? p.control_fill : p.control_active),
                        style.compact ? 3.0f : p.corner_radius,
                        style.compact ? (tab == 0 ? ImDrawFlags_RoundCornersTopLeft : ImDrawFlags_RoundCornersNone)
                                      : ImDrawFlags_RoundCornersAll);
      text = p.text;
    } else if (hovered) {
      dl->AddRectFilled(ImVec2(slot.x0, slot.y0), ImVec2(painted_right, slot.y1),
                        toolkit_colour(scale_color(p.control_fill, style.hover)), style.compact ? 0.0f : p.corner_radius);
      text = p.text_secondary;
    }
    const std::string& full = labels[tab];
    const std::string shown = elided(full, w - style.margin);
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    dl->AddText(ImVec2((slot.x0 + painted_right - size.x) / 2, (slot.y0 + slot.y1 - size.y) / 2), toolkit_colour(text),
                shown.c_str());
    if (hovered && shown != full) ImGui::SetTooltip("%s", full.c_str());
  }
  if (!fit.overflow.empty()) {
    const RectF slot{x, rect.y0, x + kMoreButton, rect.y1};
    out.more_button = slot;
    ImGui::SetCursorScreenPos(ImVec2(slot.x0, slot.y0));
    const bool clicked = ImGui::InvisibleButton("##more", ImVec2(kMoreButton, std::max(rect.y1 - rect.y0, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      dl->AddRectFilled(ImVec2(slot.x0 + 1, slot.y0 + 3), ImVec2(slot.x1 - 1, slot.y1 - 3),
                        toolkit_colour(scale_color(p.control_fill, 0.6f)), p.corner_radius);
      ImGui::SetTooltip("%s", std::string(i18n::tr("More panels")).c_str());
    }
    paint_icon("chevrons-right", slot.x0 + 3, (slot.y0 + slot.y1) / 2 - 6, 12, hovered ? p.text : p.text_secondary);
    if (clicked) ImGui::OpenPopup("##morePanels");
    if (ImGui::BeginPopup("##morePanels")) {
      ImGui::Dummy(ImVec2(140, 0));
      for (uint64_t tab : fit.overflow) {
        if (tab >= captions.size()) continue;
        ImGui::PushID(static_cast<int>(tab));
        if (ImGui::Selectable(labels[tab].c_str(), false, 0, ImVec2(140, 0))) active = tab;
        ImGui::PopID();
      }
      ImGui::EndPopup();
    }
  }
  ImGui::PopID();
  return out;
}

}  // namespace

std::vector<std::pair<uint64_t, float>> squeeze_tab_widths(std::span<const float> natural,
                                                           std::span<const uint64_t> tabs, float available,
                                                           float minimum) {
  minimum = std::max(width_or_zero(minimum), 0.0f);
  available = width_or_zero(available);
  const auto nat = [&](uint64_t t) { return t < natural.size() ? width_or_zero(natural[t]) : 0.0f; };
  std::vector<std::pair<uint64_t, float>> out;
  float sum = 0, widest = 0;
  for (uint64_t t : tabs) {
    sum += nat(t);
    widest = std::max(widest, nat(t));
  }
  if (sum <= available) {
    for (uint64_t t : tabs) out.emplace_back(t, nat(t));
    return out;
  }
  const auto capped = [&](uint64_t t, float cap) { return std::min(nat(t), std::max(cap, std::min(nat(t), minimum))); };
  float low = minimum, high = std::max(minimum, widest);
  for (int i = 0; i < 32; ++i) {
    const float mid = (low + high) * 0.5f;
    float total = 0;
    for (uint64_t t : tabs) total += capped(t, mid);
    (total <= available ? low : high) = mid;
  }
  for (uint64_t t : tabs) out.emplace_back(t, capped(t, low));
  return out;
}

TabFit fit_tabs(std::span<const float> natural, uint64_t active, float available, float minimum) {
  TabFit fit;
  if (natural.empty()) return fit;
  available = width_or_zero(available);
  minimum = width_or_zero(minimum);
  std::vector<uint64_t> all(natural.size());
  float sum = 0, costs = 0;
  for (uint64_t t = 0; t < natural.size(); ++t) {
    all[t] = t;
    sum += width_or_zero(natural[t]);
    costs += std::min(width_or_zero(natural[t]), minimum);
  }
  if (sum <= available || costs <= available) {
    fit.shown = squeeze_tab_widths(natural, all, available, minimum);
    return fit;
  }
  const float space = std::max(available - kMoreButton, 0.0f);
  const uint64_t first = std::min<uint64_t>(active, natural.size() - 1);
  const auto cost = [&](uint64_t t) { return std::min(width_or_zero(natural[t]), minimum); };
  std::vector<bool> taken(natural.size(), false);
  taken[first] = true;
  float running = cost(first);
  for (uint64_t t = 0; t < natural.size(); ++t) {
    if (t == first || running + cost(t) > space) continue;
    taken[t] = true;
    running += cost(t);
  }
  std::vector<uint64_t> shown;
  for (uint64_t t = 0; t < natural.size(); ++t) (taken[t] ? shown : fit.overflow).push_back(t);
  fit.shown = squeeze_tab_widths(natural, shown, space, minimum);
  if (running > space)
    for (auto& [t, w] : fit.shown)
      if (t == first) w = space;
  return fit;
}

TabStripOutput compact_tab_strip(std::string_view strip_id, RectF rect, float right_limit,
                                 std::span<const std::string_view> captions, uint64_t& active, bool collapsed) {
  return tab_strip(kCompact, strip_id, rect, right_limit, captions, active, collapsed);
}

TabStripOutput framed_tab_strip(std::string_view strip_id, RectF rect, std::span<const std::string_view> captions,
                                uint64_t& active) {
  return tab_strip(kFramed, strip_id, rect, rect.x1, captions, active, false);
}

std::vector<GroupMenuEntry> group_menu_entries(DockGroup group, bool collapsed, std::span<const DockGroup> docked,
                                               bool locked, float header_x, float header_y) {
  using K = DockAction::Kind;
  const auto at = std::find(docked.begin(), docked.end(), group);
  const size_t p = at == docked.end() ? 0 : static_cast<size_t>(at - docked.begin());
  std::optional<DockGroup> up, down;
  if (p > 0) up = docked[p - 1];
  if (p + 2 < docked.size()) down = docked[p + 2];
  return {
      {collapsed ? "Expand Panel Group" : "Collapse Panel Group", true, {K::ToggleCollapse, group}},
      {"Move Group Up", p > 0 && !locked, {K::MoveGroup, group, up}},
      {"Move Group Down", p + 1 < docked.size() && !locked, {K::MoveGroup, group, down}},
      {"Float Panel Group", !locked, {K::FloatGroup, group, std::nullopt, header_x - 320, header_y}},
      {"Close Tab Group", true, {K::CloseGroup, group}},
  };
}

void group_menu(AppState& state, DockGroup group, uint64_t active_tab, bool collapsed,
                std::span<const DockGroup> docked, RectF header, std::vector<DockAction>& actions) {
  ImGui::Dummy(ImVec2(170, 0));
  if (group_menu_has_layers_entries(dock_group_tabs(group), active_tab)) {
    state.panel_bodies.layers_menu(state);
    ImGui::Separator();
  }
  const std::vector<GroupMenuEntry> entries =
      group_menu_entries(group, collapsed, docked, state.ui.workspace_locked, header.x0, header.y0);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 == entries.size()) ImGui::Separator();
    const GroupMenuEntry& e = entries[i];
    if (ImGui::MenuItem(std::string(i18n::tr(e.label)).c_str(), nullptr, false, e.enabled)) actions.push_back(e.action);
  }
}

void apply_dock_actions(UiState& ui, std::span<const DockAction> actions) {
  DockLayout& l = ui.dock_layout;
  for (const DockAction& a : actions) {
    switch (a.kind) {
      case DockAction::Kind::ToggleCollapse:
        if (std::find(l.collapsed.begin(), l.collapsed.end(), a.group) != l.collapsed.end()) std::erase(l.collapsed, a.group);
        else l.collapsed.push_back(a.group);
        break;
      case DockAction::Kind::CloseGroup: dock_group_shown(ui.panels, a.group) = false; break;
      case DockAction::Kind::MoveGroup: move_group_before(l, a.group, a.target); break;
      case DockAction::Kind::FloatGroup: l.floating[a.group] = {a.x, a.y}; break;
    }
  }
}


bool group_menu_has_layers_entries(std::span<const std::string_view> tabs, uint64_t active_tab) {
  return active_tab < tabs.size() && tabs[active_tab] == "Layers";
}

}  // namespace qv::ui
