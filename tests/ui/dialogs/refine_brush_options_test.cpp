// The Refine Edge dialog's brush block: drawn for that command alone, the switch, the size row and the
// clear button over the field map, and what OK hands the command (the strokes, none of the block's own
// keys).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::refine_brush_options_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

const json kStroke = json::parse(R"({"radius":20.0,"points":[[4.0,4.0]],"erase":false})");

struct Block {
  BareFrames bare{ImVec2(500, 400)};
  void frame(json& fields) {
    bare.frame(1, 1, false, [&] { refine_brush_options(fields); });
  }
  void click(const std::string& salt, json& fields) {
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, r.x0) << salt << " is not drawn";
    bare.click(BareFrames::middle(r), [&] { refine_brush_options(fields); });
  }
  static bool drawn(const std::string& salt) { return BareFrames::rect(salt).x1 > BareFrames::rect(salt).x0; }
};

TEST(RefineBrushOptions, DrawnForRefineEdgeAlone) {
  Block b;
  for (json f : {json{{"__command", "select.modify.expand"}, {"__brushOn", true}}, json{{"__command", 5}}, json::object()}) {
    const json before = f;
    b.frame(f);
    EXPECT_EQ(f, before);
    EXPECT_FALSE(Block::drawn("qv-refine-brush-on"));
  }
}

TEST(RefineBrushOptions, SwitchSizeAndClearOverTheFieldMap) {
  Block b;
  json f = {{"__command", "select.refineEdge"}, {"__brushOn", "on"}};
  b.frame(f);
  EXPECT_EQ(f["__brushOn"], false) << "a flag of another type reads as off";
  EXPECT_FALSE(f.contains("__brushSize"));
  EXPECT_FALSE(Block::drawn("qv-refine-brush-size"));

  b.click("qv-refine-brush-on", f);
  EXPECT_EQ(f["__brushOn"], true);
  b.frame(f);
  EXPECT_TRUE(Block::drawn("qv-refine-brush-size"));
  EXPECT_EQ(f["__brushSize"], 40.0);
  EXPECT_TRUE(f["__brushSize"].is_number_float());
  EXPECT_FALSE(Block::drawn("qv-refine-brush-clear")) << "no strokes, no button";

  // The size is held whole and within 1…1000; no strokes of another shape show the button.
  for (const auto& [in, out] : {std::pair{json(12.5), json(13.0)}, std::pair{json(7), json(7.0)},
                                std::pair{json(5000), json(1000.0)}, std::pair{json("x"), json(40.0)}}) {
    f["__brushSize"] = in;
    b.frame(f);
    EXPECT_EQ(f["__brushSize"], out) << in;
  }
  for (const json& brush : {json("strokes"), json::array(), json{{"points", 1}}}) {
    f["brush"] = brush;
    b.frame(f);
    EXPECT_FALSE(Block::drawn("qv-refine-brush-clear")) << brush;
    EXPECT_EQ(f["brush"], brush) << "left for the canvas to replace";
  }

  f["brush"] = json::array({kStroke, kStroke});
  b.frame(f);
  ASSERT_TRUE(Block::drawn("qv-refine-brush-clear"));
  b.click("qv-refine-brush-clear", f);
  EXPECT_FALSE(f.contains("brush"));
  EXPECT_EQ(f["__brushOn"], true);
  EXPECT_EQ(f["__command"], "select.refineEdge");

  // Off again: the size row and the button go, the size stays for the next time.
  f["brush"] = json::array({kStroke});
  b.click("qv-refine-brush-on", f);
  b.frame(f);
  EXPECT_EQ(f["__brushOn"], false);
  EXPECT_FALSE(Block::drawn("qv-refine-brush-size"));
  EXPECT_FALSE(Block::drawn("qv-refine-brush-clear"));
  EXPECT_EQ(f["__brushSize"], 40.0);
}

// The dialog as the menu opens it, drawn by the generic body with the brush on and a stroke painted:
// OK runs "select.refineEdge" with the strokes and the parameter rows, never the dialog's own keys.
TEST(RefineBrushOptions, OkSendsTheStrokesWithoutTheBlocksKeys) {
  auto s = testing::painted_editor(32, 32, {0, 0, 32, 32});
  {
    doc::Document d = *s->engine.slots[0].document;
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    const float one[1] = {1.0f};
    (void)raster::fill_region(sel, {0, 0, 16, 32}, one);
    d.selection = sel;
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  const auto [opened, id] = open_command_dialog(*s, "select.refineEdge");
  ASSERT_TRUE(opened);
  json& fields = s->dialogs.back().fields;
  fields["__brushOn"] = true;
  fields["brush"] = json::array({kStroke});
  BareFrames bare{ImVec2(500, 700)};
  bare.frame(1, 1, false, [&] { filter_dialog_ui(*s->engine.catalogue, fields); });
  EXPECT_EQ(fields["__brushSize"], 40.0);
  EXPECT_EQ(fields["brush"], json::array({kStroke})) << "the body leaves the strokes alone";

  const json params = dialog_fields_to_params(fields);
  for (const auto& [key, value] : params.items()) EXPECT_FALSE(key.starts_with("__")) << key;
  EXPECT_EQ(params["brush"], json::array({kStroke}));
  EXPECT_TRUE(params.contains("radius"));

  const auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  ASSERT_FALSE(s->engine.command_log.empty());
  const auto& ran = s->engine.command_log.back();
  EXPECT_EQ(ran.id, "select.refineEdge");
  EXPECT_EQ(ran.params, params);
}

}  // namespace
}  // namespace qv::ui::refine_brush_options_test
