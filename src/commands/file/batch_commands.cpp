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
#include "commands/file/output_names.hpp"
#include "doc/tree.hpp"
#include "edit/documents/open.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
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

// The key two paths compare under: the path with links and "." or ".." resolved as far as it exists (so
// an output folder that is a link to the input folder, or "in/./x.png", still names the input), in
// lower case as output names are compared.
std::string path_key(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(std::string(path)), ec);
  if (ec) p = std::filesystem::path(std::string(path)).lexically_normal();
  return lower_case_name(p.generic_string());
}

// Runs a command on the throw-away engine and waits for a job it starts.
base::expected<void, CommandError> run_and_wait(Engine& engine, std::string_view id, json params) {
  CommandResult r = execute_command_and_wait(engine, id, std::move(params));
  if (!r) return base::unexpected(std::move(r.error()));
  return {};
}

CommandResult json_or_error(base::expected<json, CommandError> r) {
  if (!r) return command_error(std::move(r.error()));
  return std::move(*r);
}

// One folder command's run: read on the dispatcher's thread, worked through on a job's thread when the
// dispatcher allows one.
CommandResult run_folder_command(Engine& engine, std::string label, BatchRun run, BatchStep step) {
  if (!engine.allow_background) return json_or_error(process_batch_files(run, step, nullptr));
  JobStart start;
  start.label = std::move(label);
  start.on_active_document = false;
  start.params = json{{"files", run.inputs.size()}, {"output", run.output}};
  start.work = [run = std::move(run), step = std::move(step)](JobProgress& progress) -> JobMessage {
    auto out = process_batch_files(run, step, &progress);
    if (!out) return base::unexpected(std::move(out.error()));
    return JobOutput::make(std::move(*out));
  };
  start.apply = typed_job_apply<json>([](Engine&, json result) -> CommandResult { return result; });
  return start_job(engine, std::move(start));
}

}  // namespace

std::string batch_output_path(std::string_view input, std::string_view output_folder,
                              std::string_view format) {
  std::string extension;
  if (format == "same") {
    const std::string_view name = edit::last_path_component(input);
    const size_t dot = name.rfind('.');
    extension = dot == std::string_view::npos ? std::string("png") : ascii_lower(name.substr(dot + 1));
  } else {
    const size_t first = format.find_first_not_of('.');
    extension = first == std::string_view::npos ? std::string() : ascii_lower(format.substr(first));
  }
  return edit::join_output_path(output_folder, edit::file_stem(input) + "." + extension);
}

namespace {

// One input's way through a run: checked in order, worked on (opened, stepped, encoded) alongside other
// inputs, then written and recorded in order.
struct FileWork {
  size_t index = 0;
  std::string output;
  std::optional<std::string> error;  // the input's record
  std::vector<uint8_t> encoded;
  uint64_t held = 0;  // memory the run counted for this input
};

// Opens, steps and encodes one input; its record when any of that fails.
void work_on_file(const BatchRun& run, const BatchStep& step, const std::string& input, FileWork& work,
                  std::atomic<uint64_t>& largest) {
  auto bytes = edit::read_file_bytes(input);
  if (!bytes) {
    work.error = bytes.error().text();
    return;
  }
  auto document = edit::open_document_file(std::string(edit::last_path_component(input)), *bytes);
  if (!document) {
    work.error = document.error().text();
    return;
  }
  std::vector<uint8_t>().swap(*bytes);
  const uint64_t pixels = uint64_t{document->width} * document->height;
  const uint64_t size = pixels * raster::bytes_per_pixel(doc::layer_pixel_format(*document));
  for (uint64_t seen = largest.load(); size > seen && !largest.compare_exchange_weak(seen, size);) {
  }
  Engine scratch = new_engine(run.catalogue);
  scratch.color_settings = run.color_settings;
  scratch.color_settings.ask_on_open_mismatch = scratch.color_settings.ask_on_missing = false;
  (void)edit::adopt_opened_document(scratch, std::move(*document), input);
  if (auto stepped = step(scratch); !stepped) {
    work.error = stepped.error().text();
  } else if (const DocumentSlot* active = active_slot(scratch); !active) {
    work.error = CommandError::no_active_document().text();
  } else if (auto encoded = edit::encode_document_for_path(*active->document, work.output, run.quality); !encoded) {
    work.error = encoded.error().text();
  } else {
    work.encoded = std::move(encoded->bytes);
  }
}

}  // namespace

base::expected<json, CommandError> process_batch_files(const BatchRun& run, const BatchStep& step,
                                                       JobProgress* progress) {
  json files = json::array();
  json errors = json::array();
  // Written names are read while choosing inputs and changed while recording results, which run side by
  // side on different inputs.
  std::mutex names_mutex;
  WrittenNames written;
  // Which input each path names, so that no result is saved over an input of the same run (a result
  // replacing its own input is the one exception: that input has been read by then).
  std::unordered_map<std::string, std::string> input_keys;
  for (const std::string& input : run.inputs) input_keys.emplace(path_key(input), input);
  const size_t total = run.inputs.size();
  const auto report = [&](size_t done) {
    if (progress)
      report_job_progress(*progress, total ? float(done) / float(total) : 1.0f,
                          fmt::format("{} of {} files", done, total));
  };
  const auto cancelled = [&] { return progress && progress->cancelled(); };
  const auto name_taken = [&](const std::string& output) {
    const std::lock_guard lock(names_mutex);
    return check_output_name(written, output);
  };
  report(0);
  // Inputs in flight at once: the run's limit, and no more than about a quarter of the free memory
  // holds (each input's document, its decoded picture and its export picture, sized by the largest
  // document the run has opened). Until one input has been opened the size is unknown, so the first goes
  // alone; the count is chosen again for each group of inputs.
  const uint64_t budget = base::available_memory_bytes() / 4;
  std::atomic<uint64_t> largest{0};
  std::atomic<bool> stopped{false};  // cancelled: set by the first and the last stage
  for (size_t next = 0; next < total && !stopped;) {
    const uint64_t each = largest.load() * 3;
    const size_t tokens =
        each == 0 ? 1 : static_cast<size_t>(std::clamp<uint64_t>(budget / each, 1, std::max<size_t>(run.concurrency, 1)));
    const size_t end = each == 0 ? next + 1 : std::min(total, next + 8 * tokens);
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, std::shared_ptr<FileWork>>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& fc) -> std::shared_ptr<FileWork> {
              if (next == end || stopped || cancelled()) {
                if (next != end) stopped = true;
                fc.stop();
                return nullptr;
              }
              auto work = std::make_shared<FileWork>();
              work->index = next++;
              const std::string& input = run.inputs[work->index];
              work->output = batch_output_path(input, run.output, run.format);
              const auto other = input_keys.find(path_key(work->output));
              if (auto taken = name_taken(work->output); !taken)
                work->error = std::move(taken.error());
              else if (other != input_keys.end() && other->second != input)
                work->error = fmt::format("not written: {} is another input of this run", work->output);
              return work;
            }) &
            tbb::make_filter<std::shared_ptr<FileWork>, std::shared_ptr<FileWork>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<FileWork> work) {
                  if (!work->error && !cancelled()) work_on_file(run, step, run.inputs[work->index], *work, largest);
                  return work;
                }) &
            tbb::make_filter<std::shared_ptr<FileWork>, void>(
                tbb::filter_mode::serial_in_order, [&](std::shared_ptr<FileWork> work) {
                  if (stopped || cancelled()) {
                    stopped = true;
                    return;
                  }
                  const std::string& input = run.inputs[work->index];
                  // An earlier input of the run may have claimed the name while this one was worked on.
                  if (!work->error)
                    if (auto taken = name_taken(work->output); !taken) work->error = std::move(taken.error());
                  if (!work->error)
                    if (auto saved = edit::save_bytes_atomic(work->output, work->encoded); !saved)
                      work->error = saved.error().text();
                  if (work->error) {
                    errors.push_back(json{{"error", std::move(*work->error)}, {"file", input}});
                  } else {
                    const std::lock_guard lock(names_mutex);
                    record_output_name(written, work->output, input);
                    files.push_back(work->output);
                  }
                  report(work->index + 1);
                }));
    next = std::max(next, end);
  }
  if (stopped) return base::unexpected(CommandError::cancelled());
  return json{{"errors", std::move(errors)}, {"files", std::move(files)}};
}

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
  BatchStep step = [action = std::move(*action)](Engine& scratch) -> base::expected<void, CommandError> {
    for (const ActionStep& s : action)
      if (auto done = run_and_wait(scratch, s.first, s.second); !done) return done;
    return {};
  };
  return run_folder_command(engine, "Batch", std::move(run), std::move(step));
}

CommandResult run_image_processor(Engine& engine, const json& params) {
  const CommandParams args{{}, &params};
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
  const bool to_srgb = bool_or(args, "convertToSrgb", false);
  run.quality = finite_number(args.get("quality")).value_or(8.0);
  // Its steps change only the file's own document, so files are worked on side by side.
  run.concurrency = static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  std::optional<json> fit;
  if (width || height)
    fit = json{{"dontEnlarge", true}, {"height", height.value_or(1e9)}, {"width", width.value_or(1e9)}};
  BatchStep step = [to_srgb, fit](Engine& scratch) -> base::expected<void, CommandError> {
    const DocumentSlot* slot = active_slot(scratch);
    if (to_srgb && slot && slot->document->mode != raster::ColorMode::Rgb)
      if (auto done = run_and_wait(scratch, "image.mode.rgb", json::object()); !done) return done;
    if (fit) {
      CommandResult r = run_fit_image(scratch, *fit);
      if (!r) return base::unexpected(std::move(r.error()));
    }
    return {};
  };
  return run_folder_command(engine, "Image Processor", std::move(run), std::move(step));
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
  const CommandParams args{{}, &params};
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const double W = slot->document->width, H = slot->document->height;
  const double w = finite_number(args.get("width")).value_or(W);
  const double h = finite_number(args.get("height")).value_or(H);
  const double by_width = std::max(w, 1.0) / W, by_height = std::max(h, 1.0) / H;
  const double scale = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
  const json unchanged{
      {"changed", false}, {"height", slot->document->height}, {"width", slot->document->width}};
  if (scale > 1 && bool_or(args, "dontEnlarge", false)) return unchanged;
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
