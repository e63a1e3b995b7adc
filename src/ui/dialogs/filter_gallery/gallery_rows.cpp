/*
 * Draws the gallery's button rows, browser cells and parameter rows at the cursor, and turns
 * clicks into calls that change the session's effect stack. effect_layer_buttons places the move
 * buttons from the left, then hands effect_layer_add_delete a row that fills from the right.
 * gallery_category_grid wraps each gallery_effect_cell in a child region and applies a pick once
 * the cells are drawn. The parameter rows change the caller's value in place and leave storing it
 * to the caller.
 */
#include "ui/dialogs/filter_gallery/gallery_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/gallery_effects.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/gallery.hpp"

namespace qv::ui {

namespace {

constexpr float kIconButton = 24, kCellWidth = 80, kCellHeight = 56, kNameHeight = 14, kNameSize = 10.5f;

}  // namespace

void gallery_ok_cancel_row(std::optional<std::string>& outcome, bool apply_registered) {
  const ThemePalette& p = theme_palette();
  ImGui::BeginDisabled(!apply_registered);
  if (sized_button(i18n::tr("OK"), 120, p.primary_fill, p.primary_text, true).clicked) outcome = "ok";
  ImGui::EndDisabled();
  note_last_item_rect("qv-gallery-ok");
  // ImGui reports a disabled item as not hovered unless this flag is given. The test must come
  // before the next item, since it refers to the last one drawn; EndDisabled adds none.
  if (!apply_registered && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", kFilterGalleryCommand}}).c_str());
  ImGui::SameLine();
  if (sized_button(i18n::tr("Cancel"), 120, p.control_fill, p.text, false).clicked) outcome = "cancel";
  note_last_item_rect("qv-gallery-cancel");
}

void effect_layer_buttons(FilterGallerySession& s) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Measured before the first button moves the cursor, so it is the true right edge of the row.
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  const size_t n = s.effects.size(), sel = s.selected;
  ImGui::PushID("effect-layer-buttons");
  // Up means towards the end of the stack, as the list shows the last layer first. With 3 layers,
  // index 1 moves to 2 and index 2 stays. The n > 0 test keeps n - 1 from wrapping on an empty
  // stack, and the comparison with the largest size_t does the same for sel + 1.
  if (icon_toggle_button("chevron-up", kIconButton, false, "Move effect layer up").clicked && n > 0)
    move_effect_layer(s, sel, std::min(n - 1, sel == std::numeric_limits<size_t>::max() ? sel : sel + 1));
  note_last_item_rect("qv-gallery-up");
  ImGui::SameLine();
  // Index 0 is already the bottom; subtracting from it would wrap to a huge index.
  if (icon_toggle_button("chevron-down", kIconButton, false, "Move effect layer down").clicked)
    move_effect_layer(s, sel, sel == 0 ? 0 : sel - 1);
  note_last_item_rect("qv-gallery-down");
  RightToLeftRow row{right, at.y, at.y + kIconButton};
  effect_layer_add_delete(s, row);
  ImGui::PopID();
  // The buttons on the right leave the cursor away from the row's start. Going back and reserving
  // the full width makes whatever follows start below the row.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(right - at.x, kIconButton));
}

void effect_layer_add_delete(FilterGallerySession& s, RightToLeftRow& row) {
  // Each place call sets the position of the button after it, from the right edge inwards. With
  // the edge at 266 and a spacing of 8, delete spans 242 to 266 and new spans 210 to 234.
  row.place(kIconButton, kIconButton);
  if (icon_toggle_button("trash", kIconButton, false, "Delete effect layer").clicked) delete_effect_layer(s);
  note_last_item_rect("qv-gallery-delete");
  row.space(ImGui::GetStyle().ItemSpacing.x);
  row.place(kIconButton, kIconButton);
  // Goes through duplicate_effect_layer, not new_gallery_layer, which the pane uses to fill an
  // empty stack.
  if (icon_toggle_button("file-plus", kIconButton, false, "New effect layer").clicked) duplicate_effect_layer(s);
  note_last_item_rect("qv-gallery-new");
}

Response gallery_category_header(std::string_view icon, std::string_view name, Rgba8 name_colour, Rgba8 icon_colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // paint_icon is given explicit coordinates, so this square reserves its room in the line. It
  // takes no clicks; only the name does.
  ImGui::Dummy(ImVec2(16, 16));
  paint_icon(icon, at.x + 1, at.y + 1, 14, icon_colour);
  ImGui::SameLine();
  const std::string label(name);
  // The name is a button: it opens or closes its category when the press that went down on it is let go
  // over it, as every button does.
  const ImVec2 name_at = ImGui::GetCursorScreenPos();
  Response r;
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  // An empty name would give a zero width, on which ImGui asserts. The id is the same for every
  // header, so the caller must push one of its own around each call.
  r.clicked = ImGui::InvisibleButton("##category", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  r.hovered = ImGui::IsItemHovered();
  ImGui::GetWindowDrawList()->AddText(name_at, toolkit_colour(name_colour), label.c_str());
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  r.rect = {a.x, a.y, b.x, b.y};
  return r;
}

Response gallery_effect_cell(std::span<const gpu::gl::TextureHandle> thumbnails, size_t position, uint8_t kind, bool selected,
                             const GalleryCellColours& c) {
  ImGui::PushID(static_cast<int>(position));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response r;
  r.clicked = ImGui::InvisibleButton("cell", ImVec2(kCellWidth, kCellHeight));
  r.hovered = ImGui::IsItemHovered();
  r.rect = {at.x, at.y, at.x + kCellWidth, at.y + kCellHeight};
  note_last_item_rect("qv-gallery-effect." + std::to_string(kind));
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(at.x + kCellWidth, at.y + kCellHeight);
  // Thumbnails are indexed by kind, not by position. A list that is too short, an empty handle and
  // a texture id of 0 all lead to the placeholder.
  const uint32_t texture = kind < thumbnails.size() && thumbnails[kind] ? thumbnails[kind]->id() : 0;
  if (texture == 0)
    dl->AddRectFilled(at, b, toolkit_colour(c.placeholder), 2.0f);
  else
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), at, b);
  // A stroke is centred on its path, so the inset is half its width: 1 for the 2-point outline and
  // 0.5 for the 1-point one. Both stay inside the cell.
  if (selected)
    dl->AddRect(ImVec2(at.x + 1, at.y + 1), ImVec2(b.x - 1, b.y - 1), toolkit_colour(c.selected_outline), 2.0f, 0, 2.0f);
  else
    dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), toolkit_colour(c.outline), 2.0f, 0, 1.0f);
  const auto specs = algo::gallery_effect_specs();
  const std::string_view name = kind < specs.size() ? specs[kind].name : std::string_view();
  const float w = sized_text_width(InterfaceFont::Proportional, kNameSize, name);
  const float name_top = b.y + (kNameHeight - kNameSize) / 2;
  // A name 50 wide starts (80 - 50) / 2 = 15 points in. One wider than 80 starts at the left edge
  // and is cut by the clip on the right, so its beginning stays readable.
  ImGui::SetCursorScreenPos(ImVec2(at.x + std::max((kCellWidth - w) / 2, 0.0f), name_top));
  ImGui::PushClipRect(ImVec2(at.x, b.y), ImVec2(b.x, b.y + kNameHeight), true);
  sized_text(InterfaceFont::Proportional, kNameSize, selected ? c.selected_text : c.text, name);
  ImGui::PopClipRect();
  // Reserves the same box whatever the name's length, so the cells keep one height.
  ImGui::SetCursorScreenPos(ImVec2(at.x, b.y));
  ImGui::Dummy(ImVec2(kCellWidth, kNameHeight));
  return r;
}

void gallery_category_grid(FilterGallerySession& s, std::span<const std::pair<size_t, uint8_t>> effects,
                           const GalleryCellColours& colours) {
  // The pick is applied after the loop, so each cell of a frame is drawn against the same
  // selection.
  std::optional<uint8_t> picked;
  const float cell_height = kCellHeight + kNameHeight + ImGui::GetStyle().ItemSpacing.y;
  for (size_t i = 0; i < effects.size(); ++i) {
    const auto [position, kind] = effects[i];
    // Starts a new grid row at 0, 3, 6 and so on; the other cells continue the line.
    if (i % 3 != 0) ImGui::SameLine();
    // The child regions share the name "effect", so the kind is what tells them apart.
    ImGui::PushID(static_cast<int>(kind));
    if (ImGui::BeginChild("effect", ImVec2(kCellWidth, cell_height), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      if (gallery_effect_cell(s.thumbnails, position, kind, gallery_effect_selected(s, kind), colours).clicked)
        picked = kind;
    }
    ImGui::EndChild();
    ImGui::PopID();
  }
  if (picked) pick_gallery_effect(s, *picked);
}

void gallery_color_param_row(Rgba8 label_colour, std::array<float, 3>& rgb) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(toolkit_colour(label_colour)));
  ImGui::TextUnformatted(std::string(i18n::tr("Glow Color")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  (void)colour_swatch_picker("##gallery-glow-color", rgb.data());
  // Runs on each call, not just after a pick, so the caller gets finite values from 0 to 1: -0.2
  // becomes 0 and 1.5 becomes 1. NaN needs its own test because a clamp returns it unchanged.
  for (float& v : rgb) v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

void gallery_choice_param_row(std::string_view label, Rgba8 label_colour, std::string_view key, std::string& value,
                              std::span<const TextChoice> choices) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(toolkit_colour(label_colour)));
  // The label is translated for display, while the box's id comes from the untranslated key and so
  // doesn't change with the language.
  ImGui::TextUnformatted(std::string(i18n::tr(label)).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  (void)choice_combo_str("gallery-" + std::string(key), value, choices, 140);
}

}  // namespace qv::ui
