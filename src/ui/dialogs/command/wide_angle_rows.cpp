// The Adaptive Wide Angle dialog's constraint list, under its settings rows: one row per line drawn on
// the canvas with its number, its orientation and a Delete button, and the hint that says how lines are
// drawn. The canvas draws and adds the lines (`wide_angle_lines`).
#include <imgui.h>

#include <array>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/canvas/wide_angle_lines.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The first text of each pair is the word stored under "orientation", so changing it would make
// existing constraints read as "free".
constexpr std::array<StaticChoice, 3> kOrientations = {StaticChoice{"free", "Free"},
                                                       StaticChoice{"horizontal", "Horizontal"},
                                                       StaticChoice{"vertical", "Vertical"}};

// Returns the table's own text rather than a view into the JSON string, so the result stays valid
// when the caller overwrites "orientation". A missing, mistyped or unknown value reads as "free"
// and is not rewritten.
std::string_view orientation_of(const json& c) {
  if (c.is_object())
    if (const auto it = c.find("orientation"); it != c.end() && it->is_string())
      for (const StaticChoice& o : kOrientations)
        if (it->get_ref<const std::string&>() == o.first) return o.first;
  return "free";
}

}  // namespace

void wide_angle_constraint_rows(json& fields) {
  if (!is_wide_angle_dialog(fields)) return;
  const auto list = fields.find("constraints");
  // With a missing or mistyped list `n` is 0, so neither the loop nor the erase below touches
  // `list`.
  const size_t n = list != fields.end() && list->is_array() ? list->size() : 0;
  separator_line();
  section_heading(i18n::tr_format("Constraints ({n})", {{"n", std::to_string(n)}}));
  std::optional<size_t> remove;
  const ThemePalette& p = theme_palette();
  for (size_t i = 0; i < n; ++i) {
    json& c = (*list)[i];
    const std::string number = std::to_string(i + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(number.c_str());
    ImGui::SameLine();
    std::string_view shown = orientation_of(c);
    const std::string salt = "awa-o-" + std::to_string(i);
    // The word is written back only on a pick, so drawing a row leaves its constraint unchanged.
    if (choice_combo_static(salt, shown, kOrientations, 120) && c.is_object())
      c["orientation"] = std::string(shown);
    note_last_item_rect("qv-awa-orientation-" + std::to_string(i));
    ImGui::SameLine();
    // The Delete buttons share one label, so the row index is what tells their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    if (sized_button(i18n::tr("Delete"), 60, p.control_fill, p.text, false).clicked) remove = i;
    ImGui::PopID();
    note_last_item_rect("qv-awa-delete-" + std::to_string(i));
  }
  // Erasing waits until the loop is over, because it shifts later elements while `n` and the row
  // numbers still count the old list. Deleting row 2 of 3 makes the third row number 2 next frame.
  if (remove) list->erase(list->begin() + static_cast<std::ptrdiff_t>(*remove));
  const std::string_view hint = i18n::tr(
      "Drag on the image to add a constraint; Shift for horizontal/vertical; right-click to delete.");
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
  // ImGui takes the wrap position in window coordinates, hence the cursor's offset is added to the
  // width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 260);
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace qv::ui
