/*
 * Draws the floating brush window and turns what the user does in it into one edit of the current
 * brush a frame. The content copies the tool's settings into panels.edited, lets either the
 * Brushes tab or the section list and page change that copy, and ends by handing the starting and
 * edited values to apply_brush_settings. The chosen tab and section live in state.ui, so they last
 * between frames while the copy is made afresh. A section's index ties together the headings, the
 * switches, the locks and the pages. The tip grid helpers serve the pages, which draw them and
 * take the clicked preset.
 */
#include "ui/panels/brushes/brush_settings_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "paint/brush_state.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_tiles.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/smoothing_field.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/brush_previews.hpp"

namespace qv::ui {

namespace {

// The position is the section index used by the switch, the lock and the page functions. The text
// is also the key passed to i18n::tr. Raising kBrushSectionCount without adding an entry here
// still compiles and leaves an empty heading at the end.
constexpr std::array<std::string_view, kBrushSectionCount> kHeadings = {
    "Brush Tip Shape", "Shape Dynamics", "Scattering", "Texture",   "Dual Brush", "Color Dynamics", "Transfer",
    "Brush Pose",      "Noise",          "Wet Edges",  "Build-up",  "Smoothing",  "Protect Texture"};
constexpr std::array<std::string_view, kBrushSectionCount> kSectionNumbers = {"0", "1", "2", "3",  "4",  "5", "6",
                                                                               "7", "8", "9", "10", "11", "12"};
constexpr std::string_view kSave = "brush.presets.save";
constexpr float kContentWidth = 540, kPageWidth = 350, kSectionListWidth = 168, kBodyHeight = 600;

// An index of 13 or more reads as 12; the stored value itself isn't corrected.
uint8_t clamped_section(uint8_t s) { return std::min<uint8_t>(s, kBrushSectionCount - 1); }

// The thirteen sections: the switch, the heading (a click selects it) and the lock.
void brush_section_list(AppState& state, paint::BrushSettings& edited) {
  uint8_t& selected = state.ui.brush_section;
  ImGui::BeginGroup();
  // Names and labels are built in storage kept between frames: the list drawn every frame makes no
  // strings.
  thread_local std::string id, label;
  for (uint8_t i = 0; i < kBrushSectionCount; ++i) {
    const std::string_view number = kSectionNumbers[i];
    ImGui::PushID(i);
    // A section without a switch gets an empty item of the same size, so the headings stay in one
    // column. The pushed index keeps the repeated "##on" ids apart.
    if (bool* sw = brush_section_switch(edited, i)) {
      ImGui::Checkbox("##on", sw);
      note_last_item_rect(join_id(id, {"qv-brush-section-switch:", number}));
      ImGui::SameLine(0, 4);
    } else {
      ImGui::Dummy(ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
      ImGui::SameLine(0, 4);
    }
    (void)join_id(label, {i18n::tr(kHeadings[i])});
    // The heading takes 168 − 56 = 112 points. The other 56 are for the switch, the gaps of 4 and
    // 2 and the 18-point lock.
    if (ImGui::Selectable(label.c_str(), clamped_section(selected) == i, 0, ImVec2(kSectionListWidth - 56, 0)))
      selected = i;
    note_last_item_rect(join_id(id, {"qv-brush-section:", number}));
    if (bool* lock = brush_section_lock(edited.locks, i)) {
      ImGui::SameLine(0, 2);
      if (icon_toggle_button(*lock ? "lock" : "lock-open", 18, *lock, *lock ? "Unlock" : "Lock").clicked) *lock = !*lock;
    }
    ImGui::PopID();
  }
  ImGui::EndGroup();
}

void section_page(AppState& state, paint::BrushSettings& edited, uint8_t section) {
  const ThemePalette& p = theme_palette();
  ImGui::BeginGroup();
  sized_text(InterfaceFont::SemiBold, 12.5f, p.text, i18n::tr(kHeadings[section]));
  ImGui::Dummy(ImVec2(0, 6));
  // The section number in the id gives each page a scroll position of its own.
  const std::string id = "brush-section" + std::to_string(section);
  if (ImGui::BeginChild(id.c_str(), ImVec2(kPageWidth, 450), false)) {
    const bool* sw = brush_section_switch(edited, section);
    // No switch means the section can't be off, so a null pointer leaves the page enabled. The
    // page is greyed but still drawn, so the values of a switched-off section stay readable.
    ImGui::BeginDisabled(sw && !*sw);
    brush_settings_page(state, edited, section);
    ImGui::EndDisabled();
  }
  ImGui::EndChild();
  note_last_item_rect("qv-brush-section-page");
  ImGui::EndGroup();
}

void preview_strip(AppState& state, const paint::BrushSettings& edited) {
  const ThemePalette& p = theme_palette();
  ImGui::Dummy(ImVec2(488, 76));
  const RectF r = last_item_rect();
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.control_fill),
                                            static_cast<float>(corner_radius_byte(p.corner_radius)));
  if (auto tex = brush_stroke_texture(state.widget_memory, "settings-strip", edited, 488, 76, p.text)) {
    // `tex` ends with this block and the image call gets only its id, so frame_keep holds on to
    // the texture for the drawing that comes later.
    state.frame_keep.push_back(tex);
    premultiplied_image(tex->id(), r);
  }
  note_widget_rect("qv-brush-preview-strip", r);
}

}  // namespace

std::string_view brush_section_heading(uint8_t section) { return kHeadings[clamped_section(section)]; }

// The result points into `s`, so writing through it edits that brush and it must not outlive it.
// Sections 0 and 11, and any index past 12, give null.
bool* brush_section_switch(paint::BrushSettings& s, uint8_t section) {
  switch (section) {
    case 1: return &s.shape_dynamics.enabled;
    case 2: return &s.scattering.enabled;
    case 3: return &s.texture.enabled;
    case 4: return &s.dual_brush.enabled;
    case 5: return &s.color_dynamics.enabled;
    case 6: return &s.transfer.enabled;
    case 7: return &s.pose.enabled;
    case 8: return &s.noise;
    case 9: return &s.wet_edges;
    case 10: return &s.build_up;
    case 12: return &s.protect_texture;
    default: return nullptr;
  }
}

// Smoothing has a lock though it has no switch, so the two functions give null for different
// sections and each result needs its own test.
bool* brush_section_lock(paint::SectionLocks& l, uint8_t section) {
  switch (section) {
    case 1: return &l.shape_dynamics;
    case 2: return &l.scattering;
    case 3: return &l.texture;
    case 4: return &l.dual_brush;
    case 5: return &l.color_dynamics;
    case 6: return &l.transfer;
    case 7: return &l.pose;
    case 8: return &l.noise;
    case 9: return &l.wet_edges;
    case 10: return &l.build_up;
    case 11: return &l.smoothing;
    case 12: return &l.protect_texture;
    default: return nullptr;
  }
}

// Starts from a default brush and copies back what is to survive, so a field added to
// BrushSettings is reset unless it is also copied here.
paint::BrushSettings reset_brush_settings(const paint::BrushSettings& edited) {
  paint::BrushSettings out;
  out.color = edited.color;
  out.background = edited.background;
  out.smoothing = edited.smoothing;
  out.locks = edited.locks;
  return out;
}

bool brush_tip_matches(const paint::BrushSettings& preset, const paint::TipShape& tip, float size, float hardness) {
  // Sizes 20 and 20.4 match, 20 and 20.5 don't. Written as a negated "less than", the test also
  // turns away a size that is not a number.
  if (!(std::fabs(preset.size - size) < 0.5f)) return false;
  const auto& a = preset.tip.sampled;
  const auto& b = tip.sampled;
  // Tips sharing one sample object match at once; otherwise the sides and then all the samples
  // must be equal. Hardness isn't compared for sampled tips.
  if (a && b) return a == b || (a->width == b->width && a->height == b->height && a->data == b->data);
  if (a || b) return false;
  // Hardness values a hundredth apart (25 % and 26 %) differ, though as floats they come out a hair
  // under 0.01 apart.
  return std::fabs(static_cast<double>(preset.hardness) - hardness) < 0.01 - 1e-6;
}

std::optional<size_t> brush_tip_tiles(AppState& state, std::string_view grid, std::span<const paint::BrushPreset> presets,
                                      const paint::TipShape& tip, float size, float hardness) {
  std::optional<size_t> chosen;
  // The spacing of 2 must agree with the gap given to wrap_next_tile below, which decides where a
  // row breaks.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  // Kept between frames: the tiles drawn every frame make no strings.
  thread_local std::string key, name;
  for (size_t i = 0; i < presets.size(); ++i) {
    wrap_next_tile(kTipGridTile.width, 2, i == 0);
    const paint::BrushPreset& preset = presets[i];
    // The grid's name in the key keeps the same preset apart in the two grids. Presets with equal
    // names share a key, and the pushed index still keeps their ImGui ids distinct.
    key.assign(grid).append(":").append(preset.name);
    ImGui::PushID(static_cast<int>(i));
    const Response r = brush_tile(state, kTipGridTile, preset.name, key, preset.brush,
                                  brush_tip_matches(preset.brush, tip, size, hardness), false);
    ImGui::PopID();
    // Tiles scrolled out of view are not noted, so a noted place is one that shows.
    if (ImGui::IsItemVisible()) note_widget_rect(join_id(name, {"qv-", key}), r.rect);
    if (r.hovered) ImGui::SetTooltip("%s", preset.name.c_str());
    if (r.clicked) chosen = i;
  }
  ImGui::PopStyleVar();
  return chosen;
}

std::optional<size_t> brush_tip_grid(AppState& state, std::string_view grid, std::span<const paint::BrushPreset> presets,
                                     const paint::TipShape& tip, float size, float hardness) {
  std::optional<size_t> chosen;
  const std::string id(grid);
  // The child's id is the grid's name, so the two grids keep their own scroll positions.
  if (ImGui::BeginChild(id.c_str(), ImVec2(ImGui::CalcItemWidth(), 104), false, ImGuiWindowFlags_NoBackground))
    chosen = brush_tip_tiles(state, grid, presets, tip, size, hardness);
  // ImGui requires EndChild even when BeginChild returned false; the result is then none.
  ImGui::EndChild();
  return chosen;
}

void take_preset_tip(paint::BrushSettings& brush, const paint::BrushSettings& preset, bool dual) {
  if (dual) {
    // Six values are replaced; the dual brush's mode, flip, scatter and count stay as they were,
    // as do the main brush's jitters and its spacing switch below.
    paint::DualBrush& d = brush.dual_brush;
    d.tip = preset.tip;
    d.size = preset.size;
    d.hardness = preset.hardness;
    d.roundness = preset.roundness;
    d.angle = preset.angle;
    d.spacing = preset.spacing;
    return;
  }
  brush.tip = preset.tip;
  brush.size = preset.size;
  brush.hardness = preset.hardness;
  brush.angle = preset.angle;
  brush.roundness = preset.roundness;
  brush.spacing = preset.spacing;
}

void brush_settings_window_content(AppState& state) {
  UiState& ui = state.ui;
  BrushPanelsState& panels = state.brush_panels;
  ImGui::BeginGroup();
  // An empty item of the full width keeps the self-sizing window from getting narrower than 540
  // when the content changes.
  ImGui::Dummy(ImVec2(kContentWidth, 0));
  // The tab row, with the close button at its right end.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  if (selectable_tab(i18n::tr("Brush Settings"), ui.brush_tab == 0).clicked) ui.brush_tab = 0;
  note_last_item_rect("qv-brush-tab-settings");
  ImGui::SameLine();
  if (selectable_tab(i18n::tr("Brushes"), ui.brush_tab == 1).clicked) ui.brush_tab = 1;
  note_last_item_rect("qv-brush-tab-brushes");
  const float tab_height = ImGui::GetItemRectMax().y - row.y;
  RightToLeftRow right{row.x + kContentWidth, row.y, row.y + tab_height};
  right.place(20, 20);
  bool close = false;
  panel_close_button(close);
  note_last_item_rect("qv-brush-settings-close");
  // This clears the flag and goes on: the rest of the frame is still drawn and its edits are still
  // applied.
  if (close) ui.panels.brush_settings = false;
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + tab_height));
  separator_line();

  // `start` is a copy of its own, the reference against which the edits are measured at the end.
  // Both copies must be made before any control draws, and panels.edited is overwritten here, so
  // nothing left in it from an earlier frame survives.
  const paint::BrushSettings start = state.engine.tool_settings.settings;
  panels.edited = start;
  paint::BrushSettings& edited = panels.edited;
  // This path leaves early, so it must close the group and apply the edits itself.
  if (ui.brush_tab == 1) {
    if (ImGui::BeginChild("brushes-tab", ImVec2(kContentWidth, kBodyHeight), false)) brushes_tab_body(state, edited);
    ImGui::EndChild();
    ImGui::EndGroup();
    apply_brush_settings(state, start, edited);
    return;
  }
  brush_section_list(state, edited);
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(9, 482));
  const RectF d = last_item_rect();
  // A 1-point line is sharp when centred on a half point: a gap from 100 to 109 has its middle at
  // 104.5, which rounds to 105 and gives 105.5.
  const float cx = std::round((d.x0 + d.x1) / 2) + 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(cx, d.y0), ImVec2(cx, d.y1), toolkit_colour(theme_palette().separator), 1);
  ImGui::SameLine(0, 0);
  // Drawn after the list, the page follows a click in it in the same frame.
  section_page(state, edited, clamped_section(ui.brush_section));

  preview_strip(state, edited);
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::PushID("brush-preview-buttons");
  const bool can_save = command_registered(state, kSave);
  ImGui::BeginDisabled(!can_save);
  const Response create = icon_toggle_button("square-plus", 24, false, "Create new brush from these settings");
  ImGui::EndDisabled();
  note_last_item_rect("qv-brush-create");
  if (!can_save) needs_command_tooltip(kSave);
  const Response reset = icon_toggle_button("undo-2", 24, false, "Reset the brush to the defaults");
  note_last_item_rect("qv-brush-reset");
  ImGui::PopID();
  ImGui::EndGroup();
  ImGui::EndGroup();
  if (create.clicked && can_save) {
    // Saves what the page shows, this frame's changes included; a failure leaves the edits to apply.
    create_brush_preset_from_settings(state, edited);
  }
  // The page and the strip are already drawn, so they show the values from before the reset in
  // this frame. It must come before the apply call, which then carries the defaults.
  if (reset.clicked) edited = reset_brush_settings(edited);
  apply_brush_settings(state, start, edited);
}

void brush_settings_window(AppState& state, float left, float right, float top) {
  // The 30 leaves room beyond the content's 540: with left 0 and right 1400 the window starts at
  // 830, and with right 500 the left limit of 8 wins over −70.
  ImGui::SetNextWindowPos(ImVec2(std::max(left + 8, right - kContentWidth - 30), top + 24), ImGuiCond_FirstUseEver);
  // No taller than the room between the bars: in a small window the page scrolls.
  const CanvasRect& area = state.canvas_area;
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, window_room(area.top, area.bottom)));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  // ImGui takes the id from the part after "###", so the window keeps its identity when the
  // translated title changes.
  thread_local std::string title;
  (void)join_id(title, {i18n::tr("Brush Settings"), "###qv-brush-settings"});
  // The floating frame: the panel fill, a 1-point border and the palette's large radius.
  const ThemePalette& p = theme_palette();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.handle_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_colour(p.border));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, static_cast<float>(corner_radius_byte(p.radius_window)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  const bool open = ImGui::Begin(title.c_str(), nullptr, kFlags);
  // Begin has read the styles by now; popping them here keeps them off the controls inside. The
  // counts must equal the three variables and two colours pushed above.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (open) {
    // Once one of its controls has the focus, Tab walks the window's controls.
    {
      const FocusedWalk walk(FocusWalkKeys{state.panel_tab_steps, state.panel_space_press});
      brush_settings_window_content(state);
    }
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    note_widget_rect("qv-brush-settings-window", {pos.x, pos.y, pos.x + size.x, pos.y + size.y});
    // Placed for a large window, it keeps within a small one.
    keep_window_inside(area.top, area.bottom);
  }
  // End belongs to every Begin, also when it returned false.
  ImGui::End();
}

}  // namespace qv::ui
