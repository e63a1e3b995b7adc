/*
 * Edits the variable definitions and data sets held under "__variables" in the dialog's field map,
 * on two pages. Each frame variables_dialog finds the target document, refreshes its cached layer
 * list when needed and hands both to variables_dialog_body, which repairs the model, clamps the
 * current set and draws either the definitions or one set's values. The rows write edits straight
 * into the JSON, while "__page" and "__cur" carry the page and position to the next frame. A set's
 * values are matched to definitions by variable name, and missing ones are appended while the page
 * is drawn.
 */
#include "ui/dialogs/variables/variables_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/dialog_pictures.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The keys are the texts stored in a definition's "type"; binding_kind and the rows compare
// against the same literals, so a key changed here must change there too.
constexpr std::array<StaticChoice, 3> kTypes{{{"visibility", "Visibility"},
                                              {"textReplacement", "Text Replacement"},
                                              {"pixelReplacement", "Pixel Replacement"}}};
constexpr std::array<StaticChoice, 4> kMethods{
    {{"fit", "Fit"}, {"fill", "Fill"}, {"conform", "Conform"}, {"asIs", "As Is"}}};

// The pointer leads into the JSON itself, so it holds only until that member is changed or
// removed.
const std::string* string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A static table's key for a stored text: the entry's own view when the text is one of them, so the
// combo can hand back a key that outlives the frame.
std::string_view static_key(std::span<const StaticChoice> table, std::string_view text,
                            std::string_view fallback) {
  for (const StaticChoice& c : table)
    if (c.first == text) return c.first;
  // An unknown text is passed on as it is, still viewing the stored string, so it is not silently
  // replaced by the fallback; only an empty one is.
  return text.empty() ? fallback : text;
}

// A one-line field `width` points wide at the cursor, with a faint hint while it is empty and idle.
bool hinted_text_field(std::string& text, float width, std::string_view id, std::string_view hint) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const RectF rect{at.x, at.y, at.x + width, at.y + ImGui::GetFrameHeight()};
  const TextFieldResponse r = line_text_field(text, rect, id, ImGui::GetFontSize());
  if (!hint.empty() && text.empty() && !r.focused) {
    const Rgba8 c = theme_palette().text_faint;
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // A string_view need not end in a zero byte, so the end of the hint is passed explicitly.
    ImGui::GetWindowDrawList()->AddText(ImVec2(rect.x0 + pad.x, rect.y0 + pad.y),
                                        IM_COL32(c.r, c.g, c.b, c.a), hint.data(), hint.data() + hint.size());
  }
  return r.changed;
}

// "__variables" as an object with "defs" and "dataSets" arrays: whatever else a client set is replaced,
// since the rows cannot show it and the submit would refuse it.
json& repaired_model(json& fields) {
  // Indexing creates a missing member as null, which the next check turns into an object.
  json& model = fields["__variables"];
  if (!model.is_object()) model = json::object();
  if (const auto it = model.find("defs"); it == model.end() || !it->is_array()) model["defs"] = json::array();
  if (const auto it = model.find("dataSets"); it == model.end() || !it->is_array())
    model["dataSets"] = json::array();
  return model;
}

// The binding a data set gains for a variable it has no value for yet.
json default_binding(std::string_view name, std::string_view type) {
  const std::string_view kind = binding_kind(type);
  // The value's JSON type follows the kind: a visibility starts as true, while text and pixels
  // start as an empty string.
  return {{"variable", name}, {"kind", kind}, {"value", kind == "visibility" ? json(true) : json("")}};
}

}  // namespace

std::vector<VariableLayer> variable_layer_list(const doc::Document& doc) {
  std::vector<VariableLayer> out;
  // Entries without a layer are skipped, so each listed choice has a name and an id.
  for (const doc::LayerEntry& e : doc::collect_layer_paths(doc))
    if (e.layer) out.push_back({e.layer->name, e.layer->id});
  return out;
}

// The count is the number the new variable gets, not how many exist: with two definitions the
// caller passes 3 and the name is "var3". Without layers the id is 0.
json new_variable(size_t count, std::span<const VariableLayer> layers) {
  return {{"name", "var" + std::to_string(count)},
          {"layer", layers.empty() ? uint64_t{0} : layers.front().id},
          {"type", "visibility"},
          {"method", "fit"},
          {"align", "center"},
          {"clip", true}};
}

// Three types map to three kinds, and any unrecognised type counts as text.
std::string_view binding_kind(std::string_view type) {
  if (type == "visibility") return "visibility";
  if (type == "pixelReplacement") return "pixels";
  return "text";
}

// Gives an index that is valid for `count` sets, or 0 when there are none. A stored 7 with 3 sets
// gives 2; a negative, fractional or non-number value gives 0. Signed integers are accepted as
// well, because nlohmann::json stores an int assigned from C++ as signed.
size_t current_data_set(const json& fields, size_t count) {
  uint64_t cur = 0;
  if (fields.is_object())
    if (const auto it = fields.find("__cur");
        it != fields.end() &&
        (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)))
      cur = it->get<uint64_t>();
  return count == 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(cur, count - 1));
}

// The position is counted from 1 for display: index 1 of 3 sets named "B" gives "Data Set: B
// (2/3)", and an empty list gives "Data Set: (none)  (0/0)". A set without a text name also reads
// "(none)".
std::string data_set_label(const json& sets, size_t cur) {
  const size_t count = sets.is_array() ? sets.size() : 0;
  const std::string* name = cur < count ? string_member(sets[cur], "name") : nullptr;
  const size_t pos = count == 0 ? 0 : cur + 1;
  return "Data Set: " + (name ? *name : std::string("(none)")) + "  (" + std::to_string(pos) + "/" +
         std::to_string(count) + ")";
}

// Appends an empty set and makes it current; at kMaxDataSets both the list and `cur` stay as they
// were. With two sets, the new one is named "Data Set 3" and `cur` becomes 2.
bool add_data_set(json& sets, size_t& cur) {
  if (!sets.is_array() || sets.size() >= kMaxDataSets) return false;
  const size_t count = sets.size();
  sets.push_back({{"name", "Data Set " + std::to_string(count + 1)}, {"values", json::array()}});
  cur = count;
  return true;
}

void delete_data_set(json& sets, size_t& cur) {
  if (!sets.is_array() || cur >= sets.size()) return;
  sets.erase(cur);
  // The set before the deleted one becomes current. Deleting the first keeps index 0, which is
  // then the set that followed it, or no set when the list is empty.
  cur = cur == 0 ? 0 : cur - 1;
}

void variables_page_selector(std::string& page) {
  static constexpr std::array<StaticChoice, 2> kPages{{{"define", "Define"}, {"dataSets", "Data Sets"}}};
  for (size_t i = 0; i < kPages.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const auto& [value, label] = kPages[i];
    if (selectable_tab(i18n::tr(label), page == value).clicked) page = std::string(value);
    static thread_local std::string noted;  // kept: the tabs are drawn on every frame
    note_last_item_rect(noted.assign("qv-variables.page.").append(value));
  }
}

// Draws one definition and writes a member only when its control was edited, so a default that is
// merely shown, such as "fit", is not stored. A removal is only reported through `remove`.
void variable_row(json& variable, std::span<const VariableLayer> layers, size_t i,
                  std::optional<size_t>& remove) {
  if (!variable.is_object()) variable = json::object();
  const std::string index = std::to_string(i);
  // ImGui takes an int here, so the index is capped at the largest 32-bit one before the cast.
  ImGui::PushID(static_cast<int>(std::min<size_t>(i, 0x7fffffff)));
  // 1–2: the name.
  const std::string* stored = string_member(variable, "name");
  std::string name = stored ? *stored : std::string();
  if (hinted_text_field(name, 110, "vn" + index, i18n::tr("name"))) variable["name"] = name;
  ImGui::SameLine();
  // 3: the layer, the first listed one while the stored id is missing or not an id.
  int64_t layer = layers.empty() ? -1 : static_cast<int64_t>(layers.front().id);
  // The combo works with signed 64-bit values, so an id above INT64_MAX is not converted and the
  // first layer is shown instead.
  if (const auto it = variable.find("layer"); it != variable.end() && it->is_number_unsigned() &&
                                              it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
    layer = static_cast<int64_t>(it->get<uint64_t>());
  std::vector<ValueChoice> entries;
  entries.reserve(layers.size());
  for (const VariableLayer& l : layers) entries.emplace_back(static_cast<int64_t>(l.id), l.name);
  // With no layers the value is -1, which must not be stored as an id: the cast would turn it into
  // a huge unsigned number.
  if (choice_combo_value("vl" + index, layer, entries, 150) && layer >= 0)
    variable["layer"] = static_cast<uint64_t>(layer);
  ImGui::SameLine();
  // 4: the type; 5: the method of a pixel replacement, shown in the frame the type became one.
  const std::string* type_text = string_member(variable, "type");
  std::string_view type =
      static_key(kTypes, type_text ? std::string_view(*type_text) : "visibility", "visibility");
  if (choice_combo_static("vt" + index, type, kTypes, 150)) variable["type"] = std::string(type);
  // This tests the type after its combo has run. The stored method is kept when the type changes
  // away, so it returns if the type is switched back.
  if (type == "pixelReplacement") {
    ImGui::SameLine();
    const std::string* method_text = string_member(variable, "method");
    std::string_view method =
        static_key(kMethods, method_text ? std::string_view(*method_text) : "fit", "fit");
    if (choice_combo_static("vm" + index, method, kMethods, 80)) variable["method"] = std::string(method);
  }
  ImGui::SameLine();
  // 6: removed by the caller after every row is drawn, so the list never changes under the rows.
  if (secondary_button("\u2212", 24).clicked) remove = i;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::tr("Remove variable")).c_str());
  note_last_item_rect("qv-variables.remove." + index);
  ImGui::PopID();
}

// The buttons act at once and in order, so each later control sees the list and position left by
// the earlier ones: New on an empty list makes Delete appear in the same frame.
void data_set_nav_row(size_t& cur, json& sets) {
  if (!sets.is_array()) sets = json::array();
  if (secondary_button("\u25c0", 24).clicked && cur > 0) --cur;
  note_last_item_rect("qv-variables.previous");
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  const std::string label = data_set_label(sets, cur);
  ImGui::TextUnformatted(label.c_str());
  note_last_item_rect("qv-variables.position");
  ImGui::SameLine();
  // Written as cur + 1 < size because size - 1 would wrap around for an empty list.
  if (secondary_button("\u25b6", 24).clicked && cur + 1 < sets.size()) ++cur;
  note_last_item_rect("qv-variables.next");
  ImGui::SameLine();
  if (secondary_button(i18n::tr("New"), 60).clicked) (void)add_data_set(sets, cur);
  note_last_item_rect("qv-variables.new");
  if (!sets.empty()) {
    ImGui::SameLine();
    // This may leave `cur` at 0 with no sets, so the caller must compare it with the size again
    // before indexing.
    if (secondary_button(i18n::tr("Delete"), 60).clicked) delete_data_set(sets, cur);
    note_last_item_rect("qv-variables.delete");
  }
}

void data_set_name_row(json& set) {
  if (!set.is_object()) set = json::object();
  ImGui::AlignTextToFramePadding();
  const std::string_view caption = i18n::tr("Name:");
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::SameLine();
  const std::string* stored = string_member(set, "name");
  std::string name = stored ? *stored : std::string();
  if (hinted_text_field(name, 200, "variables-set-name", {})) set["name"] = name;
}

// `index` is the position of the binding in `values`, not that of the row or the definition. An
// index past the end draws nothing.
void variable_value_row(std::string_view name, std::string_view type, json& values, size_t index) {
  if (!values.is_array() || index >= values.size()) return;
  json& binding = values[index];
  if (!binding.is_object()) binding = json::object();
  (void)sized_label(130, 18, name);
  ImGui::SameLine();
  // The text fields of all rows share the id "variables-value"; the pushed index keeps them apart.
  ImGui::PushID(static_cast<int>(std::min<size_t>(index, 0x7fffffff)));
  if (type == "visibility") {
    // Only a JSON false hides: a text "false" or a missing value reads as shown.
    const auto it = binding.find("value");
    bool visible = it == binding.end() || !it->is_boolean() || it->get<bool>();
    if (translated_checkbox(visible, i18n::tr("Visible")).changed) binding["value"] = visible;
    note_last_item_rect("qv-variables.visible." + std::to_string(index));
  } else {
    const std::string* stored = string_member(binding, "value");
    std::string text = stored ? *stored : std::string();
    // Only pixel replacements get a hint, since their text is a file path.
    const std::string_view hint =
        type == "pixelReplacement" ? i18n::tr("image file path") : std::string_view{};
    if (hinted_text_field(text, 240, "variables-value", hint)) binding["value"] = text;
  }
  ImGui::PopID();
}

// Draws one frame of the dialog; null `layers` means there is no document to work on, and then the
// model is left untouched.
void variables_dialog_body(json& fields, const std::vector<VariableLayer>* layers) {
  if (!fields.is_object()) fields = json::object();
  // The page is copied out of the map, so the selector can change it without touching the JSON
  // string it came from.
  static thread_local std::string page;  // kept: the dialog is drawn on every frame
  page.assign("define");
  if (const std::string* p = string_member(fields, "__page")) page.assign(*p);
  variables_page_selector(page);
  // The map is written only when the page differs from what it holds, including when "__page" was
  // missing.
  if (const std::string* p = string_member(fields, "__page"); !p || *p != page) fields["__page"] = page;
  ImGui::Dummy(ImVec2(0, 4));
  if (!layers) {
    muted_label(i18n::tr("Open a document to define variables."));
    return;
  }
  json& model = repaired_model(fields);
  // Both members exist after the repair, and nlohmann::json objects keep their members in place
  // when others are added, so these references survive the writes to "__cur", "__page" and
  // "__apply".
  json& defs = model["defs"];
  json& sets = model["dataSets"];
  // Every page leaves the current set one that exists (0 with none), whatever was set from outside.
  fields["__cur"] = current_data_set(fields, sets.size());
  // Definitions past the limit stay in the model but get no row on either page.
  const size_t shown = std::min(defs.size(), kMaxShownVariables);
  if (page == "define") {
    muted_label(i18n::tr("Variables bind a layer's visibility, text or pixels to a named data slot."));
    std::optional<size_t> remove;
    // Only the rows in sight are drawn: a long list costs what a screenful does.
    ImGuiListClipper rows;
    rows.Begin(static_cast<int>(shown));
    while (rows.Step())
      for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i)
        variable_row(defs[static_cast<size_t>(i)], *layers, static_cast<size_t>(i), remove);
    // Erasing waits until the clipper is done, because its row count was fixed at the start and
    // every later index would shift.
    if (remove && *remove < defs.size()) defs.erase(*remove);
    // Counted after the removal, so deleting a row from a full list enables the add button in the
    // same frame.
    const bool room = defs.size() < kMaxShownVariables;
    ImGui::BeginDisabled(!room);
    if (secondary_button(i18n::tr("+ Add variable"), 120).clicked && room)
      defs.push_back(new_variable(defs.size() + 1, *layers));
    ImGui::EndDisabled();
    note_last_item_rect("qv-variables.add");
    return;
  }
  // Values can only be bound to a definition, so without one neither the navigation nor a set is
  // shown.
  if (defs.empty()) {
    muted_label(i18n::tr("Define at least one variable first."));
    return;
  }
  size_t cur = current_data_set(fields, sets.size());
  data_set_nav_row(cur, sets);
  separator_line();
  // Checked after the navigation row, which may have deleted the last set or moved to a new one.
  if (cur < sets.size()) {
    json& set = sets[cur];
    data_set_name_row(set);
    json& values = set["values"];
    if (!values.is_array()) {
      // The navigation may already have moved `cur`, so it is stored before this early return too;
      // otherwise the step would be lost on the next frame.
      fields["__cur"] = cur;
      return;
    }
    // One look-up table for the frame, so a set with many bindings costs no scan per variable. The
    // names stay where they are as bindings are appended: a JSON text lives apart from its element.
    std::unordered_map<std::string_view, size_t> bound;
    // emplace keeps the first entry for a name, so when a set holds duplicate bindings the
    // earliest one is shown and edited.
    for (size_t b = 0; b < values.size(); ++b)
      if (const std::string* v = string_member(values[b], "variable")) bound.emplace(*v, b);
    // Rows refer to bindings by index because appending to `values` may move its elements, which
    // would break a pointer or reference to one.
    struct Row {
      std::string_view name, type;
      size_t binding;
    };
    std::vector<Row> bindings;
    bindings.reserve(shown);
    for (size_t i = 0; i < shown; ++i) {
      const json& def = defs[i];
      const std::string* name = string_member(def, "name");
      const std::string* type = string_member(def, "type");
      const std::string_view n = name ? std::string_view(*name) : std::string_view{};
      const std::string_view t = type ? std::string_view(*type) : std::string_view("visibility");
      // The size before appending is exactly the index the new binding will get. With bindings for
      // "a" and "b", a definition "c" is entered as 2 and then pushed to position 2. Definitions
      // with the same name find the same entry and so share one binding.
      auto [at, added] = bound.emplace(n, values.size());
      if (added) values.push_back(default_binding(n, t));
      bindings.push_back({n, t, at->second});
    }
    // The clipper skips rows out of sight, so the loop above must already have added the missing
    // bindings; otherwise an unscrolled row would have none.
    ImGuiListClipper rows;
    rows.Begin(static_cast<int>(bindings.size()));
    while (rows.Step())
      for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i) {
        const Row& row = bindings[static_cast<size_t>(i)];
        variable_value_row(row.name, row.type, values, row.binding);
      }
    ImGui::Dummy(ImVec2(0, 6));
    // The click only leaves the set's name in "__apply"; no command runs here. The name is read
    // after the name row, so an edit from this frame is included, and a set without a text name
    // requests nothing.
    if (secondary_button(i18n::tr("Apply"), 84).clicked)
      if (const std::string* set_name = string_member(set, "name")) fields["__apply"] = *set_name;
    note_last_item_rect("qv-variables.apply");
  }
  // Stores the position after the navigation row; with no sets left this is 0.
  fields["__cur"] = cur;
}

void variables_dialog(AppState& state, json& fields) {
  // The document is looked up from the dialog's own fields rather than taken as the active one.
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  if (!slot || !slot->document) return variables_dialog_body(fields, nullptr);
  VariableLayerList& list = dialog_pictures(state).variable_layers;
  // Both are compared, since two documents can have the same revision number. While neither
  // changes, the list is reused instead of walking the layer tree every frame.
  if (list.document != slot->document || list.revision != slot->revision) {
    list.layers = variable_layer_list(*slot->document);
    list.document = slot->document;
    list.revision = slot->revision;
  }
  variables_dialog_body(fields, &list.layers);
}

}  // namespace qv::ui
