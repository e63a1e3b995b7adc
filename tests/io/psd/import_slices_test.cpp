/*
 * Builds slice lists or raw slice records, turns them into resource bytes and reads them back,
 * checking what survives the trip. A slice names its layer by document id in memory and by PSD id
 * in the bytes, so writing needs a map between the two and reading needs a document whose layers
 * carry the PSD ids. The build step answers with new bytes, with "keep the stored ones" or with
 * "none", depending on the document's slices and the resource it holds.
 */
#include "io/psd/import_slices.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qv::io::psd_import_slices_test {
namespace {

// The document id stays 41 while the PSD id varies, so a mix-up of the two ids shows.
doc::Document document_with_layer(uint32_t psd_id) {
  doc::Document d = doc::new_document("pic.psd", 100, 80, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer;
  layer.id = 41;
  layer.psd_id = psd_id;
  d.layers.push_back(layer);
  return d;
}

// Stores the bytes as the document's kept slices resource, which import_slices and
// build_slices_resource then find there.
void keep_resource(doc::Document& d, std::vector<uint8_t> bytes) {
  d.metadata.psd_resources.push_back(
      {kPsdResourceSlices, "", std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
}

doc::Slice slice(uint32_t id, geom::Rect rect) {
  doc::Slice s;
  s.id = id;
  s.rect = rect;
  return s;
}

TEST(PsdSlices, WrittenSlicesReadBackAndUnchangedOnesKeepTheirBytes) {
  doc::Document d = document_with_layer(7);
  auto linked = slice(3, {10, 10, 40, 30});
  linked.layer = 41;
  linked.origin = doc::SliceOrigin::Layer;
  linked.url = "https://example.org/a";
  // The first byte is alpha. It is not 0, so the colour comes back although the other three bytes
  // are.
  linked.background = std::array<uint8_t, 4>{1, 0, 0, 0};
  linked.kind = doc::SliceKind::Table;
  auto user = slice(5, {50, 0, 100, 20});
  user.outsets = {1, 2, 3, 4};
  user.alt = "alt";
  d.slices.group_name = "web";
  d.slices.list = {linked, user};

  // Maps document layer 41 to PSD id 7, the id that "reopened" gives its layer below.
  const auto plan = build_slices_resource(d, {{41, 7}});
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(plan));
  const auto bytes = std::get<std::vector<uint8_t>>(plan);
  const auto parsed = psd::read_slices_resource(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_GT(parsed->slices.size(), 2u);  // auto slices fill the rest of the canvas
  // The first auto slice follows the two listed ones and takes the id after the highest in use, 5
  // + 1.
  EXPECT_EQ(parsed->slices[2].id, 6);
  EXPECT_EQ(parsed->slices[1].outsets, (std::array<int32_t, 4>{1, 2, 3, 4}));

  doc::Document reopened = document_with_layer(7);
  keep_resource(reopened, bytes);
  // The auto slices are dropped on reading, otherwise the list could not equal the original two.
  EXPECT_EQ(read_slices(std::span<const uint8_t>(bytes), reopened), d.slices);
  import_slices(reopened);
  EXPECT_EQ(reopened.slices, d.slices);
  EXPECT_TRUE(std::holds_alternative<KeepSlicesResource>(build_slices_resource(reopened, {{41, 7}})));

  // The slice's layer is not in this document: it comes back as a user slice.
  doc::Document other = document_with_layer(8);
  const auto lost = read_slices(std::span<const uint8_t>(bytes), other);
  ASSERT_EQ(lost.list.size(), 2u);
  EXPECT_EQ(lost.list[0].origin, doc::SliceOrigin::User);
  EXPECT_FALSE(lost.list[0].layer);

  // An empty list asks for no resource even though the old bytes are still kept in the document.
  reopened.slices.list.clear();
  EXPECT_TRUE(std::holds_alternative<NoSlicesResource>(build_slices_resource(reopened, {})));
}

TEST(PsdSlices, ColourNeedsAlphaAndOutsetsAreWrittenOnlyWhenSet) {
  psd::PsdSlice transparent;
  transparent.id = 1;
  // With alpha 0 the slice has no background, whatever the 9s say; alpha 1 below is enough to keep
  // a black one.
  transparent.color = {0, 9, 9, 9};
  transparent.bounds = {0, 0, 5, 5};
  psd::PsdSlice plain = transparent;
  plain.id = 2;
  plain.color = {1, 0, 0, 0};
  const std::vector<psd::PsdSlice> records{transparent, plain};
  const auto bytes = write_slices_resource({0, 0, 10, 10}, "g", records);
  doc::Document d = document_with_layer(1);
  const auto read = read_slices(std::span<const uint8_t>(bytes), d);
  ASSERT_EQ(read.list.size(), 2u);
  EXPECT_FALSE(read.list[0].background);
  EXPECT_EQ(read.list[1].background, (std::array<uint8_t, 4>{1, 0, 0, 0}));

  auto with_outset = records;
  // One outset that is not 0 is enough to add the outsets to the bytes, so the resource grows.
  with_outset[1].outsets[2] = 5;
  const auto longer = write_slices_resource({0, 0, 10, 10}, "g", with_outset);
  EXPECT_GT(longer.size(), bytes.size());
  EXPECT_EQ(psd::read_slices_resource(longer)->slices[1].outsets[2], 5);
}

}  // namespace
}  // namespace qv::io::psd_import_slices_test
