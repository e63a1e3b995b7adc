// Small documents for the tests of the modules that edit them.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "support/number_text.hpp"
#include "vector/live_shape.hpp"

namespace qv::doc::testing {

inline raster::PixelFormat rgba8() {
  return {raster::ColorMode::Rgb, raster::SampleType::U8, true};
}

// A pixel layer with `tiles` filled tiles in one row.
inline Layer pixel_layer(std::string name, int tiles = 1, float value = 0.5f) {
  raster::Surface s = raster::new_surface(rgba8());
  const float px[4] = {value, value, value, 1.0f};
  for (int i = 0; i < tiles; ++i) raster::insert_tile(s, {i, 0}, raster::new_filled_tile(s, px));
  return new_layer(std::move(name), std::move(s));
}

// A document with the named pixel layers, bottom first.
inline Document document_with(std::vector<std::string> names, int tiles = 1) {
  Document d = new_document("Test", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (auto& n : names) d.layers.push_back(pixel_layer(std::move(n), tiles));
  return d;
}

inline LayerId layer_id(const Document& d, const std::string& name) {
  for (const auto& e : collect_layer_paths(d))
    if (e.layer->name == name) return e.layer->id;
  return 0;
}

// Replaces tile (0, 0) of the named layer with a new tile, as a pixel edit would.
inline void touch_tile(Document& d, LayerId id, int tx = 0, float value = 0.9f) {
  Layer* l = find_layer(d, id);
  auto& s = std::get<raster::Surface>(l->content);
  const float px[4] = {value, 0, 0, 1};
  raster::insert_tile(s, {tx, 0}, raster::new_filled_tile(s, px));
}

// A 300 x 200 document holding one of each record that follows the canvas geometry: a gradient fill
// layer with its cache (angle 30, offset (0.25, -0.125)), a pattern fill (angle 0, phase (8, 4)), a
// shape with a live rectangle and a gradient fill, an artboard group with the effects reference point
// and an unlinked vector mask, a text layer, a smart object, a named path and the work path, a note, a
// ruler with its protractor point, count points, a slice and guides.
inline Document document_with_geometry() {
  Document d = new_document("Geometry", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  vector::Fill::Gradient gradient;
  gradient.angle = 30;
  gradient.offset = {0.25f, -0.125f};
  Layer fill = new_layer("Gradient", vector::Fill(gradient));
  fill.fill_cache = FillCache{vector::Fill(gradient), raster::new_surface(rgba8())};
  d.layers.push_back(std::move(fill));

  vector::Fill::Pattern pattern;
  pattern.phase = {8, 4};
  d.layers.push_back(new_layer("Pattern", vector::Fill(pattern)));

  vector::ShapeContent shape;
  shape.live = vector::LiveShape(vector::LiveShape::Rect{{10, 20, 30, 40}, {}});
  shape.path = vector::rect_path(10, 20, 30, 40);
  shape.fill = vector::Fill(gradient);
  d.layers.push_back(new_layer("Shape", std::move(shape)));

  GroupContent board;
  board.artboard = Artboard{{0, 0, 100, 50}, {}, {}};
  board.children.push_back(pixel_layer("Inside"));
  Layer group = new_layer("Board", std::move(board));
  group.effects.reference = std::array<double, 2>{5, 7};
  group.vector_mask = vector::VectorMask{vector::rect_path(1, 2, 3, 4), true, false};
  d.layers.push_back(std::move(group));

  TextContent text;
  text.text = "Hi";
  text.transform = {{1, 0, 0, 1, 40, 60}};
  d.layers.push_back(new_layer("Text", std::move(text)));
  SmartObject smart;
  smart.transform = {{0.5, 0, 0, 0.5, 12, 14}};
  d.layers.push_back(new_layer("Smart", std::move(smart)));

  d.paths.push_back(NamedPath{"Path 1", vector::rect_path(50, 60, 10, 20), {}});
  d.work_path = vector::rect_path(3, 4, 5, 6);
  Note note;
  note.position = {20, 30};
  note.popup = {20, 30, 120, 90};
  d.notes.push_back(note);
  d.measurement.ruler = Ruler{{1, 2}, {101, 52}, PointF64{50, 150}};
  CountGroup count;
  count.points = {{7, 9}, {250, 180}};
  d.measurement.count_groups.push_back(count);
  Slice slice;
  slice.rect = {0, 0, 10, 10};
  d.slices.list.push_back(slice);
  d.guides.horizontal = {20, 50};
  d.guides.vertical = {10};
  return d;
}

// Every value document_with_geometry's records place on the canvas, as one line per record, so a
// comparison names the record that differs.
inline std::string geometry_text(const Document& d) {
  std::string out;
  auto path = [](const vector::Path& p) {
    std::string s;
    for (const auto& sp : p.subpaths)
      for (const auto& k : sp.knots) s += fmt::format("({},{})", k.anchor.x, k.anchor.y);
    return s;
  };
  auto fill = [](const vector::Fill& f) {
    if (const auto* g = std::get_if<vector::Fill::Gradient>(&f.value))
      return fmt::format("gradient {} ({},{})", g->angle, g->offset.x, g->offset.y);
    if (const auto* p = std::get_if<vector::Fill::Pattern>(&f.value))
      return fmt::format("pattern {} ({},{})", p->angle, p->phase.x, p->phase.y);
    return std::string("solid");
  };
  auto rect = [](const geom::Rect& r) { return fmt::format("({},{},{},{})", r.x0, r.y0, r.x1, r.y1); };
  // -0 and 0 are the same coefficient; the turns compose to either.
  auto affine = [](geom::Affine a) {
    for (double& v : a.m) v += 0.0;
    return test::number_list(a.m, ",");
  };
  for (const Layer& l : d.layers) {
    out += l.name + ":";
    if (l.fill_cache) out += " cache " + fill(l.fill_cache->fill);
    if (l.effects.reference) out += fmt::format(" reference ({},{})", (*l.effects.reference)[0], (*l.effects.reference)[1]);
    if (l.vector_mask) out += " mask " + path(l.vector_mask->path);
    if (const auto* f = std::get_if<vector::Fill>(&l.content)) out += " " + fill(*f);
    if (const auto* g = l.group(); g && g->artboard) out += " artboard " + rect(g->artboard->rect);
    if (const auto* s = std::get_if<vector::ShapeContent>(&l.content)) {
      out += " path " + path(s->path) + (s->fill ? " " + fill(*s->fill) : "");
      if (s->live) out += " live";
    }
    if (const auto* t = std::get_if<TextContent>(&l.content)) out += " text " + affine(t->transform);
    if (const auto* o = std::get_if<SmartObject>(&l.content)) out += " smart " + affine(o->transform);
    out += "\n";
  }
  for (const auto& p : d.paths) out += p.name + " " + path(p.path) + "\n";
  if (d.work_path) out += "work " + path(*d.work_path) + "\n";
  for (const auto& n : d.notes)
    out +=
        fmt::format("note ({},{}) popup {}\n", n.position[0], n.position[1], test::number_list(n.popup, ","));
  if (const auto& r = d.measurement.ruler)
    out += fmt::format("ruler ({},{}) ({},{}) ({},{})\n", r->start[0], r->start[1], r->end[0], r->end[1],
                       r->protractor ? (*r->protractor)[0] : -1.0, r->protractor ? (*r->protractor)[1] : -1.0);
  for (const auto& g : d.measurement.count_groups)
    for (const auto& p : g.points) out += fmt::format("count ({},{})\n", p[0], p[1]);
  for (const auto& s : d.slices.list) out += "slice " + rect(s.rect) + "\n";
  out += fmt::format("guides h {} v {}\n", test::number_list(d.guides.horizontal, ","),
                     test::number_list(d.guides.vertical, ","));
  return out;
}

}  // namespace qv::doc::testing
