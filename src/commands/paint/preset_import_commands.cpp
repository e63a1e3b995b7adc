// The brush and gradient import commands and their shared input and group parameters.
#include "commands/paint/preset_import_commands.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "base/os.hpp"
#include "base/text.hpp"
#include "edit/files/helpers.hpp"
#include "engine/params.hpp"
#include "paint/brush_library.hpp"
#include "paint/gray_tile.hpp"
#include "presets/grd.hpp"
#include "presets/grd_import.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using engine::Engine;
using nlohmann::json;

namespace {

// Imports brush and gradient library files in two stages: input, group name and file contents are
// worked out first, and the engine's lists change only once all of that has succeeded. Both
// commands share the readers for the file and the group. Brushes split the stages into a job body
// that sees only parameters and progress, and an apply step that edits the engine, so the first
// can run as a background job. Gradients go through both stages within one call.
constexpr std::string_view kAbrId = "brush.presets.importAbr";
constexpr std::string_view kGrdId = "gradient.presets.importGrd";
// The padded base64 text of kMaxPresetFileBytes is one character shorter.
constexpr size_t kMaxPresetDataChars = 715827885;

// An import's switches, read before the file: one that is not a boolean is refused with nothing imported.
struct ImportFlags {
  bool replace = true;  // the group's earlier imports go
  bool select = false;  // the first imported brush becomes the brush (brushes only)
};

base::expected<ImportFlags, CommandError> import_flags(const json& params, std::string_view id) {
  ImportFlags flags;
  // "select" is read for brushes alone; in a gradient import it is not looked at, so even a wrong
  // type there is not refused.
  const bool brushes = id == kAbrId;
  if (auto refused = engine::read_flags({id, &params}, {{"replace", &flags.replace}}))
    return base::unexpected(std::move(*refused));
  if (brushes)
    if (auto refused = engine::read_flags({id, &params}, {{"select", &flags.select}}))
      return base::unexpected(std::move(*refused));
  return flags;
}

}  // namespace

// "data" wins when both keys are given, and a bad "data" is an error, with no falling back to
// "path". Wrong input is reported as invalid parameters, a file that cannot be read as a failed
// command.
base::expected<PresetFileInput, CommandError> read_file_param(const json& params, std::string_view id,
                                                               std::string_view what) {
  const auto invalid = [id](std::string m) { return base::unexpected(CommandError::invalid_params(id, m)); };
  if (params.is_object())
    if (auto data = params.find("data"); data != params.end()) {
      if (!data->is_string()) return invalid("`data` must be a base64 string");
      const std::string& text = data->get_ref<const std::string&>();
      // Tested before decoding, so an oversized text costs no further memory. The limit of
      // 536870912 bytes is 178956970 groups of three plus two bytes, so 178956971 groups of four
      // characters, or 715827884, which still passes.
      if (text.size() >= kMaxPresetDataChars) return invalid("`data` is too large");
      auto bytes = paint::base64_decode(text);
      if (!bytes) return invalid("`data` is not valid base64");
      // The empty name makes preset_group_param use its fallback unless "group" is given.
      return PresetFileInput{std::move(*bytes), {}};
    }
  // For parameters that are not an object this is end(), so the test below also covers them.
  const auto path_it = params.is_object() ? params.find("path") : params.end();
  if (path_it == params.end() || !path_it->is_string() ||
      base::trim_unicode_space(path_it->get_ref<const std::string&>()).empty())
    return invalid(fmt::format("give `path` ({}) or `data` (base64)", what));
  const std::string& path = path_it->get_ref<const std::string&>();
  std::error_code ec;
  // The error_code form reports a missing file as an error instead of throwing. Asking for the
  // size first lets the refusal name it without reading the file.
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return base::unexpected(CommandError::failed(fmt::format("{}: {}", path, ec.message())));
  if (size > kMaxPresetFileBytes) return invalid(fmt::format("{}: file too large ({} bytes)", path, size));
  // The limit is passed again because the file may have grown since its size was taken.
  auto bytes = base::read_regular_file(path, kMaxPresetFileBytes);
  if (!bytes) return base::unexpected(CommandError::failed(fmt::format("{}: {}", path, bytes.error().text)));
  // The stem can become the group name and so part of the JSON reply, which must be valid UTF-8 to
  // be serialised.
  return PresetFileInput{std::move(*bytes), base::utf8_lossy(edit::file_stem(path))};
}

base::expected<std::string, CommandError> preset_group_param(const json& params, std::string_view id,
                                                             const std::string& name, std::string_view fallback) {
  if (params.is_object())
    if (auto g = params.find("group"); g != params.end()) {
      // A value that is not a string is treated as blank text, so one test refuses both. The view
      // points into `params`, hence the copy on return.
      const std::string_view text = g->is_string() ? base::trim_unicode_space(g->get_ref<const std::string&>()) : "";
      if (text.empty()) return base::unexpected(CommandError::invalid_params(id, "`group` must be a non-empty string"));
      return std::string(text);
    }
  return name.empty() ? std::string(fallback) : name;
}

// Runs on a worker thread or directly, so it takes no engine. Cancelling is looked at after the
// file is read and again through the callback given to the importer.
base::expected<AbrImportOutcome, CommandError> abr_import_job_body(const json& params, engine::JobProgress& progress) {
  engine::report_job_progress(progress, 0.0f, "Importing brushes");
  auto input = read_file_param(params, kAbrId, ".abr file");
  if (!input) return base::unexpected(std::move(input.error()));
  auto group = preset_group_param(params, kAbrId, input->name, "Imported Brushes");
  if (!group) return base::unexpected(std::move(group.error()));
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  engine::report_job_progress(progress, 0.05f, "Importing brushes");
  // Reading the file counts as the first 5% and the importer's own 0..1 fills the rest: halfway
  // through, it reports 0.05 + 0.95 × 0.5 = 0.525.
  auto imported = presets::import_abr_brushes(
      input->bytes, *group, [&progress](float f) { engine::report_job_progress(progress, 0.05f + 0.95f * f, {}); },
      [&progress] { return progress.cancelled(); });
  if (!imported) {
    // A cancelled import also comes back as an error, so the flag is tested first; otherwise the
    // user's cancel would be reported as a bad file.
    if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
    return base::unexpected(CommandError::invalid_params(kAbrId, imported.error()));
  }
  return AbrImportOutcome{std::move(*group), std::move(*imported)};
}

json apply_abr_import(Engine& engine, ImportFlags flags, AbrImportOutcome outcome) {
  std::vector<paint::BrushPreset>& list = engine.brush_presets.presets;
  // Must come before the names are collected. Importing the same file again then frees its old
  // names, and "Round" stays "Round" instead of becoming "Round 2". Built-in presets stay even
  // when their group matches.
  if (flags.replace)
    std::erase_if(list, [&](const paint::BrushPreset& p) { return !p.builtin && p.group == outcome.group; });
  std::vector<std::string> taken;
  taken.reserve(list.size() + outcome.import.presets.size());
  for (const auto& p : list) taken.push_back(p.name);
  // Compares by the library's own matching rule, the one to keep to here, rather than by plain
  // equality.
  const auto is_taken = [&taken](std::string_view name) {
    return std::any_of(taken.begin(), taken.end(), [name](const std::string& t) { return paint::brush_names_match(t, name); });
  };
  json imported = json::array();
  for (paint::BrushPreset& p : outcome.import.presets) {
    if (is_taken(p.name)) {
      std::string candidate;
      // Counts up from 2 until a name is free: with "Round" and "Round 2" taken, the next is
      // "Round 3".
      for (uint64_t n = 2;; ++n)
        if (candidate = fmt::format("{} {}", p.name, n); !is_taken(candidate)) break;
      p.name = std::move(candidate);
    }
    // Added at once, so two brushes of the same name within one file are told apart as well.
    taken.push_back(p.name);
    imported.push_back(p.name);
    list.push_back(std::move(p));
  }
  engine.brush_presets.revision += 1;
  // Looked up by its final name, since the preset was moved into the list and may have been
  // renamed. An import without brushes leaves the current brush alone.
  if (flags.select && !imported.empty())
    if (const paint::BrushPreset* first = paint::find_preset_by_name(list, imported.front().get<std::string>()))
      engine.tool_settings.settings = paint::apply_brush_preset(first->brush, engine.tool_settings.settings);
  // Counted before the array is moved into the reply.
  const size_t count = imported.size();
  return json{{"count", count},
              {"group", std::move(outcome.group)},
              {"imported", std::move(imported)},
              {"version", outcome.import.version},
              {"warnings", std::move(outcome.import.notes)}};
}

// The switches are read before a job is started, so a wrong one is refused in the reply to the
// command itself.
CommandResult run_import_abr(Engine& engine, const json& params) {
  const auto flags = import_flags(params, kAbrId);
  if (!flags) return engine::command_error(flags.error());
  if (engine.allow_background) {
    engine::JobStart start;
    start.label = "Import Brushes";
    start.on_active_document = false;
    start.params = params;
    // The parameters are captured by value because the work may run after this call has returned
    // and the caller's object is gone.
    start.work = [params](engine::JobProgress& progress) -> engine::JobMessage {
      auto out = abr_import_job_body(params, progress);
      if (!out) return base::unexpected(std::move(out.error()));
      return engine::JobOutput::make(std::move(*out));
    };
    start.apply = engine::typed_job_apply<AbrImportOutcome>([flags = *flags](Engine& e, AbrImportOutcome outcome) -> CommandResult {
      return apply_abr_import(e, flags, std::move(outcome));
    });
    return engine::start_job(engine, std::move(start));
  }
  // Without background jobs the same two halves run in turn here, with a local progress object
  // that nothing else can cancel.
  engine::JobProgress progress;
  auto out = abr_import_job_body(params, progress);
  if (!out) return engine::command_error(std::move(out.error()));
  return apply_abr_import(engine, *flags, std::move(*out));
}

CommandResult run_import_grd(Engine& engine, const json& params) {
  const auto flags = import_flags(params, kGrdId);
  if (!flags) return engine::command_error(flags.error());
  auto input = read_file_param(params, kGrdId, ".grd file");
  if (!input) return engine::command_error(std::move(input.error()));
  auto group = preset_group_param(params, kGrdId, input->name, "Imported Gradients");
  if (!group) return engine::command_error(std::move(group.error()));
  auto gradients = presets::read_grd_file(input->bytes);
  if (!gradients)
    return engine::command_error(
        CommandError::invalid_params(kGrdId, "not a readable Dorarezoz gradient file: " + gradients.error().text()));
  auto converted = presets::gradient_presets_from_grd(*gradients);
  if (!converted) return engine::command_error(CommandError::invalid_params(kGrdId, converted.error()));
  // Reached only after the file has been read and converted, so a bad file cannot cost the user
  // the old group. With "replace" false, a second group of the same name is added beside the
  // first.
  if (flags->replace)
    std::erase_if(engine.gradient_library, [&](const doc::GradientPresetGroup& g) { return g.name == *group; });
  // The names are gathered before the presets are moved into the library. The group name is copied
  // there, as the reply still needs it.
  json names = json::array();
  for (const auto& p : converted->presets) names.push_back(p.name);
  engine.gradient_library.push_back({*group, std::move(converted->presets)});
  engine.preset_library_revision += 1;
  engine.prefs_revision += 1;
  const size_t count = names.size();
  return json{{"count", count},
              {"group", std::move(*group)},
              {"imported", std::move(names)},
              {"warnings", std::move(converted->warnings)}};
}

// The ids are the constants the handlers use in their error messages, so a row and its messages
// cannot drift apart.
std::vector<engine::CommandSpec> preset_import_command_specs() {
  std::vector<engine::CommandSpec> out;
  out.push_back({std::string(kAbrId), "Import Brushes\u2026", {},
                 R"({"path":".abr file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name),"select":bool=false (make the first imported preset current)})",
                 engine::always_available, run_import_abr, std::nullopt, true});
  out.push_back({std::string(kGrdId), "Import Gradients\u2026", {},
                 R"({"path":".grd file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name)})",
                 engine::always_available, run_import_grd, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
