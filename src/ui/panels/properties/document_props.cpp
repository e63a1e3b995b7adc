/*
 * Builds the page from immediate-mode rows that read one snapshot of the active document plus the
 * view flags and preferences in the app state. document_properties_body holds the snapshot and a
 * local command list and passes them down to the section functions. A control that asks for a
 * change appends a command id with its JSON parameters and leaves the shown value alone. After the
 * last section the list moves to state.pending_commands, so a queued command does not alter what
 * later rows read in the same frame. Labels are translated while drawing; command ids and widget
 * keys stay fixed.
 */
#include "ui/panels/properties/document_props.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/panels/properties/properties_rows.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/section_header.hpp"

namespace qv::ui {

namespace {

using raster::ColorMode;
using raster::SampleType;

constexpr float kLabelColumn = 44, kFieldWidth = 74, kFieldMax = 300000;
// kToggle is both the drawn side of a switch and the side of the square that view_toggle tests for
// the pointer, so the two change together.
constexpr float kComboWidth = 140, kToggle = 26, kOrientationIndent = 50, kDepthIndent = 52;
constexpr const char* kCanvasSize = "image.canvasSize";

// mode_entry indexes this table by the mode's numeric value, so the rows have to follow the enum's
// order; a row out of place would show another mode's label and queue its command.
constexpr DocModeEntry kModes[] = {
    {ColorMode::Bitmap, "Bitmap", "image.mode.bitmap"},
    {ColorMode::Grayscale, "Grayscale", "image.mode.grayscale"},
    {ColorMode::Indexed, "Indexed Color", "image.mode.indexedColor"},
    {ColorMode::Rgb, "RGB Color", "image.mode.rgb"},
    {ColorMode::Cmyk, "CMYK Color", "image.mode.cmyk"},
    {ColorMode::Lab, "Lab Color", "image.mode.lab"},
    {ColorMode::Multichannel, "Multichannel", "image.mode.multichannel"},
    {ColorMode::Duotone, "Duotone", "image.mode.duotone"},
};
// The Image > Mode menu's order: Duotone stands with the one-channel modes.
constexpr ColorMode kModeListOrder[] = {ColorMode::Bitmap,  ColorMode::Grayscale,   ColorMode::Duotone,
                                        ColorMode::Indexed, ColorMode::Rgb,         ColorMode::Cmyk,
                                        ColorMode::Lab,     ColorMode::Multichannel};
// Indexed by the sample type's numeric value in depth_entry, so a new depth goes in at its enum
// position.
constexpr DocDepthEntry kDepths[] = {
    {SampleType::U8, "8 Bits/Channel", "image.mode.bits8"},
    {SampleType::U16, "16 Bits/Channel", "image.mode.bits16"},
    {SampleType::F32, "32 Bits/Channel", "image.mode.bits32"},
};

// A value past the end of the table falls back to the RGB row instead of reading outside it; with
// these eight rows, 8 is the first such value.
const DocModeEntry& mode_entry(ColorMode m) {
  const size_t i = static_cast<size_t>(m);
  return kModes[i < std::size(kModes) ? i : static_cast<size_t>(ColorMode::Rgb)];
}
const DocDepthEntry& depth_entry(SampleType d) {
  const size_t i = static_cast<size_t>(d);
  return kDepths[i < std::size(kDepths) ? i : 0];
}

// Halves away from zero; callers pass finite values.
double round_half_away(double v) {
  // The sign is taken off first so that both directions round alike: 2.5 gives floor(3.0) = 3 and
  // -2.5 gives -floor(3.0) = -3.
  return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// A text right-aligned `inset` points from the right edge of a `width` × `height` cell taken from the
// layout, centred vertically, 12 points, in `colour`.
void label_cell(float width, float height, std::string_view text, float inset, Rgba8 colour) {
  // Read before the Dummy, which reserves the cell and moves the cursor on; the text is then
  // painted into the reserved place without taking part in the layout.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  ImFont* font = ImGui::GetFont();
  // Measured at the size it is drawn in, since the right alignment depends on it: in a 44-point
  // cell with an inset of 4, a text 20 wide starts at 44 - 4 - 20 = 20.
  const ImVec2 size = font->CalcTextSizeA(12, FLT_MAX, 0, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, 12,
                                      ImVec2(at.x + width - inset - size.x, at.y + (height - size.y) / 2),
                                      toolkit_colour(colour), text.data(), text.data() + text.size());
}

void secondary_label(float width, float height, std::string_view text, float inset) {
  label_cell(width, height, i18n::tr(text), inset, theme_palette().text_secondary);
}

// One canvas side's row; `width_row` says which.
void side_row(bool width_row, const doc::Document& d, bool linked, PendingCommands& pending) {
  const uint32_t width = d.width, height = d.height;
  // Popped again before the early return below, so both ways out leave ImGui's style stack
  // balanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  secondary_label(18, 22, width_row ? "W" : "H", 4);
  ImGui::SameLine();
  const FieldCommit edit =
      doc_props_px_field(width_row ? "w" : "h", d.id, static_cast<float>(width_row ? width : height));
  ImGui::SameLine();
  secondary_label(22, 22, width_row ? "X" : "Y", 4);
  ImGui::SameLine();
  doc_offset_box();
  ImGui::PopStyleVar();
  if (!edit.commit) return;
  // An edit that leaves the size as it is, or that cannot be scaled, yields no parameters and so
  // queues no command.
  if (auto params = canvas_size_params(width, height, width_row, edit.value, linked))
    pending.emplace_back(kCanvasSize, std::move(*params));
}

// The place of a combo box about to be drawn at the cursor: while its list is open the toolkit's last
// item is in the list, so the box is noted from where it starts.
void note_combo_box(std::string_view salt, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  note_widget_rect(salt, {at.x, at.y, at.x + width, at.y + ImGui::GetFrameHeight()});
}

// A list entry that is drawn disabled while its command cannot run now, as the Image › Mode row of the
// command would be, the row's reason under the pointer.
bool command_entry(const AppState& state, std::string_view label, std::string_view id, bool selected,
                   size_t index) {
  const bool enabled = command_enabled(menu_state_of(state), id);
  // ImGui shows the text before ## but hashes the whole string, so the index keeps two entries
  // apart even when their translations read the same.
  const std::string text = std::string(i18n::tr(label)) + "##" + std::to_string(index);
  const bool picked = combo_row(text.c_str(), selected,
                              enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled);
  if (!enabled) command_reason_tooltip(state, id);
  // The enabled test is repeated here so that a disabled entry cannot queue its command, whatever
  // the row reports.
  return picked && enabled;
}

}  // namespace

void document_fill_choice(bool offered) {
  ImGui::BeginDisabled(!offered);
  // Noted from where the box goes: once it opens, the last item is the popup's.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  note_widget_rect("qv-doc-props-fill", RectF{at.x, at.y, at.x + 124, at.y + ImGui::GetFrameHeight()});
  ImGui::SetNextItemWidth(124);
  static thread_local std::string fill;
  fill.assign(i18n::tr("Background Color"));
  // The one entry is the current fill, so choosing it leaves everything as it is.
  if (begin_combo("##doc-props-fill", fill.c_str())) {
    (void)combo_row(fill.c_str(), true);
    note_last_item_rect("qv-doc-props-fill-entry");
    end_combo();
  }
  ImGui::EndDisabled();
  // Asked with AllowWhenDisabled because ImGui otherwise reports a disabled item as not hovered,
  // and the reason would stay hidden just when it is needed.
  if (!offered && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", std::string(i18n::tr("The Background layer is the document's fill")).c_str());
}

namespace {

void heading_row() {
  const ThemePalette& p = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float kTile = 24, kIcon = 15;
  ImGui::Dummy(ImVec2(kTile, kTile));
  // An outline only, its corners the theme's radius in whole points.
  const float radius =
      std::round(std::clamp(std::isfinite(p.corner_radius) ? p.corner_radius : 0.0f, 0.0f, 255.0f));
  ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + kTile, at.y + kTile),
                                      toolkit_colour(p.control_border), radius, 0, 1.0f);
  paint_icon("file", at.x + (kTile - kIcon) / 2, at.y + (kTile - kIcon) / 2, kIcon, p.text_muted);
  ImGui::SameLine();
  const std::string title(i18n::tr("Document"));
  const float text_height = ImGui::GetTextLineHeight();
  // SameLine leaves the title level with the tile's top, so it is lowered by half the difference
  // in height: a 14-point line starts 5 points down.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (kTile - text_height) / 2));
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text)), "%s", title.c_str());
  // Returns to the left edge under the tile, undoing the title's offset. The empty Dummy submits
  // an item there, which ImGui expects after a cursor move that may extend the window's bounds.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kTile));
  ImGui::Dummy(ImVec2(0, 0));
}

void canvas_section(AppState& state, const doc::Document& d, PendingCommands& pending) {
  const ThemePalette& p = theme_palette();
  const uint32_t w = d.width, h = d.height;
  rows_needing(state, kCanvasSize, [&] {
    canvas_size_link_row([&](bool linked) { doc_width_row(d, linked, pending); },
                         [&](bool linked) { doc_height_row(d, linked, pending); });
  });

  // Orientation: a click on the one that does not match swaps the sides.
  Response portrait, landscape;
  rows_needing(state, kCanvasSize, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    // SameLine adds the spacing of 2 back, so the first button starts at 48 + 2 = 50 points.
    ImGui::Dummy(ImVec2(kOrientationIndent - 2, kToggle));
    ImGui::SameLine();
    // A square canvas counts as landscape, so one of the two buttons is lit at any size: w < h
    // here, w >= h below.
    portrait = icon_toggle_button("rectangle-vertical", kToggle, w < h, "Portrait");
    note_widget_rect("qv-doc-props-portrait", portrait.rect);
    ImGui::SameLine();
    landscape = icon_toggle_button("rectangle-horizontal", kToggle, w >= h, "Landscape");
    note_widget_rect("qv-doc-props-landscape", landscape.rect);
    ImGui::PopStyleVar();
  });
  // At 800 × 600 a click on Portrait queues 600 × 800, while one on Landscape queues nothing. With
  // equal sides neither test passes, as there is nothing to swap.
  if ((portrait.clicked && h < w) || (landscape.clicked && w < h))
    pending.emplace_back(kCanvasSize, nlohmann::json{{"width", h}, {"height", w}, {"anchor", "center"}});

  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Dummy(ImVec2(kOrientationIndent, 0));
  ImGui::SameLine(0, 0);
  // Put together again only when the resolution or the language changes: the page shows every frame.
  static constexpr std::string_view kResolution = "Resolution: {dpi} pixels/inch";
  static thread_local std::string resolution, resolution_template, resolution_dpi;
  // Compared as formatted text and not as a number, so a difference that the formatting drops does
  // not rebuild the line. The cached strings belong to the thread, not to a document, and serve
  // another one with the same resolution.
  const std::string dpi = format_one_decimal(static_cast<double>(d.resolution_dpi));
  if (const std::string_view translated = i18n::tr(kResolution);
      resolution.empty() || translated != resolution_template || dpi != resolution_dpi) {
    resolution = i18n::tr_format(kResolution, {{"dpi", dpi}});
    resolution_template.assign(translated);
    resolution_dpi = dpi;
  }
  // Passed through %s because a translation may hold a percent sign, which ImGui would take for a
  // format.
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text)), "%s", resolution.c_str());
  note_last_item_rect("qv-doc-props-resolution");

  // Mode: every entry queues its command, the current one too (the command decides what it means).
  ImGui::Dummy(ImVec2(0, 2));
  secondary_label(kLabelColumn, 22, "Mode", 4);
  ImGui::SameLine();
  const std::string shown(i18n::tr(mode_entry(d.mode).label));
  note_combo_box("qv-doc-props-mode", kComboWidth);
  ImGui::SetNextItemWidth(kComboWidth);
  if (begin_combo("##doc-props-mode", shown.c_str())) {
    for (size_t i = 0; i < std::size(kModeListOrder); ++i) {
      // Looked up by mode and not by i, since the list's order differs from the table's; i just
      // tells the rows apart.
      const DocModeEntry& e = mode_entry(kModeListOrder[i]);
      if (command_entry(state, e.label, e.command, e.mode == d.mode, i))
        pending.emplace_back(std::string(e.command), nlohmann::json());
    }
    end_combo();
  }

  // SameLine adds the spacing back, so this box starts 52 points in whatever the style. The mode
  // box above starts at 44 plus the spacing, so the two line up when the spacing is 8.
  ImGui::Dummy(ImVec2(kDepthIndent - ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::SameLine();
  const std::string depth(i18n::tr(depth_entry(d.depth).label));
  note_combo_box("qv-doc-props-depth", kComboWidth);
  ImGui::SetNextItemWidth(kComboWidth);
  if (begin_combo("##doc-props-depth", depth.c_str())) {
    for (size_t i = 0; i < std::size(kDepths); ++i)
      if (command_entry(state, kDepths[i].label, kDepths[i].command, kDepths[i].depth == d.depth, i))
        pending.emplace_back(std::string(kDepths[i].command), nlohmann::json());
    end_combo();
  }

  // Fill: an empty outlined square, then the one choice, offered only while no Background layer is
  // the document's fill.
  secondary_label(kLabelColumn, 22, "Fill", 4);
  ImGui::SameLine();
  const ImVec2 swatch = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(22, 22));
  ImGui::GetWindowDrawList()->AddRect(swatch, ImVec2(swatch.x + 22, swatch.y + 22),
                                      toolkit_colour(p.control_border), 0.0f, 0, 1.0f);
  ImGui::SameLine();
  document_fill_choice(!doc::is_background_layer(d));
  ImGui::Dummy(ImVec2(0, 4));
}

// A view switch: its tooltip carries the command's shortcut; a click queues the command.
void view_toggle(AppState& state, std::string_view icon, std::string_view label, std::string_view id, bool on,
                 std::string_view salt, PendingCommands& pending) {
  // The tooltip shows only under the pointer, so the shortcut is looked up only then: the switches are
  // drawn on every frame.
  static thread_local std::string tip;
  // The square the button is about to take, worked out ahead because the tooltip is an argument of
  // the button. The last argument of the hover test turns off clipping to the window's visible
  // part.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (ImGui::IsMouseHoveringRect(at, ImVec2(at.x + kToggle, at.y + kToggle), false))
    tip =
        label_with_shortcut(state.engine.preferences.shortcuts, state.engine.catalogue->commands, label, id);
  else
    tip.assign(label);
  const Response r = icon_toggle_button(icon, kToggle, on, tip);
  note_widget_rect(salt, r.rect);
  if (r.clicked) pending.emplace_back(std::string(id), nlohmann::json());
}

void rulers_section(AppState& state, PendingCommands& pending) {
  const ViewFlags& v = state.ui.view_flags;
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  view_toggle(state, "ruler", "Rulers", "view.rulers", v.rulers, "qv-doc-props-rulers", pending);
  ImGui::SameLine();
  view_toggle(state, "grid-3x3", "Grid", "view.show.grid", v.grid, "qv-doc-props-grid", pending);
  ImGui::SameLine();
  // Taken from the view item's check state, where the two switches before it read their flags
  // directly.
  const bool pixel_grid = view_item_check_state(state, "view.show.pixelGrid") == CheckState::On;
  view_toggle(state, "grid-2x2", "Pixel Grid", "view.show.pixelGrid", pixel_grid, "qv-doc-props-pixel-grid",
              pending);
  ImGui::Dummy(ImVec2(0, 8 - 6));
  // The preference's numeric value picks the row, so the unit table must keep that order; a value
  // past the end is held to the last row, "percent".
  std::string unit =
      doc_ruler_units()[std::min<size_t>(
                            static_cast<size_t>(state.engine.preferences.units_and_rulers.rulers),
                            doc_ruler_units().size() - 1)]
          .first;
  // The combo writes the pick into unit, so the old key is kept for comparison: choosing the unit
  // already set queues nothing.
  const std::string before = unit;
  note_combo_box("qv-doc-props-units", 96);
  if (choice_combo_str("doc-props-units", unit, doc_ruler_units(), 96) && unit != before)
    pending.emplace_back("prefs.set", nlohmann::json{{"path", "unitsAndRulers.rulers"}, {"value", unit}});
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 4));
}

void guides_section(AppState& state, PendingCommands& pending) {
  const ViewFlags& v = state.ui.view_flags;
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  view_toggle(state, "eye", "Show Guides", "view.show.guides", v.guides, "qv-doc-props-guides", pending);
  ImGui::SameLine();
  view_toggle(state, "lock", "Lock Guides", "view.lockGuides", v.guides_locked, "qv-doc-props-lock-guides",
              pending);
  // The two buttons show only while their commands can run (not greyed: they simply are not there).
  const MenuState menus = menu_state_of(state);
  const ThemePalette& p = theme_palette();
  struct Button {
    std::string_view label, id, salt;
  };
  for (const Button& b : {Button{"New Guide…", "view.newGuide", "qv-doc-props-new-guide"},
                          Button{"Clear", "view.clearGuides", "qv-doc-props-clear-guides"}}) {
    // Skipped before SameLine, so a button that is not there leaves no gap in the row.
    if (!command_enabled(menus, b.id)) continue;
    ImGui::SameLine();
    // Gives the button an id that does not depend on the translated label. PushID reads up to a
    // terminating zero, which is there because the salts are string literals.
    ImGui::PushID(b.salt.data());
    const Response r = sized_button(i18n::tr(b.label), 0, p.control_fill, p.text, false);
    ImGui::PopID();
    note_widget_rect(b.salt, r.rect);
    if (r.clicked) pending.emplace_back(std::string(b.id), nlohmann::json());
  }
  ImGui::PopStyleVar();
}

}  // namespace

std::span<const DocModeEntry> doc_mode_entries() {
  return kModes;
}
std::span<const ColorMode> doc_mode_list_order() {
  return kModeListOrder;
}
std::span<const DocDepthEntry> doc_depth_entries() {
  return kDepths;
}

// Built on the first call and kept until the program ends, so the returned span stays valid. The
// first of each pair is the key that "prefs.set" receives, the second the label.
std::span<const std::pair<std::string, std::string>> doc_ruler_units() {
  static const std::array<std::pair<std::string, std::string>, 7> kUnits = {{
      {"pixels", "Pixels"},
      {"inches", "Inches"},
      {"cm", "Centimeters"},
      {"mm", "Millimeters"},
      {"points", "Points"},
      {"picas", "Picas"},
      {"percent", "Percent"},
  }};
  return kUnits;
}

// Works in double, which holds any 32-bit side exactly. For a document of 1000 × 500, a linked
// width of 333.5 becomes 334 and the height 334 × 500 / 1000 = 167; unlinked, the height stays
// 500.
std::optional<nlohmann::json> canvas_size_params(uint32_t width, uint32_t height, bool width_edited,
                                                 float value, bool linked) {
  // Checked ahead of the rounding, which expects finite input and would carry a NaN on into the
  // size.
  if (!std::isfinite(value)) return std::nullopt;
  const double w = width, h = height;
  const double edited = std::max(round_half_away(static_cast<double>(value)), 1.0);
  double new_w = w, new_h = h;
  if (width_edited) {
    if (linked && w == 0) return std::nullopt;
    new_w = edited;
    // Scaled from the rounded width, not the typed one, so the two sides sent agree. The division
    // is why a linked edit was turned away above for a width of 0; an unlinked height of 0 is
    // raised to 1.
    new_h = linked ? std::max(round_half_away(new_w * h / w), 1.0) : std::max(h, 1.0);
  } else {
    if (linked && h == 0) return std::nullopt;
    new_h = edited;
    new_w = linked ? std::max(round_half_away(new_h * w / h), 1.0) : std::max(w, 1.0);
  }
  // Compared after the rounding: 1000.4 typed over 1000 is no change and gives no command.
  if (new_w == w && new_h == h) return std::nullopt;
  const auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  return nlohmann::json{{"width", number(new_w)}, {"height", number(new_h)}, {"anchor", "center"}};
}

// The buffer for the joined key is reused from call to call. The document's id goes along with it,
// because the keys "w" and "h" are the same for each document.
FieldCommit doc_props_px_field(std::string_view key, uint64_t document_id, float value) {
  static thread_local std::string salt;
  return deferred_unit_field(join_id(salt, {"qv-doc-props-field.", key}), document_id, value,
                             ValueRange{1, kFieldMax}, "px", kFieldWidth);
}

// Painted over a Dummy, so it looks like a field but takes no click, focus or text.
void doc_offset_box() {
  const ThemePalette& p = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kFieldWidth, 24));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + kFieldWidth, at.y + 24),
                    toolkit_colour(scale_color(p.control_border, 0.6f)), p.corner_radius);
  constexpr std::string_view kText = "0 px";
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(12, FLT_MAX, 0, kText.data(), kText.data() + kText.size());
  dl->AddText(font, 12, ImVec2(at.x + 6, at.y + (24 - size.y) / 2), toolkit_colour(p.text_faint),
              kText.data(), kText.data() + kText.size());
}

// This row and the next differ in one flag: it picks the labels, the side shown and the side that
// canvas_size_params treats as edited.
void doc_width_row(const doc::Document& document, bool linked, PendingCommands& pending) {
  side_row(true, document, linked, pending);
}

void doc_height_row(const doc::Document& document, bool linked, PendingCommands& pending) {
  side_row(false, document, linked, pending);
}

bool doc_props_section_header(std::string_view key, std::string_view title) {
  return collapsible_section_header("doc-props-section", key, title);
}

void document_properties_body(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  // The snapshot stays alive for the frame whatever the queued commands install later.
  const engine::DocumentPtr document = slot->document;
  const doc::Document& d = *document;
  PendingCommands pending;
  // Scopes the ids of the page's widgets. The return above comes before it and none follows until
  // the PopID, so the id stack stays balanced.
  ImGui::PushID("doc-props");
  heading_row();
  ImGui::Dummy(ImVec2(0, 4));
  separator_line();
  ImGui::Dummy(ImVec2(0, 2));
  if (doc_props_section_header("canvas", i18n::tr("Canvas"))) canvas_section(state, d, pending);
  separator_line();
  ImGui::Dummy(ImVec2(0, 2));
  if (doc_props_section_header("rulers", i18n::tr("Rulers & Grids"))) rulers_section(state, pending);
  separator_line();
  ImGui::Dummy(ImVec2(0, 2));
  if (doc_props_section_header("guides", i18n::tr("Guides"))) guides_section(state, pending);
  ImGui::PopID();
  // Run by the dock once every body is drawn, as all panel commands are.
  for (auto& entry : pending) state.pending_commands.push_back(std::move(entry));
}

}  // namespace qv::ui
