// The Refine Edge dialog's brush block, under the parameter rows: the switch that lets the canvas paint
// strokes into the dialog, the brush's size, the Alt hint and the button that clears the strokes.
#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/refine_brush.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// In place when the key is there: the map's operator[] makes a node before it finds an existing key,
// and these are written every frame.
void store(json& fields, const char* key, json value) {
  if (const auto it = fields.find(key); it != fields.end()) *it = std::move(value);
  else fields[key] = std::move(value);
}

}  // namespace

void refine_brush_options(json& fields) {
  if (!is_refine_edge_dialog(fields)) return;
  ImGui::Dummy(ImVec2(0, std::max(0.0f, 4 - ImGui::GetStyle().ItemSpacing.y)));
  bool on = refine_brush_on(fields);
  (void)translated_checkbox(on, i18n::tr("Refine Edge Brush"));
  note_last_item_rect("qv-refine-brush-on");
  store(fields, "__brushOn", on);
  if (!on) return;

  float size = refine_brush_size(fields);
  (void)labeled_slider_row(i18n::tr("Brush Size"), size, ValueRange{1, 1000}, "px", {}, "qv-refine-brush-size");
  store(fields, "__brushSize", stored_refine_brush_size(size));

  const std::string alt = display_shortcut("Alt");
  const std::string hint = i18n::tr_format("Paint over hair or fur; {key} to erase", {{"key", alt}});
  const Rgba8 c = theme_palette().text_secondary;
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(c));
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopStyleColor();

  const auto brush = fields.find("brush");
  if (brush == fields.end() || !brush->is_array() || brush->empty()) return;
  const ThemePalette& p = theme_palette();
  const Response clear = sized_button(i18n::tr("Clear Brush Strokes"), 0, p.control_fill, p.text, false);
  note_last_item_rect("qv-refine-brush-clear");
  if (clear.clicked) fields.erase("brush");
}

}  // namespace qv::ui
