// Copy Layer Style and Paste Layer Style: the copied style crosses documents and replaces the target's
// whole effects record, blend mode and fill opacity, nothing else.
#include <gtest/gtest.h>

#include "commands/extra/extra_fixture.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::layer_style_clipboard_test {
namespace {

using namespace extra_testing;
using testing::document_with;
using testing::layer_id;
using engine::testing::result_json;

// Serves both as test input and as the expected value. Everything but the switch and the distance
// keeps its default, so comparing with a fresh one checks the whole effects record.
doc::Effects one_shadow(bool switch_on, float distance) {
  doc::Effects fx;
  fx.enabled = switch_on;
  doc::DropShadow ds;
  ds.distance = distance;
  fx.items.push_back(ds);
  return fx;
}

TEST(LayerStyleClipboardTest, PastesIntoAnotherDocumentWithoutOpacity) {
  doc::Document source = document_with({"Styled"});
  doc::Layer& styled = source.layers[0];
  styled.effects = one_shadow(true, 7);
  styled.blend = color::BlendMode::Multiply;
  styled.fill_opacity = 0.25f;
  // Differs from the target's 0.8, so a paste that carried opacity along would show.
  styled.opacity = 0.3f;
  Engine e = engine_with(std::move(source));
  const uint64_t revision = slot_of(e).revision;
  auto copied = run(e, "layer.layerStyle.copyLayerStyle");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_TRUE(result_json(copied).is_null());
  EXPECT_EQ(slot_of(e).revision, revision);  // copying changes no document

  // The target starts with its own shadow and its switch off, so the paste must replace the record
  // rather than add to it.
  doc::Document target = document_with({"Plain"});
  target.layers[0].effects = one_shadow(false, 2);
  target.layers[0].opacity = 0.8f;
  // The added document becomes the active one, so run and doc_of refer to the target from here on.
  add_document(e, std::move(target));
  auto pasted = run(e, "layer.layerStyle.pasteLayerStyle");
  ASSERT_TRUE(pasted) << pasted.error().message;
  const doc::Layer& plain = doc_of(e).layers[0];
  EXPECT_EQ(plain.effects, one_shadow(true, 7));  // the switch that was off comes from the copy too
  EXPECT_EQ(plain.blend, color::BlendMode::Multiply);
  EXPECT_EQ(plain.fill_opacity, 0.25f);
  EXPECT_EQ(plain.opacity, 0.8f);
  EXPECT_EQ(slot_of(e).history.current_label, "Paste Layer Style");
}

TEST(LayerStyleClipboardTest, RefusalsChangeNothing) {
  // The copied style is kept in the engine, not in a document, so a new engine starts without one.
  Engine e = engine_with(document_with({"A"}));
  EXPECT_EQ(command_unavailable_reason(e, "layer.layerStyle.pasteLayerStyle"),
            std::optional<std::string>("no layer style has been copied"));
  auto missing = run(e, "layer.layerStyle.copyLayerStyle", {{"layer", 987654}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), engine::CommandError::no_such_layer(987654).text());
  EXPECT_FALSE(e.copied_layer_style);

  // A layer without effects can be copied too. This fills the style clipboard, so the paste below
  // gets past its availability check and fails on the layer lookup.
  ASSERT_TRUE(run(e, "layer.layerStyle.copyLayerStyle"));
  const DocumentPtr before = slot_of(e).document;
  auto gone = run(e, "layer.layerStyle.pasteLayerStyle", {{"layer", 987654}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(slot_of(e).document, before);
}

}  // namespace
}  // namespace qv::commands::layer_style_clipboard_test
