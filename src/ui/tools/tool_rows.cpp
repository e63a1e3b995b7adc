/*
 * Draws the options bar rows of the two special erasers, the Ruler, Note and Count tools and the
 * slice tools. Each of the three row functions takes the tool id and returns false, drawing
 * nothing, when the tool is not one of its own, so a caller can try them in turn. Tool options and
 * interface flags are written in place, while changes to the document go out as commands through
 * `run_ui_command`. Buttons whose command is not registered are drawn disabled and name the
 * command in a tooltip. Captions, group choices and the selected slice are cached per thread,
 * because the rows are built again each frame.
 */
#include "ui/tools/tool_rows.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "color/color.hpp"
#include "doc/ruler.hpp"
#include "doc/slices.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/slice_tools.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/engine_stamp.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/bar_item.hpp"

namespace qv::ui {

namespace {

constexpr float kRowText = 11;

bool registered(const AppState& state, std::string_view id) {
  return engine::find_command_spec(state.engine, id) != nullptr;
}

// The pointer is borrowed from the slot and keeps nothing alive, so it must not be used after a
// command that may replace the document. Null when no document is active or the index is past the
// slots.
const doc::Document* active_document(const AppState& state) {
  const std::optional<size_t> active = state.engine.active_document;
  if (!active || *active >= state.engine.slots.size()) return nullptr;
  return state.engine.slots[*active].document.get();
}

// Draws an icon button and notes its rectangle under `salt`. `command` is passed only when that
// command is missing from the catalogue: a non-empty id is by itself enough to show the "needs"
// tooltip.
Response row_icon(std::string_view icon, float size, bool selected, std::string_view tooltip,
                  std::string_view salt, bool enabled = true, std::string_view command = {}) {
  // Keyed by the salt: the same icon may stand on the row already (the active tool's button).
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::BeginDisabled(!enabled);
  const Response r = bar_item(size, [&] { return icon_toggle_button(icon, size, selected, tooltip); });
  ImGui::EndDisabled();
  ImGui::PopID();
  note_widget_rect(salt, r.rect);
  if (!command.empty()) {
    // The tooltip belongs to the button, not to the spacer after it.
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (p.x >= r.rect.x0 && p.x < r.rect.x1 && p.y >= r.rect.y0 && p.y < r.rect.y1)
      ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", command}}).c_str());
  }
  // A disabled button hands back its rectangle alone, so a caller testing `clicked` does nothing.
  return enabled ? r : Response{r.rect};
}

// A text button of the row. Disabled while `enabled` is false; without `command` in the catalogue it is
// disabled and says so. Clicked this frame.
bool row_button(const AppState& state, std::string_view label, std::string_view salt, bool enabled,
                std::string_view command, std::string_view reason = {}) {
  const bool known = command.empty() || registered(state, command);
  const bool usable = known && enabled;
  const ThemePalette& p = theme_palette();
  ImGui::BeginDisabled(!usable);
  const Response r = bar_item(button_size(0, 0, p.rounded_style)[1], [&] {
    return sized_button(i18n::tr(label), 0, p.control_fill, p.text, false);
  });
  ImGui::EndDisabled();
  note_widget_rect(salt, r.rect);
  // The mouse is compared with the rectangle directly because ImGui reports no hover for a
  // disabled item unless asked, and these tooltips are for the disabled state.
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool over = m.x >= r.rect.x0 && m.x < r.rect.x1 && m.y >= r.rect.y0 && m.y < r.rect.y1;
  // A missing command is named ahead of any other reason; `reason` shows only when the command
  // exists and `enabled` is false.
  if (over && !known)
    ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", command}}).c_str());
  else if (over && !usable && !reason.empty())
    ImGui::SetTooltip("%s", std::string(i18n::tr(reason)).c_str());
  return usable && r.clicked;
}

// Writes the new state straight into `value` and leaves the cursor on the same line for the next
// control.
bool row_checkbox(bool& value, std::string_view label, std::string_view salt) {
  const Response r = translated_checkbox(value, i18n::tr(label));
  note_widget_rect(salt, r.rect);
  ImGui::SameLine();
  return r.changed;
}

// A caption at 11 points in the colour given, on the row's frame line.
void small_label(std::string_view english, Rgba8 colour, std::string_view salt = {}) {
  const std::string_view text = i18n::tr(english);
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, kRowText, colour, text);
  if (!salt.empty()) note_last_item_rect(salt);
  ImGui::SameLine();
}

// --- erasers ----------------------------------------------------------------------------------------------

void background_eraser_options(AppState& state, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  struct Sampling {
    std::string_view value, icon, tooltip, salt;
  };
  static constexpr std::array<Sampling, 3> kSampling{{
      {"continuous", "pipette", "Sampling: Continuous", "qv-bg-sampling.0"},
      {"once", "circle-dot", "Sampling: Once", "qv-bg-sampling.1"},
      {"backgroundSwatch", "square", "Sampling: Background Swatch", "qv-bg-sampling.2"},
  }};
  // Narrows only the horizontal gap, so the three sampling icons stand together as one group; it
  // has to be popped before the divider to leave the rest of the row at its normal spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  for (const Sampling& s : kSampling)
    if (row_icon(s.icon, 24, o.bg_sampling == s.value, s.tooltip, s.salt).clicked) o.bg_sampling = s.value;
  ImGui::PopStyleVar();
  bar_divider();
  static constexpr std::array<StaticChoice, 3> kLimits{
      {{"discontiguous", "Discontiguous"}, {"contiguous", "Contiguous"}, {"findEdges", "Find Edges"}}};
  option_label("Limits", colours);
  // The combo works on a view of the stored value, and the option itself is written only when the
  // combo reports a choice.
  std::string_view limits = o.bg_limits;
  if (choice_combo_static("bg-eraser-limits", limits, kLimits, 110)) o.bg_limits = limits;
  note_last_item_rect("qv-bg-limits");
  ImGui::SameLine();
  option_label("Tolerance", colours);
  number_field(o.bg_tolerance, 0, 100, "%", 62, "qv-bg-tolerance");
  row_checkbox(o.bg_protect_fg, "Protect Foreground Color", "qv-bg-protect");
}

void magic_eraser_options(AppState& state, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  option_label("Tolerance", colours);
  // This tolerance runs from 0 to 255, unlike the background eraser's, which is a percentage in a
  // field of its own.
  number_field(o.tolerance, 0, 255, "", 58, "qv-magic-tolerance");
  row_checkbox(o.anti_alias, "Anti-alias", "qv-antialias");
  row_checkbox(o.contiguous, "Contiguous", "qv-contiguous");
  row_checkbox(o.sample_all_layers, "Sample All Layers", "qv-sample-all-layers");
  bar_divider();
  option_label("Opacity", colours);
  number_field(o.magic_eraser_opacity, 1, 100, "%", 62, "qv-magic-opacity");
}

// --- Ruler ------------------------------------------------------------------------------------------------

void ruler_cell(std::string_view label, std::optional<double> value, std::string_view salt) {
  const ThemePalette& p = theme_palette();
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, kRowText, p.text_secondary, label);
  ImGui::SameLine(0, 3);
  // The longest text is that of -1e15 with two decimals, "-1000000000000000.00", 20 characters, so
  // it fits.
  char text[32];
  // A missing value gives a length of 0: the label then stands before an empty cell, which still
  // reports its rectangle.
  const size_t n = ruler_cell_text(value, text, sizeof text);
  sized_text(InterfaceFont::Monospace, kRowText, p.text, std::string_view(text, n));
  note_last_item_rect(salt);
  ImGui::SameLine(0, 6);
}

void ruler_row(AppState& state, const doc::Document& d, const OptionsBarColours& colours) {
  (void)colours;
  const doc::Measurement& m = d.measurement;
  // The values are taken before the checkbox below is drawn, so switching the scale shows in the
  // cells from the next frame. Their order must match `kLabels` and `kSalts`.
  const std::array<std::optional<double>, 7> cells = ruler_cell_values(m, state.ui.use_measurement_scale);
  static constexpr std::array<std::string_view, 7> kLabels{"X:", "Y:", "W:", "H:", "A:", "L1:", "L2:"};
  static constexpr std::array<std::string_view, 7> kSalts{
      "qv-ruler.x", "qv-ruler.y", "qv-ruler.w", "qv-ruler.h", "qv-ruler.a", "qv-ruler.l1", "qv-ruler.l2"};
  for (size_t i = 0; i < cells.size(); ++i) ruler_cell(kLabels[i], cells[i], kSalts[i]);
  bar_divider();
  row_checkbox(state.ui.use_measurement_scale, "Use Measurement Scale", "qv-ruler-scale");
  const bool ruler = m.ruler.has_value();
  if (row_button(state, "Straighten Layer", "qv-ruler-straighten", ruler, "image.analysis.straightenLayer",
                 "No ruler"))
    (void)run_ui_command(state, "image.analysis.straightenLayer", nlohmann::json::object());
  // Clearing has no command of its own; it is the ruler command with `clear` set, so that is the
  // id the button depends on.
  if (row_button(state, "Clear", "qv-ruler-clear", ruler, "image.analysis.rulerTool", "No ruler"))
    (void)run_ui_command(state, "image.analysis.rulerTool", nlohmann::json{{"clear", true}});
}

// --- Note -------------------------------------------------------------------------------------------------

void note_row(AppState& state, const doc::Document& d) {
  // Author and colour belong to the interface state and are edited in place without a command; of
  // the controls on this row, only Clear All addresses the document.
  const ThemePalette& p = theme_palette();
  small_label("Author:", p.text_secondary);
  ImGui::SetNextItemWidth(120);
  ImGui::InputText("##note-author", &state.ui.note_author);
  note_last_item_rect("qv-note-author");
  ImGui::SameLine();
  small_label("Color:", p.text_secondary);
  ImGui::ColorEdit3("##note-color", state.ui.note_color.data(),
                    ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha);
  note_last_item_rect("qv-note-color");
  ImGui::SameLine();
  if (row_button(state, "Clear All", "qv-note-clear", !d.notes.empty(), "notes.delete", "No notes")) {
    (void)run_ui_command(state, "notes.delete", nlohmann::json{{"all", true}});
    state.ui.selected_note.reset();
  }
  // A reference to the panel's own flag, so the icon shows as selected while the panel is open and
  // a click flips it.
  bool& shown = state.ui.extra.notes;
  if (row_icon("message-square", 22, shown, "Show or hide the Notes panel", "qv-note-panel").clicked)
    shown = !shown;
}

// --- Count ------------------------------------------------------------------------------------------------

size_t marker_total(const doc::Document& d) {
  // Sums the points of all groups, hidden ones included, since visibility is not looked at.
  size_t n = 0;
  for (const doc::CountGroup& g : d.measurement.count_groups) n += g.points.size();
  return n;
}

// "Count: {n}" in the interface's language, made again only when the number or the language changes.
std::string_view count_caption(size_t n) {
  thread_local size_t shown = SIZE_MAX;
  thread_local const char* translated = nullptr;
  thread_local std::string text;
  // The address of the translated template stands in for the language: another address means the
  // caption must be made again. The view returned stays good until this thread asks for a
  // different number or language.
  const char* now = i18n::tr("Count: {n}").data();
  if (shown != n || translated != now) {
    shown = n;
    translated = now;
    text = i18n::tr_format("Count: {n}", {{"n", std::to_string(n)}});
  }
  return text;
}

// The group picker's entries (index, name), rebuilt only when the groups' names change.
std::span<const ValueChoice> group_choices(const doc::Document& d) {
  thread_local std::vector<std::string> names;
  thread_local std::vector<ValueChoice> choices;
  const auto& groups = d.measurement.count_groups;
  // Sizes are compared first, then names up to the first difference. Renaming the second of three
  // groups stops the loop at index 1 and rebuilds both lists; changes to points or colours rebuild
  // nothing.
  bool same = names.size() == groups.size();
  for (size_t i = 0; same && i < groups.size(); ++i) same = names[i] == groups[i].name;
  if (!same) {
    names.clear();
    // All names are copied before the first choice is made, so nothing a choice may refer to moves
    // while the vector grows.
    for (const doc::CountGroup& g : groups) names.push_back(g.name);
    choices.clear();
    for (size_t i = 0; i < names.size(); ++i) choices.push_back({static_cast<int64_t>(i), names[i]});
  }
  return choices;
}

// JSON has no NaN or infinity, so a channel that is not finite becomes null: 1, 0.5 and NaN give
// [1.0, 0.5, null].
nlohmann::json colour_json(const std::array<float, 3>& c) {
  nlohmann::json out = nlohmann::json::array();
  for (float v : c)
    out.push_back(std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(nullptr));
  return out;
}

void count_row(AppState& state, const doc::Document& d) {
  const ThemePalette& p = theme_palette();
  const auto& groups = d.measurement.count_groups;
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, kRowText, p.text, count_caption(marker_total(d)));
  note_last_item_rect("qv-count-total");
  ImGui::SameLine();
  bar_divider();
  const bool set_group = registered(state, "count.setGroup");
  if (!groups.empty()) {
    // The stored index may lie past the end, so it is held to the last group: with three groups, 7
    // becomes 2. The subtraction cannot wrap because the list is known not to be empty here.
    int64_t index =
        static_cast<int64_t>(std::min<uint64_t>(d.measurement.active_count_group, groups.size() - 1));
    ImGui::BeginDisabled(!set_group);
    const bool picked = choice_combo_value("count-group", index, group_choices(d), 140);
    ImGui::EndDisabled();
    note_last_item_rect("qv-count-group");
    if (!set_group) needs_command_tooltip("count.setGroup");
    ImGui::SameLine();
    if (picked && set_group)
      (void)run_ui_command(state, "count.setGroup", nlohmann::json{{"group", index}, {"active", true}});
    // `index` already holds a choice made in this frame, so the eye, colour and delete controls
    // act on the newly picked group. It is a valid subscript because the choices are numbered from
    // 0 in group order.
    const doc::CountGroup& g = groups[static_cast<size_t>(index)];
    if (row_icon(g.visible ? "eye" : "eye-off", 22, false, "Toggle count group visibility", "qv-count-eye",
                 set_group, set_group ? std::string_view() : "count.setGroup")
            .clicked)
      (void)run_ui_command(state, "count.setGroup",
                           nlohmann::json{{"group", index}, {"visible", !g.visible}});
    // A local copy, read from the document again each frame; the edit below changes the copy, and
    // only the command carries it back.
    color::Rgb rgb = color::color_to_rgb(g.color);
    ImGui::BeginDisabled(!set_group);
    // The editor reports a change on each frame the colour moves, so one drag can send many
    // commands; they all carry the same `coalesce` key.
    const bool recoloured = ImGui::ColorEdit3(
        "##count-color", rgb.data(),
        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha);
    ImGui::EndDisabled();
    note_last_item_rect("qv-count-color");
    if (!set_group) needs_command_tooltip("count.setGroup");
    ImGui::SameLine();
    if (recoloured && set_group)
      (void)run_ui_command(
          state, "count.setGroup",
          nlohmann::json{{"group", index}, {"color", colour_json(rgb)}, {"coalesce", "count-color"}});
    const bool can_delete = registered(state, "count.deleteGroup");
    if (row_icon("trash", 22, false, "Delete count group", "qv-count-delete", can_delete,
                 can_delete ? std::string_view() : "count.deleteGroup")
            .clicked)
      (void)run_ui_command(state, "count.deleteGroup", nlohmann::json{{"group", index}});
  }
  // Stands outside the block for existing groups, so the first group can be created from an empty
  // list.
  const bool can_new = registered(state, "count.newGroup");
  if (row_icon("folder-plus", 22, false, "Create a new count group", "qv-count-new", can_new,
               can_new ? std::string_view() : "count.newGroup")
          .clicked)
    (void)run_ui_command(state, "count.newGroup", nlohmann::json::object());
  // Counted again on the click: an empty document has nothing to clear.
  if (row_button(state, "Clear", "qv-count-clear", true, "count.clear") && marker_total(d) > 0)
    (void)run_ui_command(state, "count.clear", nlohmann::json::object());
  // The sizes follow the stored index without the clamp used above, and their command names no
  // group. When the index is past the end, or there are no groups, the two fields are left out.
  if (d.measurement.active_count_group >= groups.size()) return;
  const doc::CountGroup& active = groups[static_cast<size_t>(d.measurement.active_count_group)];
  bar_divider();
  ImGui::BeginDisabled(!set_group);
  small_label("Marker Size", p.text_secondary);
  float marker = static_cast<float>(active.marker_size), label = static_cast<float>(active.label_size);
  bool sized = number_field(marker, 1, 10, "", 40, "qv-count-marker-size");
  small_label("Label Size", p.text_secondary);
  // `|=` evaluates its right side even when the first field has changed, so the second field is
  // drawn in every frame.
  sized |= number_field(label, 8, 72, "", 44, "qv-count-label-size");
  ImGui::EndDisabled();
  // Both sizes are sent even if only one changed, rounded to whole numbers: a marker of 4.6 goes
  // out as 5.
  if (sized && set_group)
    (void)run_ui_command(
        state, "count.setGroup",
        nlohmann::json{{"markerSize", std::llround(marker)}, {"labelSize", std::llround(label)}});
}

// --- slices -----------------------------------------------------------------------------------------------

// What the Slice Select row needs of the slice table, asked again only when the document, the engine's
// answers or the selection changed: computing the table allocates.
struct SelectedSlice {
  bool found = false;
  // Empty for a slice that is in the layout but has no stored entry; together with `found`, that
  // is what the row calls an auto slice.
  std::optional<uint32_t> id;
};
SelectedSlice selected_slice(const AppState& state, const doc::Document& d) {
  thread_local EngineStamp stamp;
  thread_local std::optional<uint64_t> asked;
  thread_local SelectedSlice answer;
  const bool changed = engine_answers_changed(stamp, state.engine);
  if (changed || asked != state.ui.selected_slice) {
    asked = state.ui.selected_slice;
    // Cleared before the search, so no selection, or a number that is no longer in the layout,
    // leaves the answer as not found.
    answer = {};
    if (asked)
      for (const doc::SliceLayoutEntry& e : doc::slice_layout(d))
        if (e.number == *asked) {
          answer = {true, e.stored_id};
          break;
        }
  }
  return answer;
}

void locked_note(const AppState& state) {
  // Adds nothing to the row while slices are unlocked.
  if (!state.engine.remembered_settings.slices_locked) return;
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, kRowText, theme_palette().text_secondary,
             i18n::tr("Slices are locked (View \u203a Lock Slices)"));
  note_last_item_rect("qv-slice-locked");
  ImGui::SameLine();
}

}  // namespace

bool eraser_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours) {
  if (tool == static_cast<uint8_t>(Tool::BackgroundEraser)) {
    background_eraser_options(state, colours);
    return true;
  }
  if (tool == static_cast<uint8_t>(Tool::MagicEraser)) {
    magic_eraser_options(state, colours);
    return true;
  }
  return false;
}

// Gives the seven cells in the order X, Y, W, H, angle, L1, L2, all empty without a ruler. The
// scale applies to positions and lengths but not to the angle: 100 pixels standing for 10 units
// make the ratio 0.1, so a readout of 250 shows as 25. A pixel length of zero or less would make
// the division meaningless, so the ratio then stays 1. A scaled value that overflows becomes an
// empty cell.
std::array<std::optional<double>, 7> ruler_cell_values(const doc::Measurement& m, bool use_scale) {
  if (!m.ruler) return {};
  const double ratio =
      use_scale && m.scale.pixel_length > 0 ? m.scale.logical_length / m.scale.pixel_length : 1.0;
  const doc::RulerReadout r = doc::ruler_readout(*m.ruler, m.scale);
  const auto scaled = [&](std::optional<double> v) -> std::optional<double> {
    if (!v) return std::nullopt;
    const double shown = *v * ratio;
    return std::isfinite(shown) ? std::optional<double>(shown) : std::nullopt;
  };
  return {scaled(r.x), scaled(r.y), scaled(r.w), scaled(r.h), r.angle, scaled(r.l1), scaled(r.l2)};
}

// Writes at most `size` characters with no terminating null, so callers must use the returned
// length. A missing or non-finite value writes nothing and returns 0.
size_t ruler_cell_text(std::optional<double> value, char* out, size_t size) {
  if (!value || !std::isfinite(*value) || size == 0) return 0;
  // Past 1e15 two decimals say nothing more; the clamp keeps the text within its buffer.
  const double v = std::clamp(*value, -1e15, 1e15);
  const auto r = fmt::format_to_n(out, size, "{:.2f}", v);
  // `format_to_n` reports the full length even when it cut the text. With room for 4, "123.50" is
  // written as "123." and reports 6, which the minimum brings back to 4.
  return std::min(r.size, size);
}

bool measurement_panels(AppState& state, uint8_t tool, const OptionsBarColours& colours) {
  const Tool t = static_cast<Tool>(tool);
  if (t != Tool::Ruler && t != Tool::Note && t != Tool::Count) return false;
  // The snapshot stays alive for the row even if a command of it replaces the document.
  const std::optional<size_t> active = state.engine.active_document;
  // True even without a document: the tool still belongs to this function, and its row is just
  // empty.
  if (!active || *active >= state.engine.slots.size() || !state.engine.slots[*active].document) return true;
  const std::shared_ptr<const doc::Document> d = state.engine.slots[*active].document;
  if (t == Tool::Ruler)
    ruler_row(state, *d, colours);
  else if (t == Tool::Note)
    note_row(state, *d);
  else
    count_row(state, *d);
  return true;
}

// Finds the stored id behind the selected slice number. An auto slice has none: with `promote` it
// is promoted by command and the id is read from the answer, otherwise the result is empty and the
// document is left alone.
std::optional<uint32_t> selected_slice_id(AppState& state, bool promote) {
  const doc::Document* d = active_document(state);
  if (!state.ui.selected_slice || !d) return std::nullopt;
  const uint64_t number = *state.ui.selected_slice;
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(*d)) {
    if (e.number != number) continue;
    if (e.stored_id) return e.stored_id;
    if (!promote) return std::nullopt;
    // The command may replace the document that `d` points to, so every path from here returns
    // without going on through the layout.
    const auto answer = run_ui_command(state, "slice.promote", nlohmann::json{{"number", number}});
    if (!answer || !answer->is_object()) return std::nullopt;
    const auto it = answer->find("slice");
    if (it == answer->end() || !it->is_number_integer()) return std::nullopt;
    // The JSON library keeps signed and unsigned integers apart, so each is read in its own type
    // and checked before narrowing. Without the check 4294967296 would turn into id 0, and a
    // negative number into a large one.
    if (it->is_number_unsigned()) {
      const uint64_t id = it->get<uint64_t>();
      if (id <= UINT32_MAX) return static_cast<uint32_t>(id);
      return std::nullopt;
    }
    const int64_t id = it->get<int64_t>();
    if (id >= 0 && id <= static_cast<int64_t>(UINT32_MAX)) return static_cast<uint32_t>(id);
    return std::nullopt;
  }
  return std::nullopt;
}

bool slice_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours) {
  const Tool t = static_cast<Tool>(tool);
  if (t != Tool::Slice && t != Tool::SliceSelect) return false;
  const doc::Document* d = active_document(state);
  const bool locked = state.engine.remembered_settings.slices_locked;
  if (t == Tool::Slice) {
    (void)colours;
    small_label("Style: Normal", theme_palette().text_secondary, "qv-slice-style");
    // The row is drawn without a document too; the button is then disabled, with a tooltip that
    // tells a missing document from locked slices.
    if (row_button(state, "Slices From Guides", "qv-slice-from-guides", d && !locked, "slice.fromGuides",
                   d ? "Slices are locked" : "No document"))
      (void)run_ui_command(state, "slice.fromGuides", nlohmann::json::object());
    locked_note(state);
    return true;
  }
  // Read once before the buttons, so a promotion or deletion clicked in this frame changes what
  // they offer from the next frame on.
  const SelectedSlice sel = d ? selected_slice(state, *d) : SelectedSlice{};
  const std::string_view reason = locked ? "Slices are locked" : "No slice selected";
  const bool usable = sel.found && !locked;
  if (row_button(state, "Promote", "qv-slice-promote", usable, "slice.promote", reason))
    if (const auto id = selected_slice_id(state, true))
      (void)run_ui_command(state, "slice.promote", nlohmann::json{{"slice", *id}});
  // Opens a form for the command instead of running it, starting from 2 horizontal and 1 vertical.
  // It passes the selected number, not a stored id, so an auto slice can be divided as well.
  if (row_button(state, "Divide\u2026", "qv-slice-divide", usable, "slice.divide", reason) &&
      state.ui.selected_slice)
    (void)push_dialog(state, DialogKind::Command,
                      nlohmann::json{{"__command", "slice.divide"},
                                     {"__label", "Divide Slice"},
                                     {"__form", true},
                                     {"__choices", nlohmann::json::object()},
                                     {"number", *state.ui.selected_slice},
                                     {"horizontal", 2},
                                     {"vertical", 1}});
  // The lock is named first, then the auto slice, then the missing selection, so the tooltip gives
  // the first obstacle that applies.
  const std::string_view delete_reason = locked      ? "Slices are locked"
                                         : sel.found ? "An auto slice cannot be deleted"
                                                     : "No slice selected";
  // Needs a stored id, which an auto slice lacks, and looks it up without promoting. The selection
  // is dropped only when the command succeeds; after a refusal the slice stays selected.
  if (row_button(state, "Delete", "qv-slice-delete", sel.id.has_value() && !locked, "slice.delete",
                 delete_reason))
    if (const auto id = selected_slice_id(state, false))
      if (run_ui_command(state, "slice.delete", nlohmann::json{{"slice", *id}}))
        state.ui.selected_slice.reset();
  row_checkbox(state.ui.hide_auto_slices, "Hide Auto Slices", "qv-slice-hide-auto");
  if (row_button(state, "Slice Options\u2026", "qv-slice-options", usable, "slice.set", reason))
    open_slice_options_dialog(state);
  locked_note(state);
  return true;
}

}  // namespace qv::ui
