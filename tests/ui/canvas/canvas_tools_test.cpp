// Pointer events on the canvas reaching the tools: the commands drags and clicks issue (read back from
// the engine's command log), the marquee's constraints, the pending crop, the live brush preview with
// its seed and change rectangles, and the frame's pointer routing (Hand, Zoom, press to release).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "compose/preview.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/tools/temporary_tools.hpp"

namespace qv::ui::canvas_tools_test {
namespace {

using Phase = CanvasPointerEvent::Phase;

// The only paint in the editor is the square {0, 0, 8, 8}, and the tests lean on that: a press at
// (2, 2) or (3.7, 2.2) meets an opaque pixel, while (200, 200) and (30, 20) are transparent.
// Changing the square changes what the wand, eyedropper, pencil and move tests mean.
std::unique_ptr<AppState> editor(uint32_t w = 400, uint32_t h = 400) {
  return testing::painted_editor(w, h, {0, 0, 8, 8});
}

void use(AppState& s, Tool t) { s.ui.active_tool = static_cast<uint8_t>(t); }

// Sends four events: the press, a drag to the midpoint, a drag to the end and the release there.
// The `press` modifiers hold for the first two and the `release` modifiers for the last two, so a
// key given only in `release` goes down in mid-drag. Tools that treat those two moments
// differently, such as the marquee with Shift, can be tested on both.
void drag(AppState& s, std::array<double, 2> from, std::array<double, 2> to, PointerModifiers press = {},
          PointerModifiers release = {}) {
  handle_canvas_pointer(s, {Phase::Press, 1, from[0], from[1]}, press);
  handle_canvas_pointer(s, {Phase::Drag, 1, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2}, press);
  handle_canvas_pointer(s, {Phase::Drag, 1, to[0], to[1]}, release);
  handle_canvas_pointer(s, {Phase::Release, 1, to[0], to[1]}, release);
}

// Points into the log itself and is null while the log is empty, so tests check it before reading
// an entry. Ask again after every gesture instead of keeping the pointer, since a new command may
// move the entries and is no longer the one pointed at.
const engine::CommandLogEntry* last(const AppState& s) {
  return s.engine.command_log.empty() ? nullptr : &s.engine.command_log.back();
}

// Held modifiers override the mode set in the options: Shift gives "add" even from mode 2, and Alt
// gives "subtract" even from mode 1. A mode outside the known range, such as 9, ends up as
// "intersect" instead of failing.
TEST(CanvasTools, SelectionModes) {
  struct Case { uint8_t mode; PointerModifiers m; const char* name; };
  for (const Case c : {Case{0, {}, "replace"}, Case{1, {}, "add"}, Case{3, {}, "intersect"}, Case{9, {}, "intersect"},
                       Case{0, {.alt = true, .shift = true}, "intersect"}, Case{2, {.shift = true}, "add"},
                       Case{1, {.alt = true}, "subtract"}})
    EXPECT_EQ(selection_mode_name(c.mode, c.m), c.name);
}

TEST(CanvasTools, MarqueeDragsSelectTheirPixelsAndTinyDragsDoNot) {
  auto s = editor();
  use(*s, Tool::RectMarquee);
  // The rectangle grows to whole pixels: the near edge 10.6 goes down to 10 and the far edge 12.1
  // up to 13, giving a width of 3, although the pointer moved only 1.5 pixels.
  drag(*s, {10.6, 10.6}, {12.1, 12.1});
  ASSERT_TRUE(last(*s) && last(*s)->id == "select.rect") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["x"], 10);
  EXPECT_EQ(last(*s)->params["width"], 3);
  EXPECT_EQ(last(*s)->params["height"], 3);
  EXPECT_EQ(last(*s)->params["mode"], "replace");
  const size_t logged = s->engine.command_log.size();
  // The drag is 30 pixels tall but only half a pixel wide. Being thin in one direction is enough
  // for it to count as a click, and it must still log exactly one command.
  drag(*s, {10, 10}, {10.5, 40});  // a click: deselects
  ASSERT_EQ(s->engine.command_log.size(), logged + 1);
  EXPECT_EQ(last(*s)->id, "select.deselect");

  // Shift from the press only chooses "add"; the rectangle stays free.
  drag(*s, {20, 20}, {60, 30}, {.shift = true}, {.shift = true});
  EXPECT_EQ(last(*s)->params["mode"], "add");
  EXPECT_EQ(last(*s)->params["height"], 10);
  // Shift pressed during the drag squares it.
  drag(*s, {20, 20}, {60, 30}, {}, {.shift = true});
  // The drag is 40 wide and 10 high. Squaring takes the longer side, so the height becomes 40, and
  // because Shift was up at the press the mode stays "replace".
  EXPECT_EQ(last(*s)->params["height"], 40);
  EXPECT_EQ(last(*s)->params["mode"], "replace");
}

// Calls the constraint directly, without an editor. The first point returned is the anchored
// corner and the second the opposite one, so they are not sorted into top-left and bottom-right.
TEST(CanvasTools, FixedSizeMarqueeFromACornerOrTheCentre) {
  ToolOptions o;
  o.marquee_style = "fixedSize";
  o.marquee_width = 100;
  o.marquee_height = 50;
  StrokeRecord r;
  r.start = {200, 200};
  // The pointer lies up and to the left of the start, which sets only the direction. The size
  // comes from the options: 200 - 100 = 100 and 200 - 50 = 150.
  auto [a, b] = constrain_marquee_rect(o, r, {150, 150});
  EXPECT_EQ(a, (std::array<double, 2>{200, 200}));
  EXPECT_EQ(b, (std::array<double, 2>{100, 150}));
  r.mods.alt = true;  // pressed during the drag
  // Centred on the start, half the size goes to each side: 200 + 50 and 200 + 25 for the first
  // corner, 200 - 50 and 200 - 25 for the other. The up-left direction is kept, so the first
  // corner is the lower right one.
  std::tie(a, b) = constrain_marquee_rect(o, r, {150, 150});
  EXPECT_EQ(a, (std::array<double, 2>{250, 225}));
  EXPECT_EQ(b, (std::array<double, 2>{150, 175}));
  // Alt held from the press has already been used to choose the selection mode, so it must not
  // also move the anchor. `mods` still has Alt set here; `press_mods` is what cancels the
  // centring.
  r.press_mods.alt = true;  // held from the press: no centre
  std::tie(a, b) = constrain_marquee_rect(o, r, {150, 150});
  EXPECT_EQ(a, (std::array<double, 2>{200, 200}));
  o.marquee_style = "fixedRatio";
  o.marquee_width = 2;
  o.marquee_height = 1;
  r = {};
  r.start = {0, 0};
  // At 2:1 the pointer's x of 10 would ask for a height of 5, and its y of 30 for a width of 60.
  // The larger rectangle wins, so the result reaches (60, 30), beyond the pointer in x.
  std::tie(a, b) = constrain_marquee_rect(o, r, {10, 30});
  EXPECT_EQ(b, (std::array<double, 2>{60, 30}));
}

TEST(CanvasTools, MoveDragsRoundHalfAwayAndAClickMovesNothing) {
  auto s = editor();
  use(*s, Tool::Move);
  // With auto-select off the press cannot issue a layer pick of its own, so the log count below
  // measures the move alone.
  s->ui.tool_options.move_auto_select = false;
  const size_t logged = s->engine.command_log.size();
  handle_canvas_pointer(*s, {Phase::Press, 1, 50, 50}, {});
  handle_canvas_pointer(*s, {Phase::Release, 1, 50, 50}, {});
  EXPECT_EQ(s->engine.command_log.size(), logged);
  // The offset is (3.5, -2.5). Both halves round away from zero, to 4 and -3; rounding halves
  // upwards would have given -2 for the second.
  drag(*s, {50, 50}, {53.5, 47.5});
  ASSERT_TRUE(last(*s) && last(*s)->id == "layer.translate") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["dx"], 4);
  EXPECT_EQ(last(*s)->params["dy"], -3);
  // Auto-select picks the layer under the press unless the command modifier says otherwise.
  s->ui.tool_options.move_auto_select = true;
  const size_t before = s->engine.command_log.size();
  // The point (4, 4) is inside the painted square, so there is a layer to pick there. The command
  // modifier reverses auto-select for this press, and as nothing is dragged either, the log must
  // not grow.
  handle_canvas_pointer(*s, {Phase::Press, 1, 4, 4}, {.command = true});
  handle_canvas_pointer(*s, {Phase::Release, 1, 4, 4}, {});
  EXPECT_EQ(s->engine.command_log.size(), before);
}

TEST(CanvasTools, PolygonLassoClosesOnlyAfterThreePoints) {
  auto s = editor();
  use(*s, Tool::PolygonLasso);
  // Each press adds a corner, and no release is needed between them. The points gather in
  // `tools.polygon` until a press near the first one closes the outline.
  handle_canvas_pointer(*s, {Phase::Press, 1, 10, 10}, {});
  handle_canvas_pointer(*s, {Phase::Press, 1, 50, 10}, {});
  handle_canvas_pointer(*s, {Phase::Press, 1, 12, 11}, {});  // near the first, but only two points
  EXPECT_EQ(s->canvas.tools.polygon.size(), 3u);
  // This press closes the polygon and is not itself added, so the command gets the three earlier
  // points. The mode is taken from the modifiers of the closing press: the others had none, yet
  // the result is "add".
  handle_canvas_pointer(*s, {Phase::Press, 1, 11, 12}, {.shift = true});
  EXPECT_TRUE(s->canvas.tools.polygon.empty());
  ASSERT_TRUE(last(*s) && last(*s)->id == "select.lasso") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["points"].size(), 3u);
  EXPECT_EQ(last(*s)->params["mode"], "add");
  // Two points enclose no area. Closing then drops them without issuing a command, so the next
  // press starts a fresh polygon.
  s->canvas.tools.polygon = {{1, 1}, {5, 5}};
  const size_t logged = s->engine.command_log.size();
  close_polygon_lasso(*s, {});
  EXPECT_TRUE(s->canvas.tools.polygon.empty());
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

TEST(CanvasTools, ClickToolsAndColourPicks) {
  auto s = editor();
  use(*s, Tool::MagicWand);
  // Click tools act on the press, without waiting for a release. The position is cut down to the
  // pixel under it, so 3.7 becomes 3 where rounding would give 4.
  handle_canvas_pointer(*s, {Phase::Press, 1, 3.7, 2.2}, {.alt = true, .shift = true});
  ASSERT_TRUE(last(*s) && last(*s)->id == "select.magicWand") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["x"], 3);
  EXPECT_EQ(last(*s)->params["mode"], "intersect");
  use(*s, Tool::Eyedropper);
  // Alt sends the sampled colour to the background, not the foreground. The fourth component is
  // its alpha, which is 1 because (2, 2) lies in the painted square.
  handle_canvas_pointer(*s, {Phase::Press, 1, 2, 2}, {.alt = true});
  ASSERT_TRUE(last(*s) && last(*s)->id == "tools.setColors") << s->ui.status_message;
  ASSERT_TRUE(last(*s)->params.contains("background"));
  EXPECT_EQ(last(*s)->params["background"][3], 1);
  // A transparent pixel changes no colour; neither does Alt with the brush pressed on it.
  const size_t logged = s->engine.command_log.size();
  handle_canvas_pointer(*s, {Phase::Press, 1, 200, 200}, {});
  use(*s, Tool::Brush);
  // Alt at the press makes the whole gesture a colour pick, including the drag and the release. If
  // the drag fell back to painting, a stroke would be logged even though the sampled pixel is
  // transparent.
  handle_canvas_pointer(*s, {Phase::Press, 1, 200, 200}, {.alt = true});
  handle_canvas_pointer(*s, {Phase::Drag, 1, 210, 200}, {.alt = true});
  handle_canvas_pointer(*s, {Phase::Release, 1, 210, 200}, {.alt = true});
  EXPECT_EQ(s->engine.command_log.size(), logged);  // sampled, not painted
  // A far position reaches the command as a clamped integer, never an overflow.
  use(*s, Tool::PaintBucket);
  // In C++ the result of casting a double such as 1e300 straight to an integer type is undefined,
  // so the clamp has to happen before the conversion.
  handle_canvas_pointer(*s, {Phase::Press, 1, 1e300, -1e300}, {});
  EXPECT_EQ(active_edit_target(*s), "pixels");
}

TEST(CanvasTools, ACropWaitsForEnterAndNeverBecomesEmpty) {
  auto s = editor();
  use(*s, Tool::Crop);
  // The drag only leaves a pending crop behind. No command is issued until `commit_crop`, which is
  // what Enter stands for here.
  drag(*s, {10.4, 20.5}, {110.6, 220.2});
  ASSERT_TRUE(s->canvas.tools.pending_crop);
  // Cleared first so that the check after the commit can tell that `commit_crop` set it again: the
  // cropped document has a new size and the view must be fitted to it.
  s->views[0].fit_pending = false;
  commit_crop(*s);
  ASSERT_TRUE(last(*s) && last(*s)->id == "image.crop") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["x"], 10);
  EXPECT_EQ(last(*s)->params["y"], 21);
  // The width is rounded from the exact size, 110.6 - 10.4 = 100.2, to 100. Subtracting the
  // rounded edges, 111 - 10, would give 101.
  EXPECT_EQ(last(*s)->params["width"], 100);
  EXPECT_TRUE(s->views[0].fit_pending);
  EXPECT_FALSE(s->canvas.tools.pending_crop);
  // The four numbers are the two corners, so this crop is 5.2 - 5 = 0.2 pixels wide. That rounds
  // to 0 and is raised to 1, the smallest width the command is given.
  s->canvas.tools.pending_crop = ToolPointerState::PendingCrop{5, 5, 5.2, 9};
  commit_crop(*s);
  EXPECT_EQ(last(*s)->params["width"], 1);
}

// A live stroke that paints nothing but reports one rectangle per batch, so the seed and the keys can
// be followed.
struct FakeStroke final : LiveStrokeService::Stroke {
  // The same document is returned after each batch. Its identity therefore says nothing about
  // progress, and only the display key shows that the preview moved on.
  engine::DocumentPtr doc;
  int32_t batches = 0;
  engine::DocumentPtr document() const override { return doc; }
  // The rectangle is one pixel wide at the first point's x: a batch starting at (20, 10) gives
  // {20, 0, 21, 1}. `points` must not be empty, as its first element is read unchecked.
  base::expected<geom::Rect, std::string> add(std::span<const StrokePoint> points) override {
    ++batches;
    return geom::Rect{static_cast<int32_t>(points[0].x), 0, static_cast<int32_t>(points[0].x) + 1, 1};
  }
};

TEST(CanvasTools, BrushStrokesPreviewLiveAndCommitWithTheSameSeed) {
  auto s = editor();
  // Keeps the parameters the live stroke was opened with, so that the seed in them can be compared
  // with the one in the committed command. The lambda below writes it by reference, during the
  // press.
  std::optional<nlohmann::json> opened_with;
  auto service = std::make_shared<LiveStrokeService>();
  service->open = [&](const engine::Engine& e, std::string_view, const nlohmann::json& params)
      -> base::expected<std::pair<std::unique_ptr<LiveStrokeService::Stroke>, geom::Rect>, std::string> {
    opened_with = params;
    auto stroke = std::make_unique<FakeStroke>();
    stroke->doc = e.slots[0].document;
    // The second half of the pair is the area the opening itself changed. It differs in shape from
    // the rectangles of `add`, which makes it easy to recognise in the unions checked later.
    return std::pair{std::unique_ptr<LiveStrokeService::Stroke>(std::move(stroke)), geom::Rect{0, 0, 2, 2}};
  };
  s->canvas.live_strokes = service;
  use(*s, Tool::Brush);
  handle_canvas_pointer(*s, {Phase::Press, 0.5f, 10, 10}, {});
  ASSERT_TRUE(s->canvas.tools.live);
  // Keys count up from this id. The press shows id + 1, and each batch that adds a point moves the
  // key on by one, so the two drags that count bring it to id + 3.
  const uint64_t id = s->canvas.tools.live->preview_id;
  EXPECT_EQ(displayed_document(*s, 0).key, id + 1);
  handle_canvas_pointer(*s, {Phase::Drag, 0.5f, 20, 10}, {});
  // The move is about 0.14 pixels long. It adds neither a point nor a batch, so both the point
  // count and the key skip it.
  handle_canvas_pointer(*s, {Phase::Drag, 0.5f, 20.1, 10.1}, {});  // under 0.25 pixels: no point
  handle_canvas_pointer(*s, {Phase::Drag, 0.5f, 30, 10}, {});
  EXPECT_EQ(s->canvas.tools.stroke->points.size(), 3u);
  EXPECT_EQ(displayed_document(*s, 0).key, id + 3);
  // From the key shown after the first batch, the change is the two later batches' rectangles.
  const engine::DocumentSlot& slot = s->engine.slots[0];
  // Both revisions are the same, so the document itself has not changed and the difference lies
  // only in the preview keys, id + 1 before and id + 3 now. The batches between them report {20,
  // 0, 21, 1} and {30, 0, 31, 1}, whose union is {20, 0, 31, 1}.
  DisplayChange c{slot.revision, id + 1, slot.revision, id + 3, 0, std::nullopt, slot.document->id, 0};
  EXPECT_EQ(display_change_rect(c, nullptr, &*s->canvas.tools.live), (geom::Rect{20, 0, 31, 1}));
  // Key 0 is the document without a preview. Coming from there, the opening rectangle {0, 0, 2, 2}
  // counts too, which stretches the union to {0, 0, 31, 2}.
  c.old_combined_key = 0;
  EXPECT_EQ(display_change_rect(c, nullptr, &*s->canvas.tools.live), (geom::Rect{0, 0, 31, 2}));
  // With no record of what that key showed, the change cannot be bounded. The answer is no
  // rectangle at all, which must stay distinct from an empty one meaning nothing changed.
  c.old_combined_key = id + 7;  // a key the preview never showed
  EXPECT_EQ(display_change_rect(c, nullptr, &*s->canvas.tools.live), std::nullopt);

  handle_canvas_pointer(*s, {Phase::Release, 0.5f, 30, 10}, {});
  EXPECT_FALSE(s->canvas.tools.live);
  ASSERT_TRUE(last(*s) && last(*s)->id == "paint.stroke") << s->ui.status_message;
  ASSERT_TRUE(opened_with && opened_with->contains("seed"));
  // The commit paints the stroke anew from its points, so it needs the preview's seed for any
  // random part of the brush to come out as it was shown.
  EXPECT_EQ(last(*s)->params["seed"], (*opened_with)["seed"]);
  EXPECT_EQ(last(*s)->params["points"].size(), 3u);
  EXPECT_EQ(last(*s)->params["points"][0].size(), 3u);
  EXPECT_FALSE(last(*s)->params.contains("autoErase"));
  // Key 0 again: once the stroke is committed the display goes back to the document, which now
  // holds the paint.
  EXPECT_EQ(displayed_document(*s, 0).key, 0u);

  // Without a live stroke the commit carries no seed; the pencil says whether it erases.
  s->canvas.live_strokes.reset();
  drag(*s, {5, 5}, {25, 5});
  ASSERT_TRUE(last(*s) && last(*s)->id == "paint.stroke") << s->ui.status_message;
  EXPECT_FALSE(last(*s)->params.contains("seed"));
  const std::vector<StrokePoint> points{{1, 2, 0.5}};
  // For the Pencil the key is present even when the answer is false. For the Eraser it is left out
  // altogether, and erasing is told by "erase" instead.
  EXPECT_EQ(build_stroke_params(*s, Tool::Pencil, false, points)["autoErase"], false);
  EXPECT_FALSE(build_stroke_params(*s, Tool::Eraser, true, points).contains("autoErase"));
  EXPECT_EQ(build_stroke_params(*s, Tool::Eraser, true, points)["erase"], true);
}

// Pointer samples the control port injects reach the tools like the window's own; a Pencil drag commits
// one "paint.pencil" step that paints the foreground colour.
TEST(CanvasTools, InjectedSamplesCommitAPencilStroke) {
  auto s = editor();
  // The hook has to be set by the editor itself; calling an empty `std::function` would throw
  // instead of failing the test cleanly.
  ASSERT_TRUE(s->canvas_pointer_sample);
  use(*s, Tool::Pencil);
  // Reads the pixel through the engine and not from the canvas, so the test sees the committed
  // document. A failed read returns -1, which matches neither of the alphas expected below.
  const auto alpha_at = [&](int x, int y) {
    auto px = engine::execute_command(s->engine, "document.pixel", {{"x", x}, {"y", y}}, false);
    EXPECT_TRUE(px);
    return px ? engine::result_value(px)[3].template get<double>() : -1.0;
  };
  EXPECT_EQ(alpha_at(30, 20), 0.0);
  // The number after the editor is the phase: 0 starts the gesture, 1 moves it and 2 ends it. The
  // pixel checked at (30, 20) lies midway along the path and outside the painted square, so its
  // alpha can only come from this stroke.
  s->canvas_pointer_sample(*s, 0, 1, 20, 20, {});
  s->canvas_pointer_sample(*s, 1, 1, 30, 20, {});
  s->canvas_pointer_sample(*s, 1, 1, 40, 20, {});
  s->canvas_pointer_sample(*s, 2, 1, 40, 20, {});
  ASSERT_TRUE(last(*s) && last(*s)->id == "paint.pencil") << s->ui.status_message;
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(alpha_at(30, 20), 1.0);
  EXPECT_EQ(s->engine.slots[0].history.current_label, "Pencil");
}

TEST(CanvasTools, ShiftClickContinuesTheLastStrokeOnlyInItsDocument) {
  auto s = editor();
  use(*s, Tool::Brush);
  drag(*s, {10, 10}, {40, 10});
  // The press joins on to the end of the stroke before it: the new stroke starts at (40, 10) and
  // already has two points, that end and (40, 60). It is inspected before the release, which
  // finishes the stroke.
  handle_canvas_pointer(*s, {Phase::Press, 1, 40, 60}, {.shift = true});
  ASSERT_TRUE(s->canvas.tools.stroke);
  EXPECT_EQ(s->canvas.tools.stroke->points.size(), 2u);
  EXPECT_EQ(s->canvas.tools.stroke->start, (std::array<double, 2>{40, 10}));
  handle_canvas_pointer(*s, {Phase::Release, 1, 40, 60}, {.shift = true});
  // The new document takes over as the one being edited. The remembered end point belongs to the
  // first document, so the Shift press that follows starts a stroke of its own with one point.
  engine::add_document(s->engine, doc::new_document("b", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8));
  handle_canvas_pointer(*s, {Phase::Press, 1, 20, 20}, {.shift = true});
  EXPECT_EQ(s->canvas.tools.stroke->points.size(), 1u);
}

TEST(CanvasRouting, HandPansZoomClicksStepAndAPressReachesTheTool) {
  auto s = editor();
  const CanvasRect rect{0, 0, 800, 600};
  // The view is a copy, so the routing calls change `v` and leave the editor's own view alone.
  // With the centre at (200, 200) and zoom 1, the middle of the canvas, (400, 300), is document
  // point (200, 200).
  CanvasView v = s->views[0];
  v.fit_pending = false;
  v.zoom = 1;
  v.center = {200, 200};
  CanvasPointerFrame f;
  f.pointer = std::array<float, 2>{400, 300};
  f.over_canvas = true;
  f.space = true;
  f.temporary_keys = TemporaryTool::Hand;
  f.pressed = f.down = true;
  EXPECT_TRUE(route_canvas_pointer(*s, v, rect, false, f));
  f.pressed = false;
  // The content follows the pointer, so the centre moves the opposite way: 200 - 10 = 190 and 200
  // + 20 = 220. At zoom 1 a screen point equals a document pixel.
  f.delta = {10, -20};
  EXPECT_TRUE(route_canvas_pointer(*s, v, rect, false, f));
  EXPECT_EQ(v.center, (std::pair<float, float>{190, 220}));
  f.down = false;
  f.released = true;
  EXPECT_FALSE(route_canvas_pointer(*s, v, rect, false, f));
  EXPECT_FALSE(s->canvas.tools.stroke);  // the Hand sent no tool event

  use(*s, Tool::Zoom);
  f = {};
  f.pointer = std::array<float, 2>{600, 300};
  f.over_canvas = f.pressed = f.down = true;
  // The click is off centre on purpose. Document point (400, 200) is under it and must still be
  // there at zoom 2, which takes the centre to x = 400 - 200 / 2 = 300; a zoom about the middle
  // would fail here.
  const auto before = CanvasMapping::of(rect, v, false).screen_to_doc(600, 300);
  route_canvas_pointer(*s, v, rect, false, f);
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);  // a click zooms when it ends
  f.pressed = f.down = false;
  f.released = true;
  route_canvas_pointer(*s, v, rect, false, f);
  EXPECT_FLOAT_EQ(v.zoom, 2.0f);
  const auto after = CanvasMapping::of(rect, v, false).screen_to_doc(600, 300);
  EXPECT_NEAR(after[0], before[0], 1e-3);

  use(*s, Tool::RectMarquee);
  f = {};
  f.over_canvas = f.pressed = f.down = true;
  f.pointer = std::array<float, 2>{400, 300};
  route_canvas_pointer(*s, v, rect, false, f);
  ASSERT_TRUE(s->canvas.tools.stroke);
  f.pressed = false;
  // The zoom of 2 from the clicks above is still in force, so this test's parts must stay in
  // order. The press created the stroke, this frame moves it, and the release turns it into the
  // command.
  f.pointer = std::array<float, 2>{480, 380};
  route_canvas_pointer(*s, v, rect, false, f);
  f.down = false;
  f.released = true;
  route_canvas_pointer(*s, v, rect, false, f);
  EXPECT_FALSE(s->canvas.tools.stroke);
  ASSERT_TRUE(last(*s) && last(*s)->id == "select.rect") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["width"], 40);  // 80 points at zoom 2
}

// The secondary button of the brush-like tools: with "erase" the Brush and Eraser paint an erasing
// stroke along its drag (a click is an erasing dab); otherwise a click opens the brush popup at the
// pointer and paints nothing. Ctrl keeps it for the layer pick menu.
TEST(CanvasRouting, TheSecondaryButtonErasesOrOpensTheBrushPopup) {
  using prefs::RightClickAction;
  const CanvasRect rect{0, 0, 800, 600};
  struct Case {
    const char* name;
    Tool tool;
    RightClickAction action;
    PointerModifiers mods;
    // True when the press and the release arrive in the same frame, as a quick click can.
    // Otherwise the case is played as a drag over three frames.
    bool one_frame_click;
    // The expected outcome: whether an erasing stroke is committed and whether the popup opens. In
    // no case do both happen.
    bool erases, popup;
  };
  // The less obvious rows are the Pencil, which opens the popup even when the preference says
  // erase, and those with Ctrl, where neither outcome may happen whichever action is set.
  const Case cases[] = {
      {"brush erases along the drag", Tool::Brush, RightClickAction::Erase, {}, false, true, false},
      {"brush click erases a dab", Tool::Brush, RightClickAction::Erase, {}, true, true, false},
      {"eraser erases", Tool::Eraser, RightClickAction::Erase, {}, false, true, false},
      {"brush opens the picker", Tool::Brush, RightClickAction::BrushPicker, {}, true, false, true},
      {"pencil never erases", Tool::Pencil, RightClickAction::Erase, {}, true, false, true},
      {"quick selection opens the picker",
       Tool::QuickSelection,
       RightClickAction::BrushPicker,
       {},
       true,
       false,
       true},
      {"ctrl opens neither",
       Tool::Brush,
       RightClickAction::BrushPicker,
       {.ctrl = true, .command = true},
       true,
       false,
       false},
      {"ctrl does not erase",
       Tool::Brush,
       RightClickAction::Erase,
       {.ctrl = true, .command = true},
       false,
       false,
       false},
      {"marquee ignores it", Tool::RectMarquee, RightClickAction::Erase, {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh editor for each case, so that a popup or a stroke from one row cannot satisfy the
    // next.
    auto s = editor();
    s->engine.preferences.tools.right_click_with_painting_tools = c.action;
    use(*s, c.tool);
    CanvasView v = s->views[0];
    v.fit_pending = false;
    v.zoom = 1;
    v.center = {200, 200};
    const size_t log = s->engine.command_log.size();
    CanvasPointerFrame f;
    f.over_canvas = true;
    f.mods = c.mods;
    f.pointer = std::array<float, 2>{400, 300};  // document (200, 200)
    f.secondary_pressed = f.secondary_down = true;
    if (c.one_frame_click) {
      // The button is already up by the time the frame is seen, so `secondary_down` is false while
      // pressed and released are both true. Code that looked only at the held state would miss the
      // click.
      f.secondary_down = false;
      f.secondary_released = f.context_click = true;
      route_canvas_pointer(*s, v, rect, false, f);
    } else {
      route_canvas_pointer(*s, v, rect, false, f);
      f.secondary_pressed = false;
      // At zoom 1 this is 40 document pixels to the right, from (200, 200) to (240, 200). The
      // release comes at the same place and adds nothing, so the drag ends with two points.
      f.pointer = std::array<float, 2>{440, 300};
      route_canvas_pointer(*s, v, rect, false, f);
      f.secondary_down = false;
      f.secondary_released = true;
      route_canvas_pointer(*s, v, rect, false, f);
    }
    // Checked for the rows that do nothing as well: a secondary press that is ignored must not
    // leave a half-open gesture for the next press to trip over.
    EXPECT_FALSE(s->canvas.tools.stroke);
    EXPECT_FALSE(s->canvas.tools.canvas_pressed);
    const bool committed = s->engine.command_log.size() > log;
    EXPECT_EQ(committed, c.erases) << s->ui.status_message;
    if (c.erases && committed) {
      EXPECT_EQ(last(*s)->id, "paint.stroke");
      EXPECT_EQ(last(*s)->params["erase"], true);
      EXPECT_EQ(last(*s)->params["points"].size(), c.one_frame_click ? 1u : 2u);
    }
    EXPECT_EQ(s->canvas.menus.brush_popup_at.has_value(), c.popup);
    if (c.popup) {
      EXPECT_EQ(*s->canvas.menus.brush_popup_at, (std::array<float, 2>{400, 300}));
    }
    // The primary button afterwards paints as ever: the erasing press left nothing behind.
    if (c.tool == Tool::Brush && !c.mods.command) {
      handle_canvas_pointer(*s, {Phase::Press, 1, 10, 10}, {});
      handle_canvas_pointer(*s, {Phase::Release, 1, 30, 10}, {});
      ASSERT_TRUE(last(*s) && last(*s)->id == "paint.stroke");
      EXPECT_EQ(last(*s)->params["erase"], false);
    }
  }
}

// Opening one canvas pop-up closes the others.
TEST(CanvasMenus, TheBrushPopupIsTheOnlyPopup) {
  // The two are opened in both orders, because each opener has to clear the other's position
  // itself.
  auto s = editor();
  path_context_menu(*s, {10, 10});
  open_brush_popup(*s, {20, 20});
  EXPECT_FALSE(s->canvas.menus.path_menu_at);
  path_context_menu(*s, {10, 10});
  EXPECT_FALSE(s->canvas.menus.brush_popup_at);
  open_brush_popup(*s, {20, 20});
  // A popup opened at the screen's bottom-right corner moves so that its whole area fits.
  EXPECT_EQ(popup_origin({1270, 790}, kBrushPopupEstimate, {0, 0}, {1280, 800}),
            (std::array<float, 2>{956, 320}));
}

}  // namespace
}  // namespace qv::ui::canvas_tools_test

namespace qv::ui::canvas_tools_test {
namespace {

TEST(CanvasTools, MoveDragsShowAPreviewRefreshedOnlyWhereTheLayerWasAndIs) {
  auto s = editor(64, 32);
  use(*s, Tool::Move);
  s->ui.tool_options.move_auto_select = false;
  // Snapping would alter the offset and with it the refreshed area, whose exact size is checked
  // below.
  s->ui.menu_choice.show.smart_guides = false;  // no snapping at all
  // Has to outlive all the refreshes: the first call fills it with the whole image, and only
  // against that earlier texture can a later call update just a rectangle.
  MemoryTextureStore store;
  (void)cpu_canvas_texture(*s, store, 0);
  handle_canvas_pointer(*s, {Phase::Press, 1, 20, 10}, {});
  EXPECT_EQ(displayed_document(*s, 0).key, 0u);  // not moved yet: the document itself
  handle_canvas_pointer(*s, {Phase::Drag, 1, 25.2, 10}, {});
  const DisplayedDocument moved = displayed_document(*s, 0);
  EXPECT_EQ(moved.key, kMovePreviewKeyBase + 1);
  EXPECT_EQ(displayed_document(*s, 0).document, moved.document);  // the same offset is not built again
  const auto t = cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(s->canvas.perf.last_refresh, "rect");
  // The old and new places, {0, 0, 8, 8} and {5, 0, 13, 8}, join to 13 by 8. The extra pixel fits
  // only on the right and at the bottom, as the document ends at 0 on the other sides, hence 14 by
  // 9.
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 14u * 9u);  // (0, 0, 8, 8) and its place 5 to the right, grown by 1
  // Refreshing only part of the texture must give the same bytes as compositing the moved document
  // whole. A rectangle that was too small would leave old pixels behind and show up here.
  EXPECT_EQ(t->texture->pixels, display_image(compose::composite_downscaled(*moved.document, 64, 32)).bytes);
  // Back at the start shows a preview at (0, 0) under a new key, not the document.
  handle_canvas_pointer(*s, {Phase::Drag, 1, 20, 10}, {});
  EXPECT_EQ(displayed_document(*s, 0).key, kMovePreviewKeyBase + 2);
  handle_canvas_pointer(*s, {Phase::Drag, 1, 21, 10}, {});
  handle_canvas_pointer(*s, {Phase::Release, 1, 21, 10}, {});
  EXPECT_EQ(displayed_document(*s, 0).key, 0u);
  EXPECT_FALSE(s->canvas.move_preview);

  // With smart guides the moved box meets the document's centre: its bottom edge (8) lands on 16.
  s->ui.menu_choice.show.smart_guides = true;
  // The pointer moves only sideways, so the dy of 8 comes entirely from the snap: the box spans 0
  // to 8 in a document 32 high, and its bottom edge goes to the centre line at 16.
  drag(*s, {20, 10}, {25, 10});
  ASSERT_TRUE(last(*s) && last(*s)->id == "layer.translate") << s->ui.status_message;
  EXPECT_EQ(last(*s)->params["dx"], 5);
  EXPECT_EQ(last(*s)->params["dy"], 8);
}

// One press and its release at `at`, with the held chords and modifiers given.
void click_at(AppState& s, CanvasView& v, const CanvasRect& rect, std::array<float, 2> at, TemporaryTool keys = TemporaryTool::None,
              PointerModifiers mods = {}) {
  CanvasPointerFrame f;
  f.pointer = at;
  f.over_canvas = f.pressed = f.down = true;
  f.temporary_keys = keys;
  f.mods = mods;
  route_canvas_pointer(s, v, rect, false, f);
  // The same frame object is sent again with only the button state changed. The second call is
  // needed because a zoom click takes effect at the release.
  f.pressed = f.down = false;
  f.released = true;
  route_canvas_pointer(s, v, rect, false, f);
}

TEST(CanvasRouting, ZoomClicksStepAboutThePointAndTemporaryZoomLeavesTheToolAlone) {
  auto s = editor();
  const CanvasRect rect{0, 0, 800, 600};
  struct Case { Tool tool; TemporaryTool keys; PointerModifiers mods; float to; };
  // Starting from zoom 1, one step in leads to 2 and one step out to 0.6667. EXPECT_FLOAT_EQ
  // allows only a few units in the last place, so the step must be 0.6667 itself; 2/3 would fail.
  for (const Case& c : {Case{Tool::Zoom, TemporaryTool::None, {}, 2.0f}, Case{Tool::Zoom, TemporaryTool::None, {.alt = true}, 0.6667f},
                        Case{Tool::Brush, TemporaryTool::ZoomIn, {}, 2.0f}, Case{Tool::Brush, TemporaryTool::ZoomOut, {}, 0.6667f},
                        // Alt decides only without a temporary tool: Cmd+Alt+Space is zoom out, Cmd+Space with Alt still in.
                        Case{Tool::Brush, TemporaryTool::ZoomIn, {.alt = true}, 2.0f}}) {
    use(*s, c.tool);
    const size_t log = s->engine.command_log.size();
    CanvasView v = s->views[0];
    v.fit_pending = false;
    v.zoom = 1;
    v.center = {200, 200};
    // The point under the click is (300, 150), away from the centre in both directions. After a
    // step to zoom 2 the centre has to be (250, 175) for it to stay put.
    const auto before = CanvasMapping::of(rect, v, false).screen_to_doc(500, 250);
    click_at(*s, v, rect, {500, 250}, c.keys, c.mods);
    EXPECT_FLOAT_EQ(v.zoom, c.to) << static_cast<int>(c.tool) << " " << static_cast<int>(c.keys);
    const auto after = CanvasMapping::of(rect, v, false).screen_to_doc(500, 250);
    EXPECT_NEAR(after[0], before[0], 1e-3);
    EXPECT_NEAR(after[1], before[1], 1e-3);
    EXPECT_FALSE(s->canvas.tools.stroke);
    EXPECT_EQ(s->engine.command_log.size(), log);  // no tool event: the Brush painted nothing
    EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(c.tool));
  }
  // A drag fills the view with its rectangle instead of stepping.
  use(*s, Tool::Zoom);
  // Chooses the drag that draws a rectangle; the checks below depend on that mode.
  s->ui.tool_options.zoom_scrubby = false;
  CanvasView v = s->views[0];
  v.fit_pending = false;
  v.zoom = 1;
  v.center = {200, 200};
  CanvasPointerFrame f;
  f.over_canvas = f.pressed = f.down = true;
  f.pointer = std::array<float, 2>{100, 100};
  route_canvas_pointer(*s, v, rect, false, f);
  f.pressed = false;
  f.pointer = std::array<float, 2>{300, 200};
  route_canvas_pointer(*s, v, rect, false, f);
  f.down = false;
  f.released = true;
  route_canvas_pointer(*s, v, rect, false, f);
  // The width would allow 800 / 200 = 4 and the height 600 / 100 = 6. The smaller is taken so that
  // the whole rectangle stays in view.
  EXPECT_FLOAT_EQ(v.zoom, 4.0f);  // 200 × 100 points into 800 × 600
  EXPECT_FALSE(s->canvas.tools.zoom_drag);
}

TEST(TemporaryTools, ChordsPickTheMostSpecificMatch) {
  using T = TemporaryTool;
  const HeldKeys space{Key::Space}, h{Key::H}, none{};
  struct Case { const char* name; ShortcutOverrides overrides; HeldKeys held; KeyMods mods; bool typing; T tool; };
  // A chord matches even when more modifiers are held than it asks for, which is why Alt+Space
  // still gives the Hand. Among several matches the one with the most modifiers wins, and with
  // zoom in off Cmd+Space falls back to the Hand. A rebound tool no longer answers to its old key.
  for (const Case& c : {
           Case{"space", {}, space, {}, false, T::Hand},
           Case{"shift+space", {}, space, {.shift = true}, false, T::Hand},
           Case{"cmd+space", {}, space, {.ctrl = true, .command = true}, false, T::ZoomIn},
           Case{"cmd+alt+space", {}, space, {.alt = true, .ctrl = true, .command = true}, false, T::ZoomOut},
           Case{"alt+space", {}, space, {.alt = true}, false, T::Hand},
           Case{"typing", {}, space, {}, true, T::None},
           Case{"nothing held", {}, none, {.ctrl = true, .command = true}, false, T::None},
           Case{"zoom in off", {{"tools.temporary.zoomIn", ""}}, space, {.ctrl = true, .command = true}, false, T::Hand},
           Case{"hand rebound", {{"tools.temporary.hand", "H"}}, h, {}, false, T::Hand},
           Case{"old key", {{"tools.temporary.hand", "H"}}, space, {}, false, T::None},
       })
    EXPECT_EQ(temporary_tool_from_keys(c.overrides, c.held, c.mods, c.typing), c.tool) << c.name;
  EXPECT_TRUE(temporary_hand_held({}, space, false));
  EXPECT_FALSE(temporary_hand_held({{"tools.temporary.hand", ""}}, space, false));

  HeldKeys held;
  // Events are applied in order, so a key pressed and let go within one batch ends up not held,
  // while Space, with no release, stays.
  track_held_keys(held, {{Key::Space, {}, true}, {Key::A, {}, true}, {Key::A, {}, false}});
  EXPECT_EQ(held, HeldKeys{Key::Space});
}

TEST(TemporaryTools, ADragKeepsItsTemporaryToolUntilTheButtonIsReleased) {
  using T = TemporaryTool;
  // Carried from call to call, as one call per frame. The last two arguments are whether the
  // button is down and whether temporary tools are suppressed; the tool is fixed while the button
  // is down and let go when it comes up.
  std::optional<T> latch;
  EXPECT_EQ(active_temporary_tool(latch, T::ZoomIn, false, true), T::None);  // suppressed from the first frame
  EXPECT_EQ(active_temporary_tool(latch, T::ZoomIn, true, false), T::ZoomIn);  // the press
  EXPECT_EQ(active_temporary_tool(latch, T::None, true, false), T::ZoomIn);    // keys let go mid-drag
  EXPECT_EQ(active_temporary_tool(latch, T::Hand, true, false), T::ZoomIn);    // or changed
  EXPECT_EQ(active_temporary_tool(latch, T::None, false, false), T::None);     // released
  // While suppressed nothing starts, but one already latched carries on.
  EXPECT_EQ(active_temporary_tool(latch, T::Hand, true, true), T::None);
  // With the button up the answer simply follows the keys. The next call presses the button and
  // fixes the Hand, which is why it survives both the keys being released and the suppression in
  // the last one.
  EXPECT_EQ(active_temporary_tool(latch, T::Hand, false, false), T::Hand);
  EXPECT_EQ(active_temporary_tool(latch, T::Hand, true, false), T::Hand);
  EXPECT_EQ(active_temporary_tool(latch, T::None, true, true), T::Hand);
}

}  // namespace
}  // namespace qv::ui::canvas_tools_test
