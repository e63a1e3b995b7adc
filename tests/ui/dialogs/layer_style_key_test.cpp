// The Layer Style dialog's pattern list (document patterns first, one entry per id, names cleaned) and
// the preview key, which follows the effects and the edited layer but not the section shown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <initializer_list>
#include <string>
#include <utility>

#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/editor_fixture.hpp"

namespace qv::ui::layer_style_key_test {
namespace {

using nlohmann::json;

doc::Pattern pattern(std::string id, std::string name) {
  doc::Pattern p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(PatternList, DocumentPatternsHideLibraryOnesAndNamesAreCleaned) {
  auto s = testing::painted_editor(20, 20, {0, 0, 2, 2});
  // The explicit length 9 keeps the two trailing NULs after the seven letters of "Bubbles"; a
  // plain literal would stop at the first, leaving nothing to clean. The second "b" must lose to
  // the first.
  s->engine.patterns = {pattern("a", "Library A"), pattern("b", std::string("Bubbles\0\0", 9)),
                        pattern("b", "Second B"), pattern("c", "$$$/Presets/Patterns/Rock=Rock")};
  // In nlohmann::json a braced list of pairs that each start with a string becomes an object,
  // which would lose the order under test, so arrays are built explicitly.
  const auto entries = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (const auto& [id, name] : list) out.push_back(json::array({id, name}));
    return out;
  };
  EXPECT_EQ(pattern_list(*s), entries({{"a", "Library A"}, {"b", "Bubbles"}, {"c", "Rock"}}));
  // The edit is made on a copy, which then replaces the slot's document.
  auto d = std::make_shared<doc::Document>(*s->engine.slots[0].document);
  d->patterns = {pattern("c", "Mine"), pattern("z", "Zig")};
  s->engine.slots[0].document = d;
  // The document's "c" hides the library's "Rock", and the remaining library entries follow in
  // their own order.
  EXPECT_EQ(pattern_list(*s), entries({{"c", "Mine"}, {"z", "Zig"}, {"a", "Library A"}, {"b", "Bubbles"}}));
  // The slot still holds its document, so "z" disappears only because no document is active.
  s->engine.active_document.reset();
  EXPECT_EQ(pattern_list(*s).size(), 3u) << "without a document: the library only";
  s->engine.patterns.clear();
  EXPECT_EQ(pattern_list(*s), json::array());
}

TEST(LayerStyleFieldsHash, FollowsTheEffectsAndTheLayerOnly) {
  const json fields = {{"layer", 4},
                       {"n:dropShadow", 1},
                       {"on:dropShadow", false},
                       {"p:dropShadow", {{"distance", 5}}},
                       {"selected", "dropShadow"},
                       {"patternList", json::array()},
                       {"blendIfChannels", json::array()}};
  const uint64_t h = layer_style_fields_hash(fields);
  // Each call changes one key in a fresh copy, so cases don't add up and each is compared with the
  // same baseline hash.
  const auto changed = [&](const char* key, json value) {
    json f = fields;
    f[key] = std::move(value);
    return layer_style_fields_hash(f) != h;
  };
  EXPECT_FALSE(changed("selected", "stroke"));
  EXPECT_FALSE(changed("patternList", json{{"a", "A"}}));
  EXPECT_FALSE(changed("blendIfChannels", json{{0, "Gray"}}));
  // This key is absent from the baseline: inserting an unrecognised key must not move the hash
  // either.
  EXPECT_FALSE(changed("other", 1));
  EXPECT_TRUE(changed("on:dropShadow", true));
  EXPECT_TRUE(changed("layer", 5));
  EXPECT_TRUE(changed("n:dropShadow", 2));
  // The change is inside the nested object, so the parameter values must be hashed, not just the
  // key.
  EXPECT_TRUE(changed("p:dropShadow", json{{"distance", 6}}));
  // Nothing hashed: the FNV-1a 64-bit offset basis.
  EXPECT_EQ(layer_style_fields_hash(json{{"selected", "x"}}), 0xcbf29ce484222325ull);
  EXPECT_EQ(layer_style_fields_hash(json::object()), 0xcbf29ce484222325ull);
}

}  // namespace
}  // namespace qv::ui::layer_style_key_test
