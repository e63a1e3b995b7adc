// The generated dialog's body: one row per synopsis field over the dialog's field map.
#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr float kLabelColumn = 130;

void space(float points) { ImGui::Dummy(ImVec2(0, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y))); }

// A field's title at the head of its row, untranslated, in the secondary text colour; the widget after
// it starts at a fixed column so the rows line up.
void row_title(std::string_view title, bool same_line = true) {
  const Rgba8 c = theme_palette().text_secondary;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  if (same_line) ImGui::SameLine(kLabelColumn);
}

std::optional<float> number_at(const json& fields, const std::string& key) {
  const auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return std::nullopt;
  return static_cast<float>(it->get<double>());
}

struct FieldRow {
  json& fields;
  const std::string& command;
  const std::string& key;
  const std::string title;

  std::string salt(std::string_view kind) const { return std::string(kind) + command + "-" + key; }

  // A value that is not a number yet (a new dialog's default, a wrong type set over the port) is the
  // default; the stored value changes only when the user edits it, so a finer default than the step
  // keeps its digits.
  void operator()(const SpecRange& r) const {
    const std::optional<float> stored = number_at(fields, key);
    float value = stored.value_or(r.def);
    const std::string_view unit = range_field_unit(key, r);
    bool edited = false;
    if (range_is_logarithmic(r)) {
      row_title(title);
      edited |= numeric_unit_field(value, ValueRange{r.lo, r.hi}, unit, 74, salt("flt-value-")).changed;
      float ln = std::log(std::clamp(value, r.lo, r.hi));
      if (value_slider(ln, ValueRange{std::log(r.lo), std::log(r.hi)}, {}, salt("flt-log-")).changed) {
        value = std::exp(ln);
        edited = true;
      }
      space(4);
    } else {
      const float lo = std::min(r.lo, r.hi), hi = std::max(r.lo, r.hi);
      edited = labeled_slider_row(title, value, ValueRange{lo, hi}, unit, {}, salt("flt-")).changed;
    }
    if (edited) fields[key] = stored_range_value(value, r);
    else if (!stored) fields[key] = std::isfinite(r.def) ? json(static_cast<double>(r.def)) : json(nullptr);
  }

  void operator()(const SpecChoice& c) const {
    std::string current;
    if (const auto it = fields.find(key); it != fields.end() && it->is_string()) current = it->get<std::string>();
    else if (!c.choices.empty()) current = c.choices.front();
    std::vector<TextChoice> entries;
    entries.reserve(c.choices.size());
    for (const std::string& choice : c.choices) entries.emplace_back(choice, title_from_camel(choice));
    row_title(title);
    (void)choice_combo_str(salt("flt-"), current, entries, 170);
    fields[key] = current;
  }

  void operator()(const SpecBool& b) const {
    const auto it = fields.find(key);
    bool value = it != fields.end() && it->is_boolean() ? it->get<bool>() : b.def;
    (void)translated_checkbox(value, title);
    fields[key] = value;
  }

  void operator()(const SpecInt& n) const {
    float value = number_at(fields, key).value_or(static_cast<float>(n.def));
    row_title(title);
    (void)numeric_unit_field(value, ValueRange{-30000, 30000}, "", 80, salt("flt-int-"));
    fields[key] = saturating_integer(value);
  }

  void operator()(const SpecText&) const {
    std::string text;
    if (const auto it = fields.find(key); it != fields.end() && it->is_string()) text = it->get<std::string>();
    row_title(title);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    (void)line_text_field(text, RectF{at.x, at.y, at.x + 200, at.y + ImGui::GetFrameHeight()}, salt("flt-text-"),
                          ImGui::GetFontSize());
    // An empty text is left out of the parameters, so the command keeps its own answer.
    if (text.empty()) fields.erase(key);
    else fields[key] = std::move(text);
  }

  void operator()(const SpecDoc&) const {
    std::vector<TextChoice> entries{{"-1", std::string(i18n::tr("None"))}};
    if (const auto docs = fields.find("__docs"); docs != fields.end() && docs->is_array()) {
      size_t index = 0;
      for (const json& name : *docs)
        if (name.is_string()) entries.emplace_back(std::to_string(index++), name.get<std::string>());
    }
    int64_t current = -1;
    if (const auto it = fields.find(key); it != fields.end() && it->is_number_integer()) current = it->get<int64_t>();
    std::string chosen = std::to_string(current);
    row_title(title);
    (void)choice_combo_str(salt("flt-"), chosen, entries, 170);
    int64_t back = -1;
    const auto [end, ec] = std::from_chars(chosen.data(), chosen.data() + chosen.size(), back);
    fields[key] = ec == std::errc() && end == chosen.data() + chosen.size() && back >= 0 ? back : int64_t{-1};
  }

  void operator()(const SpecIntArray& a) const {
    row_title(title, false);
    if (a.count > kMaxGridCells) {
      // A grid this large is no kernel anyone edits by hand; drawing it would cost every frame.
      not_available_yet_line();
      return;
    }
    const size_t n = static_cast<size_t>(a.count);
    std::vector<float> values(n, 0.0f);
    if (const auto it = fields.find(key); it != fields.end() && it->is_array())
      for (size_t i = 0; i < n && i < it->size(); ++i)
        if ((*it)[i].is_number()) values[i] = static_cast<float>((*it)[i].get<double>());
    const size_t columns = std::max<size_t>(1, static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(n)))));
    // A tall grid scrolls in an area of its own: the cells out of sight are skipped, so a kernel of a
    // thousand cells costs no more to draw than the rows that show.
    constexpr float kCell = 44, kGap = 4, kMaxHeight = 260;
    constexpr float cell_height = 24;  // a value field's box
    const size_t rows = (n + columns - 1) / columns;
    const float width = static_cast<float>(columns) * (kCell + kGap);
    const float height = static_cast<float>(rows) * (cell_height + kGap);
    const bool scrolls = height > kMaxHeight;
    if (scrolls) {
      ImGui::BeginChild(salt("flt-grid-").c_str(),
                        ImVec2(std::min(width + ImGui::GetStyle().ScrollbarSize, ImGui::GetContentRegionAvail().x), kMaxHeight),
                        false, ImGuiWindowFlags_HorizontalScrollbar);
    }
    ImGui::PushID(salt("flt-grid-").c_str());
    // The value fields leave the cursor under themselves, so each cell is placed by hand.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    json cells = json::array();
    for (size_t i = 0; i < n; ++i) {
      ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i % columns) * (kCell + kGap),
                                       origin.y + static_cast<float>(i / columns) * (cell_height + kGap)));
      // A field paints its box whether or not it shows: the cells out of sight are not drawn at all.
      if (ImGui::IsRectVisible(ImVec2(kCell, cell_height))) {
        ImGui::PushID(static_cast<int>(i));
        (void)numeric_unit_field(values[i], ValueRange{-999, 999}, "", kCell, "cell");
        ImGui::PopID();
      }
      cells.push_back(saturating_integer(values[i]));
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::PopID();
    if (scrolls) ImGui::EndChild();
    fields[key] = std::move(cells);
  }

  void operator()(const SpecJson&) const {}
};

constexpr StaticChoice kViews[] = {
    {"overlay", "Overlay"}, {"onBlack", "On Black"}, {"onWhite", "On White"}, {"blackWhite", "Black & White"}};

}  // namespace

void filter_dialog_ui(const engine::Catalogue& catalogue, json& fields) {
  if (!fields.is_object()) fields = json::object();
  std::string command;
  if (const auto it = fields.find("__command"); it != fields.end() && it->is_string()) command = it->get<std::string>();
  std::string synopsis;
  if (const auto it = fields.find("__spec"); it != fields.end() && it->is_string()) {
    synopsis = it->get<std::string>();
  } else if (const engine::CommandSpec* spec = engine::find_command_spec(catalogue, command)) {
    synopsis = spec->params;
  } else {
    return;
  }
  for (const SpecField& field : parse_param_spec(synopsis))
    std::visit(FieldRow{fields, command, field.key, title_from_camel(field.key)}, field.kind);

  if (const auto view = fields.find("__view"); view != fields.end() && view->is_string()) {
    space(4);
    row_title(i18n::tr("View"));
    std::string current = view->get<std::string>();
    std::string_view shown = current;
    if (choice_combo_static("select-mask-view", shown, kViews, 140)) fields["__view"] = std::string(shown);
  }
  if (const auto preview = fields.find("__preview"); preview != fields.end() && preview->is_boolean()) {
    space(4);
    bool on = preview->get<bool>();
    (void)translated_checkbox(on, "Preview");
    fields["__preview"] = on;
  }
}

bool preview_key_pressed(const AppState& state) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.WantTextInput || ImGui::IsAnyItemActive()) return false;
  return std::any_of(state.frame_keys.begin(), state.frame_keys.end(), [](const KeyEvent& k) {
    return k.pressed && k.key == Key::P && k.mods == KeyMods{};
  });
}

bool toggle_preview_field(json& fields) {
  if (!fields.is_object()) return false;
  const auto it = fields.find("__preview");
  if (it == fields.end()) return false;
  *it = it->is_boolean() ? !it->get<bool>() : false;
  return true;
}

bool is_parameter_dialog(const json& fields) {
  return fields.is_object() && (fields.contains("__adjust") || fields.contains("__filter"));
}

}  // namespace qv::ui
