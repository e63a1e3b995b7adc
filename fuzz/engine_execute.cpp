// Runs a few commands through the dispatcher against two small open documents. Each input line is a
// command id, optionally followed by a space and JSON parameters; an id "#n" names the catalogue's
// entry n (modulo its size), so mutations reach every command that exists. Whatever runs, nothing
// crashes, and a command that fails leaves the engine's documents, histories, selections and active
// index exactly as they were.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cms/builtin.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

using namespace qv;
using namespace qv::engine;

namespace {

constexpr size_t kMaxCommands = 12;

doc::Layer pixel_layer(std::string name, float value) {
  const raster::PixelFormat rgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  raster::Surface s = raster::new_surface(rgba8);
  const float px[4] = {value, value * 0.5f, 1.0f - value, 1.0f};
  raster::insert_tile(s, {0, 0}, raster::new_filled_tile(s, px));
  return doc::new_layer(std::move(name), std::move(s));
}

Engine small_engine() {
  Engine e = commands::new_full_engine();
  doc::Document a = doc::new_document("A", 96, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  a.layers.push_back(pixel_layer("Background", 0.25f));
  a.layers.push_back(pixel_layer("Top", 0.75f));
  a.layers.back().mask.emplace();
  add_document(e, std::move(a));
  doc::Document b = doc::new_document("B", 8, 8, raster::ColorMode::Grayscale, raster::SampleType::U16);
  add_document(e, std::move(b));
  e.active_document = 0;
  return e;
}

// Everything a failed command must leave as it was.
struct SlotState {
  const doc::Document* document;
  uint64_t revision, saved_revision;
  size_t undo, redo;
  std::string label;
  std::optional<doc::LayerId> active, anchor;
  std::vector<doc::LayerId> selected;
  std::optional<std::string> coalesce;
  bool operator==(const SlotState&) const = default;
};
struct EngineState {
  std::vector<SlotState> slots;
  std::optional<size_t> active;
  size_t log;
  bool operator==(const EngineState&) const = default;
};

EngineState state_of(const Engine& e) {
  EngineState s{{}, e.active_document, e.command_log.size()};
  for (const DocumentSlot& d : e.slots)
    s.slots.push_back({d.document.get(), d.revision, d.saved_revision, d.history.undo.size(),
                       d.history.redo.size(), d.history.current_label, d.active_layer_id, d.selection_anchor,
                       d.selected_layers, d.last_coalesce_key});
  return s;
}

// Huge canvases are legal but slow, and the first CMYK document builds the built-in CMYK transforms
// (a minute under the sanitizers); the fuzzer keeps new and resampled documents small and out of CMYK
// so it spends its time on the dispatcher. Their sizes and modes are covered by the unit tests.
void keep_new_documents_small(std::string_view id, nlohmann::json& params) {
  if (id == "image.imageSize" && params.is_object()) {
    for (const char* key : {"width", "height"})
      if (auto it = params.find(key); it != params.end() && it->is_number() && !(it->get<double>() <= 300.0)) *it = 300;
    return;
  }
  if (id != "file.new" || !(params.is_object() || params.is_null())) return;
  if (params.is_null()) params = nlohmann::json::object();
  if (auto it = params.find("mode"); it != params.end() && *it == "cmyk") *it = "rgb";
  for (const char* key : {"width", "height"}) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_number())
      params[key] = 64;  // instead of the 1920 x 1080 default
    else if (!(it->get<double>() <= 300.0))
      *it = 300;
  }
}

// A free transform may legally blow a layer up to millions of pixels a side; the fuzzer keeps its linear
// part and quad corners within bounds that leave small results, so time goes to the dispatcher.
void keep_transforms_small(std::string_view id, nlohmann::json& params) {
  if (id != "edit.transform" || !params.is_object()) return;
  if (auto it = params.find("matrix"); it != params.end() && it->is_array()) {
    size_t n = 0;
    for (auto& v : *it)
      if (v.is_number() && n++ < 4 && !(std::abs(v.get<double>()) <= 4.0)) v = 4.0;
  }
  if (auto it = params.find("quad"); it != params.end() && it->is_array()) {
    params.erase("rect");  // a tiny frame would make any quad a huge scale
    it = params.find("quad");
    for (auto& point : *it)
      if (point.is_array())
        for (auto& v : point)
          if (v.is_number() && !(std::abs(v.get<double>()) <= 400.0)) v = 400.0;
  }
  if (auto it = params.find("rect"); it != params.end() && it->is_array())
    for (auto& v : *it)
      if (v.is_number() && !(std::abs(v.get<double>()) <= 400.0)) v = 0.0;
}

// The comp, layer and smart-object exports, Save a Copy and the folder commands write image files (the
// comp export creating the folder it names): whatever path a mutation names, the files go to the scratch
// folder instead of wherever the fuzzer runs. A layer export keeps a short extension so that the format
// choice is still exercised.
void keep_exports_in_scratch(std::string_view id, nlohmann::json& params) {
  if (id == "layer.smartObjects.revealInFinder") {
    // Revealing starts the desktop's file manager: the fuzzer only asks what would be started.
    params = nlohmann::json{{"dryRun", true}};
    return;
  }
  if (!params.is_object()) return;
  if (id == "layer.quickExportAsPng" || id == "layer.exportAs") {
    auto it = params.find("path");
    if (it == params.end() || !it->is_string()) return;
    const std::string& path = it->get_ref<const std::string&>();
    std::string ext = path.substr(std::min(path.rfind('.'), path.size()));
    if (ext.size() > 6 || ext.find_first_of("/\\") != std::string::npos) ext = ".png";
    *it = (std::filesystem::temp_directory_path() / ("veska-fuzz-layer" + ext)).string();
    return;
  }
  if (id == "layer.smartObjects.convertToLinked" || id == "layer.smartObjects.exportContents") {
    // Writing the contents out goes to one scratch file, whatever the path.
    params["path"] = (std::filesystem::temp_directory_path() / "veska-fuzz-linked.qvdoc").string();
    return;
  }
  if (id == "file.openAs") {
    // Opens what an export of the run wrote, never a file of the host.
    if (auto it = params.find("path"); it != params.end() && it->is_string())
      *it = (std::filesystem::temp_directory_path() / "veska-fuzz-copy.png").string();
    return;
  }
  if (id == "file.saveACopy" || id == "file.export.saveForWebLegacy" || id == "file.export.quickExport") {
    if (auto it = params.find("path"); it != params.end() && it->is_string()) {
      const std::string& path = it->get_ref<const std::string&>();
      std::string ext = path.substr(std::min(path.rfind('.'), path.size()));
      if (ext.size() > 6 || ext.find_first_of("/\\") != std::string::npos) ext = ".png";
      *it = (std::filesystem::temp_directory_path() / ("veska-fuzz-copy" + ext)).string();
    }
    if (auto it = params.find("dir"); it != params.end() && it->is_string())
      *it = (std::filesystem::temp_directory_path() / "veska-fuzz-exports").string();
    params.erase("imagesFolder");  // a folder of the request, which could climb out of the scratch folder
    return;
  }
  if (id == "file.export.artboardsToPdf") {
    // The boards' PDF goes to one scratch file, whatever the path.
    if (auto it = params.find("path"); it != params.end() && it->is_string())
      *it = (std::filesystem::temp_directory_path() / "veska-fuzz-artboards.pdf").string();
    return;
  }
  if (id == "pattern.import" || id == "pattern.export" || id == "edit.presets.migratePresets") {
    // One scratch library file, whatever the path.
    if (auto it = params.find("path"); it != params.end() && it->is_string())
      *it = (std::filesystem::temp_directory_path() / "veska-fuzz.pat").string();
    return;
  }
  if (id == "file.automate.createDroplet" || id == "file.automate.runDroplet" || id == "file.scripts.browse" ||
      id == "file.scripts.scriptEventsManager") {
    // Droplets, scripts and bound script files: one scratch file each, never a path of the host.
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    for (const char* key : {"path", "droplet"})
      if (auto it = params.find(key); it != params.end() && it->is_string())
        *it = (tmp / (id == "file.scripts.browse" ? "veska-fuzz-script.txt" : "veska-fuzz.qvdroplet")).string();
    if (auto it = params.find("output"); it != params.end() && it->is_string()) *it = (tmp / "veska-fuzz-exports").string();
    for (const char* key : {"input", "files"})
      if (auto it = params.find(key); it != params.end() && (it->is_string() || it->is_array()))
        *it = (tmp / "veska-fuzz-exports").string();
    for (nlohmann::json* add : {&params, params.contains("add") && params["add"].is_object() ? &params["add"] : nullptr})
      if (add)
        if (auto it = add->find("script"); it != add->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
          *it = (tmp / "veska-fuzz-script.txt").string();
    return;
  }
  const bool folder_command = id == "file.automate.batch" || id == "file.scripts.imageProcessor" ||
                              id == "file.scripts.loadFilesIntoStack" || id == "file.scripts.statistics" ||
                              id == "file.automate.rizovuzeda" || id == "file.automate.mergeToHdrPro";
  if (id != "file.export.layerCompsToFiles" && id != "file.export.layersToFiles" && id != "file.generate.imageAssets" &&
      id != "file.export.artboardsToFiles" && !folder_command)
    return;
  const std::string scratch = (std::filesystem::temp_directory_path() / "veska-fuzz-exports").string();
  for (const char* key : {"dir", "output"})
    if (auto it = params.find(key); it != params.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      *it = scratch;
  // The folder commands read only what the exports wrote: an input folder or list named by a mutation
  // could reach any file of the machine, which would make a run slow and its results depend on the host.
  if (folder_command)
    for (const char* key : {"input", "files", "paths"})
      if (auto it = params.find(key); it != params.end() && (it->is_string() || it->is_array())) *it = scratch;
}

}  // namespace

// The synthetic coated CMYK profile is built on first use and kept for the process: under the
// sanitizers that takes longer than one input may, so it is built here, before any input is timed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine engine = small_engine();
  const std::vector<CommandSpec>& catalogue = engine.catalogue->commands;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t commands = 0;
  while (!text.empty() && commands++ < kMaxCommands) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

    const size_t space = line.find(' ');
    std::string id(line.substr(0, space));
    if (id.size() > 1 && id[0] == '#' && !catalogue.empty()) {
      size_t n = 0;
      for (char c : std::string_view(id).substr(1)) n = n * 10 + static_cast<unsigned char>(c) % 10;
      id = catalogue[n % catalogue.size()].id;
    }
    nlohmann::json params;
    if (space != std::string_view::npos) {
      params = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
      if (params.is_discarded()) params = nlohmann::json(std::string(line.substr(space + 1)));
    }
    keep_new_documents_small(id, params);
    keep_transforms_small(id, params);
    keep_exports_in_scratch(id, params);

    const EngineState before = state_of(engine);
    CommandResult r = execute_command(engine, id, params, false);
    if (const StartedJob* job = started_job(r)) r = wait_for_command_job(engine, job->id);
    if (!r.has_value()) {
      if (r.error().text().empty()) __builtin_trap();
      if (!(state_of(engine) == before)) __builtin_trap();
    }
    // Whatever happened, the active index names an open slot or nothing.
    if (engine.active_document && *engine.active_document >= engine.slots.size()) __builtin_trap();
    if (engine.coalesce_key || engine.component_target || engine.allow_background) __builtin_trap();
  }
  return 0;
}
