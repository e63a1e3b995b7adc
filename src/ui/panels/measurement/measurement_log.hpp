// The Measurement Log window: the active document's log rows in a table under a toolbar that records,
// selects and deselects rows, with the delete and export buttons at its right end. The body only asks:
// its host stores the selection back and runs the pending action after the window.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/measurement_log.hpp"

namespace qv::ui {

struct AppState;
struct MenuState;
struct MeasurementLogColumns;

inline constexpr float kMeasurementLogWidth = 620;

// A frame's requests. The pending action is ("record", null), ("measurementLog.delete", {"rows": ids})
// or ("export", [ids]); the last one asked wins. `can_*` say whether the command each button runs can
// run now, as the menu bar judges it (no document to record, a job on the document, a command the
// catalogue lacks); while not, the button is disabled and says why under the pointer, the reason asked
// of `menus` (without it, the command it needs).
struct MeasurementLogIo {
  bool close = false;
  std::optional<std::pair<std::string, nlohmann::json>> pending;
  std::vector<uint64_t> selected;
  bool can_record = true, can_delete = true, can_export = true;
  const MenuState* menus = nullptr;
  // Where the columns found in earlier frames are kept; none finds them every frame.
  MeasurementLogColumns* columns = nullptr;
};

// A key of the rows' ids in their order. A recorded row's values never change and ids are never
// reused, so within one log two equal keys stand for the same rows.
uint64_t measurement_rows_key(std::span<const doc::MeasurementLogRow> rows);

// The columns the table shows: the log's data points without "histogram", which no cell can show.
std::vector<std::string_view> visible_log_columns(std::span<const doc::MeasurementLogRow> rows);

// A column's heading in the interface language: its data point's label ("Gray Value (Mean)"), translated.
std::string_view measurement_column_heading(std::string_view key);
// A cell as the table shows it, `text` being `doc::measurement_value_text` of the value. The log keeps its
// words in English, as an export writes them; the window shows the source ("Ruler Tool") and the labels
// the log gives rows ("Measurement 3", "Feature 2") in the interface language, and every other value as
// it is.
std::string measurement_cell_text(std::string_view key, std::string text);

// The window's contents, `width` points wide: the header, the toolbar and, in a scroll area at most
// 620 × 220 points, the table of the log's columns (without "histogram").
void measurement_log_body(float width, MeasurementLogIo& io, std::span<const doc::MeasurementLogRow> rows);
// "Record Measurements", "Select All" (every row's id, in log order), "Deselect All", and at the right
// end the delete and export icon buttons over the selected rows (greyed, saying so, while none is).
void measurement_log_toolbar(MeasurementLogIo& io, std::span<const doc::MeasurementLogRow> rows);
// One row per log row, one column per key, only the rows in view laid out; a click on a row adds it to
// the selection or takes it out.
void measurement_log_table(std::span<const std::string_view> columns,
                           std::span<const doc::MeasurementLogRow> rows, std::vector<uint64_t>& selected);

// What the host does with a pending action: "record" runs the menu's Record Measurements; "export"
// takes the array's non-negative integers as row ids and exports those rows; any other key runs as a
// command with its parameters, and clears the selection when it succeeds. A failure's text goes to the
// status line as an error, except "cancelled".
void run_measurement_log_action(AppState& state, std::pair<std::string, nlohmann::json> action);

// The host's frame over the active document's log. True when the cross was clicked.
bool measurement_log_window(AppState& state, std::span<const doc::MeasurementLogRow> rows);

}  // namespace qv::ui
