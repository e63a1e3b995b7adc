/*
 * Turns layers into manifest records and back through a saved bundle, and checks what survives,
 * what is replaced and what is refused. Converting a layer fills a SaveContent, Bundle::write
 * reopens that content, and a ConversionContext then guides the way back and reports on the ids.
 * The order is fixed: records refer to tiles and blobs by hash, so layers have to be converted
 * before write, and reading needs the source that write sets.
 */
#include "format/layer_convert.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"
#include "format/reopened.hpp"
#include "format/sample_layers.hpp"

namespace qv::format::layer_convert_test {
namespace {
using raster::PixelFormat;
using raster::SharedTile;
using namespace test::samples;

// The content of one save, reopened once it is complete.
struct Bundle {
  TileHashCache cache;
  SaveContent save;
  std::unique_ptr<test::Reopened> reopened;
  // Points into reopened, so it is null until write has run and must not be used after the Bundle
  // is gone.
  ContentSource* source = nullptr;

  // The save points to the cache beside it, so a Bundle has to stay where it was built.
  Bundle() { save.cache = &cache; }

  void write() {
    reopened = std::make_unique<test::Reopened>(save);
    source = &reopened->source();
  }
};

// The context holds only a pointer, so the source has to outlive it. With keep_ids false, the
// layers get new ids.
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
  // This save has its own cache, so no tile hash can be taken over from the first save.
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
  // An opacity of 1.5 comes back as it was, not clamped to 1.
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
  // Unusable ids do not fail the conversion: the layers keep them and the flag tells the caller.
  EXPECT_TRUE(kept.stored_ids_unusable);  // 7 twice, and 0

  ConversionContext fresh = context_over(*b.source, false);
  // Asking for the next id uses it up, so the conversion starts one higher, and nothing may draw
  // an id in between. The children get n and n + 1, then the group n + 2.
  const uint64_t n = doc::next_layer_id() + 1;
  auto renewed = layers_from_manifest(fresh, {record});
  ASSERT_TRUE(renewed);
  const auto& kids = renewed->front().group()->children;
  EXPECT_EQ(kids.at(0).id, n);
  EXPECT_EQ(kids.at(1).id, n + 1);
  EXPECT_EQ(renewed->front().id, n + 2);
  // Both children were stored as 7, and the map holds the later one's new id.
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
  // Three values beside the fixed pair {0, 1} make 2 by 1 cubic patches, which need (3*2+1) *
  // (3*1+1) = 28 points; 27 is one short. The next two cases have the right counts, 40 and 16, and
  // fail on their values: 0.5 appears twice, and 0.999 is not the closing 1.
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
  layer.psd_blocks = {{{'8', 'B', 'I', 'M'}, bytes_of("b"), {'8', 'B', 'I', 'M'}, std::nullopt}};
  Bundle b;
  const LayerM good = layer_to_manifest(layer, b.save);
  b.write();
  const std::string missing(64, '0');

  struct Case {
    std::string what;
    std::function<void(LayerM&)> spoil;
    std::string text;
  };
  // Returns a reference, because the edits have to reach the record and not a copy.
  const auto text_m = [](LayerM& m) -> TextContentM& { return std::get<TextContentM>(m.content.value); };
  // The first case spoils two members, and the message quotes 0 rather than zz, which shows that
  // the cache is converted before psd_raw.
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
    // Each case starts from a new copy of the good record, so one case's damage does not reach the
    // next.
    LayerM spoilt = good;
    c.spoil(spoilt);
    ConversionContext context = context_over(*b.source);
    const auto r = layers_from_manifest(context, {spoilt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  LayerM absent = good;
  // Only the tile's hash is changed, so the failure comes from looking it up, and the message has
  // to name that hash.
  absent.mask->surface.tiles[0].hash = missing;
  ConversionContext context = context_over(*b.source);
  const auto r = layers_from_manifest(context, {absent});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find(missing), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace qv::format::layer_convert_test
