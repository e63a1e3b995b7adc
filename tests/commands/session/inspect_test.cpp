// "document.inspect": the document's facts, the layer tree topmost first with the keys each kind
// adds, the selection, measurement and notes, widened floats, and which document an index picks.
#include <gtest/gtest.h>

#include "commands/session/session_commands.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::inspect_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Layers are stored bottom first, as A, B, Board, Adj, and reported in reverse, so Adj is index 0,
// Board 1, B 2 and A 3. A carries the unusual settings and B keeps the defaults, which shows when
// the optional keys appear.
TEST(DocumentInspect, LayerTreeTopmostFirstWithKindKeys) {
  doc::Document d = document_with({"A", "B"});
  d.layers[0].opacity = 0.3f;
  // Bit 1 stands for the second channel, which comes out as false in [true, false, true, true].
  d.layers[0].excluded_channels = 0b10;
  // Two ranges are made but the first keeps its defaults. The report is expected to skip it and
  // list one entry, for channel 1.
  d.layers[0].blend_if.ranges.resize(2);
  d.layers[0].blend_if.ranges[1].this_layer.black = {10, 20};
  doc::GroupContent g;
  g.children.push_back(pixel_layer("Bottom"));
  g.children.push_back(pixel_layer("Top"));
  g.artboard = doc::Artboard{{0, 0, 100, 50}, {}, "Web"};
  d.layers.push_back(doc::new_layer("Board", std::move(g)));
  doc::BrightnessContrast bc;
  bc.brightness = 0.8f;
  d.layers.push_back(doc::new_layer("Adj", doc::Adjustment{bc}));
  d.notes.push_back(doc::Note{"Ann", {}, "hello", {1.5, 2}, {}, false, ""});
  Engine e = engine_with(std::move(d));
  const doc::LayerId a = doc_of(e).layers[0].id, b = doc_of(e).layers[1].id;
  // Stored as b, a on purpose: the report must give a, b whatever the order of selection.
  slot_of(e).selected_layers = {b, a};
  slot_of(e).active_layer_id = b;

  auto r = run(e, "document.inspect");
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r);
  EXPECT_EQ(v["selectedLayers"], json({a, b}));
  ASSERT_EQ(v["layers"].size(), 4u);
  EXPECT_EQ(v["layers"][0]["name"], "Adj");
  EXPECT_EQ(v["layers"][0]["kind"], "Adjustment");
  EXPECT_EQ(v["layers"][0]["bounds"], nullptr);
  // The stored float widens to a double near 0.800000012, so comparing with a plain 0.8 would
  // fail.
  EXPECT_EQ(v["layers"][0]["adjustment"]["BrightnessContrast"]["brightness"], double(0.8f));
  const json& board = v["layers"][1];
  EXPECT_EQ(board["children"][0]["name"], "Top");
  EXPECT_EQ(board["artboard"], json({{"background", "white"}, {"preset", "Web"}, {"rect", {0, 0, 100, 50}}}));
  const json& la = v["layers"][3];
  // Comparing the printed text pins the widened value digit by digit, where 0.3 would mean the
  // float had been shortened.
  EXPECT_EQ(la["opacity"].dump(), "0.30000001192092896");
  EXPECT_EQ(la["channels"], json({true, false, true, true}));
  ASSERT_EQ(la["blendIf"].size(), 1u);
  EXPECT_EQ(la["blendIf"][0]["channel"], 1);
  // Black was set to 10 and 20; the white pair keeps its default of 255, 255 and is still written
  // out.
  EXPECT_EQ(la["blendIf"][0]["thisLayer"], json({10, 20, 255, 255}));
  EXPECT_EQ(la["bounds"], json({0, 0, 256, 256}));
  EXPECT_TRUE(la["selected"]);
  EXPECT_FALSE(v["layers"][2].contains("blendIf"));
  EXPECT_FALSE(v["layers"][2].contains("channels"));
  EXPECT_EQ(v["notes"], json::parse(R"([{"author":"Ann","position":[1.5,2.0],"text":"hello"}])"));
  EXPECT_EQ(v["measurement"]["scale"], "1 pixels = 1.0000 pixels");
  EXPECT_FALSE(v["hasSelection"]);
  // Without a selection the bounds are null, which a reader can tell apart from an empty
  // rectangle.
  EXPECT_EQ(v["selectionBounds"], nullptr);
  EXPECT_EQ(v["variables"], nullptr);
  EXPECT_EQ(v["depth"], 8);
  EXPECT_EQ(v["mode"], "Rgb");
  // nlohmann::json keeps object keys sorted, so `activeLayer` comes first in the printed text. The
  // 14 characters are the opening brace plus the quoted key.
  EXPECT_EQ(v.dump().substr(0, 14), "{\"activeLayer\"");
}

// Bounds are kept between inspections of an unchanged layer, yet follow a command that paints it, its
// undo and its redo, and the selection's bounds follow the selection.
TEST(DocumentInspect, BoundsFollowAPaintItsUndoAndRedo) {
  Engine e = engine_with(document_with({"A"}));
  // A failed command gives a null json. Indexing into that yields null again, so a test line fails
  // on its comparison instead of crashing.
  const auto inspect = [&] {
    auto r = run(e, "document.inspect");
    return r ? result_json(r) : json();
  };
  EXPECT_EQ(inspect()["layers"][0]["bounds"], json({0, 0, 256, 256}));
  // The repeat covers the case where nothing changed and the bounds may come from the earlier
  // inspection.
  EXPECT_EQ(inspect()["layers"][0]["bounds"], json({0, 0, 256, 256}));
  // The rectangle starts at x = 300, beyond the layer's 256 px, so filling it must widen the
  // bounds to 300 + 20 = 320. The height stays 256 because y 40..50 is already covered.
  ASSERT_TRUE(run(e, "select.rect", {{"x", 300}, {"y", 40}, {"width", 20}, {"height", 10}}));
  EXPECT_EQ(inspect()["selectionBounds"], json({300, 40, 20, 10}));
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "white"}}));
  EXPECT_EQ(inspect()["layers"][0]["bounds"], json({0, 0, 320, 256}));
  ASSERT_TRUE(run(e, "edit.undo"));
  // Undo brings back the earlier pixels, so bounds remembered for the painted layer must not be
  // given here.
  EXPECT_EQ(inspect()["layers"][0]["bounds"], json({0, 0, 256, 256}));
  ASSERT_TRUE(run(e, "edit.redo"));
  EXPECT_EQ(inspect()["layers"][0]["bounds"], json({0, 0, 320, 256}));
  ASSERT_TRUE(run(e, "select.rect", {{"x", 2}, {"y", 3}, {"width", 4}, {"height", 5}}));
  EXPECT_EQ(inspect()["selectionBounds"], json({2, 3, 4, 5}));
}

TEST(DocumentInspect, PicksTheDocumentByIndex) {
  Engine e = engine_with(doc::new_document("First", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8));
  add_document(e, doc::new_document("Second", 4, 4, raster::ColorMode::Grayscale, raster::SampleType::U16));
  EXPECT_EQ(result_json(run(e, "document.inspect", {{"document", 0}}))["name"], "First");
  // A string is not read as an index and the active document answers, which is Second because it
  // was added last.
  EXPECT_EQ(result_json(run(e, "document.inspect", {{"document", "0"}}))["name"], "Second");
  EXPECT_EQ(result_json(run(e, "document.inspect", {{"document", 1.0}}))["depth"], 16);
  // A whole number past the end is refused; unlike the string, it does not fall back to the active
  // document.
  const CommandResult r = run(e, "document.inspect", {{"document", 5}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no active document");
}

}  // namespace
}  // namespace qv::commands::inspect_test
