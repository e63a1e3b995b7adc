// "image.duplicate": the active document copied into a new slot, all its layers or its composite alone.
#include <tbb/parallel_for.h>

#include <cmath>

#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "commands/image/image_size.hpp"
#include "compose/composite.hpp"
#include "doc/clone.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

// Works on a local copy of the document and hands it to the engine only at the end, so a refused
// flag, a memory shortfall or a failed write adds no document. With "mergedOnly" the copy's layers
// are flattened into one, while its other members stay as copied.
CommandResult run_image_duplicate(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const CommandParams p{"image.duplicate", &params};
  bool merged_only = false;
  if (auto refused = read_flags(p, {{"mergedOnly", &merged_only}})) return command_error(std::move(*refused));
  doc::Document copy = *slot->document;
  const json* name = p.get("name");
  // A "name" that is absent or not a string falls back to the source's name plus " copy"; an empty
  // string is taken as given.
  copy.name = name && name->is_string() ? name->get<std::string>() : slot->document->name + " copy";
  if (merged_only) {
    const geom::Rect canvas = doc::canvas_rect(copy);
    const raster::PixelFormat format = doc::layer_pixel_format(copy);
    // The composite of the whole canvas in floats, then the same pixels encoded: both at once.
    const size_t spp = raster::samples_per_pixel(format);
    // Per pixel: 16 bytes for the four composite floats, 4 per encoded float sample, then the
    // stored pixel. Four 8-bit samples give 16 + 16 + 4 = 36 bytes.
    const uint64_t bytes = canvas.area() * (16 + 4 * spp + raster::bytes_per_pixel(format));
    if (auto shortfall = base::memory_shortfall("Duplicating the merged image", bytes))
      return command_error(CommandError::failed(*shortfall));
    raster::Surface surface = raster::new_surface(format);
    // An empty canvas skips compositing, and the layer gets the new surface unwritten.
    if (!canvas.empty()) {
      const compose::RgbaBuffer composite = compose::composite_region(copy, canvas);
      const size_t n = static_cast<size_t>(canvas.area());
      std::vector<float> samples(n * spp);
      // Each pixel writes only its own `spp` floats, so the parallel loop needs no lock.
      tbb::parallel_for(size_t{0}, n, [&](size_t i) {
        const float* px = composite.pixels.data() + 4 * i;
        const color::PixelSamples s = color::rgba_to_pixel(format, {px[0], px[1], px[2], px[3]});
        std::copy_n(s.values.data(), spp, samples.data() + i * spp);
      });
      if (auto written = raster::write_region_parallel(surface, canvas, samples); !written)
        return command_error(CommandError::failed(written.error().message));
      raster::drop_default_tiles(surface);
    }
    // The layers can go only now, because the composite above was read from them.
    copy.layers.clear();
    copy.layers.push_back(doc::new_layer("Background", std::move(surface)));
  }
  for (doc::Layer& layer : copy.layers) doc::renumber_layer_ids(layer);
  // Taken before the move below, which leaves `copy.name` unspecified.
  const std::string result_name = copy.name;
  const size_t index = add_document(engine, std::move(copy));
  return json{{"document", index}, {"name", result_name}};
}

}  // namespace qv::commands
