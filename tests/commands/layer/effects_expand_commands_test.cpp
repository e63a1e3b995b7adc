// The effects-list switch: toggling one list or all of them, the explicit state, the parameter errors in
// their order, stale ids dropped, and no trace in the document or its history.
#include "commands/layer/effects_expand_commands.hpp"

#include <gtest/gtest.h>

#include "engine/history.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::effects_expand_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using doc::testing::layer_id;
using doc::testing::pixel_layer;
using nlohmann::json;

// One default-constructed overlay is enough for the layer to count as having an effects list. The
// tests read no value of the overlay itself.
doc::Layer with_effect(std::string name) {
  doc::Layer l = pixel_layer(std::move(name));
  l.effects.items.push_back(doc::ColorOverlay{});
  return l;
}

// "A" and "B" (inside group "G") have effects, "Plain" has none; "A" is active.
Engine effects_engine() {
  // The group "G" has no effects of its own, so two layers count for the switch, "A" at the root
  // and "B" one level down. A search that stopped at the root would miss "B".
  doc::Document d = doc::new_document("T", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(with_effect("A"));
  doc::GroupContent g;
  g.children.push_back(with_effect("B"));
  d.layers.push_back(doc::new_layer("G", std::move(g)));
  d.layers.push_back(pixel_layer("Plain"));
  Engine e = engine_with(std::move(d));
  // A call without "layer" works on the active layer, so it has to be one with effects. With
  // "Plain" active the first step would be refused.
  slot_of(e).active_layer_id = layer_id(doc_of(e), "A");
  return e;
}

TEST(EffectsExpandTest, TogglesOneListOrAll) {
  Engine e = effects_engine();
  const doc::LayerId a = layer_id(doc_of(e), "A"), b = layer_id(doc_of(e), "B");
  // Document and revision are kept from before the first step and compared after the last one, so
  // an edit in between would show even if a later step put the values back.
  const DocumentPtr document = slot_of(e).document;
  const uint64_t revision = slot_of(e).revision;
  struct Step {
    json params;
    json answer;
    std::vector<doc::LayerId> collapsed;
  };
  // The steps share one engine, and a row starts from the list the row above it left. The first
  // closes "A" because it is active and open, the second opens it again, and the third asks for
  // the state it already has: the answer is the same and nothing is added.
  const Step steps[] = {
      {json::object(), {{"expanded", false}, {"layers", 1}}, {a}},
      {json::object(), {{"expanded", true}, {"layers", 1}}, {}},
      {{{"layer", a}, {"expanded", true}}, {{"expanded", true}, {"layers", 1}}, {}},
      {{{"layer", b}, {"expanded", false}}, {{"expanded", false}, {"layers", 1}}, {b}},
      // Some closed, some open: "all" closes every list; when all are closed it opens them.
      {{{"all", true}}, {{"expanded", false}, {"layers", 2}}, {a, b}},
      {{{"all", true}}, {{"expanded", true}, {"layers", 2}}, {}},
      // A layer given with "all": that layer decides, every list follows.
      {{{"layer", b}, {"all", true}}, {{"expanded", false}, {"layers", 2}}, {a, b}},
  };
  // The assertion on the result ends the test at the first failing step, since the rows after it
  // would start from the wrong list.
  for (const Step& s : steps) {
    auto r = run(e, "layer.setEffectsExpanded", s.params);
    ASSERT_TRUE(r) << s.params.dump() << ": " << r.error().text();
    EXPECT_EQ(result_value(r), s.answer) << s.params.dump();
    // This compares order too. After the fourth step the list is {b}, yet closing all must give
    // {a, b}, so adding newly closed ids at the end would not pass.
    EXPECT_EQ(slot_of(e).collapsed_effects, s.collapsed) << s.params.dump();
  }
  EXPECT_EQ(slot_of(e).document, document);
  EXPECT_EQ(slot_of(e).revision, revision);
  // Opening and closing a list is view state: it can't be undone and doesn't mark the document as
  // changed.
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  EXPECT_FALSE(slot_of(e).modified());
}

TEST(EffectsExpandTest, ParameterErrorsInTheirOrder) {
  // An engine without a document shows the order of the checks by which error comes back first.
  Engine none = commands::new_full_engine();
  // "expanded" is read before the document is looked for; "all" only after.
  auto early = set_effects_expanded(none, {{"expanded", "yes"}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "`expanded` must be true or false");
  auto no_doc = set_effects_expanded(none, {{"all", 1}});
  ASSERT_FALSE(no_doc);
  EXPECT_EQ(no_doc.error().kind, CommandError::Kind::NoActiveDocument);

  Engine e = effects_engine();
  const doc::LayerId plain = layer_id(doc_of(e), "Plain");
  // "A" stays active through these cases, so a bad "layer" must be refused and not replaced by the
  // active layer. -1 and "A" fail as ids, while 999999 is a well-formed id that no layer has.
  const std::pair<json, std::string> cases[] = {
      {{{"all", 1}}, "invalid parameters for `layer.setEffectsExpanded`: `all` must be true or false"},
      {{{"layer", -1}}, "invalid parameters for `layer.setEffectsExpanded`: `layer` must be a layer id"},
      {{{"layer", "A"}}, "invalid parameters for `layer.setEffectsExpanded`: `layer` must be a layer id"},
      {{{"layer", plain}},
       "invalid parameters for `layer.setEffectsExpanded`: layer " + std::to_string(plain) + " has no effects"},
      {{{"layer", 999999}}, engine::CommandError::no_such_layer(999999).text()},
  };
  for (const auto& [params, text] : cases) {
    auto r = set_effects_expanded(e, params);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), text);
  }
  // With no active layer and no "layer" there is nothing to fall back on.
  slot_of(e).active_layer_id.reset();
  auto no_active = set_effects_expanded(e, json::object());
  ASSERT_FALSE(no_active);
  EXPECT_EQ(no_active.error().message, "no layer given and no active layer");
  // Covers the failing calls above as well: none of them left an id in the list.
  EXPECT_TRUE(slot_of(e).collapsed_effects.empty());
}

TEST(EffectsExpandTest, DeletedLayersLeaveTheListAndAvailabilityNeedsEffects) {
  Engine e = effects_engine();
  const doc::LayerId a = layer_id(doc_of(e), "A"), b = layer_id(doc_of(e), "B");
  // 424242 belongs to no layer of the document. Opening "B" takes out b and the stale id in the
  // same call, so {a, 424242, b} becomes {a}.
  slot_of(e).collapsed_effects = {a, 424242, b};
  ASSERT_TRUE(run(e, "layer.setEffectsExpanded", {{"layer", b}, {"expanded", true}}));
  EXPECT_EQ(slot_of(e).collapsed_effects, std::vector<doc::LayerId>{a});

  // Availability is either a reason text or nullopt for available. A document whose layers have no
  // effects and an engine with no document give different reasons.
  Engine plain = engine_with(doc::testing::document_with({"P"}));
  EXPECT_EQ(effects_expansion_available(plain), "no layer has effects");
  EXPECT_EQ(effects_expansion_available(commands::new_full_engine()), "no document open");
  EXPECT_EQ(effects_expansion_available(e), std::nullopt);
}

}  // namespace
}  // namespace qv::commands::effects_expand_commands_test
