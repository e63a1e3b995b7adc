// The generated dialog's body: one row per synopsis field over the dialog's field map.
#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <vector>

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

// A field's title at the head of its row, in the secondary text colour; the widget after it starts at
// a fixed column so the rows line up.
void row_title(std::string_view title, bool same_line = true) {
  const Rgba8 c = theme_palette().text_secondary;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  if (same_line) ImGui::SameLine(kLabelColumn);
}

// Stores `value` under `key`, in place when the key is there: the map's operator[] makes a node before
// it finds an existing key, and a frame that stores every row's value would allocate for each.
template <class V>
void store(json& fields, const std::string& key, V&& value) {
  if (const auto it = fields.find(key); it != fields.end()) *it = std::forward<V>(value);
  else fields[key] = std::forward<V>(value);
}

// The parsed synopsis a dialog draws, kept while its text holds: a steady frame parses nothing and
// makes no title or choice list.
struct ParsedSynopsis {
  std::string text;
  std::vector<SpecField> fields;
  std::vector<std::string> titles;
  std::vector<std::vector<TextChoice>> choices;  // per field; empty but for choice fields
};

const ParsedSynopsis& parsed_synopsis(std::string_view text) {
  thread_local ParsedSynopsis cached;
  thread_local bool filled = false;
  if (filled && cached.text == text) return cached;
  cached.text.assign(text);
  cached.fields = parse_param_spec(text);
  cached.titles.clear();
  cached.choices.clear();
  for (const SpecField& f : cached.fields) {
    cached.titles.push_back(field_title(f.key));
    std::vector<TextChoice>& entries = cached.choices.emplace_back();
    if (const auto* c = std::get_if<SpecChoice>(&f.kind))
      for (const std::string& choice : c->choices) entries.emplace_back(choice, choice_title(f.key, choice));
  }
  filled = true;
  return cached;
}

std::optional<float> number_at(const json& fields, const std::string& key) {
  const auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return std::nullopt;
  return static_cast<float>(it->get<double>());
}

struct FieldRow {
  json& fields;
  std::string_view command;
  const std::string& key;
  const std::string& title;
  std::span<const TextChoice> choices;

  // The title as the row shows it: the English title made from the key is the catalogue's text.
  std::string_view shown() const { return i18n::tr(title); }

  // The widget id of a row: made in one buffer kept between frames, used before the next is made.
  std::string_view salt(std::string_view kind) const {
    thread_local std::string buffer;
    buffer.assign(kind).append(command).append("-").append(key);
    return buffer;
  }

  // A value that is not a number yet (a new dialog's default, a wrong type set over the port) is the
  // default; the stored value changes only when the user edits it, so a finer default than the step
  // keeps its digits.
  void operator()(const SpecRange& r) const {
    const std::optional<float> stored = number_at(fields, key);
    float value = stored.value_or(r.def);
    const std::string_view unit = range_field_unit(key, r);
    bool edited = false;
    if (range_is_logarithmic(r)) {
      row_title(shown());
      edited |= numeric_unit_field(value, ValueRange{r.lo, r.hi}, unit, 74, salt("flt-value-")).changed;
      float ln = std::log(std::clamp(value, r.lo, r.hi));
      if (const Response slid = value_slider(ln, ValueRange{std::log(r.lo), std::log(r.hi)}, {}, salt("flt-log-"));
          slid.changed) {
        value = range_key_step(value, std::exp(ln), slid.key_steps, r);
        edited = true;
      }
      space(4);
    } else {
      const float lo = std::min(r.lo, r.hi), hi = std::max(r.lo, r.hi);
      edited = labeled_slider_row(shown(), value, ValueRange{lo, hi}, unit, {}, salt("flt-")).changed;
    }
    if (edited) store(fields, key, stored_range_value(value, r));
    else if (!stored) store(fields, key, std::isfinite(r.def) ? json(static_cast<double>(r.def)) : json(nullptr));
  }

  void operator()(const SpecChoice& c) const {
    const auto it = fields.find(key);
    const bool held = it != fields.end() && it->is_string();
    // The stored text itself while it is one: the combo reads it in place and a pick replaces it.
    thread_local std::string current;
    if (held) current = it->get_ref<const std::string&>();
    else current = c.choices.empty() ? std::string() : c.choices.front();
    row_title(shown());
    const bool picked = choice_combo_str(salt("flt-"), current, choices, 170);
    if (picked || !held) store(fields, key, current);
  }

  void operator()(const SpecBool& b) const {
    const auto it = fields.find(key);
    bool value = it != fields.end() && it->is_boolean() ? it->get<bool>() : b.def;
    (void)translated_checkbox(value, shown());
    store(fields, key, value);
  }

  // A layer named in the dialog's layer list: the names in a drop-down, the pick's id stored. A stored
  // id the list does not hold shows as the first name until one is picked.
  bool layer_choice_row() const {
    const auto lists = fields.find(kLayerChoices);
    if (lists == fields.end() || !lists->is_object()) return false;
    const auto list = lists->find(key);
    if (list == lists->end() || !list->is_array() || list->empty()) return false;
    thread_local std::vector<TextChoice> entries;
    entries.clear();
    for (const json& e : *list)
      if (e.is_array() && e.size() == 2 && e[0].is_number_unsigned() && e[1].is_string())
        entries.emplace_back(std::to_string(e[0].get<uint64_t>()), e[1].get<std::string>());
    if (entries.empty()) return false;
    const auto it = fields.find(key);
    std::string current =
        it != fields.end() && it->is_number_unsigned() ? std::to_string(it->get<uint64_t>()) : "";
    if (std::none_of(entries.begin(), entries.end(), [&](const TextChoice& c) { return c.first == current; }))
      current = entries.front().first;
    row_title(shown());
    (void)choice_combo_str(salt("flt-layer-"), current, entries, 170);
    uint64_t id = 0;
    (void)std::from_chars(current.data(), current.data() + current.size(), id);
    store(fields, key, id);
    return true;
  }

  void operator()(const SpecInt& n) const {
    if (layer_choice_row()) return;
    float value = number_at(fields, key).value_or(static_cast<float>(n.def));
    row_title(shown());
    (void)numeric_unit_field(value, ValueRange{-30000, 30000}, "", 80, salt("flt-int-"));
    store(fields, key, saturating_integer(value));
  }

  void operator()(const SpecText&) const {
    std::string text;
    if (const auto it = fields.find(key); it != fields.end() && it->is_string()) text = it->get<std::string>();
    row_title(shown());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    (void)line_text_field(text, RectF{at.x, at.y, at.x + 200, at.y + ImGui::GetFrameHeight()}, salt("flt-text-"),
                          ImGui::GetFontSize());
    // An empty text is left out of the parameters, so the command keeps its own answer.
    if (text.empty()) fields.erase(key);
    else store(fields, key, std::move(text));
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
    row_title(shown());
    (void)choice_combo_str(salt("flt-"), chosen, entries, 170);
    int64_t back = -1;
    const auto [end, ec] = std::from_chars(chosen.data(), chosen.data() + chosen.size(), back);
    store(fields, key, ec == std::errc() && end == chosen.data() + chosen.size() && back >= 0 ? back : int64_t{-1});
  }

  void operator()(const SpecIntArray& a) const {
    row_title(shown(), false);
    if (a.count > kMaxGridCells) {
      // A grid this large is no kernel anyone edits by hand; drawing it would cost every frame.
      not_available_yet_line();
      return;
    }
    const size_t n = static_cast<size_t>(a.count);
    thread_local std::vector<float> values;
    values.assign(n, 0.0f);
    const auto stored = fields.find(key);
    if (stored != fields.end() && stored->is_array())
      for (size_t i = 0; i < n && i < stored->size(); ++i)
        if ((*stored)[i].is_number()) values[i] = static_cast<float>((*stored)[i].get<double>());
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
      // The salt's buffer is a std::string: its data ends in a NUL.
      ImGui::BeginChild(salt("flt-grid-").data(),
                        ImVec2(std::min(width + ImGui::GetStyle().ScrollbarSize, ImGui::GetContentRegionAvail().x), kMaxHeight),
                        false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NavFlattened);
    }
    const std::string_view grid_id = salt("flt-grid-");
    ImGui::PushID(grid_id.data(), grid_id.data() + grid_id.size());
    // The value fields leave the cursor under themselves, so each cell is placed by hand.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (size_t i = 0; i < n; ++i) {
      ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i % columns) * (kCell + kGap),
                                       origin.y + static_cast<float>(i / columns) * (cell_height + kGap)));
      // A field paints its box whether or not it shows: the cells out of sight are not drawn at all.
      if (ImGui::IsRectVisible(ImVec2(kCell, cell_height))) {
        ImGui::PushID(static_cast<int>(i));
        (void)numeric_unit_field(values[i], ValueRange{-999, 999}, "", kCell, "cell");
        ImGui::PopID();
      }
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::PopID();
    if (scrolls) ImGui::EndChild();
    // The cells as integers; the stored array is rewritten only when it holds anything else, so a
    // steady frame builds no array.
    const auto held = fields.find(key);
    bool same = held != fields.end() && held->is_array() && held->size() == n;
    for (size_t i = 0; same && i < n; ++i) {
      const json& cell = (*held)[i];
      same = cell.is_number_integer() && cell.get<int64_t>() == saturating_integer(values[i]);
    }
    if (same) return;
    json cells = json::array();
    for (size_t i = 0; i < n; ++i) cells.push_back(saturating_integer(values[i]));
    store(fields, key, std::move(cells));
  }

  void operator()(const SpecJson&) const {}
};

constexpr StaticChoice kViews[] = {
    {"overlay", "Overlay"}, {"onBlack", "On Black"}, {"onWhite", "On White"}, {"blackWhite", "Black & White"}};

}  // namespace

void filter_dialog_ui(const engine::Catalogue& catalogue, json& fields, const AppState* state) {
  if (!fields.is_object()) fields = json::object();
  // Views of the map's own texts: the rows store other keys only, which leaves these where they are.
  std::string_view command;
  if (const auto it = fields.find("__command"); it != fields.end() && it->is_string())
    command = it->get_ref<const std::string&>();
  std::string_view synopsis;
  if (const auto it = fields.find("__spec"); it != fields.end() && it->is_string()) {
    synopsis = it->get_ref<const std::string&>();
  } else if (const engine::CommandSpec* spec = engine::find_command_spec(catalogue, command)) {
    synopsis = spec->params;
  } else {
    return;
  }
  const ParsedSynopsis& parsed = parsed_synopsis(synopsis);
  for (size_t i = 0; i < parsed.fields.size(); ++i) {
    const SpecField& field = parsed.fields[i];
    // A marker is never a parameter: a synopsis set over the port that names one gets no row, so no row
    // can replace or erase the texts the body reads.
    if (field.key.starts_with("__")) continue;
    std::visit(FieldRow{fields, command, field.key, parsed.titles[i], parsed.choices[i]}, field.kind);
  }
  refine_brush_options(fields);

  if (const auto view = fields.find("__view"); view != fields.end() && view->is_string()) {
    space(4);
    row_title(i18n::tr("View"));
    std::string_view shown = view->get_ref<const std::string&>();
    if (choice_combo_static("select-mask-view", shown, kViews, 140)) store(fields, "__view", std::string(shown));
  }
  if (const auto preview = fields.find("__preview"); preview != fields.end() && preview->is_boolean()) {
    space(4);
    bool on = preview->get<bool>();
    if (state)
      (void)preview_checkbox(*state, fields, on);
    else if (translated_checkbox(on, i18n::tr("Preview")).changed)
      store(fields, "__preview", on);
    note_last_item_rect("qv-filter-preview");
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
