// Running commands over files: every input opened in a throw-away engine of its own, changed there by a
// step, and saved into an output folder, results written and recorded in input order. Batch, Image
// Processor and the Lens Correction batch share it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "io/camera_raw_import.hpp"
#include "io/linked_file_read.hpp"
#include "prefs/color_settings.hpp"

namespace qv::engine {
struct Engine;
class JobProgress;
}  // namespace qv::engine

namespace qv::edit {

// What one Batch or Image Processor run works through. Each input gets an engine of its own with these
// commands and default preferences, so nothing of one file reaches the next or the user's documents.
struct BatchRun {
  std::shared_ptr<const engine::Catalogue> catalogue;
  std::vector<std::string> inputs;
  std::string output;           // the folder
  std::string format = "same";  // an extension, or "same" for the input's own
  std::optional<double> quality;  // 0..12
  // Inputs opened, stepped and encoded at once (results are still written and recorded in input order);
  // 1 for steps that may share anything beyond the file's own document.
  size_t concurrency = 1;
  // The profile policy inputs are opened with: the caller's colour settings, never asking (nobody is
  // there to answer between files).
  prefs::ColorSettings color_settings = prefs::default_color_settings();
  // The linked-file confinement of the command that started the run (a control client's read root),
  // kept on every thread that opens and steps the inputs: their smart objects' links are outside input.
  io::LinkedFileRoot linked_root = {};
  // The files the step writes itself, as a recorded action's saves name them (their "path"): an input's
  // results are those files, each named after the input in `output` (replayed_save_path), and the run
  // saves nothing more for it. Empty: the run saves the stepped document in `format`.
  std::vector<std::string> step_saves = {};
  // How camera raw inputs open: the Raw Develop Defaults of the engine that started the run.
  io::RawOpenSettings raw = {};
};
// Changes the throw-away engine's active document (the input file) through commands.
using BatchStep = std::function<base::expected<void, engine::CommandError>(engine::Engine&)>;

// The output path of one input: its stem and the format's extension (the input's own, lower-cased, for
// "same"; "png" when it has none) in the output folder.
std::string batch_output_path(std::string_view input, std::string_view output_folder, std::string_view format);
// The files a run writes for one input, each once: the step's saves (`step_saves`) when it has any, else
// the run's own save (batch_output_path).
std::vector<std::string> batch_output_paths(const BatchRun& run, std::string_view input);
// The files a run would write over, in input order, each once: outputs that exist already (an input's
// own result replacing it included). An output that names another input of the run is left out: that
// result is never written.
std::vector<std::string> batch_replaced_outputs(const BatchRun& run);
// The files a folder command's parameters ("input" or "files", "output", "format" else
// `default_format`, the saves of the "steps") would write over, as batch_replaced_outputs; nothing for
// parameters it refuses.
std::vector<std::string> batch_replaced_outputs(const nlohmann::json& params, std::string_view command,
                                                std::string_view default_format);
// Opens, steps and saves every input, up to `run.concurrency` of them at once, writing and recording the
// results in input order: {"errors": [{"error", "file"}...], "files": [...]}. A file's failure is its
// record and the run goes on; an output name another result of the run took, or that names another
// input of the run (which would be lost unread), is a record too and writes nothing. A step that saves
// (`step_saves`) writes its files as it runs: the inputs then go one at a time, and a step failing after
// a save leaves that file written but the input in "errors". With `progress`,
// reports "{done} of {total} files" and stops with Cancelled between files when asked (results not yet
// written then are dropped).
base::expected<nlohmann::json, engine::CommandError> run_batch_over_files(const BatchRun& run, const BatchStep& step,
                                                                         engine::JobProgress* progress);
// A folder command's run: worked through on a job's thread (files done of the total, cancellable between
// files) when the dispatcher allows one, else inline.
engine::CommandResult run_batch_command(engine::Engine& engine, std::string label, BatchRun run, BatchStep step);

}  // namespace qv::edit
