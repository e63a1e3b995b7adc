// Data sets in and out of files: a delimited table read into the document's data sets, and one flattened
// file written per data set.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/text.hpp"
#include "commands/variables/data_sets.hpp"
#include "commands/variables/variables_cmds.hpp"
#include "doc/slices.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/unrecorded_edits.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/linked_file_read.hpp"
#include "io/open_save.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

const json* key(const json& o, std::string_view k) { return CommandParams{{}, &o}.get(k); }

// A line of nothing but white space counts as blank. The import relies on this to skip empty rows
// and to recognise an untitled name column.
bool blank(std::string_view line) { return base::trim_unicode_space(line).empty(); }

// Trimmed and compared in lower case, so " TRUE " shows the layer. Whatever is not in this list,
// an empty cell included, hides it.
bool visible_cell(std::string_view cell) {
  const std::string v = base::ascii_lower(base::trim_unicode_space(cell));
  return v == "1" || v == "on" || v == "yes" || v == "true" || v == "visible";
}

// The lines of the text, a carriage return before a line feed belonging to the break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The test is <= so that the piece after the last line feed is kept too: "a\n" gives "a" and "",
  // and an empty text gives one empty line. The views point into the caller's text, which must
  // outlive them.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The first code point of the delimiter parameter; a comma without one.
std::string delimiter_of(const json& params) {
  const std::string* d = string_member(params, "delimiter");
  if (!d || d->empty()) return ",";
  // At least one byte is taken, so the result is never empty; a tab followed by other characters
  // gives just the tab.
  return d->substr(0, std::max<size_t>(1, base::utf8_sequence_length(*d)));
}

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, since an empty one matches everywhere and the
// loop would not end.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

}  // namespace

// The whole table is parsed into a local list before anything is stored, so a failed read, bad
// UTF-8 or an empty table leaves the document's data sets as they were.
CommandResult import_data_sets(Engine& engine, const json& params) {
  constexpr std::string_view kId = "file.import.variableDataSets";
  const std::string* path = string_member(params, "path");
  if (!path) return command_error(CommandError::invalid_params(kId, "need `path`"));
  const std::string delimiter = delimiter_of(params);
  auto bytes = io::read_linked_file(*path);
  if (!bytes) return command_error(CommandError::failed(fmt::format("read `{}`: {}", *path, bytes.error())));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!base::is_valid_utf8(text))
    return command_error(CommandError::failed(fmt::format("read `{}`: stream did not contain valid UTF-8", *path)));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<doc::VariableDef> defs = slot->document->variables.defs;

  const auto lines = lines_of(text);
  // The first line that is not blank is the header; the same iterator then walks on through the
  // rows.
  auto line = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !blank(l); });
  if (line == lines.end()) return command_error(CommandError::invalid_params(kId, "empty CSV"));
  const std::vector<std::string> header = split_delimited_line(*line, delimiter);
  // Reading the first cell needs no check because splitting a line gives at least one field. A
  // header ",Title" has a name column; "Title,Photo" has none, and its rows become "Data Set 1",
  // "Data Set 2" and so on.
  const bool name_column = blank(header[0]) || base::ascii_iequal(header[0], "dataset");
  std::vector<doc::DataSet> sets;
  uint64_t n = 0;
  for (++line; line != lines.end(); ++line) {
    if (blank(*line)) continue;
    // Named rows are counted as well: with the names "A", "" and "C", the second set is called
    // "Data Set 2".
    ++n;
    const std::vector<std::string> fields = split_delimited_line(*line, delimiter);
    doc::DataSet set;
    set.name = name_column && !blank(fields[0]) ? fields[0] : fmt::format("Data Set {}", n);
    // The loop stops at the shorter of header and row. Cells past the header are dropped, and a
    // short row simply has no value for the remaining variables.
    for (size_t c = name_column ? 1 : 0; c < header.size() && c < fields.size(); ++c) {
      // Names must match exactly, with case and spaces; a column that names no variable is
      // ignored.
      const auto def = std::find_if(defs.begin(), defs.end(), [&](const doc::VariableDef& d) { return d.name == header[c]; });
      if (def == defs.end()) continue;
      // The definition decides the kind of value stored, which is what lets the value pass the
      // kind check in apply_data_set later.
      if (std::holds_alternative<doc::VarKind::Visibility>(def->kind.value))
        set.values.push_back({header[c], {doc::VarValue::Visibility{visible_cell(fields[c])}}});
      else if (std::holds_alternative<doc::VarKind::TextReplacement>(def->kind.value))
        set.values.push_back({header[c], {doc::VarValue::Text{fields[c]}}});
      else
        set.values.push_back({header[c], {doc::VarValue::Pixels{fields[c]}}});
    }
    sets.push_back(std::move(set));
  }
  const size_t count = sets.size();
  if (auto r = edit::store_data_sets(engine, std::move(sets), false); !r) return command_error(r.error());
  return CommandValue(json{{"imported", count}});
}

namespace {

constexpr std::string_view kExportDataSets = "file.export.dataSetsAsFiles";

// The data sets an export writes, each with its path: the naming pattern filled in, one file name
// (never a separator or ".."), two sets of one name "_2", "_3", … instead of one over the other.
base::expected<std::vector<std::pair<const doc::DataSet*, std::string>>, CommandError> plan_data_set_files(
    const doc::Document& document, const json& params) {
  const std::string* dir = string_member(params, "dir");
  if (!dir) return base::unexpected(CommandError::invalid_params(kExportDataSets, "need `dir`"));
  const std::string* format_v = string_member(params, "format");
  const std::string format = format_v ? *format_v : "png";
  // The format goes into the path unsanitized, so it has to be a plain extension before any path
  // is built.
  if (!edit::is_plain_extension(format))
    return base::unexpected(
        CommandError::invalid_params(kExportDataSets, fmt::format("`{}` is no file extension", format)));
  const auto& vars = document.variables;

  std::vector<const doc::DataSet*> chosen;
  const json* names = key(params, "dataSets");
  if (names && names->is_array()) {
    std::set<std::string> wanted;
    for (const json& v : *names)
      if (v.is_string()) wanted.insert(v.get<std::string>());
    // Walking the document's sets keeps their order, whatever order the request names them in.
    // Unknown names are ignored, and an empty array selects nothing, which ends in the error
    // below.
    for (const doc::DataSet& s : vars.data_sets)
      if (wanted.contains(s.name)) chosen.push_back(&s);
  } else {
    for (const doc::DataSet& s : vars.data_sets) chosen.push_back(&s);
  }
  if (chosen.empty())
    return base::unexpected(CommandError::invalid_params(kExportDataSets, "no data sets to export"));
  const std::string* naming_v = string_member(params, "naming");
  const std::string naming = naming_v ? *naming_v : "{name}";
  const std::string stem = edit::file_stem(document.name);
  std::vector<std::pair<const doc::DataSet*, std::string>> out;
  edit::UniqueFileStems stems;
  uint64_t i = 0;
  for (const doc::DataSet* set : chosen) {
    ++i;
    std::string base = naming;
    replace_all(base, "{name}", doc::slice_file_stem(set->name));
    // The index counts the chosen sets, not their places in the document: exporting only the
    // second and fifth gives 001 and 002.
    replace_all(base, "{index}", fmt::format("{:03}", i));
    replace_all(base, "{document}", stem);
    // Sanitizing comes after the placeholders are filled, so it covers the pattern and the
    // document name too, and uniqueness is judged on the name really used.
    out.emplace_back(set, *dir + "/" + stems.take(edit::sanitize_file_name(base)) + "." + format);
  }
  return out;
}

}  // namespace

// Uses the same plan as the export, so both give the same paths for the same document and
// parameters. A plan that fails gives an empty list here, while the export reports the error.
std::vector<std::string> data_set_files_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  auto plan = plan_data_set_files(*slot->document, params);
  std::vector<std::string> out;
  if (plan)
    for (const auto& file : *plan) out.push_back(file.second);
  return out;
}

CommandResult export_data_sets(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const DocumentPtr held = slot->document;
  auto plan = plan_data_set_files(*held, params);
  if (!plan) return command_error(std::move(plan.error()));
  // Dereferenced without a check because planning has already failed if `dir` is absent.
  const std::string& dir = *string_member(params, "dir");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return command_error(CommandError::failed(fmt::format("mkdir `{}`: {}", dir, ec.message())));
  json files = json::array();
  for (const auto& [set, path] : *plan) {
    // Each set starts from a fresh copy, so values from one set do not leak into the next and the
    // open document stays unchanged. An error stops the loop, but files already written remain.
    doc::Document copy = *held;
    if (auto r = apply_data_set(copy, held->variables.defs, set->values); !r) return command_error(r.error());
    auto saved = io::save_document(copy, path);
    if (!saved)
      return command_error(edit::export_file_error(path, saved.error().text()));
    if (auto w = edit::save_bytes_atomic(path, saved->bytes); !w) return command_error(w.error());
    files.push_back(path);
  }
  // Counted before the list is moved into the result, where it would already be empty.
  const size_t count = files.size();
  return CommandValue(json{{"files", std::move(files)}, {"count", count}});
}

}  // namespace qv::commands
