/*
 * Shows a shape layer's paint, stroke and live geometry as fields and turns a change into one
 * queued "shape.edit" command. Each section reads the layer's content and writes its change as
 * JSON into a shared optional, which starts empty each frame. A later write replaces an earlier
 * one, so at most one change leaves per frame. The layer itself is never modified here.
 */
#include "ui/panels/properties/shape_props.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <variant>

#include "i18n/i18n.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/tools/shape_appearance.hpp"
#include "vector/paint_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The box of a rectangle, ellipse or polygon; a line has none.
const std::array<double, 4>* live_box(const vector::LiveShape& live) {
  // The three alternatives are separate types, so each is asked for in turn. The pointer looks
  // into `live` and is valid only as long as that is.
  if (const auto* r = std::get_if<vector::LiveShape::Rect>(&live.value)) return &r->rect;
  if (const auto* e = std::get_if<vector::LiveShape::Ellipse>(&live.value)) return &e->rect;
  if (const auto* p = std::get_if<vector::LiveShape::Polygon>(&live.value)) return &p->rect;
  return nullptr;
}

// The controls work on tool options filled afresh from the shape each frame, so nothing is
// remembered here between frames. The alignment choice comes last and replaces a paint or stroke
// change made in the same frame.
void appearance_section(const PaintSources& sources, const vector::ShapeContent& shape,
                        std::optional<json>& edit) {
  if (!props_section("appearance", i18n::tr("Appearance"))) return;
  ToolOptions o;
  appearance_from_shape(o, shape);
  ImGui::PushID("shape-appearance");
  if (auto changes = shape_appearance_row(o, theme_palette().text_secondary, sources, "qv-props-shape"))
    edit = std::move(changes);
  if (shape.stroke) {
    // Where the stroke lies against the outline; the panel is too narrow for it beside the swatches.
    static constexpr StaticChoice kAlign[] = {
        {"inside", "Inside"}, {"center", "Center"}, {"outside", "Outside"}};
    // The stored alignment indexes the table above, so the table must keep the enumeration's
    // order. A value beyond the table is shown as "Outside".
    const size_t at = std::min<size_t>(static_cast<size_t>(shape.stroke->align), 2);
    std::string_view align = kAlign[at].first;
    // Picking the alignment already set makes no edit.
    if (choice_combo_static("qv-props-shape-align", align, kAlign, 84) && align != kAlign[at].first)
      edit = json{{"stroke", {{"align", std::string(align)}}}};
    note_last_item_rect("qv-props-shape-align");
  }
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
}

// A box gives the X, Y, W and H fields; after it a rectangle adds its radius and a polygon its
// sides and star ratio, while an ellipse adds nothing. A line has no box and shows only its
// weight.
void live_shape_section(const vector::LiveShape& live, uint64_t id, std::optional<json>& edit) {
  if (!props_section("liveShape", i18n::tr("Shape"))) return;
  constexpr float kField = 58;
  if (const std::array<double, 4>* box = live_box(live)) {
    // The whole box is sent even when one side changes: {10, 20, 100, 50} with W set to 120
    // becomes [10, 20, 120, 50]. Working on a copy in double keeps the untouched sides exact, as
    // only the edited one passes through float.
    std::array<double, 4> r = *box;
    const char* labels[] = {"X", "Y", "W", "H"};
    const char* salts[] = {"shape-x", "shape-y", "shape-w", "shape-h"};
    bool changed = false;
    for (size_t i = 0; i < 4; ++i) {
      // Odd fields join the line of the one before, giving X and Y above W and H.
      if (i % 2) ImGui::SameLine(0, 24);
      const FieldCommit f = prop_field(labels[i], salts[i], id, static_cast<float>(r[i]), kField);
      if (f.commit && std::isfinite(f.value)) {
        r[i] = f.value;
        changed = true;
      }
    }
    if (changed) edit = json{{"rect", {r[0], r[1], r[2], r[3]}}};
  }
  if (const auto* rect = std::get_if<vector::LiveShape::Rect>(&live.value)) {
    // Only the first corner's radius is shown, and a commit sends a single number rather than one
    // per corner. The pixel field accepts negative numbers, so -5 is sent as 0.
    const FieldCommit f = prop_field("R", "shape-radius", id, static_cast<float>(rect->radii[0]), kField);
    if (f.commit && std::isfinite(f.value)) edit = json{{"radii", std::max(0.0f, f.value)}};
  } else if (const auto* p = std::get_if<vector::LiveShape::Polygon>(&live.value)) {
    const FieldCommit f = prop_field("N", "shape-sides", id, static_cast<float>(p->sides), kField);
    // The field accepts fractions, so the count is rounded: 5.6 is sent as 6.
    if (f.commit && std::isfinite(f.value)) edit = json{{"sides", std::round(f.value)}};
    // The star ratio in percent of the outer radius (100 is the plain polygon), beside the sides.
    ImGui::SameLine(0, 24);
    // The caption on the middle of the field's 24-point row.
    const float row_top = ImGui::GetCursorPosY();
    // With a 14-point text line the caption starts (24 - 14) / 2 = 5 points down. The cursor goes
    // back to the row's top afterwards so that the field lines up with the sides field.
    ImGui::SetCursorPosY(row_top + (24 - ImGui::GetTextLineHeight()) / 2);
    sized_text(InterfaceFont::Proportional, 12, theme_palette().text_secondary, i18n::tr("Star ratio"));
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    // A stored 0.5 shows as 50, anything under 0.01 as 1, and a ratio that is not finite as 100.
    const double shown = std::isfinite(p->star_ratio) ? std::clamp(p->star_ratio, 0.01, 1.0) * 100 : 100;
    const FieldCommit star = deferred_unit_field("qv-layer-props-field.shape-star", id,
                                                 static_cast<float>(shown), ValueRange{1, 100}, "%", kField);
    // Back from percent to a ratio: 45 is sent as 0.45. The field's default threshold applies, so
    // a change of less than half a percent is not sent.
    if (star.commit && std::isfinite(star.value))
      edit = json{{"starRatio", std::clamp(static_cast<double>(star.value), 1.0, 100.0) / 100}};
  } else if (const auto* l = std::get_if<vector::LiveShape::Line>(&live.value)) {
    // Labelled "W" like a box's width, but with a salt of its own, so the two never share a kept
    // edit.
    const FieldCommit f = prop_field("W", "shape-weight", id, static_cast<float>(l->weight), kField);
    if (f.commit && std::isfinite(f.value)) edit = json{{"weight", std::max(0.0f, f.value)}};
  }
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace

// Does nothing for a layer whose content is not a shape. A shape without live geometry gets the
// appearance section alone.
void shape_layer_sections(AppState& state, const doc::Layer& layer, PendingCommands& pending) {
  const auto* found = std::get_if<vector::ShapeContent>(&layer.content);
  if (!found) return;
  // The edit is queued, not run, while the page draws: the layer stays as it is until the frame's end,
  // and the fields show the edit once the command has changed the document.
  const vector::ShapeContent& shape = *found;
  std::optional<json> edit;
  appearance_section(paint_sources(state), shape, edit);
  // Runs after the appearance section, so a geometry change committed in the same frame is the one
  // that is kept.
  if (shape.live) live_shape_section(*shape.live, layer.id, edit);
  // Nothing is queued when no parameters come back.
  if (auto params = shape_edit_params(layer.id, std::move(edit)))
    pending.emplace_back("shape.edit", std::move(*params));
}

}  // namespace qv::ui
