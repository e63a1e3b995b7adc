// Measurement log rows built from the input's bytes, written as the log's CSV and read back with a plain
// RFC 4180 reader: the header is the labels of the log's columns, every row comes back as one record of
// that many fields, and each field reads back as the value it was written from (texts byte for byte,
// numbers to the same double, whole counts and histogram bins to the same integers, no value as empty).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/analysis/analysis_commands.hpp"
#include "doc/measurement_log.hpp"
#include "doc/measurement_points.hpp"
#include "fuzz_take.hpp"

namespace {

using qv::fuzz::take;

// Records of fields: "," between fields, LF after every record, a field in double quotes may hold
// anything, a doubled quote inside it being one quote. Empty when the text is not well formed.
std::vector<std::vector<std::string>> read_records(std::string_view text, bool& ok) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  ok = true;
  while (i < text.size()) {
    if (text[i] == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= text.size()) return ok = false, records;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\n') return ok = false, records;
      continue;
    }
    if (text[i] == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (text[i] == '\n') {
      fields.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(fields));
      fields.clear();
    } else if (text[i] == '"') {
      return ok = false, records;  // a quote inside an unquoted field
    } else {
      field += text[i];
    }
    ++i;
  }
  if (!field.empty() || !fields.empty()) ok = false;  // the last record lacks its line feed
  return records;
}

bool whole_number_is(std::string_view text, uint64_t value) { return text == std::to_string(value); }

bool field_reads_back(std::string_view field, const qv::doc::MeasurementValue* value) {
  if (!value) return field.empty();
  if (const auto* d = std::get_if<double>(value)) {
    if (!std::isfinite(*d)) return field.empty();
    const std::string text(field);
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && back == *d;
  }
  if (const auto* s = std::get_if<std::string>(value)) return field == *s;
  if (const auto* u = std::get_if<uint64_t>(value)) return whole_number_is(field, *u);
  const auto& bins = std::get<std::vector<uint64_t>>(*value);
  size_t start = 0;
  for (size_t k = 0; k < bins.size(); ++k) {
    const size_t end = k + 1 < bins.size() ? field.find(' ', start) : field.size();
    if (end == std::string_view::npos || !whole_number_is(field.substr(start, end - start), bins[k])) return false;
    start = end + 1;
  }
  return !bins.empty() || field.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto names = qv::doc::measurement_data_points();
  std::vector<qv::doc::MeasurementLogRow> rows(take<uint8_t>(data, size) % 8);
  for (qv::doc::MeasurementLogRow& row : rows) {
    row.id = take<uint16_t>(data, size);
    for (uint8_t n = take<uint8_t>(data, size) % 8; n > 0; --n) {
      // Now and then a name outside the fixed list, which is no column.
      const uint8_t pick = take<uint8_t>(data, size);
      const std::string key = pick % (names.size() + 1) < names.size() ? std::string(names[pick % (names.size() + 1)]) : "other";
      switch (take<uint8_t>(data, size) % 4) {
        case 0: row.values[key] = take<double>(data, size); break;
        case 1: {
          std::string text;
          for (uint8_t len = take<uint8_t>(data, size) % 24; len > 0 && size > 0; --len) text += static_cast<char>(take<uint8_t>(data, size));
          row.values[key] = std::move(text);
          break;
        }
        case 2: {
          std::vector<uint64_t> bins(take<uint8_t>(data, size) % 5);
          for (uint64_t& b : bins) b = take<uint64_t>(data, size);
          row.values[key] = std::move(bins);
          break;
        }
        default: row.values[key] = take<uint64_t>(data, size); break;
      }
    }
  }

  const std::string csv = qv::commands::measurement_log_csv(rows);
  bool ok = false;
  const auto records = read_records(csv, ok);
  if (!ok || records.size() != rows.size() + 1) std::abort();
  const std::vector<std::string_view> columns = qv::doc::log_column_keys(rows);
  // Without columns every record is one empty line.
  const size_t width = columns.empty() ? 1 : columns.size();
  for (const auto& record : records)
    if (record.size() != width) std::abort();
  const auto labelled = qv::doc::labelled_measurement_data_points();
  for (size_t c = 0; c < columns.size(); ++c)
    if (records[0][c] != labelled[*qv::doc::measurement_column_index(columns[c])].label) std::abort();
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < columns.size(); ++c) {
      const auto it = rows[r].values.find(columns[c]);
      if (!field_reads_back(records[r + 1][c], it == rows[r].values.end() ? nullptr : &it->second)) std::abort();
    }
  return 0;
}
