// Reveal of a linked smart object's file: which layers qualify, the program and its one argument, and
// the refusals for other layers.
#include "commands/layer/reveal_linked_file.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::reveal_linked_file_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// Checks the reveal command in its dry-run form, where the result is the program and its arguments
// as JSON. Each engine is built around one given layer made active, because the command acts on
// the active layer. The refusals are checked at two levels: through the dispatcher, which asks the
// availability function first, and by calling the handler directly, which has messages of its own.
Engine engine_with_active(doc::Layer layer) {
  doc::Document d = doc::new_document("T", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(std::move(layer));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  return e;
}

doc::Layer smart_layer(doc::SmartSource source) {
  doc::SmartObject smart;
  smart.source = std::move(source);
  return doc::new_layer("S", std::move(smart));
}

TEST(RevealLinkedFileTest, DryRunNamesTheOpenerAndTheFolder) {
  // The folder is all that precedes the last slash, passed as one argument with its spaces and
  // semicolon intact. A bare file name has no folder and gives ".". A folder starting with a dash
  // gets "./" in front, so "-rf" can't be read as an option.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/photos/a b; rm -rf ~/x.png", {"/photos/a b; rm -rf ~"}},
      {"linked.png", {"."}},
      {"-rf/x.png", {"./-rf"}},
  };
  for (const auto& [path, args] : cases) {
    Engine e = engine_with_active(smart_layer(doc::SmartSource::Linked{path}));
    auto r = run(e, "layer.smartObjects.revealInFinder", {{"dryRun", true}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r), (json{{"program", "xdg-open"}, {"args", args}})) << path;
  }
}

TEST(RevealLinkedFileTest, OnlyLinkedSmartObjectsHaveAFile) {
  Engine pixel = engine_with_active(doc::testing::pixel_layer("P"));
  auto a = run(pixel, "layer.smartObjects.revealInFinder", {{"dryRun", true}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, CommandError::Kind::NotAvailable);
  EXPECT_NE(a.error().text().find("the active layer is not a linked smart object"), std::string::npos);
  // A direct call skips the availability check, so the handler must still tell a plain layer from
  // an embedded smart object itself.
  auto direct = reveal_in_file_manager(pixel, {{"dryRun", true}});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message, "the active layer is not a smart object");

  Engine embedded = engine_with_active(smart_layer(doc::SmartSource::Embedded{"a.png", nullptr}));
  EXPECT_EQ(linked_smart_object_available(embedded), "the active layer is not a linked smart object");
  auto e = reveal_in_file_manager(embedded, {{"dryRun", true}});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "embedded smart objects have no file to reveal");

  slot_of(embedded).active_layer_id.reset();
  EXPECT_EQ(linked_smart_object_available(embedded), "no active layer");
  EXPECT_EQ(linked_smart_object_available(commands::new_full_engine()), "no document open");
}

}  // namespace
}  // namespace qv::commands::reveal_linked_file_test
