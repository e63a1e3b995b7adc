#include "ui/dialogs/form.hpp"

#include <imgui.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/toolkit/labels.hpp"

namespace qv::ui {

using nlohmann::json;

json new_document_fields() {
  return {{"name", "Untitled-1"}, {"width", 1920}, {"height", 1080},
          {"mode", "rgb"},        {"depth", 8},    {"background", "white"}};
}

std::string humanize_key(std::string_view key) {
  // A text that holds a space is words already ("Color Burn", "Linear Dodge (Add)"): only its first
  // letter is raised, so no capital gains a second space before it.
  if (key.find(' ') == std::string_view::npos) return prettify_label(key);
  std::string out;
  size_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(key.data()), i, key.size(), c);
  if (c < 0) return std::string(key);
  icu::UnicodeString u(c);
  u.toUpper();
  u.toUTF8String(out);
  out.append(key.substr(i));
  return out;
}

std::vector<std::string> form_row_keys(const json& fields) {
  std::vector<std::string> keys;
  if (!fields.is_object()) return keys;
  for (const auto& [key, value] : fields.items())
    if (!key.starts_with("__")) keys.push_back(key);
  return keys;
}

std::string form_value_summary(const json& value) {
  constexpr size_t kMaxEntries = 16, kMaxBytes = 120;
  if (value.is_array() && value.size() > kMaxEntries)
    return i18n::tr_format("{count} items", {{"count", std::to_string(value.size())}});
  if (value.is_object() && value.size() > kMaxEntries)
    return i18n::tr_format("{count} keys", {{"count", std::to_string(value.size())}});
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= kMaxBytes) return text;
  size_t cut = kMaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text.append("\u2026");
}

std::string form_float_text(double value) {
  if (!std::isfinite(value)) return {};
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

std::optional<double> form_float_from_text(std::string_view text) {
  const std::string_view typed = base::trim_unicode_space(text);
  double read = 0;
  const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), read);
  if (typed.empty() || ec != std::errc() || end != typed.data() + typed.size() || !std::isfinite(read))
    return std::nullopt;
  return read;
}

json form_submission(const OpenDialog& dialog) {
  json params = dialog_fields_to_params(dialog.fields);
  // The joined keyword text loses keywords that hold "; " and elements that are not text: unless the
  // user edited it, the stored list stays as it is.
  auto opened = dialog.fields.find(kKeywordsAsOpened);
  auto keywords = params.find("keywords");
  if (opened != dialog.fields.end() && keywords != params.end() && *keywords == *opened)
    params.erase(keywords);
  return params;
}

namespace {

// The English label of a key or a choice text: the form's own where it gives one, else `otherwise` (the
// proper title of a key or word whose own words do not say what it is, else its words).
std::string form_label(const nlohmann::json& labels, const std::string& key, std::string otherwise) {
  if (labels.is_object())
    if (const auto it = labels.find(key); it != labels.end() && it->is_string())
      return it->get<std::string>();
  return otherwise;
}

// One row per field: its label from the form's labels or the key, and a widget that edits the value in
// place by its type; a field with a list of allowed texts is a drop-down.
void form_rows(const std::vector<std::string>& keys, nlohmann::json& fields, const nlohmann::json& choices,
               const nlohmann::json& labels, const FormCell& cell) {
  for (const std::string& key : keys) {
    nlohmann::json& v = fields[key];
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Keys and choices read as English words (those whose words do not say what they are, as "bpc" or a
    // profile id, as their proper titles), shown in the interface's language where it has them.
    const std::string label(i18n::tr(form_label(labels, key, field_title(key, humanize_key))));
    // A switch names itself: its label is the checkbox's own text, and the left cell stays empty.
    if (!v.is_boolean()) ImGui::TextUnformatted(label.c_str());
    ImGui::TableSetColumnIndex(1);
    if (cell && cell(key, v)) continue;
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string id = "###field." + key;
    const nlohmann::json* allowed = choices.is_object() && choices.contains(key) ? &choices[key] : nullptr;
    if (allowed && allowed->is_array() && v.is_string()) {
      const std::string current = v.get<std::string>();
      const std::string shown = form_label(labels, current, choice_title(key, current, humanize_key));
      if (ImGui::BeginCombo(id.c_str(), std::string(i18n::tr(shown)).c_str())) {
        for (const nlohmann::json& option : *allowed) {
          if (!option.is_string()) continue;
          const std::string text = option.get<std::string>();
          const std::string option_label = form_label(labels, text, choice_title(key, text, humanize_key));
          if (ImGui::Selectable((std::string(i18n::tr(option_label)) + "###" + text).c_str(),
                                text == current))
            v = text;
        }
        ImGui::EndCombo();
      }
    } else if (v.is_boolean()) {
      bool b = v.get<bool>();
      if (ImGui::Checkbox((label + id).c_str(), &b)) v = b;
    } else if (v.is_number_unsigned()) {
      uint64_t n = v.get<uint64_t>();
      if (ImGui::InputScalar(id.c_str(), ImGuiDataType_U64, &n)) v = n;
    } else if (v.is_number_integer()) {
      int64_t n = v.get<int64_t>();
      if (ImGui::InputScalar(id.c_str(), ImGuiDataType_S64, &n)) v = n;
    } else if (v.is_number_float()) {
      // The shortest text that reads back as the value ("12", "0.5"); a text that is no finite number
      // leaves the value as it was.
      std::array<char, 64> buffer{};
      const std::string text = form_float_text(v.get<double>());
      std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
      if (ImGui::InputText(id.c_str(), buffer.data(), buffer.size(), ImGuiInputTextFlags_CharsScientific))
        if (const std::optional<double> read = form_float_from_text(buffer.data())) v = *read;
    } else if (v.is_string() || v.is_null()) {
      std::array<char, 2048> buffer{};
      const std::string text = v.is_string() ? v.get<std::string>() : std::string();
      std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
      if (ImGui::InputText(id.c_str(), buffer.data(), buffer.size())) v = std::string(buffer.data());
    } else {
      ImGui::TextDisabled("%s", form_value_summary(v).c_str());
    }
  }
}

}  // namespace

void form_grid(nlohmann::json& fields, std::span<const std::string> order, const FormCell& cell) {
  const nlohmann::json choices = fields.contains("__choices") ? fields["__choices"] : nlohmann::json();
  static const nlohmann::json kNoLabels;
  const auto given_labels = fields.is_object() ? fields.find(kFormLabels) : fields.end();
  const nlohmann::json& labels = given_labels != fields.end() ? *given_labels : kNoLabels;
  std::vector<std::string> keys;
  for (const std::string& k : order)
    if (fields.contains(k) && !k.starts_with("__")) keys.push_back(k);
  for (std::string& k : form_row_keys(fields))
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
  if (ImGui::BeginTable("###formGrid", 2, ImGuiTableFlags_SizingStretchProp)) {
    form_rows(keys, fields, choices, labels, cell);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

bool begin_dialog_window(const std::string& name, float width, bool* open) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.4f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
  return ImGui::Begin(name.c_str(), open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
}

std::string folder_of_path(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut == 0 ? 1 : cut));
}

}  // namespace qv::ui
