// Making and editing slices by command: "slice.new" clips to the canvas, "slice.set" reads every
// option (an auto slice's options join its promotion), "layer.newLayerBasedSlice" follows its layer,
// and refusals change nothing.
#include "commands/slice/slice_commands.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::slice_edit_test {
namespace {

using namespace engine;
using nlohmann::json;

Engine canvas(uint32_t w = 100, uint32_t h = 100) {
  Engine e = commands::new_full_engine();
  add_document(e, doc::new_document("S", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
  return e;
}

CommandResult run(Engine& e, std::string_view id, json params) { return execute_command(e, id, std::move(params), false); }

const std::vector<doc::Slice>& slices_of(const Engine& e) { return active_slot(e)->document->slices.list; }

std::string error_of(const CommandResult& r) { return r ? std::string() : r.error().text(); }

TEST(SliceNew, ClipsToTheCanvasAndTakesItsOptions) {
  Engine e = canvas();
  CommandResult r = run(e, "slice.new", {{"rect", {-10, -10, 50, 50}}, {"name", "hero"}, {"kind", "table"}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_value(r)["slice"], 1);
  EXPECT_TRUE(result_value(r)["number"].is_number());
  ASSERT_EQ(slices_of(e).size(), 1u);
  EXPECT_EQ(slices_of(e)[0].rect, (geom::Rect{0, 0, 40, 40}));
  EXPECT_EQ(slices_of(e)[0].name, "hero");
  EXPECT_EQ(slices_of(e)[0].kind, doc::SliceKind::Table);
  EXPECT_EQ(active_slot(e)->history.current_label, "Slice");
  // x, y, width, height work as the rectangle's other form.
  ASSERT_TRUE(run(e, "slice.new", {{"x", 50.4}, {"y", 50}, {"width", 10}, {"height", 10}}));
  EXPECT_EQ(slices_of(e)[1].rect, (geom::Rect{50, 50, 60, 60}));

  const uint64_t revision = active_slot(e)->revision;
  struct Case {
    json params;
    std::string message;
  };
  const Case cases[] = {
      {json{{"rect", {200, 0, 10, 10}}}, "the slice is outside the canvas"},
      {json{{"rect", {0, 0, 0, 10}}}, R"(give "rect":[x,y,w,h] (or x, y, width, height))"},
      {json{{"rect", {0, 0, 10}}}, R"(give "rect":[x,y,w,h] (or x, y, width, height))"},
      {json{{"x", 1}, {"y", 1}, {"width", 5}}, R"(give "rect":[x,y,w,h] (or x, y, width, height))"},
      {json{{"rect", {0, 0, 10, 10}}, {"kind", "picture"}}, "unknown slice type `picture` (image|noImage|table)"},
      {json{{"rect", {0, 0, 10, 10}}, {"background", "#fff"}}, R"(background is "none" or "#rrggbb")"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error_of(run(e, "slice.new", c.params)).find(c.message), std::string::npos) << c.params.dump();
    EXPECT_EQ(active_slot(e)->revision, revision);
  }
}

TEST(SliceSet, OptionsOfAnAutoSliceJoinItsPromotion) {
  Engine e = canvas();
  ASSERT_TRUE(run(e, "slice.new", {{"rect", {0, 0, 50, 100}}}));
  const size_t steps = active_slot(e)->history.undo.size();
  // The right half is an auto slice: number 2 in the table.
  CommandResult r = run(e, "slice.set", {{"number", 2}, {"name", "right"}, {"background", "##FF8000"}, {"horizontalAlign", 9},
                                         {"verticalAlign", -2}, {"outsets", {1, 2.5, -20000, "x"}}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_value(r)["name"], "right");
  EXPECT_EQ(result_value(r)["background"], "#ff8000");
  EXPECT_EQ(result_value(r)["origin"], "user");
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps + 1);
  EXPECT_EQ(active_slot(e)->history.current_label, "Promote to User Slice");
  const doc::Slice promoted = slices_of(e).back();  // a copy: later commands replace the document
  EXPECT_EQ(promoted.name, "right");
  EXPECT_EQ(promoted.background, (std::array<uint8_t, 4>{255, 255, 128, 0}));
  EXPECT_EQ(promoted.horizontal_align, 4u);
  EXPECT_EQ(promoted.vertical_align, 0u);
  EXPECT_EQ(promoted.outsets, (std::array<int32_t, 4>{1, 0, -10000, 0}));
  // By number again right after: it joins that step too; by id it is a step of its own.
  ASSERT_TRUE(run(e, "slice.set", {{"number", 2}, {"alt", "a"}}));
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps + 1);
  ASSERT_TRUE(run(e, "slice.set", {{"slice", promoted.id}, {"background", "none"}}));
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps + 2);
  EXPECT_EQ(active_slot(e)->history.current_label, "Slice Options");
  EXPECT_FALSE(slices_of(e).back().background);
  // Moved off the canvas: refused, the change kept with its step.
  CommandResult off = run(e, "slice.set", {{"slice", promoted.id}, {"rect", {500, 500, 10, 10}}});
  EXPECT_NE(error_of(off).find("slice is off the canvas"), std::string::npos);
  EXPECT_EQ(slices_of(e).back().rect, (geom::Rect{500, 500, 510, 510}));
  EXPECT_NE(error_of(run(e, "slice.set", {{"slice", 99}})).find("no slice with id 99"), std::string::npos);
}

TEST(LayerBasedSlice, FollowsTheLayerAndRefusesWhatCannotHaveOne) {
  Engine e = canvas(200, 100);
  DocumentSlot& slot = *active_slot(e);
  doc::Document d = *slot.document;
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4] = {1, 0, 0, 1};
  ASSERT_TRUE(raster::fill_region(s, {20, 10, 60, 30}, px));
  d.layers.push_back(doc::new_layer("Hero", std::move(s)));
  d.layers.push_back(doc::new_layer("Empty", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  const doc::LayerId hero = d.layers[0].id, empty = d.layers[1].id;
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  slot.active_layer_id = hero;

  CommandResult r = run(e, "layer.newLayerBasedSlice", {{"name", "h"}, {"url", "u"}, {"target", "ignored"}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(result_value(r)["rect"], (json{20, 10, 40, 20}));
  const doc::Slice made = slices_of(e).back();  // a copy: later commands replace the document
  EXPECT_EQ(made.origin, doc::SliceOrigin::Layer);
  EXPECT_EQ(made.layer, hero);
  EXPECT_EQ(made.name, "h");
  EXPECT_EQ(made.target, "");
  EXPECT_EQ(active_slot(e)->history.current_label, "New Layer Based Slice");
  // The active layer has its slice now: the command is unavailable, and by id it is refused.
  EXPECT_NE(error_of(run(e, "layer.newLayerBasedSlice", json::object())).find("the layer already has a layer-based slice"),
            std::string::npos);
  active_slot(e)->active_layer_id = empty;
  EXPECT_NE(error_of(run(e, "layer.newLayerBasedSlice", json::object())).find("the layer is empty"), std::string::npos);
  EXPECT_NE(error_of(run(e, "layer.newLayerBasedSlice", {{"layer", 999}})).find("999"), std::string::npos);
  EXPECT_EQ(slices_of(e).size(), 1u);
  // A rectangle given to the layer slice's options makes it a user slice.
  ASSERT_TRUE(run(e, "slice.set", {{"slice", made.id}, {"rect", {0, 0, 10, 10}}}));
  EXPECT_EQ(slices_of(e).back().origin, doc::SliceOrigin::User);
  EXPECT_FALSE(slices_of(e).back().layer);
  // Locked slices make every editing command unavailable.
  ASSERT_TRUE(run(e, "view.lockSlices", {{"on", true}}));
  EXPECT_NE(error_of(run(e, "slice.new", {{"rect", {0, 0, 5, 5}}})).find("slices are locked"), std::string::npos);
}

}  // namespace
}  // namespace qv::commands::slice_edit_test
