// The artboard commands: a new board from the canvas or a preset placed right of the last one with
// the canvas grown, boards from a group and from selected layers, editing a board, clearing the
// guides inside it, and the readers' refusals.
#include "commands/artboard/artboard_commands.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::artboard_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// The default size matters to the first test: a board made with no parameters takes the canvas
// size as its rect, so 800 x 600 is what it expects.
Engine canvas(uint32_t w = 800, uint32_t h = 600) {
  return engine_with(doc::new_document("A", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
}

// Empty on success, so comparing it with an expected message also fails when a command that should
// be refused goes through.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

// The id must name a group that carries an artboard, as nothing is checked on the way. The
// reference points into the slot's present document, so read it before another command replaces
// that document.
const doc::Artboard& board_of(const Engine& e, doc::LayerId id) {
  return *std::get<doc::GroupContent>(doc::find_layer(doc_of(e), id)->content).artboard;
}

TEST(NewArtboard, PlacedRightOfTheLastBoardAndTheCanvasGrows) {
  Engine e = canvas();
  auto r = run(e, "layer.new.artboard");
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["rect"], json({0, 0, 800, 600}));
  EXPECT_EQ(doc::find_layer(doc_of(e), result_json(r)["layer"])->name, "Artboard 1");
  // The second board leaves a gap of 100 after the first: x = 800 + 100 = 900, and its right edge
  // at 900 + 800 = 1700 becomes the canvas width.
  r = run(e, "layer.new.artboard");
  EXPECT_EQ(result_json(r)["rect"], json({900, 0, 800, 600}));
  const doc::LayerId second = result_json(r)["layer"];
  EXPECT_EQ(doc_of(e).width, 1700u);
  EXPECT_EQ(*slot_of(e).active_layer_id, second);
  EXPECT_EQ(slot_of(e).selected_layers, std::vector<doc::LayerId>{second});
  EXPECT_EQ(slot_of(e).history.current_label, "New Artboard");
  // A preset keeps its size over "width"; "rect" overrides it.
  r = run(e, "layer.new.artboard", {{"preset", "web 1920"}, {"width", 5}, {"y", 10}, {"background", "black"}});
  ASSERT_TRUE(r) << error_text(r);
  // The x still comes from the placement rule, 1700 + 100 = 1800, while y is the one given and the
  // width of 5 loses to the preset's 1920.
  EXPECT_EQ(result_json(r)["rect"], json({1800, 10, 1920, 1080}));
  EXPECT_EQ(board_of(e, result_json(r)["layer"]).preset, "web 1920");
  EXPECT_EQ(board_of(e, result_json(r)["layer"]).background, doc::ArtboardBackground(doc::ArtboardBackground::Black{}));
  r = run(e, "layer.new.artboard", {{"preset", "A4"}, {"rect", {0, 0, 10, 20}}, {"background", "custom"}, {"color", "#ff0000"}});
  EXPECT_EQ(result_json(r)["rect"], json({0, 0, 10, 20}));
  const auto& bg = board_of(e, result_json(r)["layer"]).background;
  ASSERT_TRUE(std::holds_alternative<doc::ArtboardBackground::Custom>(bg.value));
  // Colour components are stored as floats from 0 to 1, so the ff of the red part reads as 1.0.
  EXPECT_EQ(std::get<doc::ArtboardBackground::Custom>(bg.value).color.c[0], 1.0f);
  struct Bad {
    json params;
    const char* message;
  };
  // Each message is the part after the common prefix that the loop puts in front.
  const Bad bad[] = {{{{"preset", "Poster"}}, "unknown preset `Poster`"},
                     {{{"rect", {0, 0, 0, 5}}}, "\"rect\" must be [x, y, width, height] with a positive size"},
                     {{{"width", 0}}, "the artboard size must be positive"},
                     {{{"background", "grey"}}, "unknown background `grey` (white|black|transparent|custom)"}};
  // Counted before the refused runs, so a refusal that still left an undo step would show.
  const size_t steps = slot_of(e).history.undo.size();
  for (const Bad& b : bad)
    EXPECT_EQ(error_text(run(e, "layer.new.artboard", b.params)),
              std::string("invalid parameters for `layer.new.artboard`: ") + b.message);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(ArtboardFromLayers, FramesTheSelectedLayersAndEditsTheBoard) {
  doc::Document d = document_with({"A", "B"});  // one 256 x 256 tile each at the origin
  Engine e = engine_with(std::move(d));
  // The ids are copied now because the command moves both layers under the new board, after which
  // they are no longer at the top level.
  const doc::LayerId a = doc_of(e).layers[0].id, b = doc_of(e).layers[1].id;
  slot_of(e).selected_layers = {a, b};
  slot_of(e).active_layer_id = b;
  auto r = run(e, "layer.new.artboardFromLayers");
  ASSERT_TRUE(r) << error_text(r);
  // Both tiles cover the same square, so the union of their bounds is 256 x 256 whatever the
  // canvas measures.
  EXPECT_EQ(result_json(r)["rect"], json({0, 0, 256, 256}));
  const doc::LayerId board = result_json(r)["layer"];
  // The layers are moved, not copied: the board alone is left at the top level and its children
  // keep their ids and order.
  ASSERT_EQ(doc_of(e).layers.size(), 1u);
  const auto& children = std::get<doc::GroupContent>(doc_of(e).layers[0].content).children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].id, a);
  EXPECT_EQ(error_text(run(e, "layer.new.artboardFromLayers")),
            "command `layer.new.artboardFromLayers` is not available right now: the selection is already in an artboard");

  // Guides: only those strictly inside the board go.
  doc::Document guided = doc_of(e);
  // The board spans 0 to 256 both ways. The guide at 0 lies on its edge and 300 lies beyond it, so
  // 100 and the horizontal 255 are the two that go.
  guided.guides.vertical = {0, 100, 300};
  guided.guides.horizontal = {255};
  // The slot holds a shared const document, so the test changes a copy and swaps the whole
  // document in.
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(guided));
  EXPECT_EQ(result_json(run(e, "view.clearSelectedArtboardGuides")), json({{"cleared", 2}}));
  EXPECT_EQ(doc_of(e).guides.vertical, (std::vector<float>{0, 300}));
  // With no guide left inside, the command still succeeds and reports zero.
  EXPECT_EQ(result_json(run(e, "view.clearSelectedArtboardGuides")), json({{"cleared", 0}}));

  r = run(e, "layer.artboard.set", {{"x", 50}, {"preset", "iPhone 14"}, {"name", "Phone"}});
  ASSERT_TRUE(r) << error_text(r);
  // Parameters left out keep the board's values: y stays 0, x moves to 50 and the preset supplies
  // 390 x 844.
  EXPECT_EQ(result_json(r)["rect"], json({50, 0, 390, 844}));
  EXPECT_EQ(doc::find_layer(doc_of(e), board)->name, "Phone");
  EXPECT_EQ(board_of(e, board).preset, "iPhone 14");
  // The canvas reaches down to the board's lower edge, 0 + 844.
  EXPECT_EQ(doc_of(e).height, 844u);
  // The layer is found, now as a child of the board, but it holds pixels and carries no artboard
  // of its own.
  EXPECT_EQ(error_text(run(e, "layer.artboard.set", {{"layer", a}})),
            "invalid parameters for `layer.artboard.set`: the layer is not an artboard");
}

TEST(ArtboardFromGroup, ChecksAndConversion) {
  doc::Document d = doc::new_document("G", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(pixel_layer("Pixels"));
  doc::GroupContent g;
  g.children.push_back(pixel_layer("Inner"));
  d.layers.push_back(doc::new_layer("Group", std::move(g)));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  EXPECT_EQ(error_text(run(e, "layer.new.artboardFromGroup")),
            "command `layer.new.artboardFromGroup` is not available right now: select a layer group");
  const doc::LayerId group = doc_of(e).layers[1].id;
  slot_of(e).active_layer_id = group;
  auto r = run(e, "layer.new.artboardFromGroup", {{"background", "transparent"}});
  ASSERT_TRUE(r) << error_text(r);
  // The group is converted in place and keeps its id. Its rect comes from the inner layer's 256 x
  // 256 tile, not from the 300 x 200 canvas.
  EXPECT_EQ(result_json(r), json({{"layer", group}, {"rect", {0, 0, 256, 256}}}));
  // The board ends at 256, inside the canvas width, so the width does not change.
  EXPECT_EQ(doc_of(e).width, 300u);
  EXPECT_EQ(board_of(e, group).background, doc::ArtboardBackground(doc::ArtboardBackground::Transparent{}));
}

TEST(ArtboardReaders, PresetsNamesAndPlacement) {
  // The lookup ignores case, but the next line shows that a leading space is not trimmed.
  EXPECT_EQ(find_artboard_preset("IPHONE 14"), (std::pair<uint32_t, uint32_t>{390, 844}));
  EXPECT_FALSE(find_artboard_preset(" A4"));
  EXPECT_EQ(artboard_size_presets().size(), 10u);
  doc::Document d = doc::new_document("N", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Artboard 1", raster::new_surface(rgba8())));  // not a board: no block
  // The number is taken by boards, not by names, so the pixel layer called "Artboard 1" does not
  // push the default on to 2.
  EXPECT_EQ(default_artboard_name(d), "Artboard 1");
}

}  // namespace
}  // namespace qv::commands::artboard_commands_test
