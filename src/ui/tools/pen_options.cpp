/*
 * Draws the kind and mode boxes that open the row of the Pen, Path Selection and shape tools, and
 * carries appearance values between the tool options and the active shape layer.
 * `follow_active_shape` copies from the layer to the options, while `apply_appearance_change`
 * sends changes to the layer as a command. Both do nothing when the active layer is not a shape.
 */
#include "ui/tools/pen_options.hpp"

#include <imgui.h>

#include <array>
#include <string>
#include <variant>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/shape_appearance.hpp"
#include "vector/paint_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui {

namespace {

// The first text of each entry is what gets stored, and `pen_tool_hint` compares against the same
// words, so the two must change together.
constexpr StaticChoice kPenKinds[] = {{"standard", "Pen"},
                                      {"curvature", "Curvature Pen"},
                                      {"add-anchor", "Add Anchor Point"},
                                      {"delete-anchor", "Delete Anchor Point"},
                                      {"convert-anchor", "Convert Point"}};
constexpr StaticChoice kPenModes[] = {{"path", "Path"}, {"shape", "Shape"}};
// The shape tools draw shape layers only: their mode box names that one mode, always chosen.
constexpr StaticChoice kShapeModes[] = {{"shape", "Shape"}};

// A text option picked from a fixed table through its static copy; a stored text outside the table
// shows the dash.
bool text_choice(std::string_view salt, std::string& stored, std::span<const StaticChoice> table,
                 float width) {
  // Until a pick, this views the characters of `stored` itself, so `stored` may only be assigned
  // after the combo returns.
  std::string_view current = stored;
  if (!choice_combo_static(salt, current, table, width)) return false;
  stored.assign(current);
  return true;
}

void separator() {
  ImGui::SameLine();
  vertical_separator(22);
  ImGui::SameLine();
}

// `id` is written as soon as a layer is found, even if it is no shape, so callers must test the
// returned pointer first. That pointer borrows from the document and should not be held across a
// command that edits it.
const vector::ShapeContent* active_shape(const AppState& state, doc::LayerId* id = nullptr) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->active_layer_id) return nullptr;
  const doc::Layer* l = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!l) return nullptr;
  if (id) *id = l->id;
  return std::get_if<vector::ShapeContent>(&l->content);
}

}  // namespace

std::string_view pen_tool_hint(Tool tool, const ToolOptions& o, bool vector_mask_targeted) {
  if (tool == Tool::PathSelection)
    return vector_mask_targeted ? "Drag to move the targeted vector mask"
                                : "Drag to move the active shape's path or the Work Path";
  // Path Selection has been answered above, whatever the Pen's mode is. The Pen has hints only
  // outside shape mode, and a kind not tested below gets the general one at the end.
  if (tool != Tool::Pen || o.vector_mode == "shape") return {};
  if (o.pen_kind == "curvature")
    return "Click points to build a smooth curve · Click first point to close · Enter to finish";
  if (o.pen_kind == "add-anchor") return "Click a path segment to add an anchor without changing the curve";
  if (o.pen_kind == "delete-anchor") return "Click an anchor to remove it";
  if (o.pen_kind == "convert-anchor") return "Click an anchor to switch between a corner and a smooth point";
  return "Click: corner · Drag: smooth · Click first point: close · Enter finish · Esc cancel";
}

// True means the tool draws shapes; false means it works on paths, and its hint, if it has one,
// has been shown.
bool pen_options_row(AppState& state, Tool tool) {
  ToolOptions& o = state.ui.tool_options;
  if (tool != Tool::Pen && tool != Tool::PathSelection) {
    // A local value, so picking here leaves the Pen's stored mode alone.
    std::string_view mode = "shape";
    (void)choice_combo_static("shape-mode", mode, kShapeModes, 80);
    note_last_item_rect("qv-shape-mode");
    separator();
    return true;
  }
  if (tool == Tool::Pen) {
    (void)text_choice("pen-kind", o.pen_kind, kPenKinds, 150);
    note_last_item_rect("qv-pen-kind");
    separator();
    (void)text_choice("pen-mode", o.vector_mode, kPenModes, 80);
    note_last_item_rect("qv-pen-mode");
    separator();
    // Tested after the combo, so switching to Shape drops the hint in the same frame.
    if (o.vector_mode == "shape") return true;
  }
  const std::string_view hint = pen_tool_hint(tool, o, state.vector_mask_target);
  // The mask's hint is recognised by its opening words, so rewording it in `pen_tool_hint` means
  // changing this test too.
  if (!hint.empty()) {
    // The vector mask's hint stays in English, as its label in the Paths panel does.
    const std::string_view shown = hint.starts_with("Drag to move the targeted") ? hint : i18n::tr(hint);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_secondary));
    // The end is passed because a string view need not be null-terminated.
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    note_last_item_rect("qv-pen-hint");
  }
  return false;
}

void follow_active_shape(AppState& state) {
  if (const vector::ShapeContent* shape = active_shape(state))
    appearance_from_shape(state.ui.tool_options, *shape);
}

void apply_appearance_change(AppState& state, nlohmann::json changes) {
  doc::LayerId id = 0;
  // The early return also keeps the initial id of 0 from reaching the command.
  if (!active_shape(state, &id)) return;
  std::optional<nlohmann::json> params = shape_edit_params(id, std::move(changes));
  if (!params) return;
  UiCommandOutcome r = run_ui_command(state, "shape.edit", std::move(*params));
  if (!r) show_command_failure(state, std::move(r.error()));
}

}  // namespace qv::ui
