// The Adaptive Wide Angle session without a window: its start over documents of several sizes (the
// reduced preview, the camera's focal length from EXIF), the router's split between the window and the
// headless command, the port's "ui" keys and their failures, a commit equal to the headless command
// in one undo step, a refused commit that keeps the lines, and the lines' drawing helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/editor_fixture.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/wide_angle.hpp"

namespace qv::ui::wide_angle_session_test {
namespace {

using nlohmann::json;

// Each editor test builds its own painted editor and sends JSON through `run_menu_command`, then
// checks both the reply and the session left in the editor state. An empty object opens that
// session, and later requests under "ui" change its settings, so they only make sense after an
// opening call. A commit or a cancel takes the session away again, while a refused commit leaves
// it in place. Pixels, undo step counts and the document pointer show whether the document itself
// was touched. The last three tests need no editor: they call the drawing and key helpers directly
// on points and on a bare session.
constexpr std::string_view kAwa = kWideAngleCommand;

// Reads the raw bytes of the bottom entry in the layer list, and gives an empty vector when the
// read fails. Two failed reads would therefore compare equal, so a test that relies on equality
// also needs a check that the bytes changed.
std::vector<uint8_t> layer_bytes(const AppState& s, const geom::Rect& r) {
  const doc::Layer& l = s.engine.slots[0].document->layers.at(0);
  auto bytes = raster::read_region_raw(std::get<raster::Surface>(l.content), r);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// A little-endian TIFF block whose first directory holds FocalLength (0x920A) = `mm` / 1.
std::vector<uint8_t> exif_with_focal_length(uint32_t mm) {
  std::vector<uint8_t> b = {'I', 'I', 0x2A, 0, 8, 0,  0, 0, 1, 0, 0x0A, 0x92, 5,
                            0,   1,   0,    0, 0, 26, 0, 0, 0, 0, 0,    0,    0};
  // Appends `mm` and then 1, each as four bytes with the low byte first: 14 becomes 14, 0, 0, 0
  // and then 1, 0, 0, 0. They must start at byte 26, right behind the table above, because the
  // directory entry refers to that offset; a byte added to the table would break it.
  for (uint32_t v : {mm, 1u})
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
  return b;
}

TEST(WideAngleStart, ThePreviewIsTheDocumentReducedToAtMost800Pixels) {
  struct Case {
    uint32_t w, h, pw, ph;
    double scale;
  };
  // The 801 case pins down how the reduction steps: one pixel over the limit expects a scale of
  // 0.5, not 800/801, and its odd width of 400.5 becomes 401. The 600 case must stay at full size
  // and not be enlarged to 800.
  for (const Case c :
       {Case{4000, 3000, 800, 600, 0.2}, Case{600, 400, 600, 400, 1}, Case{801, 10, 401, 5, 0.5}}) {
    auto s = testing::painted_editor(c.w, c.h, {0, 0, 8, 8});
    auto opened = run_menu_command(*s, kAwa, json::object());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(s->wide_angle);
    const WideAngleSession& w = *s->wide_angle;
    EXPECT_EQ((std::pair{w.preview_width, w.preview_height}), (std::pair{c.pw, c.ph})) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(w.preview_scale, c.scale);
    EXPECT_EQ((*opened)["proxy"], (json{c.pw, c.ph}));
    EXPECT_EQ((*opened)["preview"], true);
    EXPECT_EQ((*opened)["params"]["model"], "auto");
    // The buffer holds one element per pixel, not one per channel, so the 4000 x 3000 document
    // expects 800 x 600 = 480000. Together with the cleared `dirty` flag this shows that opening
    // rendered the preview itself and left no work for a later frame.
    EXPECT_EQ(w.corrected_rgba.size(), uint64_t(c.pw) * c.ph) << "rendered at once";
    EXPECT_FALSE(w.dirty);
    EXPECT_EQ(w.layer_name, "Layer 1");
  }
}

TEST(WideAngleStart, TheCameraFocalLengthComesFromTheImageExif) {
  auto s = testing::painted_editor(300, 200, {0, 0, 8, 8});
  // The slot shares its document by pointer, so the test edits a copy and swaps it in. This has to
  // happen before the command runs, because the reply to opening is what carries the focal length.
  auto d = std::make_shared<doc::Document>(*s->engine.slots[0].document);
  d->metadata.exif = std::make_shared<const std::vector<uint8_t>>(exif_with_focal_length(14));
  s->engine.slots[0].document = d;
  auto opened = run_menu_command(*s, kAwa, json::object());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["params"]["focalLength"], 14.0);
  EXPECT_EQ((*opened)["shotFocalLength"], 14.0);

  // Without EXIF the two fields differ on purpose: the setting falls back to 0, while
  // `shotFocalLength` is null, so a reader of the reply can tell an unknown lens from a number.
  auto plain = testing::painted_editor(300, 200, {0, 0, 8, 8});
  auto none = run_menu_command(*plain, kAwa, json::object());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ((*none)["params"]["focalLength"], 0.0);
  EXPECT_TRUE((*none)["shotFocalLength"].is_null());
}

TEST(WideAngleRoute, SettingsWithoutUiRunHeadlessAndUiOpensTheWindow) {
  auto s = testing::painted_editor(120, 80, {0, 0, 120, 80});
  const size_t steps = s->engine.slots[0].history.undo.size();
  // An empty list of lines is still a setting, so this request counts as a script's: it runs at
  // once and adds its undo step, unlike the wholly empty object that opens the session.
  auto headless = run_menu_command(*s, kAwa, json{{"constraints", json::array()}});
  ASSERT_TRUE(headless) << headless.error();
  EXPECT_FALSE(s->wide_angle) << "a script's settings open no window";
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);

  auto opened = run_menu_command(*s, kAwa, json{{"ui", json::object()}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(s->wide_angle);
  EXPECT_TRUE(opened->contains("proxy")) << *opened;

  auto empty = testing::painted_editor(10, 10, {0, 0, 1, 1});
  // Emptying the slots leaves the active index 0 pointing at nothing, which the command must
  // answer with an error and without creating a session.
  empty->engine.slots.clear();
  empty->engine.active_document = 0;
  EXPECT_FALSE(run_menu_command(*empty, kAwa, json::object())) << "no document: refused";
  EXPECT_FALSE(empty->wide_angle);
}

TEST(WideAngleUi, KeysApplyInOrderAndFailuresChangeNothing) {
  auto s = testing::painted_editor(200, 100, {0, 0, 200, 100});
  ASSERT_TRUE(run_menu_command(*s, kAwa, json::object()));
  // Wraps the given keys as {"ui": keys} and sends them to the one session opened above, so the
  // requests below build on each other and their order matters.
  const auto ui = [&](json keys) { return run_menu_command(*s, kAwa, json{{"ui", std::move(keys)}}); };

  const uint64_t rendered = s->wide_angle->generation;
  auto set = ui({{"set", {{"model", "fisheye"}, {"focalLength", 8}}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["params"]["model"], "fisheye");
  EXPECT_EQ((*set)["params"]["focalLength"], 8.0);
  EXPECT_EQ((*set)["params"]["scale"], 100.0) << "the other settings stay";
  EXPECT_GT(s->wide_angle->generation, rendered) << "re-rendered before the reply";

  // A full copy of the settings, compared after each bad request, so that a request which fails
  // halfway through and leaves one field changed is caught too.
  const algo::WideAngle kept = s->wide_angle->settings;
  struct Bad {
    json keys;
    std::string_view text;
  };
  // Only the start of each message is compared, which leaves the detail after it free to change.
  // The cases cover an unknown name, a value of the wrong type, a missing end point and a point
  // with a coordinate that is no number.
  for (const Bad& b : {Bad{{{"set", {{"model", "wide"}}}}, "bad Adaptive Wide Angle settings: "},
                       Bad{{{"set", {{"scale", "big"}}}}, "bad Adaptive Wide Angle settings: "},
                       Bad{{{"add", {{"a", {0, 0}}}}}, "`add` needs a and b points"},
                       Bad{{{"add", {{"a", {0, 0}}, {"b", {"x", 1}}}}}, "`add` needs a and b points"}}) {
    auto r = ui(b.keys);
    ASSERT_FALSE(r) << b.keys;
    EXPECT_TRUE(r.error().starts_with(b.text)) << r.error();
    EXPECT_EQ(s->wide_angle->settings, kept) << b.keys;
  }

  ASSERT_TRUE(ui({{"add", {{"a", {0, 0}}, {"b", {100, 0}}}}}));
  ASSERT_TRUE(ui({{"add", {{"a", {0, 10}}, {"b", {100, 10}}, {"orientation", "vertical"}}}}));
  auto three = ui({{"add", {{"a", {0, 20}}, {"b", {100, 20}}, {"orientation", "sideways"}}}});
  ASSERT_TRUE(three);
  // This refers into the reply held by `three`, not into the session, so the removals further down
  // do not alter it.
  const json& lines = (*three)["params"]["constraints"];
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["orientation"], "free");
  EXPECT_EQ(lines[1]["orientation"], "vertical");
  EXPECT_EQ(lines[2]["orientation"], "free") << "an unknown orientation is free";
  ASSERT_TRUE(ui({{"remove", 5}}));
  EXPECT_EQ(s->wide_angle->settings.constraints.size(), 3u) << "an index past the list removes nothing";
  // Indices count from 0 and close up after a removal: taking out the line at y = 10 leaves those
  // at 0 and 20, so index 1 is now the line at 20.
  ASSERT_TRUE(ui({{"remove", 1}}));
  EXPECT_EQ(s->wide_angle->settings.constraints.size(), 2u);
  EXPECT_EQ(s->wide_angle->settings.constraints[1].a.y, 20.0);

  const size_t steps = s->engine.slots[0].history.undo.size();
  // Cancel wins when both keys arrive together. The order they are written in here has no effect,
  // since this JSON type keeps object keys sorted by name.
  auto cancelled = ui({{"cancel", true}, {"commit", true}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, (json{{"cancelled", true}}));
  EXPECT_FALSE(s->wide_angle);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << "cancel runs nothing";
  auto commit = commit_wide_angle(*s);
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error(), "Adaptive Wide Angle isn't open");
}

TEST(WideAngleCommit, OkIsOneStepEqualToTheHeadlessCommand) {
  const json lines = json::array({json{{"a", {10, 20}}, {"b", {150, 25}}, {"orientation", "horizontal"}},
                                  json{{"a", {30, 10}}, {"b", {35, 90}}, {"orientation", "free"}}});
  auto s = testing::painted_editor(160, 100, {20, 10, 140, 90}, {0.9f, 0.2f, 0.1f, 1});
  ASSERT_TRUE(run_menu_command(*s, kAwa, json::object()));
  ASSERT_TRUE(
      run_menu_command(*s, kAwa, json{{"ui", {{"set", {{"model", "fisheye"}, {"focalLength", 12}}}}}}));
  // Lines go in one request at a time, as they would while drawing, whereas the headless run below
  // receives the same list in a single request.
  for (const json& l : lines) ASSERT_TRUE(run_menu_command(*s, kAwa, json{{"ui", {{"add", l}}}}));
  const std::vector<uint8_t> before = layer_bytes(*s, {0, 0, 160, 100});
  const size_t steps = s->engine.slots[0].history.undo.size();
  auto committed = run_menu_command(*s, kAwa, json{{"ui", {{"commit", true}}}});
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_TRUE(committed->contains("residual")) << "the reply is the command's: " << *committed;
  EXPECT_FALSE(s->wide_angle);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1) << "one undo step";

  auto headless = testing::painted_editor(160, 100, {20, 10, 140, 90}, {0.9f, 0.2f, 0.1f, 1});
  ASSERT_TRUE(run_menu_command(*headless, kAwa,
                               json{{"model", "fisheye"}, {"focalLength", 12}, {"constraints", lines}}));
  const std::vector<uint8_t> after = layer_bytes(*s, {0, 0, 160, 100});
  EXPECT_EQ(after, layer_bytes(*headless, {0, 0, 160, 100}));
  // Equality with the headless result would also hold if neither run had altered a pixel, so the
  // bytes must differ from those taken before the commit.
  EXPECT_NE(after, before);
}

TEST(WideAngleCommit, ARefusedOkKeepsTheSessionAndItsLines) {
  auto s = testing::painted_editor(120, 80, {0, 0, 120, 80});
  ASSERT_TRUE(run_menu_command(*s, kAwa, json::object()));
  ASSERT_TRUE(run_menu_command(*s, kAwa, json{{"ui", {{"add", {{"a", {0, 0}}, {"b", {100, 0}}}}}}}));
  s->wide_angle->layer = 987654;  // a layer the document does not hold
  // Holds the shared pointer, so the comparison at the end asks for the very same document object,
  // not merely one with equal contents.
  const auto before = s->engine.slots[0].document;
  auto refused = run_menu_command(*s, kAwa, json{{"ui", {{"commit", true}}}});
  // The message dereferences `refused`, which is valid because it is evaluated only when the
  // assertion fails, that is, when there is a reply to print.
  ASSERT_FALSE(refused) << "never success when the engine refused: " << *refused;
  ASSERT_TRUE(s->wide_angle);
  EXPECT_EQ(s->wide_angle->settings.constraints.size(), 1u);
  EXPECT_EQ(s->wide_angle->error, refused.error());
  EXPECT_EQ(s->engine.slots[0].document, before);
}

TEST(WideAngleLines, ShiftOrientationAndTheNearestCurveWithinReach) {
  struct Case {
    std::array<double, 2> b;
    bool shift;
    algo::ConstraintOrientation want;
  };
  // With Shift the longer extent decides: (10, 3) is horizontal and (3, 10) vertical, and the tie
  // at (10, 10) goes to horizontal. Without Shift the same (3, 10) stays free.
  for (const Case c : {Case{{10, 3}, true, algo::ConstraintOrientation::Horizontal},
                       Case{{10, 10}, true, algo::ConstraintOrientation::Horizontal},
                       Case{{3, 10}, true, algo::ConstraintOrientation::Vertical},
                       Case{{3, 10}, false, algo::ConstraintOrientation::Free}})
    EXPECT_EQ(drawn_constraint({0, 0}, c.b, c.shift).orientation, c.want) << c.b[0] << "," << c.b[1];

  const std::vector<std::vector<std::array<float, 2>>> curves = {{{0, 0}, {100, 0}}, {{0, 50}, {100, 50}}};
  // The point lies 5 from the second curve and 45 from the first. The next one lies 9 from the
  // first, and (50, 25) lies 25 from both, so these checks need a reach that admits 9 and excludes
  // 25.
  EXPECT_EQ(constraint_at(curves, {100, 45}, kConstraintReach), 1u);
  EXPECT_EQ(constraint_at(curves, {0, 9}, kConstraintReach), 0u);
  EXPECT_FALSE(constraint_at(curves, {50, 25}, kConstraintReach)) << "12+ points from every curve";
  EXPECT_FALSE(constraint_at({}, {0, 0}, kConstraintReach));
}

TEST(WideAngleLines, EndsPolygonSidesAndMovedLines) {
  const std::vector<std::vector<std::array<float, 2>>> curves = {{{0, 0}, {50, 2}, {100, 0}},
                                                                 {{0, 50}, {100, 50}}};
  // The pair is the curve's index and which end was hit, 0 for its first point and 1 for its last.
  // (97, 4) is 5 away from (100, 0), the last point of curve 0.
  EXPECT_EQ(constraint_end_at(curves, {97, 4}, kConstraintReach), (std::pair<size_t, uint8_t>{0, 1}));
  EXPECT_EQ(constraint_end_at(curves, {3, 47}, kConstraintReach), (std::pair<size_t, uint8_t>{1, 0}));
  EXPECT_FALSE(constraint_end_at(curves, {50, 2}, kConstraintReach)) << "the middle of a line is no end";
  EXPECT_FALSE(constraint_end_at({{}}, {0, 0}, kConstraintReach));

  // A square clicked corner by corner gives its four sides, the last back to the first corner; a corner
  // clicked twice adds no side of no length, and two corners make no polygon.
  const auto sides = polygon_constraints({{10, 10}, {90, 10}, {90, 10}, {90, 60}, {10, 60}});
  ASSERT_EQ(sides.size(), 4u);
  EXPECT_EQ(sides[0].a, (geom::Point{10, 10}));
  EXPECT_EQ(sides[0].b, (geom::Point{90, 10}));
  EXPECT_EQ(sides[3].a, (geom::Point{10, 60}));
  EXPECT_EQ(sides[3].b, (geom::Point{10, 10}));
  for (const auto& side : sides) EXPECT_EQ(side.orientation, algo::ConstraintOrientation::Free);
  EXPECT_TRUE(polygon_constraints({{0, 0}, {5, 5}}).empty());

  const algo::Constraint line{{10, 10}, {50, 20}, algo::ConstraintOrientation::Vertical};
  struct Case {
    uint8_t part;
    std::array<double, 2> delta;
    geom::Point a, b;
  };
  // Part 0 moves `a`, part 1 moves `b` and part 2 moves both. Each end is clamped on its own, so a
  // line pushed against the border changes shape: moved by (30, 30), `a` reaches (40, 40) while
  // `b` would reach (80, 50) and stops at (60, 40). A delta that is not a number leaves the line
  // where it was.
  for (const Case c : {Case{0, {5, -3}, {15, 7}, {50, 20}}, Case{1, {5, -3}, {10, 10}, {55, 17}},
                       Case{2, {5, -3}, {15, 7}, {55, 17}},
                       // kept on the 60 × 40 picture
                       Case{2, {30, 30}, {40, 40}, {60, 40}}, Case{1, {-100, 0}, {10, 10}, {0, 20}},
                       Case{2, {NAN, 0}, {10, 10}, {50, 20}}}) {
    const algo::Constraint m = moved_constraint(line, c.part, c.delta, 60, 40);
    EXPECT_EQ(m.a, c.a) << int(c.part) << " " << c.delta[0];
    EXPECT_EQ(m.b, c.b) << int(c.part) << " " << c.delta[0];
    EXPECT_EQ(m.orientation, line.orientation);
  }
}

TEST(WideAngleKeys, LettersPickTheToolsAndOtherKeysStay) {
  WideAngleSession s;
  s.polygon = {{1, 1}, {5, 1}};
  // Sends one key press in a fresh list. A key that is taken must be removed from the list and one
  // that is not must stay in it for other handlers, so an empty list has to match the returned
  // value.
  const auto press = [&](Key key, KeyMods mods = {}) {
    std::vector<KeyEvent> keys{{key, mods, true}};
    const bool taken = wide_angle_keys(s, keys);
    EXPECT_EQ(keys.empty(), taken);
    return taken;
  };
  EXPECT_EQ(wide_angle_tool_name(s), "constraint");
  EXPECT_TRUE(press(Key::P));
  EXPECT_EQ(wide_angle_tool_name(s), "polygon");
  EXPECT_TRUE(press(Key::H));
  EXPECT_EQ(wide_angle_tool_name(s), "hand");
  EXPECT_EQ(s.polygon.size(), 2u) << "the Hand keeps the polygon being clicked";
  EXPECT_TRUE(press(Key::Z));
  EXPECT_EQ(wide_angle_state_json(s)["tool"], "zoom");
  EXPECT_TRUE(press(Key::M));
  EXPECT_EQ(wide_angle_tool_name(s), "move");
  EXPECT_TRUE(s.polygon.empty()) << "another line tool gives the polygon up";
  EXPECT_TRUE(press(Key::C));
  EXPECT_EQ(wide_angle_tool_name(s), "constraint");
  // Plain Z picks the zoom tool, but with modifiers held it must be passed on, and the final check
  // shows that neither refused key changed the tool.
  EXPECT_FALSE(press(Key::Z, KeyMods{.ctrl = true, .command = true}));
  EXPECT_FALSE(press(Key::Q));
  EXPECT_EQ(wide_angle_tool_name(s), "constraint");
}

}  // namespace
}  // namespace qv::ui::wide_angle_session_test
