#include "ui/panels/layers/layer_controls.hpp"

#include <imgui.h>

#include <cmath>
#include <string>
#include <string_view>

#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kAdjustmentPrefix = "layer.newAdjustmentLayer.";
constexpr std::string_view kEllipsis = "\u2026";
constexpr float kFieldWidth = 66;

struct FillEntry {
  std::string_view id, label;
};
constexpr FillEntry kFillEntries[] = {
    {"layer.newFillLayer.solidColor", "Solid Color…"},
    {"layer.newFillLayer.gradient", "Gradient…"},
};

// The number of the press a field's change belongs to, 0 for a frame without press or change. Only one
// widget is held at a time, so one record of the held field serves both fields; the frame a field is let
// go still belongs to its press, and a change while nothing holds the field is a press of its own.
uint64_t press_of(const Response& field) {
  static uint64_t presses = 0, held_press = 0;
  static uint32_t held = 0;
  if (field.pressed && held != field.id) {
    held = field.id;
    held_press = ++presses;
  }
  if (held == field.id) {
    if (!field.pressed) held = 0;
    return held_press;
  }
  return field.changed ? ++presses : 0;
}

// Whether a change of a press is new. A text entry puts its text back into the field in every frame the
// field shows another value, and so reports the same change again until the layer has taken it; a
// command that failed is not sent again for it.
bool new_change(uint64_t press, float value) {
  static uint64_t sent_press = 0;
  static float sent_value = 0;
  if (press == sent_press && value == sent_value) return false;
  sent_press = press;
  sent_value = value;
  return true;
}

void percent_field(uint64_t layer, float opacity, std::string_view key, PendingCommands& pending,
                   std::string_view caption) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  thread_local std::string salt_buffer;
  const std::string_view salt = join_id(salt_buffer, {"qv-layers-", key});
  // Right to left: the field at the row's end, the caption before it, both centred on the field's height.
  float shown = opacity * 100;
  ImGui::SetCursorScreenPos(ImVec2(right - kFieldWidth, start.y));
  const Response field = numeric_unit_field(shown, ValueRange{0, 100}, "%", kFieldWidth, salt);
  note_widget_rect(salt, field.rect);
  const uint64_t press = press_of(field);
  if (field.changed && new_change(press, shown)) {
    const double value = static_cast<double>(shown) / 100.0;
    pending.emplace_back("layer.setProps",
                         nlohmann::json{{"layer", layer},
                                        {std::string(key), std::isfinite(value) ? nlohmann::json(value) : nlohmann::json()},
                                        {"coalesce", std::string(salt) + ":" + std::to_string(press)}});
  }
  const ImVec2 size = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size());
  const float row = field.rect.y1 - field.rect.y0;
  ImGui::SetCursorScreenPos(
      ImVec2(right - kFieldWidth - ImGui::GetStyle().ItemSpacing.x - size.x, start.y + (row - size.y) / 2));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_secondary));
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::PopStyleColor();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row));
  ImGui::Dummy(ImVec2(0, 0));
}

// A menu row that queues its command; a command the catalogue lacks is shown unavailable with its name,
// and, given the menus' state, one that cannot run now with the menus' reason.
void menu_command_row(std::string_view id, std::string_view label, bool registered, const MenuState* menus,
                      PendingCommands& pending) {
  CommandRow row{true, {}};
  if (!registered)
    row = {false, [id] { return needs_command_text(id); }};
  else if (menus)
    row = command_row(*menus, id);
  const std::string text = std::string(label) + "##" + std::string(id);
  if (menu_item(text.c_str(), nullptr, false, row.enabled, row.why))
    pending.emplace_back(std::string(id), nlohmann::json::object());
  note_last_item_rect("qv-new-fill:" + std::string(id));
}

}  // namespace

ActiveLayerValues active_layer_values(const doc::Layer& layer) {
  return {layer.id, layer.opacity, layer.fill_opacity};
}

void layer_opacity_field(const ActiveLayerValues& layer, PendingCommands& pending, std::string_view caption) {
  percent_field(layer.id, layer.opacity, "opacity", pending, caption);
}

void layer_fill_field(const ActiveLayerValues& layer, PendingCommands& pending, std::string_view caption) {
  percent_field(layer.id, layer.fill_opacity, "fill", pending, caption);
}

std::vector<std::pair<std::string, std::string>> new_adjustment_entries(const engine::Catalogue& catalogue) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const engine::CommandSpec& spec : catalogue.commands) {
    if (!spec.id.starts_with(kAdjustmentPrefix)) continue;
    std::string_view label = spec.label;
    while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
    out.emplace_back(spec.id, std::string(label));
  }
  return out;
}

void new_fill_adjustment_menu(const engine::Catalogue& catalogue, PendingCommands& pending, const MenuState* menus) {
  reserve_content_width(190);
  // The catalogue's labels are shown as stored, untranslated.
  for (const auto& [id, label] : new_adjustment_entries(catalogue)) menu_command_row(id, label, true, menus, pending);
  ImGui::Separator();
  for (const FillEntry& e : kFillEntries)
    menu_command_row(e.id, i18n::tr(e.label), engine::find_command_spec(catalogue, e.id) != nullptr, menus, pending);
}

}  // namespace qv::ui
