// Pieces of the Properties panel's sections: the link toggle beside the Canvas section's W and H rows,
// the Levels editor's "Auto" button at the end of its Channel row, the
// pixel field that commits once per edit, and running what a section queued the way a menu choice
// runs. The rows themselves and what the flags set off are the sections' own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// Whether the Canvas section's width and height are linked: kept in the toolkit's memory of the window
// under one fixed id, off until first set, never saved.
bool canvas_size_linked();
// The toggle's icon: "link" while linked, "unlink" otherwise.
std::string_view canvas_size_link_icon(bool linked);

// The row with items 4 points apart: a column of 14 points of space over a 22-point toggle (selected
// while linked, tooltip "Link width and height"; a click stores the other state), then a column with
// the W row above the H row, each told whether the two are linked.
void canvas_size_link_row(const std::function<void(bool linked)>& width_row,
                          const std::function<void(bool linked)>& height_row);

// "Auto" at its natural width, placed next in the row (right to left): `auto_levels` is whether it was
// clicked this frame, so the editor takes the levels from the histogram once per click.
void levels_auto_button(RightToLeftRow& row, bool& auto_levels);

// A numeric field over a value the document holds, which reaches the document once per edit: while
// the field is dragged or typed into, its number is kept in the toolkit's memory under `key` and the
// `owner` of the value (a document or layer id), and shown in place of `value`; on the first frame it
// is neither, the kept number is dropped and the edit is taken. A taken edit, or a change reported
// while the field is idle, commits when the new number is finite and at least half a unit from
// `value` (by more than `min_change` when one is given). Each owner has a field of its own, so an edit
// never lands on the document or layer shown after a switch. The field is `width` wide and 24 high, with
// `unit` as its suffix; its place is noted under `key` when that begins "qv-".
struct FieldCommit {
  bool commit = false;
  float value = 0;
};
FieldCommit deferred_unit_field(std::string_view key, uint64_t owner, float value, ValueRange range,
                                std::string_view unit, float width, std::optional<double> min_change = std::nullopt);

// Draws `rows` greyed and taking no input, with "needs `{id}`" as the tooltip over them, while the
// catalogue does not register `id`; as they are otherwise.
struct RowsNeeding {
  bool registered = false;
  float left = 0, top = 0, right = 0;  // the rows' block, for the tooltip
};
RowsNeeding begin_rows_needing(const AppState& state, std::string_view id);
void end_rows_needing(const RowsNeeding& rows, std::string_view id);
// A template, so that drawing the rows every frame wraps no callable on the heap.
template <typename Rows>
void rows_needing(const AppState& state, std::string_view id, Rows&& rows) {
  const RowsNeeding block = begin_rows_needing(state, id);
  rows();
  end_rows_needing(block, id);
}

// The line standing for a section that another part of the interface draws and that this program does
// not have yet: "{panel} is not available yet" with the section's translated title, in the faint colour.
void unbuilt_section_notice(std::string_view title);

}  // namespace qv::ui
