/*
 * Draws short text rows straight into the current window's draw list and reserves their space with
 * dummies, so the host's layout moves on as it would after ordinary widgets. A bubble has to be
 * measured before its rows are drawn, since the rows place text by the stored widths. The value
 * text and the checkbox also report their rectangles under a name. The two interactive bodies
 * write to the host's data only when a control has changed it.
 */
#include "ui/canvas/view/readouts.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

constexpr float kReadoutGap = 12;

ImFont* font_of(InterfaceFont f) {
  return interface_font(f);
}

float text_width(InterfaceFont f, float size, std::string_view text) {
  return sized_text_width(f, size, text);
}

void text_at(InterfaceFont f, float size, Rgba8 colour, std::string_view text, ImVec2 at) {
  ImGui::GetWindowDrawList()->AddText(font_of(f), size, at, toolkit_colour(colour), text.data(),
                                      text.data() + text.size());
}

}  // namespace

// Run this again after the labels, values, font or size change: the rows never measure for
// themselves, so old widths would misplace the values.
void measure_readout_bubble(ReadoutBubble& b) {
  for (size_t i = 0; i < 2; ++i) {
    b.label_widths[i] = text_width(b.font, b.font_size, b.labels[i]);
    b.value_widths[i] = text_width(b.font, b.font_size, b.values[i]);
  }
  b.label_column = std::max(b.label_widths[0], b.label_widths[1]);
  b.value_column = std::max(b.value_widths[0], b.value_widths[1]);
}

// Whatever a narrow label or value leaves free goes into the gap, which lines up the right edges
// of both values. With label widths 10 and 16 and value widths 20 and 30 the gaps are 28 and 12,
// and both rows end at 58.
float readout_value_gap(const ReadoutBubble& b, size_t i) {
  const float gap = (b.label_column - b.label_widths[i]) + kReadoutGap + (b.value_column - b.value_widths[i]);
  return std::round(gap * 32.0f) / 32.0f;
}

void readout_row(const ReadoutBubble& b, size_t i) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  const float y = at.y + (height - b.font_size) / 2;
  text_at(b.font, b.font_size, b.label_colour, b.labels[i], ImVec2(at.x, y));
  const float value_x = at.x + b.label_widths[i] + readout_value_gap(b, i);
  text_at(b.font, b.font_size, b.value_colour, b.values[i], ImVec2(value_x, y));
  note_widget_rect("qv-readout-value." + std::to_string(i),
                   RectF{value_x, y, value_x + b.value_widths[i], y + b.font_size});
  // The row's own width: a bubble sizes itself to its rows.
  ImGui::Dummy(ImVec2(value_x + b.value_widths[i] - at.x, height));
}

void readout_bubble_rows(const ReadoutBubble& b) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
  for (size_t i = 0; i < 2; ++i) readout_row(b, i);
  ImGui::PopStyleVar();
}

void info_readout_row_body(const InfoReadoutRow& row) {
  constexpr float kLabelSize = 11.5f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = text_width(InterfaceFont::Proportional, kLabelSize, row.label);
  // A 10-point label starts 4 points into the box. One wider than the box gets a negative offset
  // and spills out equally on both sides, leaving the value where it was.
  text_at(InterfaceFont::Proportional, kLabelSize, row.label_colour, row.label,
          ImVec2(at.x + (kInfoLabelBox - w) / 2, at.y + (kInfoLabelBoxHeight - kLabelSize) / 2));
  ImGui::Dummy(ImVec2(kInfoLabelBox, kInfoLabelBoxHeight));
  ImGui::SameLine(0, 0);
  const float size = row.value_size;
  const ImVec2 value = ImGui::GetCursorScreenPos();
  // The name in a kept buffer: a steady panel of these rows makes no string.
  thread_local std::string name;
  name.assign("qv-info-value.").append(row.label);
  // The noted rectangle is 1 point wide: it marks where the value starts, not how far it reaches.
  note_widget_rect(name, RectF{value.x, value.y, value.x + 1, value.y + kInfoLabelBoxHeight});
  ImGui::SetCursorScreenPos(ImVec2(value.x, at.y + (kInfoLabelBoxHeight - size) / 2));
  sized_text(row.value_font, size, row.value_colour, row.value);
}

void color_range_sample_section(bool sampling, nlohmann::json& fields, Rgba8 colour,
                                const SamplingControls& controls) {
  ImGui::PushID("color-range-sample");
  // The disabling stays inside the controls' own scope: "Invert" below is live either way.
  ImGui::BeginGroup();
  ImGui::BeginDisabled(!sampling);
  if (controls) controls(sampling, fields, colour);
  ImGui::EndDisabled();
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 8));
  bool invert = false;
  // Read after the controls have run, so an "invert" they changed shows in the same frame.
  if (fields.is_object())
    if (const auto it = fields.find("invert"); it != fields.end() && it->is_boolean())
      invert = it->get<bool>();
  const std::string label(i18n::tr("Invert"));
  const Response r = translated_checkbox(invert, label);
  note_widget_rect("qv-color-range-invert", r.rect);
  if (r.changed) {
    // Indexing by key throws on JSON that is neither an object nor null, so such fields are
    // replaced first. This waits for a change: drawing the checkbox alone leaves them as they are.
    if (!fields.is_object()) fields = nlohmann::json::object();
    fields["invert"] = invert;
  }
  ImGui::PopID();
}

float glyph_cell_size_in_use(float stored) {
  return stored > 0 ? stored : 32.0f;
}

void glyph_zoom_control(float size_in_use, float& new_size, Rgba8 tint, RightToLeftRow& row) {
  float size = size_in_use;
  row.place(90, 16);
  const float font = ImGui::GetFontSize();
  // The padding brings the slider's frame to 16 points: a 12-point font gets 2 above and 2 below.
  // A font over 16 gets none and makes the frame taller.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max(0.0f, (16 - font) / 2)));
  ImGui::SetNextItemWidth(90);
  (void)ImGui::SliderFloat("##glyph-zoom", &size, 24, 64, "", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopStyleVar();
  note_last_item_rect("qv-glyph-zoom");
  if (std::abs(size - size_in_use) > 0.1f) new_size = size;
  row.space(ImGui::GetStyle().ItemSpacing.x);
  // The icon senses nothing: a plain 14-point space with the 12-point icon in its middle.
  row.place(14, 14);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(14, 14));
  paint_icon("zoom-in", at.x + 1, at.y + 1, 12, tint);
}

}  // namespace qv::ui
