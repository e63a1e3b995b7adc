/*
 * Draws the log window once a frame and turns its clicks into commands. The host function moves
 * the selection out of the state into a per-frame record, works out which commands may run, and
 * lets the body draw header, toolbar and table over that record. The drawing code changes just the
 * record and the cached columns; a click on record, delete or export leaves a pending action
 * there. The host then stores the selection back and runs that action, in this order. One hash of
 * the row ids decides both when the selection is pruned and when the columns are found again.
 */
#include "ui/panels/measurement/measurement_log.hpp"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "doc/measurement_points.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/analysis_commands.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kRecord = "image.analysis.recordMeasurements";
constexpr std::string_view kDelete = "measurementLog.delete";
constexpr std::string_view kExport = "measurementLog.export";
constexpr float kIcon = 22;

// Declared ahead because measurement_log_body calls it before its definition further down.
void measurement_log_contents(float width, MeasurementLogIo& io,
                              std::span<const doc::MeasurementLogRow> rows);

// Why the delete or export button just drawn greyed does nothing: no row is selected.
void nothing_chosen_tooltip() {
  // ImGui reports a disabled item as not hovered unless this flag is given, and this tooltip is
  // for greyed buttons.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", std::string(i18n::tr("select rows of the log first")).c_str());
}

// Runs the command and shows its failure as an error in the status line, except a cancelled file
// dialog, which leaves the line as it was.
CommandAnswer run_reported(AppState& state, std::string_view id, nlohmann::json params,
                           bool through_menu = false) {
  // Copied before the command runs, since the command may write the status line itself; a
  // cancelled dialog puts this copy back.
  const std::string message = state.ui.status_message;
  const bool error = state.ui.status_error;
  // The menu route needs its hook to be set; with an empty hook the command runs directly instead.
  CommandAnswer answer = through_menu && state.hooks.run_menu
                             ? state.hooks.run_menu(state, id, std::move(params))
                             : run_ui_command(state, id, std::move(params));
  if (answer) return answer;
  if (answer.error() == "cancelled") {
    state.ui.status_message = message;
    state.ui.status_error = error;
  } else {
    state.ui.status_message = answer.error();
    state.ui.status_error = true;
  }
  return answer;
}

nlohmann::json id_array(const std::vector<uint64_t>& ids) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::json a = nlohmann::json::array();
  for (uint64_t id : ids) a.push_back(id);
  return a;
}

}  // namespace

std::string_view measurement_column_heading(std::string_view key) {
  for (const doc::MeasurementDataPoint& point : doc::labelled_measurement_data_points())
    if (point.key == key) return i18n::tr(point.label);
  // A key without a labelled data point serves as its own heading. The result then views the
  // caller's characters, so it must not outlive them.
  return key;
}

std::string measurement_cell_text(std::string_view key, std::string text) {
  if (key == "source") return std::string(i18n::tr(text));
  if (key != "label") return text;
  // The labels the log writes as it records: a word and a number from 1.
  static constexpr std::string_view kNumbered[] = {i18n::deferred("Measurement {n}"), i18n::deferred("Feature {n}")};
  for (const std::string_view templ : kNumbered) {
    // The word keeps its trailing space: "Measurement {n}" gives "Measurement ", 12 characters, so
    // "Measurement 3" leaves "3" as the number.
    const std::string_view word = templ.substr(0, templ.find('{'));
    // The min keeps substr from throwing when the text is shorter than the word; the number is
    // then empty and the template is passed over.
    const std::string_view number = std::string_view(text).substr(std::min(word.size(), text.size()));
    // Only a plain decimal of 1 to 19 digits without a leading zero counts as a numbered label.
    // "Measurement 12" is translated, while "Measurement 0", "Measurement 03" and "Measurement 3b"
    // stay as they are.
    if (!text.starts_with(word) || number.empty() || number.size() > 19 || number.front() == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    return i18n::tr_format(templ, {{"n", number}});
  }
  return text;
}

uint64_t measurement_rows_key(std::span<const doc::MeasurementLogRow> rows) {
  // An FNV-1a style hash that takes whole ids instead of bytes. The row count goes into the seed,
  // and multiplying after each xor makes the order of the ids matter.
  uint64_t h = 0xcbf29ce484222325ull ^ rows.size();
  for (const doc::MeasurementLogRow& r : rows) h = (h ^ r.id) * 0x100000001b3ull;
  return h;
}

std::vector<std::string_view> visible_log_columns(std::span<const doc::MeasurementLogRow> rows) {
  std::vector<std::string_view> columns = doc::log_column_keys(rows);
  std::erase(columns, std::string_view("histogram"));
  return columns;
}

void measurement_log_body(float width, MeasurementLogIo& io, std::span<const doc::MeasurementLogRow> rows) {
  fixed_content_width(width, [&] { measurement_log_contents(width, io, rows); });
}

namespace {

void measurement_log_contents(float width, MeasurementLogIo& io,
                              std::span<const doc::MeasurementLogRow> rows) {
  if (panel_header(i18n::tr("Measurement Log"))) io.close = true;
  // Drawn before the table, so Select All and Deselect All already show in the rows of the same
  // frame.
  measurement_log_toolbar(io, rows);
  std::vector<std::string_view> found;
  const std::vector<std::string_view>* columns = &found;
  if (io.columns) {
    const uint64_t key = measurement_rows_key(rows);
    // The found flag is tested besides the key because a record never filled still holds some key,
    // which could equal a real one.
    if (!io.columns->found || io.columns->rows_key != key) {
      io.columns->columns = visible_log_columns(rows);
      io.columns->rows_key = key;
      io.columns->found = true;
    }
    columns = &io.columns->columns;
  } else {
    found = visible_log_columns(rows);
  }
  // Scrolls both ways: at most 620 × 220 points, at least 64 × 64.
  const float height = std::clamp(
      (static_cast<float>(rows.size()) + 1) * (ImGui::GetTextLineHeightWithSpacing() + 4), 64.0f, 220.0f);
  // The height counts one line more than there are rows, for the headings; the lower bound keeps
  // an empty log's area at 64 points.
  if (ImGui::BeginChild("measurement-log-rows", ImVec2(std::min(width, 620.0f), height), false,
                        ImGuiWindowFlags_HorizontalScrollbar))
    measurement_log_table(*columns, rows, io.selected);
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the condition.
  ImGui::EndChild();
}

}  // namespace

void measurement_log_toolbar(MeasurementLogIo& io, std::span<const doc::MeasurementLogRow> rows) {
  const ThemePalette& p = theme_palette();
  const Rgba8 fill{35, 35, 38, 255};
  // The left edge, top and right end are read before the first button, because each item drawn
  // moves the cursor.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  ImGui::BeginDisabled(!io.can_record);
  if (sized_button(i18n::tr("Record Measurements"), 0, fill, p.text, false).clicked && io.can_record)
    io.pending = std::pair{std::string("record"), nlohmann::json()};
  ImGui::EndDisabled();
  note_last_item_rect("qv-measurement-record");
  // The tooltip and the noted rectangle both refer to the last item, so they must come before the
  // next button is drawn.
  if (!io.can_record) command_reason_tooltip(io.menus, kRecord);
  ImGui::SameLine();
  if (sized_button(i18n::tr("Select All"), 0, fill, p.text, false).clicked) {
    io.selected.clear();
    for (const doc::MeasurementLogRow& r : rows) io.selected.push_back(r.id);
  }
  note_last_item_rect("qv-measurement-select-all");
  ImGui::SameLine();
  if (sized_button(i18n::tr("Deselect All"), 0, fill, p.text, false).clicked) io.selected.clear();
  note_last_item_rect("qv-measurement-deselect-all");
  // The row's height and the place below it come from the last text button, before the icon
  // buttons become the last item.
  const float row_h = ImGui::GetItemRectSize().y;
  const float next_y = ImGui::GetItemRectMax().y + ImGui::GetStyle().ItemSpacing.y;
  // The delete and export buttons at the right end, the delete button rightmost.
  RightToLeftRow row{right, start.y, start.y + row_h};
  // Read after the selection buttons, so a click on them enables or greys the icons in this same
  // frame.
  const bool any = !io.selected.empty();
  row.place(kIcon, kIcon);
  ImGui::BeginDisabled(!any || !io.can_delete);
  if (icon_toggle_button("trash", kIcon, false, "Delete selected measurements").clicked && any &&
      io.can_delete)
    io.pending = std::pair{std::string(kDelete), nlohmann::json{{"rows", id_array(io.selected)}}};
  ImGui::EndDisabled();
  note_last_item_rect("qv-measurement-delete");
  // A command that cannot run is explained first; the hint to select rows appears only when the
  // selection is all that is lacking.
  if (!io.can_delete) command_reason_tooltip(io.menus, kDelete);
  else if (!any) nothing_chosen_tooltip();
  row.space(4);
  row.place(kIcon, kIcon);
  ImGui::BeginDisabled(!any || !io.can_export);
  if (icon_toggle_button("download", kIcon, false, "Export selected measurements").clicked && any &&
      io.can_export)
    io.pending = std::pair{std::string("export"), id_array(io.selected)};
  ImGui::EndDisabled();
  note_last_item_rect("qv-measurement-export");
  if (!io.can_export) command_reason_tooltip(io.menus, kExport);
  else if (!any) nothing_chosen_tooltip();
  // The icons were placed from the right, so the cursor is set back to the left edge under the
  // row. The empty item makes ImGui take the moved position into the window's extent.
  ImGui::SetCursorScreenPos(ImVec2(start.x, next_y));
  ImGui::Dummy(ImVec2(0, 0));
}

void measurement_log_table(std::span<const std::string_view> columns,
                           std::span<const doc::MeasurementLogRow> rows, std::vector<uint64_t>& selected) {
  const ThemePalette& p = theme_palette();
  if (columns.empty()) return;
  // Columns past the 64th are not shown.
  const int n = static_cast<int>(std::min<size_t>(columns.size(), 64));
  if (!ImGui::BeginTable("###measurement-log", n,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollX | ImGuiTableFlags_SizingFixedFit))
    return;
  // Each column keeps its key as its id, so its width stays when the language changes its heading.
  for (int c = 0; c < n; ++c) {
    const std::string_view key = columns[static_cast<size_t>(c)];
    ImGui::TableSetupColumn((std::string(measurement_column_heading(key)) + "###" + std::string(key)).c_str());
  }
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
  ImGui::TableHeadersRow();
  ImGui::PopStyleColor();
  std::string cell;
  ImGuiListClipper clipper;
  // The clipper counts in int, hence the cap before the cast.
  clipper.Begin(static_cast<int>(std::min<size_t>(rows.size(), size_t{INT32_MAX})));
  while (clipper.Step()) {
    for (int at = clipper.DisplayStart; at < clipper.DisplayEnd; ++at) {
      const doc::MeasurementLogRow& r = rows[static_cast<size_t>(at)];
      ImGui::TableNextRow();
      const bool on = std::find(selected.begin(), selected.end(), r.id) != selected.end();
      if (on) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, toolkit_colour(p.accent_wash));
      // The id comes from the row, not its position, so rows with equal text stay distinct to
      // ImGui. The upper half is folded into the lower 32 bits; an id below 2^32, such as 5, keeps
      // its value.
      ImGui::PushID(static_cast<int>(r.id ^ (r.id >> 32)));
      for (int c = 0; c < n; ++c) {
        ImGui::TableSetColumnIndex(c);
        const auto it = r.values.find(columns[static_cast<size_t>(c)]);
        // Rows need not hold a value for every column; a missing one gives an empty cell.
        cell = it == r.values.end() ? std::string()
                                    : measurement_cell_text(columns[static_cast<size_t>(c)],
                                                            doc::measurement_value_text(it->second));
        // A cell longer than anyone reads is cut: the table's width stays within what the toolkit lays out.
        if (cell.size() > 256)
          cell = elided_label_galley(cell.substr(0, 256), InterfaceFont::Proportional, 12, p.text, 400).text;
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(on ? p.accent_text : p.text));
        if (c == 0) {
          // The hidden "##row" suffix keeps the label from being empty when the cell is, as ImGui
          // needs an id. Spanning all columns lets a click anywhere along the row toggle it.
          if (ImGui::Selectable((cell + "##row").c_str(), on, ImGuiSelectableFlags_SpanAllColumns)) {
            if (on)
              std::erase(selected, r.id);
            else
              selected.push_back(r.id);
          }
        } else {
          ImGui::TextUnformatted(cell.c_str());
        }
        ImGui::PopStyleColor();
      }
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void run_measurement_log_action(AppState& state, std::pair<std::string, nlohmann::json> action) {
  auto& [key, params] = action;
  if (key == "record") {
    (void)run_reported(state, kRecord, nlohmann::json::object(), true);
    return;
  }
  if (key == "export") {
    // Entries that are not non-negative integers are skipped: [4, -1, "a", 7] exports rows 4 and
    // 7. An array without usable ids is still passed on as an empty list, unlike parameters that
    // are no array, which pass no list at all.
    std::vector<uint64_t> ids;
    if (params.is_array())
      for (const nlohmann::json& v : params)
        if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0))
          ids.push_back(v.get<uint64_t>());
    const std::string message = state.ui.status_message;
    const bool error = state.ui.status_error;
    auto written = params.is_array() ? export_measurement_log(state, std::span<const uint64_t>(ids))
                                     : export_measurement_log(state, std::nullopt);
    if (written) return;
    // A cancelled save dialog leaves the status line as it was; another failure shows there.
    if (written.error() == "cancelled") {
      state.ui.status_message = message;
      state.ui.status_error = error;
    } else {
      state.ui.status_message = std::move(written.error());
      state.ui.status_error = true;
    }
    return;
  }
  // On failure the selection stays, so the same rows can be tried again.
  if (run_reported(state, key, std::move(params))) state.ui.selected_measurement_rows.clear();
}

bool measurement_log_window(AppState& state, std::span<const doc::MeasurementLogRow> rows) {
  MeasurementLogIo io;
  MeasurementLogColumns& seen = state.ui.measurement_log_columns;
  // The selection is kept by row id; rows no longer in the log drop out of it. Rows only change when
  // their key does, so the selection is checked again only then.
  if (!seen.found || seen.rows_key != measurement_rows_key(rows)) {
    std::vector<uint64_t> ids;
    ids.reserve(rows.size());
    for (const doc::MeasurementLogRow& r : rows) ids.push_back(r.id);
    // Sorted for the binary search, which looks up each selected id below.
    std::sort(ids.begin(), ids.end());
    std::erase_if(state.ui.selected_measurement_rows,
                  [&](uint64_t id) { return !std::binary_search(ids.begin(), ids.end(), id); });
  }
  io.selected = std::move(state.ui.selected_measurement_rows);
  io.columns = &seen;
  const MenuState menus = menu_state_of(state);
  io.can_record = command_enabled(menus, kRecord);
  io.can_delete = command_enabled(menus, kDelete);
  io.can_export = command_enabled(menus, kExport);
  // Points to a local of this function, so the record must not be kept beyond this call.
  io.menus = &menus;
  measurement_log_body(kMeasurementLogWidth, io, rows);
  // Stored back before the action runs: a successful delete clears the state's selection, and
  // storing it later would bring the deleted ids back.
  state.ui.selected_measurement_rows = std::move(io.selected);
  // Comes last because the action may change the log; `rows` is not read after it.
  if (io.pending) run_measurement_log_action(state, std::move(*io.pending));
  return io.close;
}

}  // namespace qv::ui
