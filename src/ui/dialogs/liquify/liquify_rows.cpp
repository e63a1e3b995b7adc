/*
 * Draws three rows of controls that change a Liquify session or its mesh size directly. Five
 * buttons go through one helper, which draws the button, records its rectangle and reports the
 * click; the caller then runs the matching whole-image action.
 */
#include "ui/dialogs/liquify/liquify_rows.hpp"

#include <imgui.h>

#include <array>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/liquify.hpp"

namespace qv::ui {

namespace {

bool row_button(std::string_view english, float min_width, std::string_view salt) {
  const ThemePalette& p = theme_palette();
  const bool clicked = sized_button(i18n::tr(english), min_width, p.control_fill, p.text, false).clicked;
  // Must follow the button at once, because it records whichever item was submitted last.
  note_last_item_rect(salt);
  return clicked;
}

}  // namespace

void liquify_reconstruct_row(LiquifySession& s) {
  // The Amount setting is handed over at the click, so moving the slider later does not alter this
  // step.
  if (row_button("Reconstruct", 110, "qv-liquify-reconstruct"))
    liquify_apply_stroke_ui(s, algo::LiquifyTool::ReconstructAll, s.settings.reconstruct_amount);
  ImGui::SameLine();
  if (row_button("Restore All", 110, "qv-liquify-restore")) liquify_restore_all(s);
}

void liquify_mask_row(LiquifySession& s) {
  if (row_button("None", 70, "qv-liquify-thaw-all")) liquify_apply_stroke_ui(s, algo::LiquifyTool::ThawAll);
  ImGui::SameLine();
  if (row_button("Mask All", 80, "qv-liquify-freeze-all")) liquify_apply_stroke_ui(s, algo::LiquifyTool::FreezeAll);
  ImGui::SameLine();
  if (row_button("Invert All", 80, "qv-liquify-invert")) liquify_apply_stroke_ui(s, algo::LiquifyTool::InvertFreeze);
}

void liquify_mesh_size_row(LiquifyMeshSize& mesh_size) {
  static constexpr std::array<ValueChoice, 3> kSizes = {{{0, "Small"}, {1, "Medium"}, {2, "Large"}}};
  ImGui::TextUnformatted(std::string(i18n::tr("Mesh Size")).c_str());
  ImGui::SameLine();
  int64_t value = static_cast<int64_t>(mesh_size);
  // The box works on an integer copy. The range test keeps a number outside the three choices from
  // being cast to the enum.
  if (choice_combo_value("liquify-mesh-size", value, kSizes, 110) && value >= 0 && value <= 2)
    mesh_size = static_cast<LiquifyMeshSize>(value);
}

}  // namespace qv::ui
