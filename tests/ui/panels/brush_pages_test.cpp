// The Brush Settings pages and their rows: the rules that turn a shown value into a stored one, the
// texture swatch's key and picture, and the pages drawn frame by frame in the window through the shell
// without a renderer, clicked as a pointer would, with the brush patch each change sends.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_page_rows.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"

namespace qv::ui::brush_pages_test {
namespace {

using nlohmann::json;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BrushPageRules, ShownValuesBecomeStoredOnes) {
  struct Case {
    const char* what;
    float got, want;
  };
  const Case cases[] = {
      {"contrast -25", contrast_stored(-25), -0.5f},
      {"contrast 50", contrast_stored(50), 0.5f},
      {"contrast -50", contrast_stored(-50), -1},
      {"contrast typed past its range", contrast_stored(400), 1},
      {"contrast shown for -0.5", contrast_shown(-0.5f), -25},
      {"contrast shown for 0.37", contrast_shown(0.37f), 37},
      {"tilt 50 %", tilt_stored(50), 45},
      {"tilt -100 %", tilt_stored(-100), -90},
      {"tilt shown for 90 degrees", tilt_shown(90), 100},
      {"tilt shown for -45 degrees", tilt_shown(-45), -50},
      {"percent 37.4 in 0..1", percent_stored(37.4f, 0, 1), 0.37f},
      {"spacing 1000 % in 0.01..10", percent_stored(1000, 0.01f, 10), 10},
      {"spacing 0 % kept at 0.01", percent_stored(0, 0.01f, 10), 0.01f},
      {"purity -100 %", percent_stored(-100, -1, 1), -1},
      {"percent of no number", percent_stored(kNaN, 0, 1), 0},
      {"an imported 1.5 shows 150", percent_shown(1.5f), 150},
      {"count 3.6", whole_stored(3.6f, 1, 16), 4},
      {"count 0", whole_stored(0, 1, 16), 1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.got, c.want) << c.what;

  EXPECT_EQ(stored_fade_steps(0, 25), 1u);
  EXPECT_EQ(stored_fade_steps(123456, 25), 9999u);
  EXPECT_EQ(stored_fade_steps(2.5f, 25), 3u);
  EXPECT_EQ(stored_fade_steps(kNaN, 25), 25u);

  // The control boxes list Off to Rotation, all eight where directions apply or one is already chosen.
  EXPECT_EQ(dynamic_control_list_length("off", false), 6u);
  EXPECT_EQ(dynamic_control_list_length("penPressure", false), 6u);
  EXPECT_EQ(dynamic_control_list_length("initialDirection", false), 8u);
  EXPECT_EQ(dynamic_control_list_length("direction", false), 8u);
  EXPECT_EQ(dynamic_control_list_length("off", true), 8u);
  EXPECT_EQ(dynamic_control_list_length("sideways", false), 6u);
  EXPECT_EQ(dynamic_control_value("stylusWheel"), DynamicControl::StylusWheel);
  EXPECT_FALSE(dynamic_control_value("Pen Pressure"));
  EXPECT_EQ(brush_mode_index("linearHeight"), 8u);
  EXPECT_EQ(brush_mode_index("height"), 9u);
  EXPECT_FALSE(brush_mode_index("screen"));
}

paint::Texture texture_with_tile(uint32_t w, uint32_t h, std::vector<uint16_t> samples) {
  paint::Texture t;
  t.pattern.tile = std::make_shared<const paint::GrayTile>(paint::GrayTile{w, h, std::move(samples)});
  return t;
}
uint8_t grey(const PreviewImage& image, uint32_t x, uint32_t y) { return image.rgba[(size_t{y} * image.width + x) * 4]; }

TEST(TextureSwatch, ThePictureRepeatsThePatternWithBrightnessContrastAndInvert) {
  // A 2 × 1 tile repeats one pattern pixel a swatch pixel from the top-left corner.
  paint::Texture t = texture_with_tile(2, 1, {0, 65535});
  PreviewImage image = texture_swatch_image(t);
  ASSERT_EQ(image.width, 56u);
  ASSERT_EQ(image.rgba.size(), 56u * 56 * 4);
  EXPECT_EQ(grey(image, 0, 0), 0);
  EXPECT_EQ(grey(image, 1, 0), 255);
  EXPECT_EQ(grey(image, 54, 30), 0);
  EXPECT_EQ(grey(image, 55, 55), 255);
  EXPECT_EQ(image.rgba[3], 255);

  struct Case {
    const char* what;
    float brightness, contrast;
    bool invert;
    uint8_t dark, light;  // what the tile's 0 and 1 samples become
  };
  for (const Case& c : {Case{"brightness 1", 1, 0, false, 255, 255}, Case{"brightness -1", -1, 0, false, 0, 0},
                        Case{"brightness 1 inverted", 1, 0, true, 0, 0}, Case{"contrast -1 flattens", 0.25f, -1, false, 191, 191},
                        Case{"out of range read as 1", 7, -9, false, 255, 255}, Case{"inverted", 0, 0, true, 255, 0}}) {
    t.brightness = c.brightness;
    t.contrast = c.contrast;
    t.invert = c.invert;
    image = texture_swatch_image(t);
    EXPECT_EQ(grey(image, 0, 0), c.dark) << c.what;
    EXPECT_EQ(grey(image, 1, 0), c.light) << c.what;
  }
  // A tile whose samples do not fill it is mid grey, not what lies past its samples.
  EXPECT_EQ(grey(texture_swatch_image(texture_with_tile(9, 9, {1})), 20, 20), 128);
  EXPECT_EQ(grey(texture_swatch_image(texture_with_tile(0, 4, {})), 0, 0), 128);
  // The generator makes nothing smaller than 8: a size of 2 shows as 8 does.
  paint::Texture small, eight;
  small.pattern.procedural.size = 2;
  eight.pattern.procedural.size = 8;
  EXPECT_EQ(texture_swatch_image(small).rgba, texture_swatch_image(eight).rgba);
}

TEST(TextureSwatch, TheKeyFollowsWhatThePictureShowsAndNothingElse) {
  paint::Texture t;
  const std::string first = texture_swatch_key(t);
  EXPECT_EQ(first, "[[2,128,1,0],false,0,0]");
  // Scale, depth and mode do not change the picture, nor its key.
  t.scale = 4;
  t.depth = 0.2f;
  t.mode = "darken";
  t.each_tip = true;
  EXPECT_EQ(texture_swatch_key(t), first);
  const auto differs = [&](auto change) {
    paint::Texture c = t;
    change(c);
    return texture_swatch_hash(texture_swatch_key(c)) != texture_swatch_hash(first);
  };
  EXPECT_TRUE(differs([](paint::Texture& c) { c.invert = true; }));
  EXPECT_TRUE(differs([](paint::Texture& c) { c.brightness = 0.1f; }));
  EXPECT_TRUE(differs([](paint::Texture& c) { c.contrast = -0.5f; }));
  EXPECT_TRUE(differs([](paint::Texture& c) { c.pattern.procedural.seed = 2; }));
  EXPECT_TRUE(differs([](paint::Texture& c) { c.pattern.procedural.size = 129; }));
  EXPECT_TRUE(differs([](paint::Texture& c) { c.pattern.procedural.style = "dots"; }));
  t.invert = true;
  t.invert = false;
  EXPECT_EQ(texture_swatch_key(t), first) << "Invert twice is the first key again";
  // A tile's key holds its sides, its sample count and a sum of spread samples.
  EXPECT_EQ(texture_swatch_key(texture_with_tile(2, 1, {3, 4})), "[[2,1,2,7],false,0,0]");
  t.brightness = kNaN;
  EXPECT_EQ(texture_swatch_key(t), "[[2,128,1,0],false,null,0]");
}

// ---------------------------------------------------------------- the pages in the window

std::unique_ptr<AppState> app() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

// The Brush Settings window open on one section, with clicks at given points of its rows.
struct Pages {
  testing::HeadlessFrames h{app()};
  AppState& s = *h.state;
  paint::BrushSettings& brush = s.engine.tool_settings.settings;

  explicit Pages(uint8_t section) {
    s.ui.panels.brush_settings = true;
    show(section);
  }
  void show(uint8_t section) {
    s.ui.brush_section = section;
    h.frame();
    h.frame();
  }
  CanvasRect rect(const std::string& id) const {
    const auto it = s.widget_rects.find(id);
    return it == s.widget_rects.end() ? CanvasRect{} : it->second;
  }
  bool drawn(const std::string& id) const { return s.widget_rects.contains(id); }
  void click_at(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    for (bool down : {false, true, false}) {
      io.MouseDown[0] = down;
      h.frame();
    }
    io.MousePos = ImVec2(-100, -100);
    h.frame();
  }
  void click(const std::string& id) {
    const CanvasRect r = rect(id);
    ASSERT_GT(r.width(), 0) << id << " not drawn";
    click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A click on the slider of `row` nearest where it shows `value` of a track from `lo` to `hi`; the
  // toolkit reads the pointer in whole points, so the value the slider takes there is handed back.
  float slide(const std::string& row, float value, float lo, float hi) {
    const CanvasRect r = rect("qv-brush-row:" + row);
    EXPECT_GT(r.width(), 0) << row << " not drawn";
    const float left = r.left + 7, right = r.right - 7;
    const float x = std::round(left + (value - lo) / (hi - lo) * (right - left));
    click_at(x + 0.25f, (r.top + r.bottom) / 2);
    return lo + (x - left) / (right - left) * (hi - lo);
  }
  // Scrolls the page's area to its end, for the rows under its 450 points.
  void scroll_page_down() {
    const CanvasRect page = rect("qv-brush-section-page");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(page.left + 20, (page.top + page.bottom) / 2);
    for (int i = 0; i < 4; ++i) {
      io.MouseWheel = -10;
      h.frame();
    }
    io.MousePos = ImVec2(-100, -100);
    h.frame();
  }
  size_t sent() const {
    size_t n = 0;
    for (const auto& e : s.engine.command_log) n += e.id == "tools.setBrush";
    return n;
  }
  json last_patch() const {
    for (auto it = s.engine.command_log.rbegin(); it != s.engine.command_log.rend(); ++it)
      if (it->id == "tools.setBrush") return it->params.value("brush", json());
    return json();
  }
  // The rows of the open list of the box `salt`.
  size_t listed(const std::string& salt) const {
    size_t n = 0;
    while (drawn("qv-choice." + salt + "." + std::to_string(n))) ++n;
    return n;
  }
};

TEST(BrushPagesFrames, TextureContrastAndBrightnessStoreTheirScaledValues) {
  Pages p(3);
  p.brush.texture.enabled = true;
  p.h.frame();
  const size_t sent = p.sent();
  p.slide("Contrast", -25, -50, 100);
  EXPECT_FLOAT_EQ(p.brush.texture.contrast, -0.5f);
  EXPECT_EQ(p.last_patch(), (json{{"texture", {{"contrast", -0.5}}}}));
  p.slide("Contrast", 50, -50, 100);
  EXPECT_FLOAT_EQ(p.brush.texture.contrast, 0.5f);
  p.slide("Brightness", 75, -150, 150);
  EXPECT_FLOAT_EQ(p.brush.texture.brightness, 0.5f);
  EXPECT_EQ(p.sent(), sent + 3) << "one step a click";
  // The pattern's size is a whole number of pixels while the pattern is procedural, absent for a tile.
  const float size = p.slide("Pattern Size", 100.4f, 16, 1024);
  EXPECT_EQ(p.brush.texture.pattern.procedural.size, static_cast<uint32_t>(std::round(size)));
  p.brush.texture.pattern.tile = std::make_shared<const paint::GrayTile>(paint::GrayTile{1, 1, {7}});
  p.h.frame();
  p.h.frame();
  EXPECT_FALSE(p.drawn("qv-brush-row:Pattern Size"));
  EXPECT_TRUE(p.drawn("qv-brush-texture-swatch"));
}

TEST(BrushPagesFrames, ASwitchedOffPageAndTheDisabledRowsTakeNoClicks) {
  Pages p(3);
  p.brush.texture.enabled = false;
  p.h.frame();
  const size_t sent = p.sent();
  p.slide("Contrast", -25, -50, 100);
  EXPECT_EQ(p.brush.texture.contrast, 0);
  EXPECT_EQ(p.sent(), sent);

  // The tip page: Spacing is visible and greyed while its box is off; Hardness while the tip is sampled,
  // which also brings the "Restore original size" button.
  p.brush.spacing_enabled = false;
  p.show(0);
  ASSERT_TRUE(p.drawn("qv-brush-row:Spacing"));
  p.slide("Spacing", 500, 1, 1000);
  EXPECT_FLOAT_EQ(p.brush.spacing, 0.1f);
  p.click("qv-brush-check:Spacing");
  EXPECT_TRUE(p.brush.spacing_enabled);
  const float spacing = p.slide("Spacing", 500, 1, 1000);
  EXPECT_FLOAT_EQ(p.brush.spacing, std::round(spacing) / 100) << "whole percents";
  p.slide("Hardness", 40, 0, 100);
  EXPECT_FLOAT_EQ(p.brush.hardness, 0.4f);
  EXPECT_FALSE(p.drawn("qv-brush-tip-size-restore")) << "the round tip has no original size";
  p.brush.tip.sampled = std::make_shared<const paint::GrayTile>(paint::GrayTile{30, 60, std::vector<uint16_t>(1800, 9)});
  p.brush.size = 10;
  p.h.frame();
  p.h.frame();
  p.slide("Hardness", 90, 0, 100);
  EXPECT_FLOAT_EQ(p.brush.hardness, 0.4f);
  p.click("qv-brush-tip-size-restore");
  EXPECT_EQ(p.brush.size, 60) << "the sampled tip's larger side";
}

TEST(BrushPagesFrames, TheLogSizeSliderStartsAtOneAndTheFlipRowsEditTheirOwnFields) {
  Pages p(0);
  p.brush.size = 0;
  p.h.frame();
  const CanvasRect slider = p.rect("qv-brush-tip-size-slider");
  ASSERT_GT(slider.width(), 0);
  p.click_at(slider.left + 8.25f, (slider.top + slider.bottom) / 2);
  EXPECT_EQ(p.brush.size, 1) << "the slider's start is ln 1; a change stores at least 1";
  p.click_at(slider.right - 7, (slider.top + slider.bottom) / 2);
  EXPECT_EQ(p.brush.size, 5000);

  p.click("qv-brush-check:Flip X");
  EXPECT_TRUE(p.brush.flip_x);
  EXPECT_FALSE(p.brush.shape_dynamics.flip_x_jitter);
  EXPECT_EQ(p.last_patch(), (json{{"flipX", true}}));
  p.brush.shape_dynamics.enabled = true;
  p.show(1);
  p.scroll_page_down();
  p.click("qv-brush-check:Flip X Jitter");
  EXPECT_TRUE(p.brush.shape_dynamics.flip_x_jitter);
  EXPECT_TRUE(p.brush.flip_x) << "the tip's own flip is untouched";
  EXPECT_EQ(p.last_patch(), (json{{"shapeDynamics", {{"flipXJitter", true}}}}));
}

TEST(BrushPagesFrames, ControlBoxesListTheirEntriesAndFadeShowsItsSteps) {
  Pages p(1);
  p.brush.shape_dynamics.enabled = true;
  p.brush.shape_dynamics.size.control = "initialDirection";
  p.h.frame();
  p.click("qv-brush-size-ctl");
  EXPECT_EQ(p.listed("brush-size-ctl"), 8u) << "the chosen direction stays listed";
  p.click("qv-choice.brush-size-ctl.2");
  EXPECT_EQ(p.brush.shape_dynamics.size.control, "penPressure");
  EXPECT_EQ(p.last_patch(), (json{{"shapeDynamics", {{"size", {{"control", "penPressure"}}}}}}));
  p.click("qv-brush-size-ctl");
  EXPECT_EQ(p.listed("brush-size-ctl"), 6u);
  p.click("qv-brush-size-ctl");  // closes it
  p.click("qv-brush-angle-ctl");
  EXPECT_EQ(p.listed("brush-angle-ctl"), 8u) << "the angle may follow the stroke's direction";
  p.click("qv-brush-angle-ctl");

  // "Fade steps" stands beside the box only while the control is Fade; leaving Fade keeps the steps.
  EXPECT_FALSE(p.drawn("qv-brush-size-ctl-fade"));
  p.brush.shape_dynamics.size.control = "fade";
  p.brush.shape_dynamics.size.fade_steps = 40;
  p.h.frame();
  p.h.frame();
  EXPECT_TRUE(p.drawn("qv-brush-size-ctl-fade"));
  p.click("qv-brush-size-ctl");
  p.click("qv-choice.brush-size-ctl.0");
  EXPECT_EQ(p.brush.shape_dynamics.size.control, "off");
  EXPECT_EQ(p.brush.shape_dynamics.size.fade_steps, 40u);
  EXPECT_FALSE(p.drawn("qv-brush-size-ctl-fade"));

  // "Tilt Scale" takes clicks only while the pen's tilt drives the size.
  p.slide("Tilt Scale", 150, 0, 200);
  EXPECT_EQ(p.brush.shape_dynamics.tilt_scale, 0);
  p.brush.shape_dynamics.size.control = "penTilt";
  p.h.frame();
  p.slide("Tilt Scale", 150, 0, 200);
  EXPECT_FLOAT_EQ(p.brush.shape_dynamics.tilt_scale, 1.5f);
}

// The Transfer page's four "Minimum" rows are four controls, each over its own jitter's minimum.
TEST(BrushPagesFrames, RowsOfOneLabelInSeveralBlocksEditTheirOwnFields) {
  Pages p(6);
  p.brush.transfer.enabled = true;
  p.h.frame();
  ASSERT_TRUE(p.drawn("qv-brush-row:Opacity Jitter/Minimum"));
  const float shown = p.slide("Flow Jitter/Minimum", 50, 0, 100);
  EXPECT_FLOAT_EQ(p.brush.transfer.flow.minimum, std::round(shown) / 100);
  EXPECT_EQ(p.brush.transfer.opacity.minimum, 0);
  EXPECT_EQ(p.brush.transfer.wetness.minimum, 0);
  EXPECT_EQ(p.brush.transfer.mix.minimum, 0);
  EXPECT_EQ(p.last_patch().dump(), json({{"transfer", {{"flow", {{"minimum", p.brush.transfer.flow.minimum}}}}}}).dump());
}

TEST(BrushPagesFrames, CountsPoseAndTheModeBoxStoreWhatTheyShow) {
  Pages p(2);
  p.brush.scattering.enabled = true;
  p.h.frame();
  p.slide("Count", 3.6f, 1, 16);
  EXPECT_EQ(p.brush.scattering.count, 4u);
  EXPECT_EQ(p.last_patch(), (json{{"scattering", {{"count", 4}}}}));
  const float scatter = p.slide("Scatter", 250, 0, 1000);
  EXPECT_FLOAT_EQ(p.brush.scattering.scatter.jitter, std::round(scatter) / 100) << "0…1000 % stored as 0…10";

  p.brush.pose.enabled = true;
  p.show(7);
  p.slide("Tilt X", 50, -100, 100);
  EXPECT_FLOAT_EQ(p.brush.pose.tilt_x, 45);
  const float rotation = p.slide("Rotation", 90.4f, 0, 360);
  EXPECT_FLOAT_EQ(p.brush.pose.rotation, std::round(rotation)) << "whole degrees";

  p.brush.dual_brush.enabled = true;
  p.show(4);
  p.click("qv-brush-dual-mode");
  EXPECT_EQ(p.listed("brush-dual-mode"), 10u);
  p.click("qv-choice.brush-dual-mode.8");
  EXPECT_EQ(p.brush.dual_brush.mode, "linearHeight");
  EXPECT_EQ(p.last_patch(), (json{{"dualBrush", {{"mode", "linearHeight"}}}}));

  // A value out of its row's range, as an imported preset may hold, is left alone until its row is
  // changed.
  const size_t sent = p.sent();
  p.brush.dual_brush.scatter = 40;
  p.h.frame();
  p.h.frame();
  EXPECT_EQ(p.sent(), sent);
  EXPECT_EQ(p.brush.dual_brush.scatter, 40);
  // Page indices past the last show the last page, and no row of another.
  p.show(200);
  EXPECT_FALSE(p.drawn("qv-brush-row:Spacing"));
  EXPECT_TRUE(p.drawn("qv-brush-section-page"));
}

}  // namespace
}  // namespace qv::ui::brush_pages_test
