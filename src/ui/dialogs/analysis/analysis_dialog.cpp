/*
 * Draws the bodies of the analysis dialogs from a JSON object of fields and turns that object into
 * a command on submit. The "__analysis" member chooses between the scale, data point and marker
 * rows. The rows read their values from the fields on every frame and write back on an edit, so
 * the JSON is the dialog's state. A missing or mistyped value is shown as a default without being
 * stored. Several helpers reuse per-thread buffers between frames, so a text taken from one must
 * be used before the next call refills it.
 */
#include "ui/dialogs/analysis/analysis_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "doc/measurement_points.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/fragments/row_label_cell.hpp"
#include "ui/menus/analysis_commands.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kLabelWidth = 110, kRowHeight = 22;

// Borrowed from the fields (or the fallback): the rows read their texts on every frame.
std::string_view string_or(const json& fields, const char* key, std::string_view fallback) {
  // The view points into the string held in fields, so it must not be used after that member is
  // replaced or erased.
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : fallback;
}

double number_or(const json& fields, const char* key, double fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_number() ? it->get<double>() : fallback;
}

void row_label(std::string_view english) {
  row_label_cell(kLabelWidth, kRowHeight, theme_palette().text_secondary, i18n::tr(english));
  ImGui::SameLine();
}

// The row's widget name, in a buffer kept per thread: the rows are drawn on every frame.
const std::string& salted(std::string_view key) {
  // One buffer serves all rows: the returned reference changes its text at the next call, so a row
  // must finish with its name before another is built.
  static thread_local std::string out;
  return out.assign("qv-analysis.").append(key);
}

// A compact number over the field (0 when missing or not a number), written back as a number.
void field_number_row(json& fields, const char* key, std::string_view label, ValueRange range, std::string_view suffix) {
  row_label(label);
  // A stored NaN or negative infinity is shown as the range's minimum and positive infinity as its
  // maximum. A missing length reads as 0 and shows as 0.0001, yet fields stays as it was until the
  // user edits.
  const double v = number_or(fields, key, 0);
  // Held within the range first: a field that clamped the value itself would report an edit.
  float value = std::isfinite(v) ? static_cast<float>(std::clamp(v, static_cast<double>(range.min), static_cast<double>(range.max)))
                                 : static_cast<float>(std::isnan(v) || v < 0 ? range.min : range.max);
  const std::string& salt = salted(key);
  const Response r = numeric_unit_field(value, range, suffix, 80, salt);
  note_widget_rect(salt, r.rect);
  // A value that is not finite is stored as null, which number_or then reads as missing.
  if (r.changed) fields[key] = std::isfinite(value) ? json(static_cast<double>(value)) : json();
}

void field_choice_row(json& fields, const char* key, std::string_view label, std::span<const TextChoice> choices) {
  row_label(label);
  static thread_local std::string current;
  current.assign(string_or(fields, key, ""));
  if (std::none_of(choices.begin(), choices.end(), [&](const TextChoice& c) { return c.first == current; }))
    current.assign(choices.front().first);
  const std::string& salt = salted(key);
  if (choice_combo_str(salt, current, choices, 120)) fields[key] = current;
  note_last_item_rect(salt);
}

void field_text_row(json& fields, const char* key, std::string_view label) {
  row_label(label);
  // Zero-filled, and at most 255 bytes are copied in, so the text always ends in a zero. A longer
  // stored text is cut in the field, but stays whole in fields unless edited.
  std::array<char, 256> buffer{};
  // The unit the scale takes unless one is typed, in the interface language.
  std::string_view text = string_or(fields, key, "pixels");
  if (text == "pixels") text = i18n::tr("pixels");
  std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
  ImGui::SetNextItemWidth(80);
  static thread_local std::string id;
  id.assign("##analysis-").append(key);
  if (ImGui::InputText(id.c_str(), buffer.data(), buffer.size())) fields[key] = std::string(buffer.data());
  note_last_item_rect(salted(key));
}

void marker_rows(json& fields) {
  std::string_view units = string_or(fields, "units", "pixels");
  if (units == "pixels") units = i18n::tr("pixels");
  field_number_row(fields, "length", "Length:", {0.0001, 10000000}, units);
  field_number_row(fields, "fontSize", "Font Size:", {1, 1000}, "pt");
  bool display = true;
  // Anything but a stored boolean counts as on.
  if (const auto it = fields.find("displayText"); it != fields.end() && it->is_boolean()) display = it->get<bool>();
  row_label("");
  if (translated_checkbox(display, i18n::tr("Display Text")).changed) fields["displayText"] = display;
  note_last_item_rect("qv-analysis.displayText");
  static const std::array<TextChoice, 2> kPositions{TextChoice{"bottom", "Bottom"}, TextChoice{"top", "Top"}};
  static const std::array<TextChoice, 2> kColours{TextChoice{"black", "Black"}, TextChoice{"white", "White"}};
  field_choice_row(fields, "textPosition", "Text Position:", kPositions);
  field_choice_row(fields, "color", "Color:", kColours);
}

void scale_rows(json& fields) {
  static const std::array<TextChoice, 2> kPresets{TextChoice{"custom", "Custom"}, TextChoice{"default", "Default"}};
  field_choice_row(fields, "preset", "Presets:", kPresets);
  // Read after the preset row, so a new choice enables or greys the fields in the same frame. A
  // missing preset counts as custom, which matches the first entry the row shows.
  const bool custom = string_or(fields, "preset", "") != "default";
  ImGui::BeginDisabled(!custom);
  field_number_row(fields, "pixelLength", "Pixel Length:", {0.001, 10000000}, "");
  field_number_row(fields, "logicalLength", "Logical Length:", {0.0001, 10000000}, "");
  field_text_row(fields, "units", "Logical Units:");
  ImGui::EndDisabled();
  static thread_local std::string summary;
  // Built after the rows, so the line already includes this frame's edits.
  sized_text(InterfaceFont::Proportional, 11, theme_palette().text_secondary,
             scale_summary_into(summary, fields));
  note_last_item_rect("qv-analysis.summary");
}

// Into `out`, each text written over the one it replaces so that their storage is kept.
void key_list_into(std::vector<std::string>& out, const json& fields, const char* key) {
  size_t count = 0;
  const auto it = fields.find(key);
  // A missing or non-array member gives an empty list, and entries that are not strings are
  // skipped.
  if (it != fields.end() && it->is_array())
    for (const json& v : *it)
      if (v.is_string()) {
        if (out.size() <= count) out.emplace_back();
        out[count++].assign(v.get_ref<const std::string&>());
      }
  // Cuts off what a longer earlier list left behind: after five keys, a list of two overwrites the
  // first two and drops the other three.
  out.resize(count);
}

// The columns of each source, made once: the table is fixed.
std::span<const DataPointColumn> kept_data_point_columns(std::string_view source) {
  // Built on the first call and kept for the life of the program, so the returned spans stay
  // valid.
  static const std::array<std::pair<std::string_view, std::vector<DataPointColumn>>, 3> kTable{{
      {"selection", data_point_columns("selection")},
      {"ruler", data_point_columns("ruler")},
      {"count", data_point_columns("count")},
  }};
  for (const auto& [name, columns] : kTable)
    if (name == source) return columns;
  // An unknown source has no columns, so nothing is drawn for it.
  return {};
}

// Draws one block of checkboxes per source, using a single key list that is refilled from fields
// for each section.
void data_point_rows(json& fields) {
  static constexpr std::array<std::pair<const char*, std::string_view>, 3> kSections{
      {{"selection", "Selections"}, {"ruler", "Ruler Tool"}, {"count", "Count Tool"}}};
  static thread_local std::string salt;
  static thread_local std::vector<std::string> keys;
  for (const auto& [source, heading] : kSections) {
    sized_text(InterfaceFont::Proportional, 11, theme_palette().text, i18n::tr(heading));
    key_list_into(keys, fields, source);
    bool changed = false;
    for (const DataPointColumn& c : kept_data_point_columns(source)) {
      bool on = std::find(keys.begin(), keys.end(), c.key) != keys.end();
      salt.assign("qv-analysis.").append(source).append(".").append(c.key);
      // The checkbox is drawn under an ID of source and key, which keeps columns with the same
      // label in different sections apart.
      ImGui::PushID(salt.c_str());
      if (translated_checkbox(on, i18n::tr(c.label)).changed) {
        toggle_data_point(keys, c.key, on);
        changed = true;
      }
      ImGui::PopID();
      note_last_item_rect(salt);
    }
    // The array is rebuilt after a toggle and otherwise left alone. Rebuilding keeps the string
    // keys alone, as the others were skipped on reading.
    if (changed) {
      json list = json::array();
      for (const std::string& k : keys) list.push_back(k);
      fields[source] = std::move(list);
    }
    ImGui::Dummy(ImVec2(0, 12));
  }
}

}  // namespace

bool is_analysis_dialog(const json& fields) { return fields.is_object() && fields.contains("__analysis"); }

// The outer loop sets the order, that of the source's own keys, and the inner one finds each
// label. A key without a labelled data point gets no column.
std::vector<DataPointColumn> data_point_columns(std::string_view source) {
  std::vector<DataPointColumn> out;
  for (std::string_view key : doc::data_points_of_source(source))
    for (const doc::MeasurementDataPoint& p : doc::labelled_measurement_data_points())
      if (p.key == key) out.push_back({p.key, p.label});
  return out;
}

// Erasing first means a key checked twice is still listed once. A newly checked key goes to the
// end, so the list follows the order of ticking.
void toggle_data_point(std::vector<std::string>& keys, std::string_view key, bool checked) {
  std::erase(keys, key);
  if (checked) keys.emplace_back(key);
}

std::string scale_summary(const json& fields) {
  std::string out;
  scale_summary_into(out, fields);
  return out;
}

std::string_view scale_summary_into(std::string& out, const json& fields) {
  const json& f = fields;
  // The default preset ignores the stored numbers and unit and reads as 1 pixels = 1.0000 pixels.
  const bool preset = string_or(f, "preset", "") == "default";
  const double pixels = preset ? 1 : number_or(f, "pixelLength", 1),
               logical = preset ? 1 : number_or(f, "logicalLength", 1);
  std::array<char, 64> shortest{};
  // Gives the shortest digits that read back as the same number, whatever the locale: 2.5 stays
  // "2.5" and 100 is "100". On failure the view is empty.
  const auto [end, ec] = std::to_chars(shortest.data(), shortest.data() + shortest.size(), pixels);
  const std::string_view p(shortest.data(), ec == std::errc() ? static_cast<size_t>(end - shortest.data()) : 0);
  const std::string_view units = preset ? std::string_view("pixels") : string_or(f, "units", "pixels");
  std::array<char, 64> fixed{};
  const auto written = fmt::format_to_n(fixed.data(), fixed.size(), "{:.4f}", logical);
  // format_to_n reports the length the full text would have had, which can exceed the buffer, so
  // the view is held to what was written. A logical length of 12.5 gives "12.5000".
  const std::string_view l(fixed.data(), std::min(written.size, fixed.size()));
  // The words are the language's; the numbers and a unit the user typed stay as they are.
  return i18n::tr_format_into(
      out, "{pixels} pixels = {logical} {units}",
      {{"pixels", p}, {"logical", l}, {"units", units == "pixels" ? i18n::tr("pixels") : units}});
}

void analysis_dialog_body(json& fields) {
  // The rows assign members by key, which nlohmann::json refuses with an exception on an array or
  // a plain value. Returning here, before the style is pushed, also keeps push and pop paired.
  if (!fields.is_object()) return;
  const std::string_view kind = string_or(fields, "__analysis", "");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  if (kind == "scale") scale_rows(fields);
  else if (kind == "dataPoints") data_point_rows(fields);
  else marker_rows(fields);
  ImGui::PopStyleVar();
}

// The kind is looked up again from fields. One with no command gives an error naming it and runs
// nothing; otherwise the result of running the command is passed on.
base::expected<json, std::string> submit_analysis_dialog(AppState& state, const json& fields) {
  const std::string kind(string_or(fields, "__analysis", ""));
  auto command = analysis_dialog_command(kind, fields);
  if (!command) return base::unexpected("no analysis dialog \u201c" + kind + "\u201d");
  return run_ui_command(state, command->first, std::move(command->second));
}

}  // namespace qv::ui
