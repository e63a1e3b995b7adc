// The adjustment property editor drawn frame by frame with a pointer: the frame (the parameters made an
// object, the kinds, numbers and colours, the channel tables), the slider rows' writing and result
// flags, Brightness/Contrast's legacy switch, the slider-only kinds, Levels' Auto, handles and
// channels, and Curves' points under the pointer and the keyboard.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/dialogs/adjust_editor_harness.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::adjust_editor_test {
namespace {

using adjust_editor_harness::Editor;
using adjust_editor_harness::slider_at;
using adjust_editor_harness::slider_value;
using nlohmann::json;

// Rounds to the nearest 32-bit value and widens it back, so an expected number compares exactly
// with a parameter that was computed as a float: 2.35 becomes about 2.3499999.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

// ---------------------------------------------------------------- the frame

TEST(AdjustEditorFrame, MakesAnObjectAndDrawsNothingForUnknownKinds) {
  // Null, a number and an array are all replaced by an empty object in a single idle frame, with
  // no click needed.
  for (const json& bad : {json(nullptr), json(5), json::array({1, 2})}) {
    // "Levels" differs from the known "levels" only in case, so the kinds are matched
    // case-sensitively.
    for (const std::string kind : {"levels", "Levels", "invert", "ColorLookup", "noSuchKind"}) {
      Editor e(kind, bad);
      e.idle();
      EXPECT_EQ(e.params, json::object()) << kind << " " << bad;
      // "levels" does draw its widgets even from bad parameters, so for it the check stops at the
      // repaired object.
      if (kind != "levels") {
        EXPECT_EQ(e.last, AdjustEditResult{}) << kind;
        EXPECT_TRUE(noted_widget_rects().empty()) << kind << " drew something";
      }
    }
  }
}

TEST(AdjustEditorFrame, NumbersAndFlagsReadOnlyFromTheirOwnTypes) {
  using adjust_rows::flag_or;
  using adjust_rows::number_or;
  // "s" holds a number as text and "one" holds a number where a flag is wanted: neither is
  // converted, so the caller's fallback comes back.
  const json p{{"i", 7}, {"f", 7.0}, {"n", -7}, {"s", "7"}, {"b", true}, {"one", 1}};
  EXPECT_EQ(number_or(p, "i", 3), 7.0f);
  EXPECT_EQ(number_or(p, "f", 3), 7.0f);
  EXPECT_EQ(number_or(p, "n", 3), -7.0f);
  EXPECT_EQ(number_or(p, "s", 3), 3.0f);
  EXPECT_EQ(number_or(p, "missing", 3), 3.0f);
  EXPECT_TRUE(flag_or(p, "b", false));
  EXPECT_FALSE(flag_or(p, "one", false));
  // JSON has no infinity, so a value that is not finite is written as null.
  EXPECT_EQ(adjust_rows::json_number(std::numeric_limits<float>::infinity()), json(nullptr));
}

TEST(AdjustEditorFrame, ColoursFromHexTextOrNumberArrays) {
  const std::array<float, 3> fallback{0.1f, 0.2f, 0.3f};
  // Puts the value under a key and reads it back, so each case goes through the same lookup the
  // editors use.
  const auto rgb_of = [&](json v) { return json_get_rgb(json{{"c", v}}, "c", fallback); };
  // The tolerance covers expected values given to three decimals: 0x80 / 255 is 0.50196, written
  // here as 0.502.
  const auto near = [](std::array<float, 3> a, std::array<float, 3> b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 1e-3f) return false;
    return true;
  };
  // More than one leading # is skipped before the digits are read.
  EXPECT_TRUE(near(rgb_of("##ff8000"), {1, 0.502f, 0}));
  EXPECT_TRUE(near(rgb_of("FF8000zz"), {1, 0.502f, 0})) << "characters after the sixth are ignored";
  // Each pair of characters is parsed as a signed hex number, so "+f" reads as 15 and gives 15 /
  // 255.
  EXPECT_TRUE(near(rgb_of("+f+f+f"), {15 / 255.0f, 15 / 255.0f, 15 / 255.0f}));
  // Text is taken whole or not at all: four digits are too few, and in "ff80zz" the bad last pair
  // discards the two good ones, giving the full fallback.
  for (const json& bad : {json("ff80"), json("ff80zz"), json(true), json(nullptr), json("#")})
    EXPECT_EQ(rgb_of(bad), fallback) << bad;
  // Arrays, unlike text, fall back component by component: the one entry sets red, while green and
  // blue keep 0.2 and 0.3.
  EXPECT_EQ(rgb_of(json::array({0.5})), (std::array<float, 3>{0.5f, 0.2f, 0.3f}));
  // Numbers in an array are not clamped to 0..1, so 2 and -1 pass through; the text between them
  // takes the fallback's green.
  EXPECT_EQ(rgb_of(json::array({2, "x", -1})), (std::array<float, 3>{2, 0.2f, -1}));
  EXPECT_EQ(json_get_rgb(json::object(), "c", fallback), fallback);
}

TEST(AdjustEditorFrame, ChannelTableFromTheParametersThenTheDocument) {
  const auto labels = [](const json& p, bool grey) {
    std::vector<std::string> out;
    // The labels are copied into strings so that the tables can be compared as plain lists.
    for (const AdjustChannelEntry& e : adjust_channel_table(p, grey)) out.emplace_back(e.label);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(labels(json::object(), false), (V{"RGB", "Red", "Green", "Blue"}));
  EXPECT_EQ(labels(json::object(), true), (V{"Gray"}));
  // Keys already in the parameters outrank the document: "cyan" wins over "red" here, and "black"
  // gives the CMYK table even for a grey document below.
  EXPECT_EQ(labels(json{{"red", 1}, {"cyan", 1}}, false), (V{"CMYK", "Cyan", "Magenta", "Yellow", "Black"}));
  EXPECT_EQ(labels(json{{"black", 1}}, true), (V{"CMYK", "Cyan", "Magenta", "Yellow", "Black"}));
  EXPECT_EQ(labels(json{{"a", 1}}, false), (V{"Lightness", "a", "b"}));
}

// ---------------------------------------------------------------- slider rows

TEST(AdjustSliderRows, ADragReportsChangesThenCommitsOnRelease) {
  Editor e("brightnessContrast");
  e.idle();
  EXPECT_EQ(e.params, json::object()) << "nothing written before an edit";
  // A widget's rectangle is known once a frame has drawn it, so the idle frame above has to come
  // first.
  const RectF r = e.rect("brightness");
  ASSERT_GT(r.x1, r.x0);
  // slider_at cuts to a whole point, so the value under the pointer is a little below 12.6 or
  // 37.4; the expected result is therefore worked out again from the point itself.
  const ImVec2 first = slider_at(r, -150, 150, 12.6f), second = slider_at(r, -150, 150, 37.4f);
  const auto flags = e.drag(first, {second});
  // One result each for the press, the single move and the release; the hovering frame before the
  // press is not recorded.
  ASSERT_EQ(flags.size(), 3u);
  // The first flag says the parameters changed in this frame, the second that the edit is
  // finished. The press itself already moves the value.
  EXPECT_EQ(flags[0], (AdjustEditResult{true, false}));
  EXPECT_EQ(flags[1], (AdjustEditResult{true, false}));
  EXPECT_EQ(flags[2], (AdjustEditResult{false, true}));
  ASSERT_TRUE(e.params["brightness"].is_number_float());
  EXPECT_EQ(e.params["brightness"].get<double>(), std::round(slider_value(r, -150, 150, second)));
  // Wide ranges are written in whole numbers, halves away from zero.
  for (float x = first.x; x < first.x + 4; ++x) {
    const ImVec2 at(x, first.y);
    e.drag(at, {});
    const float v = slider_value(r, -150, 150, at);
    // Guards the check below: if the point fell on a whole number, the test would pass without any
    // rounding being done.
    ASSERT_NE(v, std::round(v));
    EXPECT_EQ(e.params["brightness"].get<double>(), std::round(v)) << v;
  }
}

TEST(AdjustSliderRows, SmallRangesWriteHundredthsAndOutOfRangeValuesStayUntilMoved) {
  // 99 lies outside the exposure slider's -20..20 and "x" is no number; drawing must leave both as
  // stored, since writing a corrected value would count as an edit nobody made.
  Editor e("exposure", json{{"exposure", 99}, {"offset", "x"}});
  e.idle();
  EXPECT_EQ(e.params, (json{{"exposure", 99}, {"offset", "x"}}));
  // Spans of 10 or less in hundredths (the nearest 32-bit value), wider ones in whole numbers.
  const auto written = [&](std::string_view key, float lo, float hi, float v) {
    // The rectangle is looked up for each key in turn, and the function returns the written value
    // together with the unrounded one under the pointer.
    const RectF r = e.rect(key);
    const ImVec2 at = slider_at(r, lo, hi, v);
    e.click(at);
    return std::pair{e.params[std::string(key)].get<double>(), slider_value(r, lo, hi, at)};
  };
  // The span is 9.99 - 0.01 = 9.98, just under the limit of 10, so gamma is written in hundredths.
  const auto [gamma, gamma_at] = written("gamma", 0.01f, 9.99f, 2.346f);
  // The expected value repeats the rounding in 32-bit steps, because dividing and multiplying by
  // 0.01 in doubles would differ in the last digits and fail the exact comparison.
  EXPECT_EQ(gamma, f32(std::round(gamma_at / 0.01f) * 0.01f));
  EXPECT_NE(gamma, gamma_at);
  // The tolerance allows for the pointer being cut to a whole point before the value is rounded to
  // a hundredth.
  EXPECT_NEAR(gamma, 2.35, 0.04);
  const auto [offset, offset_at] = written("offset", -0.5f, 0.5f, 0.123f);
  EXPECT_EQ(offset, f32(std::round(offset_at / 0.01f) * 0.01f));
  // The span of 40 is above 10, so the same helper now has to see a whole number.
  const auto [exposure, exposure_at] = written("exposure", -20, 20, 1.37f);
  EXPECT_EQ(exposure, std::round(exposure_at));
  EXPECT_EQ(e.last, (AdjustEditResult{false, true}));

  Editor posterize("posterize", json{{"levels", 300}});
  posterize.idle();
  EXPECT_EQ(posterize.params["levels"], 300);
  EXPECT_TRUE(posterize.rect("levels").x1 > 0);
  Editor vibrance("vibrance");
  vibrance.idle();
  EXPECT_TRUE(vibrance.rect("vibrance").x1 > 0 && vibrance.rect("saturation").x1 > 0);
}

TEST(AdjustEditorThreshold, StripMarkerAndSlider) {
  // The stored level 0 lies below the slider's lowest value, 1, and the strip and the slider must
  // still be drawn.
  Editor e("threshold", json{{"level", 0}});
  e.idle();
  const RectF strip = e.rect("threshold-strip");
  EXPECT_FLOAT_EQ(strip.y1 - strip.y0, 90);
  EXPECT_TRUE(e.rect("level").x1 > 0);
  e.click(slider_at(e.rect("level"), 1, 255, 200.2f));
  EXPECT_EQ(e.params["level"].get<double>(), 200.0);
}

// ---------------------------------------------------------------- Brightness/Contrast

TEST(BrightnessContrastEditor, LeavingLegacyRaisesTheContrastToTheModernRange) {
  struct Case {
    json before, after;
  };
  // Turning legacy off lifts -80 to -50 and writes 0 for a missing contrast. In the third case the
  // number 1 is not a flag and reads as off, so the click turns legacy on; turning it on leaves
  // the contrast as it was, -80 or 20.5.
  for (const Case& c : {Case{{{"legacy", true}, {"contrast", -80}}, {{"legacy", false}, {"contrast", -50.0}}},
                        Case{{{"legacy", true}}, {{"legacy", false}, {"contrast", 0.0}}},
                        Case{{{"legacy", 1}, {"contrast", -80}}, {{"legacy", true}, {"contrast", -80}}},
                        Case{{{"contrast", 20.5}}, {{"legacy", true}, {"contrast", 20.5}}}}) {
    Editor e("brightnessContrast", c.before);
    e.idle();
    EXPECT_EQ(e.params, c.before) << "a value out of range is only shown clamped";
    e.click(testing::BareFrames::middle(e.rect("legacy")));
    EXPECT_EQ(e.params, c.after) << c.before;
  }
  // The toggle reports both flags in its frame.
  Editor e("brightnessContrast");
  e.idle();
  const ImVec2 at = testing::BareFrames::middle(e.rect("legacy"));
  // The frames are spelled out as hover, press and release, so that the last result is the
  // release's. A toggle has no drag phase, so it changes and commits at once.
  e.frame(at, false);
  e.frame(at, true);
  e.frame(at, false);
  EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
}

// ---------------------------------------------------------------- Levels

std::shared_ptr<const Histogram> histogram_of(std::vector<std::pair<size_t, uint32_t>> counts, size_t tables = 4) {
  auto h = std::make_shared<Histogram>();
  h->bins.resize(tables);
  // Every table gets the same counts, so the result does not depend on which of them the editor
  // reads for the shown channel.
  for (auto& bins : h->bins)
    for (const auto& [level, n] : counts) bins[level] = n;
  return h;
}

TEST(LevelsEditor, AutoSetsTheInputLevelsFromTheHistogram) {
  // With no counts at all the points end at 253 and 255, not at 0 and 255: white stays at the top
  // and black stops two levels below it.
  EXPECT_EQ(levels_auto_points(HistogramBins{}), (std::array<float, 2>{253, 255}));
  Editor e("levels", json{{"outBlack", 5}});
  e.idle();
  EXPECT_EQ(e.params, (json{{"outBlack", 5}}));
  e.click(testing::BareFrames::middle(e.rect("auto")));
  EXPECT_EQ(e.params, (json{{"outBlack", 5}})) << "no histogram: Auto does nothing";
  EXPECT_EQ(e.last, AdjustEditResult{});

  // Two equal spikes leave no stray pixels at the ends to discard, so the input levels land on 10
  // and 200.
  e.context.histogram = histogram_of({{10, 1000}, {200, 1000}});
  const ImVec2 at = testing::BareFrames::middle(e.rect("auto"));
  e.frame(at, false);
  e.frame(at, true);
  e.frame(at, false);
  EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
  // Auto writes all five levels: the two input levels from the histogram, a gamma of 1, the stored
  // outBlack of 5, and the default for the missing outWhite.
  EXPECT_EQ(e.params, (json{{"inBlack", 10.0}, {"gamma", 1.0}, {"inWhite", 200.0}, {"outBlack", 5.0}, {"outWhite", 255.0}}));

  // Tables that exist but hold zero counts differ from no histogram: Auto acts here, and gives the
  // same 253 and 255 as the empty bins above.
  e.context.histogram = histogram_of({});
  e.click(at);
  EXPECT_EQ(e.params["inBlack"], 253.0);
  EXPECT_EQ(e.params["inWhite"], 255.0);
}

TEST(LevelsEditor, HandlesWriteTheShownChannelsFiveLevels) {
  // Red holds an unknown key and an inBlack of the wrong type, while the composite has a value of
  // its own that must not leak into Red.
  Editor e("levels", json{{"red", {{"extra", 1}, {"inBlack", "x"}}}, {"inWhite", 200}});
  e.channel = 1;  // Red
  e.idle();
  const RectF strip = e.rect("input-strip");
  // The track is inset 6 points from each end of the strip, so L is level 0 and R is level 255.
  const float L = strip.x0 + 6, R = strip.x1 - 6, y = (strip.y0 + strip.y1) / 2;
  const auto x_of = [&](float level) { return std::floor(L + (R - L) * level / 255.0f); };
  // The pointer sits on a whole point, which may lie slightly below level 30; this is the level
  // that point stands for.
  const float level30 = std::round((x_of(30) - L) / (R - L) * 255.0f);
  // The press is rounded up because the harness cuts coordinates down, which could otherwise put
  // it left of the track. The handle is already at level 0, so the press changes nothing and the
  // first move is the first edit.
  const auto flags = e.drag(ImVec2(std::ceil(L), y), {ImVec2(x_of(20), y), ImVec2(x_of(30), y)});
  EXPECT_EQ(flags.front(), (AdjustEditResult{false, false}));
  EXPECT_EQ(flags[1], (AdjustEditResult{true, false}));
  EXPECT_EQ(flags.back(), (AdjustEditResult{false, true}));
  // The whole Red object is rewritten with the five levels: "extra" is gone, the unreadable
  // inBlack is replaced and the missing ones get defaults.
  EXPECT_EQ(e.params["red"], (json{{"inBlack", level30}, {"gamma", 1.0}, {"inWhite", 255.0}, {"outBlack", 0.0}, {"outWhite", 255.0}}));
  EXPECT_EQ(e.params["inWhite"], 200) << "the composite's keys are left alone";

  // The gamma handle: half way between black and white is 1, a quarter 2, three quarters 0.42.
  for (const auto& [fraction, gamma] : {std::pair{0.5f, 1.0}, std::pair{0.25f, 2.0}, std::pair{0.75f, 0.42}}) {
    Editor g("levels", json{{"inBlack", 0}, {"inWhite", 255}, {"gamma", 1}});
    g.idle();
    const RectF s = g.rect("input-strip");
    const float l = s.x0 + 6, r = s.x1 - 6, cy = (s.y0 + s.y1) / 2;
    // With gamma 1 the handle starts half way along the track. The expected values follow
    // log(fraction) / log(0.5): 0.25 gives 2, and 0.75 gives 0.415, written as 0.42.
    g.drag(ImVec2(l + (r - l) * 0.5f, cy), {ImVec2(l + (r - l) * fraction, cy)});
    const double got = g.params["gamma"].get<double>();
    EXPECT_NEAR(got, gamma, 0.03) << fraction;
    // A hundredth such as 0.42 has no exact binary form, so the test asks for a near-whole number
    // after multiplying by 100.
    EXPECT_NEAR(got * 100, std::round(got * 100), 1e-3) << "hundredths";
  }

  // The output black handle may pass the white one.
  Editor o("levels", json{{"outWhite", 100}});
  o.idle();
  const RectF out = o.rect("output-strip");
  const float ol = out.x0 + 6, orr = out.x1 - 6, oy = (out.y0 + out.y1) / 2;
  const float x150 = std::floor(ol + (orr - ol) * 150 / 255.0f);
  o.drag(ImVec2(std::ceil(ol), oy), {ImVec2(x150, oy)});
  EXPECT_EQ(o.params["outBlack"], std::round((x150 - ol) / (orr - ol) * 255.0f));
  // Makes sure the drag really went beyond the white level of 100, so that the crossing is what
  // was tested.
  EXPECT_GT(o.params["outBlack"].get<double>(), 140);
  EXPECT_EQ(o.params["outWhite"], 100.0);
}

TEST(LevelsEditor, TheBlackHandleStopsTwoLevelsBelowTheWhite) {
  Editor e("levels", json{{"inWhite", 100}});
  e.idle();
  const RectF s = e.rect("input-strip");
  const float l = s.x0 + 6, r = s.x1 - 6, y = (s.y0 + s.y1) / 2;
  // The drag asks for level 255, far past the white handle at 100; black is held at 100 - 2 = 98
  // and white is not pushed along.
  e.drag(ImVec2(l, y), {ImVec2(r, y)});
  EXPECT_EQ(e.params["inBlack"], 98.0);
  EXPECT_EQ(e.params["inWhite"], 100.0);
}

// ---------------------------------------------------------------- Curves

struct Graph {
  float left, top, right, bottom;
  // The plotted area lies inside the widget: 19 points in from the left, 5 from the top and right,
  // and 33 from the bottom. If the editor's layout changes, these insets must change with it.
  explicit Graph(const RectF& area) : left(area.x0 + 19), top(area.y0 + 5), right(area.x1 - 5), bottom(area.y1 - 33) {}
  // Turns curve units (0..255 on both axes) into a window position. Output grows upwards while
  // window y grows downwards, so (0, 0) is the bottom left corner and (255, 255) the top right.
  ImVec2 at(float x, float y) const {
    return ImVec2(left + (right - left) * x / 255.0f, bottom - (bottom - top) * y / 255.0f);
  }
};

TEST(CurvesEditor, AClickAddsAPointAndTheReleaseCommits) {
  Editor e("curves", json{{"red", {{12.6, 200.4}, {255, 255}}}});
  e.idle();
  EXPECT_EQ(e.params, (json{{"red", {{12.6, 200.4}, {255, 255}}}}));
  const Graph g(e.rect("curve-graph"));
  const auto flags = e.drag(g.at(100, 150), {});
  EXPECT_EQ(flags.front(), (AdjustEditResult{true, false}));
  EXPECT_EQ(flags.back(), (AdjustEditResult{false, true}));
  // There was no composite curve in the parameters, so the three points are the two default ends
  // and the new one between them.
  ASSERT_EQ(e.params["points"].size(), 3u);
  // Cutting the pointer to a whole point can shift the result by a fraction of a unit, hence the
  // tolerance of 1.
  EXPECT_NEAR(e.params["points"][1][0].get<double>(), 100, 1);
  EXPECT_NEAR(e.params["points"][1][1].get<double>(), 150, 1);
  EXPECT_EQ(e.params["red"], (json{{12.6, 200.4}, {255, 255}})) << "only the shown channel is written";

  // A click 1.5 units from a point takes that point instead of adding one.
  const double x = e.params["points"][1][0].get<double>();
  // The press is at output 30 while the point is near 150, so a point is taken by its distance
  // along the input axis, however far away it is vertically.
  e.drag(g.at(static_cast<float>(x) + 1.5f, 30), {});
  EXPECT_EQ(e.params["points"].size(), 3u);

  // Any edit of the Red curve writes its points back rounded.
  e.channel = 1;
  e.idle();
  // Moves the last point, not the first, so that the first one's change from 12.6, 200.4 to 13,
  // 200 can come only from the write-back.
  e.drag(g.at(255, 255), {g.at(250, 250)});
  ASSERT_EQ(e.params["red"].size(), 2u);
  EXPECT_EQ(e.params["red"][0], (json{13.0, 200.0}));
  EXPECT_NEAR(e.params["red"][1][0].get<double>(), 250, 1);
}

TEST(CurvesEditor, RemovalByCommandClickDragOffAndDelete) {
  Editor e("curves", json{{"points", {{0, 0}, {128, 100}, {255, 255}}}});
  e.idle();
  const Graph g(e.rect("curve-graph"));
  // This is the input state of e's context, current since e drew last; creating another editor
  // makes a different context with its own.
  ImGuiIO& io = ImGui::GetIO();
  // Ctrl-click removes an inner point of a three-point curve and commits in that frame.
  io.KeyCtrl = true;
  e.frame(g.at(128, 100), false);
  e.frame(g.at(128, 100), true);
  // Let go before the release frame, so that the modifier is seen by the press alone.
  io.KeyCtrl = false;
  EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
  EXPECT_EQ(e.params["points"], (json{{0.0, 0.0}, {255.0, 255.0}}));
  e.frame(g.at(128, 100), false);
  // The ends of the curve never go, whatever is tried.
  e.drag(g.at(0, 0), {ImVec2(g.left - 60, g.bottom + 60)});
  EXPECT_EQ(e.params["points"].size(), 2u);

  // Dragged off the graph an inner point goes; brought back it returns under the pointer.
  Editor d("curves", json{{"points", {{0, 0}, {128, 100}, {255, 255}}}});
  d.idle();
  const Graph h(d.rect("curve-graph"));
  d.frame(h.at(128, 100), false);
  d.frame(h.at(128, 100), true);
  // The harness cuts the position down by less than one point, so the extra 1 keeps the pointer
  // more than 13 points right of the graph.
  d.frame(ImVec2(h.right + 13 + 1, h.at(128, 100).y), true);
  // The point leaves the parameters while the button is still down, so the picture can follow the
  // removal before it is final.
  EXPECT_EQ(d.params["points"].size(), 2u);
  // The editor still holds the removed point during the drag, and puts it back at input 200, not
  // at its old 128.
  d.frame(h.at(200, 100), true);
  ASSERT_EQ(d.params["points"].size(), 3u);
  d.frame(ImVec2(h.right + 20, h.top), true);
  d.frame(ImVec2(h.right + 20, h.top), false);
  EXPECT_EQ(d.last, (AdjustEditResult{false, true})) << "released outside: removed, committed";
  EXPECT_EQ(d.params["points"].size(), 2u);

  // Delete on a selected inner point; the first point falls through to the arrows.
  Editor k("curves", json{{"points", {{0, 0}, {100, 100}, {200, 200}, {255, 255}}}});
  k.idle();
  const Graph kg(k.rect("curve-graph"));
  // The click selects the point for the keyboard; its place does not change, which is why exact
  // values can be expected below.
  k.click(kg.at(100, 100));
  ImGuiIO& kio = ImGui::GetIO();  // the keys of k's own context
  // The toolkit looks up a named key's state in KeysDown through this map; 300 and 301 are just
  // free entries chosen for the test.
  kio.KeyMap[ImGuiKey_Delete] = 300;
  kio.KeyMap[ImGuiKey_RightArrow] = 301;
  // One frame with the key down and one with it up, so that the next tap counts as a new press and
  // not as a held key.
  const auto tap = [&](int key, bool shift) {
    kio.KeyShift = shift;
    kio.KeysDown[key] = true;
    k.frame(ImVec2(-1000, -1000), false);
    kio.KeysDown[key] = false;
    kio.KeyShift = false;
    // Kept before the second frame runs, because that frame overwrites k.last.
    const AdjustEditResult r = k.last;
    k.frame(ImVec2(-1000, -1000), false);
    return r;
  };
  EXPECT_EQ(tap(300, false), (AdjustEditResult{true, true}));
  EXPECT_EQ(k.params["points"], (json{{0.0, 0.0}, {200.0, 200.0}, {255.0, 255.0}}));
  k.click(kg.at(200, 200));
  EXPECT_EQ(tap(301, true), (AdjustEditResult{true, true}));
  EXPECT_EQ(k.params["points"][1], (json{210.0, 200.0})) << "Shift+Right: ten units";
  k.click(kg.at(0, 0));
  EXPECT_EQ(tap(300, false), AdjustEditResult{}) << "the first point stays";
  // The failed Delete leaves the first point selected, so the arrow moves it by one unit, from 0
  // to 1.
  EXPECT_EQ(tap(301, false), (AdjustEditResult{true, true}));
  EXPECT_EQ(k.params["points"][0], (json{1.0, 0.0}));
  kio.KeyMap[ImGuiKey_Delete] = -1;
  kio.KeyMap[ImGuiKey_RightArrow] = -1;
}

// A Right arrow held through a frame that took 0.65 s moves the selected point by the repeats the
// toolkit counts in that time (its press, then one every 0.1 s after 0.3 s: 1 + 4), as a fast window
// moves it in that time; it moved one unit a frame.
TEST(CurvesEditor, AHeldArrowOnASlowFrameMovesThePointByEveryRepeat) {
  Editor k("curves", json{{"points", {{0, 0}, {100, 100}, {255, 255}}}});
  k.idle();
  const Graph g(k.rect("curve-graph"));
  k.click(g.at(100, 100));
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_RightArrow] = 301;
  io.KeyRepeatDelay = 0.3f;
  io.KeyRepeatRate = 0.1f;
  // Saved so that one frame alone is slow and the release frame runs at the normal pace.
  const float frame_time = io.DeltaTime;
  io.KeysDown[301] = true;
  k.frame(ImVec2(-1000, -1000), false);
  EXPECT_EQ(k.params["points"][1], (json{101.0, 100.0})) << "the press";
  // The key has been down for 0 s at its press and 0.65 s after this frame, which passes the
  // repeats at 0.3, 0.4, 0.5 and 0.6 s: 101 + 4 = 105.
  io.DeltaTime = 0.65f;
  k.frame(ImVec2(-1000, -1000), false);
  io.DeltaTime = frame_time;
  io.KeysDown[301] = false;
  k.frame(ImVec2(-1000, -1000), false);
  EXPECT_EQ(k.params["points"][1], (json{105.0, 100.0})) << "the press and four repeats";
  io.KeyMap[ImGuiKey_RightArrow] = -1;
}

TEST(CurvesEditor, SixteenPointsAtMostAndNeighboursAreNotPassed) {
  json full = json::array();
  // Sixteen points 17 apart, from 0 to 15 * 17 = 255.
  for (int i = 0; i < 16; ++i) full.push_back({i * 17, i * 17});
  Editor e("curves", json{{"points", full}});
  e.idle();
  const Graph g(e.rect("curve-graph"));
  // Input 25 lies between the points at 17 and 34, 8 and 9 units away, so the press neither takes
  // an existing point nor finds room for a new one.
  e.drag(g.at(25, 200), {});
  EXPECT_EQ(e.params["points"], full) << "nothing added to a full curve";

  Editor n("curves", json{{"points", {{0, 0}, {100, 100}, {150, 150}, {255, 255}}}});
  n.idle();
  const Graph h(n.rect("curve-graph"));
  // The drag aims at 200, beyond the neighbour at 150, and the point stops one unit short of it,
  // at 149.
  n.drag(h.at(100, 100), {h.at(200, 100)});
  EXPECT_EQ(n.params["points"][1], (json{149.0, 100.0}));
}

// A slow frame gathers a drag's moves: the point goes off the graph and comes back within one frame,
// and lands as it does when each move has a frame of its own. Before, the frame read only the
// pointer's last place, so the point was never taken off and stayed held between its neighbours.
TEST(CurvesEditor, ADragOffAndBackInOneFrameTakesThePointOffAndPutsItBack) {
  struct Case {
    const char* what;
    std::vector<std::array<float, 2>> path;  // curve units; x beyond 255 lies right of the graph
    json points;
  };
  const json start = {{0, 0}, {100, 100}, {150, 150}, {255, 255}};
  // In the first case the point is held below 150 at first, is taken off at 300, and comes back at
  // 200 on the other side of its neighbour, so it is now third in the list. The second case ends
  // outside, so the point stays removed.
  const std::vector<Case> cases{
      {"back past its neighbour", {{200, 120}, {300, 120}, {200, 100}},
       {{0.0, 0.0}, {150.0, 150.0}, {200.0, 100.0}, {255.0, 255.0}}},
      {"off and left there", {{120, 100}, {300, 100}}, {{0.0, 0.0}, {150.0, 150.0}, {255.0, 255.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor e("curves", json{{"points", start}});
    e.idle();
    const Graph g(e.rect("curve-graph"));
    // Off the graph lies more than 12 points right of it.
    const auto at = [&](std::array<float, 2> p) {
      // A point beyond the graph gets a fixed distance instead of a scaled one, so it counts as
      // off whatever the graph's width; its height is kept.
      return p[0] > 255 ? ImVec2(g.right + 30, g.at(0, p[1]).y) : g.at(p[0], p[1]);
    };
    e.frame(g.at(100, 100), false);
    // The press has a frame of its own, so the point is already held when the slow frame takes all
    // the moves.
    e.frame(g.at(100, 100), true);
    std::vector<ImVec2> path;
    for (const auto& p : c.path) path.push_back(at(p));
    e.frame_through(path);
    e.frame(path.back(), false);
    EXPECT_EQ(e.last, (AdjustEditResult{false, true}));
    ASSERT_EQ(e.params["points"].size(), c.points.size()) << e.params;
    for (size_t i = 0; i < c.points.size(); ++i)
      for (size_t k = 0; k < 2; ++k)
        EXPECT_NEAR(e.params["points"][i][k].get<double>(), c.points[i][k].get<double>(), 1.0) << e.params;
  }
}

TEST(CurvesEditor, LabCurvesDropTheCompositeKey) {
  // The "a" key selects the Lab table, whose first channel is Lightness, so that is the curve
  // shown without choosing a channel.
  Editor e("curves", json{{"a", {{0, 0}, {255, 255}}}, {"points", {{0, 10}, {255, 255}}}});
  e.idle();
  const Graph g(e.rect("curve-graph"));
  e.drag(g.at(128, 60), {});
  // Lab has no composite channel, so the edit removes "points" and writes the curve under
  // "lightness": its two ends and the added point.
  EXPECT_FALSE(e.params.contains("points"));
  EXPECT_EQ(e.params["lightness"].size(), 3u);
}

}  // namespace
}  // namespace qv::ui::adjust_editor_test
