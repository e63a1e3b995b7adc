// A painting press on a layer without pixels of its own: the canvas asks, in one prompt at a time, and
// the prompt's OK rasterizes the layer with its kind's command and replays the press, which then paints;
// the presses and maps that must not ask or must not paint. Read back from the engine's command log.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/rasterize_prompt.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/dialogs/rasterize_prompt/rasterize_prompt.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui::rasterize_prompt_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;

std::unique_ptr<AppState> editor() { return testing::painted_editor(64, 64, {0, 0, 4, 4}); }

// A new layer made by `command`, active afterwards.
uint64_t add_layer(AppState& s, std::string_view command, json params) {
  auto r = run_ui_command(s, command, std::move(params));
  EXPECT_TRUE(r) << command << ": " << (r ? "" : r.error());
  return *engine::active_slot(s.engine)->active_layer_id;
}
uint64_t add_text(AppState& s) { return add_layer(s, "type.create", {{"text", "Hi"}, {"x", 4}, {"y", 30}, {"size", 20}}); }

void press(AppState& s, Tool tool, double x, double y, float pressure = 1) {
  s.ui.active_tool = static_cast<uint8_t>(tool);
  handle_canvas_pointer(s, {Phase::Press, pressure, x, y}, {});
  handle_canvas_pointer(s, {Phase::Release, pressure, x, y}, {});
}

doc::LayerKind kind_of(const AppState& s, uint64_t layer) {
  const doc::Layer* l = doc::find_layer(*engine::active_slot(s.engine)->document, layer);
  return l ? doc::layer_kind(l->content) : doc::LayerKind::Group;
}

size_t prompts(const AppState& s) {
  return static_cast<size_t>(std::count_if(s.dialogs.begin(), s.dialogs.end(),
                                           [](const OpenDialog& d) { return is_rasterize_prompt(d.fields); }));
}

TEST(RasterizePrompt, ABrushOnTypeAsksOnceThenOkRasterizesAndPaintsThePress) {
  auto s = editor();
  const uint64_t text = add_text(*s);
  const size_t logged = s->engine.command_log.size();
  press(*s, Tool::Brush, 10.5, 20.25, 0.5f);
  ASSERT_EQ(prompts(*s), 1u);
  EXPECT_EQ(s->engine.command_log.size(), logged) << "the press painted nothing";
  const json fields = s->dialogs.back().fields;
  EXPECT_EQ(fields["__rasterize"], "type");
  EXPECT_EQ(fields["__command"], "layer.rasterize.type");
  EXPECT_EQ(fields["__label"], "VESKA");
  EXPECT_EQ(fields["layer"], text);
  EXPECT_EQ(fields["tool"], "Brush");
  EXPECT_EQ(fields["at"], json::array({10.5, 20.25, 0.5}));
  EXPECT_EQ(dialog_title(s->dialogs.back()), "VESKA");
  EXPECT_TRUE(fields["message"].get<std::string>().starts_with("This type layer must be rasterized"));

  // A second press while the prompt is open opens no other and paints nothing.
  press(*s, Tool::Brush, 30, 30);
  EXPECT_EQ(prompts(*s), 1u);
  EXPECT_EQ(s->engine.command_log.size(), logged);

  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);  // OK makes the pressed tool current again
  auto done = submit_dialog(*s, s->dialogs.back().id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["painted"], true) << done->dump();
  EXPECT_TRUE((*done).contains("rasterized"));
  EXPECT_EQ(prompts(*s), 0u);
  EXPECT_EQ(kind_of(*s, text), doc::LayerKind::Raster);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Brush));
  ASSERT_FALSE(s->engine.command_log.empty());
  EXPECT_EQ(s->engine.command_log.back().id, "paint.stroke");
  // The press lands where it was made: a pixel layer now, so a second press paints at once.
  const size_t after = s->engine.command_log.size();
  press(*s, Tool::Brush, 12, 22);
  EXPECT_EQ(prompts(*s), 0u);
  EXPECT_GT(s->engine.command_log.size(), after);
}

TEST(RasterizePrompt, ABucketOnAFillRasterizesTheFillThenFills) {
  auto s = editor();
  const uint64_t fill = add_layer(*s, "layer.newFillLayer.solidColor", {{"color", "#3366cc"}});
  press(*s, Tool::PaintBucket, 5, 5);
  ASSERT_EQ(prompts(*s), 1u);
  EXPECT_EQ(s->dialogs.back().fields["__command"], "layer.rasterize.fillContent");
  auto done = submit_dialog(*s, s->dialogs.back().id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["painted"], true);
  EXPECT_EQ(kind_of(*s, fill), doc::LayerKind::Raster);
  EXPECT_EQ(s->engine.command_log.back().id, "paint.bucket");
}

TEST(RasterizePrompt, PressesThatDoNotAsk) {
  auto s = editor();
  const uint64_t text = add_text(*s);
  // Tools that do not paint pixels, and the Gradient outside its classic mode.
  for (Tool t : {Tool::Move, Tool::RectMarquee, Tool::Type, Tool::Eyedropper}) {
    press(*s, t, 10, 10);
    EXPECT_EQ(prompts(*s), 0u) << tool_info(static_cast<uint8_t>(t)).name;
  }
  ToolOptions o;
  EXPECT_FALSE(tool_asks_to_rasterize(Tool::Gradient, o));
  o.gradient_classic = true;
  EXPECT_TRUE(tool_asks_to_rasterize(Tool::Gradient, o));
  for (Tool t : {Tool::Pencil, Tool::Eraser, Tool::MagicEraser, Tool::CloneStamp, Tool::Sponge, Tool::HistoryBrush})
    EXPECT_TRUE(tool_asks_to_rasterize(t, o)) << tool_info(static_cast<uint8_t>(t)).name;

  // A pixel layer needs nothing.
  const uint64_t pixels = s->engine.slots[0].document->layers[0].id;
  s->engine.slots[0].active_layer_id = pixels;
  EXPECT_FALSE(rasterize_need(*s));
  s->engine.slots[0].active_layer_id = text;
  ASSERT_TRUE(rasterize_need(*s));
  EXPECT_EQ(rasterize_need(*s)->kind->kind, "type");

  // A locked text layer refuses the edit itself, without a prompt.
  ASSERT_TRUE(run_ui_command(*s, "layer.setProps", {{"layer", text}, {"locks", {{"pixels", true}}}}));
  EXPECT_FALSE(rasterize_need(*s));
  press(*s, Tool::Brush, 10, 10);
  EXPECT_EQ(prompts(*s), 0u);
  // An Alt-press of the Clone Stamp sets its source.
  ASSERT_TRUE(run_ui_command(*s, "layer.setProps", {{"layer", text}, {"locks", {{"pixels", false}}}}));
  s->ui.active_tool = static_cast<uint8_t>(Tool::CloneStamp);
  handle_canvas_pointer(*s, {Phase::Press, 1, 10, 10}, {.alt = true});
  EXPECT_EQ(prompts(*s), 0u);
}

TEST(RasterizePrompt, OkWithoutReplayOrWithAMapItDidNotWrite) {
  auto s = editor();
  const uint64_t text = add_text(*s);
  press(*s, Tool::Brush, 10, 10);
  ASSERT_EQ(prompts(*s), 1u);
  const json fields = s->dialogs.back().fields;
  // Another layer chosen before OK: the prompt's layer is rasterized, nothing is painted.
  const uint64_t pixels = s->engine.slots[0].document->layers[0].id;
  s->engine.slots[0].active_layer_id = pixels;
  const size_t logged = s->engine.command_log.size();
  auto done = submit_rasterize_prompt(*s, fields);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["painted"], false);
  EXPECT_EQ(kind_of(*s, text), doc::LayerKind::Raster);
  const auto painted_since = [&](size_t from) {
    return std::any_of(s->engine.command_log.begin() + static_cast<std::ptrdiff_t>(from), s->engine.command_log.end(),
                       [](const auto& e) { return e.id.starts_with("paint."); });
  };
  EXPECT_FALSE(painted_since(logged)) << "the rasterize alone";
  const size_t rasterized = s->engine.command_log.size();

  struct Case {
    json fields;
    std::string error;
  };
  const Case bad[] = {
      {json::object(), "not a rasterize prompt"},
      {{{"__rasterize", "video"}, {"layer", text}}, "not a rasterize prompt"},
      {{{"__rasterize", 1}, {"layer", text}}, "not a rasterize prompt"},
      {{{"__rasterize", "type"}}, "the prompt has no layer"},
      {{{"__rasterize", "type"}, {"layer", -3}}, "the prompt has no layer"},
      {{{"__rasterize", "type"}, {"layer", 2.5}}, "the prompt has no layer"},
      {{{"__rasterize", "type"}, {"layer", "7"}}, "the prompt has no layer"},
  };
  for (const Case& c : bad) {
    auto r = submit_rasterize_prompt(*s, c.fields);
    ASSERT_FALSE(r) << c.fields.dump();
    EXPECT_EQ(r.error(), c.error) << c.fields.dump();
  }
  EXPECT_EQ(s->engine.command_log.size(), rasterized) << "a refused map runs nothing";

  // The command's refusal is the answer, and nothing is replayed: the layer is a pixel layer now.
  json again = fields;
  again["tool"] = "brush";
  s->engine.slots[0].active_layer_id = text;
  auto refused = submit_rasterize_prompt(*s, again);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_NE(s->engine.command_log.back().id, "paint.stroke");
  // A point that is no number, or a tool that is no tool, rasterizes without a press.
  const uint64_t other = add_text(*s);
  for (const json& at : {json::array({nullptr, 3}), json::array({4}), json("x")}) {
    json f = fields;
    f["layer"] = other;
    f["at"] = at;
    auto r = submit_rasterize_prompt(*s, f);
    ASSERT_TRUE(r) << at.dump() << r.error();
    EXPECT_EQ((*r)["painted"], false) << at.dump();
    (void)run_ui_command(*s, "edit.undo", json::object());
  }
}

}  // namespace
}  // namespace qv::ui::rasterize_prompt_test
