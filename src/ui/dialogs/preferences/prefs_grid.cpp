// The Preferences page's rows over the setting rules of the preferences.
#include "ui/dialogs/preferences/prefs_grid.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "prefs/pref_rules.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/toolkit/labels.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kChoiceLabels{{
    {"8", "8 Bits/Channel"},
    {"16", "16 Bits/Channel"},
    {"cm", "Centimeters"},
    {"mm", "Millimeters"},
    {"100", "100%"},
    {"200", "200%"},
    {"cpu", "CPU (no GPU acceleration)"},
    {"dx12", "DirectX 12"},
    {"gl", "OpenGL"},
    {"metal", "Metal"},
    {"vulkan", "Vulkan"},
    {"postscript", "PostScript (72 points/inch)"},
    {"traditional", "Traditional (72.27 points/inch)"},
}};

constexpr float kComboWidth = 220;
constexpr double kNoRange = 1e9;

int64_t saturated_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

std::string hex_text(const float rgb[3]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    const int b = static_cast<int>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f));
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool string_row(const std::string& full, json& v, bool noted) {
  std::string text = v.get<std::string>();
  const std::string salt = "pref-" + full;
  if (std::vector<TextChoice> entries = pref_choice_entries(full); !entries.empty()) {
    // Named for control clients as "qv-pref.{section}.{key}"; the open list's rows are the combo's own.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (noted)
      note_widget_rect("qv-pref." + full,
                       RectF{at.x, at.y, at.x + kComboWidth, at.y + ImGui::GetFrameHeight()});
    if (!choice_combo_str(salt, text, entries, kComboWidth) || text == v.get_ref<const std::string&>()) return false;
    v = std::move(text);
    return true;
  }
  if (prefs::is_color_pref(full)) {
    const std::array<uint8_t, 3> rgb = prefs::parse_hex_color(text).value_or(std::array<uint8_t, 3>{128, 128, 128});
    float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    if (!ImGui::ColorEdit3(("###" + salt).c_str(), c, ImGuiColorEditFlags_NoInputs)) return false;
    v = hex_text(c);
    return true;
  }
  std::array<char, 1024> buffer{};
  std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
  ImGui::SetNextItemWidth(260);
  if (!ImGui::InputText(("###" + salt).c_str(), buffer.data(), buffer.size())) return false;
  v = std::string(buffer.data());
  return true;
}

bool number_row(const std::string& full, json& v) {
  const auto range = prefs::pref_range(full).value_or(std::pair{-kNoRange, kNoRange});
  const std::string id = "###pref-" + full;
  ImGui::SetNextItemWidth(kComboWidth);
  if (v.is_number_float()) {
    double d = v.get<double>();
    const double lo = range.first, hi = range.second;
    if (!ImGui::DragScalar(id.c_str(), ImGuiDataType_Double, &d, 0.1f, &lo, &hi, "%.3f")) return false;
    v = std::isfinite(d) ? json(d) : json();
    return true;
  }
  // An unsigned value past the signed range reads as 0; the range's bounds saturate.
  int64_t n = v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                  ? 0
                  : v.get<int64_t>();
  const int64_t lo = saturated_i64(range.first), hi = saturated_i64(range.second);
  if (!ImGui::DragScalar(id.c_str(), ImGuiDataType_S64, &n, 1.0f, &lo, &hi)) return false;
  n = std::clamp(n, lo, hi);
  if (v.is_number_unsigned() && n >= 0) v = static_cast<uint64_t>(n);
  else v = n;
  return true;
}

}  // namespace

std::string pref_choice_label(std::string_view value) {
  for (const auto& [stored, label] : kChoiceLabels)
    if (stored == value) return std::string(label);
  return prettify_label(value);
}

std::vector<TextChoice> pref_choice_entries(std::string_view full_key) {
  std::vector<TextChoice> out;
  if (full_key == "interface.language") {
    out.emplace_back("auto", "Auto");
    for (const i18n::Language& l : i18n::languages()) out.emplace_back(std::string(l.code), std::string(l.native_name));
    return out;
  }
  for (std::string_view word : prefs::pref_choices(full_key)) out.emplace_back(std::string(word), pref_choice_label(word));
  return out;
}

std::string_view pref_unavailable_reason(std::string_view full_key) {
  const auto keys = unavailable_pref_keys();
  if (std::find(keys.begin(), keys.end(), full_key) == keys.end()) return {};
  return "VESKA keeps this setting but cannot change it here yet.";
}

bool prefs_grid_rows(std::span<const std::string> keys, std::string_view section, json& values,
                     const i18n::Language& language) {
  if (!values.is_object()) return false;
  const ThemePalette& pal = theme_palette();
  bool changed = false;
  for (const std::string& key : keys) {
    const auto it = values.find(key);
    if (it == values.end() || it->is_null() || it->is_object()) continue;
    json& v = *it;
    const std::string full = std::string(section) + "." + key;
    const std::string label(i18n::tr(prettify_label(key)));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    const std::string_view why = pref_unavailable_reason(full);
    // A setting kept but not in effect shows its own control, unavailable, with the reason on hover:
    // the stored value reads as it would be edited, and editing it would do nothing.
    const bool unavailable = !why.empty();
    json kept;
    json& edited = unavailable ? (kept = v) : v;
    ImGui::PushID(full.c_str());
    ImGui::BeginDisabled(unavailable);
    bool row_changed = false;
    if (edited.is_boolean()) {
      ImGui::TableSetColumnIndex(1);
      bool b = edited.get<bool>();
      if (translated_checkbox(b, prettify_label(key)).changed) {
        edited = b;
        row_changed = true;
      }
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(pal.text_secondary));
      ImGui::TextUnformatted(label.c_str());
      ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(1);
      if (edited.is_number()) {
        row_changed = number_row(full, edited);
      } else if (edited.is_string()) {
        row_changed = string_row(full, edited, !unavailable);
      } else if (edited.is_array()) {
        muted_label(i18n::tr_plural(language, edited.size(), "{n} item", "{n} items"));
        if (!edited.empty()) {
          ImGui::SameLine();
          if (ImGui::SmallButton(std::string(i18n::tr("Clear")).c_str())) {
            edited = json::array();
            row_changed = true;
          }
        }
      }
    }
    ImGui::EndDisabled();
    if (unavailable && ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()))
      ImGui::SetTooltip("%s", std::string(i18n::tr(why)).c_str());
    if (!unavailable) changed |= row_changed;
    ImGui::PopID();
  }
  return changed;
}

bool gpu_backend_reset_row(json& performance, const i18n::Language& language) {
  // The page may show another language than the window's.
  const auto text = [&](std::string_view english) {
    return i18n::catalog_lookup(i18n::catalog(language).plain, english).value_or(english);
  };
  const auto it = performance.is_object() ? performance.find("gpuBackend") : performance.end();
  const bool automatic = performance.is_object() && it != performance.end() && it->is_string() &&
                         it->get_ref<const std::string&>() == "auto";
  bool changed = false;
  ImGui::BeginDisabled(automatic);
  const std::string label = std::string(text("Reset GPU Backend")) + "###prefs.gpuReset";
  if (ImGui::Button(label.c_str()) && !automatic) {
    if (!performance.is_object()) performance = json::object();
    performance["gpuBackend"] = "auto";
    changed = true;
  }
  ImGui::EndDisabled();
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  note_widget_rect("qv-prefs.gpuReset", RectF{lo.x, lo.y, hi.x, hi.y});
  if (automatic && ImGui::IsMouseHoveringRect(lo, hi))
    ImGui::SetTooltip("%s", std::string(text("The GPU back end is already chosen automatically.")).c_str());
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, ImGui::GetFontSize(), theme_palette().text_faint,
             text("Applies at next launch."));
  return changed;
}

}  // namespace qv::ui
