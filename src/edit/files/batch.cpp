// The file-by-file runner: inputs checked and named in order, opened, stepped and encoded side by side
// within a memory budget, then written and recorded in order.
#include "edit/files/batch.hpp"

#include <fmt/format.h>

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/memory.hpp"
#include "base/messages.hpp"
#include "base/os.hpp"
#include "doc/tree.hpp"
#include "edit/documents/open.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/output_names.hpp"
#include "edit/files/recorded_saves.hpp"
#include "edit/files/services.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

CommandResult json_or_error(base::expected<json, CommandError> r) {
  if (!r) return command_error(std::move(r.error()));
  return std::move(*r);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The key two paths compare under: the path with links and "." or ".." resolved as far as it exists (so
// an output folder that is a link to the input folder, or "in/./x.png", still names the input), in
// lower case as output names are compared.
std::string path_key(std::string_view path) {
  return lower_case_name(base::resolved_path(path));
}

}  // namespace

std::string batch_output_path(std::string_view input, std::string_view output_folder,
                              std::string_view format) {
  std::string extension;
  if (format == "same") {
    const std::string_view name = last_path_component(input);
    const size_t dot = name.rfind('.');
    extension = dot == std::string_view::npos ? std::string("png") : ascii_lower(name.substr(dot + 1));
  } else {
    const size_t first = format.find_first_not_of('.');
    extension = first == std::string_view::npos ? std::string() : ascii_lower(format.substr(first));
  }
  return join_output_path(output_folder, file_stem(input) + "." + extension);
}

std::vector<std::string> batch_output_paths(const BatchRun& run, std::string_view input) {
  if (run.step_saves.empty()) return {batch_output_path(input, run.output, run.format)};
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& recorded : run.step_saves) {
    std::string path = replayed_save_path(input, recorded, run.output);
    if (seen.insert(path_key(path)).second) out.push_back(std::move(path));
  }
  return out;
}

std::vector<std::string> batch_replaced_outputs(const BatchRun& run) {
  std::unordered_map<std::string, std::string> input_keys;
  for (const std::string& input : run.inputs) input_keys.emplace(path_key(input), input);
  std::vector<std::string> replaced;
  std::unordered_set<std::string> seen;
  for (const std::string& input : run.inputs)
    for (const std::string& output : batch_output_paths(run, input)) {
      const std::string key = path_key(output);
      // A result aimed at another input is never written, and so claims no name.
      const auto other = input_keys.find(key);
      if (other != input_keys.end() && other->second != input) continue;
      if (!seen.insert(key).second) continue;
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(output, ec))) replaced.push_back(output);
    }
  return replaced;
}

std::vector<std::string> batch_replaced_outputs(const json& params, std::string_view command,
                                                std::string_view default_format) {
  auto inputs = batch_input_files(params, command);
  auto output = required_str_param(params, "output", command);
  if (!inputs || !output) return {};
  BatchRun run;
  run.inputs = std::move(*inputs);
  run.output = std::move(*output);
  const auto format = params.find("format");
  run.format = format != params.end() && format->is_string() ? format->get<std::string>() : std::string(default_format);
  run.step_saves = recorded_save_paths(params);
  return batch_replaced_outputs(run);
}

namespace {

// One input's way through a run: checked in order, worked on (opened, stepped, encoded) alongside other
// inputs, then written and recorded in order.
struct FileWork {
  size_t index = 0;
  std::vector<std::string> outputs;  // one for the run's own save; the step's saves when it saves
  std::optional<std::string> error;  // the input's record
  std::vector<uint8_t> encoded;
  uint64_t held = 0;  // memory the run counted for this input
};

// Opens, steps and encodes one input; its record when any of that fails.
void work_on_file(const BatchRun& run, const BatchStep& step, const std::string& input, FileWork& work,
                  std::atomic<uint64_t>& largest) {
  const io::LinkedFileRootScope confined(run.linked_root);
  auto bytes = read_file_bytes(input);
  if (!bytes) {
    work.error = bytes.error().text();
    return;
  }
  auto document = open_document_file(std::string(last_path_component(input)), *bytes, run.raw);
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
  (void)adopt_opened_document(scratch, std::move(*document), input);
  if (auto stepped = step(scratch); !stepped) {
    work.error = stepped.error().text();
  } else if (!run.step_saves.empty()) {
    // The step's own saves wrote the input's results.
  } else if (const DocumentSlot* active = active_slot(scratch); !active) {
    work.error = CommandError::no_active_document().text();
  } else if (auto encoded = encode_document_for_path(*active->document, work.outputs.front(), run.quality);
             !encoded) {
    work.error = encoded.error().text();
  } else {
    work.encoded = std::move(encoded->bytes);
  }
}

}  // namespace

base::expected<json, CommandError> run_batch_over_files(const BatchRun& run, const BatchStep& step,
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
                          base::compose(base::msg::kFilesDone,
                                        {{"done", std::to_string(done)}, {"total", std::to_string(total)}}));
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
  // A step that saves writes as it runs, so its inputs go one at a time and their names are claimed in
  // order before the next is worked on.
  const size_t limit = run.step_saves.empty() ? std::max<size_t>(run.concurrency, 1) : 1;
  for (size_t next = 0; next < total && !stopped;) {
    const uint64_t each = largest.load() * 3;
    const size_t tokens = each == 0 ? 1 : static_cast<size_t>(std::clamp<uint64_t>(budget / each, 1, limit));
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
              work->outputs = batch_output_paths(run, input);
              for (const std::string& output : work->outputs) {
                const auto other = input_keys.find(path_key(output));
                if (auto taken = name_taken(output); !taken)
                  work->error = std::move(taken.error());
                else if (other != input_keys.end() && other->second != input)
                  work->error = fmt::format("not written: {} is another input of this run", output);
                if (work->error) break;
              }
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
                  // An earlier input of the run may have claimed the name while this one was worked on
                  // (the step's own saves run one input at a time, so none can have).
                  if (!work->error && run.step_saves.empty()) {
                    if (auto taken = name_taken(work->outputs.front()); !taken) work->error = std::move(taken.error());
                    if (!work->error)
                      if (auto saved = save_bytes_atomic(work->outputs.front(), work->encoded); !saved)
                        work->error = saved.error().text();
                  }
                  if (work->error) {
                    errors.push_back(json{{"error", std::move(*work->error)}, {"file", input}});
                  } else {
                    const std::lock_guard lock(names_mutex);
                    for (const std::string& output : work->outputs) {
                      record_output_name(written, output, input);
                      files.push_back(output);
                    }
                  }
                  report(work->index + 1);
                }));
    next = std::max(next, end);
  }
  if (stopped) return base::unexpected(CommandError::cancelled());
  return json{{"errors", std::move(errors)}, {"files", std::move(files)}};
}

// One folder command's run: read on the dispatcher's thread, worked through on a job's thread when the
// dispatcher allows one.
CommandResult run_batch_command(Engine& engine, std::string label, BatchRun run, BatchStep step) {
  run.linked_root = io::current_linked_file_root();
  run.raw = raw_open_settings(engine.preferences.raw_defaults);
  if (!engine.allow_background) return json_or_error(run_batch_over_files(run, step, nullptr));
  JobStart start;
  start.label = std::move(label);
  start.on_active_document = false;
  start.params = json{{"files", run.inputs.size()}, {"output", run.output}};
  start.work = [run = std::move(run), step = std::move(step)](JobProgress& progress) -> JobMessage {
    auto out = run_batch_over_files(run, step, &progress);
    if (!out) return base::unexpected(std::move(out.error()));
    return JobOutput::make(std::move(*out));
  };
  start.apply = typed_job_apply<json>([](Engine&, json result) -> CommandResult { return result; });
  return start_job(engine, std::move(start));
}

}  // namespace qv::edit
