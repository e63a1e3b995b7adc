// The retouching brushes through the dispatcher: the stroke parameters and their bounds, the tonal,
// blur, sharpen and smudge dabs, clone sources and their offsets, healing, spot healing and the history
// brush, each as one undo step that a failure never records.
#include "commands/paint/retouch_commands.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::retouch_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Layer "A": grey 0.5 over the 512 x 256 canvas with a white 40 x 40 square at (100, 100) and a black one
// at (200, 100).
Engine retouch_engine() {
  doc::Document d = document_with({"A"}, 2);
  auto& s = std::get<raster::Surface>(d.layers.front().content);
  EXPECT_TRUE(raster::fill_region(s, {100, 100, 140, 140}, std::vector<float>{1, 1, 1, 1}));
  EXPECT_TRUE(raster::fill_region(s, {200, 100, 240, 140}, std::vector<float>{0, 0, 0, 1}));
  const doc::LayerId id = d.layers.front().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

const raster::Surface& surface_of(const Engine& e, size_t i = 0) {
  return std::get<raster::Surface>(doc_of(e).layers[i].content);
}

std::array<float, 4> px(const Engine& e, int32_t x, int32_t y, size_t layer = 0) {
  std::array<float, 4> v{};
  raster::sample_pixel(surface_of(e, layer), x, y, v);
  return v;
}

constexpr float kGrey = 128.0f / 255.0f;

json stroke(json points, json extra = json::object()) {
  extra["points"] = std::move(points);
  if (!extra.contains("size")) extra["size"] = 10;
  if (!extra.contains("hardness")) extra["hardness"] = 100;
  return extra;
}

TEST(RetouchParams, PointsClampsAndBounds) {
  Engine e = retouch_engine();
  e.tool_settings.settings.opacity = 0.3f;
  e.tool_settings.settings.size = 17;
  e.tool_settings.settings.erase = true;
  auto p = parse_stroke_params(e, {{"points", {{10, 20}, "x", {5}, {1, 2, "p"}}}}, "paint.blur");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->points.size(), 2u);
  EXPECT_EQ(p->points[1].x, 1);
  EXPECT_EQ(p->points[1].pressure, 1.0f);
  EXPECT_EQ(p->brush.size, 17);
  EXPECT_EQ(p->brush.opacity, 1.0f);  // never the tool brush's 30 %
  EXPECT_FALSE(p->brush.erase);
  EXPECT_EQ(p->layer, slot_of(e).active_layer_id);
  auto c = parse_stroke_params(e,
                               {{"points", {{1, 1}}},
                                {"size", -4},
                                {"hardness", 250},
                                {"opacity", 0},
                                {"spacing", 5000},
                                {"layer", 2.5}},
                               "paint.blur");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->brush.size, 1);
  EXPECT_EQ(c->brush.hardness, 1.0f);
  EXPECT_EQ(c->brush.opacity, 0.01f);
  EXPECT_EQ(c->brush.spacing, 10.0f);
  EXPECT_FALSE(
      parse_stroke_params(e, {{"points", {{1, 1}}}, {"target", {{"channel", 0}}}}, "paint.blur")->layer);

  struct Bad {
    json params;
    const char* message;
  };
  const Bad bad[] = {
      {json::object(), "missing `points`"},
      {nullptr, "missing `points`"},
      {{{"points", json::array()}}, "`points` is empty"},
      {{{"points", json::object()}}, "`points` is empty"},
      // Unbounded points or sizes would have the stroke's copies ask for terabytes.
      {{{"points", {{0, 0}, {5e6, 0}}}}, "point coordinates must be finite and within ±1000000"},
      {{{"points", {{0, 0}}}, {"size", 8000}}, "`size` must be at most 5000 px"},
  };
  for (const Bad& b : bad) {
    auto r = parse_stroke_params(e, b.params, "paint.blur");
    ASSERT_FALSE(r) << b.params.dump();
    EXPECT_EQ(r.error().message, b.message) << b.params.dump();
  }
  // A long stroke of the largest brush within the bounds is refused by its memory, before any copy.
  const size_t steps = slot_of(e).history.undo.size();
  auto huge = run(e, "paint.blur",
                  {{"points", {{-999999, -999999}, {999999, 999999}}}, {"size", 5000}, {"spacing", 1000}});
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("needs about"), std::string::npos) << huge.error().message;
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(RetouchTonal, DodgeBurnSpongeAndTheirErrors) {
  Engine e = retouch_engine();
  // Midtones dodge leaves white and black alone and lightens grey.
  auto r = run(e, "paint.dodge", stroke({{120, 120}, {220, 120}}, {{"spacing", 100}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(px(e, 120, 120), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(px(e, 220, 120), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_GT(px(e, 170, 120)[0], kGrey);
  EXPECT_EQ(px(e, 170, 130)[0], kGrey);  // beyond the tip
  EXPECT_EQ(slot_of(e).history.current_label, "Dodge Tool");
  // Shadows dodge of black, spacing 100 (q = 1), exposure 50: w = 0.5 at full coverage.
  ASSERT_TRUE(run(e, "paint.dodge", stroke({{220, 120}}, {{"range", "shadows"}, {"spacing", 100}})));
  EXPECT_NEAR(px(e, 220, 120)[0], 0.5f, 1.0f / 255);
  EXPECT_EQ(px(e, 220, 120)[3], 1.0f);
  ASSERT_TRUE(run(e, "paint.burn", stroke({{170, 200}}, {{"range", 3}})));  // a number is midtones
  EXPECT_LT(px(e, 170, 200)[0], kGrey);
  EXPECT_EQ(slot_of(e).history.current_label, "Burn Tool");
  // Sponge desaturates colour but never grey.
  ASSERT_TRUE(run(e, "paint.sponge", stroke({{50, 50}})));
  EXPECT_EQ(px(e, 50, 50), (std::array<float, 4>{kGrey, kGrey, kGrey, 1}));

  const size_t steps = slot_of(e).history.undo.size();
  struct Bad {
    const char* id;
    json extra;
    const char* message;
  };
  const Bad bad[] = {
      {"paint.dodge", {{"range", "Midtones"}}, "unknown range `Midtones` (shadows|midtones|highlights)"},
      {"paint.sponge", {{"mode", "Saturate"}}, "unknown mode `Saturate` (desaturate|saturate)"},
      {"paint.burn", {{"layer", 99}}, "no such layer"},
  };
  for (const Bad& b : bad) {
    auto f = run(e, b.id, stroke({{10, 10}}, b.extra));
    ASSERT_FALSE(f) << b.id;
    EXPECT_NE(f.error().text().find(b.message), std::string::npos) << f.error().text();
  }
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(RetouchTonal, CoalescedStrokesMakeOneStepAndSelectionAndLockHold) {
  Engine e = retouch_engine();
  ASSERT_TRUE(run(e, "paint.burn", stroke({{20, 20}}, {{"coalesce", "g1"}})));
  ASSERT_TRUE(run(e, "paint.burn", stroke({{60, 20}}, {{"coalesce", "g1"}})));
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
  ASSERT_TRUE(run(e, "paint.burn", stroke({{90, 20}}, {{"coalesce", "g2"}})));
  EXPECT_EQ(slot_of(e).history.undo.size(), 2u);

  // A selection holding only x < 300: a blur across its edge leaves the outside as it was.
  ASSERT_TRUE(
      run(e, "select.rect", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 256}, {"antiAlias", false}}));
  const auto outside = px(e, 305, 120);
  auto r = run(e, "paint.blur", stroke({{240, 120}, {320, 120}}, {{"size", 30}, {"strength", 100}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(px(e, 305, 120), outside);
  EXPECT_NE(px(e, 240, 120)[0], 0.0f);  // the black square's edge was softened inside
}

TEST(RetouchBlur, DamageIsTheDabsBoxAndTheMarginIsNotWritten) {
  Engine e = retouch_engine();
  auto r = run(e, "paint.blur", stroke({{240, 120}}, {{"size", 10}, {"strength", 100}}));
  ASSERT_TRUE(r) << r.error().text();
  // One dab of radius 5 at 240: rectangle 240 - 6 .. 240 + 7, never the 4-pixel margin around it.
  EXPECT_EQ(result_json(r), (json{{"damage", {234, 114, 13, 13}}}));
  EXPECT_GT(px(e, 240, 120)[0], 0.1f);
  EXPECT_EQ(px(e, 232, 120)[0], 0.0f);
  // Sharpen with protect detail never leaves the neighbourhood's range.
  ASSERT_TRUE(run(e, "paint.sharpen", stroke({{140, 120}}, {{"size", 20}, {"strength", 100}})));
  for (int32_t x = 130; x < 150; ++x) {
    const float v = px(e, x, 120)[0];
    EXPECT_TRUE(v >= 0.5f && v <= 1.0f) << x << " " << v;
  }
}

TEST(RetouchSmudge, FingerPaintingAtFullStrengthPaintsTheForeground) {
  Engine e = retouch_engine();
  e.foreground_color = {1, 0, 0, 1};
  auto r =
      run(e, "paint.smudge", stroke({{20, 60}, {80, 60}}, {{"strength", 100}, {"fingerPainting", true}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(px(e, 50, 60), (std::array<float, 4>{1, 0, 0, 1}));
  // Without a finger the grey carries grey: nothing visible changes on a flat field.
  ASSERT_TRUE(run(e, "paint.smudge", stroke({{20, 200}, {80, 200}}, {{"strength", 100}})));
  EXPECT_EQ(px(e, 50, 200), (std::array<float, 4>{kGrey, kGrey, kGrey, 1}));
}

TEST(CloneStamp, OffsetsAndTheirAnswers) {
  Engine e = retouch_engine();
  auto r = run(e, "paint.cloneStamp", stroke({{75, 120}}, {{"offset", {30, 0}}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["offset"], (json{30, 0}));
  EXPECT_EQ(result_json(r)["aligned"], true);
  EXPECT_EQ(result_json(r)["nextSource"], nullptr);
  EXPECT_EQ(px(e, 75, 120), (std::array<float, 4>{1, 1, 1, 1}));  // the white at 105
  EXPECT_EQ(slot_of(e).history.current_label, "Clone Stamp");

  struct Case {
    json extra;
    json first;
    json offset, next;
  };
  const Case cases[] = {
      {{{"source", {100.4, 50.6}}}, {10, 10}, {90, 41}, nullptr},
      {{{"source", {100.4, 50.6}}, {"aligned", false}}, {10, 10}, {90, 41}, {100.4, 50.6}},
      {{{"source", {100, 50}}, {"aligned", false}}, {10.5, 10}, {90, 40}, {100, 50}},
      {{{"offset", {-5, 7}}, {"source", {1, 1}}, {"aligned", false}}, {20, 20}, {-5, 7}, {1, 1}},
      {{{"offset", "bad"}, {"source", {30, 30}}}, {20, 20}, {10, 10}, nullptr},
  };
  for (const Case& c : cases) {
    auto got = run(e, "paint.cloneStamp", stroke(json::array({c.first}), c.extra));
    ASSERT_TRUE(got) << c.extra.dump() << got.error().text();
    EXPECT_EQ(result_json(got)["offset"], c.offset) << c.extra.dump();
    EXPECT_EQ(result_json(got)["nextSource"], c.next) << c.extra.dump();
  }
  auto none = run(e, "paint.cloneStamp", stroke({{10, 10}}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "missing `source` ([x,y]) or `offset` ([dx,dy]); or set one with cloneSource.set");
}

TEST(CloneStamp, TheSlotAnchorIsKeptForAlignedStrokesAndStoredOnlyOnSuccess) {
  Engine e = retouch_engine();
  e.clone_sources[0].source = ClonePoint{200, 200};
  // A stroke that fails at its target stores nothing.
  ASSERT_FALSE(run(e, "paint.cloneStamp", stroke({{90, 90}}, {{"target", {{"channel", 3}}}})));
  EXPECT_FALSE(e.clone_sources[0].anchor);
  auto first = run(e, "paint.cloneStamp", stroke({{20, 20}}));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(result_json(first)["offset"], (json{180, 180}));
  auto second = run(e, "paint.cloneStamp", stroke({{50, 20}}));
  EXPECT_EQ(result_json(second)["offset"], (json{180, 180}));
  auto loose = run(e, "paint.cloneStamp", stroke({{50, 20}}, {{"aligned", false}}));
  EXPECT_EQ(result_json(loose)["offset"], (json{150, 180}));
  EXPECT_EQ(result_json(loose)["nextSource"], (json{200, 200}));
}

TEST(CloneStamp, ScaledSourcesAreResampledAndATinyScaleReadsOnlyTheCanvas) {
  Engine e = retouch_engine();
  // Twice the size: the anchor (90, 120) samples (120, 120), and the white square (100..140) grows to
  // 80 px (50..130).
  auto big =
      run(e, "paint.cloneStamp",
          stroke({{90, 120}, {150, 120}}, {{"size", 100}, {"source", {120, 120}}, {"scale", {200, 200}}}));
  ASSERT_TRUE(big) << big.error().text();
  for (int32_t x : {55, 90, 125}) EXPECT_EQ(px(e, x, 120), (std::array<float, 4>{1, 1, 1, 1})) << x;
  for (int32_t x : {45, 135}) EXPECT_EQ(px(e, x, 120)[0], kGrey) << x;
  // At 0.1 % the stroke would map onto a rectangle of a thousand times its size.
  auto tiny = run(e, "paint.cloneStamp",
                  stroke({{300, 60}}, {{"size", 200}, {"offset", {0, 0}}, {"scale", {0.1, 0.1}}}));
  ASSERT_TRUE(tiny) << tiny.error().text();
}

TEST(HealingBrush, HealsIntoTheSurroundingsAndMultiplies) {
  Engine e = retouch_engine();
  // Source and destination the same: the pixels stay as they were.
  auto same =
      run(e, "paint.healingBrush", stroke({{120, 100}, {120, 140}}, {{"offset", {0, 0}}, {"size", 20}}));
  ASSERT_TRUE(same) << same.error().text();
  for (int32_t y = 95; y < 145; y += 5)
    EXPECT_NEAR(px(e, 100 + 20, y)[0], y >= 100 && y < 140 ? 1.0f : 0.5f, 0.01f) << y;
  EXPECT_EQ(slot_of(e).history.current_label, "Healing Brush");
  // Black texture healed into the grey field around (400, 200): the border tone wins, so it stays grey.
  auto heal = run(e, "paint.healingBrush", stroke({{400, 200}}, {{"source", {220, 120}}, {"size", 20}}));
  ASSERT_TRUE(heal) << heal.error().text();
  EXPECT_NEAR(px(e, 400, 200)[0], 0.5f, 0.02f);
  // The damage covers the coverage grown by 2.
  EXPECT_EQ(result_json(heal)["damage"], (json{387, 187, 27, 27}));
}

TEST(SpotHealing, EveryTypeRemovesASpotAndUnknownTypesFail) {
  for (const char* type : {"contentAware", "createTexture", "proximityMatch"}) {
    Engine e = retouch_engine();
    auto& s = const_cast<raster::Surface&>(surface_of(e));
    ASSERT_TRUE(raster::fill_region(s, {398, 198, 403, 203}, std::vector<float>{0, 0, 0, 1}));
    auto r = run(e, "paint.spotHealing", stroke({{400.5, 200.5}}, {{"type", type}, {"size", 14}}));
    ASSERT_TRUE(r) << type << r.error().text();
    EXPECT_NEAR(px(e, 400, 200)[0], 0.5f, 0.03f) << type;
    EXPECT_EQ(px(e, 300, 200)[0], kGrey) << type;
    EXPECT_EQ(slot_of(e).history.current_label, "Spot Healing Brush");
  }
  Engine e = retouch_engine();
  auto bad = run(e, "paint.spotHealing", stroke({{10, 10}}, {{"type", "ContentAware"}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown type `ContentAware` (contentAware|createTexture|proximityMatch)");
  // Wholly outside the canvas: nothing painted, still one step.
  auto off = run(e, "paint.spotHealing", stroke({{-500, -500}}));
  ASSERT_TRUE(off);
  EXPECT_EQ(result_json(off), (json{{"damage", {0, 0, 0, 0}}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
}

TEST(HistoryBrush, PaintsAnEarlierStateBack) {
  Engine e = retouch_engine();
  ASSERT_TRUE(
      run(e, "paint.burn", stroke({{120, 120}}, {{"size", 30}, {"exposure", 100}, {"range", "highlights"}})));
  ASSERT_LT(px(e, 120, 120)[0], 0.9f);
  auto r = run(e, "paint.historyBrush", stroke({{120, 120}}, {{"size", 40}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(px(e, 120, 120), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(slot_of(e).history.current_label, "History Brush");
  const size_t n = slot_of(e).history.undo.size();
  ASSERT_EQ(n, 2u);
  auto beyond = run(e, "paint.historyBrush", stroke({{1, 1}}, {{"state", 3}}));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, "no history state 3 (0..=2)");
  ASSERT_TRUE(run(e, "paint.historyBrush", stroke({{1, 1}}, {{"state", 2}})));  // the current document
}

TEST(HistoryBrush, TheTargetIsFoundInTheStateAndItsLockJudgedNow) {
  Engine e = retouch_engine();
  ASSERT_TRUE(run(e, "layer.new.layer", json::object()));
  auto later = run(e, "paint.historyBrush", stroke({{1, 1}}, {{"state", 0}}));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message,
            "the target did not exist (as pixels, a mask or a channel) in that history state");
  // Locked now but not then: the refusal is the lock's, not a missing target.
  Engine f = retouch_engine();
  ASSERT_TRUE(run(f, "paint.burn", stroke({{20, 20}})));
  const_cast<doc::Document&>(doc_of(f)).layers.front().locks.pixels = true;
  auto locked = run(f, "paint.historyBrush", stroke({{20, 20}}, {{"state", 0}}));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message.find("did not exist"), std::string::npos) << locked.error().message;
}

TEST(Retouch, AvailabilityAndTheComponentTargetOfAnotherLayer) {
  Engine e = retouch_engine();
  ASSERT_TRUE(run(e, "layer.new.layer", json::object()));  // "Layer 1", active, above "A"
  const doc::LayerId a = doc_of(e).layers.front().id;
  slot_of(e).channel_view.target_channel = {ChannelTarget::Kind::Component, 0};
  auto r = run(e, "paint.smudge",
               stroke({{20, 60}, {80, 60}}, {{"strength", 100}, {"fingerPainting", true}, {"layer", a}}));
  ASSERT_TRUE(r) << r.error().text();
  // Only the red channel of the edited layer took the black foreground.
  EXPECT_EQ(px(e, 50, 60), (std::array<float, 4>{0, kGrey, kGrey, 1}));
  EXPECT_TRUE(retouch_available(e) == std::nullopt);
}

}  // namespace
}  // namespace qv::commands::retouch_commands_test
