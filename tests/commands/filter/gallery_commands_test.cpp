// The filter gallery's rows, chain reader, colours and catalogue, and its runs through the filter
// driver.
#include "commands/filter/gallery_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::gallery_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

using Colour = std::optional<std::array<float, 4>>;

// Follows gallery input from JSON to a finished run. gallery_color_from_json reads one colour,
// parse_gallery_effects turns a request into a chain of effects, and gallery_filter_spec makes a
// FilterSpec from a command id and its parameters. These readers are lenient and often fall back
// to a default, while a command sent through run refuses many of the same values with a message.
// The last test keeps one engine throughout, so its document and undo checks depend on the order
// of its runs.
TEST(GalleryColor, Readings) {
  struct Case {
    json value;
    Colour colour;
  };
  // Hex pairs are divided by 255, so 80 gives 128 / 255, and a missing alpha reads as 1. In an
  // array, an entry that is not a number or does not fit a float reads as 0, and entries after the
  // fourth are ignored. Fewer than three entries, or a text with the wrong number of digits, give
  // no colour at all.
  const Case cases[] = {
      {"#ff8000", std::array<float, 4>{1, 128.0f / 255, 0, 1}},
      {"#FF0000", std::array<float, 4>{1, 0, 0, 1}},
      {"#zz8000", std::array<float, 4>{0, 128.0f / 255, 0, 1}},  // a bad pair reads as 0
      {"#ff00001", std::nullopt},
      // The forms a command takes read as they do there.
      {"ff8000", std::array<float, 4>{1, 128.0f / 255, 0, 1}},
      {"##ff800080", std::array<float, 4>{1, 128.0f / 255, 0, 128.0f / 255}},
      {"red", std::nullopt},
      {json::array({0.5, 0.25, 1}), std::array<float, 4>{0.5f, 0.25f, 1, 1}},
      {json::array({0.5, "x", 1, 0.5, 9}), std::array<float, 4>{0.5f, 0, 1, 0.5f}},
      {json::array({1e300, 0, 0}), std::array<float, 4>{0, 0, 0, 1}},
      {json::array({1, 1}), std::nullopt},
      {5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gallery_color_from_json(&c.value), c.colour) << c.value.dump();
  // A null pointer is a valid argument and means no colour, so a caller can pass the result of a
  // failed lookup.
  EXPECT_EQ(gallery_color_from_json(nullptr), std::nullopt);
}

// Unwraps the reader's result for the tests below. An error is recorded as a failure with its
// message and an empty list is returned, so the calling test goes on; check the size before
// indexing when the list may be empty.
std::vector<algo::GalleryEffect> chain(const json& params) {
  auto effects = parse_gallery_effects(params);
  EXPECT_TRUE(effects) << (effects ? "" : effects.error());
  return effects ? *effects : std::vector<algo::GalleryEffect>{};
}

TEST(GalleryChain, ElementsNamesAndParameters) {
  // The label, the command id, the label in lower case and the key all lead to the same effect,
  // kind 0.
  for (const char* name : {"Colored Pencil", "filter.gallery.coloredPencil", "colored pencil", "coloredPencil"}) {
    const auto c = chain(json{{"effects", {{{"filter", name}}}}});
    ASSERT_EQ(c.size(), 1u) << name;
    EXPECT_EQ(c[0].kind, 0) << name;
  }
  struct Failure {
    json params;
    std::string message;
  };
  // One bad element fails the whole chain, even after a good one, and the message gives its index
  // counted from 0. Ignoring case has its limits: "colored pencil" is found above, but the key in
  // capitals is not.
  const Failure failures[] = {
      {json{{"effects", {5}}}, "effect 0: missing `filter`"},
      {json{{"effects", {{{"filter", 3}}}}}, "effect 0: missing `filter`"},
      {json{{"effects", {{{"filter", "grain"}}, {{"filter", "COLOREDPENCIL"}}}}},
       "effect 1: unknown gallery filter `COLOREDPENCIL`"},
  };
  for (const Failure& f : failures) {
    const auto r = parse_gallery_effects(f.params);
    ASSERT_FALSE(r) << f.params.dump();
    EXPECT_EQ(r.error(), f.message);
  }
  // A hidden element is dropped from the chain without an error.
  EXPECT_TRUE(chain(json{{"effects", {{{"filter", "chrome"}, {"visible", false}}}}}).empty());
  // A value of `effects` that is not an array reads as an empty chain, not as a failure.
  EXPECT_TRUE(chain(json{{"effects", "grain"}}).empty());
  // Without "params" the element's own keys are the parameters; with it, they are ignored.
  EXPECT_EQ(chain(json{{"effects", {{{"filter", "grain"}, {"intensity", 80}}}}})[0].params.at("intensity"), 80);
  EXPECT_EQ(chain(json{{"effects", {{{"filter", "grain"}, {"intensity", 80}, {"params", {{"intensity", 10}}}}}}})[0]
                .params.at("intensity"),
            10);
  const auto typed = chain(json{{"effects",
                                 {{{"filter", "grain"},
                                   {"params", {{"grainType", "speckle"}, {"contrast", "70"}, {"intensity", true}}}}}}});
  // A choice is stored as its position in the list of words, counted from 0: "speckle" is the
  // tenth grain type, hence 9.
  EXPECT_EQ(typed[0].params.at("grainType"), 9);
  EXPECT_EQ(typed[0].params.at("contrast"), 50);  // a text for a number keeps the default
  // The reader takes true as the number 1; the command refuses a boolean for a number, as the last
  // test shows for `contrast`.
  EXPECT_EQ(typed[0].params.at("intensity"), 1);
}

TEST(GalleryChain, ColoursFallBackToTheRequest) {
  // One request covers the order of lookup: the first effect has no colour of its own and takes
  // the request's red, and the second overrides it with green from its own "params".
  const auto c = chain(json{{"foreground", "#ff0000"},
                            {"effects",
                             {{{"filter", "basRelief"}},
                              {{"filter", "photocopy"}, {"params", {{"foreground", "#00ff00"}}}},
                              {{"filter", "neonGlow"}, {"glowColor", "#FF0000"}},
                              {{"filter", "neonGlow"}, {"glowColor", "red"}}}}});
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].foreground, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(c[1].foreground, (std::array<float, 4>{0, 1, 0, 1}));
  // Neither the effect nor the request names a background, so the default white remains.
  EXPECT_EQ(c[1].background, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(c[2].glow, (std::array<float, 4>{1, 0, 0, 1}));
  // "red" is not a readable colour, so the glow keeps its default instead of failing the chain.
  EXPECT_EQ(c[3].glow, (std::array<float, 4>{0, 0.62f, 1, 1}));
}

TEST(GalleryFilterSpec, IdsAndChains) {
  // With an effect's own id, the parameters sit directly in the request, without an `effects`
  // list, and make a chain of one.
  const auto single = gallery_filter_spec("filter.gallery.grain", json{{"intensity", 500}, {"foreground", "#0000ff"}});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->kind(), algo::FilterKind::FilterGallery);
  // Refers into `single`, which has to outlive it. std::get throws if the spec holds another
  // filter's parameters.
  const auto& fx = std::get<algo::filters::FilterGallery>(single->params).effects;
  ASSERT_EQ(fx.size(), 1u);
  // 500 is above the range of `intensity` and is clamped to its upper end, 100.
  EXPECT_EQ(fx[0].params.at("intensity"), 100);
  EXPECT_EQ(fx[0].foreground, (std::array<float, 4>{0, 0, 1, 1}));
  // No spec comes back for an unknown effect, for the prefix without an effect, or for a filter
  // outside the gallery.
  EXPECT_FALSE(gallery_filter_spec("filter.gallery.nothing", json::object()));
  EXPECT_FALSE(gallery_filter_spec("filter.gallery", json::object()));
  EXPECT_FALSE(gallery_filter_spec("filter.gaussianBlur", json::object()));
  // A chain that does not read is an empty chain here.
  const auto bad = gallery_filter_spec("filter.filterGallery", json{{"effects", {5}}});
  // The spec itself exists, so a caller can't tell from it that the chain was bad; the command
  // reports the same input as an error.
  ASSERT_TRUE(bad);
  EXPECT_TRUE(std::get<algo::filters::FilterGallery>(bad->params).effects.empty());
}

TEST(GalleryCommands, RowsCatalogueAndRuns) {
  const auto rows = filter_gallery_command_specs();
  // One row for the gallery itself and one for each of its 47 effects. Effect n therefore sits at
  // rows[n + 1], which puts the last effect, 46, at rows[47].
  ASSERT_EQ(rows.size(), 48u);
  EXPECT_EQ(rows[0].id, "filter.filterGallery");
  EXPECT_EQ(rows[0].menu, (std::vector<std::string>{"Filter"}));
  EXPECT_EQ(rows[1].id, "filter.gallery.coloredPencil");
  EXPECT_EQ(rows[1].label, "Colored Pencil");
  // The gallery's own row has a menu place; this effect row has none and is reached by its id.
  EXPECT_TRUE(rows[1].menu.empty());
  EXPECT_EQ(rows[47].id, "filter.gallery.texturizer");

  Engine e = testing::engine_with(doc::testing::document_with({"A"}));
  // Kept for comparison: after the refusals the slot must still hold this document, and after the
  // first real run it must not.
  const DocumentPtr before = e.slots[0].document;
  const auto list = run(e, "filter.filterGallery", {{"list", true}});
  ASSERT_TRUE(list);
  const json& cat = result_value(list);
  EXPECT_EQ(cat["categories"], (json{"Artistic", "Brush Strokes", "Distort", "Sketch", "Stylize", "Texture"}));
  ASSERT_EQ(cat["filters"].size(), 47u);
  // A catalogue entry repeats the parameters of the effect's command row, so the two descriptions
  // have to agree.
  EXPECT_EQ(cat["filters"][0], (json{{"key", "coloredPencil"},
                                     {"name", "Colored Pencil"},
                                     {"category", "Artistic"},
                                     {"command", "filter.gallery.coloredPencil"},
                                     {"params", rows[1].params}}));
  EXPECT_EQ(cat["filters"][46]["category"], "Texture");

  const std::string needs =
      R"(filter.filterGallery needs `effects`: [{"filter": "<key>", "params": {...}}] (pass {"list": true} for the catalogue))";
  // `list` set to false does not ask for the catalogue, and an empty chain counts as no chain, so
  // both get the same message as a request without `effects`.
  EXPECT_EQ(run(e, "filter.filterGallery", {{"list", false}}).error().text(), needs);
  EXPECT_EQ(run(e, "filter.filterGallery", {{"effects", json::array()}}).error().text(), needs);
  EXPECT_EQ(run(e, "filter.filterGallery", {{"effects", {5}}}).error().text(), "effect 0: missing `filter`");
  // A value an effect cannot use is refused with its place named, never read as its default; a word
  // is compared as the chain reader compares it, ignoring case.
  const struct {
    const char* id;
    json params;
    std::string message;
  } refusals[] = {
      {"filter.gallery.grain", {{"intensity", "80"}}, "`intensity` must be a number"},
      {"filter.gallery.grain", {{"contrast", true}}, "`contrast` must be a number"},
      {"filter.gallery.grain",
       {{"grainType", "lumpy"}},
       "`grainType` must be one of regular|soft|sprinkles|clumped|contrasty|enlarged|stippled|horizontal|vertical|speckle"},
      {"filter.gallery.halftonePattern", {{"patternType", 2}}, "`patternType` must be one of dot|circle|line"},
      {"filter.gallery.glass", {{"invert", 1}}, "`invert` must be true or false"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "grain"}}, {{"filter", "cutout"}, {"numberOfLevels", "6"}}}}},
       "`effects[1].numberOfLevels` must be a number"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "glass"}, {"visible", false}, {"params", {{"texture", "bricks"}}}}}}},
       "`effects[0].params.texture` must be one of frosted|blocks|canvas|tinyLens"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "grain"}, {"params", "intensity 80"}}}}},
       "`effects[0].params` must be an object"},
  };
  for (const auto& c : refusals) {
    const auto r = run(e, c.id, c.params);
    // error() may only be read from a failed result, so a run that succeeds is reported here and
    // the loop moves on to the remaining cases.
    if (r) {
      ADD_FAILURE() << c.params.dump() << ": ran";
      continue;
    }
    EXPECT_EQ(r.error().text(), fmt::format("invalid parameters for `{}`: {}", c.id, c.message));
  }
  // Refusals left the document alone; a chain that reads runs as a filter, one undo step each.
  EXPECT_EQ(e.slots[0].document, before);
  // The catalogue request and the refusals added no undo step, so the count at the end starts from
  // zero.
  EXPECT_TRUE(e.slots[0].history.undo.empty());
  const auto chain = run(e, "filter.filterGallery", {{"effects", {{{"filter", "grain"}}, {{"filter", "cutout"}}}}});
  ASSERT_TRUE(chain) << chain.error().text();
  EXPECT_EQ(result_value(chain)["filter"]["filter"], "filterGallery");
  EXPECT_EQ(result_value(chain)["filter"]["effects"].size(), 2u);
  EXPECT_NE(e.slots[0].document, before);
  // The word matches despite its capital letter and is reported as its number, 9. A null is
  // accepted where a text would be refused.
  const auto worded = run(e, "filter.gallery.grain", {{"grainType", "Speckle"}, {"intensity", nullptr}});
  ASSERT_TRUE(worded) << worded.error().text();
  EXPECT_EQ(result_value(worded)["filter"]["effects"][0]["values"]["grainType"], 9);
  const auto effect = run(e, "filter.gallery.cutout", {{"numberOfLevels", 6}});
  ASSERT_TRUE(effect) << effect.error().text();
  // Three steps for three runs: the chain of two effects counts once, then come the grain and the
  // cutout.
  EXPECT_EQ(e.slots[0].history.undo.size(), 3u);
  // The history shows the effect's label, not the gallery's name or the command id.
  EXPECT_EQ(e.slots[0].history.current_label, "Cutout");
}

}  // namespace
}  // namespace qv::commands::gallery_commands_test
