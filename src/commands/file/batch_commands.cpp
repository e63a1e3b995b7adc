// Batch and Image Processor: every input file opened in a throw-away engine of its own, changed there by
// commands, and saved into the output folder; Fit Image and Conditional Mode Change, which act on the
// active document and serve as steps. The two folder commands run as a background job (files done of the
// total, cancellable between files) when the dispatcher allows one, else inline.
#include <fmt/format.h>

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/memory.hpp"
#include "commands/file/file_commands.hpp"
#include "doc/tree.hpp"
#include "edit/documents/open.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/recorded_saves.hpp"
#include "edit/files/services.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/file_parameters.hpp"
#include "engine/jobs.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kBatch = "file.automate.batch";
constexpr std::string_view kImageProcessor = "file.scripts.imageProcessor";
constexpr std::string_view kConditionalMode = "file.automate.conditionalModeChange";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<double> finite_number(const json* v) {
  const std::optional<double> d = json_number(v);
  return d && std::isfinite(*d) ? d : std::nullopt;
}

std::optional<std::string> text_member(const json& params, const char* key) {
  const json* v = CommandParams{{}, &params}.get(key);
  return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// Runs a command on the throw-away engine and waits for a job it starts.
base::expected<void, CommandError> run_and_wait(Engine& engine, std::string_view id, json params) {
  CommandResult r = execute_command_and_wait(engine, id, std::move(params));
  if (!r) return base::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

CommandResult run_batch(Engine& engine, const json& params) {
  const CommandParams args{{}, &params};
  const json* steps = args.get("steps");
  if (!steps) steps = args.get("action");
  if (!steps) return command_error(CommandError::invalid_params(kBatch, "missing \"steps\""));
  if (!steps->is_array())
    return command_error(CommandError::invalid_params(kBatch, "\"steps\" must be an array"));
  auto action = parse_action_steps(*steps, kBatch, StepReader::Batch);
  if (!action) return command_error(std::move(action.error()));
  for (const ActionStep& s : *action)
    if (!find_command_spec(*engine.catalogue, s.first))
      return command_error(
          CommandError::invalid_params(kBatch, fmt::format("unknown command `{}` in the action", s.first)));
  BatchRun run;
  auto inputs = edit::batch_input_files(params, kBatch);
  if (!inputs) return command_error(std::move(inputs.error()));
  auto output = edit::required_str_param(params, "output", kBatch);
  if (!output) return command_error(std::move(output.error()));
  run.catalogue = engine.catalogue;
  run.color_settings = engine.color_settings;
  run.inputs = std::move(*inputs);
  run.output = std::move(*output);
  run.format = text_member(params, "format").value_or("same");
  run.quality = edit::quality_param(params);
  run.step_saves = edit::recorded_save_paths(params);
  // A recorded save writes the file it names after the input, into the run's output folder, replacing
  // a file there only when the run may.
  BatchStep step = [action = std::move(*action), folder = run.output,
                    overwrite = overwrite_given(params)](Engine& scratch) -> base::expected<void, CommandError> {
    for (const ActionStep& s : action) {
      json step_params = s.second;
      if (const DocumentSlot* slot = active_slot(scratch); slot && edit::is_document_save_command(s.first)) {
        step_params = edit::replayed_save_params(s.second, *slot, folder);
        if (overwrite && step_params.is_object()) step_params["overwrite"] = true;
      }
      if (auto done = run_and_wait(scratch, s.first, std::move(step_params)); !done) return done;
    }
    return {};
  };
  return edit::run_batch_command(engine, "Batch", std::move(run), std::move(step));
}

CommandResult run_image_processor(Engine& engine, const json& params) {
  const CommandParams args{kImageProcessor, &params};
  auto inputs = edit::batch_input_files(params, kImageProcessor);
  if (!inputs) return command_error(std::move(inputs.error()));
  auto output = edit::required_str_param(params, "output", kImageProcessor);
  if (!output) return command_error(std::move(output.error()));
  BatchRun run;
  run.catalogue = engine.catalogue;
  run.color_settings = engine.color_settings;
  run.inputs = std::move(*inputs);
  run.output = std::move(*output);
  run.format = text_member(params, "format").value_or("jpg");
  const auto side = [&](const char* key) {
    const auto v = finite_number(args.get(key));
    return v && *v > 0 ? v : std::nullopt;
  };
  const std::optional<double> width = side("width"), height = side("height");
  const auto to_srgb_read = read_bool(args, "convertToSrgb", false);
  if (!to_srgb_read) return command_error(to_srgb_read.error());
  const bool to_srgb = *to_srgb_read;
  run.quality = finite_number(args.get("quality")).value_or(8.0);
  // Its steps change only the file's own document, so files are worked on side by side.
  run.concurrency = static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  std::optional<json> fit;
  if (width || height)
    fit = json{{"dontEnlarge", true}, {"height", height.value_or(1e9)}, {"width", width.value_or(1e9)}};
  BatchStep step = [to_srgb, fit](Engine& scratch) -> base::expected<void, CommandError> {
    const DocumentSlot* slot = active_slot(scratch);
    if (to_srgb && slot) {
      // Into RGB first (a CMYK, Lab or grey file), then its colours converted from whatever RGB space it
      // holds (a raw file's ProPhoto, the working space) into sRGB and tagged so, with the rendering
      // intent and black-point setting of the colour settings.
      if (slot->document->mode != raster::ColorMode::Rgb)
        if (auto done = run_and_wait(scratch, "image.mode.rgb", json::object()); !done) return done;
      if (auto done = run_and_wait(scratch, "edit.convertToProfile", json{{"profile", "srgb"}}); !done) return done;
    }
    if (fit) {
      CommandResult r = run_fit_image(scratch, *fit);
      if (!r) return base::unexpected(std::move(r.error()));
    }
    return {};
  };
  return edit::run_batch_command(engine, "Image Processor", std::move(run), std::move(step));
}

CommandResult run_conditional_mode_change(Engine& engine, const json& params) {
  const CommandParams args{{}, &params};
  auto to = edit::required_str_param(params, "to", kConditionalMode);
  if (!to) return command_error(std::move(to.error()));
  std::string target = ascii_lower(*to);
  if (target == "gray") target = "grayscale";
  if (target != "rgb" && target != "grayscale" && target != "cmyk" && target != "lab")
    return command_error(CommandError::invalid_params(
        kConditionalMode, fmt::format("unsupported target mode \"{}\" (rgb, grayscale, cmyk, lab)", target)));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::string current = ascii_lower(raster::color_mode_name(slot->document->mode));
  std::vector<std::string> from;
  const json* f = args.get("from");
  if (f && f->is_string()) {
    from.push_back(ascii_lower(f->get<std::string>()));
  } else if (f && f->is_array()) {
    for (const json& e : *f)
      if (e.is_string()) from.push_back(ascii_lower(e.get<std::string>()));
  } else {
    from.push_back("any");
  }
  const bool listed =
      std::ranges::any_of(from, [&](const std::string& m) { return m == "any" || m == current; });
  if (current == target || !listed) return json{{"changed", false}, {"mode", current}};
  if (auto done = run_and_wait(engine, "image.mode." + target, json::object()); !done)
    return command_error(std::move(done.error()));
  return json{{"changed", true}, {"mode", target}};
}

CommandResult run_fit_image(Engine& engine, const json& params) {
  const CommandParams args{"file.automate.fitImage", &params};
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const double W = slot->document->width, H = slot->document->height;
  const double w = finite_number(args.get("width")).value_or(W);
  const double h = finite_number(args.get("height")).value_or(H);
  const double by_width = std::max(w, 1.0) / W, by_height = std::max(h, 1.0) / H;
  const double scale = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
  const json unchanged{
      {"changed", false}, {"height", slot->document->height}, {"width", slot->document->width}};
  const auto dont_enlarge = read_bool(args, "dontEnlarge", false);
  if (!dont_enlarge) return command_error(dont_enlarge.error());
  if (scale > 1 && *dont_enlarge) return unchanged;
  // The image-size command refuses a size it cannot make (a box far beyond any canvas included).
  const double nw = std::clamp(std::round(scale * W), 1.0, 1e15),
               nh = std::clamp(std::round(scale * H), 1.0, 1e15);
  if (nw == W && nh == H) return unchanged;
  json size{{"height", static_cast<uint64_t>(nh)},
            {"resample", text_member(params, "resample").value_or("bicubic")},
            {"width", static_cast<uint64_t>(nw)}};
  if (auto done = run_and_wait(engine, "image.imageSize", std::move(size)); !done)
    return command_error(std::move(done.error()));
  return json{{"changed", true}, {"height", static_cast<uint64_t>(nh)}, {"width", static_cast<uint64_t>(nw)}};
}

}  // namespace qv::commands
