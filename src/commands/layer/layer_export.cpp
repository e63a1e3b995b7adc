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

raster::ColorMode layer_mode_for(raster::ColorMode mode) {
  switch (mode) {
    case raster::ColorMode::Bitmap:
    case raster::ColorMode::Duotone:
      return raster::ColorMode::Grayscale;
    case raster::ColorMode::Indexed:
    case raster::ColorMode::Multichannel:
      return raster::ColorMode::Rgb;
    default:
      return mode;
  }
}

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

base::expected<doc::Document, CommandError> layer_to_document(const doc::Document& document, doc::LayerId id) {
  const doc::Layer* source = doc::find_layer(document, id);
  if (!source) return base::unexpected(CommandError::no_such_layer(id));
  doc::Layer layer = engine::clone_layer(*source);
  layer.visible = true;
  layer.clipped = false;
  doc::Document alone = clone_document(document);
  alone.layers.clear();
  alone.layers.push_back(std::move(layer));
  alone.selection.reset();
  // Where the layer can show anything, composited a band of tile rows at a time so that a large
  // canvas never needs one whole-canvas buffer: once for the bounding box, once for the pixels.
  const geom::Rect canvas = doc::canvas_rect(alone);
  const geom::Rect area =
      geom::rect_intersect(compose::layer_content_bounds(alone.layers.front(), canvas).value_or(canvas), canvas);
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
    const compose::RgbaBuffer c = compose::composite_region(alone, band);
    const size_t cw = size_t(c.rect.width());
    for (size_t i = 0; i < c.rect.area(); ++i)
      if (c.pixels[i * 4 + 3] > 0.0f) {
        const int64_t x = c.rect.x0 + int64_t(i % cw), y = c.rect.y0 + int64_t(i / cw);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
  });
  if (x1 <= x0) return base::unexpected(CommandError::failed("the layer is empty"));
  const geom::Rect box{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
  const raster::PixelFormat format{layer_mode_for(document.mode), document.depth, true};
  const size_t spp = raster::samples_per_pixel(format);
  if (auto short_of = base::memory_shortfall("Export", box.area() * raster::bytes_per_pixel(format)))
    return base::unexpected(CommandError::failed(*short_of));
  doc::Document out = doc::new_document(source->name, uint32_t(box.width()), uint32_t(box.height()),
                                        document.mode, document.depth);
  out.resolution_dpi = document.resolution_dpi;
  out.icc_profile = document.icc_profile;
  raster::Surface surface = raster::new_surface(format);
  std::string failure;
  raster::for_each_tile_row_band(box, [&](const geom::Rect& band) {
    if (!failure.empty()) return;
    const compose::RgbaBuffer c = compose::composite_region(alone, band);
    std::vector<float> values(band.area() * spp);
    for (size_t i = 0; i < band.area(); ++i) {
      const float* px = c.pixels.data() + i * 4;
      const color::PixelSamples s = color::rgba_to_pixel(format, {px[0], px[1], px[2], px[3]});
      std::copy_n(s.values.data(), spp, values.data() + i * spp);
    }
    const geom::Rect at{band.x0 - box.x0, band.y0 - box.y0, band.x1 - box.x0, band.y1 - box.y0};
    if (auto w = raster::write_region(surface, at, values); !w) failure = w.error().message;
  });
  if (!failure.empty()) return base::unexpected(CommandError::failed(failure));
  out.layers.push_back(doc::new_layer(source->name, std::move(surface)));
  return out;
}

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
