/*
 * Draws the three rows above the layer list and turns clicks in them into data. The kind row edits
 * the filter list it is given on the spot, while the blend and lock rows leave the layer alone and
 * append "layer.setProps" entries for it. Both button rows are built from constant tables whose
 * keys double as widget ids and as the filter entry or lock name. The opacity and fill fields come
 * from layer_controls, fed with a fresh copy of the layer's values in each frame.
 */
#include "ui/panels/layers/layer_header.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "color/blend.hpp"
#include "doc/layer.hpp"
#include "i18n/i18n.hpp"
#include "ui/panels/layers/layer_controls.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kSetProps = "layer.setProps";
// Only reserves room here: the fields take their width from layer_controls.cpp's own constant of
// this name, so the two must stay equal or the combo and captions are laid out for the wrong
// space.
constexpr float kFieldWidth = 66;  // the opacity and fill fields

constexpr LayerHeaderToggle kKinds[] = {
    {"pixel", "image", "Filter for pixel layers"},
    {"adjustment", "contrast", "Filter for adjustment layers"},
    {"type", "type", "Filter for type layers"},
    {"shape", "square", "Filter for shape layers"},
    {"smart", "app-window", "Filter for smart objects"},
};
// The keys must be ones that `layer_lock_on` compares with, since it answers false for others;
// they are also sent as member names inside "locks".
constexpr LayerHeaderToggle kLocks[] = {
    {"transparency", "grid-3x3", "Lock transparent pixels"},
    {"pixels", "brush", "Lock image pixels"},
    {"position", "move", "Lock position"},
    {"artboard", "scan", "Prevent auto-nesting in and out of Artboards and Frames"},
    {"all", "lock", "Lock all"},
};

// The blend modes by their display names, which "layer.setProps" takes as "blend": every mode for a
// group, all but Pass Through for any other layer, where it means nothing.
std::span<const StaticChoice> blend_choices(bool group) {
  // Built once, indexed like the blend enum; static storage keeps the returned span valid after
  // the call.
  static const std::array<StaticChoice, color::kBlendModeCount> all = [] {
    std::array<StaticChoice, color::kBlendModeCount> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = {color::blend_mode_display_name(i), color::blend_mode_display_name(i)};
    return out;
  }();
  // Leaving out the first entry removes Pass Through only as long as that mode has index 0.
  return group ? std::span<const StaticChoice>(all) : std::span<const StaticChoice>(all).subspan(1);
}

}  // namespace

std::span<const LayerHeaderToggle> layer_kind_toggles() { return kKinds; }
std::span<const LayerHeaderToggle> layer_lock_toggles() { return kLocks; }

void toggle_layer_kind(std::vector<std::string>& filter, std::string_view kind) {
  if (std::find(filter.begin(), filter.end(), kind) != filter.end())
    std::erase(filter, kind);
  else
    filter.emplace_back(kind);
}

// Each key reads its own flag alone: with just `all` set, "pixels" still answers false and its
// button looks off.
bool layer_lock_on(const doc::Locks& locks, std::string_view key) {
  if (key == "transparency") return locks.transparency;
  if (key == "pixels") return locks.pixels;
  if (key == "position") return locks.position;
  if (key == "artboard") return locks.artboard;
  if (key == "all") return locks.all;
  return false;
}

void layer_kind_filter_row(std::vector<std::string>& filter) {
  const ThemePalette& p = theme_palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  // The "Kind" box only labels the buttons: it takes no input.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(64, 22));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float radius = std::round(p.corner_radius);
  dl->AddRectFilled(at, ImVec2(at.x + 64, at.y + 22), toolkit_colour(p.control_fill), radius);
  dl->AddRect(at, ImVec2(at.x + 64, at.y + 22), toolkit_colour(p.control_border), radius, 0, 1);
  // The icon is 11 points wide and centred 11 points in and down, so its corner lies 5.5 points
  // from the box's.
  paint_icon("search", at.x + 11 - 5.5f, at.y + 11 - 5.5f, 11, p.text_faint);
  const std::string_view kind = i18n::tr("Kind");
  const float size = 11.5f;
  dl->AddText(ImGui::GetFont(), size, ImVec2(at.x + 22, at.y + (22 - size) / 2), toolkit_colour(p.text_secondary),
              kind.data(), kind.data() + kind.size());
  ImGui::SameLine(0, 4);
  thread_local std::string salt;
  for (const LayerHeaderToggle& k : kKinds) {
    // Read before the click is handled, so the button shows its new state from the next frame on.
    const bool on = std::find(filter.begin(), filter.end(), k.key) != filter.end();
    // A button's id is its icon's name, which the footer's buttons share ("contrast"): each has its own.
    const std::string_view name = join_id(salt, {"qv-layers-kind.", k.key});
    ImGui::PushID(name.data(), name.data() + name.size());
    const Response r = icon_toggle_button(k.icon, 22, on, k.tooltip);
    ImGui::PopID();
    note_widget_rect(name, r.rect);
    if (r.clicked) toggle_layer_kind(filter, k.key);
    ImGui::SameLine();
  }
  // Ends the line that the last button's SameLine left open; otherwise the next row would start
  // beside it.
  ImGui::NewLine();
  ImGui::PopStyleVar();
}

void layer_blend_row_scope(const doc::Layer& layer, bool background, bool pro_layout, PendingCommands& pending) {
  ImGui::BeginDisabled(background);
  const std::string_view caption = i18n::tr(pro_layout ? "Opacity:" : "Opacity");
  const float caption_width = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size()).x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The combo gets what the field, caption and gaps leave, but at least 60 points: 300 - 66 - 50 -
  // 3 * 8 = 160, while a 180-point row would give 40 and so gets 60.
  const float width = std::max(ImGui::GetContentRegionAvail().x - kFieldWidth - caption_width - 3 * spacing, 60.0f);
  const bool group = std::holds_alternative<doc::GroupContent>(layer.content);
  // Clamped so that a blend value beyond the table shows the last mode instead of reading past the
  // names.
  const size_t index = std::min<size_t>(static_cast<size_t>(layer.blend), color::kBlendModeCount - 1);
  std::string_view blend = color::blend_mode_display_name(index);
  const std::string_view before = blend;
  // Picking the mode the layer already has queues nothing.
  if (choice_combo_static("qv-layers-blend", blend, blend_choices(group), width) && blend != before)
    pending.emplace_back(std::string(kSetProps), nlohmann::json{{"layer", layer.id}, {"blend", std::string(blend)}});
  note_last_item_rect("qv-layers-blend");
  ImGui::SameLine();
  layer_opacity_field(active_layer_values(layer), pending, caption);
  ImGui::EndDisabled();
}

void layer_lock_fill_row(const doc::Layer& layer, bool background, bool pro_layout, PendingCommands& pending) {
  const std::string_view lock = i18n::tr(pro_layout ? "Lock:" : "Lock");
  const std::string_view fill = i18n::tr(pro_layout ? "Fill:" : "Fill");
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float lock_width = ImGui::CalcTextSize(lock.data(), lock.data() + lock.size()).x;
  const float fill_width = ImGui::CalcTextSize(fill.data(), fill.data() + fill.size()).x;
  // A narrow panel drops the caption, never a button or the field.
  if (lock_width + 100 + fill_width + kFieldWidth + 2 * spacing <= ImGui::GetContentRegionAvail().x) {
    muted_label(lock);
    ImGui::SameLine();
  }
  // The buttons touch, which the 100 points (five times 20) above count on. This is popped before
  // the fill field, whose caption is placed with the normal spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  thread_local std::string salt;
  for (const LayerHeaderToggle& l : kLocks) {
    const bool on = layer_lock_on(layer.locks, l.key);
    const std::string_view name = join_id(salt, {"qv-layers-lock.", l.key});
    ImGui::PushID(name.data(), name.data() + name.size());
    const Response r = icon_toggle_button(l.icon, 20, on, l.tooltip);
    ImGui::PopID();
    note_widget_rect(name, r.rect);
    // Only the clicked lock is named, for example {"locks": {"pixels": true}} when it was off.
    if (r.clicked)
      pending.emplace_back(std::string(kSetProps),
                           nlohmann::json{{"layer", layer.id}, {"locks", {{std::string(l.key), !on}}}});
    ImGui::SameLine();
  }
  ImGui::PopStyleVar();
  ImGui::BeginDisabled(background);
  layer_fill_field(active_layer_values(layer), pending, fill);
  ImGui::EndDisabled();
}

}  // namespace qv::ui
