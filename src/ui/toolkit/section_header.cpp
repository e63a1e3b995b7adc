/*
 * Draws one clickable section header and remembers whether its section is open. The state is read
 * from the toolkit's storage, the row is claimed as a button, the icon and title are painted over
 * it, and a click writes the opposite state back. The joined name is both storage key and button
 * id, so two headers with the same scope and key share one state.
 */
#include "ui/toolkit/section_header.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

bool collapsible_section_header(std::string_view scope, std::string_view key, std::string_view title) {
  const ThemePalette& p = theme_palette();
  // Both names are rebuilt each frame in storage kept from frame to frame.
  thread_local std::string store, rect_id;
  (void)join_id(store, {scope, "/", key});
  const bool open = id_map_get_bool(store).value_or(true);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The button needs a positive width even when the panel has no room left.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  constexpr float kRow = 22, kChevron = 11;
  ImGui::PushID(store.c_str());
  const bool clicked = ImGui::InvisibleButton("section", ImVec2(width, kRow));
  ImGui::PopID();
  const float middle = at.y + kRow / 2;
  paint_icon(open ? "chevron-down" : "chevron-right", at.x + 7 - kChevron / 2, middle - kChevron / 2,
             kChevron, p.text_secondary);
  ImFont* font = interface_font(InterfaceFont::SemiBold);
  const float text_height = font->CalcTextSizeA(12, FLT_MAX, 0, title.data(), title.data() + title.size()).y;
  ImGui::GetWindowDrawList()->AddText(font, 12, ImVec2(at.x + 18, middle - text_height / 2),
                                      toolkit_colour(p.text), title.data(), title.data() + title.size());
  note_widget_rect(join_id(rect_id, {"qv-", scope, ".", key}), {at.x, at.y, at.x + width, at.y + kRow});
  if (clicked) id_map_insert_bool(store, !open);
  // The icon was painted from the state before the click, so it turns one frame after the returned
  // value does.
  return clicked ? !open : open;
}

}  // namespace qv::ui
