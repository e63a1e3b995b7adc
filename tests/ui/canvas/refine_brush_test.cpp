// The Refine Edge brush on the canvas: when it records (its dialog open, the brush on, a press that
// began on the canvas), the points a stroke keeps, what a release commits into the dialog's "brush",
// what it draws, and the strokes scaled for a reduced preview.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ui/canvas/gestures/refine_brush.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::refine_brush_test {
namespace {

using nlohmann::json;
using P = std::array<float, 2>;

// The canvas 200 × 100 points at zoom 2 on document point (50, 25): screen (100, 50) is that point, and
// 20 points to the right are 10 document pixels.
CanvasMapping mapping(bool flipped = false) {
  CanvasMapping m;
  m.rect = {0, 0, 200, 100};
  m.zoom = 2;
  m.center = {50, 25};
  m.flip = flipped;
  return m;
}

json refine_fields(json extra = json::object()) {
  json f = {{"__command", "select.refineEdge"}, {"__filter", true}, {"__brushOn", true}, {"__brushSize", 40.0}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

struct Brush {
  std::unique_ptr<AppState> s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  RefineBrushFrame out;
  CanvasMapping map = mapping();
  std::optional<P> origin;

  explicit Brush(json fields = refine_fields()) {
    s->dialogs.push_back(OpenDialog{s->next_dialog_id++, DialogKind::Command, std::move(fields)});
  }
  json& fields() { return s->dialogs.back().fields; }
  // One frame with the pointer at `at` over the canvas (hovering it unless `hover` is false).
  bool frame(P at, bool down, bool alt = false, bool hover = true) {
    if (down && !origin) origin = at;
    RefineBrushInput in;
    in.primary_down = down;
    in.alt = alt;
    in.pointer = at;
    in.press_origin = origin;
    if (hover) in.hover = at;
    const bool drawn = refine_edge_brush(*s, in, map, out);
    if (!down) origin.reset();
    return drawn;
  }
  const std::optional<RefineLiveStroke>& live() const { return s->canvas.tools.refine_live; }
};

TEST(RefineEdgeBrush, AStrokeGrowsPastHalfAPixelAndIsCommittedAtTheRelease) {
  Brush b;
  EXPECT_TRUE(b.frame({100, 50}, false)) << "hovering draws the cursor";
  EXPECT_FALSE(b.live());
  ASSERT_EQ(b.out.shapes.size(), 2u) << "the cursor's two circles";
  EXPECT_EQ(b.out.shapes[0].kind, OverlayShape::Kind::Circle);
  EXPECT_FLOAT_EQ(b.out.shapes[0].radius, 40) << "40 pixels across at zoom 2";
  EXPECT_FLOAT_EQ(b.out.shapes[0].width, 1.5f);
  EXPECT_EQ(b.out.shapes[0].colour, (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(b.out.shapes[1].colour, (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(b.out.cursor, (P{100, 50}));

  EXPECT_TRUE(b.frame({100, 50}, true));
  ASSERT_TRUE(b.live());
  EXPECT_EQ(b.live()->points, (std::vector<P>{{50, 25}}));
  EXPECT_TRUE(b.out.stroke_live);
  b.frame({100.8f, 50.1f}, true);  // 0.45 document pixels: not kept
  EXPECT_EQ(b.live()->points.size(), 1u);
  b.frame({120, 50}, true);
  b.frame({120, 250}, true, false, false);  // off the canvas the stroke still grows
  EXPECT_EQ(b.live()->points, (std::vector<P>{{50, 25}, {60, 25}, {60, 125}}));
  EXPECT_EQ(b.out.cursor, (P{120, 250})) << "the cursor stays with a stroke off the canvas";
  // Discs at each point, a line through them as wide as the brush, in the painting colour.
  ASSERT_EQ(b.out.shapes.size(), 3u + 1u + 2u);
  EXPECT_EQ(b.out.shapes[0].kind, OverlayShape::Kind::Disc);
  EXPECT_EQ(b.out.shapes[0].colour, kRefinePaintColour);
  EXPECT_EQ(b.out.shapes[3].kind, OverlayShape::Kind::Polyline);
  EXPECT_FLOAT_EQ(b.out.shapes[3].width, 80);
  EXPECT_EQ(b.fields().count("brush"), 0u) << "nothing committed while the button is held";

  EXPECT_TRUE(b.frame({120, 50}, false));
  EXPECT_FALSE(b.live());
  EXPECT_EQ(b.fields()["brush"],
            json::parse(R"([{"radius":20.0,"points":[[50.0,25.0],[60.0,25.0],[60.0,125.0]],"erase":false}])"));
  // A second stroke comes after the first; one that never moves is a single point, still committed.
  b.frame({40, 20}, true);
  b.frame({40.4f, 20.4f}, true);
  b.frame({40, 20}, false);
  ASSERT_EQ(b.fields()["brush"].size(), 2u);
  EXPECT_EQ(b.fields()["brush"][1]["points"], json::parse("[[20.0,10.0]]"));
}

TEST(RefineEdgeBrush, WhatStartsAStrokeAndWhatItRecords) {
  struct Case {
    const char* what;
    json fields;
    bool mirrored = false;
    P press{100, 50};
    bool hover_at_press = true;
    json brush;  // "brush" after press at `press`, drag to (140, 50) with Alt, release; null: no field
    bool cursor = true;
  };
  const Case cases[] = {
      {"brush off", refine_fields({{"__brushOn", false}}), false, {100, 50}, true, nullptr, false},
      {"brush flag not a bool", refine_fields({{"__brushOn", "yes"}}), false, {100, 50}, true, nullptr, false},
      {"another command's dialog", refine_fields({{"__command", "select.modify.expand"}}), false, {100, 50}, true, nullptr,
       false},
      {"press outside the canvas", refine_fields(), false, {100, 120}, false, nullptr},
      {"press on the canvas's bottom edge", refine_fields(), false, {100, 100}, true,
       json::parse(R"([{"radius":20.0,"points":[[50.0,50.0],[70.0,25.0]],"erase":false}])")},
      {"no size: radius 20", [] { json f = refine_fields(); f.erase("__brushSize"); return f; }(), false, {100, 50}, true,
       json::parse(R"([{"radius":20.0,"points":[[50.0,25.0],[70.0,25.0]],"erase":false}])")},
      {"size 7", refine_fields({{"__brushSize", 7}}), false, {100, 50}, true,
       json::parse(R"([{"radius":3.5,"points":[[50.0,25.0],[70.0,25.0]],"erase":false}])")},
      {"a brush that is no array is replaced", refine_fields({{"brush", "strokes"}}), false, {100, 50}, true,
       json::parse(R"([{"radius":20.0,"points":[[50.0,25.0],[70.0,25.0]],"erase":false}])")},
      {"mirrored: rightwards is decreasing x", refine_fields(), true, {100, 50}, true,
       json::parse(R"([{"radius":20.0,"points":[[50.0,25.0],[30.0,25.0]],"erase":false}])")},
  };
  for (const Case& c : cases) {
    Brush b{c.fields};
    b.map = mapping(c.mirrored);
    const bool drawn = b.frame(c.press, true, false, c.hover_at_press);
    EXPECT_EQ(drawn, c.cursor && c.hover_at_press) << c.what;
    b.frame({140, 50}, true, true);
    b.frame({140, 50}, false);
    if (c.brush.is_null()) {
      EXPECT_FALSE(b.fields().contains("brush") && b.fields()["brush"].is_array()) << c.what;
    } else {
      EXPECT_EQ(b.fields()["brush"], c.brush) << c.what;
    }
    if (!c.cursor) {
      EXPECT_TRUE(b.out.shapes.empty()) << c.what;
      EXPECT_FALSE(b.out.cursor) << c.what;
    }
  }
}

TEST(RefineEdgeBrush, AltAtThePressErasesTheWholeStrokeWhileTheSignFollowsTheKey) {
  Brush b;
  b.frame({100, 50}, true, true);
  EXPECT_TRUE(b.out.erase_sign);
  EXPECT_EQ(b.out.shapes[0].colour, kRefineEraseColour);
  b.frame({130, 50}, true, false);
  EXPECT_FALSE(b.out.erase_sign) << "the sign shows the key as it is";
  EXPECT_EQ(b.out.shapes[0].colour, kRefineEraseColour) << "the stroke keeps the press's Alt";
  b.frame({130, 50}, false);
  EXPECT_EQ(b.fields()["brush"][0]["erase"], true);
  // And a stroke begun without Alt paints, whatever Alt does later.
  b.frame({100, 50}, true, false);
  b.frame({130, 50}, true, true);
  b.frame({130, 50}, false, true);
  EXPECT_EQ(b.fields()["brush"][1]["erase"], false);
}

TEST(RefineEdgeBrush, PaintsIntoTheFirstRefineDialogAndDropsAStrokeWhoseDialogClosed) {
  Brush b;
  // A dialog of another command under it, a second Refine Edge dialog over it: the first Refine Edge
  // dialog of the stack is the one painted into.
  b.s->dialogs.insert(b.s->dialogs.begin(), OpenDialog{90, DialogKind::Command, {{"__command", "filter.blur.gaussianBlur"}}});
  b.s->dialogs.push_back(OpenDialog{91, DialogKind::Command, refine_fields()});
  b.frame({100, 50}, true);
  b.frame({100, 50}, false);
  EXPECT_TRUE(b.s->dialogs[1].fields.contains("brush"));
  EXPECT_FALSE(b.s->dialogs[2].fields.contains("brush"));
  EXPECT_FALSE(b.s->dialogs[0].fields.contains("brush"));

  // Closed during a stroke (Escape while the button is held), or its brush switched off: the stroke
  // is dropped, not handed to the next dialog or the next time the brush is on.
  b.s->dialogs.erase(b.s->dialogs.begin() + 1);
  b.frame({100, 50}, true);
  ASSERT_TRUE(b.live());
  b.s->dialogs.pop_back();
  b.frame({110, 50}, true);
  EXPECT_FALSE(b.live());
  b.s->dialogs.push_back(OpenDialog{92, DialogKind::Command, refine_fields()});
  b.frame({110, 50}, false);
  EXPECT_FALSE(b.s->dialogs.back().fields.contains("brush"));

  b.frame({100, 50}, true);
  ASSERT_TRUE(b.live());
  b.s->dialogs.back().fields["__brushOn"] = false;
  b.frame({110, 50}, true);
  EXPECT_FALSE(b.live());
  b.s->dialogs.back().fields["__brushOn"] = true;
  b.frame({110, 50}, false);
  EXPECT_FALSE(b.s->dialogs.back().fields.contains("brush"));
}

TEST(RefineEdgeBrush, StrokesAsTheCommandReadsThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(refine_stroke_json(RefineLiveStroke{{{1.5f, nan}}, true}, std::numeric_limits<float>::infinity()),
            json::parse(R"({"radius":null,"points":[[1.5,null]],"erase":true})"));
  // The options row's size rule: whole, within 1…1000, null when not finite.
  struct Case { float in; json out; };
  for (const Case& c : {Case{12.5f, 13.0}, Case{-2.5f, 1.0}, Case{0.4f, 1.0}, Case{5000, 1000.0}, Case{40, 40.0},
                        Case{nan, nullptr}}) {
    const json got = stored_refine_brush_size(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(got.is_number_float(), c.out.is_number_float()) << c.in;
  }
  EXPECT_EQ(refine_brush_size(json{{"__brushSize", "big"}}), 40.0f);
  EXPECT_EQ(refine_brush_size(json{{"__brushSize", 12}}), 12.0f);
}

TEST(ScaleRefineStrokes, ShrinksRadiiAndPointsByTheFactor) {
  json p = json::parse(R"({"radius":3,"brush":[{"radius":1,"points":[[8,4],[2]]},
                                           {"radius":40,"points":[[8,4,9],["a",4],7],"erase":true},
                                           "not a stroke", {"radius":"r","points":"p"}]})");
  scale_refine_strokes(p, 4);
  EXPECT_EQ(p, json::parse(R"({"radius":3,"brush":[{"radius":0.5,"points":[[2.0,1.0],[2]]},
                                               {"radius":10.0,"points":[[2.0,1.0],["a",4],7],"erase":true},
                                               "not a stroke", {"radius":"r","points":"p"}]})"));
  // Nothing to scale: left alone.
  for (json same : {json("x"), json::object(), json{{"brush", "x"}}}) {
    const json before = same;
    scale_refine_strokes(same, 2);
    EXPECT_EQ(same, before);
  }
  json huge = {{"brush", json::array({{{"radius", std::numeric_limits<double>::infinity()},
                                       {"points", json::array({json::array({std::nan(""), 2.0})})}}})}};
  scale_refine_strokes(huge, 2);
  EXPECT_TRUE(huge["brush"][0]["radius"].is_null());
  EXPECT_EQ(huge["brush"][0]["points"][0], json::parse("[null,1.0]"));
}

}  // namespace
}  // namespace qv::ui::refine_brush_test
