// The interface's analysis commands: which ids the handler takes with and without parameters, the
// window flags, the tool switches, the source a recording names, the CSV export through the save and
// write services (nothing written without the engine's text), the marker's default length, and the
// analysis dialogs' starting fields and the commands their OK runs.
#include "ui/menus/analysis_commands.hpp"

#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::analysis_commands_test {
namespace {

using engine::testing::stand_in_command;
using nlohmann::json;

std::vector<std::pair<std::string, json>> g_sent;
json g_export_answer;

engine::CommandResult record(engine::Engine&, const json& p) {
  g_sent.emplace_back("record", p);
  return json{{"recorded", 1}};
}
// The answer is read at the moment of the call, so a test can change g_export_answer between two
// exports on the same state.
engine::CommandResult exporter(engine::Engine&, const json& p) {
  g_sent.emplace_back("export", p);
  return g_export_answer;
}

// Stand-ins for the recording and the export, so what they are sent can be read back.
std::unique_ptr<AppState> app(bool with_document = true) {
  g_sent.clear();
  g_export_answer = json{{"csv", "Label,Area\na,3\n"}, {"rows", 1}};
  std::vector<engine::CommandSpec> specs;
  specs.push_back(stand_in_command("image.analysis.recordMeasurements", record, false));
  specs.push_back(stand_in_command("measurementLog.export", exporter, false));
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
  // With background jobs off a command runs in the foreground, so its effects can be checked as
  // soon as the call returns.
  s->background_jobs = false;
  if (with_document)
    engine::add_document(s->engine, doc::new_document("t", 1000, 500, raster::ColorMode::Rgb, raster::SampleType::U8));
  return s;
}

// The handler's answer has two layers. An empty outer one means the id was not taken and is left
// to the engine; the inner one is the command's own result or error. EXPECT_FALSE on the handler
// therefore checks for "not taken", not for a failure.
TEST(AnalysisCommands, WindowIdsHonourABooleanShowAndOtherIdsWithParametersGoToTheEngine) {
  auto s = app();
  auto a = analysis_command_handler(*s, "window.panel.notes", json{{"show", true}});
  // Both layers are checked before the double dereference, which is undefined on an empty outer
  // value.
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(**a, (json{{"visible", true}}));
  // The same call again: a boolean show sets the state instead of flipping it, so the window stays
  // visible.
  EXPECT_EQ(**analysis_command_handler(*s, "window.panel.notes", json{{"show", true}}), (json{{"visible", true}}));
  // A "show" that is no bool flips.
  EXPECT_EQ(**analysis_command_handler(*s, "window.panel.notes", json{{"show", 1}}), (json{{"visible", false}}));
  // Null parameters count as none, so the closed log window flips to open.
  EXPECT_EQ(**analysis_command_handler(*s, "window.panel.measurementLog", json()), (json{{"visible", true}}));
  EXPECT_TRUE(s->ui.extra.measurement_log);

  // Move is set first so that the next call can be seen to leave the tool alone: with start and
  // end given, the id is a measurement for the engine, not a tool switch.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  EXPECT_FALSE(analysis_command_handler(*s, "image.analysis.rulerTool", json{{"start", {0, 0}}, {"end", {10, 0}}}));
  EXPECT_EQ(static_cast<Tool>(s->ui.active_tool), Tool::Move);
  EXPECT_EQ(**analysis_command_handler(*s, "image.analysis.rulerTool", json::object()), (json{{"tool", "Ruler"}}));
  // An empty array counts as no parameters, just as an empty object does.
  EXPECT_EQ(**analysis_command_handler(*s, "image.analysis.countTool", json::array()), (json{{"tool", "Count"}}));
  EXPECT_EQ(static_cast<Tool>(s->ui.active_tool), Tool::Count);
  EXPECT_FALSE(analysis_command_handler(*s, "layer.new", json::object()));
}

TEST(AnalysisCommands, ARecordingNamesTheActiveToolsSourceAndOpensTheLogOnlyOnSuccess) {
  auto s = app();
  // Count and Ruler each name themselves as the source. Move stands for a tool with no source of
  // its own and gives "auto".
  for (const auto& [tool, source] : {std::pair{Tool::Count, "count"}, std::pair{Tool::Ruler, "ruler"}, std::pair{Tool::Move, "auto"}}) {
    g_sent.clear();
    s->ui.active_tool = static_cast<uint8_t>(tool);
    ASSERT_TRUE(*analysis_command_handler(*s, "image.analysis.recordMeasurements", json::object()));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].second, (json{{"source", source}}));
  }
  EXPECT_TRUE(s->ui.extra.measurement_log);
}

TEST(AnalysisCommands, TheExportWritesTheEnginesTextWhereTheUserChoseAndNothingWithoutIt) {
  auto s = app();
  std::vector<std::pair<std::string, std::string>> written;
  std::optional<std::string> chosen = "/tmp/log.csv";
  s->services.pick_save_path = [&](std::string_view suggested) {
    EXPECT_EQ(suggested, "Measurements.csv");
    return chosen;
  };
  // The writer answers with an error text, and nullopt means the file was written.
  s->services.write_file = [&](std::string_view path, std::span<const uint8_t> bytes) -> std::optional<std::string> {
    written.emplace_back(std::string(path), std::string(bytes.begin(), bytes.end()));
    return std::nullopt;
  };
  // The ids are deliberately out of order: the engine must get them as 3, 1 and not sorted.
  const std::vector<uint64_t> ids{3, 1};
  auto done = export_measurement_log(*s, std::span<const uint64_t>(ids));
  ASSERT_TRUE(done) << done.error();
  // The path comes from the dialog and the row count from the engine's answer, which is why it is
  // 1 although two ids were sent.
  EXPECT_EQ(*done, (json{{"path", "/tmp/log.csv"}, {"rows", 1}}));
  EXPECT_EQ(g_sent.back().second, (json{{"rows", {3, 1}}}));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], (std::pair<std::string, std::string>{"/tmp/log.csv", "Label,Area\na,3\n"}));
  // The menu's export sends no row list.
  ASSERT_TRUE(*analysis_command_handler(*s, "measurementLog.export", json::object()));
  EXPECT_EQ(g_sent.back().second, json::object());

  // An answer without the text is an error and writes nothing; so does a cancelled save dialog.
  written.clear();
  // The dialog would still give a path here, so the missing csv is what stops the export. Its
  // error must differ from "cancelled", which stands for the user's own choice.
  g_export_answer = json{{"rows", 1}};
  auto no_text = export_measurement_log(*s, std::nullopt);
  ASSERT_FALSE(no_text);
  EXPECT_NE(no_text.error(), "cancelled");
  // The text is back, so the dialog without a path is the one thing left that can end this export.
  g_export_answer = json{{"csv", "x\n"}};
  chosen.reset();
  auto cancelled = export_measurement_log(*s, std::nullopt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");
  // The list was cleared before both failing exports, so this covers the two of them.
  EXPECT_TRUE(written.empty());
  // With a path chosen again the export gets as far as the writer, first with none set and then
  // with one that fails and whose text must come through unchanged.
  chosen = "/tmp/x.csv";
  s->services.write_file = nullptr;
  EXPECT_EQ(export_measurement_log(*s, std::nullopt).error(), "no writer configured");
  s->services.write_file = [](std::string_view, std::span<const uint8_t>) -> std::optional<std::string> { return "disk full"; };
  EXPECT_EQ(export_measurement_log(*s, std::nullopt).error(), "disk full");
}

TEST(AnalysisCommands, TheMarkerLengthIsTheLargestOneTwoOrFiveStepUnderAFifthOfTheWidth) {
  struct Case {
    uint32_t width;
    double pixels, logical, want;
  };
  // The bound is width * logical / pixels / 5. A width of 1920 gives 384, so 200; 3000 gives 600,
  // so 500; 1000 at 100 pixels to 2.54 gives 5.08, so 5; 7 gives 1.4, so 1; 3 gives 0.6, so 0.5. A
  // width of 1000 gives exactly 200, which is still allowed. With a pixel length of 0 the scale is
  // ignored as a whole: the logical 3 would otherwise have led to 500.
  for (const Case& c : {Case{1000, 1, 1, 200}, Case{1920, 1, 1, 200}, Case{3000, 1, 1, 500}, Case{1000, 100, 2.54, 5},
                        Case{1000, 0, 3, 200}, Case{7, 1, 1, 1}, Case{3, 1, 1, 0.5}}) {
    doc::Document d = doc::new_document("t", c.width, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.measurement.scale = {c.pixels, c.logical, "cm"};
    EXPECT_NEAR(nice_marker_length(d), c.want, 1e-12) << c.width << " " << c.pixels;
  }
}

// Finds the first open dialog that carries the __analysis key, or null. The pointer leads into
// s.dialogs, so it has to be fetched again after a command that opens or closes a dialog.
const json* analysis_fields(const AppState& s) {
  for (const OpenDialog& d : s.dialogs)
    if (d.fields.contains("__analysis")) return &d.fields;
  return nullptr;
}

TEST(AnalysisCommands, TheDialogsOpenOverTheDocumentsValuesOneAtATime) {
  auto s = app();
  ASSERT_TRUE(*analysis_command_handler(*s, "image.analysis.setMeasurementScale", json::object()));
  ASSERT_TRUE(analysis_fields(*s));
  EXPECT_EQ((*analysis_fields(*s))["preset"], "default");
  EXPECT_EQ((*analysis_fields(*s))["__label"], "Measurement Scale");
  ASSERT_TRUE(*analysis_command_handler(*s, "image.analysis.placeScaleMarker", json::object()));
  // The marker dialog took the place of the scale dialog instead of opening beside it.
  EXPECT_EQ(s->dialogs.size(), 1u);
  const json& marker = *analysis_fields(*s);
  EXPECT_EQ(marker["__analysis"], "scaleMarker");
  // The document from app() is 1000 pixels wide and its scale is untouched, so a fifth of the
  // width is 200 pixels.
  EXPECT_EQ(marker["length"], 200.0);
  EXPECT_EQ(marker["units"], "pixels");
  EXPECT_EQ(marker["color"], "black");
  // With parameters the id runs in the engine; without a document the two that need one are left alone.
  EXPECT_FALSE(analysis_command_handler(*s, "image.analysis.placeScaleMarker", json{{"length", 5}}));
  auto none = app(false);
  EXPECT_FALSE(analysis_command_handler(*none, "image.analysis.placeScaleMarker", json::object()));
  EXPECT_FALSE(analysis_command_handler(*none, "image.analysis.setMeasurementScale", json::object()));
  // Choosing data points needs no document, so this dialog opens where the other two ids were not
  // taken.
  ASSERT_TRUE(*analysis_command_handler(*none, "image.analysis.selectDataPoints", json::object()));
  EXPECT_TRUE((*analysis_fields(*none))["ruler"].is_array());
}

TEST(AnalysisCommands, AConfirmedDialogsCommandCopiesItsFieldsAndSendsMissingOnesAsNull) {
  // With the default preset the lengths and units are dropped even when the dialog has them, and
  // the preset is sent alone.
  const auto scale = analysis_dialog_command("scale", json{{"preset", "default"}, {"pixelLength", 3}, {"units", "cm"}});
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->first, "image.analysis.setMeasurementScale");
  EXPECT_EQ(scale->second, (json{{"preset", "default"}}));
  // The custom preset sends its fields, and logicalLength, which the dialog lacks here, goes out
  // as an explicit null instead of being left out.
  const auto custom = analysis_dialog_command("scale", json{{"preset", "custom"}, {"pixelLength", 10}, {"units", "mm"}});
  EXPECT_EQ(custom->second,
            (json{{"preset", "custom"}, {"pixelLength", 10}, {"logicalLength", nullptr}, {"units", "mm"}}));
  // The marker's command has no units, so that field is dropped, while the four it expects and
  // does not find are sent as null.
  const auto marker = analysis_dialog_command("scaleMarker", json{{"length", 5}, {"units", "cm"}});
  EXPECT_EQ(marker->second, (json{{"length", 5}, {"fontSize", nullptr}, {"displayText", nullptr},
                                  {"textPosition", nullptr}, {"color", nullptr}}));
  EXPECT_EQ(analysis_dialog_command("dataPoints", json::object())->first, "image.analysis.selectDataPoints");
  // An unknown kind of dialog gives no command at all.
  EXPECT_FALSE(analysis_dialog_command("other", json::object()));
}

}  // namespace
}  // namespace qv::ui::analysis_commands_test
