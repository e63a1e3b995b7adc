// Layer exports through a one-layer document: composite, crop, optional resize, save, atomic write.
#include "commands/layer/layer_export.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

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
base::expected<doc::Document, CommandError> resized(const Engine& engine, doc::Document document, double scale) {
  const double w = std::max(1.0, std::round(scale * double(document.width) / 100.0));
  Engine scratch = new_engine(engine.catalogue);
  scratch.slots.push_back(new_document_slot(std::move(document), std::nullopt));
  scratch.active_document = 0;
  CommandResult r = execute_command(scratch, "image.imageSize", nlohmann::json{{"width", w}}, false);
  if (r && std::holds_alternative<StartedJob>(*r)) r = wait_for_command_job(scratch, std::get<StartedJob>(*r).id);
  if (!r) return base::unexpected(r.error());
  return clone_document(*scratch.slots[*scratch.active_document].document);
}

}  // namespace

CommandResult export_layer(Engine& engine, const nlohmann::json& params, std::string_view command_id,
                           bool png_only) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  auto alone = layer_to_document(*slot->document, *id);
  if (!alone) return command_error(alone.error());
  const auto path_it = params.is_object() ? params.find("path") : params.end();
  if (path_it == params.end() || !path_it->is_string())
    return command_error(CommandError::invalid_params(command_id, "missing `path` (UIs ask for one)"));
  const std::string path = path_it->get<std::string>();
  if (png_only && !ends_with_png(path))
    return command_error(CommandError::invalid_params(command_id, "Quick Export as PNG writes .png files"));
  const auto scale_it = params.is_object() ? params.find("scale") : params.end();
  double scale = scale_it != params.end() && scale_it->is_number() ? scale_it->get<double>() : 100.0;
  scale = std::isfinite(scale) ? std::clamp(scale, 1.0, 1000.0) : 100.0;
  if (std::abs(scale - 100.0) > 0.001) {
    auto r = resized(engine, std::move(*alone), scale);
    if (!r) return command_error(r.error());
    alone = std::move(r);
  }
  auto saved = io::save_document(*alone, path);
  if (!saved) return command_error(CommandError::failed(saved.error().text()));
  if (auto w = base::write_file_atomically(std::filesystem::path(path), std::span<const uint8_t>(saved->bytes)); !w)
    return command_error(CommandError::failed(w.error().message));
  return CommandValue{nlohmann::json{{"path", path},
                                     {"bytes", saved->bytes.size()},
                                     {"width", alone->width},
                                     {"height", alone->height},
                                     {"warnings", saved->notes}}};
}

CommandResult quick_export_layer_as_png(Engine& engine, const nlohmann::json& params) {
  return export_layer(engine, params, "layer.quickExportAsPng", true);
}

CommandResult export_layer_as(Engine& engine, const nlohmann::json& params) {
  return export_layer(engine, params, "layer.exportAs", false);
}

}  // namespace qv::commands
