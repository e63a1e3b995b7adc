// The colour kinds of the adjustment editor drawn frame by frame with a pointer: what each shows of its
// parameters, what an edit writes and which flags it reports (Gradient Map, Black & White, Photo
// Filter, Color Balance, Channel Mixer, Hue/Saturation with its hue bar, Selective Color and Color
// Lookup).
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "ui/dialogs/adjust_editor_harness.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/dialogs/adjustments/gradient_map_presets.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::colour_editors_test {
namespace {

using adjust_editor_harness::Editor;
using adjust_rows::hex_rgb;
using adjust_editor_harness::slider_at;
using adjust_editor_harness::slider_value;
using nlohmann::json;
using testing::BareFrames;

// Positions are written as 32-bit values widened exactly.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

// A part that was not drawn in the frame has an empty rectangle, so a width above 0 means it was
// shown.
bool drawn(const Editor& e, std::string_view part) { return e.rect(part).x1 > e.rect(part).x0; }

// Opens a combo box noted as `box` and picks its row `index` (rows are noted as "qv-choice.{salt}.{i}").
void pick(Editor& e, RectF box, std::string_view salt, size_t index) {
  // The first click opens the list, and the idle frame after it lets the rows be drawn and noted
  // before their rectangles are read. The index counts all rows, including entries such as Custom
  // that come before the presets.
  e.click(BareFrames::middle(box));
  e.idle();
  const RectF row = BareFrames::rect("qv-choice." + std::string(salt) + "." + std::to_string(index));
  // In a helper a failed ASSERT leaves just the helper; the calling test goes on and its own
  // expectations fail in turn.
  ASSERT_GT(row.x1, row.x0) << "row " << index << " of " << salt << " not shown";
  e.click(BareFrames::middle(row));
}

// The value written when the slider noted as `part` over [lo, hi] is clicked where `v` lies, rounded
// as the whole-number sliders write it.
double click_whole(Editor& e, std::string_view part, float lo, float hi, float v) {
  // The result is worked out from the point clicked, not from v, because a point on the track may
  // not hit v exactly. The part must have been drawn in an earlier frame for its rectangle to be
  // known.
  const RectF r = e.rect(part);
  const ImVec2 at = slider_at(r, lo, hi, v);
  e.click(at);
  return std::round(slider_value(r, lo, hi, at));
}

// ---------------------------------------------------------------- kinds

TEST(ColourEditors, EveryAdjustmentKindButInvertHasAnEditorThatWritesNothingUntilEdited) {
  // Each kind starts from an empty object and is drawn twice, so a default written back on the
  // first or on the second frame would show in params.
  for (const std::string kind : {"hueSaturation", "colorBalance", "blackWhite", "photoFilter", "channelMixer",
                                 "gradientMap", "selectiveColor", "colorLookup"}) {
    EXPECT_TRUE(adjustment_editor_draws(kind)) << kind;
    Editor e(kind);
    e.idle();
    e.idle();
    // Showing a colour range adds its object; Master, the first shown, adds nothing.
    EXPECT_EQ(e.params, json::object()) << kind;
    // The first flag says that a parameter changed, the second that the edit is finished; here
    // both stay false.
    EXPECT_EQ(e.last, AdjustEditResult{}) << kind;
  }
  EXPECT_FALSE(adjustment_editor_draws("invert"));
}

// ---------------------------------------------------------------- Gradient Map

TEST(GradientMapEditor, StopsReadFromWhatParsesAndDefaultToBlackToWhite) {
  // Locations are held to 0..1, so 1.5 becomes 1 and -1 becomes 0, and a colour may be a hex
  // string or three numbers. The string and the entry without a colour are dropped; the rest keep
  // the order of the list, even out of position order.
  const auto stops = gradient_stops_from_json(
      json::array({json::array({1.5, "#00ff00"}), json::array({-1, json::array({0, 0, 1})}), "x", json::array({0.3})}));
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].location, 1.0f);
  EXPECT_EQ(stops[0].color, (doc::Rgb3{0, 1, 0}));
  EXPECT_EQ(stops[1].location, 0.0f);
  EXPECT_EQ(stops[1].color, (doc::Rgb3{0, 0, 1}));
  // Fewer than two valid stops make no ramp, so a list with one good stop also gives way to black
  // and white.
  for (const json& bad : {json(), json("stops"), json::array({json::array({0.5, "#ff0000"})})}) {
    const auto fallback = gradient_stops_from_json(bad);
    ASSERT_EQ(fallback.size(), 2u) << bad;
    EXPECT_EQ(fallback[0].color, (doc::Rgb3{0, 0, 0}));
    EXPECT_EQ(fallback[1].color, (doc::Rgb3{1, 1, 1}));
  }
  // An outside list is read no further than the engine's 64 stops.
  json many = json::array();
  for (int i = 0; i < 5000; ++i) many.push_back(json::array({0.5, "#ffffff"}));
  EXPECT_EQ(gradient_stops_from_json(many).size(), 64u);

  // The stops are out of order on purpose. 0.25 lies half way between black at 0 and red at 0.5,
  // hence a red of 0.5.
  const std::vector<doc::GradientMapStop> ramp{{1, {1, 1, 1}}, {0, {0, 0, 0}}, {0.5f, {1, 0, 0}}};
  EXPECT_EQ(gradient_sample_rgb(ramp, 0.25f), (std::array<float, 3>{0.5f, 0, 0})) << "taken in position order";
  // Outside the ends the nearest stop's colour holds; with no stops at all, the position itself is
  // the grey.
  EXPECT_EQ(gradient_sample_rgb(ramp, -1), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(gradient_sample_rgb(ramp, 2), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(gradient_sample_rgb({}, 0.3f), (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
}

TEST(GradientMapEditor, RowsPerStopAddStopInTheWidestGapAndRemovalKeepsTwo) {
  Editor empty("gradientMap");
  empty.idle();
  EXPECT_TRUE(drawn(empty, "stop-position-0") && drawn(empty, "stop-position-1"));
  EXPECT_FALSE(drawn(empty, "stop-position-2"));
  EXPECT_TRUE(drawn(empty, "add-stop") && drawn(empty, "gm-preview"));

  struct Case {
    json stops, after;
  };
  // The new stop takes the middle of the widest gap and the ramp's colour there. Between 0.2 and 1
  // that is 0.6, half way from black to white: 0.5 × 255 = 127.5, rounded to 128, or 80 in hex.
  // With gaps of 0.5 each, the second is split at 0.75.
  for (const Case& c : {
           // One valid stop shows the default pair; adding fills the middle with the colour there.
           Case{json::array({json::array({0.5, "#ff0000"})}),
                json::array({json::array({0.0, "#000000"}), json::array({0.5, "#808080"}), json::array({1.0, "#ffffff"})})},
           Case{json::array({json::array({0, "#000000"}), json::array({f32(0.2), "#000000"}), json::array({1, "#ffffff"})}),
                json::array({json::array({0.0, "#000000"}), json::array({f32(0.2), "#000000"}),
                             json::array({f32(0.6), "#808080"}), json::array({1.0, "#ffffff"})})},
           // Equal gaps: the later one.
           Case{json::array({json::array({0, "#000000"}), json::array({0.5, "#000000"}), json::array({1, "#000000"})}),
                json::array({json::array({0.0, "#000000"}), json::array({0.5, "#000000"}),
                             json::array({0.75, "#000000"}), json::array({1.0, "#000000"})})},
       }) {
    Editor e("gradientMap", json{{"stops", c.stops}});
    e.idle();
    e.click(BareFrames::middle(e.rect("add-stop")));
    // A button press has no drag to wait for, so it reports the change and its end in the same
    // frame.
    EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
    EXPECT_EQ(e.params["stops"], c.after) << c.stops;
  }

  Editor two("gradientMap");
  two.idle();
  // The two stops shown here are the defaults, not stored ones; a refused removal must not write
  // them into the parameters either.
  two.click(BareFrames::middle(two.rect("stop-remove-0")));
  EXPECT_EQ(two.params, json::object()) << "two stops are the least";
  Editor three("gradientMap", json{{"stops", json::array({json::array({0, "#000000"}), json::array({0.5, "#ff0000"}),
                                                           json::array({1, "#ffffff"})})}});
  three.idle();
  three.click(BareFrames::middle(three.rect("stop-remove-1")));
  EXPECT_EQ(three.params["stops"], json::array({json::array({0.0, "#000000"}), json::array({1.0, "#ffffff"})}));

  // 64 is also the most that is read from a list, so one more stop would be written and then
  // ignored.
  json full = json::array();
  for (int i = 0; i < 64; ++i) full.push_back(json::array({i / 63.0, "#000000"}));
  Editor most("gradientMap", json{{"stops", full}});
  // The tall window gives the 64 rows room, so the button's absence below comes from the limit and
  // not from a lack of space.
  most.frames.window = ImVec2(320, 4000);
  most.idle();
  EXPECT_TRUE(drawn(most, "stop-position-63"));
  EXPECT_FALSE(drawn(most, "add-stop")) << "64 stops take no more";
}

// Choosing a preset copies its stops into the parameters, while Custom stands for whatever stops
// are there and so has nothing to write.
TEST(GradientMapEditor, PresetsWriteTheirStopsAndTheChooserReturnsToCustom) {
  struct Case {
    size_t row;  // 0 is "Custom"
    json stops;
  };
  // Locations such as 0.4 have no exact 32-bit form, so the expected value goes through f32 to
  // match what is written; 0 and 1 need no such step.
  for (const Case& c : {Case{5, json::array({json::array({0.0, "#97461a"}), json::array({f32(0.4), "#fbd8c5"}),
                                             json::array({f32(0.7), "#6c2e16"}), json::array({1.0, "#efdbcd"})})},
                        Case{3, json::array({json::array({0.0, "#290a59"}), json::array({1.0, "#ff7c00"})})},
                        Case{2, json::array({json::array({0.0, "#336699"}), json::array({1.0, "#ff8000"})})}}) {
    Editor e("gradientMap");
    // Row 2 is made from these two colours: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, which
    // is #336699, and the 0.5 of the background rounds up to 80 in hex.
    e.context.foreground = {0.2f, 0.4f, 0.6f};
    e.context.background = {1, 0.5f, 0};
    e.idle();
    // The rows are noted under the widget's salt without its first three characters, so they are
    // cut off before pick builds the row's name.
    const std::string salt = adjust_widget_salt(e.context.id, "gm-preset").substr(3);
    pick(e, e.rect("gm-preset"), salt, c.row);
    EXPECT_EQ(e.params["stops"], c.stops) << c.row;
    EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
    const json before = e.params;
    pick(e, e.rect("gm-preset"), salt, 0);
    EXPECT_EQ(e.params, before) << "Custom changes nothing";
  }
}

TEST(GradientMapEditor, ReverseAndDitherAreTrueOnlyWhenTheyHoldTrue) {
  // The null stands for a missing key. All three values read as off, so one click has to turn each
  // of them on; a lenient reading of "yes" or 1 would turn it off.
  for (const json& stored : {json(), json("yes"), json(1)}) {
    Editor e("gradientMap", stored.is_null() ? json::object() : json{{"reverse", stored}, {"dither", stored}});
    e.idle();
    e.click(BareFrames::middle(e.rect("reverse")));
    EXPECT_EQ(e.params["reverse"], true) << stored;
    e.click(BareFrames::middle(e.rect("dither")));
    EXPECT_EQ(e.params["dither"], true) << stored;
    EXPECT_EQ(e.last, (AdjustEditResult{true, true})) << "a toggle is a finished edit";
  }
}

// ---------------------------------------------------------------- Black & White

TEST(BlackWhiteEditor, SlidersWriteWholeNumbersAndDefaultResetsTheMixOnly) {
  // 400 lies outside the slider's -200 to 300, and tint is there to show that the Default button
  // leaves it alone.
  Editor e("blackWhite", json{{"blues", 400}, {"reds", 10}, {"tint", true}});
  e.idle();
  EXPECT_EQ(e.params["blues"], 400) << "shown clamped, kept until moved";
  // The targets are fractions, so a slider that wrote its raw value would not match the rounded
  // one.
  for (const auto& [key, v] : {std::pair{"reds", 55.3f}, std::pair{"magentas", -3.6f}}) {
    const double written = click_whole(e, key, -200, 300, v);
    EXPECT_EQ(e.params[key], json(written)) << key;
    // The JSON library treats 55 and 55.0 as equal, so the stored kind of number needs a check of
    // its own.
    EXPECT_TRUE(e.params[key].is_number_float());
  }
  e.click(BareFrames::middle(e.rect("default")));
  const json defaults{{"reds", 40.0}, {"yellows", 60.0}, {"greens", 40.0}, {"cyans", 60.0}, {"blues", 20.0},
                      {"magentas", 80.0}, {"tint", true}};
  EXPECT_EQ(e.params, defaults);
}

TEST(BlackWhiteEditor, TintSwitchEnablesItsColour) {
  Editor e("blackWhite");
  e.idle();
  // Tint is still off here, so this click on the colour must open and change nothing.
  e.click(BareFrames::middle(e.rect("tintColor")));
  e.idle();
  EXPECT_EQ(e.params, json::object()) << "the colour is unusable without Tint";
  e.click(BareFrames::middle(e.rect("tint")));
  EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
  EXPECT_EQ(e.params, (json{{"tint", true}}));
  // Each missing component comes from the default by itself: 0.2 gives 33, then 0.827 × 255 is
  // about 211, or d3, and 0.702 × 255 about 179, or b3.
  EXPECT_EQ(hex_rgb(json_get_rgb(json{{"c", json::array({0.2})}}, "c", {0.882f, 0.827f, 0.702f})), "#33d3b3");
  EXPECT_EQ(hex_rgb({1, 128 / 255.0f, 0}), "#ff8000");
  // Components are held to 0..1 before they are written as hex, and NaN becomes 0.
  EXPECT_EQ(hex_rgb({-1, 2, std::nanf("")}), "#00ff00");
}

// ---------------------------------------------------------------- Photo Filter

TEST(PhotoFilterEditor, PresetsFromTheColourAndTheCustomEntryOnlyForOthers) {
  struct Case {
    json color;
    bool custom_entry;
  };
  // A missing colour reads as one of the presets, and hex digits match in either case, so of these
  // four just the last needs a Custom entry.
  for (const Case& c : {Case{json(), false}, Case{"#1dcbea", false}, Case{"#1DCBEA", false}, Case{"#123456", true}}) {
    Editor e("photoFilter", c.color.is_null() ? json::object() : json{{"color", c.color}});
    e.idle();
    const ImGuiID key = adjust_rows::state_key(e.context.id, "custom");
    // The combo's rows are noted under this key, which is built from the editor's id, so the test
    // has to build the same one to find them.
    const std::string salt = std::to_string(key) + "-filter";
    if (c.custom_entry) {
      // A colour of no preset opens on Color:, with the combo greyed: Filter: makes it usable.
      e.click(BareFrames::middle(e.rect("filter")));
      e.idle();
      EXPECT_EQ(BareFrames::rect("qv-choice." + salt + ".0").x1, 0) << "a greyed combo does not open";
      e.click(BareFrames::middle(e.rect("filter-radio")));
    }
    e.click(BareFrames::middle(e.rect("filter")));
    e.idle();
    // There are twenty presets. Alone they take rows 0 to 19; with Custom in front they move down
    // by one, so a row 20 exists only when Custom is listed.
    EXPECT_EQ(BareFrames::rect("qv-choice." + salt + ".20").x1 > 0, c.custom_entry) << c.color;
    const json unchanged = c.color.is_null() ? json::object() : json{{"color", c.color}};
    EXPECT_EQ(e.params, unchanged) << "opening writes nothing";
  }

  Editor e("photoFilter", json{{"color", "#123456"}});
  e.idle();
  // The combo is greyed while the colour matches no preset, so Filter has to be chosen before a
  // row can be picked.
  e.click(BareFrames::middle(e.rect("filter-radio")));
  const std::string salt = std::to_string(adjust_rows::state_key(e.context.id, "custom")) + "-filter";
  pick(e, e.rect("filter"), salt, 15);  // Custom, then the presets: Sepia is the fifteenth
  EXPECT_EQ(e.params["color"], "#ac7a33");
  e.click(BareFrames::middle(e.rect("filter")));
  e.idle();
  // Without Custom in front the twenty presets end at row 19 again.
  EXPECT_FALSE(BareFrames::rect("qv-choice." + salt + ".20").x1 > 0) << "Sepia matches: no Custom entry";
}

TEST(PhotoFilterEditor, DensityAndPreserveLuminosity) {
  Editor e("photoFilter", json{{"preserveLuminosity", "yes"}});
  e.idle();
  const double density = click_whole(e, "density", 0, 100, 33.4f);
  EXPECT_EQ(e.params["density"], json(density));
  // The stored "yes" is no boolean, so the box shows on and the click turns it off.
  e.click(BareFrames::middle(e.rect("preserveLuminosity")));
  EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
  EXPECT_EQ(e.params["preserveLuminosity"], false) << "a string reads as the default, true";
}

// ---------------------------------------------------------------- Color Balance

TEST(ColorBalanceEditor, OneToneAtATimeWrittenAsThreeWholeNumbers) {
  // Both lists are damaged, one too short and one with a string in it. Writing one slider must put
  // a full list of three numbers back, with 0 for what could not be read.
  Editor e("colorBalance", json{{"midtones", json::array({10})}, {"shadows", json::array({5, "x", 7})}});
  e.idle();
  const double green = click_whole(e, "midtones-1", -100, 100, 25);
  EXPECT_EQ(e.params["midtones"], json::array({10.0, green, 0.0}));

  // The tone is kept as editor state, not in the parameters, so it is set for the next frame: 0
  // shows the shadows.
  e.set_before["tone"] = 0;
  e.idle();
  const double blue = click_whole(e, "shadows-2", -100, 100, -12.5f);
  EXPECT_EQ(e.params["shadows"], json::array({5.0, 0.0, blue}));

  // Choosing a tone writes nothing; a slider then writes that tone alone.
  e.click(BareFrames::middle(e.rect("highlights")));
  const json before = e.params;
  // The tone's button changes what is shown, so it must not be reported as an edit.
  EXPECT_EQ(e.last, AdjustEditResult{});
  // A highlights list is made on the first edit, with zeros beside the moved slider; the other two
  // tones stay as they were.
  const double red = click_whole(e, "highlights-0", -100, 100, 33.6f);
  json expected = before;
  expected["highlights"] = json::array({red, 0.0, 0.0});
  EXPECT_EQ(e.params, expected);
}

TEST(ColorBalanceEditor, PreserveLuminosityIsOnUnlessItHoldsFalse) {
  // The number 0 is not the boolean false, so the box counts as on and the click writes false.
  Editor e("colorBalance", json{{"preserveLuminosity", 0}});
  e.idle();
  e.click(BareFrames::middle(e.rect("preserveLuminosity")));
  EXPECT_EQ(e.params["preserveLuminosity"], false);
}

// ---------------------------------------------------------------- Channel Mixer

TEST(ChannelMixerEditor, OutputRowsAndMonochrome) {
  Editor e("channelMixer", json{{"gray", json::array({1, 2, 3, 4})}});
  e.idle();
  const double green = click_whole(e, "red-1", -200, 200, 20);
  // Without a stored row, red starts as 100, 0, 0 and a constant of 0, which leaves the channel
  // unchanged; the moved slider replaces its own entry.
  EXPECT_EQ(e.params["red"], json::array({100.0, green, 0.0, 0.0})) << "the constant comes along";

  // Output 2 is Blue, which monochrome does not offer.
  e.set_before["output"] = 2;
  // -1 is no valid output, so the 0 found later must have been put there by the editor.
  e.left["output"] = -1;
  e.click(BareFrames::middle(e.rect("monochrome")));
  e.idle();
  EXPECT_EQ(e.params["monochrome"], true);
  // The switch writes the fixed mix 40, 40, 20, 0. It does not come from the red row, which holds
  // 100 and the clicked green at this point.
  EXPECT_EQ(e.params["gray"], json::array({40.0, 40.0, 20.0, 0.0})) << "replaced, whatever it held";
  EXPECT_EQ(e.left["output"], 0) << "Blue falls back to Gray";
  const double grey_red = click_whole(e, "gray-0", -200, 200, 55);
  EXPECT_EQ(e.params["gray"], json::array({grey_red, 40.0, 20.0, 0.0}));

  e.click(BareFrames::middle(e.rect("monochrome")));
  EXPECT_EQ(e.params["monochrome"], false);
  // Leaving monochrome removes the grey mix, so the next switch starts from the fixed one; the
  // rows of the colour outputs are kept.
  EXPECT_FALSE(e.params.contains("gray"));
  EXPECT_EQ(e.params["red"], json::array({100.0, green, 0.0, 0.0}));
}

TEST(ChannelMixerEditor, GreyMixDefaultsComeFromTheRedRow) {
  // Monochrome was stored without a grey mix, so no click wrote the fixed one and the red row
  // stands in for it. Moving one slider then stores all four numbers, three of them from that row.
  Editor e("channelMixer", json{{"monochrome", true}, {"red", json::array({30, 30, 30, 5})}});
  e.idle();
  const double constant = click_whole(e, "gray-3", -200, 200, -17);
  EXPECT_EQ(e.params["gray"], json::array({30.0, 30.0, 30.0, constant}));
  struct Case {
    float total;
    std::string text;
  };
  // The sign follows the rounded number: -0.4 rounds to 0 and shows as +0%, not -0%. A total that
  // is not finite has no number to show.
  for (const Case& c : {Case{100, "+100%"}, Case{101, "+101%"}, Case{-20, "-20%"}, Case{0, "+0%"}, Case{-0.4f, "+0%"},
                        Case{std::numeric_limits<float>::infinity(), "--%"}})
    EXPECT_EQ(adjust_rows::signed_percent_text(c.total), c.text) << c.total;
}

// ---------------------------------------------------------------- Hue/Saturation

TEST(HueSaturationEditor, RangesGetTheirObjectWhenShownAndKeepOtherKeys) {
  // Both stored values are traps: a hue of 250 is beyond the slider's 180, and the reds hold keys
  // that an edit of the saturation must carry over.
  Editor e("hueSaturation", json{{"hue", 250}, {"reds", {{"hue", 10}, {"range", {-50, -20, 20, 50}}}}});
  e.idle();
  EXPECT_EQ(e.params["hue"], 250) << "shown clamped, written only when moved";
  e.set_before["hue-range"] = 1;
  e.idle();
  const double saturation = click_whole(e, "reds-saturation", -100, 100, 30);
  EXPECT_EQ(e.params["reds"], (json{{"hue", 10}, {"range", {-50, -20, 20, 50}}, {"saturation", saturation}}));

  // Range 2 has no object yet. Drawing it adds an empty one, which sets it apart from Master,
  // whose values sit at the top level.
  e.set_before["hue-range"] = 2;
  e.idle();
  EXPECT_EQ(e.params["yellows"], json::object());
  EXPECT_EQ(e.last, AdjustEditResult{}) << "adding the empty range is not an edit";
  const double hue = click_whole(e, "yellows-hue", -180, 180, 12.4f);
  EXPECT_EQ(e.params["yellows"], (json{{"hue", hue}}));
}

TEST(HueSaturationEditor, ColorizeReexpressesTheMasterHue) {
  struct Case {
    json before, after;
  };
  // Colorize counts its hue from 0 to 360, so -30 becomes 330 and, switched off again, 270 becomes
  // -90. Switching on also lifts the saturation to at least 25: 10 is raised and 60 stays.
  // Switching off leaves the saturation of 5 as it is.
  for (const Case& c : {
           Case{{{"hue", -30}, {"saturation", 10}}, {{"colorize", true}, {"hue", 330.0}, {"saturation", 25.0}}},
           Case{{{"hue", -30}, {"saturation", 60}}, {{"colorize", true}, {"hue", 330.0}, {"saturation", 60.0}}},
           Case{{}, {{"colorize", true}, {"hue", 0.0}, {"saturation", 25.0}}},
           Case{{{"colorize", true}, {"hue", 270}, {"saturation", 5}}, {{"colorize", false}, {"hue", -90.0}, {"saturation", 5}}},
       }) {
    // The empty braces give a null value, which is replaced by an empty object, as the editor
    // starts with.
    Editor e("hueSaturation", c.before.is_null() ? json::object() : c.before);
    e.idle();
    e.click(BareFrames::middle(e.rect("colorize")));
    EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
    EXPECT_EQ(e.params, c.after) << c.before;
    if (c.after["colorize"] == true) {
      // Colorizing shows Master only: a stored range falls back to it and adds no range object.
      e.set_before["hue-range"] = 3;
      // The -1 is overwritten by what the frame leaves behind, so the 0 below shows that range 3
      // really fell back to Master.
      e.left["hue-range"] = -1;
      e.idle();
      EXPECT_EQ(e.left["hue-range"], 0);
      EXPECT_EQ(e.params, c.after);
    }
  }
}

TEST(HueSaturationBar, HandleRulesAndReadout) {
  // The two inner limits lie 15 degrees from the range's centre and the outer ones 45, here around
  // 0 and below around 300. Limits may be negative, so a range that spans 0 stays in rising order.
  const std::array<float, 4> reds = hue_range_defaults(1);
  EXPECT_EQ(reds, (std::array<float, 4>{-45, -15, 15, 45}));
  EXPECT_EQ(hue_range_defaults(6), (std::array<float, 4>{255, 285, 315, 345}));
  struct Case {
    std::array<float, 4> limits;
    int handle;
    float t;
    std::array<float, 4> after;
  };
  // A position on the bar is turned by 360 where needed to suit its handle: 200 becomes -160 for
  // handle 0 and 350 becomes -10 for handle 1. The neighbours then stop it, so handle 2 dragged to
  // 100 ends at 45.
  for (const Case& c : {
           Case{reds, 3, 300, {-45, -15, 15, 300}},
           Case{reds, 3, 320, {-45, -15, 15, 15}},  // past r0 + 360: raised to r2
           Case{reds, 0, 200, {-160, -15, 15, 45}},
           Case{reds, 1, 350, {-45, -10, 15, 45}},
           Case{reds, 2, 100, {-45, -15, 45, 45}},
           // Crossed limits (313 .. 135 for handle 3) leave the handle where it was.
           Case{{-224, -200, 313, 320}, 3, 100, {-224, -200, 313, 320}},
           Case{{10, 50, 5, 60}, 1, 40, {10, 50, 5, 60}},
       })
    EXPECT_EQ(drag_hue_limit(c.limits, c.handle, c.t), c.after) << c.handle << " to " << c.t;
  // The text shows angles from 0 to 360: -45 reads as 315 and -15 as 345.
  EXPECT_EQ(hue_range_readout(reds), "315\u00b0 / 345\u00b0  \u00b7  15\u00b0 \\ 45\u00b0");

  // The entries are 10 degrees apart, so number 3 is 30 degrees, where green is half of red.
  // Encoded for sRGB 0.5 becomes 188, while the output bar below scales it straight to 128; entry
  // 36 is red again after the full circle.
  EXPECT_EQ(hue_bar_input_colours()[3], (Rgba8{255, 188, 0, 255})) << "sRGB-encoded";
  EXPECT_EQ(hue_bar_input_colours()[36], (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(hue_bar_output_colours(json::object())[3], (Rgba8{255, 128, 0, 255})) << "the channels as they are";
  EXPECT_EQ(hue_bar_output_colours(json{{"hue", "bad"}})[3], (Rgba8{255, 128, 0, 255})) << "the defaults";
  const Rgba8 shifted = hue_bar_output_colours(json{{"hue", 180}})[0];
  EXPECT_EQ(shifted, (Rgba8{0, 255, 255, 255})) << "red turned half way round";
}

TEST(HueSaturationBar, AHandleDragWritesTheRangeAndCommitsWhenLetGo) {
  Editor e("hueSaturation");
  e.set_before["hue-range"] = 1;
  e.idle();
  const RectF bar = e.rect("hue-bar");
  ASSERT_FLOAT_EQ(bar.y1 - bar.y0, 40);
  const float w = bar.x1 - bar.x0;
  const float cy = (bar.y0 + bar.y1) / 2;
  // The handle for -15 is drawn at 345 degrees. Both points are floored to whole pixels, so the
  // angle the editor reads can be worked out from the same x.
  const ImVec2 r1(std::floor(bar.x0 + w * 345 / 360) + 0.0f, cy);
  const ImVec2 to(std::floor(bar.x0 + w * 350 / 360) + 1.0f, cy);
  // The angle is worked back from the pointer's place, since the whole pixel may not lie at
  // exactly 350 degrees.
  const float t = 360.0f * (to.x - bar.x0) / w;
  const auto flags = e.drag(r1, {to, to});
  // There is one result per frame: the press, the move, a frame in the same place and the release.
  ASSERT_EQ(flags.size(), 4u);
  EXPECT_EQ(flags[1], (AdjustEditResult{true, false}));
  EXPECT_FALSE(flags[2].changed) << "a pointer held still writes nothing";
  EXPECT_EQ(flags[3], (AdjustEditResult{false, true})) << "letting go finishes the edit";
  const std::array<float, 4> expected = drag_hue_limit(hue_range_defaults(1), 1, t);
  // The dragged limit is written as a whole number of degrees, and the other three come along as
  // numbers from the defaults.
  EXPECT_EQ(e.params["reds"]["range"], json::array({-45.0, std::round(expected[1]), 15.0, 45.0}));

  // A press 10 points or more from every handle drags nothing, and its release commits nothing.
  Editor far("hueSaturation");
  far.set_before["hue-range"] = 1;
  far.idle();
  // 180 degrees is far from the handles of the reds, which sit at 315, 345, 15 and 45.
  const auto none = far.drag(ImVec2(std::floor(bar.x0 + w * 180 / 360), cy), {ImVec2(bar.x0 + 20, cy)});
  // The empty object comes from showing the range, not from the drag.
  EXPECT_EQ(far.params, (json{{"reds", json::object()}}));
  EXPECT_EQ(none.back(), AdjustEditResult{});
  // On Master the bar takes no drag.
  Editor master("hueSaturation");
  master.idle();
  master.drag(ImVec2(bar.x0 + 5, cy), {ImVec2(bar.x0 + 100, cy)});
  EXPECT_EQ(master.params, json::object());
}

// ---------------------------------------------------------------- Selective Color

TEST(SelectiveColorEditor, TheChosenRangesInksAndTheMethod) {
  // The blues hold a string in place of their four inks, while the reds are sound and must not be
  // rewritten when another range is edited.
  Editor e("selectiveColor", json{{"method", "relative"}, {"reds", json::array({1, 2, 3, 4})}, {"blues", "bad"}});
  // Index 4 shows the blues.
  e.set_before["selc-range"] = 4;
  e.idle();
  const double cyan = click_whole(e, "blues-0", -100, 100, 37.6f);
  EXPECT_EQ(e.params["blues"], json::array({cyan, 0.0, 0.0, 0.0})) << "a malformed range becomes four numbers";
  EXPECT_EQ(e.params["reds"], json::array({1, 2, 3, 4}));
  // The stored method is chosen once more first, which must leave it alone, before the other one
  // is picked.
  e.click(BareFrames::middle(e.rect("relative")));
  EXPECT_EQ(e.params["method"], "relative");
  e.click(BareFrames::middle(e.rect("absolute")));
  EXPECT_EQ(e.last, (AdjustEditResult{true, true}));
  EXPECT_EQ(e.params["method"], "absolute");
}

// ---------------------------------------------------------------- Color Lookup

TEST(ColorLookupEditor, TheCurrentLookFromTheTablesName) {
  using Table = AdjustEditorContext::LookupTable;
  // The look is not stored: it is found by comparing the loaded table's name with the names of the
  // built-in looks. With no table it is "none", and a name that is not among them is "custom".
  EXPECT_EQ(lut_current_look(Table{}), "none");
  EXPECT_EQ(lut_current_look(Table{true, "Teal & Orange", 33}), "tealOrange");
  EXPECT_EQ(lut_current_look(Table{true, "teal & orange", 33}), "custom") << "names compare with case";
  EXPECT_EQ(lut_current_look(Table{true, "film.cube", 17}), "custom");
}

// Each choice leaves exactly the one key it changed, as one finished edit.
TEST(ColorLookupEditor, EachChoiceIsOneRequestOfOneKey) {
  // This editor answers a choice with a request, so afterwards params hold the changed key alone,
  // without the stored ones. Where nothing is sent, they still equal stored, and that is how the
  // two outcomes are told apart.
  const json stored{{"interpolation", "trilinear"}, {"dither", false}};
  Editor e("colorLookup", stored);
  // The layer's number is part of the names its rows are noted under, "clrl-7" here.
  e.context.layer = 7;
  e.idle();
  e.click(BareFrames::middle(e.rect("trilinear")));
  EXPECT_EQ(e.params, stored) << "the chosen interpolation again sends nothing";
  pick(e, e.rect("look"), "clrl-7", 0);
  EXPECT_EQ(e.params, stored) << "no table, and Load 3D LUT… again";

  struct Case {
    std::string part;
    json request;
  };
  for (const Case& c : {Case{"tetrahedral", {{"tetrahedral", true}}}, Case{"dither", {{"dither", true}}}}) {
    Editor one("colorLookup", stored);
    one.idle();
    one.click(BareFrames::middle(one.rect(c.part)));
    EXPECT_EQ(one.last, (AdjustEditResult{true, true})) << c.part;
    EXPECT_EQ(one.params, c.request);
  }
  // The light themes draw Dither as a switch with its label after it: the place named is the switch's.
  {
    // The palette is shared by the whole program, so it is saved and put back before the check;
    // otherwise later tests would be drawn in the light theme.
    const ThemePalette saved = theme_palette();
    set_theme_palette(palette_for_theme(kThemeClassic));
    Editor light("colorLookup", stored);
    light.idle();
    light.click(BareFrames::middle(light.rect("dither")));
    set_theme_palette(saved);
    EXPECT_EQ(light.params, (json{{"dither", true}}));
  }
  Editor look("colorLookup", stored);
  look.context.layer = 7;
  look.idle();
  // Row 0 is the entry for loading a file, so the built-in looks start at row 1.
  pick(look, look.rect("look"), "clrl-7", 3);
  EXPECT_EQ(look.params, (json{{"lut", "tealOrange"}}));

  // A custom table is listed last, with its size, and picking it again sends nothing.
  Editor custom("colorLookup", stored);
  custom.context.layer = 8;
  custom.context.lookup = {true, "film.cube", 33};
  custom.idle();
  // The custom table comes after rows 0 to 8, so it is row 9.
  pick(custom, custom.rect("look"), "clrl-8", 9);
  EXPECT_EQ(custom.params, stored);
}

// Types `text` into the field noted as `part` of the editor, then clicks Load.
void type_and_load(Editor& e, std::string_view text) {
  // The click gives the field the focus; without it the typed characters would go nowhere.
  e.click(BareFrames::middle(e.rect("path")));
  // Every editor has a toolkit context of its own and GetIO answers for the current one, so the
  // right context is set before the text is queued.
  ImGui::SetCurrentContext(e.frames.ctx);
  // The call needs a text that ends in a zero byte, which a string_view does not promise, hence
  // the copy.
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  // The queued characters reach the field in the next frame, which has to pass before Load is
  // clicked.
  e.idle();
  e.click(BareFrames::middle(e.rect("load")));
}

TEST(ColorLookupEditor, LoadSendsTheTypedPathWithoutItsSpaces) {
  Editor spaces("colorLookup");
  spaces.context.layer = 21;
  spaces.idle();
  // Nothing is left of a path made of spaces, so Load sends no request.
  type_and_load(spaces, "   ");
  EXPECT_EQ(spaces.params, json::object());

  Editor path("colorLookup");
  path.context.layer = 22;
  path.idle();
  // The end holds U+3000, the wide ideographic space of three bytes in UTF-8, so trimming by
  // single ASCII characters would leave it on the path.
  type_and_load(path, " /looks/film.cube\u3000");
  EXPECT_EQ(path.params, (json{{"file", "/looks/film.cube"}}));
  // Another layer's field has a path of its own.
  Editor other("colorLookup");
  // The tests use a different layer for each editor because the typed text is kept per layer; this
  // one must not find the path typed for layer 22.
  other.context.layer = 23;
  other.idle();
  other.click(BareFrames::middle(other.rect("load")));
  EXPECT_EQ(other.params, json::object());
}

}  // namespace
}  // namespace qv::ui::colour_editors_test
