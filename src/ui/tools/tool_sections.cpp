// The options bar's sections of the Move, selection, retouch, AI selection, Crop, Eyedropper, Hand and Zoom
// tools.
#include <imgui.h>

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/engine_stamp.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/align_menu.hpp"
#include "ui/tools/crop_bar.hpp"
#include "ui/tools/ai_segment.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui {

namespace {

constexpr const char* kSelectAndMask = "select.selectAndMask";
constexpr const char* kSelectSubject = "select.subject";
constexpr const char* kAlignPopup = "align-distribute-menu";

// An icon button centred on the row's frame line, the cursor left after it.
Response row_icon_button(std::string_view icon, float size, bool selected, std::string_view tooltip,
                         std::string_view salt) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - size) / 2));
  const Response r = icon_toggle_button(icon, size, selected, tooltip);
  note_widget_rect(salt, r.rect);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
  return r;
}

// A button whose job is not built yet: shown faint with the reason, taking no click.
void unavailable_row_button(std::string_view icon, float size, std::string_view tooltip, std::string_view salt) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - size) / 2));
  const Response r = unavailable_icon_button(icon, size, tooltip, i18n::tr("not available yet"));
  note_widget_rect(salt, r.rect);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x, at.y));
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::SameLine();
}

bool bar_checkbox(bool& value, std::string_view label, std::string_view salt) {
  const Response r = translated_checkbox(value, i18n::tr(label));
  note_widget_rect(salt, r.rect);
  ImGui::SameLine();
  return r.changed;
}

template <class T>
bool bar_combo(std::string_view salt, T& current, std::span<const std::pair<T, std::string_view>> choices,
               float width, std::string_view noted) {
  const bool picked = choice_combo(salt, current, choices, width);
  note_last_item_rect(noted);
  ImGui::SameLine();
  return picked;
}

const std::string& cached_format(std::string_view templ, std::string_view name, std::string_view value);

// A command the bar runs as a menu item does (its dialog opens); greyed with "needs `{id}`" while the
// catalogue does not hold it, and with the engine's reason while it cannot run (no document, say), so
// a click never ends in an error the button could have shown.
void menu_command_button(AppState& state, std::string_view label, std::string_view id, std::string_view salt,
                         bool through_menu) {
  // A row the interface answers for an engine command (Select and Mask) is as available as that command.
  const std::string_view command = engine_command_of_row(id);
  const bool registered = engine::find_command_spec(state.engine, command) != nullptr;
  const std::optional<std::string> unavailable =
      registered ? engine::command_unavailable_reason(state.engine, command) : std::nullopt;
  const std::string_view reason = !registered ? std::string_view(cached_format("needs `{id}`", "id", command))
                                  : unavailable ? std::string_view(*unavailable)
                                                : std::string_view();
  if (!palette_button(label, salt, registered && !unavailable, reason)) return;
  const auto answer = through_menu && state.hooks.run_menu ? state.hooks.run_menu(state, id, nlohmann::json::object())
                                                           : run_ui_command(state, id, nlohmann::json::object());
  if (!answer) {
    show_tool_hint(state, answer.error());
    state.ui.status_error = true;
  }
}

// A translated template with one placeholder filled, made again only when the language changes the
// template's text: the bar draws its hints and reasons every frame. Keyed by the static texts' places.
const std::string& cached_format(std::string_view templ, std::string_view name, std::string_view value) {
  struct Entry {
    const char* source = nullptr;
    const char* value = nullptr;
    const char* translated = nullptr;
    std::string text;
  };
  thread_local std::array<Entry, 16> cache;
  const char* translated = i18n::tr(templ).data();
  Entry* slot = &cache.back();
  for (Entry& e : cache)
    if ((e.source == templ.data() && e.value == value.data()) || e.source == nullptr) {
      slot = &e;
      break;
    }
  if (slot->source != templ.data() || slot->value != value.data() || slot->translated != translated) {
    slot->source = templ.data();
    slot->value = value.data();
    slot->translated = translated;
    slot->text = i18n::tr_format(templ, {{name, value}});
  }
  return slot->text;
}

// A hint with "{key}" filled with the modifier's display form.
const std::string& shortcut_hint(std::string_view templ, std::string_view key) {
  // The display form is the same text for a given modifier all run long: kept beside the key.
  struct Shown {
    const char* key = nullptr;
    std::string text;
  };
  thread_local std::array<Shown, 4> shown;
  Shown* slot = &shown.back();
  for (Shown& s : shown)
    if (s.key == key.data() || s.key == nullptr) {
      slot = &s;
      break;
    }
  if (slot->key != key.data()) {
    slot->key = key.data();
    slot->text = display_shortcut(key);
  }
  return cached_format(templ, "key", slot->text);
}

}  // namespace

// --- Move -------------------------------------------------------------------------------------------------

void move_tool_options(AppState& state, const OptionsBarColours& colours) {
  (void)colours;
  ToolOptions& o = state.ui.tool_options;
  static constexpr std::array<StaticChoice, 2> kTargets{{{"layer", "Layer"}, {"group", "Group"}}};
  bar_checkbox(o.move_auto_select, "Auto-Select:", "qv-move-auto-select");
  // The combo holds the text it shows; a stored text outside the table shows the dash.
  std::string_view target = o.move_target;
  if (bar_combo<std::string_view>("move-target", target, kTargets, 76, "qv-move-target")) o.move_target = target;
  bar_divider();
  bar_checkbox(o.move_show_transform, "Show Transform Controls", "qv-move-show-transform");
  bar_divider();

  struct Align {
    std::string_view icon, tooltip, command, salt;
  };
  static constexpr std::array<Align, 3> kAlign{{
      {"panels-top-left", "Align left edges", "layer.align.leftEdges", "qv-align.leftEdges"},
      {"app-window", "Align horizontal centers", "layer.align.horizontalCenters", "qv-align.horizontalCenters"},
      {"panel-right", "Align right edges", "layer.align.rightEdges", "qv-align.rightEdges"},
  }};
  // The engine's answers for the three, asked again only once they may differ: asking builds a
  // refusal's text, three times a frame otherwise.
  thread_local EngineStamp stamp;
  thread_local std::array<bool, 3> enabled{};
  if (engine_answers_changed(stamp, state.engine))
    for (size_t i = 0; i < kAlign.size(); ++i) enabled[i] = engine::is_command_available(state.engine, kAlign[i].command);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  for (size_t i = 0; i < kAlign.size(); ++i) {
    const Align& a = kAlign[i];
    ImGui::BeginDisabled(!enabled[i]);
    const Response r = row_icon_button(a.icon, 24, false, a.tooltip, a.salt);
    ImGui::EndDisabled();
    if (enabled[i] && r.clicked) (void)run_ui_command(state, a.command, nlohmann::json::object());
  }
  ImGui::Dummy(ImVec2(6, 0));
  ImGui::SameLine();
  const Response menu = row_icon_button("ellipsis", 24, false, "Align and distribute", "qv-align-menu");
  ImGui::PopStyleVar();
  if (place_anchored_popup(menu, kAlignPopup)) {
    align_distribute_menu(colours.text_secondary, state);
    end_anchored_popup();
  }
}

// --- selection tools ----------------------------------------------------------------------------------------

void selection_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  const Tool t = static_cast<Tool>(tool);
  selection_mode_buttons(state);
  bar_divider();
  if (t == Tool::MagicWand) {
    option_label("Tolerance", colours);
    number_field(o.tolerance, 0, 255, "", 58, "qv-tolerance");
    bar_checkbox(o.anti_alias, "Anti-alias", "qv-antialias");
    bar_checkbox(o.contiguous, "Contiguous", "qv-contiguous");
    bar_checkbox(o.sample_all_layers, "Sample All Layers", "qv-sample-all-layers");
    bar_divider();
    menu_command_button(state, "Select Subject", kSelectSubject, "qv-select-subject", false);
    menu_command_button(state, "Select and Mask\u2026", kSelectAndMask, "qv-select-and-mask", true);
    return;
  }
  option_label("Feather", colours);
  number_field(o.feather, 0, 1000, "px", 62, "qv-feather");
  if (t == Tool::RectMarquee || t == Tool::EllipseMarquee) {
    // The rectangle has no curved edge to smooth: its box keeps the value the other tools share.
    ImGui::BeginDisabled(t != Tool::EllipseMarquee);
    bar_checkbox(o.anti_alias, "Anti-alias", "qv-antialias");
    ImGui::EndDisabled();
    bar_divider();
    static constexpr std::array<StaticChoice, 3> kStyles{
        {{"normal", "Normal"}, {"fixedRatio", "Fixed Ratio"}, {"fixedSize", "Fixed Size"}}};
    option_label("Style", colours);
    std::string_view style = o.marquee_style;
    if (bar_combo<std::string_view>("marquee-style", style, kStyles, 96, "qv-marquee-style")) {
      o.marquee_style = style;
      const float side = style == "fixedSize" ? 64.0f : 1.0f;
      o.marquee_width = side;
      o.marquee_height = side;
    }
    if (o.marquee_style == "fixedSize")
      marquee_size_row(true, o.marquee_width, o.marquee_height, 1, 300000, "px", colours);
    else
      marquee_size_row(o.marquee_style != "normal", o.marquee_width, o.marquee_height, 0.001f, 999, "", colours);
    bar_divider();
    menu_command_button(state, "Select and Mask\u2026", kSelectAndMask, "qv-select-and-mask", true);
    return;
  }
  bar_checkbox(o.anti_alias, "Anti-alias", "qv-antialias");
  if (t == Tool::MagneticLasso) {
    option_label("Width", colours);
    number_field(o.magnetic_width, 1, 256, "px", 58, "qv-magnetic-width");
    option_label("Contrast", colours);
    number_field(o.magnetic_contrast, 1, 100, "%", 58, "qv-magnetic-contrast");
    option_label("Frequency", colours);
    number_field(o.magnetic_frequency, 0, 100, "", 52, "qv-magnetic-frequency");
  }
  bar_divider();
  menu_command_button(state, "Select and Mask\u2026", kSelectAndMask, "qv-select-and-mask", true);
  if (t == Tool::PolygonLasso && !state.canvas.tools.polygon.empty()) {
    hint_label(shortcut_hint("Click the first point or press {key} to close \u00b7 Esc cancels", "Enter"), colours);
    note_last_item_rect("qv-lasso-hint");
  }
}

// --- retouch and AI selection tools -------------------------------------------------------------------

namespace {

// A text already made (a filled template), in the caption colour on the row's frame line.
void made_caption(std::string_view text, const OptionsBarColours& colours, std::string_view salt) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colours.text_secondary));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  note_last_item_rect(salt);
  ImGui::SameLine();
}

// A text option picked from a fixed table; a stored text outside the table shows the dash, and the
// first pick stores one of the table's.
void text_option_combo(std::string& field, std::string_view salt, std::span<const StaticChoice> choices, float width,
                       std::string_view noted) {
  std::string_view current = field;
  if (bar_combo<std::string_view>(salt, current, choices, width, noted)) field = current;
}

void clone_rows(AppState& state, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  static constexpr std::array<StaticChoice, 3> kSamples{
      {{"current", "Current Layer"}, {"currentAndBelow", "Current & Below"}, {"all", "All Layers"}}};
  bar_checkbox(o.clone_aligned, "Aligned", "qv-clone-aligned");
  option_label("Sample:", colours);
  text_option_combo(o.clone_sample, "clone-sample", kSamples, 130, "qv-clone-sample");
  // Until a source is set the row says how to set one.
  if (state.canvas.clone_source.source) return;
  bar_divider();
  made_caption(shortcut_hint("{key}-click to set the source", "Alt"), colours, "qv-clone-hint");
}

void focus_rows(AppState& state, Tool t, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  option_label("Strength:", colours);
  number_field(o.strength, 1, 100, "%", 58, "qv-strength");
  bar_checkbox(o.sample_all_layers, "Sample All Layers", "qv-sample-all-layers");
  if (t == Tool::Sharpen) bar_checkbox(o.protect_detail, "Protect Detail", "qv-protect-detail");
  if (t == Tool::Smudge) bar_checkbox(o.finger_painting, "Finger Painting", "qv-finger-painting");
}

void tone_rows(AppState& state, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  static constexpr std::array<StaticChoice, 3> kRanges{
      {{"shadows", "Shadows"}, {"midtones", "Midtones"}, {"highlights", "Highlights"}}};
  option_label("Range:", colours);
  text_option_combo(o.tone_range, "tone-range", kRanges, 100, "qv-tone-range");
  option_label("Exposure:", colours);
  number_field(o.exposure, 1, 100, "%", 58, "qv-exposure");
  bar_checkbox(o.protect_tones, "Protect Tones", "qv-protect-tones");
}

}  // namespace

bool tool_option_rows(AppState& state, uint8_t tool, const OptionsBarColours& colours) {
  ToolOptions& o = state.ui.tool_options;
  const Tool t = static_cast<Tool>(tool);
  switch (t) {
    case Tool::SpotHealing: {
      struct SpotType {
        std::string_view id, label, salt;
      };
      static constexpr std::array<SpotType, 3> kTypes{{
          {"contentAware", "Content-Aware", "qv-spot-type.contentAware"},
          {"createTexture", "Create Texture", "qv-spot-type.createTexture"},
          {"proximityMatch", "Proximity Match", "qv-spot-type.proximityMatch"},
      }};
      option_label("Type:", colours);
      // Three boxes that act as one choice: a click on any, checked or not, makes it the type.
      for (const SpotType& type : kTypes) {
        bool checked = o.spot_type == type.id;
        if (bar_checkbox(checked, type.label, type.salt)) o.spot_type = type.id;
      }
      bar_divider();
      bar_checkbox(o.sample_all_layers, "Sample All Layers", "qv-sample-all-layers");
      return true;
    }
    case Tool::Healing:
    case Tool::CloneStamp: clone_rows(state, colours); return true;
    case Tool::HistoryBrush:
      made_caption(history_brush_caption(state), colours, "qv-history-brush-hint");
      return true;
    case Tool::Blur:
    case Tool::Sharpen:
    case Tool::Smudge: focus_rows(state, t, colours); return true;
    case Tool::Dodge:
    case Tool::Burn: tone_rows(state, colours); return true;
    case Tool::Sponge: {
      static constexpr std::array<StaticChoice, 2> kModes{{{"desaturate", "Desaturate"}, {"saturate", "Saturate"}}};
      option_label("Mode:", colours);
      text_option_combo(o.sponge_mode, "sponge-mode", kModes, 110, "qv-sponge-mode");
      bar_checkbox(o.vibrance, "Vibrance", "qv-vibrance");
      return true;
    }
    case Tool::QuickSelection:
      bar_checkbox(o.sample_all_layers, "Sample All Layers", "qv-sample-all-layers");
      bar_checkbox(o.enhance_edge, "Enhance Edge", "qv-enhance-edge");
      made_caption(shortcut_hint("{key} to subtract", "Alt"), colours, "qv-quick-hint");
      bar_divider();
      menu_command_button(state, "Select Subject", kSelectSubject, "qv-select-subject", false);
      return true;
    case Tool::ObjectSelection: {
      // Object Finder needs the point-prompt segmenter, and waits while it answers another request (the
      // value stays). Select Subject's model alone does not find objects under the pointer.
      const bool segmenter = ai_prompts_available(state);
      if (segmenter && !state.ai_segmentation_pending) bar_checkbox(o.object_finder, "Object Finder", "qv-object-finder");
      bar_checkbox(o.sample_all_layers, "Sample All Layers", "qv-sample-all-layers");
      made_caption(i18n::tr("Drag a rectangle around the object"), colours, "qv-object-selection-hint");
      bar_divider();
      menu_command_button(state, "Select Subject", kSelectSubject, "qv-select-subject", false);
      return true;
    }
    default: return false;
  }
}

// --- Crop -------------------------------------------------------------------------------------------------

void crop_tool_options(AppState& state, const OptionsBarColours& colours) {
  (void)colours;
  ToolOptions& o = state.ui.tool_options;
  // A typed ratio matches no preset: the box shows the dash, and a pick replaces the text.
  std::string_view ratio = o.crop_ratio;
  if (bar_combo<std::string_view>("crop-ratio", ratio, crop_ratio_choices(), 120, "qv-crop-ratio")) {
    o.crop_ratio = ratio;
    o.crop_ratio_draft.reset();
  }
  // A half-made ratio stands for no ratio: the fields show their draft only while nothing is stored.
  if (!o.crop_ratio.empty()) o.crop_ratio_draft.reset();
  auto [width, height] = o.crop_ratio_draft ? std::pair{(*o.crop_ratio_draft)[0], (*o.crop_ratio_draft)[1]}
                                            : crop_ratio_numbers(o.crop_ratio);
  bool edited = number_field(width, 0, 99999, "", 54, "qv-crop-width");
  const Response swap = row_icon_button("arrow-left-right", 22, false, "Swaps height and width", "qv-crop-swap");
  if (swap.clicked) {
    std::swap(width, height);
    edited = true;
  }
  edited |= number_field(height, 0, 99999, "", 54, "qv-crop-height");
  if (edited) {
    if (auto text = crop_ratio_text(width, height)) {
      o.crop_ratio = std::move(*text);
      o.crop_ratio_draft.reset();
    } else {
      o.crop_ratio.clear();
      o.crop_ratio_draft = std::array<float, 2>{width, height};
    }
  }
  bar_divider();
  if (palette_button("Clear", "qv-crop-clear")) {
    o.crop_ratio.clear();
    o.crop_ratio_draft.reset();
  }
  // The overlay is always the rule of thirds: there is no other to switch to yet.
  unavailable_row_button("grid-3x3", 24, "Overlay: Rule of Thirds", "qv-crop-overlay");
  bar_checkbox(o.crop_delete, "Delete Cropped Pixels", "qv-crop-delete");
  crop_commit_bar(state);
  ImGui::SameLine();
}

// --- Eyedropper, Hand, Zoom ---------------------------------------------------------------------------------

void eyedropper_tool_options(const OptionsBarColours& colours) {
  hint_label(shortcut_hint("Click to sample the foreground colour  \u00b7  {key}-click for background", "Alt"), colours);
  note_last_item_rect("qv-options-hint");
}

void hand_tool_options(const OptionsBarColours& colours) {
  hint_label(i18n::tr("Drag to pan  \u00b7  hold Space with any tool"), colours);
  note_last_item_rect("qv-options-hint");
}

void zoom_tool_options(AppState& state, const OptionsBarColours& colours) {
  bar_checkbox(state.ui.tool_options.zoom_scrubby, "Scrubby Zoom", "qv-zoom-scrubby");
  hint_label(shortcut_hint("Click to zoom in  \u00b7  {key}-click to zoom out  \u00b7  drag right/left to zoom in/out",
                           "Alt"),
             colours);
  note_last_item_rect("qv-options-hint");
  const std::optional<size_t> active = state.engine.active_document;
  const bool view = active && *active < state.engine.slots.size() && *active < state.views.size();
  const std::string_view reason = view ? std::string_view() : i18n::tr("No document");
  // Neither runs a command: the canvas takes the view's change on its next frame, the centre kept.
  if (palette_button("Fit Screen", "qv-zoom-fit", view, reason) && view) state.views[*active].fit_pending = true;
  if (palette_button("100%", "qv-zoom-100", view, reason) && view) {
    state.views[*active].zoom = 1.0f;
    state.views[*active].fit_pending = false;
  }
}

}  // namespace qv::ui
