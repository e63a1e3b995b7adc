/*
 * Draws the Properties panel's layer header and the page of sections below it, and turns edits
 * into commands. The Transform rows show the content bounds of the layer's pixels and express an
 * edit relative to them: a size as a source rectangle with a target quad, a position as a
 * whole-pixel offset. Rows do not run commands; they append to a PendingCommands list that
 * layer_properties_page hands to the application state once all sections are drawn. The gradient
 * section is the exception, as it takes no list and issues its own commands. The width and height
 * link is kept in widget memory, not in the layer.
 */
#include "ui/panels/properties/layer_props_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/adjust/adjust_commands.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/gradient_fill_props.hpp"
#include "ui/panels/properties/properties_rows.hpp"
#include "ui/panels/properties/quick_actions.hpp"
#include "ui/panels/properties/shape_props.hpp"
#include "ui/panels/properties/type_options_section.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/engine_stamp.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/section_header.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace qv::ui {

namespace {

// kFieldLimit bounds the W, H, X and Y fields alike, in both directions.
constexpr float kFieldLimit = 300000, kLabelCell = 22, kLinkToggle = 20, kAlignButton = 26;
// One key without a layer id, so the link setting is shared by all layers.
constexpr std::string_view kLinkKey = "layer-props-size-link";

// One row of kKinds, which kind_look indexes by the numeric value of doc::LayerKind: the rows must
// keep that enum's order, and a new kind needs its row at the matching place.
struct KindLook {
  std::string_view icon, label;
};
// The label is the header's kind text; an adjustment layer's is its adjustment's name instead.
constexpr KindLook kKinds[] = {
    {"image", "Pixel Layer"},
    {"folder", "Group Layer"},
    {"sliders-horizontal", "Adjustment"},
    {"paint-bucket", "Fill Layer"},
    {"type", "Type Layer"},
    {"pentagon", "Shape Layer"},
    {"app-window", "Smart Object Layer"},
};
// With seven rows, values 0 to 6 find their own row and anything beyond falls back to row 0, the
// pixel layer, rather than reading past the table.
const KindLook& kind_look(doc::LayerKind k) {
  const size_t i = static_cast<size_t>(k);
  return kKinds[i < std::size(kKinds) ? i : 0];
}

// `edge` is the suffix of the command name, so "leftEdges" runs "layer.align.leftEdges"; `what` is
// the English text that is translated into the tooltip.
struct AlignButton {
  std::string_view edge, icon, what;
};
constexpr AlignButton kAlignButtons[] = {
    {"leftEdges", "align-start-vertical", "Left Edges"},
    {"horizontalCenters", "align-center-vertical", "Horizontal Centers"},
    {"rightEdges", "align-end-vertical", "Right Edges"},
    {"topEdges", "align-start-horizontal", "Top Edges"},
    {"verticalCenters", "align-center-horizontal", "Vertical Centers"},
    {"bottomEdges", "align-end-horizontal", "Bottom Edges"},
};

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. A plain floor(v + 0.5)
// would give -2 for the latter, so equal moves left and right would differ.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Whole pixels of a finite difference that the field's range bounds, as the command's integer.
int64_t whole_pixels(double difference) { return static_cast<int64_t>(round_half_away(difference)); }

// The pixels the Transform section measures: a raster layer's own (not a video's frames), or the
// rendering a text, shape or smart-object layer holds; none for the other kinds.
const raster::Surface* transform_pixels(const doc::Layer& layer) {
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Raster: return layer.video ? nullptr : doc::layer_pixels(layer);
    case doc::LayerKind::Text:
    case doc::LayerKind::Shape:
    case doc::LayerKind::Smart: return doc::layer_pixels(layer);
    default: return nullptr;
  }
}

// A closed section returns before the content bounds are asked for. Each row is wrapped with the
// name of the command it appends, so the two names must change together.
void transform_section(AppState& state, const doc::Layer& layer, const raster::Surface& pixels,
                       PendingCommands& pending) {
  if (!props_section("transform", i18n::tr("Transform"))) return;
  const geom::Rect bounds = raster::cached_content_bounds(pixels);
  // Two fields share what is left after the fixed parts: 280 points give (280 - 80) / 2 = 100
  // each, and a narrow panel stops at 36.
  const float field = std::max((ImGui::GetContentRegionAvail().x - 52 - 20 - 8) / 2, 36.0f);
  rows_needing(state, "edit.transform", [&] { size_row(layer.id, bounds, field, pending); });
  ImGui::Dummy(ImVec2(0, 4));
  rows_needing(state, "layer.translate", [&] { position_row(layer.id, bounds, field, pending); });
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace

std::string_view layer_kind_icon(doc::LayerKind kind) { return kind_look(kind).icon; }

// Returns untranslated English, which the header needs both for translating and for naming the
// label's rectangle. The artboard test comes first because an artboard is a group and would
// otherwise read "Group Layer"; its icon stays the group's.
std::string_view layer_kind_label(const doc::Layer& layer) {
  if (const doc::GroupContent* group = layer.group(); group && group->artboard) return "Artboard";
  if (const auto* adjustment = std::get_if<doc::Adjustment>(&layer.content))
    return commands::adjustment_display_name(adjustment->index());
  return kind_look(doc::layer_kind(layer.content)).label;
}

void props_layer_header(const doc::Layer& layer) {
  const ThemePalette& p = theme_palette();
  const KindLook& look = kind_look(doc::layer_kind(layer.content));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  constexpr float kRow = 24, kIcon = 15, kKindSize = 11, kNameSize = 12.5f, kNameLeft = 26;
  ImGui::Dummy(ImVec2(width, kRow));
  // Must directly follow the Dummy, since ImGui answers for the last item. The icon and texts are
  // painted at explicit coordinates over this one item, so the whole row acts as a single hover
  // target.
  const bool hovered = ImGui::IsItemHovered();
  const float left = at.x, right = at.x + width, middle = at.y + kRow / 2;
  paint_icon(look.icon, left + 10 - kIcon / 2, middle - kIcon / 2, kIcon, p.text_muted);
  const std::string_view english = layer_kind_label(layer);
  const std::string_view kind = i18n::tr(english);
  // Measured before the name is laid out, as the name gets only the rest: in a row 200 wide with a
  // label of 60, that is 200 - 60 - 8 - 26 = 106.
  const float kind_width = sized_text_width(InterfaceFont::Proportional, kKindSize, kind);
  // The name's room leaves the kind label its place even where the label is not drawn, so the name does
  // not jump when the panel narrows past it.
  const float room = std::max(0.0f, right - kind_width - 8 - (left + kNameLeft));
  static thread_local ElidedLabel name;  // kept: the header is drawn on every frame
  elided_label_galley_into(name, layer.name, InterfaceFont::Medium, kNameSize, p.text, room);
  paint_elided_label(name, left + kNameLeft, middle - name.height / 2);
  thread_local std::string key;
  note_widget_rect(
      join_id(key, {"qv-layer-props-name:", name.text}),
      {left + kNameLeft, middle - name.height / 2, left + kNameLeft + name.width, middle + name.height / 2});
  // The label gives way to the name in a narrow panel: one 60 wide is drawn only when the row is
  // wider than 120.
  if (width > kind_width + 60) {
    const ImVec2 size = interface_font(InterfaceFont::Proportional)
                            ->CalcTextSizeA(kKindSize, FLT_MAX, 0, kind.data(), kind.data() + kind.size());
    const ImVec2 kind_at(right - 2 - size.x, middle - size.y / 2);
    ImGui::GetWindowDrawList()->AddText(interface_font(InterfaceFont::Proportional), kKindSize, kind_at,
                                        toolkit_colour(p.text_faint), kind.data(), kind.data() + kind.size());
    // Named by the English label, so the name stays the same in every interface language.
    note_widget_rect(join_id(key, {"qv-layer-props-kind:", english}),
                     {kind_at.x, kind_at.y, kind_at.x + size.x, kind_at.y + size.y});
  }
  // The name goes through "%s" because a layer name may contain percent signs, which would
  // otherwise be read as format directives.
  if (hovered) ImGui::SetTooltip("%s", (layer.name + " \u2014 " + std::string(english)).c_str());
  note_widget_rect("qv-layer-props-header", {at.x, at.y, at.x + width, at.y + kRow});
}

// True when the section's rows should be drawn; callers skip them on false.
bool props_section(std::string_view salt, std::string_view title) {
  return collapsible_section_header("layer-props-section", salt, title);
}

// Draws a caption and its numeric field as one unit. The caption is right-aligned to end 2 points
// before the field: text 10 wide starts at 22 - 2 - 10 = 10 in its cell. The layer id goes to the
// field separately because `salt` only tells the fields of one layer apart.
FieldCommit prop_field(std::string_view label, std::string_view salt, uint64_t layer_id, float value, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kLabelCell, kLabelCell));
  const std::string_view text = i18n::tr(label);
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(12, FLT_MAX, 0, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, 12, ImVec2(at.x + kLabelCell - 2 - size.x, at.y + (kLabelCell - size.y) / 2),
                                      toolkit_colour(theme_palette().text_secondary), text.data(),
                                      text.data() + text.size());
  ImGui::SameLine(0, 0);
  thread_local std::string key;
  return deferred_unit_field(join_id(key, {"qv-layer-props-field.", salt}), layer_id, value,
                             ValueRange{-kFieldLimit, kFieldLimit}, "px", width);
}

// Builds the "edit.transform" parameters that scale the content from its top left corner, or
// nothing when there is no usable change. With linked sizes the other side follows in proportion:
// 200 × 100 with the width set to 300 becomes 300 × 150. Both sides are kept at 1 pixel or more.
std::optional<nlohmann::json> size_edit_params(uint64_t layer_id, const geom::Rect& bounds, bool width_edited,
                                               float new_width, bool height_edited, float new_height, bool linked) {
  const double w = static_cast<double>(bounds.width()), h = static_cast<double>(bounds.height());
  // Empty content has no proportions, and the linked branches divide by these two.
  if (w <= 0 || h <= 0) return std::nullopt;
  // std::max would let a NaN through, so non-finite input is refused here. Only edited values are
  // tested, as the others are not used.
  if ((width_edited && !std::isfinite(new_width)) || (height_edited && !std::isfinite(new_height))) return std::nullopt;
  double W = 0, H = 0;
  if (width_edited) {
    W = std::max(static_cast<double>(new_width), 1.0);
    // When linked, an edited width decides the height even if the height was committed in the same
    // frame. Unlinked, an edited height is taken as typed, and an unedited one stays.
    H = linked ? std::max(W * h / w, 1.0) : height_edited ? std::max(static_cast<double>(new_height), 1.0) : std::max(h, 1.0);
  } else {
    W = std::max(w, 1.0);
    H = std::max(h, 1.0);
    if (height_edited) {
      H = std::max(static_cast<double>(new_height), 1.0);
      // Reached only when the width was not edited: 200 × 100 with the height set to 50 gives a
      // width of 100.
      if (linked) W = std::max(H * w / h, 1.0);
    }
  }
  // Both sides must stay within half a pixel for the edit to be dropped: 200 to 200.4 alone sends
  // nothing, while 200 to 201 does. Sizes that pass are not rounded.
  if (std::fabs(W - w) < 0.5 && std::fabs(H - h) < 0.5) return std::nullopt;
  const double x0 = bounds.x0, y0 = bounds.y0;
  // The quad's corners run top left, top right, bottom right, bottom left, matching the corners of
  // "rect"; another order would flip or twist the result.
  return nlohmann::json{{"layer", layer_id},
                        {"rect", {bounds.x0, bounds.y0, bounds.x1, bounds.y1}},
                        {"quad", {{x0, y0}, {x0 + W, y0}, {x0 + W, y0 + H}, {x0, y0 + H}}}};
}

// Linked until the user first toggles it.
bool layer_size_linked() { return id_map_get_bool(kLinkKey).value_or(true); }

void size_row(uint64_t layer_id, const geom::Rect& bounds, float field_width, PendingCommands& pending) {
  // Read once, so a click on the toggle below changes the icon and the arithmetic from the next
  // frame on, not halfway through this one.
  const bool linked = layer_size_linked();
  const auto w = static_cast<float>(bounds.width()), h = static_cast<float>(bounds.height());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  const FieldCommit width = prop_field("W", "w", layer_id, w, field_width);
  ImGui::SameLine();
  const FieldCommit height = prop_field("H", "h", layer_id, h, field_width);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 2));
  if (icon_toggle_button(linked ? "link" : "unlink", kLinkToggle, linked, "Link width and height").clicked)
    id_map_insert_bool(kLinkKey, !linked);
  note_last_item_rect("qv-layer-props-link");
  // Popped before the early return, so that every path balances the push.
  ImGui::PopStyleVar();
  if (!width.commit && !height.commit) return;
  // Width and height committed together still make one command.
  if (auto params = size_edit_params(layer_id, bounds, width.commit, width.value, height.commit, height.value, linked))
    pending.emplace_back("edit.transform", std::move(*params));
}

void position_row(uint64_t layer_id, const geom::Rect& bounds, float field_width, PendingCommands& pending) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  const FieldCommit x = prop_field("X", "x", layer_id, static_cast<float>(bounds.x0), field_width);
  // X and Y stand 24 points apart, so the two read as separate fields rather than one pair.
  ImGui::SameLine(0, 24);
  const FieldCommit y = prop_field("Y", "y", layer_id, static_cast<float>(bounds.y0), field_width);
  ImGui::PopStyleVar();
  // The layer moves by the difference from its content's left edge, not to an absolute place: with
  // the edge at 10, typing 25 sends dx 15, and typing 12.5 sends dx 3. Each axis sends its own
  // command with 0 for the other.
  if (x.commit)
    pending.emplace_back("layer.translate",
                         nlohmann::json{{"layer", layer_id}, {"dx", whole_pixels(double{x.value} - bounds.x0)}, {"dy", 0}});
  if (y.commit)
    pending.emplace_back("layer.translate",
                         nlohmann::json{{"layer", layer_id}, {"dx", 0}, {"dy", whole_pixels(double{y.value} - bounds.y0)}});
}

void alignment_row(const AppState& state, PendingCommands& pending) {
  // Judged as the menu bar judges the Align rows: the engine's answers are kept while its state stays
  // as it was (asking walks the layer tree), and the tooltips are made only under the pointer.
  // The ids and names are made once: a steady frame allocates nothing.
  struct Ids {
    std::string command, rect;
  };
  static const std::array<Ids, std::size(kAlignButtons)> ids = [] {
    std::array<Ids, std::size(kAlignButtons)> out;
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = {"layer.align." + std::string(kAlignButtons[i].edge),
                "qv-layer-props-align." + std::string(kAlignButtons[i].edge)};
    return out;
  }();
  // Taken once and shared by all the buttons of the row.
  const MenuState menus = menu_state_of(state);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushID("layer-props-align");
  for (size_t i = 0; i < std::size(kAlignButtons); ++i) {
    const AlignButton& b = kAlignButtons[i];
    if (i) ImGui::SameLine();
    const Response r = command_icon_button(menus, ids[i].command, b.icon, kAlignButton, [&b] {
      return i18n::tr_format("Align {what}", {{"what", i18n::tr(b.what)}});
    }, true);
    note_widget_rect(ids[i].rect, r.rect);
    // An empty object, unlike the null parameters that a quick action sends.
    if (r.clicked) pending.emplace_back(ids[i].command, nlohmann::json::object());
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
}

// Sections are drawn top to bottom and those that do not suit the layer's kind leave themselves
// out, while "Align and Distribute" is offered for every kind. Commands keep the order in which
// the sections added them.
void layer_properties_page(AppState& state, const doc::Layer& layer) {
  PendingCommands pending;
  const doc::LayerKind kind = doc::layer_kind(layer.content);
  // Keeps the ImGui ids of this page apart from those of other panels; the PopID below must be
  // reached on every path, so do not return in between.
  ImGui::PushID("layer-props");
  if (const raster::Surface* pixels = transform_pixels(layer)) transform_section(state, layer, *pixels, pending);
  // Takes no `pending` because it issues its commands itself, and draws nothing unless the layer
  // is a gradient fill.
  gradient_fill_properties(state, layer);
  if (props_section("align", i18n::tr("Align and Distribute"))) {
    alignment_row(state, pending);
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (const auto* text = std::get_if<doc::TextContent>(&layer.content))
    type_options_section(*state.engine.catalogue, *text, pending);
  shape_layer_sections(state, layer, pending);
  // A quick action runs as its menu row would (null parameters): it may open its dialog or a prompt.
  if (const auto chosen = quick_actions_section(state, kind)) pending.emplace_back(std::string(*chosen), nullptr);
  ImGui::PopID();
  // Run by the dock once every body is drawn, as all panel commands are.
  for (auto& entry : pending) state.pending_commands.push_back(std::move(entry));
}

}  // namespace qv::ui
