/*
 * Draws small controls that Properties sections share, keeping their passing state in ImGui's
 * window storage or the toolkit's per-id map rather than in the document. The canvas link flag is
 * read once per row and handed to the W and H callbacks. A field's number waits under its key and
 * owner until the edit ends, and the caller acts on the returned commit. Rows that depend on a
 * command are drawn between a begin and an end call that open and close one disabled scope.
 */
#include "ui/panels/properties/properties_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui {

namespace {

// The flag's key in the toolkit's storage of the window it is drawn in.
ImGuiID link_key() { return ImGui::GetID("qv-canvas-size-link"); }

}  // namespace

// The key is hashed with the window's current ID stack, so this must be asked at the same ID level
// as the row that stores the flag; elsewhere it reads another entry.
bool canvas_size_linked() { return ImGui::GetStateStorage()->GetBool(link_key(), false); }

std::string_view canvas_size_link_icon(bool linked) { return linked ? "link" : "unlink"; }

// Both rows get the state read before the button is drawn, so a click on the toggle reaches them
// on the next frame. An empty callback is skipped, since calling an empty std::function throws.
void canvas_size_link_row(const std::function<void(bool linked)>& width_row,
                          const std::function<void(bool linked)>& height_row) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  const bool linked = canvas_size_linked();
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 14));
  if (icon_toggle_button(canvas_size_link_icon(linked), 22, linked, "Link width and height").clicked)
    ImGui::GetStateStorage()->SetBool(link_key(), !linked);
  note_last_item_rect("qv-canvas-size-link");
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();
  if (width_row) width_row(linked);
  if (height_row) height_row(linked);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

// The label is measured first because the row needs the button's size to place it from the right.
void levels_auto_button(RightToLeftRow& row, bool& auto_levels) {
  const ThemePalette& p = theme_palette();
  const std::string label(i18n::tr("Auto"));
  const auto size = button_size(ImGui::CalcTextSize(label.c_str()).x, 0, p.rounded_style);
  row.place(size[0], size[1]);
  ImGui::PushID("levels-auto");
  auto_levels = sized_button(label, 0, p.control_fill, p.text, false).clicked;
  ImGui::PopID();
  note_last_item_rect("qv-levels-auto");
}

// Dragging from 100 to 140 returns commit false on each held frame. On release the kept 140 is
// still shown, then taken out and returned with commit true, since 40 passes the threshold. Ending
// at 100.3 commits nothing.
FieldCommit deferred_unit_field(std::string_view key, uint64_t owner, float value, ValueRange range,
                                std::string_view unit, float width, std::optional<double> min_change) {
  thread_local std::string store;
  char owner_text[24];
  // A 64-bit id has at most 20 decimal digits, so the buffer holds any owner and the error code
  // need not be read.
  const char* owner_end = std::to_chars(owner_text, owner_text + sizeof owner_text, owner).ptr;
  (void)join_id(store, {key, "@", std::string_view(owner_text, static_cast<size_t>(owner_end - owner_text))});
  float shown = id_map_get_f32(store).value_or(value);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const Response field = numeric_unit_field(shown, range, unit, width, store);
  // The field ends its own line under itself; taken again as one 24-point item, it lets the rows put
  // their next cell beside it.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, 24));
  note_widget_rect(key, field.rect);
  // Active covers both a drag and typing: the toolkit keeps the field active while it has the keys.
  if (field.pressed) {
    id_map_insert_f32(store, shown);
    return {false, shown};
  }
  // Taken before the threshold is tested, so an edit too small to commit is dropped as well and
  // the field returns to the document's value.
  const bool ended = id_map_take_f32(store).has_value();
  const double difference = std::fabs(static_cast<double>(shown) - value);
  // A given min_change must be exceeded, while the default half unit counts once reached: from 10,
  // 10.5 commits. NaN and infinity never do.
  const bool moved = std::isfinite(shown) && (min_change ? difference > *min_change : difference >= 0.5);
  return {(ended || field.changed) && moved, shown};
}

RowsNeeding begin_rows_needing(const AppState& state, std::string_view id) {
  const RowsNeeding out{engine::find_command_spec(state.engine, id) != nullptr, ImGui::GetCursorScreenPos().x,
                        ImGui::GetCursorScreenPos().y, ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x};
  // Opened with false even when the command is registered, so the matching EndDisabled has a scope
  // to close either way.
  ImGui::BeginDisabled(!out.registered);
  return out;
}

// The block's bottom is where the cursor stands after the rows. The mouse is tested against the
// rectangle because ImGui by default reports disabled items as not hovered.
void end_rows_needing(const RowsNeeding& rows, std::string_view id) {
  ImGui::EndDisabled();
  if (!rows.registered &&
      ImGui::IsMouseHoveringRect(ImVec2(rows.left, rows.top), ImVec2(rows.right, ImGui::GetCursorScreenPos().y)))
    ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", id}}).c_str());
}

void unbuilt_section_notice(std::string_view title) {
  ImGui::Dummy(ImVec2(0, 2));
  // The few notices are formatted once per language rather than every frame.
  struct Notice {
    std::string title;
    size_t language;
    std::string text;
  };
  // Entries are not removed: the list grows to one per title and language shown on this thread.
  thread_local std::vector<Notice> notices;
  const size_t language = i18n::current_language().index;
  auto it = std::find_if(notices.begin(), notices.end(),
                         [&](const Notice& n) { return n.language == language && n.title == title; });
  if (it == notices.end()) {
    notices.push_back({std::string(title), language,
                       i18n::tr_format("{panel} is not available yet", {{"panel", i18n::tr(title)}})});
    // push_back may move the vector's storage, which would leave the earlier iterator invalid.
    it = std::prev(notices.end());
  }
  const std::string& text = it->text;
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(theme_palette().text_faint)), "%s", text.c_str());
  ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace qv::ui
