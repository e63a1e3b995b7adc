// Canvas rotation and flip, the tool colours and the scanner query.
#include "commands/image/canvas_turn.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "edit/documents/vectors.hpp"
#include "edit/layers/walk.hpp"
#include "edit/type_edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

geom::Affine canvas_turn_affine(uint8_t kind, double w, double h) {
  switch (kind) {
    case 0:
      return {{-1, 0, 0, 1, w, 0}};
    case 1:
      return {{1, 0, 0, -1, 0, h}};
    case 2:
      return {{-1, 0, 0, -1, w, h}};
    case 3:
      return {{0, 1, -1, 0, h, 0}};
    case 4:
      return {{0, -1, 1, 0, 0, w}};
    default:
      return geom::Affine::identity();
  }
}

namespace {

// New memory every surface of the document takes turned by `o`, estimated before any tile is made.
uint64_t canvas_turn_bytes(doc::Document d, const raster::Orientation& o) {
  uint64_t need = 0;
  const auto add = [&](const raster::Surface& s) {
    need = base::checked_add(need, raster::transform_surface_bytes(s, o)).value_or(UINT64_MAX);
  };
  for (const LayerSurface& s : layer_surfaces(d.layers, true)) add(*s.surface);
  for (const doc::Channel& c : d.channels) add(c.surface);
  if (d.quick_mask) add(d.quick_mask->surface);
  if (d.selection) add(*d.selection);
  return need;
}

}  // namespace

CommandResult rotate_flip_canvas(Engine& engine, const std::string& label, uint8_t kind) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // On a canvas of the largest size the tiles along an edge alone can pass what the machine has: the
  // estimate refuses at once, before a job starts or a tile is made.
  {
    const doc::Document& d = *slot->document;
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX));
    const int32_t h = static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX));
    if (auto short_of = base::memory_shortfall(label, canvas_turn_bytes(d, raster::Orientation{w, h, kind})))
      return command_error(CommandError::failed(*short_of));
  }
  // Every tile of a large canvas is copied: the turn runs as a job, so other clients are answered
  // meanwhile.
  return commit_edit_in_background(
      engine, label, [label, kind](doc::Document& d) -> base::expected<EditResult, CommandError> {
        const int32_t w = static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX));
        const int32_t h = static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX));
        const raster::Orientation o{w, h, kind};
        // Every surface turns on its own; the layers, channels, Quick Mask and selection run side by side,
        // so the serial steps of one surface overlap the tile work of the others.
        const size_t layers = d.layers.size(), channels = d.channels.size();
        tbb::parallel_for(size_t{0}, layers + channels + 2, [&](size_t i) {
          if (i < layers)
            transform_layer_surfaces(std::span<doc::Layer>(&d.layers[i], 1), o);
          else if (i < layers + channels)
            d.channels[i - layers].surface = raster::transform_surface(d.channels[i - layers].surface, o);
          else if (i == layers + channels && d.quick_mask)
            d.quick_mask->surface = raster::transform_surface(d.quick_mask->surface, o);
          else if (i == layers + channels + 1 && d.selection)
            d.selection = raster::transform_surface(*d.selection, o);
        });

        const geom::Affine m = canvas_turn_affine(kind, w, h);
        if (kind == 3 || kind == 4) std::swap(d.width, d.height);
        for (doc::Layer& l : d.layers)
          transform_layer_vectors(l, m, true, d.resolution_dpi, edit::relayout_text_descriptor);
        transform_document_vectors(d, m);
        return edit_result(label);
      });
}

CommandResult run_flip_canvas_horizontal(Engine& engine, const json&) {
  return rotate_flip_canvas(engine, "Flip Canvas Horizontal", 0);
}
CommandResult run_flip_canvas_vertical(Engine& engine, const json&) {
  return rotate_flip_canvas(engine, "Flip Canvas Vertical", 1);
}
CommandResult run_rotate_canvas_180(Engine& engine, const json&) {
  return rotate_flip_canvas(engine, "Rotate Canvas", 2);
}
CommandResult run_rotate_canvas_90cw(Engine& engine, const json&) {
  return rotate_flip_canvas(engine, "Rotate Canvas", 3);
}
CommandResult run_rotate_canvas_90ccw(Engine& engine, const json&) {
  return rotate_flip_canvas(engine, "Rotate Canvas", 4);
}

}  // namespace qv::commands
