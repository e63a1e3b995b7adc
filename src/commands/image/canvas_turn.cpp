// Canvas rotation and flip, the tool colours and the scanner query.
#include "commands/image/canvas_turn.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "base/numeric.hpp"
#include "edit/layer_walk.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"
#include "vector/path.hpp"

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

bool is_quarter_turn(const geom::Affine& m) {
  return m.m[0] == 0 && m.m[3] == 0;
}

geom::Rect map_rect(const geom::Rect& r, const geom::Affine& m) {
  const geom::Point a = m.apply({static_cast<double>(r.x0), static_cast<double>(r.y0)});
  const geom::Point b = m.apply({static_cast<double>(r.x1), static_cast<double>(r.y1)});
  auto i32 = [](double v) { return base::saturate_cast<int32_t>(std::round(v)); };
  return {i32(std::min(a.x, b.x)), i32(std::min(a.y, b.y)), i32(std::max(a.x, b.x)), i32(std::max(a.y, b.y))};
}

}  // namespace

void transform_layer_geometry(doc::Layer& layer, const geom::Affine& m, bool rotate_or_flip,
                              float resolution) {
  (void)rotate_or_flip;
  (void)resolution;
  if (layer.vector_mask) layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, m);
  if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    shape->path = vector::transform_path(shape->path, m);
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    text->transform = m.then_after(text->transform);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    smart->transform = m.then_after(smart->transform);
  } else if (auto* group = layer.group()) {
    for (doc::Layer& child : group->children) transform_layer_geometry(child, m, rotate_or_flip, resolution);
  }
}

void transform_document_geometry(doc::Document& d, const geom::Affine& m) {
  for (doc::NamedPath& p : d.paths) p.path = vector::transform_path(p.path, m);
  if (d.work_path) d.work_path = vector::transform_path(*d.work_path, m);

  // A vertical guide at x sits at m(x, ·); on a quarter turn it becomes a horizontal guide.
  doc::Guides g;
  auto along_x = [&](float x) { return m.apply({x, 0}); };
  auto along_y = [&](float y) { return m.apply({0, y}); };
  const bool quarter = is_quarter_turn(m);
  for (float x : d.guides.vertical) {
    const geom::Point p = along_x(x);
    if (quarter)
      g.horizontal.push_back(static_cast<float>(p.y));
    else
      g.vertical.push_back(static_cast<float>(p.x));
  }
  for (float y : d.guides.horizontal) {
    const geom::Point p = along_y(y);
    if (quarter)
      g.vertical.push_back(static_cast<float>(p.x));
    else
      g.horizontal.push_back(static_cast<float>(p.y));
  }
  d.guides = std::move(g);

  for (doc::Slice& s : d.slices.list) s.rect = map_rect(s.rect, m);
  for (doc::Note& n : d.notes) {
    const geom::Point p = m.apply({n.position[0], n.position[1]});
    n.position = {p.x, p.y};
  }
}

CommandResult rotate_flip_canvas(Engine& engine, const std::string& label, uint8_t kind) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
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
    for (doc::Layer& l : d.layers) transform_layer_geometry(l, m, true, d.resolution_dpi);
    transform_document_geometry(d, m);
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
