#include "ui/dialogs/option_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

bool param_combo(std::string_view salt, json& fields, std::string_view key, std::span<const StaticChoice> choices,
                 float width) {
  const std::string current = json_get_str_or(fields, key, choices.empty() ? std::string_view() : choices.front().first);
  // The table's own text, so a value outside it shows "—" and stays as it is until a pick.
  std::string_view shown = current;
  if (!choice_combo_static(salt, shown, choices, width)) return false;
  if (fields.is_object()) fields[std::string(key)] = std::string(shown);
  return true;
}

bool param_checkbox(json& fields, std::string_view key, std::string_view label, bool fallback) {
  bool value = fallback;
  if (fields.is_object())
    if (auto it = fields.find(key); it != fields.end() && it->is_boolean()) value = it->get<bool>();
  const Response r = translated_checkbox(value, i18n::tr(label));
  if (fields.is_object()) fields[std::string(key)] = value;
  return r.changed;
}

double rounded_to(double value, int decimals) {
  const double scale = std::pow(10.0, std::clamp(decimals, 0, 6));
  return std::round(value * scale) / scale;
}

void param_number_row(json& fields, std::string_view key, std::string_view label, ValueRange range,
                      std::string_view unit, double fallback, int decimals) {
  double v = fallback;
  if (fields.is_object())
    if (auto it = fields.find(key); it != fields.end() && it->is_number()) v = it->get<double>();
  if (!std::isfinite(v)) v = fallback;
  float value = static_cast<float>(std::clamp(v, static_cast<double>(range.min), static_cast<double>(range.max)));
  ImGui::AlignTextToFramePadding();
  const std::string text(i18n::tr(label));
  ImGui::TextUnformatted(text.c_str());
  ImGui::SameLine();
  const std::string salt = "param-" + std::string(key);
  (void)numeric_unit_field(value, range, unit, 64, salt);
  note_last_item_rect("qv-" + salt);
  if (fields.is_object()) {
    const double out = rounded_to(static_cast<double>(value), decimals);
    fields[std::string(key)] = std::isfinite(out) ? json(out) : json(nullptr);
  }
}

}  // namespace qv::ui
