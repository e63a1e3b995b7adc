#include "format/layer_convert.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"
#include "format/reopened.hpp"

namespace qv::format {
namespace {
using raster::PixelFormat;
using raster::SharedTile;

SharedBytes bytes_of(std::string_view s) { return std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end()); }

raster::Surface surface_with(PixelFormat format, uint8_t seed, raster::TileKey key = {0, 0}) {
  raster::Surface s = raster::new_surface(format);
  std::vector<uint8_t> px(raster::tile_byte_size(format));
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i % 11);
  raster::insert_tile(s, key, SharedTile::from_bytes(px));
  return s;
}

const PixelFormat kGrey{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
const color::Color kRed{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};

doc::Layer make(uint64_t id, doc::LayerContent content) {
  doc::Layer l;
  l.id = id;
  l.name = "L" + std::to_string(id);
  l.content = std::move(content);
  return l;
}

doc::SmartObject smart(doc::SmartSource source, std::optional<geom::Warp> warp = std::nullopt) {
  doc::SmartObject o;
  o.source = std::move(source);
  o.cache = surface_with(PixelFormat{}, 40);
  o.filter_mask = doc::Mask{surface_with(kGrey, 41), false, true, 0.5f, 1.0f};
  o.warp = std::move(warp);
  return o;
}

// A tree with every content kind and every member that carries pixels or kept bytes.
doc::Layer every_kind() {
  doc::Layer raster = make(2, surface_with(PixelFormat{}, 1, {-3, 7}));
  raster.mask = doc::Mask{surface_with(kGrey, 2), false, true, 0.5f, 2.0f};
  raster.psd_blocks = {{{'l', 'u', 'n', 'i'}, bytes_of("name")}, {{'l', 's', 'c', 't'}, bytes_of("kept")}};
  raster.effects.psd_raw = bytes_of("fx");
  raster.effects.reference = std::array<double, 2>{1, 2};
  raster.video = doc::VideoData{{surface_with(PixelFormat{}, 3), surface_with(PixelFormat{}, 4)},
                                doc::VideoSource::File{"clip.mov"}, 24.0f, true};
  doc::Layer fill = make(3, vector::Fill{vector::Fill::Solid{kRed}});
  fill.fill_cache = doc::FillCache{vector::Fill{vector::Fill::Solid{kRed}}, surface_with(PixelFormat{}, 5)};
  doc::TextContent text;
  text.text = "Hi";
  text.cache = surface_with(PixelFormat{}, 6);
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

// The content of one save, reopened once it is complete.
struct Bundle {
  TileHashCache cache;
  SaveContent save;
  std::unique_ptr<test::Reopened> reopened;
  ContentSource* source = nullptr;

  Bundle() { save.cache = &cache; }

  void write() {
    reopened = std::make_unique<test::Reopened>(save);
    source = &reopened->source();
  }
};

ConversionContext context_over(ContentSource& source, bool keep_ids = true) {
  ConversionContext c;
  c.content_source = &source;
  c.keep_layer_ids = keep_ids;
  return c;
}

std::string text_of(const LayerM& m) { return test::written<LayerMCodec>(m); }

TEST(LayerConversion, EveryKindRoundTripsThroughTheBundle) {
  const doc::Layer original = every_kind();
  Bundle b;
  const LayerM record = layer_to_manifest(original, b.save);
  b.write();
  // Blobs are stored once whoever holds them: the PSD block and the shape share "kept".
  EXPECT_EQ(b.save.blob_set.size(), 5u);  // name, kept, fx, type, file
  const auto& children = std::get<GroupContentM>(record.content.value).children;
  EXPECT_EQ(children.at(0).psd_blocks.at(0).key, "6c756e69");

  ConversionContext context = context_over(*b.source);
  auto layers = layers_from_manifest(context, {record});
  ASSERT_TRUE(layers) << layers.error().text();
  ASSERT_EQ(layers->size(), 1u);
  SaveContent again;
  TileHashCache cache;
  again.cache = &cache;
  // Tiles and blobs are named by their bytes, so equal records mean equal pixels and payloads.
  EXPECT_EQ(text_of(layer_to_manifest(layers->front(), again)), text_of(record));
  EXPECT_FALSE(context.stored_ids_unusable);
  EXPECT_EQ(context.max_kept_id, 9u);
  const auto& group = *layers->front().group();
  EXPECT_EQ(group.children.at(0).psd_blocks.at(1).key, (std::array<char, 4>{'l', 's', 'c', 't'}));
  // One blob, one buffer: the shape's kept bytes are the PSD block's.
  EXPECT_EQ(group.children.at(0).psd_blocks.at(1).data,
            std::get<vector::ShapeContent>(group.children.at(3).content).psd_raw);
  EXPECT_TRUE(std::get<doc::SmartObject>(group.children.at(4).content).warp);
  EXPECT_EQ(layers->front().opacity, 1.5f);
}

TEST(LayerConversion, FreshIdsChildrenFirstAndUnusableStoredIds) {
  doc::GroupContent g;
  g.children.push_back(make(7, surface_with(PixelFormat{}, 1)));
  g.children.push_back(make(7, surface_with(PixelFormat{}, 2)));
  Bundle b;
  const LayerM record = layer_to_manifest(make(0, std::move(g)), b.save);
  b.write();

  ConversionContext kept = context_over(*b.source);
  auto same = layers_from_manifest(kept, {record});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->front().group()->children.at(1).id, 7u);
  EXPECT_TRUE(kept.stored_ids_unusable);  // 7 twice, and 0

  ConversionContext fresh = context_over(*b.source, false);
  const uint64_t n = doc::next_layer_id() + 1;
  auto renewed = layers_from_manifest(fresh, {record});
  ASSERT_TRUE(renewed);
  const auto& kids = renewed->front().group()->children;
  EXPECT_EQ(kids.at(0).id, n);
  EXPECT_EQ(kids.at(1).id, n + 1);
  EXPECT_EQ(renewed->front().id, n + 2);
  EXPECT_EQ(fresh.id_map.at(7), n + 1);
  EXPECT_FALSE(fresh.stored_ids_unusable);
}

TEST(LayerConversion, MalformedMeshDropsTheWarpOnly) {
  const auto warp_with = [](std::vector<double> us, size_t points, double x) {
    geom::Warp w;
    w.style = geom::WarpStyle::Custom;
    w.bend = 20;
    w.mesh = geom::BezierMesh{std::move(us), {0, 1}, std::vector<geom::Point>(points, geom::Point{x, 0})};
    return w;
  };
  struct Case {
    geom::Warp warp;
    bool kept;
  };
  geom::Warp plain;
  plain.style = geom::WarpStyle::Arc;
  plain.bend = 50;
  const Case cases[] = {
      {warp_with({0, 0.5, 1}, 28, 1), true},
      {warp_with({0, 0.5, 1}, 27, 1), false},
      {warp_with({0, 0.5, 0.5, 1}, 40, 1), false},
      {warp_with({0, 0.999}, 16, 1), false},
      {warp_with({0, 0.5, 1}, 28, std::numeric_limits<double>::infinity()), false},
      {plain, true},
  };
  for (const Case& c : cases) {
    Bundle b;
    const LayerM record = layer_to_manifest(make(3, smart(doc::SmartSource::Linked{"p"}, c.warp)), b.save);
    b.write();
    ConversionContext context = context_over(*b.source);
    auto layers = layers_from_manifest(context, {record});
    ASSERT_TRUE(layers) << layers.error().text();
    const auto& o = std::get<doc::SmartObject>(layers->front().content);
    EXPECT_EQ(o.warp.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(*o.warp, c.warp);
    }
    EXPECT_TRUE(o.cache && o.filter_mask);
  }
}

TEST(LayerConversion, BadReferencesFailInConversionOrder) {
  doc::TextContent text;
  text.cache = surface_with(PixelFormat{}, 1);
  text.psd_raw = bytes_of("type");
  doc::Layer layer = make(5, std::move(text));
  layer.mask = doc::Mask{surface_with(kGrey, 2)};
  layer.psd_blocks = {{{'8', 'B', 'I', 'M'}, bytes_of("b")}};
  Bundle b;
  const LayerM good = layer_to_manifest(layer, b.save);
  b.write();
  const std::string missing(64, '0');

  struct Case {
    std::string what;
    std::function<void(LayerM&)> spoil;
    std::string text;
  };
  const auto text_m = [](LayerM& m) -> TextContentM& { return std::get<TextContentM>(m.content.value); };
  const Case cases[] = {
      {"cache before psd_raw",
       [&](LayerM& m) { text_m(m).cache->default_pixel = "0"; text_m(m).psd_raw = "zz"; },
       "corrupt .qvdoc bundle: bad hex `0`"},
      {"mask after content",
       [](LayerM& m) { m.mask->surface.format = PixelFormat{}; },
       "corrupt .qvdoc bundle: mask surface must be grey without alpha"},
      {"block key", [](LayerM& m) { m.psd_blocks[0].key = "6c7563"; },
       "corrupt .qvdoc bundle: bad 4-byte key `6c7563`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerM spoilt = good;
    c.spoil(spoilt);
    ConversionContext context = context_over(*b.source);
    const auto r = layers_from_manifest(context, {spoilt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  LayerM absent = good;
  absent.mask->surface.tiles[0].hash = missing;
  ConversionContext context = context_over(*b.source);
  const auto r = layers_from_manifest(context, {absent});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find(missing), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace qv::format
