// Layer exports through a one-layer document: composite, crop, optional resize, save, atomic write.
#include "commands/layer/layer_export.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "io/open_save.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;

namespace {

bool ends_with_png(std::string_view path) {
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  std::ranges::transform(tail, tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return tail == ".png";
}

// The layer document resized to `scale` percent of its width (the height keeps the aspect) by the
// Image Size command of a private engine with the same commands.
base::expected<doc::Document, CommandError> resized(std::shared_ptr<const Catalogue> catalogue, doc::Document document,
                                                   double scale) {
  const double w = std::max(1.0, std::round(scale * double(document.width) / 100.0));
  Engine scratch = new_engine(std::move(catalogue));
  scratch.slots.push_back(new_document_slot(std::move(document), std::nullopt));
  scratch.active_document = 0;
  CommandResult r = execute_command(scratch, "image.imageSize", nlohmann::json{{"width", w}}, false);
  if (r && std::holds_alternative<StartedJob>(*r)) r = wait_for_command_job(scratch, std::get<StartedJob>(*r).id);
  if (!r) return base::unexpected(r.error());
  return clone_document(*scratch.slots[*scratch.active_document].document);
}

// The file's bytes, made on the job's thread, and the reply that tells of them.
struct EncodedExport {
  std::vector<uint8_t> bytes;
  nlohmann::json reply;
};

}  // namespace

CommandResult export_layer(Engine& engine, const nlohmann::json& params, std::string_view command_id,
                           bool png_only) {
  // The parameters are judged before any pixel is touched: a refusal costs nothing on a large layer.
  const auto path_it = params.is_object() ? params.find("path") : params.end();
  if (path_it == params.end() || !path_it->is_string())
    return command_error(CommandError::invalid_params(command_id, "missing `path` (UIs ask for one)"));
  const std::string path = path_it->get<std::string>();
  if (png_only && !ends_with_png(path))
    return command_error(CommandError::invalid_params(command_id, "Quick Export as PNG writes .png files"));
  const auto scale_it = params.is_object() ? params.find("scale") : params.end();
  double scale = scale_it != params.end() && scale_it->is_number() ? scale_it->get<double>() : 100.0;
  scale = std::isfinite(scale) ? std::clamp(scale, 1.0, 1000.0) : 100.0;
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  // Compositing, encoding and writing a layer as large as a big canvas take seconds: a background job
  // on the snapshot when the caller allows one.
  return run_snapshot_work<EncodedExport>(
      engine, std::string(png_only ? "Quick Export as PNG" : "Export As"),
      [catalogue = engine.catalogue, layer = *id, path, scale](
          const doc::Document& d, JobProgress& progress) -> base::expected<EncodedExport, CommandError> {
        auto alone = layer_to_document(d, layer);
        if (!alone) return base::unexpected(alone.error());
        if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
        if (std::abs(scale - 100.0) > 0.001) {
          auto r = resized(catalogue, std::move(*alone), scale);
          if (!r) return base::unexpected(r.error());
          alone = std::move(r);
        }
        report_job_progress(progress, 0.4f, {});
        if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
        auto saved = io::save_document(*alone, path);
        if (!saved) return base::unexpected(CommandError::failed(saved.error().text()));
        nlohmann::json reply{{"path", path},
                             {"bytes", saved->bytes.size()},
                             {"width", alone->width},
                             {"height", alone->height},
                             {"warnings", saved->notes}};
        return EncodedExport{std::move(saved->bytes), std::move(reply)};
      },
      // Written when the job is applied, so that a cancelled export leaves the disk as it was.
      [path](Engine&, EncodedExport out) -> CommandResult {
        if (auto w = base::write_file_atomically(std::filesystem::path(path), std::span<const uint8_t>(out.bytes)); !w)
          return command_error(CommandError::failed(w.error().message));
        return CommandValue{std::move(out.reply)};
      });
}

CommandResult quick_export_layer_as_png(Engine& engine, const nlohmann::json& params) {
  return export_layer(engine, params, "layer.quickExportAsPng", true);
}

CommandResult export_layer_as(Engine& engine, const nlohmann::json& params) {
  return export_layer(engine, params, "layer.exportAs", false);
}

}  // namespace qv::commands
