// The smart-object commands through the dispatcher: conversion into the old layer's place as one undo
// step, copies, new contents, links, updates, and documents left as they were on failure.
#include "commands/layer/smart_object_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "edit/smart/object.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::smart_object_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// A 64 x 48 document: "Below" (empty) under "Art", a block over x 10..40, y 20..30; "Art" is active.
Engine art_engine() {
  doc::Document d = doc::new_document("T", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  std::vector<float> block(30 * 10 * 4);
  for (size_t i = 0; i < block.size(); i += 4) block[i] = 1.0f, block[i + 1] = 0.5f, block[i + 2] = 0.0f, block[i + 3] = 1.0f;
  EXPECT_TRUE(raster::write_region(s, {10, 20, 40, 30}, block));
  d.layers.push_back(doc::new_layer("Below", raster::new_surface(kRgba8)));
  d.layers.push_back(doc::new_layer("Art", std::move(s)));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers.back().id;
  return e;
}

doc::LayerId converted_id(Engine& e) {
  auto r = run(e, "layer.smartObjects.convertToSmartObject");
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return std::get<json>(*r)["layer"].get<doc::LayerId>();
}

const doc::SmartObject& smart_of(const Engine& e, doc::LayerId id) {
  return std::get<doc::SmartObject>(doc::find_layer(doc_of(e), id)->content);
}

TEST(SmartObjectCommandsTest, ConvertTakesThePlaceActivatesAndUndoes) {
  Engine e = art_engine();
  const doc::LayerId old_id = slot_of(e).active_layer_id.value();
  const raster::Surface before = std::get<raster::Surface>(doc_of(e).layers.back().content);
  const doc::LayerId id = converted_id(e);
  const doc::Document& d = doc_of(e);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers.back().id, id);
  EXPECT_FALSE(doc::find_layer(d, old_id));
  EXPECT_EQ(slot_of(e).active_layer_id, id);  // the new object is active, not a vanished id
  EXPECT_EQ(*raster::read_region_raw(*smart_of(e, id).cache, {0, 0, 64, 48}),
            *raster::read_region_raw(before, {0, 0, 64, 48}));
  EXPECT_EQ(slot_of(e).history.current_label, "Convert to Smart Object");

  // Already a smart object: "Convert for Smart Filters" is refused; an empty layer fails unchanged.
  auto again = run(e, "filter.convertForSmartFilters");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("the layer is already a smart object"), std::string::npos);
  const uint64_t revision = slot_of(e).revision;
  auto empty = run(e, "layer.smartObjects.convertToSmartObject", {{"layer", d.layers.front().id}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "the layer is empty, so there is nothing to convert");
  EXPECT_EQ(slot_of(e).revision, revision);

  ASSERT_TRUE(undo(e));
  EXPECT_TRUE(doc::find_layer(doc_of(e), old_id));
}

TEST(SmartObjectCommandsTest, CopyReplaceRelinkAndLinkedRoundTrip) {
  test::TempDir dir;
  Engine e = art_engine();
  const doc::LayerId id = converted_id(e);

  auto copy = run(e, "layer.smartObjects.newSmartObjectViaCopy");
  ASSERT_TRUE(copy);
  const doc::LayerId copy_id = std::get<json>(*copy)["layer"].get<doc::LayerId>();
  EXPECT_NE(copy_id, id);
  EXPECT_EQ(doc::find_layer(doc_of(e), copy_id)->name, "Art copy");
  EXPECT_EQ(slot_of(e).active_layer_id, copy_id);
  EXPECT_EQ(doc_of(e).layers.back().id, copy_id);  // directly above the copied layer

  // Writing the contents out and linking to them: the object still renders, from the file.
  const std::string linked = dir / "contents.png";  // a bundle under a .png name still opens
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToLinked", {{"layer", id}, {"path", linked}}));
  ASSERT_TRUE(std::holds_alternative<doc::SmartSource::Linked>(smart_of(e, id).source.value));
  slot_of(e).active_layer_id = id;
  auto all = run(e, "layer.smartObjects.updateAllModifiedContent");
  ASSERT_TRUE(all);
  EXPECT_EQ(std::get<json>(*all)["updated"], json::array({id}));
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToEmbedded"));
  EXPECT_TRUE(std::holds_alternative<doc::SmartSource::Embedded>(smart_of(e, id).source.value));

  // Failures change nothing: a missing link, a path that is no image, a missing "path".
  const uint64_t revision = slot_of(e).revision;
  const doc::SmartObject kept = smart_of(e, id);
  auto missing = run(e, "layer.smartObjects.relinkToFile", {{"path", dir / "missing.png"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), edit::kContentsUnavailableText);
  { std::ofstream(dir / "notes.txt") << "not an image"; }
  auto text = run(e, "layer.smartObjects.replaceContents", {{"path", dir / "notes.txt"}});
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().text().starts_with("can't read smart object contents \"notes.txt\": "));
  auto no_path = run(e, "layer.smartObjects.replaceContents", json::object());
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().text(), "invalid parameters for `layer.smartObjects.replaceContents`: pass `path`");
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_EQ(smart_of(e, id), kept);

  // New contents of another size appear at the old placement.
  doc::Document other = doc::new_document("O", 5, 7, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface(kRgba8);
  EXPECT_TRUE(raster::write_region(px, {0, 0, 5, 7}, std::vector<float>(5 * 7 * 4, 1.0f)));
  other.layers.push_back(doc::new_layer("P", std::move(px)));
  auto bytes = edit::encode_smart_contents(other);
  ASSERT_TRUE(bytes);
  { std::ofstream(dir / "other.qvdoc", std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size()); }
  ASSERT_TRUE(run(e, "layer.smartObjects.replaceContents", {{"path", dir / "other.qvdoc"}}));
  EXPECT_EQ(raster::surface_content_bounds(*smart_of(e, id).cache), (geom::Rect{10, 20, 15, 27}));
}

TEST(SmartObjectCommandsTest, AvailabilityTexts) {
  Engine e = art_engine();
  for (const char* id : {"layer.smartObjects.newSmartObjectViaCopy", "layer.smartObjects.updateModifiedContent"}) {
    auto r = run(e, id);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("the active layer is a Pixel layer, not a smart object"), std::string::npos)
        << r.error().text();
  }
  converted_id(e);
  auto embedded = run(e, "layer.smartObjects.convertToEmbedded");
  ASSERT_FALSE(embedded);
  EXPECT_NE(embedded.error().text().find("the smart object is embedded"), std::string::npos);
}

}  // namespace
}  // namespace qv::commands::smart_object_commands_test
