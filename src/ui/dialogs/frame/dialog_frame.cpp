// The one window of every open dialog: width, title row, body by kind and marker, footer, and the About,
// System Info and Error boxes.
#include "ui/dialogs/frame/dialog_frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/version.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "ui/canvas/gestures/blur_handles.hpp"
#include "ui/canvas/gestures/rasterize_prompt.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/analysis/analysis_dialog.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/color_range/color_range_dialog.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/dialog_pictures.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/print/print_dialog.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/dialogs/rasterize_prompt/rasterize_prompt.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/variables/variables_dialog.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/dialogs/warp_text/warp_text_dialog.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The pages of the dialogs whose bodies fill a fixed height: the Preferences family and Layer Style.
constexpr float kPrefsBodyHeight = 540, kLayerStyleBodyHeight = 470;
// What such a dialog needs around its body: the title row, the footer's buttons and the margins. A window
// too low for the whole body gets a shorter one, whose page scrolls, so every row stays reachable.
constexpr float kDialogFixedBodyChrome = 132, kDialogFixedBodyMinHeight = 120;
constexpr float kDialogNarrowestContent = 200;

float dialog_fitted_body_height(float wanted) {
  const float room = ImGui::GetIO().DisplaySize.y - kDialogFixedBodyChrome;
  return std::clamp(room, kDialogFixedBodyMinHeight, wanted);
}
constexpr float kTitleSize = 15;

bool has(const json& fields, std::string_view key) { return fields.is_object() && fields.contains(key); }

const std::string* string_at(const json& fields, std::string_view key) {
  if (!fields.is_object()) return nullptr;
  auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Fixed text, never looked up in the catalogue.
void plain_label(std::string_view text, Rgba8 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(toolkit_colour(colour)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void error_box(const json& fields) {
  // A long message scrolls inside the body: the window and its OK stay on the screen.
  const std::string message = error_box_text(fields);
  constexpr float kMaxHeight = 320;
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = ImGui::CalcTextSize(message.c_str(), nullptr, false, width).y;
  if (ImGui::BeginChild("error-message", ImVec2(width, std::min(height + 4, kMaxHeight)), false)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - ImGui::GetStyle().ScrollbarSize);
    ImGui::TextUnformatted(message.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

// The title row: the title in the semibold face and, from its left edge to the content's right edge, a
// drag area of the title's height whose id is the dialog's own, so each dialog drags alone.
std::array<float, 2> title_row(AppState& state, std::string_view title, uint64_t dialog) {
  const ThemePalette& pal = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float width = std::max(right - at.x, sized_text_width(InterfaceFont::SemiBold, kTitleSize, title));
  // Both names in buffers: made as strings they outgrow the inline storage and allocate every frame.
  char id[48];
  std::snprintf(id, sizeof id, "##dialog-title-%" PRIu64, dialog);
  begin_tab_pass();  // the drag area is no control for Tab to stop at
  (void)ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), kTitleSize + 4));
  end_tab_pass();
  const std::array<float, 2> drag =
      ImGui::IsMouseDown(ImGuiMouseButton_Left) ? held_item_drag() : std::array<float, 2>{0, 0};
  char mark[48];
  std::snprintf(mark, sizeof mark, "dialog.%" PRIu64 ".title", dialog);
  mark_widget(state, mark);
  ImGui::GetWindowDrawList()->AddText(interface_font(InterfaceFont::SemiBold), kTitleSize, ImVec2(at.x, at.y + 2),
                                      toolkit_colour(pal.text), title.data(), title.data() + title.size());
  // The window layer is drawn untransformed, so screen points are its points.
  return drag;
}

void body_of(const DialogBodyInput& in, AppState& state, json& fields) {
  switch (in.kind) {
    case DialogKind::NewDocument: new_document_dialog_body(state, fields); return;
    case DialogKind::About:
      if (fields.value("systemInfo", json()) == json(true)) system_info_body(state);
      else about_box(state);
      return;
    case DialogKind::Error: error_box(fields); return;
    case DialogKind::LayerStyle: {
      std::optional<ColorFieldRequest> ignored;
      layer_style_dialog_body(in.dialog, fields, dialog_fitted_body_height(kLayerStyleBodyHeight),
                              in.color_request ? *in.color_request : ignored);
      return;
    }
    case DialogKind::Command: break;
  }
  const CommandDialogArm* arm = command_dialog_arm(fields);
  if (!arm) return;  // a command dialog without a known marker: title and footer only
  DialogArmCall call{state, fields, in.dialog, in.textures, in.color_request};
  arm->body(call);
}

}  // namespace

float dialog_body_room(float screen_height, float body_top, float footer_height, float padding) {
  return std::max(kDialogFixedBodyMinHeight, screen_height - body_top - footer_height - padding * 2);
}

namespace {

// A dialog's width bounds on a screen whose contents may be `room` points wide: a dialog wider than the
// screen is as wide as the screen, and its body scrolls sideways inside it.
DialogWidth dialog_width_on_screen(DialogWidth w, float room) {
  // Never narrower than a row of the footer's two buttons with a little text beside them.
  room = std::max(room, kDialogNarrowestContent);
  return {std::min(w.min, room), std::min(w.max, room)};
}

// The contents' width a dialog has on the screen: the work area's, less its safe margins and the
// window's padding.
float dialog_screen_room() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::GetMainViewport()->WorkSize.x - 2 * (style.DisplaySafeAreaPadding.x + style.WindowPadding.x);
}

}  // namespace

DialogWidth dialog_width(DialogKind kind, const json& fields) {
  DialogWidth w{380, 440};
  const std::optional<float> prefs = prefs_ui_dialog_width(fields);
  if (prefs) w.min = std::max(w.min, std::min(*prefs, 460.0f));
  if (kind == DialogKind::NewDocument) w.min = std::max(w.min, 800.0f);
  if (prefs) w.max = *prefs;
  else if (kind == DialogKind::NewDocument) w.max = 800;
  else if (kind == DialogKind::LayerStyle || has(fields, "__export") || has(fields, "__colorPicker")) w.max = 600;
  if (has(fields, "__web")) w = {900, 900};
  else if (has(fields, "__print")) w = {720, 720};
  // New Document lays its columns out in the width it gets: in a narrow window it takes what there is.
  if (kind == DialogKind::NewDocument && ImGui::GetCurrentContext()) {
    const float room = ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x - 16;
    w.min = w.max = std::clamp(room, 440.0f, w.max);
  }
  return w;
}

// The one table of command dialog bodies, in the order their markers are tried: one line each.
std::span<const CommandDialogArm> command_dialog_arms() {
  static constexpr CommandDialogArm kArms[] = {
      {"__fill", [](DialogArmCall& c) { fill_dialog(c.state, c.fields); }},
      {"__rasterize", [](DialogArmCall& c) { rasterize_prompt_body(c.fields); }},
      {"__variables", [](DialogArmCall& c) { variables_dialog(c.state, c.fields); }},
      {"__web", [](DialogArmCall& c) { save_for_web_body(c.state, c.textures, c.fields); }},
      {"__print", [](DialogArmCall& c) { print_dialog_body(c.state, c.textures, c.fields); }},
      {"__colorPicker",
       [](DialogArmCall& c) {
         color_picker_body(c.state, c.fields, color_picker_eyedropper(c.state, c.fields));
       }},
      {"__colorRange", [](DialogArmCall& c) { color_range_dialog_body(c.state, c.fields); }},
      {"__prefsui",
       [](DialogArmCall& c) {
         // The pages fill the window's width: the family's own width is held by the body, within what
         // the screen holds (the pages lay their rows out in the width they get).
         if (auto width = prefs_ui_dialog_width(c.fields)) reserve_content_width(std::min(*width, dialog_screen_room()));
         prefs_dialog_body(c.state, c.fields, dialog_fitted_body_height(kPrefsBodyHeight));
       }},
      {"__export",
       [](DialogArmCall& c) {
         if (c.textures) export_as_body(c.state, *c.textures, c.fields, c.dialog);
       }},
      {"__sizing", [](DialogArmCall& c) { size_dialog_body(c.fields); }},
      {"__adjust", [](DialogArmCall& c) { adjustment_dialog_body(c.state, c.fields); }},
      {"__warpText", [](DialogArmCall& c) { warp_text_dialog_body(c.fields); }},
      {"__filter", [](DialogArmCall& c) { filter_dialog_ui(*c.state.engine.catalogue, c.fields, &c.state); }},
      {"__batch",
       [](DialogArmCall& c) {
         const FormPathPlace where{c.state, c.dialog, c.fields};
         batch_form_body(c.state, c.fields, form_path_cells(where));
       }},
      {"__form",
       [](DialogArmCall& c) {
         const FormPathPlace where{c.state, c.dialog, c.fields};
         form_grid(c.fields, {}, form_path_cells(where));
         replace_question_body(c.fields);
       }},
      {"__analysis", [](DialogArmCall& c) { analysis_dialog_body(c.fields); }},
  };
  return kArms;
}

const CommandDialogArm* command_dialog_arm(const json& fields) {
  for (const CommandDialogArm& arm : command_dialog_arms())
    if (has(fields, arm.marker)) return &arm;
  return nullptr;
}

bool preview_shortcut(json& fields, bool pressed) { return pressed && toggle_preview_field(fields); }

void dialog_footer_buttons(const DialogFooterInput& in, DialogOutcome& outcome, json& fields, AppState& state,
                           bool& apply) {
  const ThemePalette& pal = theme_palette();
  const std::string base = "dialog." + std::to_string(in.dialog);
  const bool single = in.kind == DialogKind::About || in.kind == DialogKind::Error;
  const std::string_view primary = in.kind == DialogKind::NewDocument ? "Create"
                                   : single                          ? "OK"
                                   : has(in.start_fields, "__replace") ? "Replace"
                                   : has(in.start_fields, "__export") ? "Export"
                                   : has(in.start_fields, "__web")    ? "Save\u2026"
                                   : has(in.start_fields, "__print")  ? "Print"
                                                                      : "OK";
  const std::string* prefsui = string_at(in.start_fields, "__prefsui");
  const bool apply_row = in.kind == DialogKind::Command && prefsui && *prefsui == "prefs";
  const std::string_view secondary = in.kind == DialogKind::NewDocument ? "Close" : "Cancel";
  // Export needs a document to export: without one its button is shown unavailable. So is the OK of a
  // dialog whose target is gone, which has nothing to apply to.
  const std::string_view why_not =
      !in.unavailable.empty() ? in.unavailable
      : has(in.start_fields, "__export") && !engine::active_slot(state.engine) ? i18n::tr("Open a document to export it.")
                                                                                : std::string_view();
  const bool can_confirm = why_not.empty();

  // Laid out right to left: the primary button ends at the content's right edge.
  constexpr float kMin = 84, kGap = 10;
  const auto width_of = [&](std::string_view label) { return button_size(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x, kMin, pal.rounded_style)[0]; };
  const std::string primary_text(i18n::tr(primary)), secondary_text(i18n::tr(secondary)),
      apply_text(i18n::tr("Apply"));
  float total = width_of(primary_text);
  if (!single) total += kGap + width_of(secondary_text);
  if (apply_row) total += kGap + width_of(apply_text);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // A prompt's keys walk its two buttons, left to right as drawn: Cancel, then the primary one.
  constexpr std::string_view kButtons[] = {"cancel", "ok"};
  const bool keyed_row = in.button_keys && !single && !apply_row;
  std::optional<uint8_t> keyed;
  uint8_t focus = 1;
  if (keyed_row) {
    const std::string* named = string_at(fields, "__focus");
    focus = named && *named == kButtons[0] ? 0 : 1;
    const uint8_t was = focus;
    keyed = button_row_keys(2, focus, state.frame_keys, in.enter);
    if (focus != was) fields["__focus"] = std::string(kButtons[focus]);
  }
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, ImGui::GetStyle().ItemSpacing.y));
  if (!single) {
    if (secondary_button(secondary_text, kMin).clicked || keyed == 0) outcome = DialogOutcome::Cancel;
    if (keyed_row && focus == 0) paint_focus_ring();
    mark_widget(state, base + ".cancel");
    ImGui::SameLine();
  }
  if (apply_row) {
    ImGui::BeginDisabled(!prefs_dialog_changed(state, fields));
    apply = secondary_button(apply_text, kMin).clicked;
    ImGui::EndDisabled();
    mark_widget(state, base + ".apply");
    ImGui::SameLine();
  }
  ImGui::BeginDisabled(!can_confirm);
  const bool clicked = sized_button(primary_text, kMin, pal.primary_fill, pal.primary_text, true).clicked;
  ImGui::EndDisabled();
  if (!can_confirm && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%.*s", static_cast<int>(why_not.size()), why_not.data());
  if (keyed_row && focus == 1) paint_focus_ring();
  mark_widget(state, base + ".ok");
  ImGui::PopStyleVar();
  // A prompt's Return presses the button its keys reached (above); another dialog's is its OK.
  if (clicked || (keyed == 1 && can_confirm) ||
      (in.enter && !keyed_row && can_confirm && outcome == DialogOutcome::Pending))
    outcome = single ? DialogOutcome::Cancel : DialogOutcome::Confirm;
}

std::string_view about_tagline() { return "VESKA \u2014 the visionary AI editor by the VESKA developers."; }

std::string error_box_text(const json& fields) {
  const std::string* m = string_at(fields, "message");
  return m ? i18n::tr_message(*m) : std::string(i18n::tr("Error"));
}

void about_logo() {
  // The symbol: a rounded frame with a stroke through it, in the drawing's 1051 × 753 proportions.
  constexpr float kW = 64.0f * 1051.0f / 753.0f, kH = 64;
  const ThemePalette& pal = theme_palette();
  const float room = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (room - kW) * 0.5f));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kW, kH));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 accent = IM_COL32(214, 60, 50, 255);
  dl->AddRect(ImVec2(a.x + kW * 0.22f, a.y + 3), ImVec2(a.x + kW * 0.78f, a.y + kH - 3), toolkit_colour(pal.text), 9, 0, 2.5f);
  dl->AddLine(ImVec2(a.x + kW * 0.33f, a.y + kH * 0.25f), ImVec2(a.x + kW * 0.5f, a.y + kH * 0.78f), accent, 5);
  dl->AddLine(ImVec2(a.x + kW * 0.5f, a.y + kH * 0.78f), ImVec2(a.x + kW * 0.67f, a.y + kH * 0.25f), accent, 5);
}

void licence_notices_view() {
  const AboutFacts facts = about_facts();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float content = line * static_cast<float>(facts.libraries.size() * 2 + 2);
  const float height = std::clamp(content, 64.0f, 260.0f);
  if (ImGui::BeginChild("licence-notices", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 64.0f), height), false)) {
    const ThemePalette& pal = theme_palette();
    plain_label(facts.build, pal.text_secondary);
    ImGui::Spacing();
    for (const AboutLibrary& lib : facts.libraries) {
      ImGui::TextUnformatted(lib.name.data(), lib.name.data() + lib.name.size());
      const std::string licence = "Licence: " + std::string(lib.licence);
      plain_label(licence, pal.text_secondary);
    }
  }
  ImGui::EndChild();
}

void about_box(AppState& state) {
  const ThemePalette& pal = theme_palette();
  about_logo();
  mark_widget(state, "about.logo");
  ImGui::Dummy(ImVec2(0, 6));
  const std::string_view tagline = i18n::tr(about_tagline());
  ImGui::TextUnformatted(tagline.data(), tagline.data() + tagline.size());
  mark_widget(state, "about.tagline");
  static thread_local std::string version;  // kept: the box is drawn on every frame
  i18n::tr_format_into(version, "Version {version}", {{"version", base::kVersionText}});
  ImGui::TextUnformatted(version.c_str());
  mark_widget(state, "about.version");
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x, 200.0f));
  plain_label("Built on open-source software. Required licence texts are included in the app.", pal.text_secondary);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 6));
  static std::string licences;  // kept: a window held open allocates nothing from frame to frame
  licences.assign(i18n::tr("Open-source licences")).append("###about.licences");
  if (ImGui::CollapsingHeader(licences.c_str())) licence_notices_view();
  mark_widget(state, "about.licences");
  ImGui::Dummy(ImVec2(0, 6));
  maker_links_row(state, maker_links(), "about.footer.product", "about.footer.maker");
}

namespace {

// Why the dialog's last OK was refused, in a line above its buttons, until a field changes: the dialog
// stayed open with the user's edits, and the reason belongs beside them.
// The line's place is listed only while it is drawn: once the reason goes, no client finds it.
// The line in the warning colour above the buttons, listed as "dialog.{id}.error".
void warning_line(AppState& state, std::string_view text, uint64_t dialog) {
  char mark[48];
  std::snprintf(mark, sizeof mark, "dialog.%" PRIu64 ".error", dialog);
  ImGui::Dummy(ImVec2(0, 6));
  message_line(theme_palette().warning, text);
  mark_widget(state, mark);
}

// The line in the secondary text colour naming where the dialog applies, listed as "dialog.{id}.target"
// while it is drawn.
void target_line(AppState& state, std::string_view text, uint64_t dialog) {
  char mark[48];
  std::snprintf(mark, sizeof mark, "dialog.%" PRIu64 ".target", dialog);
  if (text.empty()) {
    forget_widget_rect(state, mark);
    return;
  }
  ImGui::Dummy(ImVec2(0, 6));
  message_line(theme_palette().text_secondary, text);
  mark_widget(state, mark);
}

void refusal_line(AppState& state, json& fields, uint64_t dialog) {
  const auto error = fields.is_object() ? fields.find("__error") : fields.end();
  const bool shown = error != fields.end() && error->is_string();
  if (!shown || ImGui::GetCurrentContext()->ActiveIdHasBeenEditedThisFrame) {
    if (shown) fields.erase(error);
    char mark[48];
    std::snprintf(mark, sizeof mark, "dialog.%" PRIu64 ".error", dialog);
    forget_widget_rect(state, mark);
    return;
  }
  warning_line(state, error->get_ref<const std::string&>(), dialog);
}

// The keys of the walk through a dialog's controls: the topmost dialog's, unless an open drop-down list
// holds them or the dialog is a prompt whose keys walk its two buttons alone (the rasterize question).
FocusWalkKeys dialog_walk_keys(const AppState& state, const DialogBodyInput& in, const json& fields) {
  if (!in.topmost || ImGui::IsWindowAppearing() || toolkit_popup_open() || is_rasterize_prompt(fields)) return {};
  return focus_walk_keys(state.frame_keys);
}

}  // namespace

RectF dialog_window_body(AppState& state, json& fields, const DialogBodyInput& in, DialogOutcome& outcome, bool& apply,
                         DialogBodyOutput& out) {
  out.measuring = ImGui::IsWindowAppearing();
  const DialogWidth w = dialog_width_on_screen(dialog_width(in.kind, in.start_fields), dialog_screen_room());
  // Bounds of the contents, held whatever the body draws: a row as wide as the minimum, and the
  // window's constraint (set by the drawer) at the maximum.
  ImGui::Dummy(ImVec2(w.min, 0));
  const ImVec2 top = ImGui::GetCursorScreenPos();
  focus_walk_begin(dialog_walk_keys(state, in, fields));
  out.title_drag = title_row(state, in.title, in.dialog);
  ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  separator_line();
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  if (in.topmost && !canvas_preview_unavailable(state, fields))
    (void)preview_shortcut(fields, preview_key_pressed(state));
  // A body taller than the window has room for (Lens Correction's form at 1280 × 800, a long list)
  // scrolls in a region of its own, and the footer's buttons stay on the screen under it. The body's
  // own size and the footer's height are the last frame's, kept with the window.
  ImGuiStorage& kept = *ImGui::GetStateStorage();
  const ImGuiID natural_w_id = ImGui::GetID("##body-natural-w"),
                natural_h_id = ImGui::GetID("##body-natural-h"), footer_id = ImGui::GetID("##footer-height");
  const float room = dialog_body_room(ImGui::GetIO().DisplaySize.y, ImGui::GetCursorPosY(),
                                      kept.GetFloat(footer_id, 0), ImGui::GetStyle().WindowPadding.y);
  // A body laid out wider than the screen holds (Save for Web's columns, Print's) scrolls sideways in
  // the width there is, so the dialog fits and its buttons stay in view.
  const float natural_w = kept.GetFloat(natural_w_id, w.min), natural_h = kept.GetFloat(natural_h_id, 0);
  const float bar = ImGui::GetStyle().ScrollbarSize;
  const bool sideways = natural_w > w.max + 0.5f;
  const bool scrolls = natural_h > room || sideways;
  if (scrolls) {
    const bool upright = natural_h + (sideways ? bar : 0) > room;
    const float width = std::min(natural_w + (upright ? bar : 0), w.max);
    const float height = upright ? room : natural_h + bar;
    // Its controls are the dialog's own for Tab, which scrolls the one it reaches into view.
    ImGui::BeginChild("##dialog-body", ImVec2(width, height), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened |
                          (sideways ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_None));
    note_widget_rect("qv-dialog-body-scroll." + std::to_string(in.dialog),
                     RectF{ImGui::GetWindowPos().x, ImGui::GetWindowPos().y, ImGui::GetWindowPos().x + width,
                           ImGui::GetWindowPos().y + height});
  }
  ImGui::BeginGroup();
  // The body's texts wrap within the widest the window may be on this screen: a window the screen
  // holds narrower than that would cut them at its edge.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w.max);
  body_of(in, state, fields);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 natural = ImGui::GetItemRectSize();
  if (scrolls) ImGui::EndChild();
  kept.SetFloat(natural_w_id, natural.x);
  kept.SetFloat(natural_h_id, natural.y);
  // The messages stand under the body, outside its scrolling region, and count with the footer: the
  // body gives up the room they take, so they show whole above the buttons. The New Document dialog
  // shows its own beside the fields it names. A lost target says so for as long as it is lost, over
  // any refusal of an earlier OK.
  const float footer_top = ImGui::GetCursorPosY();
  if (!in.target_lost.empty()) warning_line(state, in.target_lost, in.dialog);
  else if (in.kind == DialogKind::Command || in.kind == DialogKind::LayerStyle) refusal_line(state, fields, in.dialog);
  target_line(state, in.target_note, in.dialog);
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  // Return in a field ends the typing: the field took its value as the body drew it, so the same press
  // confirms with it. A field that keeps the Return (a text of several lines) is still being typed in.
  const bool typing = text_field_has_focus();
  // Nor does an Enter in the frame the dialog appears in (it was pressed before the dialog showed) or
  // one that an open drop-down list takes: the list the frame began with picks its row with it and has
  // closed by now; nor one that the button the Tab walk ringed took (Cancel or Auto, not OK).
  const bool enter = in.topmost && !typing && !ImGui::IsWindowAppearing() && !toolkit_popup_open() &&
                     !state.toolkit_popup_open && !focus_walk_enter_taken() &&
                     std::any_of(state.frame_keys.begin(), state.frame_keys.end(),
                                 [](const KeyEvent& k) { return k.pressed && k.key == Key::Enter; });
  // A prompt has no field for Tab to go to: its keys walk its buttons.
  const bool button_keys = in.topmost && !ImGui::IsWindowAppearing() && !toolkit_popup_open() &&
                           is_rasterize_prompt(fields);
  dialog_footer_buttons({in.kind, in.start_fields, in.dialog, enter, button_keys, in.target_lost}, outcome, fields,
                        state, apply);
  kept.SetFloat(footer_id, ImGui::GetCursorPosY() - footer_top);
  const ImVec2 bottom = ImGui::GetItemRectMax();
  // A ring that Tab moves this frame is reported where it lands, from the next frame on.
  if (const FocusRing ring = focus_walk_end(); ring.rect && !ring.moving)
    state.dialog_focus = DialogFocusRing{in.dialog, CanvasRect{ring.rect->x0, ring.rect->y0, ring.rect->x1, ring.rect->y1}};
  else if (!ring.moving && state.dialog_focus && state.dialog_focus->dialog == in.dialog)
    state.dialog_focus.reset();
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const float grow = std::max(pad.x * 2, pad.y * 2) + 2;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  return RectF{top.x - grow, top.y - grow, std::max(right, bottom.x) + grow, bottom.y + grow};
}

namespace {

// A dialog closed anywhere (a command, the control port, a prompt answered) leaves no rectangle for a
// client to press: "dialog.{id}" and "dialog.{id}.…" go with it. Only the "dialog." keys are visited.
void forget_closed_dialog_rects(AppState& state) {
  constexpr std::string_view kPrefix = "dialog.";
  NamedRectMap<CanvasRect>& rects = state.widget_rects;
  for (auto it = rects.lower_bound(kPrefix);
       it != rects.end() && std::string_view(it->first).starts_with(kPrefix);) {
    const std::string_view rest = std::string_view(it->first).substr(kPrefix.size());
    uint64_t id = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    const bool open = ec == std::errc() && (end == rest.data() + rest.size() || *end == '.') &&
                      std::any_of(state.dialogs.begin(), state.dialogs.end(),
                                  [&](const OpenDialog& d) { return d.id == id; });
    if (open)
      ++it;
    else
      state.spare_widget_rects.push_back(rects.extract(it++));
  }
}

}  // namespace

void note_dialog_order(AppState& state) {
  // Each dialog's place among the toolkit's windows (past them all without a window), then its place in
  // the list. Kept between frames, so a steady frame sorts without allocating.
  thread_local std::vector<std::pair<std::pair<int, size_t>, uint64_t>> shown;
  shown.clear();
  for (size_t i = 0; i < state.dialogs.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "###dialog.%" PRIu64, state.dialogs[i].id);
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    const int place = window && window->WasActive ? ImGui::FindWindowDisplayIndex(window) : INT_MAX;
    shown.push_back({{place, i}, state.dialogs[i].id});
  }
  std::sort(shown.begin(), shown.end());
  state.dialog_order.clear();
  for (const auto& entry : shown) state.dialog_order.push_back(entry.second);
}

void draw_open_dialogs(AppState& state, CanvasTextureStore& textures, bool escape) {
  forget_closed_export_previews(state);
  forget_closed_dialog_pictures(state);
  forget_closed_dialog_rects(state);
  // The keys answer the dialog in front: the one opened last, until a click brings another one's
  // window to the front (the toolkit does that at the end of the frame the click came in).
  note_dialog_order(state);
  const std::optional<uint64_t> topmost = top_dialog(state, is_profile_prompt);
  std::optional<uint64_t> confirm, cancel, apply_to;
  std::optional<ColorFieldRequest> color_request;
  if (escape && topmost) cancel = topmost;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  float cascade = 0;
  for (OpenDialog& d : state.dialogs) {
    if (is_profile_prompt(d)) continue;
    const std::string base = "dialog." + std::to_string(d.id);
    // The title and the markers below are written over last dialog's, within their storage.
    thread_local std::string raw_title, title;
    dialog_title(d, raw_title);
    title.assign(i18n::tr(raw_title));
    // A title the catalogues know only as its menu row ("Gaussian Blur…") reads as that row, without
    // the "…".
    if (title == raw_title) {
      static constexpr std::string_view kEllipsis = "\u2026";
      title.append(kEllipsis);
      const std::string_view row = i18n::tr(title);
      if (row.data() != title.data()) title.assign(row);
      if (title.ends_with(kEllipsis)) title.resize(title.size() - kEllipsis.size());
    }
    // What the width and the footer read of the fields as the frame began: the markers alone, so a large
    // map (Layer Style's) is not copied every frame.
    // Only a marker that changed is copied again, so one dialog open frame after frame copies nothing.
    thread_local json start = json::object();
    for (const char* key : {"__prefsui", "__export", "__colorPicker", "__web", "__print", "__replace"}) {
      const auto it = d.fields.is_object() ? d.fields.find(key) : d.fields.end();
      if (it == d.fields.end()) start.erase(key);
      else if (const auto kept = start.find(key); kept == start.end() || *kept != *it) start[key] = *it;
    }
    // As wide as its kind wants, within what the screen holds: a wider body scrolls inside.
    const DialogWidth w = dialog_width_on_screen(dialog_width(d.kind, start), dialog_screen_room());
    // Each further one a little lower and to the right, so none hides the one under it.
    // A dialog whose pins are drawn on the canvas stands at the window's right edge, clear of
    // the image's middle where its first pin sits; the others in the middle.
    if (blur_gallery_kind(d.fields))
      ImGui::SetNextWindowPos(ImVec2(screen.x - 12.0f - cascade, screen.y * 0.42f + cascade), ImGuiCond_Appearing,
                              ImVec2(1.0f, 0.5f));
    else
      ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f + cascade, screen.y * 0.42f + cascade), ImGuiCond_Appearing,
                              ImVec2(0.5f, 0.5f));
    cascade += 28;
    ImGui::SetNextWindowSizeConstraints(ImVec2(w.min + pad.x * 2, 0), ImVec2(w.max + pad.x * 2, FLT_MAX));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoMove;
    if (ImGui::Begin(("###" + base).c_str(), nullptr, kFlags)) {
      DialogOutcome outcome = DialogOutcome::Pending;
      bool apply = false;
      DialogBodyOutput out;
      json& fields = d.fields;
      // The measuring pass lays the window out where it will not be: the places its widgets noted are
      // dropped, so a click never goes where nothing is drawn.
      std::optional<decltype(state.widget_rects)> noted;
      if (ImGui::IsWindowAppearing()) noted = state.widget_rects;
      // What the dialog was opened on may be gone: the dialog says so, and its OK is unavailable.
      // Where it applies is said while that is not the active document and layer.
      thread_local std::string lost, note;
      (void)dialog_target_problem(state, d, lost);
      (void)dialog_target_note(state, d, note);
      (void)dialog_window_body(state, fields,
                               {d.kind, start, title, d.id, d.id == topmost, &textures, &color_request, lost, note},
                               outcome, apply, out);
      const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      if (!out.measuring) {
        // A drag moves the dialog; neither it nor the size it opened at puts it past the window's edges
        // (a dialog taller or wider than the window keeps its top-left corner in view).
        const float x = std::clamp(at.x + out.title_drag[0], 0.0f, std::max(0.0f, screen.x - size.x));
        const float y = std::clamp(at.y + out.title_drag[1], 0.0f, std::max(0.0f, screen.y - size.y));
        if (x != at.x || y != at.y) ImGui::SetWindowPos(ImVec2(x, y));
      }
      if (noted) state.widget_rects = std::move(*noted);
      else mark_widget_rect(state, base, CanvasRect{at.x, at.y, at.x + size.x, at.y + size.y});
      if (outcome == DialogOutcome::Confirm) confirm = d.id;
      else if (outcome == DialogOutcome::Cancel) cancel = d.id;
      else if (apply) apply_to = d.id;
    }
    ImGui::End();
  }
  if (color_request)
    (void)open_color_picker_for_field(state, "Color Picker", color_request->rgb, color_request->dialog,
                                      color_request->object_key, color_request->key);
  if (apply_to && apply_to != cancel) {
    auto it = std::find_if(state.dialogs.begin(), state.dialogs.end(), [&](const OpenDialog& d) { return d.id == *apply_to; });
    const std::string* prefsui = it != state.dialogs.end() ? string_at(it->fields, "__prefsui") : nullptr;
    auto applied = prefsui && *prefsui == "prefs" ? apply_preferences_dialog(state, *apply_to)
                                                  : base::expected<json, std::string>(
                                                        base::unexpected(std::string("Apply is only available for Preferences")));
    if (!applied) {
      state.ui.status_message = std::move(applied.error());
      state.ui.status_error = true;
    }
  }
  for (const std::optional<uint64_t>& gone : {cancel, confirm})
    if (gone) {
      forget_widget_rects(state, "dialog." + std::to_string(*gone) + ".");
      state.widget_rects.erase("dialog." + std::to_string(*gone));
    }
  settle_dialogs(state, confirm != cancel ? confirm : std::nullopt, cancel);
}

}  // namespace qv::ui
