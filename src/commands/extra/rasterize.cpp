// Rasterizing: a fill layer or a smart object rendered into a pixel layer here; type and shape layers
// through the commands of their own groups. The layer keeps its name, masks, effects and blending.
#include <fmt/format.h>

#include "base/memory.hpp"
#include "commands/extra/extra_commands.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Replaces layer content that is not pixels with pixels. raster_kind names the content, and
// rasterize_layer picks the route by that name: another command for type and shape,
// render_to_pixels inside a commit for the rest. A layer with no such name is an error for
// rasterize_command but is passed over by rasterize_all_layers. Each of these two makes its
// coalesce key once, before its first edit.
std::optional<std::string_view> raster_kind(const doc::LayerContent& content) {
  if (std::holds_alternative<vector::Fill>(content)) return "fill";
  if (std::holds_alternative<doc::TextContent>(content)) return "type";
  if (std::holds_alternative<vector::ShapeContent>(content)) return "shape";
  if (std::holds_alternative<doc::SmartObject>(content)) return "smart";
  return std::nullopt;
}

// The layer alone over transparency for the whole canvas, in the document's layer pixel format.
base::expected<raster::Surface, CommandError> render_to_pixels(const doc::Document& d, const doc::Layer& layer) {
  // What is stripped here stays on the real layer and is applied again when that layer is drawn,
  // so baking it in would count it twice: an opacity of 0.5 would show as 0.25.
  doc::Layer copy = layer;
  copy.mask.reset();
  copy.vector_mask.reset();
  copy.effects = doc::Effects{};
  copy.opacity = 1.0f;
  copy.fill_opacity = 1.0f;
  copy.blend = color::BlendMode::Normal;
  copy.clipped = false;
  // A hidden layer must still give its pixels.
  copy.visible = true;
  const geom::Rect canvas = doc::canvas_rect(d);
  // The render buffer holds four f32 samples a pixel, which is 16 bytes: a canvas of 1000 by 1000
  // needs 16,000,000.
  if (auto shortfall = base::memory_shortfall("rasterizing the layer", canvas.area() * 16))
    return base::unexpected(CommandError::failed(*shortfall));
  const compose::RgbaBuffer rgba = compose::render_layer_region(copy, canvas);
  const raster::PixelFormat fmt = doc::layer_pixel_format(d);
  raster::Surface out = raster::new_surface(fmt);
  const size_t spp = raster::samples_per_pixel(fmt);
  const size_t width = static_cast<size_t>(canvas.width());
  raster::for_each_tile_row_band(canvas, [&](const geom::Rect& band) {
    std::vector<float> samples(static_cast<size_t>(band.area()) * spp);
    // The buffer covers the whole canvas, so each band starts at its row offset. For a canvas 100
    // wide, a band 10 rows down starts at float 10 * 100 * 4 = 4000. This holds because bands are
    // as wide as the canvas.
    const float* src = rgba.pixels.data() + static_cast<size_t>(band.y0 - canvas.y0) * width * 4;
    // The source steps by 4 and the destination by spp, as the document's format may hold another
    // number of samples.
    for (size_t i = 0; i < static_cast<size_t>(band.area()); ++i)
      edit::encode_color_for_mode(true, fmt.mode, src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3],
                                  std::span<float>(samples.data() + i * spp, spp));
    (void)raster::write_region(out, band, samples);
  });
  raster::drop_default_tiles(out);
  return out;
}

std::string key_with_revision(const Engine& engine, std::string_view prefix) {
  const DocumentSlot* slot = active_slot(engine);
  return fmt::format("{}{}", prefix, slot ? slot->revision : 0);
}

}  // namespace

// True means the layer was rasterized; false means there was nothing to do, because the layer is
// missing, has no fitting content or is of another kind than asked for. An error means that the
// edit itself failed.
base::expected<bool, CommandError> rasterize_layer(Engine& engine, doc::LayerId id,
                                                   std::optional<std::string_view> kind,
                                                   const std::string& coalesce_key) {
  const DocumentSlot* slot = active_slot(engine);
  const doc::Layer* layer = slot ? doc::find_layer(*slot->document, id) : nullptr;
  if (!layer) return false;
  const std::optional<std::string_view> own = raster_kind(layer->content);
  if (!own || (kind && *kind != *own)) return false;
  if (*own == "type" || *own == "shape") {
    const char* command = *own == "type" ? "type.rasterize" : "layer.rasterize.shape";
    // These commands take the key as a parameter, while the commit below picks it up from the
    // engine.
    CommandResult r = execute_command_and_wait(engine, command, json{{"layer", id}, {"coalesce", coalesce_key}});
    if (!r) return base::unexpected(r.error());
    return true;
  }
  engine.coalesce_key = coalesce_key;
  const char* label = *own == "fill" ? "Rasterize Fill Content" : "Rasterize Smart Object";
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* l = doc::find_layer(d, id);
    if (!l) return base::unexpected(CommandError::no_such_layer(id));
    auto pixels = render_to_pixels(d, *l);
    if (!pixels) return base::unexpected(pixels.error());
    // The rendering is finished before this line, as it reads the content that is overwritten
    // here.
    l->content = std::move(*pixels);
    l->fill_cache.reset();
    return edit_result(label);
  });
  // Cleared before the result is checked, so that a failed commit does not leave the key behind
  // for an unrelated edit.
  engine.coalesce_key.reset();
  if (!r) return base::unexpected(r.error());
  return true;
}

CommandResult rasterize_command(Engine& engine, const json& params, std::optional<std::string_view> kind) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  auto done = rasterize_layer(engine, *id, kind, key_with_revision(engine, "rasterize#"));
  if (!done) return command_error(done.error());
  if (!*done)
    return command_error(CommandError::failed(kind ? fmt::format("the layer is not a {} layer", *kind)
                                                   : std::string("the layer has nothing to rasterize")));
  return json{{"layer", *id}};
}

CommandResult rasterize_all_layers(Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Ids are gathered first, because the entries point into a document that the edits in the loop
  // change.
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document)) ids.push_back(e.layer->id);
  const std::string key = key_with_revision(engine, "rasterizeAll#");
  size_t count = 0;
  for (doc::LayerId id : ids) {
    auto done = rasterize_layer(engine, id, std::nullopt, key);
    // The first failure ends the run, and the layers after it are not tried.
    if (!done) return command_error(done.error());
    count += *done ? 1 : 0;
  }
  return json{{"rasterized", count}};
}

}  // namespace qv::commands
