/*
 * Runs the menu commands for notes, the measurement log, the ruler and count tools and the
 * measurement dialogs. The handler either deals with a command itself or returns nullopt to leave
 * it to the caller. Commands that need input open a dialog, whose fields analysis_dialog_command
 * later turns into the same command id with parameters; the handler declines that form, so the
 * dialog does not open again. Window flags, the active tool and the open dialogs all live in
 * AppState, and engine work goes through run_ui_command.
 */
#include "ui/menus/analysis_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/engine.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// With parameters: an object with at least one member.
bool has_params(const json& params) { return params.is_object() && !params.empty(); }

// NaN and infinity have no JSON number, so the dialog gets an explicit null for them.
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(); }

// A missing key and fields that are not an object both give null, so commands built from a dialog
// keep all their keys.
json field_or_null(const json& fields, const char* key) {
  if (!fields.is_object()) return json();
  const auto it = fields.find(key);
  return it == fields.end() ? json() : *it;
}

json string_list(const std::vector<std::string>& keys) {
  json a = json::array();
  for (const std::string& k : keys) a.push_back(k);
  return a;
}

const doc::Document* active_document(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot->document.get() : nullptr;
}

// The window flag: "show" when it is a bool, else flipped.
json show_window(bool& flag, const json& params) {
  const auto it = params.is_object() ? params.find("show") : params.end();
  // A "show" of another type counts as absent: {"show": 1} flips the flag.
  flag = it != params.end() && it->is_boolean() ? it->get<bool>() : !flag;
  return json{{"visible", flag}};
}

// Needs services.pick_place_file to be set, which the handler checks beforehand. The handler
// compares the error text "cancelled" literally, so the two must stay in step.
AnalysisOutcome import_notes_from_file(AppState& state) {
  auto picked = state.services.pick_place_file();
  if (!picked) return base::unexpected(std::string("cancelled"));
  // The engine reads the file it is named, so the bytes need not travel with the command.
  UiCommandOutcome imported = run_ui_command(state, "file.import.notes", json{{"path", picked->first}});
  if (!imported) return imported;
  // Reached only after a successful import; a failed one leaves the notes panel as it was.
  state.ui.extra.notes = true;
  sync_document_views(state);
  return imported;
}

AnalysisOutcome record_measurements(AppState& state) {
  const Tool tool = static_cast<Tool>(state.ui.active_tool);
  // The active tool names the source of the measurement; with any tool other than ruler and count
  // it is "auto".
  const char* source = tool == Tool::Ruler ? "ruler" : tool == Tool::Count ? "count" : "auto";
  UiCommandOutcome recorded = run_ui_command(state, "image.analysis.recordMeasurements", json{{"source", source}});
  if (recorded) state.ui.extra.measurement_log = true;
  return recorded;
}

}  // namespace

// A nullopt result means not handled here, while an error inside the outcome means handled and
// failed.
std::optional<AnalysisOutcome> analysis_command_handler(AppState& state, std::string_view id, const json& params) {
  if (id == "window.panel.notes") return show_window(state.ui.extra.notes, params);
  if (id == "window.panel.measurementLog") return show_window(state.ui.extra.measurement_log, params);
  // The two window rows above accept a "show" parameter, so they must be tested before this line.
  // From here on, parameters mean that the input is already known and no dialog or tool switch is
  // wanted.
  if (has_params(params)) return std::nullopt;
  if (id == "file.import.notes") {
    if (!state.services.pick_place_file) {
      // Without the system's dialog the window's own asks; the import runs once a file is chosen.
      if (!state.hooks.ask_file_path) return std::nullopt;
      // The second argument is false for choosing a file to read; export_measurement_log passes
      // true for saving.
      state.hooks.ask_file_path(state, false, {}, "file.import.notes", json::object());
      return json{{"dialog", "open"}};
    }
    AnalysisOutcome r = import_notes_from_file(state);
    // A cancelled file dialog imports nothing and says nothing.
    if (!r && r.error() == "cancelled") return json::object();
    return r;
  }
  if (id == "measurementLog.export") return export_measurement_log(state, std::nullopt);
  if (id == "image.analysis.rulerTool" || id == "image.analysis.countTool") {
    const bool ruler = id == "image.analysis.rulerTool";
    state.ui.active_tool = static_cast<uint8_t>(ruler ? Tool::Ruler : Tool::Count);
    return json{{"tool", ruler ? "Ruler" : "Count"}};
  }
  if (id == "image.analysis.recordMeasurements") return record_measurements(state);
  // May be null. The two scale dialogs need a document and decline without one, but the data
  // points below come from the engine and open regardless.
  const doc::Document* d = active_document(state);
  if (id == "image.analysis.setMeasurementScale") {
    if (!d) return std::nullopt;
    const doc::MeasurementScale& s = d->measurement.scale;
    // The preset is not stored but derived: a scale equal to a default-constructed one shows as
    // "default", any other as "custom".
    return open_analysis_dialog(state, "scale",
                                json{{"preset", s == doc::MeasurementScale{} ? "default" : "custom"},
                                     {"pixelLength", number_or_null(s.pixel_length)},
                                     {"logicalLength", number_or_null(s.logical_length)},
                                     {"units", s.units}});
  }
  if (id == "image.analysis.placeScaleMarker") {
    if (!d) return std::nullopt;
    return open_analysis_dialog(state, "scaleMarker",
                                json{{"length", number_or_null(nice_marker_length(*d))},
                                     {"units", d->measurement.scale.units},
                                     {"fontSize", 12.0},
                                     {"displayText", true},
                                     {"textPosition", "bottom"},
                                     {"color", "black"}});
  }
  if (id == "image.analysis.selectDataPoints") {
    const engine::MeasurementDataPoints& p = state.engine.data_points;
    return open_analysis_dialog(
        state, "dataPoints",
        json{{"selection", string_list(p.selection)}, {"ruler", string_list(p.ruler)}, {"count", string_list(p.count)}});
  }
  return std::nullopt;
}

// Without rows the parameters have no "rows" key, which differs from an empty span, sent as an
// empty list. The CSV is fetched before the user is asked for a path, so a failed export never
// brings up the save dialog.
AnalysisOutcome export_measurement_log(AppState& state, std::optional<std::span<const uint64_t>> rows) {
  json params = json::object();
  if (rows) {
    json ids = json::array();
    for (uint64_t id : *rows) ids.push_back(id);
    params["rows"] = std::move(ids);
  }
  // The window's dialog is only the fallback; a configured pick_save_path takes precedence.
  if (!state.services.pick_save_path && state.hooks.ask_file_path) {
    // The window's own Save dialog: the engine writes the rows' CSV to the chosen path itself.
    state.hooks.ask_file_path(state, true, "Measurements.csv", "measurementLog.export", std::move(params));
    return json{{"dialog", "save"}};
  }
  UiCommandOutcome exported = run_ui_command(state, "measurementLog.export", std::move(params));
  if (!exported) return exported;
  // Without the text there is nothing to write: an empty file would look like an export of no rows.
  const auto csv = exported->is_object() ? exported->find("csv") : exported->end();
  if (!exported->is_object() || csv == exported->end() || !csv->is_string())
    return base::unexpected(std::string("the measurement log export gave no CSV text"));
  if (!state.services.pick_save_path) return base::unexpected(std::string("cancelled"));
  const std::optional<std::string> path = state.services.pick_save_path("Measurements.csv");
  if (!path) return base::unexpected(std::string("cancelled"));
  if (!state.services.write_file) return base::unexpected(std::string("no writer configured"));
  const std::string& text = csv->get_ref<const std::string&>();
  // A returned value is the error message, and an empty optional means success. The bytes are a
  // view into the string inside exported, which must stay alive and unchanged during the call.
  if (auto failed = state.services.write_file(
          *path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
    return base::unexpected(std::move(*failed));
  // The row count is passed on if the engine gave one, else null.
  const auto counted = exported->find("rows");
  return json{{"path", *path}, {"rows", counted == exported->end() ? json() : *counted}};
}

// Takes a fifth of the document width in logical units and rounds it down to 1, 2 or 5 times a
// power of ten. A width of 1920 at a ratio of 1 gives 384, so p is 100 and the result 200; at 100
// pixels per unit it is 3.84, which gives 2.
double nice_marker_length(const doc::Document& d) {
  const doc::MeasurementScale& s = d.measurement.scale;
  // A pixel length of zero or less would spoil the division, so one pixel then counts as one unit.
  const double ratio = s.pixel_length > 0 ? s.logical_length / s.pixel_length : 1.0;
  const double length = static_cast<double>(d.width) / 5.0 * ratio;
  // A width or scale that gives no positive finite length has no power of ten below it.
  if (!(length > 0) || !std::isfinite(length)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(length)));
  if (length >= 5 * p) return 5 * p;
  if (length >= 2 * p) return 2 * p;
  return p;
}

// Any kind other than the first two gets the marker title, so a new kind needs its own line here.
std::string_view analysis_dialog_title(std::string_view kind) {
  if (kind == "scale") return "Measurement Scale";
  if (kind == "dataPoints") return "Select Data Points";
  return "Measurement Scale Marker";
}

// Copies the fields and adds two keys of its own: "__analysis" holds the kind and marks the dialog
// for the replacement below, "__label" holds the title. Fields that are empty or not an object
// start from an empty object.
json open_analysis_dialog(AppState& state, std::string_view kind, const json& fields) {
  json map = has_params(fields) ? fields : json::object();
  map["__analysis"] = std::string(kind);
  map["__label"] = std::string(analysis_dialog_title(kind));
  // There is never more than one analysis dialog: a new one replaces it, fields and all.
  std::erase_if(state.dialogs, [](const OpenDialog& d) { return d.fields.is_object() && d.fields.contains("__analysis"); });
  (void)push_dialog(state, DialogKind::Command, std::move(map));
  return json{{"dialog", std::string(kind)}};
}

// The way back from open_analysis_dialog: takes the kind and the edited fields and gives the
// command to run. An unknown kind gives nullopt.
std::optional<std::pair<std::string, json>> analysis_dialog_command(std::string_view kind, const json& f) {
  if (kind == "scaleMarker") {
    json p = json::object();
    // The marker's units are shown in the dialog but not sent with the command.
    for (const char* key : {"length", "fontSize", "displayText", "textPosition", "color"}) p[key] = field_or_null(f, key);
    return std::pair{std::string("image.analysis.placeScaleMarker"), std::move(p)};
  }
  if (kind == "scale") {
    // The default preset drops whatever lengths and units the fields hold. A missing preset reads
    // as null and therefore counts as custom.
    if (field_or_null(f, "preset") == json("default"))
      return std::pair{std::string("image.analysis.setMeasurementScale"), json{{"preset", "default"}}};
    return std::pair{std::string("image.analysis.setMeasurementScale"),
                     json{{"preset", "custom"},
                          {"pixelLength", field_or_null(f, "pixelLength")},
                          {"logicalLength", field_or_null(f, "logicalLength")},
                          {"units", field_or_null(f, "units")}}};
  }
  if (kind == "dataPoints")
    return std::pair{std::string("image.analysis.selectDataPoints"),
                     json{{"selection", field_or_null(f, "selection")},
                          {"ruler", field_or_null(f, "ruler")},
                          {"count", field_or_null(f, "count")}}};
  return std::nullopt;
}

}  // namespace qv::ui
