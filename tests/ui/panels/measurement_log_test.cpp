// The Measurement Log window's toolbar, columns and the host's handling of its actions, in a toolkit
// context without a window.
#include "ui/panels/measurement/measurement_log.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "engine/commit.hpp"
#include "ui/headless_frames.hpp"
#include "support/engine_fixture.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::measurement_log_test {
namespace {

using engine::testing::stand_in_command;

using nlohmann::json;
using testing::BareFrames;

doc::MeasurementLogRow row(uint64_t id,
                           std::initializer_list<std::pair<const char*, doc::MeasurementValue>> values) {
  doc::MeasurementLogRow r;
  r.id = id;
  for (const auto& [k, v] : values) r.values.emplace(k, v);
  return r;
}

TEST(MeasurementLog, ColumnsFollowTheFixedListAndNeverShowTheHistogram) {
  const std::vector<doc::MeasurementLogRow> rows = {
      row(3, {{"width", 4.0}, {"label", std::string("a")}, {"histogram", std::vector<uint64_t>(256, 1)}}),
      row(9, {{"area", 16.5}, {"unknownKey", 1.0}}),
  };
  const std::vector<std::string_view> all = doc::log_column_keys(rows);
  EXPECT_EQ(all, (std::vector<std::string_view>{"label", "area", "width", "histogram"}));
  EXPECT_EQ(visible_log_columns(rows), (std::vector<std::string_view>{"label", "area", "width"}));
  EXPECT_TRUE(visible_log_columns({}).empty());
  EXPECT_EQ(doc::measurement_data_points().size(), 21u);
  EXPECT_EQ(doc::measurement_value_text(16.5), "16.5");
  EXPECT_EQ(doc::measurement_value_text(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(doc::measurement_value_text(std::vector<uint64_t>(256, 0)), "256");
}

TEST(MeasurementLog, TheToolbarSelectsAllInLogOrderAndAsksForItsActions) {
  BareFrames f(ImVec2(700, 400));
  const std::vector<doc::MeasurementLogRow> rows = {row(8, {{"area", 1.0}}), row(2, {{"area", 2.0}}),
                                                    row(5, {{"label", std::string(10000, 'w')}})};
  MeasurementLogIo io;
  const auto body = [&] { measurement_log_body(kMeasurementLogWidth, io, rows); };
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-select-all")), body);
  EXPECT_EQ(io.selected, (std::vector<uint64_t>{8, 2, 5}));
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-delete")), body);
  ASSERT_TRUE(io.pending);
  EXPECT_EQ(io.pending->first, "measurementLog.delete");
  EXPECT_EQ(io.pending->second, (json{{"rows", {8, 2, 5}}}));
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-export")), body);
  EXPECT_EQ(io.pending->first, "export");
  EXPECT_EQ(io.pending->second, (json{8, 2, 5}));
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-record")), body);
  EXPECT_EQ(io.pending->first, "record");
  EXPECT_TRUE(io.pending->second.is_null());
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-deselect-all")), body);
  EXPECT_TRUE(io.selected.empty());
  // With nothing selected the delete button asks for nothing and says why; an empty log selects nothing.
  io.pending.reset();
  for (const char* salt : {"qv-measurement-delete", "qv-measurement-export"}) {
    const ImVec2 at = BareFrames::middle(BareFrames::rect(salt));
    f.frame(at, false, body);
    record_drawn_texts(true);
    f.frame(at, false, body);
    const std::vector<std::string> texts = last_frame_texts();
    record_drawn_texts(false);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "select rows of the log first"), texts.end()) << salt;
  }
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-delete")), body);
  EXPECT_FALSE(io.pending);
  const std::vector<doc::MeasurementLogRow> none;
  const auto empty = [&] { measurement_log_body(kMeasurementLogWidth, io, none); };
  f.frame(0, 0, false, empty);
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-select-all")), empty);
  EXPECT_TRUE(io.selected.empty());
  // Without their commands the buttons ask for nothing.
  io = MeasurementLogIo{};
  io.can_record = false;
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-measurement-record")), body);
  EXPECT_FALSE(io.pending);
}

std::vector<json> g_calls;
engine::CommandResult record_call(engine::Engine&, const json& p) {
  g_calls.push_back(p);
  return json::object();
}
engine::CommandResult cancel_call(engine::Engine&, const json& p) {
  g_calls.push_back(p);
  return engine::command_error(engine::CommandError::cancelled());
}
engine::CommandResult fail_call(engine::Engine&, const json& p) {
  g_calls.push_back(p);
  return engine::command_error(engine::CommandError::failed("the log is locked"));
}

std::unique_ptr<AppState> state_with(engine::RunFn remove, engine::RunFn exporter) {
  std::vector<engine::CommandSpec> specs;
  specs.push_back(stand_in_command("measurementLog.delete", remove, false));
  specs.push_back(stand_in_command("measurementLog.export", exporter, false));
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
  s->background_jobs = false;
  return s;
}

TEST(MeasurementLog, TheHostClearsTheSelectionAfterADeleteAndStaysSilentOnACancelledExport) {
  g_calls.clear();
  auto s = state_with(record_call, cancel_call);
  s->ui.selected_measurement_rows = {4, 6};
  run_measurement_log_action(*s, {"measurementLog.delete", json{{"rows", {4, 6}}}});
  EXPECT_TRUE(s->ui.selected_measurement_rows.empty());
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0]["rows"], (json{4, 6}));

  // The export takes the non-negative whole numbers as row ids; cancelling its file dialog says nothing.
  s->ui.status_message.clear();
  s->ui.status_error = false;
  s->services.pick_save_path = [](std::string_view) { return std::optional<std::string>(); };
  run_measurement_log_action(*s, {"export", json{3, -1, "x", 7, 2.5}});
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1]["rows"], (json{3, 7}));
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  // Without the system's save dialog the window's own opens for the export of those rows.
  s->services.pick_save_path = nullptr;
  run_measurement_log_action(*s, {"export", json{3, 7}});
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog_command, "measurementLog.export");
  EXPECT_EQ(s->file_dialog_params, (json{{"rows", {3, 7}}}));
  // Choosing a file there runs the export with the rows and the path.
  s->file_dialog->chosen = "/tmp/log.csv";
  finish_file_dialog(*s);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2], (json{{"rows", {3, 7}}, {"path", "/tmp/log.csv"}}));
  EXPECT_FALSE(s->file_dialog);

  // A failed delete keeps the selection and shows its text.
  auto t = state_with(fail_call, fail_call);
  t->ui.selected_measurement_rows = {4};
  run_measurement_log_action(*t, {"measurementLog.delete", json{{"rows", {4}}}});
  EXPECT_EQ(t->ui.selected_measurement_rows, (std::vector<uint64_t>{4}));
  EXPECT_EQ(t->ui.status_message, "the log is locked");
  EXPECT_TRUE(t->ui.status_error);
}


// The host finds the columns again only when the log's rows change, and then drops the selected rows
// that left the log; a long log lays out only the rows in view.
TEST(MeasurementLog, TheHostFollowsTheRowsAndLaysOutOnlyWhatShows) {
  BareFrames f(ImVec2(700, 400));
  auto s = state_with(record_call, cancel_call);
  std::vector<doc::MeasurementLogRow>& log = s->engine.measurement_log;
  log = {row(1, {{"area", 1.0}}), row(2, {{"area", 2.0}})};
  s->ui.selected_measurement_rows = {1, 2};
  const auto window = [&] { (void)measurement_log_window(*s, log); };
  f.frame(0, 0, false, window);
  EXPECT_EQ(s->ui.measurement_log_columns.columns, (std::vector<std::string_view>{"area"}));
  EXPECT_EQ(s->ui.selected_measurement_rows, (std::vector<uint64_t>{1, 2}));

  // Row 2 deleted, row 3 with another data point recorded: same size, new columns, 2 no longer selected.
  log = {row(1, {{"area", 1.0}}), row(3, {{"width", 5.0}})};
  f.frame(0, 0, false, window);
  EXPECT_EQ(s->ui.measurement_log_columns.columns, (std::vector<std::string_view>{"area", "width"}));
  EXPECT_EQ(s->ui.selected_measurement_rows, (std::vector<uint64_t>{1}));
  EXPECT_NE(measurement_rows_key(std::vector{row(1, {}), row(2, {})}), measurement_rows_key(std::vector{row(2, {}), row(1, {})}));

  // 5,000 rows: the frame draws far fewer row labels than there are rows.
  log.clear();
  for (uint64_t id = 1; id <= 5000; ++id) log.push_back(row(id, {{"label", "row " + std::to_string(id)}}));
  f.frame(0, 0, false, window);
  f.frame(0, 0, false, window);
  int drawn = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i) drawn += data->CmdLists[i]->VtxBuffer.Size;
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 5000 * 4) << "every row was laid out";
}

}  // namespace
}  // namespace qv::ui::measurement_log_test
