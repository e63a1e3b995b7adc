// Layers of every content kind with pixels, masks and kept bytes in every place a layer has them, for
// the tests of the conversions between documents and manifests.
#pragma once

#include <string>
#include <vector>

#include "doc/layer.hpp"
#include "format/document_convert.hpp"

namespace qv::format::test::samples {
using raster::PixelFormat;
using raster::SharedTile;
using doc::SharedBytes;

inline SharedBytes bytes_of(std::string_view s) { return std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end()); }

inline raster::Surface surface_with(PixelFormat format, uint8_t seed, raster::TileKey key = {0, 0}) {
  raster::Surface s = raster::new_surface(format);
  std::vector<uint8_t> px(raster::tile_byte_size(format));
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i % 11);
  raster::insert_tile(s, key, SharedTile::from_bytes(px));
  return s;
}

inline const PixelFormat kGrey{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
inline const color::Color kRed{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};

inline doc::Layer make(uint64_t id, doc::LayerContent content) {
  doc::Layer l;
  l.id = id;
  l.name = "L" + std::to_string(id);
  l.content = std::move(content);
  return l;
}

inline doc::SmartObject smart(doc::SmartSource source, std::optional<geom::Warp> warp = std::nullopt) {
  doc::SmartObject o;
  o.source = std::move(source);
  o.cache = surface_with(PixelFormat{}, 40);
  o.filter_mask = doc::Mask{surface_with(kGrey, 41), false, true, 0.5f, 1.0f};
  o.warp = std::move(warp);
  return o;
}

// A tree with every content kind and every member that carries pixels or kept bytes.
inline doc::Layer every_kind(PixelFormat px = PixelFormat{}, uint8_t seed = 0) {
  doc::Layer raster = make(2, surface_with(px, seed + 1, {-3, 7}));
  raster.mask = doc::Mask{surface_with(kGrey, seed + 2), false, true, 0.5f, 2.0f};
  raster.psd_blocks = {{{'l', 'u', 'n', 'i'}, bytes_of("name"), {'8', 'B', 'I', 'M'}, std::nullopt},
                       {{'l', 's', 'c', 't'}, bytes_of("kept"), {'8', 'B', 'I', 'M'}, std::nullopt}};
  raster.effects.psd_raw = bytes_of("fx");
  raster.effects.reference = std::array<double, 2>{1, 2};
  raster.video = doc::VideoData{{surface_with(px, seed + 3), surface_with(px, seed + 4)},
                                doc::VideoSource::File{"clip.mov"}, 24.0f, true};
  doc::Layer fill = make(3, vector::Fill{vector::Fill::Solid{kRed}});
  fill.fill_cache = doc::FillCache{vector::Fill{vector::Fill::Solid{kRed}}, surface_with(px, seed + 5)};
  doc::TextContent text;
  text.text = "Hi";
  text.cache = surface_with(px, seed + 6);
  text.psd_raw = bytes_of("type");
  vector::ShapeContent shape;
  shape.psd_raw = bytes_of("kept");  // the same bytes as a PSD block: one blob
  geom::Warp mesh_warp;
  mesh_warp.style = geom::WarpStyle::Custom;
  mesh_warp.mesh = geom::BezierMesh{{0, 0.5, 1}, {0, 1}, std::vector<geom::Point>(28, geom::Point{1, 2})};
  doc::GroupContent inner;
  inner.children.push_back(make(9, doc::Adjustment(doc::Invert{})));
  doc::GroupContent top;
  top.expanded = false;
  top.children.push_back(std::move(raster));
  top.children.push_back(std::move(fill));
  top.children.push_back(make(4, std::move(text)));
  top.children.push_back(make(5, std::move(shape)));
  top.children.push_back(make(6, smart(doc::SmartSource::Embedded{"a.psb", bytes_of("file")}, mesh_warp)));
  top.children.push_back(make(7, smart(doc::SmartSource::Linked{"/x/b.psb"})));
  top.children.push_back(make(8, std::move(inner)));
  doc::Layer group = make(1, std::move(top));
  group.opacity = 1.5f;  // carried as stored, never clamped
  return group;
}

// The manifest text of a document: content is named by the hash of its bytes, so two documents with
// equal texts hold equal pixels and payloads as well as equal records.
inline std::string manifest_text(const doc::Document& d) {
  SaveContent save;
  TileHashCache cache;
  save.cache = &cache;
  Manifest m;
  m.document = document_to_manifest(d, save);
  return write_manifest(m).value();
}

}  // namespace qv::format::test::samples
