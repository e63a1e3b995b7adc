// The Measurement Log (listing, deleting, CSV export), the data points each source records, recorded
// measurements and the selection measurement behind them.
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/memory.hpp"
#include "base/utc_time.hpp"
#include "commands/analysis/analysis_commands.hpp"
#include "compose/composite.hpp"
#include "doc/measurement_points.hpp"
#include "doc/ruler.hpp"
#include "edit/files/services.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// JSON has no NaN or infinity, so such a value becomes null. The last line relies on the list of
// whole numbers being the one alternative left; std::get would throw on another.
json value_json(const doc::MeasurementValue& v) {
  if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? json(*d) : json(nullptr);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* u = std::get_if<uint64_t>(&v)) return *u;
  return json(std::get<std::vector<uint64_t>>(v));
}

// A double as compact JSON writes it: shortest round trip, a whole value with ".0".
std::string number_text(double d) {
  // An empty text leaves the CSV cell blank where the JSON reply shows null.
  if (!std::isfinite(d)) return {};
  return json(d).dump();
}

// Turns a value into one CSV cell. The numbers of a histogram are joined with spaces, which keeps
// them in a single column without quoting.
std::string csv_field(const doc::MeasurementValue& v) {
  std::string text;
  if (const auto* d = std::get_if<double>(&v)) text = number_text(*d);
  else if (const auto* s = std::get_if<std::string>(&v)) text = *s;
  else if (const auto* u = std::get_if<uint64_t>(&v)) text = std::to_string(*u);
  else {
    const auto& bins = std::get<std::vector<uint64_t>>(v);
    for (size_t i = 0; i < bins.size(); ++i) {
      if (i) text += ' ';
      text += std::to_string(bins[i]);
    }
  }
  // Quotes are added only when the text holds a comma, a quote or a line break, and inner quotes
  // are doubled: a "b", c becomes "a ""b"", c".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The non-negative integers of a "rows" array.
std::set<uint64_t> row_ids(const json& array) {
  // Entries that are not usable ids are skipped without an error, and the set makes repeated ids
  // harmless to the caller's counts.
  std::set<uint64_t> ids;
  for (const json& e : array)
    if (auto id = json_index(&e)) ids.insert(*id);
  return ids;
}

// Returns a reference into `d`, so a caller can change the list in place. Whatever is neither
// "selection" nor "ruler" gets the count list, so callers check the source name beforehand.
std::vector<std::string>& data_points_of(MeasurementDataPoints& d, std::string_view source) {
  return source == "selection" ? d.selection : source == "ruler" ? d.ruler : d.count;
}

json key_lists(const MeasurementDataPoints& d) {
  return {{"count", d.count}, {"ruler", d.ruler}, {"selection", d.selection}};
}

using RowValues = std::map<std::string, doc::MeasurementValue, std::less<>>;

// Fills in the columns that all sources share; the caller adds the measured values to the returned
// row. Columns the user has not chosen are set here too and taken out only when the row is logged.
RowValues new_measurement_row(const doc::Document& document, std::string_view source, std::string label,
                              std::string date_time) {
  RowValues row;
  row["label"] = std::move(label);
  row["dateTime"] = std::move(date_time);
  row["document"] = document.name;
  row["source"] = std::string(source == "selection" ? "Selection" : source == "ruler" ? "Ruler Tool" : "Count Tool");
  row["scale"] = doc::measurement_scale_text(document.measurement.scale);
  row["scaleUnits"] = document.measurement.scale.units;
  row["scaleFactor"] = measurement_scale_factor(document.measurement.scale);
  return row;
}

// The factor that brings grey values to the number range of the document's depth: 0.5 becomes
// 127.5 at 8 bits and 16384 at 16 bits, and stays 0.5 otherwise.
double depth_factor(raster::SampleType t) {
  switch (t) {
    case raster::SampleType::U8: return 255.0;
    case raster::SampleType::U16: return 32768.0;
    default: return 1.0;
  }
}

}  // namespace

CommandError no_ruler_line_error() { return CommandError::failed("no ruler line to measure"); }

std::string measurement_log_csv(std::span<const doc::MeasurementLogRow> rows) {
  // The columns depend on the rows passed in, so exporting a few rows can give a narrower table
  // than exporting the whole log.
  const std::vector<std::string_view> columns = doc::log_column_keys(rows);
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    // The index is used without a check, so each key that log_column_keys returns must have an
    // entry in the table of labelled data points.
    out += doc::labelled_measurement_data_points()[*doc::measurement_column_index(columns[i])].label;
  }
  out += '\n';
  for (const doc::MeasurementLogRow& row : rows) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ',';
      // A row without this column still gets its comma, which keeps the later cells under their
      // headings.
      if (auto it = row.values.find(columns[i]); it != row.values.end()) out += csv_field(it->second);
    }
    out += '\n';
  }
  return out;
}

json measurement_row_to_json(const doc::MeasurementLogRow& row) {
  json values = json::object();
  for (const auto& [k, v] : row.values) values[k] = value_json(v);
  return {{"id", row.id}, {"values", std::move(values)}};
}

Availability measurement_log_not_empty(const Engine& engine) {
  // A returned text is the reason the command is unavailable; no value means it can run.
  if (engine.measurement_log.empty()) return "the Measurement Log is empty";
  return std::nullopt;
}

CommandResult measurement_log_list(Engine& engine, const json&) {
  json rows = json::array();
  for (const auto& r : engine.measurement_log) rows.push_back(measurement_row_to_json(r));
  return json{{"columns", doc::log_column_keys(engine.measurement_log)}, {"rows", std::move(rows)}};
}

// An array in `rows` takes precedence over `all`, and an empty array deletes nothing. `all` counts
// only when it is true, so a call with neither is refused and cannot clear the log by accident.
CommandResult measurement_log_delete(Engine& engine, const json& params) {
  auto& log = engine.measurement_log;
  const size_t before = log.size();
  if (const json* rows = engine::param_value(params, "rows"); rows && rows->is_array()) {
    const std::set<uint64_t> ids = row_ids(*rows);
    std::erase_if(log, [&](const doc::MeasurementLogRow& r) { return ids.contains(r.id); });
  } else if (const json* all = engine::param_value(params, "all"); all && all->is_boolean() && all->get<bool>()) {
    log.clear();
  } else {
    return command_error(CommandError::invalid_params("measurementLog.delete", "pass `rows`: [ids] or `all`: true"));
  }
  // Counts what was really removed: with rows 1 to 5 in the log, the ids [2, 2, 99] give 1 deleted
  // and 4 remaining.
  return json{{"deleted", before - log.size()}, {"remaining", log.size()}};
}

CommandResult measurement_log_export(Engine& engine, const json& params) {
  std::vector<doc::MeasurementLogRow> rows;
  if (const json* r = engine::param_value(params, "rows"); r && r->is_array()) {
    const std::set<uint64_t> ids = row_ids(*r);
    // Walks the log and not the request, so the rows come out in log order and unknown ids add
    // nothing.
    for (const auto& row : engine.measurement_log)
      if (ids.contains(row.id)) rows.push_back(row);
  } else {
    rows = engine.measurement_log;
  }
  const std::string csv = measurement_log_csv(rows);
  // With a path the CSV goes to that file and the reply names it; otherwise the text itself is the
  // reply.
  if (const json* path = engine::param_value(params, "path"); path && path->is_string()) {
    const std::string p = path->get<std::string>();
    auto written = edit::save_bytes_atomic(p, {reinterpret_cast<const uint8_t*>(csv.data()), csv.size()});
    if (!written) return command_error(std::move(written.error()));
    return json{{"path", p}, {"rows", rows.size()}};
  }
  return json{{"csv", csv}, {"rows", rows.size()}};
}

// ---------------------------------------------------------------- data points

std::vector<std::string> available_data_points(std::string_view source) {
  std::vector<std::string> keys;
  for (std::string_view k : doc::data_points_of_source(source)) keys.emplace_back(k);
  return keys;
}

// Changes a copy of the lists and stores it only after every source has passed its checks, so a
// refusal halfway leaves the current choice as it was. A call without parameters just reports the
// state.
CommandResult select_data_points(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.analysis.selectDataPoints";
  bool reset = false;
  if (auto refused = engine::read_flags({kId, &params}, {{"reset", &reset}})) return command_error(std::move(*refused));
  // A reset replaces all three lists with the defaults first; lists given in the same call are
  // then applied on top.
  MeasurementDataPoints lists = reset ? default_measurement_data_points() : engine.data_points;
  for (std::string_view source : {"selection", "ruler", "count"}) {
    // A source that is not mentioned keeps its list. The object test also protects the at() below,
    // which throws on other JSON types.
    if (!params.is_object() || !params.contains(source)) continue;
    const json& v = params.at(std::string(source));
    const std::vector<std::string> available = available_data_points(source);
    auto check_key = [&](const std::string& key) -> std::optional<CommandError> {
      if (std::find(available.begin(), available.end(), key) != available.end()) return std::nullopt;
      return CommandError::invalid_params(
          kId, fmt::format("`{}` is not a {} data point ({})", key, source, fmt::join(available, "|")));
    };
    std::vector<std::string>& list = data_points_of(lists, source);
    // An array replaces the whole list, so an empty one turns off every data point of this source.
    if (v.is_array()) {
      std::vector<std::string> next;
      for (const json& e : v) {
        if (!e.is_string()) return command_error(CommandError::invalid_params(kId, fmt::format("`{}` entries must be strings", source)));
        if (auto bad = check_key(e.get<std::string>())) return command_error(std::move(*bad));
        next.push_back(e.get<std::string>());
      }
      list = std::move(next);
    } else if (v.is_object()) {
      // An object switches single keys and leaves the others as they are.
      for (const auto& [key, on] : v.items()) {
        if (auto bad = check_key(key)) return command_error(std::move(*bad));
        if (!on.is_boolean())
          return command_error(CommandError::invalid_params(kId, fmt::format("`{}.{}` must be a bool", source, key)));
        // Removing the key first keeps it from being listed twice when it is switched on again.
        // Its new place at the end does not matter, because the list is sorted below.
        std::erase(list, key);
        if (on.get<bool>()) list.push_back(key);
      }
    } else {
      return command_error(CommandError::invalid_params(kId, fmt::format("`{}` must be a list of keys or an object of bools", source)));
    }
    doc::sort_measurement_names(list);
  }
  engine.data_points = std::move(lists);
  json available = {{"count", available_data_points("count")},
                    {"ruler", available_data_points("ruler")},
                    {"selection", available_data_points("selection")}};
  json columns = json::array();
  for (const doc::MeasurementDataPoint& c : doc::labelled_measurement_data_points())
    columns.push_back({{"key", c.key}, {"name", c.label}});
  return json{{"available", std::move(available)}, {"columns", std::move(columns)}, {"dataPoints", key_lists(engine.data_points)}};
}

// ---------------------------------------------------------------- the selection measurement

base::expected<SelectionMeasurement, std::string> measure_selection(const doc::Document& document) {
  constexpr std::string_view kEmpty = "the selection is empty";
  // Without a selection the whole canvas is measured. The size is capped because rectangle edges
  // are signed 32-bit numbers.
  geom::Rect region{0, 0, static_cast<int32_t>(std::min<uint32_t>(document.width, INT32_MAX)),
                    static_cast<int32_t>(std::min<uint32_t>(document.height, INT32_MAX))};
  if (document.selection) {
    const geom::Rect b = raster::surface_content_bounds(*document.selection);
    // Only the part on the canvas counts: a selection from -20 to 30 is measured from 0 to 30, and
    // one wholly outside leaves an empty region.
    region = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, region.x1), std::min(b.y1, region.y1)};
  }
  if (region.empty()) return base::unexpected(std::string(kEmpty));
  const uint64_t pixels = region.area();
  // The composite (four floats), the selection read, the grey values, the mask, the labels and up to
  // two samples a pixel, all at once at their peak.
  if (auto shortfall = base::memory_shortfall("Measuring the selection", pixels * 37))
    return base::unexpected(*shortfall);
  const size_t n = static_cast<size_t>(pixels);
  const auto w = static_cast<uint32_t>(region.width()), h = static_cast<uint32_t>(region.height());
  // Starts with every pixel included, which is already the right mask when there is no selection.
  std::vector<uint8_t> mask(n, 1);
  if (document.selection) {
    const raster::Surface& sel = *document.selection;
    const size_t spp = raster::samples_per_pixel(sel.format);
    auto values = raster::read_region_parallel(sel, region);
    if (!values) return base::unexpected(std::string(kEmpty));
    // A pixel is either in or out: 0.5 counts in full and 0.49 not at all. Only the first sample
    // of each pixel is read, and each iteration writes its own element, so the loop can run in
    // parallel.
    tbb::parallel_for(size_t{0}, n, [&](size_t i) { mask[i] = (*values)[i * spp] >= 0.5f ? 1 : 0; });
  }
  std::vector<float> gray;
  {
    // Grey values come from the composite of the document, not from a single layer. The block ends
    // the composite's life before the features are labelled, so its four floats a pixel are free
    // again by then.
    const compose::RgbaBuffer composite = compose::composite_region(document, region, 256);
    gray = algo::luminance_values({composite.pixels.data(), composite.pixels.size()});
  }
  const double depth = depth_factor(document.depth);
  SelectionMeasurement out;
  std::vector<uint16_t> all;
  // Splits the mask into separate features and gathers the samples of all of them in `all`, which
  // the overall median needs.
  out.features = algo::segment_features(mask, gray, w, h, region.x0, region.y0, depth, &all);
  // The region can have a size while no pixel in it reaches 0.5, as with a very faint selection.
  if (out.features.empty()) return base::unexpected(std::string(kEmpty));
  algo::MeasurementFeature& s = out.summary;
  double weighted = 0;
  bool first = true;
  for (const algo::MeasurementFeature& f : out.features) {
    s.area += f.area;
    s.perimeter += f.perimeter;
    if (first) {
      // The first feature sets the bounds and extremes. Merging it into the untouched summary
      // would mix that summary's initial values into the result.
      s.bounds = f.bounds;
      s.gray_min = f.gray_min;
      s.gray_max = f.gray_max;
    } else {
      s.bounds = {std::min(s.bounds.x0, f.bounds.x0), std::min(s.bounds.y0, f.bounds.y0),
                  std::max(s.bounds.x1, f.bounds.x1), std::max(s.bounds.y1, f.bounds.y1)};
      // Comparisons with NaN are false, so a NaN from the first feature would otherwise stay for
      // good. A later NaN never replaces a number.
      if (f.gray_min < s.gray_min || std::isnan(s.gray_min)) s.gray_min = f.gray_min;
      if (f.gray_max > s.gray_max || std::isnan(s.gray_max)) s.gray_max = f.gray_max;
    }
    first = false;
    // Weighted by area, so large features count for more: 10 px at 100 and 30 px at 200 average to
    // 175, not 150.
    weighted += f.area * f.gray_mean;
    for (size_t b = 0; b < 256; ++b) s.histogram[b] += f.histogram[b];
  }
  s.gray_mean = weighted / std::max(s.area, 1.0);
  // A median cannot be derived from the features' medians, so it is taken over all samples. Those
  // are not yet in the depth's range, hence the factor.
  s.gray_median = algo::median_of_samples(all) * depth;
  return out;
}

// The feature is in pixels and `s` is logical units per pixel, so lengths are multiplied by it
// once and areas twice. At 0.5, an area of 400 px becomes 100 and a perimeter of 80 becomes 40.
// Grey values and the integrated density do not use the scale.
void fill_measurement_values(RowValues& row, const algo::MeasurementFeature& f, uint64_t count, double s) {
  constexpr double kFourPi = 12.566370614359172;
  // Stores infinities as NaN as well, so an unusable value has one form, shown as null in JSON and
  // as an empty cell in the CSV.
  auto put = [&](const char* key, double v) { row[key] = std::isfinite(v) ? round4(v) : std::nan(""); };
  row["count"] = count;
  put("area", f.area * s * s);
  put("perimeter", f.perimeter * s);
  // 4 * pi * area / perimeter squared is 1 for a circle and has no unit, so pixels are used
  // directly. A square with area 400 and perimeter 80 gives 0.785. The cap holds small shapes at 1
  // when their measured perimeter comes out short, and a zero perimeter gives 0.
  put("circularity", f.perimeter > 0 ? std::min(kFourPi * f.area / (f.perimeter * f.perimeter), 1.0) : 0.0);
  // Subtracting in 64 bits avoids overflow with extreme edges, and reversed bounds count as 0.
  put("height", static_cast<double>(std::max<int64_t>(int64_t{f.bounds.y1} - f.bounds.y0, 0)) * s);
  put("width", static_cast<double>(std::max<int64_t>(int64_t{f.bounds.x1} - f.bounds.x0, 0)) * s);
  put("grayMin", f.gray_min);
  put("grayMax", f.gray_max);
  put("grayMean", f.gray_mean);
  put("grayMedian", f.gray_median);
  put("integratedDensity", f.area * f.gray_mean);
  row["histogram"] = std::vector<uint64_t>(f.histogram.begin(), f.histogram.end());
}

// ---------------------------------------------------------------- recording

namespace {

// The rows kept to the data points chosen for `source`, appended to the log; the reply lists them.
CommandResult log_measurement_rows(Engine& engine, const std::string& source, std::vector<RowValues> rows) {
  // Looked up when the rows are logged. For a selection measured as a job, the choice at the time
  // the result is applied decides the columns.
  const std::vector<std::string>& keep = data_points_of(engine.data_points, source);
  json appended = json::array();
  for (RowValues& values : rows) {
    // The shared columns such as label and dateTime go too unless they are chosen. A row left
    // without values is still logged under its id.
    std::erase_if(values, [&](const auto& kv) { return std::find(keep.begin(), keep.end(), kv.first) == keep.end(); });
    // Ids come from a running number that deleting rows does not lower, so an id is not given out
    // again after a deletion.
    doc::MeasurementLogRow row{++engine.measurement_log_last_id, std::move(values)};
    // The reply has to be built before the row is moved into the log on the next line.
    appended.push_back(measurement_row_to_json(row));
    engine.measurement_log.push_back(std::move(row));
  }
  return json{{"rows", std::move(appended)}, {"source", source}};
}

}  // namespace

// Settles the source, time and label first, then measures. Ruler and count rows are built and
// logged directly, while a selection goes through the snapshot work below; all of them end in
// log_measurement_rows.
CommandResult record_measurements(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.analysis.recordMeasurements";
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  std::string source = "auto";
  if (const json* s = engine::param_value(params, "source"); s && s->is_string()) source = s->get<std::string>();
  if (source != "auto" && source != "selection" && source != "ruler" && source != "count")
    return command_error(CommandError::invalid_params(kId, fmt::format("unknown source `{}` (auto|selection|ruler|count)", source)));
  // The sum over all count groups, hidden ones included: groups of 3 and 4 points give 7. "auto"
  // takes the first of selection, ruler and markers that exists, and falls back to "selection",
  // which then measures the whole canvas.
  uint64_t markers = 0;
  for (const doc::CountGroup& g : d.measurement.count_groups) markers += g.points.size();
  if (source == "auto")
    source = d.selection ? "selection" : d.measurement.ruler ? "ruler" : markers > 0 ? "count" : "selection";
  // Time and label are fixed before any measuring, so all rows of one run share the same time,
  // however long the work takes.
  std::string date_time;
  if (const json* t = engine::param_value(params, "dateTime"); t && t->is_string()) date_time = t->get<std::string>();
  else date_time = base::utc_timestamp_text();
  // Every run uses up a number, a failed one too.
  const std::string label = fmt::format("Measurement {}", ++engine.measurement_counter);
  if (source == "selection") {
    // Composites and labels every selected pixel: on a large document it runs as a job, and the rows are
    // logged when it is applied.
    return run_snapshot_work<SelectionMeasurement>(
        engine, "Record Measurements",
        [](const doc::Document& document, JobProgress&) -> base::expected<SelectionMeasurement, CommandError> {
          auto m = measure_selection(document);
          if (!m) return base::unexpected(CommandError::failed(m.error()));
          return std::move(*m);
        },
        [source, date_time, label](Engine& e, SelectionMeasurement m) -> CommandResult {
          // This part runs after the measuring has finished, so it looks up the slot afresh and
          // fails if no document is active. The source, time and label are captured by value
          // because the locals of the call may be gone by then.
          const DocumentSlot* now = active_slot(e);
          if (!now) return command_error(CommandError::no_active_document());
          const doc::Document& document = *now->document;
          const double factor = measurement_scale_factor(document.measurement.scale);
          std::vector<RowValues> rows;
          rows.push_back(new_measurement_row(document, source, label, date_time));
          fill_measurement_values(rows.back(), m.summary, m.features.size(), factor);
          // A single feature would only repeat the summary row. Three features give four rows: the
          // summary with count 3, then Feature 1 to Feature 3 with count 1 each.
          if (m.features.size() > 1)
            for (size_t k = 0; k < m.features.size(); ++k) {
              rows.push_back(new_measurement_row(document, source, fmt::format("Feature {}", k + 1), date_time));
              fill_measurement_values(rows.back(), m.features[k], 1, factor);
            }
          return log_measurement_rows(e, source, std::move(rows));
        });
  }
  std::vector<RowValues> rows;
  if (source == "ruler") {
    if (!d.measurement.ruler) return command_error(no_ruler_line_error());
    const doc::RulerReadout r = doc::ruler_readout(*d.measurement.ruler, d.measurement.scale);
    rows.push_back(new_measurement_row(d, source, label, date_time));
    // A readout without a length or an angle is stored as NaN, which is shown as null or an empty
    // cell.
    rows.back()["length"] = r.length.value_or(std::nan(""));
    rows.back()["angle"] = r.angle.value_or(std::nan(""));
  } else {
    rows.push_back(new_measurement_row(d, source, label, date_time));
    // Asking for "count" without any markers is not an error: it logs a row with 0.
    rows.back()["count"] = markers;
  }
  return log_measurement_rows(engine, source, std::move(rows));
}

}  // namespace qv::commands
