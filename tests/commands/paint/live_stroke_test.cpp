// Live strokes and the stroke parameters they read: refusals, auto-erase, erasing on locked layers and
// masks, the redraw rectangles of successive batches, and an engine left untouched.
#include "commands/paint/live_stroke.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/paint/stroke_params.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::live_stroke_test {
namespace {

using namespace engine;
using namespace edit;

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// An engine with one 512 x 256 document whose layer "A" is active; `fill` paints the whole layer.
Engine engine_with_layer(std::optional<std::array<float, 4>> fill = std::nullopt) {
  Engine e = commands::new_full_engine();
  doc::Document d = document_with({"A"}, 0);
  const doc::LayerId a = layer_id(d, "A");
  if (fill) {
    auto& s = std::get<raster::Surface>(doc::find_layer(d, a)->content);
    EXPECT_TRUE(raster::fill_region(s, {0, 0, 512, 256}, *fill));
  }
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = a;
  return e;
}

const raster::Surface& layer_surface(const doc::Document& d, const std::string& name) {
  return std::get<raster::Surface>(doc::find_layer(d, layer_id(d, name))->content);
}

std::array<float, 4> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

json stroke_params(json points, json extra = json::object()) {
  json p = extra;
  p["points"] = std::move(points);
  return p;
}

std::string error_text(const base::expected<LiveStroke, CommandError>& r) {
  return r ? std::string("(started)") : r.error().text();
}

TEST(LiveStroke, Refusals) {
  Engine none = commands::new_full_engine();
  EXPECT_EQ(error_text(begin_live_stroke(none, "paint.stroke", stroke_params({{1, 1}}))), "no document open");

  Engine e = engine_with_layer();
  struct Case {
    const char* id;
    json params;
    const char* text;
  };
  const Case cases[] = {
      {"paint.bucket", stroke_params({{1, 1}}),
       "invalid parameters for `paint.bucket`: live strokes are `paint.stroke` or `paint.pencil`"},
      {"paint.smudge", stroke_params({{1, 1}}),
       "invalid parameters for `paint.smudge`: live strokes are `paint.stroke` or `paint.pencil`"},
      {"paint.stroke", json::object(), "invalid parameters for `paint.stroke`: missing `points`"},
      {"paint.pencil", stroke_params({"x", json::array({5})}),
       "invalid parameters for `paint.pencil`: `points` is empty"},
      {"paint.stroke", stroke_params({{1000000.5, 0}}),
       "invalid parameters for `paint.stroke`: point coordinates must be finite and within ±1000000"},
      {"paint.stroke", stroke_params({{1, 1}}, {{"target", {{"channel", 2}}}}),
       "no alpha channel 2 (document has 0)"},
      {"paint.stroke", stroke_params({{1, 1}}, {{"target", "quickMask"}}), "not in Quick Mask mode"},
      {"paint.stroke", stroke_params({{1, 1}}, {{"target", "mask"}}), "layer has no mask"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(begin_live_stroke(e, c.id, c.params)), c.text) << c.id;

  doc::Document d = document_with({"A"}, 0);
  d.layers.push_back(doc::new_layer("G", doc::GroupContent{}));
  const doc::LayerId g = layer_id(d, "G");
  Engine grouped = commands::new_full_engine();
  add_document(grouped, std::move(d));
  active_slot(grouped)->active_layer_id = g;
  EXPECT_EQ(error_text(begin_live_stroke(grouped, "paint.stroke", stroke_params({{1, 1}}))),
            "active layer is a Group layer without a mask");
}

TEST(LiveStroke, PencilAutoEraseStartsOnTheStrokeColour) {
  // Near-black (within 1.5/255 of the black stroke colour) turns the pencil to the background colour.
  const float near_black = 1.0f / 255.0f;
  struct Case {
    std::optional<std::array<float, 4>> fill;
    bool auto_erase;
    std::array<float, 4> painted;
  };
  const Case cases[] = {
      {std::array<float, 4>{near_black, 0, near_black, 1}, true, {1, 1, 1, 1}},
      {std::nullopt, true, {0, 0, 0, 1}},  // transparent start: the stroke colour
      {std::array<float, 4>{near_black, 0, near_black, 1}, false, {0, 0, 0, 1}},
      {std::array<float, 4>{4 / 255.0f, 0, 0, 1}, true, {0, 0, 0, 1}},  // outside the tolerance
  };
  for (const Case& c : cases) {
    Engine e = engine_with_layer(c.fill);
    auto s = begin_live_stroke(
        e, "paint.pencil",
        stroke_params({{20.5, 20.5}, {40.5, 20.5}}, {{"autoErase", c.auto_erase}, {"size", 5}}));
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(pixel(layer_surface(*s->document, "A"), 30, 20), c.painted) << c.auto_erase;
  }
}

TEST(LiveStroke, ErasingPaintsTheBackgroundWhereTransparencyIsLockedOrOnAMask) {
  const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1};
  for (bool locked : {false, true}) {
    Engine e = engine_with_layer(grey);
    e.background_color = {0, 0, 1, 1};
    if (locked) {
      auto doc = std::make_shared<doc::Document>(*active_slot(e)->document);
      doc::find_layer(*doc, layer_id(*doc, "A"))->locks.transparency = true;
      active_slot(e)->document = doc;
    }
    auto s = begin_live_stroke(
        e, "paint.stroke", stroke_params({{20.5, 20.5}, {60.5, 20.5}}, {{"erase", true}, {"hardness", 1}}));
    ASSERT_TRUE(s) << s.error().text();
    const auto v = pixel(layer_surface(*s->document, "A"), 40, 20);
    if (locked)
      EXPECT_EQ(v, (std::array<float, 4>{0, 0, 1, 1}));
    else
      EXPECT_EQ(v[3], 0.0f);
  }

  // Erasing into a layer mask paints the background colour (white) into it.
  Engine e = engine_with_layer(grey);
  auto doc = std::make_shared<doc::Document>(*active_slot(e)->document);
  doc::Layer* a = doc::find_layer(*doc, layer_id(*doc, "A"));
  a->mask.emplace();
  a->mask->surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  active_slot(e)->document = doc;
  auto s = begin_live_stroke(
      e, "paint.stroke", stroke_params({{20.5, 20.5}, {60.5, 20.5}}, {{"erase", true}, {"target", "mask"}}));
  ASSERT_TRUE(s) << s.error().text();
  float m = 0;
  raster::sample_pixel(doc::find_layer(*s->document, a->id)->mask->surface, 40, 20, std::span(&m, 1));
  EXPECT_EQ(m, 1.0f);
}

TEST(LiveStroke, PaintsWhatTheChannelViewTargets) {
  // With the layer mask targeted and no "target", the stroke paints the mask as the command would.
  Engine e = engine_with_layer(std::array<float, 4>{0.5f, 0.5f, 0.5f, 1});
  auto doc = std::make_shared<doc::Document>(*active_slot(e)->document);
  doc::Layer* a = doc::find_layer(*doc, layer_id(*doc, "A"));
  a->mask.emplace();
  a->mask->surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  active_slot(e)->document = doc;
  active_slot(e)->channel_view.mask_target_layer = a->id;
  active_slot(e)->channel_view.mask_target = true;
  e.foreground_color = {1, 1, 1, 1};
  auto s = begin_live_stroke(e, "paint.stroke", stroke_params({{20.5, 20.5}, {60.5, 20.5}}));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->params["target"], "mask");
  const doc::Layer* shown = doc::find_layer(*s->document, a->id);
  float m = 0;
  raster::sample_pixel(shown->mask->surface, 40, 20, std::span(&m, 1));
  EXPECT_EQ(m, 1.0f);
  EXPECT_EQ(pixel(std::get<raster::Surface>(shown->content), 40, 20)[0], 128 / 255.0f);
}

// Every pixel that differs between two states of the layer lies inside `rect`.
void expect_changes_inside(const raster::Surface& before, const raster::Surface& after,
                           const geom::Rect& rect, int batch, bool some) {
  const geom::Rect canvas{0, 0, 512, 256};
  const std::vector<float> a = *raster::read_region(before, canvas);
  const std::vector<float> b = *raster::read_region(after, canvas);
  size_t outside = 0, changed = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      const size_t i = static_cast<size_t>(y * 512 + x) * 4;
      if (std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i)) continue;
      ++changed;
      if (!rect.contains(x, y)) ++outside;
    }
  EXPECT_EQ(changed > 0, some) << batch;
  EXPECT_EQ(outside, 0u) << batch;
}

TEST(LiveStroke, SuccessiveBatchesReportEveryChangedPixelAndTakeBackTheTail) {
  Engine e = engine_with_layer();
  const DocumentPtr original = active_slot(e)->document;
  // Heavy smoothing makes the placed dabs lag behind the pointer, so every batch shows a tail.
  const json start = stroke_params({{{"x", 20.5}, {"y", 100.5}, {"time", 0}}},
                                   {{"smoothing", 0.9}, {"size", 12}, {"color", "#ff0000"}});
  auto s = begin_live_stroke(e, "paint.stroke", start);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_FALSE(s->provisional.empty());  // only the first point: the tail shows its dab

  const std::vector<std::vector<paint::StrokePoint>> batches{
      {{200.5, 100.5, 16}, {300.5, 100.5, 32}},
      {{60.5, 240.5, 48}},  // the pointer turns back: the last tail towards x = 300 must go
      {},                   // an empty batch takes the tail back and shows it again: nothing changes
  };
  int batch = 0;
  for (const auto& points : batches) {
    const raster::Surface before = layer_surface(*s->document, "A");
    const geom::Rect previous_tail = s->provisional;
    auto rect = extend_live_stroke(*s, points);
    ASSERT_TRUE(rect) << rect.error().text();
    expect_changes_inside(before, layer_surface(*s->document, "A"), *rect, batch, !points.empty());
    EXPECT_EQ(geom::rect_union(*rect, previous_tail), *rect) << batch;
    ++batch;
  }

  // Without the tail the private document holds exactly the committed stroke: restoring the tail area
  // from the base and painting every committed cell again changes nothing further.
  raster::Surface reference = s->base;
  paint::StrokeRenderer committed = s->stroke;
  paint::composite_stroke(committed, s->base, reference, nullptr, false, true);
  raster::Surface now = layer_surface(*s->document, "A");
  ASSERT_TRUE(raster::write_region(now, s->provisional, *raster::read_region(reference, s->provisional)));
  EXPECT_EQ(*raster::read_region(now, {0, 0, 512, 256}), *raster::read_region(reference, {0, 0, 512, 256}));

  // The engine is untouched: same snapshot, no history, no log, no pixels changed in the slot.
  const DocumentSlot& slot = *active_slot(e);
  EXPECT_EQ(slot.document, original);
  EXPECT_TRUE(slot.history.undo.empty());
  EXPECT_TRUE(e.command_log.empty());
  EXPECT_TRUE(layer_surface(*slot.document, "A").tiles.empty());
  EXPECT_EQ(slot.revision, 1u);
}

TEST(LiveStroke, ABatchWhoseTargetIsGoneFailsAndKeepsTheStroke) {
  Engine e = engine_with_layer();
  auto s = begin_live_stroke(e, "paint.stroke", stroke_params({{10.5, 10.5}, {30.5, 10.5}}));
  ASSERT_TRUE(s);
  s->document->layers.clear();
  const paint::StrokePoint p{50.5, 10.5};
  auto r = extend_live_stroke(*s, std::span(&p, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CommandError::Kind::NoSuchLayer);
}

TEST(LiveStroke, ABatchWithAPointTheCommandRefusesIsRefusedWhole) {
  // Pointer positions arrive raw; what the command would refuse at release is refused while dragging too,
  // before any of the batch is walked (a walk towards such a point spends a segment's whole budget).
  Engine e = engine_with_layer();
  for (const char* id : {"paint.stroke", "paint.pencil"}) {
    auto s = begin_live_stroke(e, id, stroke_params({{10.5, 10.5}}, {{"size", 4}}));
    ASSERT_TRUE(s) << id;
    const raster::Surface before = layer_surface(*s->document, "A");
    const paint::StrokeEngine walked = s->stroke.engine;
    for (double bad : {std::nan(""), HUGE_VAL, -1e300, 1000000.5}) {
      const std::vector<paint::StrokePoint> batch{{40.5, 10.5}, {bad, 10.5}, {60.5, bad}};
      auto r = extend_live_stroke(*s, batch);
      ASSERT_FALSE(r) << bad;
      EXPECT_EQ(r.error(),
                CommandError::invalid_params(id, "point coordinates must be finite and within ±1000000"));
    }
    EXPECT_EQ(s->stroke.engine.main_walker.sample_count, walked.main_walker.sample_count) << id;
    EXPECT_EQ(*raster::read_region(layer_surface(*s->document, "A"), {0, 0, 512, 256}),
              *raster::read_region(before, {0, 0, 512, 256}));
    const std::vector<paint::StrokePoint> edge{{1000000, -1000000}};
    EXPECT_TRUE(extend_live_stroke(*s, edge)) << id;
  }
}

TEST(StrokeParams, PointsAreReadLeniently) {
  const json points = {
      {10, 20}, "string", {5}, {{"x", 3}}, {{"x", 1}, {"y", "no"}}, {1, 2, 0.5, 1, 2, 3, 40, 0.7}};
  auto read = read_stroke_points(stroke_params(points), "paint.stroke");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0], (paint::StrokePoint{10, 20, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ((*read)[1], (paint::StrokePoint{3, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ((*read)[2], (paint::StrokePoint{1, 2, 40, 0.5f, 1, 2, 3, 0.7f}));
  EXPECT_TRUE(read_stroke_points(stroke_params({{1000000, -1000000}}), "paint.stroke"));
}

TEST(StrokeParams, BrushFromParameters) {
  Engine e = commands::new_full_engine();
  e.foreground_color = {0, 1, 0, 1};
  e.tool_settings.settings.hardness = 0.2f;
  e.tool_settings.settings.erase = true;  // never survives: "erase" is always written
  struct Case {
    json params;
    float size, hardness, spacing;
    std::array<float, 4> color;
  };
  const Case cases[] = {
      {{{"size", 0.1}, {"hardness", 2}, {"spacing", 0}}, 0.5f, 1, 0.01f, {0, 1, 0, 1}},
      {{{"size", 5000}, {"spacing", 50}, {"color", "#ff000080"}}, 5000, 0.2f, 10, {1, 0, 0, 128 / 255.0f}},
      {{{"size", "big"}, {"color", "##ff0000"}}, 20, 0.2f, 0.1f, {1, 0, 0, 1}},
      {{{"color", {2, -1, 0.5, 0.5}}}, 20, 0.2f, 0.1f, {2, -1, 0.5f, 0.5f}},
      {nullptr, 20, 0.2f, 0.1f, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    auto b = resolve_stroke_brush(e, c.params, "paint.stroke");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, c.size) << c.params;
    EXPECT_EQ(b->hardness, c.hardness) << c.params;
    EXPECT_EQ(b->spacing, c.spacing) << c.params;
    EXPECT_EQ(b->color, c.color) << c.params;
    EXPECT_FALSE(b->erase);
    EXPECT_EQ(b->background, e.background_color);
  }

  EXPECT_EQ(resolve_stroke_brush(e, {{"color", "#ff00zz"}}, "paint.stroke").error().text(),
            "invalid parameters for `paint.stroke`: `color` must be \"#rrggbb\" or [r, g, b] in 0..1");

  // Sizes beyond 5000 px are refused rather than rasterised.
  EXPECT_TRUE(resolve_stroke_brush(e, {{"size", 5000}}, "paint.stroke"));
  auto huge = resolve_stroke_brush(e, {{"size", 5000.5}}, "paint.pencil");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "invalid parameters for `paint.pencil`: `size` must be at most 5000 px");
  e.tool_settings.settings.size = INFINITY;
  EXPECT_FALSE(resolve_stroke_brush(e, json::object(), "paint.stroke"));
  e.tool_settings.settings.size = 20;

  // Seeds: a u64 is kept; anything else derives one from the "points" text.
  auto seed = [&](json p) { return resolve_stroke_brush(e, p, "paint.stroke")->seed; };
  EXPECT_EQ(seed({{"seed", 7}}), 7u);
  EXPECT_EQ(seed({{"seed", -1}, {"points", {{1, 2}}}}), seed({{"seed", 1.5}, {"points", {{1, 2}}}}));
  EXPECT_NE(seed({{"points", {{1, 2}}}}), seed({{"points", {{1, 3}}}}));
  EXPECT_EQ(seed(nullptr), seed(json::object()));

  // Erasing paints in Normal mode; otherwise the mode name is taken.
  auto stroke = resolve_stroke_brush(e, {{"erase", true}, {"mode", "multiply"}}, "paint.stroke");
  apply_stroke_mode(*stroke, {{"erase", true}, {"mode", "multiply"}});
  EXPECT_EQ(stroke->mode, color::BlendMode::Normal);
  stroke->erase = false;
  apply_stroke_mode(*stroke, {{"mode", "multiply"}});
  EXPECT_EQ(stroke->mode, color::BlendMode::Multiply);

  // The pencil is hard and full-flow unless told otherwise.
  auto pencil = pencil_brush(e, json::object());
  EXPECT_EQ(pencil->hardness, 1.0f);
  EXPECT_EQ(pencil->flow, 1.0f);
  EXPECT_TRUE(pencil->aliased);
  EXPECT_EQ(pencil_brush(e, {{"hardness", 0.2}})->hardness, 0.2f);
}

}  // namespace
}  // namespace qv::commands::live_stroke_test
