// The shape paint popup and the shape tools' geometry fields in a toolkit context without a window:
// the foreground row's colour text, the choices the popup answers, how a choice lands in the tool
// options, the coalesce key an edit carries, and which fields each tool's bar shows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "doc/gradient_preset.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/options_bar.hpp"
#include "ui/tools/shape_appearance.hpp"
#include "vector/live_shape.hpp"
#include "vector/paint_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui::paint_popup_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Every case gets its own context and text. The first frame is drawn with the pointer outside and
// the button up, which proves that drawing alone leaves the text as it was. The button's rectangle
// is known only after that frame, so the click has to come second.
TEST(PaintPopup, UseForegroundWritesTheClampedForegroundOnEveryClick) {
  struct Case {
    std::array<float, 4> foreground;
    std::string before, after;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each channel is clamped to 0..1 and scaled to 255. In the first case 0.5 gives 127.5, which
  // rounds to 128, or 80 in hex. In the second 1.2 becomes ff and -0.1 becomes 00. A NaN channel
  // counts as 0, and "oops" shows that text which is no colour is replaced like any other.
  const Case cases[] = {
      {{1, 0.5f, 0, 1}, "#000000", "#ff8000"},
      {{1.2f, -0.1f, 0, 1}, "#123456", "#ff0000"},
      {{nan, 1, 1, 1}, "oops", "#00ffff"},
      {{0, 0, 1, 1}, "#0000ff", "#0000ff"},  // already the foreground: still written, still a click
  };
  for (const Case& c : cases) {
    BareFrames h(ImVec2(400, 120));
    std::string text = c.before;
    bool clicked = false;
    // The body runs once per frame and a click spans several frames, so the result is gathered
    // with |=. A plain assignment would let a later frame without a click wipe out the true.
    const auto body = [&] { clicked |= use_foreground_color_row(c.foreground, text); };
    h.frame(-10, -10, false, body);
    EXPECT_EQ(text, c.before) << "drawing writes nothing";
    const RectF button = BareFrames::rect("qv-paint-use-foreground");
    ASSERT_GT(button.x1, button.x0 + 20);
    h.click(BareFrames::middle(button), body);
    // In the last case the text is the same before and after, so this flag alone shows that the
    // click was reported.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(text, c.after);
  }
}

TEST(PaintPopup, OffersNoColorOnlyForAPaintAndAnswersTheChoice) {
  // Ramps are numbered from 0, so a group of two presets must give the ids ending in .0 and .1.
  // The presets can be identical because the test only counts them and looks at the colours they
  // answer.
  const std::vector<doc::GradientPresetGroup> groups = {
      {"Basics", {doc::default_gradient_preset(), doc::default_gradient_preset()}}};
  // Red as foreground and blue as background are easy to tell apart in the answered gradient, so
  // swapped or reversed ends would fail the stop checks below.
  PaintSources sources{{1, 0, 0, 1}, {0, 0, 1, 1}, groups, {}, nullptr};
  for (const bool has_paint : {false, true}) {
    BareFrames h(ImVec2(420, 560), ImVec2(900, 700));
    std::string colour = "#00ff00";
    std::vector<std::optional<json>> answers;
    const auto body = [&] {
      // JSON null stands for a shape without a paint, and a colour text for one that has it. Every
      // frame adds one entry to the list, which is an empty optional when nothing was chosen in
      // that frame.
      answers.push_back(paint_popup_contents(sources, colour, has_paint ? json("#00ff00") : json()));
    };
    h.frame(-10, -10, false, body);
    // A widget that was not drawn has a rectangle whose x1 is 0, so x1 > 0 serves as the test for
    // being drawn.
    EXPECT_EQ(BareFrames::rect("qv-paint-none").x1 > 0, has_paint);
    EXPECT_GT(BareFrames::rect("qv-paint-gradient.1").x1, 0) << "one ramp per preset";
    EXPECT_FALSE(answers.back());

    // A ramp answers the gradient of the current colours: foreground to background, left to right.
    answers.clear();
    h.click(BareFrames::middle(BareFrames::rect("qv-paint-gradient.0")), body);
    std::optional<json> gradient;
    // The choice may come in any of the click's frames, so the whole list is searched and the last
    // real answer is kept.
    for (const auto& a : answers)
      if (a) gradient = a;
    ASSERT_TRUE(gradient);
    const std::vector<edit::RenderStop> stops = paint_render_stops(*gradient);
    ASSERT_EQ(stops.size(), 2u) << *gradient;
    EXPECT_EQ(stops.front().rgba, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(stops.back().rgba, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ((*gradient)["gradient"]["angle"], 0.0);
    // Without a paint there is no No Color row to aim at, so the rest runs only for the second
    // pass.
    if (!has_paint) continue;
    answers.clear();
    h.click(BareFrames::middle(BareFrames::rect("qv-paint-none")), body);
    bool none = false;
    // Two kinds of nothing must be kept apart here: an empty optional means no choice was made in
    // that frame, while an optional holding JSON null means No Color was chosen. Testing a first
    // also avoids reading through an empty optional.
    for (const auto& a : answers) none |= a && a->is_null();
    EXPECT_TRUE(none) << "No Color answers null";
  }
}

// The pattern page shows one swatch per pattern preset; a click answers that pattern as a paint (by
// name and id, at 100 %) and closes the popup; an empty library says so instead.
TEST(PaintPopup, PatternSwatchesAnswerThePatternPaint) {
  std::vector<doc::Pattern> patterns(3);
  for (size_t i = 0; i < patterns.size(); ++i) {
    patterns[i].id = "id-" + std::to_string(i);
    patterns[i].name = "Pattern " + std::to_string(i);
    patterns[i].width = patterns[i].height = 4;
  }
  PaintSources sources{{0, 0, 0, 1}, {1, 1, 1, 1}, {}, patterns, nullptr};
  BareFrames h(ImVec2(420, 560), ImVec2(900, 700));
  std::string colour = "#000000";
  std::vector<std::optional<json>> answers;
  const auto body = [&] { answers.push_back(paint_popup_contents(sources, colour, json("#000000"))); };
  h.frame(-10, -10, false, body);
  EXPECT_GT(BareFrames::rect("qv-paint-pattern.2").x1, 0) << "one swatch per pattern";
  // Three patterns take the numbers 0 to 2, so a swatch numbered 3 would be one too many.
  EXPECT_EQ(BareFrames::rect("qv-paint-pattern.3").x1, 0);
  answers.clear();
  h.click(BareFrames::middle(BareFrames::rect("qv-paint-pattern.1")), body);
  std::optional<json> picked;
  for (const auto& a : answers)
    if (a) picked = a;
  ASSERT_TRUE(picked);
  // The whole object is compared, so an extra or missing key fails as well as a wrong value. Key
  // order does not matter in a JSON comparison.
  EXPECT_EQ(*picked, json::parse(R"({"pattern":"Pattern 1","id":"id-1","scale":100.0,"angle":0.0})"));
  const auto read = vector::fill_from_json(*picked);
  // The result has two layers, and both must hold something before the next line may reach the
  // fill's value through them.
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE(std::holds_alternative<vector::Fill::Pattern>((*read)->value)) << "the shape commands read it back";
}

// A pattern paint's Scale and Angle: shown only for a pattern paint, and a drag in either answers the
// same pattern with that field's new value and the other kept.
TEST(PaintPopup, ThePatternPaintsScaleAndAngleFieldsPlaceItAnew) {
  doc::Pattern pattern;
  pattern.id = "id-q";
  pattern.name = "Quad";
  pattern.width = pattern.height = 4;
  const std::vector<doc::Pattern> patterns = {pattern};
  const PaintSources sources{{0, 0, 0, 1}, {1, 1, 1, 1}, {}, patterns, nullptr};
  // The scale and angle start away from the 100 and 0 that a freshly picked pattern gets. If a
  // drag in one field reset the other to its default, the comparison of the kept value would catch
  // it.
  const json painted = json::parse(R"({"pattern":"Quad","id":"id-q","scale":150.0,"angle":10.0})");
  // The three paints are a colour, no paint and a pattern. Only the pattern is a JSON object, so
  // is_object() doubles as the expected visibility of both fields.
  for (const json& current : {json("#ff0000"), json(), painted}) {
    BareFrames h(ImVec2(420, 600), ImVec2(900, 700));
    std::string colour = "#000000";
    (void)h.frame(-10, -10, false, [&] { (void)paint_popup_contents(sources, colour, current); });
    EXPECT_EQ(BareFrames::rect("qv-paint-pattern-scale").x1 > 0, current.is_object()) << current;
    EXPECT_EQ(BareFrames::rect("qv-paint-pattern-angle").x1 > 0, current.is_object()) << current;
  }
  // dx is the whole sideways travel of the drag in points, and up tells whether the changed value
  // is expected to end above its starting value.
  struct Case {
    const char* field;
    float dx;
    const char* changed;
    bool up;
  };
  for (const Case& c : {Case{"qv-paint-pattern-scale", 40, "scale", true},
                        Case{"qv-paint-pattern-angle", -40, "angle", false}}) {
    BareFrames h(ImVec2(420, 600), ImVec2(900, 700));
    std::string colour = "#000000";
    std::optional<json> answer;
    const auto body = [&] {
      // A drag can answer in more than one frame. Only frames with an answer overwrite the
      // variable, so it ends up holding the latest one and the idle frames do not clear it.
      if (auto a = paint_popup_contents(sources, colour, painted)) answer = a;
    };
    h.frame(-10, -10, false, body);
    const ImVec2 at = BareFrames::middle(BareFrames::rect(c.field));
    // The pointer first rests on the field with the button up, so that the next frame counts as a
    // fresh press on it.
    h.frame(at, false, body);
    h.frame(at, true, body);
    // The travel is split into four moves with the button held. For a dx of 40 the offsets are 10,
    // 20, 30 and 40, and the release then happens at the last position.
    for (int i = 1; i <= 4; ++i) h.frame(ImVec2(at.x + c.dx * float(i) / 4, at.y), true, body);
    h.frame(ImVec2(at.x + c.dx, at.y), false, body);
    ASSERT_TRUE(answer) << c.field;
    EXPECT_EQ((*answer)["id"], "id-q");
    EXPECT_EQ((*answer)["pattern"], "Quad");
    // Whichever field was not dragged must come back exactly as it was. Both keys exist in the
    // painted object, which matters because it is const and indexing a const JSON object with a
    // missing key is not allowed.
    const std::string kept = std::string(c.changed) == "scale" ? "angle" : "scale";
    EXPECT_EQ((*answer)[kept], painted[kept]) << *answer;
    // Only the direction is compared, so the test does not depend on how much one point of
    // dragging changes the value.
    EXPECT_EQ((*answer)[c.changed].get<double>() > painted[c.changed].get<double>(), c.up) << *answer;
    const auto read = vector::fill_from_json(*answer);
    ASSERT_TRUE(read && *read) << "the shape commands read it back";
  }
}

TEST(PaintPopup, TheSwatchOpensThePopupAndAnswersItsChoice) {
  BareFrames h(ImVec2(300, 60), ImVec2(900, 800));
  // The foreground scales to 51, 102 and 204, which is #3366cc. The swatch itself shows #ff0000,
  // so the expected answer can come only from the foreground row inside the popup.
  const PaintSources sources{{0.2f, 0.4f, 0.8f, 1}, {1, 1, 1, 1}, {}, {}, nullptr};
  std::optional<json> answer;
  const auto body = [&] {
    if (auto a = paint_swatch_button("qv-test-swatch", "#ff0000", "Set shape fill type", sources)) answer = a;
  };
  h.frame(-10, -10, false, body);
  const RectF swatch = BareFrames::rect("qv-test-swatch");
  EXPECT_FLOAT_EQ(swatch.x1 - swatch.x0, 26);
  EXPECT_FLOAT_EQ(swatch.y1 - swatch.y0, 18);
  EXPECT_EQ(BareFrames::rect("qv-paint-use-foreground").x1, 0) << "closed until clicked";
  h.click(BareFrames::middle(swatch), body);
  for (int i = 0; i < 3; ++i) h.frame(-10, -10, false, body);  // the popup measures itself first
  const RectF use = BareFrames::rect("qv-paint-use-foreground");
  // Stops the test if the popup is not up, since the later click would otherwise aim at an empty
  // rectangle.
  ASSERT_GT(use.x1, use.x0) << "the popup opened";
  EXPECT_GT(use.y0, swatch.y1 - 1) << "under the swatch";
  h.click(BareFrames::middle(use), body);
  // An empty optional never equals a JSON value, so this also fails when no answer arrived at all.
  EXPECT_EQ(answer, json("#3366cc"));
}

TEST(PaintPopup, AChoiceLandsInTheFillOrTheStroke) {
  // The inner pairs start with a number, so the JSON library builds them as arrays: stops becomes
  // a list of [position, colour] entries, not an object.
  const json gradient = {{"gradient", {{"stops", {{0, "#000000"}, {1, "#ffffff"}}}}}};
  ToolOptions o;
  // The fill starts switched off so that the check for true below can only be met by the choice
  // itself.
  o.shape_fill = false;
  ASSERT_TRUE(choose_fill_paint(o, "#ff0000"));
  EXPECT_TRUE(o.shape_fill);
  EXPECT_EQ(shape_tool_fill(o), "#ff0000");
  ASSERT_TRUE(choose_fill_paint(o, gradient));
  EXPECT_EQ(shape_tool_fill(o), gradient);
  ASSERT_TRUE(choose_fill_paint(o, "#00ff00"));
  EXPECT_EQ(shape_tool_fill(o), "#00ff00") << "a colour replaces the gradient";
  // Null switches the fill off but leaves the colour text alone. The #00ff00 chosen just before is
  // still there when the fill is switched on again further down.
  ASSERT_TRUE(choose_fill_paint(o, nullptr));
  EXPECT_EQ(shape_tool_fill(o), nullptr);
  // A number is neither null, a colour text nor a paint object, so the choice is refused and the
  // fill stays at the null set before.
  EXPECT_FALSE(choose_fill_paint(o, 12));
  EXPECT_EQ(shape_tool_fill(o), nullptr) << "no paint leaves the options as they were";
  // A kept object that names no gradient or pattern (a stray preset value) is no paint: the colour is.
  o.shape_fill = true;
  o.shape_fill_paint = json{{"sparkle", true}};
  EXPECT_EQ(shape_tool_fill(o), "#00ff00");

  // A stroke paint on a shape without a stroke gives it a width of 3; none takes the stroke away.
  o.stroke_width = 0;
  ASSERT_TRUE(choose_stroke_paint(o, "#0000ff"));
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(shape_tool_stroke(o), (json{{"width", 3.0}, {"color", "#0000ff"}}));
  // A width that is already there is kept when the paint changes: 7 stays 7. The width of 3 is
  // given only when there was no stroke.
  o.stroke_width = 7;
  ASSERT_TRUE(choose_stroke_paint(o, gradient));
  EXPECT_EQ(shape_tool_stroke(o), (json{{"width", 7.0}, {"color", gradient}}));
  ASSERT_TRUE(choose_stroke_paint(o, nullptr));
  EXPECT_EQ(shape_tool_stroke(o), nullptr);
}

TEST(PaintPopup, AShapesGradientIsShownAndKeptAsItsPaint) {
  vector::ShapeContent shape;
  shape.path = vector::rect_path(0, 0, 10, 10);
  const json gradient = {{"gradient", {{"stops", {{0, "#ff0000"}, {1, "#0000ff"}}}}}};
  shape.fill = vector::fill_from_json(gradient).value();
  ToolOptions o;
  // This colour is a marker: the gradient must leave it untouched, and it must not show up as the
  // shape's fill.
  o.shape_fill_color = "#123456";
  appearance_from_shape(o, shape);
  EXPECT_TRUE(o.shape_fill);
  EXPECT_EQ(o.shape_fill_color, "#123456") << "a gradient has no colour text";
  ASSERT_TRUE(shape_tool_fill(o).is_object());
  EXPECT_EQ(paint_render_stops(shape_tool_fill(o)).size(), 2u);
  // Back to a solid fill: the paint is dropped and the colour shows.
  shape.fill = vector::fill_from_json("#00ff00").value();
  // The same options are used again on purpose. They still hold the gradient from the first call,
  // and since a kept gradient wins over the colour text, it has to be cleared for #00ff00 to show.
  appearance_from_shape(o, shape);
  EXPECT_EQ(shape_tool_fill(o), "#00ff00");
  EXPECT_TRUE(paint_render_stops(nullptr).empty());
  EXPECT_TRUE(paint_render_stops(json{{"gradient", 3}, {"x", 1}}).size() >= 1)
      << "a broken gradient reads as the default";
}

TEST(PaintPopup, AnEditsCoalesceWordBecomesTheLayersKey) {
  // The word "fill" and layer 12 are joined into shape-fill-12, so edits of the same property on
  // different layers get different keys. The layer number is added to the parameters as well.
  EXPECT_EQ(shape_edit_params(12, json{{"fill", "#ff0000"}, {"coalesce", "fill"}}),
            (json{{"fill", "#ff0000"}, {"layer", 12}, {"coalesce", "shape-fill-12"}}));
  // The null fill must survive, because it means no fill. Only the numeric coalesce value is
  // removed.
  EXPECT_EQ(shape_edit_params(12, json{{"fill", nullptr}, {"coalesce", 4}}),
            (json{{"fill", nullptr}, {"layer", 12}}))
      << "a key that is no word is dropped";
}

TEST(ShapeGeometryFields, EachToolShowsItsOwnFields) {
  struct Case {
    Tool tool;
    std::vector<std::string> shown;
  };
  // Each tool is checked against this full list, so a field that appears for the wrong tool fails
  // just like one that is missing.
  const std::vector<std::string> all = {"qv-shape-radius", "qv-shape-sides", "qv-shape-star",
                                        "qv-shape-weight"};
  const Case cases[] = {{Tool::Rectangle, {"qv-shape-radius"}},
                        {Tool::Polygon, {"qv-shape-sides", "qv-shape-star"}},
                        {Tool::Line, {"qv-shape-weight"}},
                        {Tool::EllipseShape, {}},
                        {Tool::Triangle, {}}};
  const OptionsBarColours colours = options_bar_colours(ThemePalette{}, 0);
  for (const Case& c : cases) {
    BareFrames h(ImVec2(600, 60));
    ToolOptions o;
    bool changed = false;
    // Drawing with the pointer away must not report a change, or the caller would take an idle
    // frame for an edit.
    h.frame(-10, -10, false, [&] { changed |= shape_geometry_fields(o, c.tool, colours); });
    EXPECT_FALSE(changed);
    for (const std::string& id : all) {
      const bool expected = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
      EXPECT_EQ(BareFrames::rect(id).x1 > 0, expected) << id << " for tool " << static_cast<int>(c.tool);
    }
  }
}

}  // namespace
}  // namespace qv::ui::paint_popup_test
