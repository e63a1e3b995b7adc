// Small documents for the tests of the modules that edit them.
#pragma once

#include <string>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "raster/surface.hpp"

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

}  // namespace qv::doc::testing
