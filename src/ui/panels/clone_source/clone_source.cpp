/*
 * Draws the Clone Source panel from the engine's state and sends edits back as commands. Each
 * frame the panel copies the active slot and the overlay, lets the widgets change local values,
 * and then compares or collects the result. Field edits and flips meet in one pending update,
 * cleared before the grid and sent after it, while slot selection and the transform reset run as
 * soon as they are clicked. Because the widgets work on copies, an edit that no command carries
 * out is gone in the next frame. Failures of all these commands go through one reporting helper.
 */
#include "ui/panels/clone_source/clone_source.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kButton = 22;
// Each name serves both to run a command and to decide whether its controls are enabled, so a
// control is gated by the same command its edit ends up in.
constexpr std::string_view kSet = "cloneSource.set";
constexpr std::string_view kReset = "cloneSource.resetTransform";
constexpr std::string_view kSelect = "cloneSource.select";
constexpr std::string_view kOverlay = "cloneSource.overlay";

constexpr StaticChoice kOverlayModes[] = {
    {"normal", "Normal"}, {"darken", "Darken"}, {"lighten", "Lighten"}, {"difference", "Difference"}};

// A JSON number from a shown value; null for one that is not finite.
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

// Text at `size` points in the secondary text colour, taking its width and the row's height.
void small_caption(std::string_view text, float size, float cell = 0) {
  // The position is read before `Dummy` moves the cursor on; `Dummy` reserves the space and the
  // text is then painted into it, centred vertically. `cell` is a minimum for both width and
  // height, which lines up the fields behind captions of different widths.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  const float w = std::max(cell, extent.x), h = std::max({cell, extent.y, ImGui::GetFrameHeight()});
  ImGui::Dummy(ImVec2(w, h));
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, ImVec2(at.x, at.y + (h - extent.y) * 0.5f),
                                      toolkit_colour(theme_palette().text_secondary), text.data(),
                                      text.data() + text.size());
}

std::string alt_key() { return display_shortcut("Alt"); }

// Whether the controls of `id` are live: as the menu bar judges the command; while not, each says the
// menu row's reason under the pointer (`command_reason_tooltip`).
bool can_run(const AppState& state, std::string_view id) { return command_enabled(menu_state_of(state), id); }

// An option-row icon button that runs `command`; clicked only while the command can run.
bool command_button(const AppState& state, std::string_view icon, bool selected, std::string_view tooltip,
                    std::string_view command, std::string_view salt) {
  // Judged once, so that the disabled look, the reason tooltip and the accepted click agree within
  // the frame.
  const bool known = can_run(state, command);
  ImGui::BeginDisabled(!known);
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  const Response r = icon_toggle_button(icon, kButton, selected, tooltip);
  ImGui::PopID();
  ImGui::EndDisabled();
  // Asked after `EndDisabled`, so the reason tooltip is handled outside the disabled block.
  if (!known) command_reason_tooltip(state, command);
  note_widget_rect(salt, r.rect);
  return r.clicked && known;
}

void report_failure(AppState& state, const UiCommandOutcome& out) {
  // The outcome tests true on success, and its error is read just when it does not.
  if (!out) show_command_failure(state, out.error());
}

}  // namespace

std::string clone_source_tooltip(const engine::CloneSource& slot, size_t n) {
  if (slot.source) {
    char buf[96];
    // Coordinates are rounded for display: slot 2 at (120.4, 88.6) reads "Clone source 2: 120,
    // 89". `snprintf` cuts off a text too long for the buffer instead of writing past it.
    std::snprintf(buf, sizeof buf, "Clone source %zu: %.0f, %.0f", n, slot.source->x, slot.source->y);
    return buf;
  }
  return i18n::tr_format("Clone source {n} ({key}-click with Clone Stamp to set)",
                         {{"n", std::to_string(n)}, {"key", alt_key()}});
}

std::string clone_source_label(const engine::CloneSource& slot, const doc::Document* document) {
  // The cases fall through from the most specific: without a source nothing else is looked at, and
  // a layer id that `document` does not contain ends at the plain "Source: set".
  if (!slot.source) return i18n::tr_format("Source: not set ({key}-click with Clone Stamp)", {{"key", alt_key()}});
  if (slot.layer && document)
    if (const doc::Layer* layer = doc::find_layer(*document, *slot.layer))
      return "Source: " + document->name + " : " + layer->name;
  return "Source: set";
}

void clone_source_buttons(AppState& state) {
  const bool known = can_run(state, kSelect);
  const auto& sources = state.engine.clone_sources;
  // An active index past the end selects the last slot, as in `clone_source_panel`. The
  // subtraction relies on there being at least one slot.
  const size_t active = std::min<size_t>(state.engine.active_clone_source, sources.size() - 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  thread_local std::string salt;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::BeginDisabled(!known);
    // All the buttons use the same icon, so the index is what keeps their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(i));
    const Response r = icon_toggle_button("stamp", 30, i == active, clone_source_tooltip(sources[i], i + 1));
    ImGui::PopID();
    ImGui::EndDisabled();
    if (!known) command_reason_tooltip(state, kSelect);
    note_widget_rect(join_id(salt, {"qv-clone-source.", std::to_string(i)}), r.rect);
    // Painted after the button so that the dot lies on top of it, 6 points in from the lower right
    // corner.
    if (sources[i].source)
      ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(r.rect.x1 - 6, r.rect.y1 - 6), 2.5f,
                                                  toolkit_colour(theme_palette().accent));
    // The command takes the index from 0, while the tooltip counts from 1. `active` was read
    // before the loop, so the rest of the row keeps the former highlight for this frame.
    if (r.clicked && known) report_failure(state, run_ui_command(state, kSelect, nlohmann::json{{"index", i}}));
  }
  ImGui::PopStyleVar();
}

void clone_source_transform_grid(const engine::CloneSource& slot, std::optional<nlohmann::json>& update,
                                 AppState& state) {
  const bool set = slot.source.has_value();
  // The offset is source minus anchor: a source at (300, 120) with its anchor at (250, 100) shows
  // X 50 and Y 20. Without an anchor there is nothing to measure from and both fields show 0, even
  // when the slot is set.
  float x = 0, y = 0;
  if (slot.source && slot.anchor) {
    x = static_cast<float>(slot.source->x - slot.anchor->x);
    y = static_cast<float>(slot.source->y - slot.anchor->y);
  }
  float w = static_cast<float>(slot.width), h = static_cast<float>(slot.height), a = static_cast<float>(slot.rotation);
  const bool known = can_run(state, kSet);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  ImGui::BeginDisabled(!known);
  // Lays out one caption and its field. The field writes into the caller's local variable, so the
  // new value is in place by the time the changed flag is looked at. Captions take at least 18
  // points, which aligns the columns.
  const auto cell = [&](std::string_view caption, float& value, ValueRange range, std::string_view unit, float width,
                        std::string_view salt) {
    small_caption(caption, 11.5f, 18);
    ImGui::SameLine();
    const Response r = numeric_unit_field(value, range, unit, width, salt);
    note_widget_rect(salt, r.rect);
    return r.changed;
  };
  const bool x_changed = cell("X:", x, {-30000, 30000}, "px", 72, "qv-clone-x");
  ImGui::SameLine();
  const bool w_changed = cell("W:", w, {-1000, 1000}, "%", 64, "qv-clone-w");
  const bool y_changed = cell("Y:", y, {-30000, 30000}, "px", 72, "qv-clone-y");
  ImGui::SameLine();
  const bool h_changed = cell("H:", h, {-1000, 1000}, "%", 64, "qv-clone-h");
  const bool a_changed = cell("A:", a, {-180, 180}, "\u00b0", 72, "qv-clone-a");
  // Closed before the flip and reset buttons, which do their own disabling; reset depends on a
  // different command from the fields.
  ImGui::EndDisabled();
  if (!known) command_reason_tooltip(state, kSet);
  // An offset needs a source to be measured from.
  if (x_changed && set) update = nlohmann::json{{"offset", {number(x), number(y)}}};
  // Plain assignments in a fixed order: the update holds one key, and each later change overwrites
  // what an earlier one put there.
  if (w_changed) update = nlohmann::json{{"width", number(w)}};
  // The offset travels as a pair, so an edit of one axis carries the shown value of the other.
  // With X at 50, setting Y to 20 gives {"offset": [50, 20]}.
  if (y_changed && set) update = nlohmann::json{{"offset", {number(x), number(y)}}};
  if (h_changed) update = nlohmann::json{{"height", number(h)}};
  if (a_changed) update = nlohmann::json{{"rotation", number(a)}};
  ImGui::SameLine();
  // Handed the same update after the fields, so a flip clicked in the frame of a field edit takes
  // its place.
  clone_flip_reset_row(slot.flip_h, update, state);
  ImGui::SameLine();
  clone_flip_vertical_row(slot.flip_v, update, state);
  ImGui::PopStyleVar();
}

// Changes just the overlay it is given and runs no command; the caller finds an edit by comparing
// afterwards.
void clone_overlay_rows(engine::CloneOverlay& overlay) {
  note_widget_rect("qv-clone-show", translated_checkbox(overlay.show, i18n::tr("Show Overlay")).rect);
  // An empty 18-point item followed by `SameLine` makes the indent of this row, and again of the
  // next.
  ImGui::Dummy(ImVec2(18, 0));
  ImGui::SameLine();
  small_caption(i18n::tr("Opacity:"), 11.5f);
  ImGui::SameLine();
  note_widget_rect("qv-clone-opacity", numeric_unit_field(overlay.opacity, {0, 100}, "%", 56, "qv-clone-opacity").rect);
  ImGui::SameLine();
  // `mode` begins as a view of `overlay.blend`. After a pick, a new string is built from it before
  // the assignment, so the view is not read once its storage may have changed.
  std::string_view mode = overlay.blend;
  if (choice_combo_static("clone-overlay-mode", mode, kOverlayModes, 90)) overlay.blend = std::string(mode);
  note_last_item_rect("qv-clone-mode");
  ImGui::Dummy(ImVec2(18, 0));
  ImGui::SameLine();
  note_widget_rect("qv-clone-clipped", translated_checkbox(overlay.clipped, i18n::tr("Clipped")).rect);
  ImGui::SameLine();
  note_widget_rect("qv-clone-auto-hide", translated_checkbox(overlay.auto_hide, i18n::tr("Auto Hide")).rect);
  ImGui::SameLine();
  note_widget_rect("qv-clone-invert", translated_checkbox(overlay.invert, i18n::tr("Invert")).rect);
}

nlohmann::json clone_overlay_params(const engine::CloneOverlay& o) {
  // Opacity goes out in percent as the field shows it, without scaling to 0 to 1, and becomes null
  // if it is not finite.
  return nlohmann::json{{"show", o.show},       {"opacity", number(o.opacity)}, {"clipped", o.clipped},
                        {"autoHide", o.auto_hide}, {"invert", o.invert},           {"blend", o.blend}};
}

void clone_flip_reset_row(bool flip_h, std::optional<nlohmann::json>& update, AppState& state) {
  // Sends the opposite of the flag passed in, so a click on a flipped source sends false.
  if (command_button(state, "arrow-left-right", flip_h, "Flip Horizontal", kSet, "qv-clone-flip-h"))
    update = nlohmann::json{{"flipH", !flip_h}};
  ImGui::SameLine();
  // Runs at once instead of filling the update, and therefore comes before any update the panel
  // sends after the grid.
  if (command_button(state, "rotate-cw", false, "Reset Transform", kReset, "qv-clone-reset"))
    report_failure(state, run_ui_command(state, kReset, nlohmann::json::object()));
}

void clone_flip_vertical_row(bool flip_v, std::optional<nlohmann::json>& update, AppState& state) {
  if (command_button(state, "scaling", flip_v, "Flip Vertical", kSet, "qv-clone-flip-v"))
    update = nlohmann::json{{"flipV", !flip_v}};
}

void clone_source_panel(AppState& state) {
  const auto& sources = state.engine.clone_sources;
  // An index past the slots means the last one.
  const engine::CloneSource slot = sources[std::min<size_t>(state.engine.active_clone_source, sources.size() - 1)];
  // `slot` was copied before this call, so a click that selects another source leaves the label
  // and grid on the former one until the next frame.
  clone_source_buttons(state);
  ImGui::Dummy(ImVec2(0, 4));
  const engine::DocumentSlot* active = engine::active_slot(state.engine);
  // Just the active document is searched, so a source on a layer found only in another document
  // reads "Source: set".
  small_caption(clone_source_label(slot, active && active->document ? active->document.get() : nullptr), 11);
  ImGui::Dummy(ImVec2(0, 4));
  std::optional<nlohmann::json>& update = state.preset_panels.clone_source_update;
  // The update lives in the application state and outlasts the frame; clearing it here keeps an
  // older edit from being sent again.
  update.reset();
  clone_source_transform_grid(slot, update, state);
  if (update) {
    nlohmann::json params = std::move(*update);
    // Moving the value out leaves the optional engaged with a moved-from object, so it has to be
    // reset. Doing so before the command runs means the state holds no pending update during it.
    update.reset();
    report_failure(state, run_ui_command(state, kSet, std::move(params)));
  }
  ImGui::Dummy(ImVec2(0, 6));
  separator_line();
  ImGui::Dummy(ImVec2(0, 4));
  const bool known = can_run(state, kOverlay);
  // A working copy for the rows to edit. The engine's overlay stays untouched for the comparison
  // below, and changes only if the command changes it.
  engine::CloneOverlay overlay = state.engine.clone_overlay;
  ImGui::BeginDisabled(!known);
  clone_overlay_rows(overlay);
  ImGui::EndDisabled();
  if (!known) command_reason_tooltip(state, kOverlay);
  // An idle frame sends nothing, because the copy still equals the engine's overlay. When one
  // value differs, all of them are sent together.
  if (known && overlay != state.engine.clone_overlay)
    report_failure(state, run_ui_command(state, kOverlay, clone_overlay_params(overlay)));
}

}  // namespace qv::ui
