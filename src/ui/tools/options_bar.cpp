#include "ui/tools/shape_picker.hpp"
#include "ui/tools/options_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/crop_box.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/pointer_input.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/pen_options.hpp"
#include "ui/tools/shape_appearance.hpp"
#include "ui/tools/tool_flyout.hpp"
#include "ui/tools/tool_reset.hpp"
#include "ui/tools/tool_rows.hpp"
#include "ui/tools/type_options.hpp"
#include "ui/tools/warp_bars.hpp"

namespace qv::ui {

namespace {

constexpr const char* kPresetsPopup = "tool-presets-popup";
constexpr float kDividerHeight = 22;

// The tools that show the brush head before their own handler's options: the Background Eraser, the
// retouching brushes and Quick Selection.
bool brush_head_tool(uint8_t tool) {
  return tool == static_cast<uint8_t>(Tool::BackgroundEraser) ||
         (tool >= static_cast<uint8_t>(Tool::SpotHealing) && tool <= static_cast<uint8_t>(Tool::QuickSelection));
}

// Whether the pointer was over the last item `centred` drew, enabled or not (the item after it is the
// row's spacer).
thread_local bool t_centred_hovered = false;

// An item of `height` centred on the row's frame line, the cursor left after it on the line.
template <class F>
auto centred(float height, F&& draw) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - height) / 2));
  auto r = draw();
  t_centred_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const RectF item = last_item_rect();
  ImGui::SetCursorScreenPos(ImVec2(item.x1, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  return r;
}

// The working copies of the brush the bar hands its sections, kept from frame to frame so that the copy
// reuses the storage of the last (a shared tip is shared, not copied).
struct BrushCopies {
  paint::BrushSettings start, working;
};
BrushCopies& brush_copies() {
  thread_local BrushCopies copies;
  return copies;
}

void presets_chevron(AppState& state, const OptionsBarColours& colours, const Response& tool_button) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float top = at.y + (ImGui::GetFrameHeight() - 20) / 2;
  ImGui::SetCursorScreenPos(ImVec2(at.x, top));
  // A button as any other: it acts when the press that went down on it is let go over it.
  const bool clicked = ImGui::InvisibleButton("##tool-presets-chevron", ImVec2(12, 20));
  const bool hovered = ImGui::IsItemHovered();
  note_last_item_rect("qv-tool-presets-chevron");
  if (hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Tool presets: Reset Tool, Reset All Tools")).c_str());
  paint_icon("chevron-down", at.x + 1, top + 5, 10, hovered ? colours.text_primary : colours.text_faint);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 12, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  // One popup under the tool's button, opened or closed by either control; 2 points below the button.
  Response anchor = tool_button;
  anchor.clicked = tool_button.clicked || clicked;
  anchor.hovered = tool_button.hovered || hovered;
  anchor.rect.y1 += 2;
  if (place_anchored_popup(anchor, kPresetsPopup)) {
    tool_presets_popup(state);
    end_anchored_popup();
  }
}

}  // namespace

OptionsBarColours options_bar_colours(const ThemePalette& palette, size_t theme) {
  return {palette.text, palette.text_secondary, palette.text_faint, compact_layout(theme)};
}

// --- shared pieces ---------------------------------------------------------------------------------------

void option_label(std::string_view caption, const OptionsBarColours& colours) {
  const std::string_view text = i18n::tr(caption);
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colours.text_secondary));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (colours.flat_lists && !text.ends_with(":")) {
    ImGui::SameLine(0, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colours.text_secondary));
    ImGui::TextUnformatted(":");
    ImGui::PopStyleColor();
  }
  ImGui::SameLine();
}

bool number_field(float& value, float min, float max, std::string_view unit, float width, std::string_view salt) {
  // A stored value outside the range (or no number) shows at the nearest end; the record changes only
  // when the user edits the field.
  float shown = std::isfinite(value) ? std::clamp(value, min, max) : min;
  const Response r = centred(24, [&] { return numeric_unit_field(shown, ValueRange{min, max}, unit, width, salt); });
  note_widget_rect(salt, r.rect);
  ImGui::SameLine();
  if (!r.changed) return false;
  value = shown;
  return true;
}

bool percent_field(float& fraction, float min_percent, float max_percent, float width, std::string_view salt) {
  float percent = fraction * 100.0f;
  if (!number_field(percent, min_percent, max_percent, "%", width, salt)) return false;
  fraction = percent / 100.0f;
  return true;
}

void hint_label(std::string_view text, const OptionsBarColours& colours) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colours.text_faint));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::SameLine();
}

bool palette_button(std::string_view label, std::string_view salt, bool enabled, std::string_view reason) {
  const ThemePalette& p = theme_palette();
  ImGui::BeginDisabled(!enabled);
  const Response r = centred(button_size(0, 0, p.rounded_style)[1], [&] {
    return sized_button(i18n::tr(label), 0, p.control_fill, p.text, false);
  });
  ImGui::EndDisabled();
  // The engine's reasons are English; those the catalogue knows read in the interface language.
  if (!enabled && !reason.empty() && t_centred_hovered) {
    const std::string_view shown = i18n::tr(reason);
    ImGui::SetTooltip("%.*s", static_cast<int>(shown.size()), shown.data());
  }
  note_widget_rect(salt, r.rect);
  ImGui::SameLine();
  return enabled && r.clicked;
}

void bar_divider() {
  centred(kDividerHeight, [] {
    vertical_separator(kDividerHeight);
    return 0;
  });
  ImGui::SameLine();
}

// --- neighbouring pieces ----------------------------------------------------------------------------------

void home_button(AppState& state) {
  const bool shown = home_screen_shown(state);
  const Response r = centred(26, [&] { return icon_toggle_button("house", 26, shown, "Home"); });
  note_widget_rect("qv-options-home", r.rect);
  ImGui::SameLine(0, 0);
  if (!r.clicked) return;
  if (shown) {
    state.canvas.home_requested = false;
  } else {
    state.canvas.home_requested = true;
    state.canvas.home_document_count = state.engine.slots.size();
  }
}

void selection_mode_buttons(AppState& state) {
  struct Mode {
    std::string_view icon, tooltip, key, salt;
  };
  static constexpr std::array<Mode, 4> kModes{{
      {"square", "New selection", "", "qv-selection-mode.0"},
      {"plus", "Add to selection  ({key})", "Shift", "qv-selection-mode.1"},
      {"minus", "Subtract from selection  ({key})", "Alt", "qv-selection-mode.2"},
      {"squares-subtract", "Intersect with selection  ({key})", "Shift+Alt", "qv-selection-mode.3"},
  }};
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  for (size_t i = 0; i < kModes.size(); ++i) {
    const Mode& m = kModes[i];
    // The tooltip is made only while the pointer is over the button: the row draws every frame.
    const Response r = centred(24, [&] {
      return icon_toggle_button(m.icon, 24, state.ui.selection_mode == i, {});
    });
    if (r.hovered) {
      const std::string tip = m.key.empty() ? std::string(i18n::tr(m.tooltip))
                                            : i18n::tr_format(m.tooltip, {{"key", std::string_view(display_shortcut(m.key))}});
      ImGui::SetTooltip("%s", tip.c_str());
    }
    note_widget_rect(m.salt, r.rect);
    if (r.clicked) state.ui.selection_mode = static_cast<uint8_t>(i);
    ImGui::SameLine();
  }
  ImGui::PopStyleVar();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
  ImGui::SameLine(0, 0);
  ImGui::PopStyleVar();
}

void marquee_size_row(bool enabled, float& width, float& height, float min, float max, std::string_view unit,
                      const OptionsBarColours& colours) {
  ImGui::BeginDisabled(!enabled);
  option_label("Width", colours);
  const bool w = number_field(width, min, max, unit, 62, "qv-marquee-width");
  const Response swap = centred(22, [] { return icon_toggle_button("arrow-left-right", 22, false, "Swaps height and width"); });
  note_widget_rect("qv-marquee-swap", swap.rect);
  ImGui::SameLine();
  option_label("Height", colours);
  const bool h = number_field(height, min, max, unit, 62, "qv-marquee-height");
  ImGui::EndDisabled();
  (void)w;
  (void)h;
  if (enabled && swap.clicked) std::swap(width, height);
}

void gradient_fill_sync(AppState& state, const ToolOptions& before) {
  const ToolOptions& o = state.ui.tool_options;
  if (o.gradient_classic) return;
  const bool style = o.gradient_style != before.gradient_style, reverse = o.gradient_reverse != before.gradient_reverse,
             dither = o.gradient_dither != before.gradient_dither;
  if (!style && !reverse && !dither) return;
  // A hidden fill layer is not restyled behind the user's back: the options stay the tool's.
  const std::optional<ActiveGradientFill> layer = active_gradient_fill_layer(state);
  if (!layer) return;
  nlohmann::json params{{"layer", layer->layer.id}};
  if (style) params["style"] = o.gradient_style;
  if (reverse) params["reverse"] = o.gradient_reverse;
  if (dither) params["dither"] = o.gradient_dither;
  // A refusal is the command entry's to show; the option keeps the user's choice.
  (void)run_ui_command(state, "gradient.fill.set", std::move(params));
}

void brush_settings_toggle_button(AppState& state) {
  const Response r = centred(24, [&] {
    return icon_toggle_button("sliders-horizontal", 24, state.ui.panels.brush_settings,
                              "Toggle the Brush Settings panel  (F5)");
  });
  note_widget_rect("qv-brush-settings-toggle", r.rect);
  ImGui::SameLine();
  if (!r.clicked) return;
  if (!state.hooks.run_menu) return;
  if (auto a = state.hooks.run_menu(state, "window.panel.brushSettings", nlohmann::json::object()); !a) {
    show_tool_hint(state, a.error());
    state.ui.status_error = true;
  }
}

std::span<const StaticChoice> crop_ratio_choices() {
  static constexpr std::array<StaticChoice, 7> kChoices{{{"", "Ratio"},
                                                         {"original", "Original Ratio"},
                                                         {"1:1", "1 : 1 (Square)"},
                                                         {"4:5", "4 : 5 (8 : 10)"},
                                                         {"5:7", "5 : 7"},
                                                         {"2:3", "2 : 3 (4 : 6)"},
                                                         {"16:9", "16 : 9"}}};
  return kChoices;
}

std::span<const ValueChoice> blend_mode_choices() {
  static constexpr std::array<ValueChoice, 27> kChoices{{
      {1, "Normal"},         {2, "Dissolve"},      {3, "Darken"},       {4, "Multiply"},
      {5, "Color Burn"},     {6, "Linear Burn"},   {7, "Darker Color"}, {8, "Lighten"},
      {9, "Screen"},         {10, "Color Dodge"},  {11, "Linear Dodge (Add)"}, {12, "Lighter Color"},
      {13, "Overlay"},       {14, "Soft Light"},   {15, "Hard Light"},  {16, "Vivid Light"},
      {17, "Linear Light"},  {18, "Pin Light"},    {19, "Hard Mix"},    {20, "Difference"},
      {21, "Exclusion"},     {22, "Subtract"},     {23, "Divide"},      {24, "Hue"},
      {25, "Saturation"},    {26, "Color"},        {27, "Luminosity"},
  }};
  return kChoices;
}

// --- crop ratio numbers -----------------------------------------------------------------------------------

std::string ratio_number_text(double value) {
  if (!std::isfinite(value)) return "0";
  const double tenths = std::round(value * 10.0);  // halves away from zero
  const double v = tenths / 10.0;
  // Whole numbers without a point; past 2^53 every double is whole and prints so by itself.
  if (std::fabs(v) < 9e15 && std::fabs(v - std::round(v)) < 1e-9)
    return fmt::format("{}", static_cast<int64_t>(std::round(v)));
  // The shortest text that reads back as the value ("2.3", not "2.2999999999999998").
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, static_cast<size_t>(end - text));
}

std::pair<float, float> crop_ratio_numbers(std::string_view text) {
  constexpr double kMax = 99999;
  const auto parsed = parse_crop_ratio(text, 0, 0);
  if (!parsed) return {0, 0};
  const auto [a, b] = *parsed;
  // "0:0", "-1:2", "1e300:1" and NaN read as no ratio, the fields' own start.
  if (!(a >= 0 && a <= kMax && b >= 0 && b <= kMax)) return {0, 0};
  return {static_cast<float>(a), static_cast<float>(b)};
}

std::optional<std::string> crop_ratio_text(float width, float height) {
  // Written to the nearest tenth: a number under 0.05 would be stored as 0, a ratio of nothing.
  if (!(width >= 0.05f && height >= 0.05f) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  return ratio_number_text(width) + ":" + ratio_number_text(height);
}

// --- the bar's frame --------------------------------------------------------------------------------------

bool vector_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours) {
  if (tool < static_cast<uint8_t>(Tool::Pen) || tool > static_cast<uint8_t>(Tool::CustomShape)) return false;
  // The Pen's kind and mode and the tools' hints; the Pen's path mode and Path Selection show no
  // appearance, the Pen's shape mode and the shapes share one.
  const Tool vector_tool = static_cast<Tool>(tool);
  if (!pen_options_row(state, vector_tool)) return true;
  if (tool == static_cast<uint8_t>(Tool::CustomShape)) {
    shape_preset_picker(state);
    ImGui::SameLine();
  }
  // The swatches show the active shape layer's fill and stroke; a change goes to it at once, and stays
  // in the options for the shapes drawn next.
  follow_active_shape(state);
  if (auto changes =
          shape_appearance_row(state.ui.tool_options, theme_palette().text_secondary, paint_sources(state)))
    apply_appearance_change(state, std::move(*changes));
  (void)shape_geometry_fields(state.ui.tool_options, vector_tool, colours);
  return true;
}

std::array<BrushDiscCircle, 9> brush_disc_circles(float hardness) {
  static constexpr std::array<float, 9> kSteps = {1, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f, 0};
  static constexpr std::array<uint8_t, 9> kAlpha = {0, 11, 32, 59, 90, 126, 166, 209, 255};
  const bool hard = hardness >= 0.99f;
  const float m = 7 * (std::isnan(hardness) ? 0.05f : std::clamp(hardness, 0.05f, 1.0f)), band = 7 - m;
  std::array<BrushDiscCircle, 9> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = {hard ? 7.0f : m + band * kSteps[i], hard ? uint8_t{255} : kAlpha[i]};
  return out;
}

std::optional<BrushPickerAction> brush_preset_picker(AppState& state) {
  if (!state.hooks.brush_picker) return std::nullopt;
  const ThemePalette& p = theme_palette();
  const paint::BrushSettings& brush = state.engine.tool_settings.settings;
  const Response anchor = centred(30, [&] {
    Response r;
    r.clicked = ImGui::InvisibleButton("##brush-preset-picker", ImVec2(44, 30));
    r.rect = last_item_rect();
    r.hovered = ImGui::IsItemHovered();
    return r;
  });
  const RectF r = anchor.rect;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (anchor.hovered)
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.hover_fill),
                      static_cast<float>(corner_radius_byte(std::round(p.corner_radius))));
  const ImVec2 c(r.x0 + 14, r.y0 + 11);
  for (const BrushDiscCircle& circle : brush_disc_circles(brush.hardness))
    dl->AddCircleFilled(c, circle.radius, toolkit_colour({circle.alpha, circle.alpha, circle.alpha, circle.alpha}), 32);
  // The size in whole pixels (short enough for the string's own storage: no allocation a frame).
  const std::string size = brush_size_label(brush.size);
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 e = font->CalcTextSizeA(9.5f, FLT_MAX, 0, size.data(), size.data() + size.size());
  dl->AddText(font, 9.5f, ImVec2(r.x0 + 14 - e.x / 2, r.y1 - 5 - e.y / 2), toolkit_colour(p.text_secondary),
              size.data(), size.data() + size.size());
  paint_icon("chevron-down", r.x1 - 9 - 4.5f, r.y0 + 11 - 4.5f, 9, p.text_faint);
  note_widget_rect("qv-options-brush-picker", r);
  if (anchor.hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Brush Preset picker")).c_str());
  ImGui::SameLine();
  if (!place_anchored_popup(anchor, "qv-options-brush-popup")) return std::nullopt;
  // Tab rings the picker's controls; the arrows step its ringed slider.
  focus_walk_begin(FocusWalkKeys{ImGui::IsWindowAppearing() ? 0 : state.popup_tab_steps, false});
  std::optional<BrushPickerAction> action = state.hooks.brush_picker(state);
  (void)focus_walk_end();
  const bool closes = action && (action->kind == BrushPickerAction::Kind::OpenBrushSettings ||
                                 action->kind == BrushPickerAction::Kind::ImportBrushes);
  if (closes) ImGui::CloseCurrentPopup();
  end_anchored_popup();
  return action;
}

void options_bar_content(AppState& state, const OptionsBarColours& colours) {
  const uint8_t tool = state.ui.active_tool < kToolCount ? state.ui.active_tool : static_cast<uint8_t>(Tool::Brush);
  ImGui::PushID("options-bar");
  home_button(state);
  ImGui::SameLine(0, 0);
  bar_divider();
  ImGui::SameLine(0, 0);
  const float icon = colours.flat_lists ? 26.0f : 28.0f;
  const Response tool_button = centred(icon, [&] {
    return icon_toggle_button(kToolTable[tool].icon, icon, !colours.flat_lists, kToolTable[tool].label);
  });
  note_widget_rect("qv-tool-presets", tool_button.rect);
  ImGui::SameLine(0, 0);
  presets_chevron(state, colours, tool_button);
  ImGui::SameLine(0, 0);
  bar_divider();

  // What the user is doing comes first: a free transform over both warps, a warp over the tool.
  if (state.transform_edit) {
    transform_options_bar(state);
  } else if (state.modal_sessions.puppet) {
    puppet_warp_options(state, colours);
  } else if (state.modal_sessions.perspective) {
    perspective_warp_options(state, colours);
  } else {
    BrushCopies& copies = brush_copies();
    const paint::BrushSettings& current = state.engine.tool_settings.settings;
    if (brush_head_tool(tool)) {
      copies.start = current;
      copies.working = current;
      const std::optional<BrushPickerAction> action = brush_preset_picker(state);
      apply_brush_settings(state, copies.start, copies.working);
      if (action && state.hooks.brush_preset_actions) state.hooks.brush_preset_actions(state, *action);
      brush_settings_toggle_button(state);
      bar_divider();
    }
    // The other tools' handlers in turn; the first that takes the tool ends its options.
    const bool handled = eraser_tool_options(state, tool, colours) ||
                         vector_tool_options(state, tool, colours) ||
                         measurement_panels(state, tool, colours) || slice_tool_options(state, tool, colours);
    if (!handled) {
      switch_tool_smoothing(state);
      copies.start = current;
      copies.working = current;
      std::optional<BrushPickerAction> action;
      switch (static_cast<Tool>(tool)) {
        case Tool::Move: move_tool_options(state, colours); break;
        case Tool::RectMarquee: case Tool::EllipseMarquee: case Tool::Lasso: case Tool::PolygonLasso:
        case Tool::MagneticLasso: case Tool::MagicWand:
          selection_tool_options(state, tool, colours);
          break;
        case Tool::Crop: crop_tool_options(state, colours); break;
        case Tool::Eyedropper: eyedropper_tool_options(colours); break;
        case Tool::Brush: case Tool::Pencil: case Tool::Eraser:
          action = brush_tool_options(state, tool, copies.working, colours);
          break;
        case Tool::Gradient: gradient_tool_options(state, colours); break;
        case Tool::PaintBucket: bucket_tool_options(state, colours); break;
        case Tool::Type: type_options_bar(state); break;
        case Tool::Hand: hand_tool_options(colours); break;
        case Tool::Zoom: zoom_tool_options(state, colours); break;
        case Tool::SpotHealing: case Tool::Healing: case Tool::CloneStamp: case Tool::HistoryBrush: case Tool::Blur:
        case Tool::Sharpen: case Tool::Smudge: case Tool::Dodge: case Tool::Burn: case Tool::Sponge:
        case Tool::QuickSelection: case Tool::ObjectSelection:
          (void)tool_option_rows(state, tool, colours);
          break;
        default: break;
      }
      apply_brush_settings(state, copies.start, copies.working);
      if (action && state.hooks.brush_preset_actions) state.hooks.brush_preset_actions(state, *action);
    }
  }
  ImGui::NewLine();
  ImGui::PopID();
}

}  // namespace qv::ui
