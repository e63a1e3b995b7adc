// Layer Content Options: the editor word for each kind of content, the kinds refused, and the
// document left alone.
#include "commands/layer/content_options.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::content_options_test {
namespace {

using namespace engine;
using nlohmann::json;

// Builds an engine whose only layer holds `content` and is active. The id is read back from the
// document in the slot, since the engine has taken over the local one by then.
Engine engine_with_active(doc::LayerContent content) {
  doc::Document d = doc::new_document("T", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("L", std::move(content)));
  Engine e = engine::testing::engine_with(std::move(d));
  active_slot(e)->active_layer_id = active_slot(e)->document->layers.back().id;
  return e;
}

// Each kind runs through the dispatcher. An accepted kind answers the layer id and the editor
// word, and a refused one is also called directly to compare the two messages.
TEST(LayerContentOptions, AnswersTheEditorWordOrRefusesTheKind) {
  struct Case {
    doc::LayerContent content;
    std::string expected;  // the word, or the message of the refusal
    bool refused;
  };
  const Case cases[] = {
      {doc::Adjustment{doc::Curves{}}, "adjustment:curves", false},
      {doc::Adjustment{doc::BrightnessContrast{}}, "adjustment:brightnessContrast", false},
      {doc::Adjustment{doc::SelectiveColor{}}, "adjustment:selectiveColor", false},
      {doc::Adjustment{doc::Unsupported{}}, "adjustment:invert", false},
      {vector::Fill{}, "fill", false},
      {doc::TextContent{}, "text", false},
      {vector::ShapeContent{}, "shape", false},
      {doc::SmartObject{}, "smartObject", false},
      {raster::new_surface({}), "Pixel layers have no content options", true},
      {doc::GroupContent{}, "Group layers have no content options", true},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_active(c.content);
    // Kept to compare pointers afterwards: the command must leave the same document object in
    // place, not an equal new one, and add no undo step.
    const auto before = active_slot(e)->document;
    CommandResult r = execute_command(e, "layer.layerContentOptions", json::object(), false);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "command `layer.layerContentOptions` is not available right now: " + c.expected);
      // The direct call skips the dispatcher, so the function has to check the kind itself, and
      // its message comes without the "not available right now" prefix.
      CommandResult direct = layer_content_options(e, json::object());
      ASSERT_FALSE(direct);
      EXPECT_EQ(direct.error().text(), c.expected);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r), (json{{"layer", *active_slot(e)->active_layer_id}, {"edit", c.expected}}));
    EXPECT_EQ(active_slot(e)->document, before);
    EXPECT_TRUE(active_slot(e)->history.undo.empty());
  }
}

// The checks run in order, document first and then active layer, each with its own message.
TEST(LayerContentOptions, NeedsADocumentAndAnActiveLayer) {
  Engine none = commands::new_full_engine();
  EXPECT_EQ(require_content_options(none), "no document open");
  Engine e = engine_with_active(vector::Fill{});
  // The document still has its layer; only the choice of an active one is gone, and the command
  // does not fall back to the single layer present.
  active_slot(e)->active_layer_id.reset();
  EXPECT_EQ(require_content_options(e), "no active layer");
  CommandResult r = layer_content_options(e, json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no active layer");
}

}  // namespace
}  // namespace qv::commands::content_options_test
