// The Pen's and Path Selection's options row, headless: the hint for each pen kind and mode, and the
// shape appearance's tie to the active shape layer (the swatches follow it, a change edits it).
#include "ui/tools/pen_options.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/dispatch.hpp"
#include "ui/editor_fixture.hpp"

namespace qv::ui::pen_options_test {
namespace {

using nlohmann::json;

// All cases share one options object. That works because each case sets both the kind and the mode
// before asking for the hint, so nothing carries over from the one before.
TEST(PenOptions, TheHintFollowsTheKindTheModeAndTheTarget) {
  ToolOptions o;
  struct Case {
    Tool tool;
    const char* kind;
    const char* mode;
    bool mask;
    std::string_view hint;
  };
  // An unknown kind such as "bogus" gets the standard hint. Shape mode gives the Pen no hint at
  // all, the mask flag switches the Path Selection text, and a tool that is neither gets an empty
  // one.
  const Case cases[] = {
      {Tool::Pen, "standard", "path", false,
       "Click: corner · Drag: smooth · Click first point: close · Enter finish · Esc cancel"},
      {Tool::Pen, "bogus", "path", false,
       "Click: corner · Drag: smooth · Click first point: close · Enter finish · Esc cancel"},
      {Tool::Pen, "curvature", "path", false,
       "Click points to build a smooth curve · Click first point to close · Enter to finish"},
      {Tool::Pen, "delete-anchor", "path", false, "Click an anchor to remove it"},
      {Tool::Pen, "standard", "shape", false, ""},
      {Tool::PathSelection, "standard", "path", false,
       "Drag to move the active shape's path or the Work Path"},
      {Tool::PathSelection, "standard", "path", true, "Drag to move the targeted vector mask"},
      {Tool::Brush, "standard", "path", false, ""},
  };
  for (const Case& c : cases) {
    o.pen_kind = c.kind;
    o.vector_mode = c.mode;
    EXPECT_EQ(pen_tool_hint(c.tool, o, c.mask), c.hint) << c.kind << " " << c.mode;
  }
}

TEST(PenOptions, TheSwatchesFollowTheActiveShapeAndAChangeEditsIt) {
  auto s = testing::painted_editor(100, 80, {0, 0, 4, 4});
  // Without a shape layer a change stays in the options.
  const size_t logged = s->engine.command_log.size();
  // The log has the same length before and after, which shows that no command was run.
  apply_appearance_change(*s, {{"fill", "#00ff00"}});
  EXPECT_EQ(s->engine.command_log.size(), logged);
  ASSERT_TRUE(engine::execute_command(s->engine, "shape.create",
                                      {{"kind", "rect"},
                                       {"rect", {10, 10, 30, 20}},
                                       {"fill", "#ff0000"},
                                       {"stroke", {{"width", 3}, {"color", "#0000ff"}}}},
                                      true));
  ToolOptions& o = s->ui.tool_options;
  // The options are set to disagree with the layer first, so the values checked below can only
  // have been read from the shape.
  o.shape_fill = false;
  o.stroke_width = 0;
  follow_active_shape(*s);
  EXPECT_TRUE(o.shape_fill);
  EXPECT_EQ(o.shape_fill_color, "#ff0000");
  EXPECT_EQ(o.stroke_width, 3.0f);
  EXPECT_EQ(o.shape_stroke_color, "#0000ff");
  apply_appearance_change(*s, {{"fill", nullptr}});
  // The test ends here if the edit failed, because the last log entry would then not be the one
  // examined next.
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  const engine::CommandLogEntry& e = s->engine.command_log.back();
  EXPECT_EQ(e.id, "shape.edit");
  EXPECT_TRUE(e.params["fill"].is_null());
  // The change passed in names only the fill, so the layer number was added on the way to the
  // command.
  EXPECT_TRUE(e.params["layer"].is_number_integer());
  // Reading the layer again shows that the null fill really reached the shape.
  follow_active_shape(*s);
  EXPECT_FALSE(o.shape_fill) << "the swatch shows the edited layer";
}

}  // namespace
}  // namespace qv::ui::pen_options_test
