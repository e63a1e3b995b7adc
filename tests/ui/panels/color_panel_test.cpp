// The Color panel: its colour arithmetic, and both layouts drawn in a bare toolkit context over an
// editor's foreground colour, clicked as a pointer would.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "support/ui_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/color/color.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_table.hpp"

namespace qv::ui::color_panel_test {
namespace {

using testing::BareFrames;
using Color = std::array<float, 4>;

TEST(ColorArithmetic, BytesHsbAndHex) {
  EXPECT_EQ(color_bytes({0.5f, -1.0f, 2.0f, 1}), (Rgb8{128, 0, 255}));
  EXPECT_EQ(color_bytes({NAN, 0.999f, 0.0019f, 1}), (Rgb8{0, 255, 0}));
  // Every byte triple of a coarse grid survives the way to HSB and back.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        const Rgb8 bytes{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        const Color c{r / 255.0f, g / 255.0f, b / 255.0f, 1};
        EXPECT_EQ(hsb_to_bytes(hsb_from_color(c)), bytes) << r << " " << g << " " << b;
      }
  // Over linear light: mid grey's value is its decoded level, not 0.5.
  const HsbValue grey = hsb_from_color({0.5f, 0.5f, 0.5f, 0.25f});
  EXPECT_NEAR(grey.v, 0.2158605f, 1e-5);
  EXPECT_EQ(grey.s, 0.0f);
  EXPECT_EQ(grey.a, 0.25f);
  EXPECT_EQ(hex_text({0x1e, 0x90, 0xff}), "#1E90FF");
  EXPECT_EQ(hex_text({0, 0, 0}), "#000000");
}

TEST(ColorSliders, TheStartValueIsTheRememberedOneWhileItStillGivesTheForeground) {
  const HsbValue remembered{200.0f / 360, 0.5f, 0, 1};  // black with a hue
  EXPECT_EQ(slider_start_value(remembered, {0, 0, 0, 1}), remembered);
  // A foreground picked elsewhere: its own value.
  const Color red{1, 0, 0, 1};
  EXPECT_EQ(slider_start_value(remembered, red), hsb_from_color(red));
  EXPECT_EQ(slider_start_value(std::nullopt, red), hsb_from_color(red));
}

// The slider layout over an editor's colours.
struct SliderFrames {
  BareFrames h{ImVec2(300, 400)};
  std::unique_ptr<AppState> s = testing::editor();
  SliderFrames() {
    const ThemePalette saved = theme_palette();
    ThemePalette studio = saved;
    studio.index = 2;
    set_theme_palette(studio);
    restore = saved;
  }
  ~SliderFrames() { set_theme_palette(restore); }
  ThemePalette restore;
  Color& fg() { return s->engine.foreground_color; }
  void idle() {
    h.frame(-50, -50, false, [&] { color_slider_panel(*s); });
  }
  // A click on the slider's track where it shows `value` of its range.
  void set(const std::string& salt, float fraction) {
    idle();
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, r.x0) << salt;
    const float left = r.x0 + 7, right = r.x1 - 7;
    h.click(ImVec2(left + fraction * (right - left), (r.y0 + r.y1) / 2), [&] { color_slider_panel(*s); });
  }
};

TEST(ColorSliders, AnIdleTranslucentForegroundIsLeftAsItIs) {
  SliderFrames f;
  const Color translucent{0.3f, 0.123456f, 0.7f, 0.5f};
  f.fg() = translucent;
  for (int i = 0; i < 5; ++i) f.idle();
  EXPECT_EQ(f.fg(), translucent);
  // Hovering and a press that moves nothing change nothing either.
  f.idle();
  const RectF r = BareFrames::rect("qv-color-saturation-field");
  ASSERT_GT(r.x1, r.x0);
  f.h.frame(BareFrames::middle(r), false, [&] { color_slider_panel(*f.s); });
  EXPECT_EQ(f.fg(), translucent);
}

TEST(ColorSliders, BrightnessZeroMakesBlackAndTheHueStays) {
  SliderFrames f;
  f.fg() = {0.2f, 0.6f, 0.3f, 0.4f};
  f.set("qv-color-hue-slider", 200.0f / 360.0f);
  EXPECT_NEAR(color_sliders_value(f.fg()).h * 360, 200.0f, 0.01f);
  EXPECT_EQ(f.fg()[3], 1.0f) << "the sliders write an opaque colour";
  f.set("qv-color-brightness", 0.0f);
  EXPECT_EQ(f.fg(), (Color{0, 0, 0, 1}));
  f.idle();
  EXPECT_NEAR(color_sliders_value(f.fg()).h * 360, 200.0f, 0.01f);
  // A colour picked elsewhere shows its own hue, saturation and brightness.
  f.fg() = {1, 0, 0, 1};
  f.idle();
  EXPECT_EQ(color_sliders_value(f.fg()), hsb_from_color({1, 0, 0, 1}));
}

TEST(ColorField, APickWritesAnOpaqueColourAndBlackKeepsItsHue) {
  BareFrames h(ImVec2(300, 400));
  std::unique_ptr<AppState> s = testing::editor();
  Color& fg = s->engine.foreground_color;
  fg = {0.2f, 0.6f, 0.3f, 0.25f};
  const auto body = [&] { color_field_panel(*s); };
  h.frame(-50, -50, false, body);
  const RectF square = BareFrames::rect("qv-color-field"), strip = BareFrames::rect("qv-color-hue");
  ASSERT_GT(square.x1, square.x0);
  ASSERT_GT(strip.x1, strip.x0);
  EXPECT_EQ(square.y1 - square.y0, 120.0f);
  EXPECT_EQ(strip.x1 - strip.x0, 14.0f);
  // Hovering changes nothing.
  h.frame(BareFrames::middle(square), false, body);
  EXPECT_EQ(fg, (Color{0.2f, 0.6f, 0.3f, 0.25f}));
  // A press inside, a drag to `to` (outside, say) and the release there.
  const auto drag = [&](ImVec2 from, ImVec2 to) {
    h.frame(from, false, body);
    h.frame(from, true, body);
    h.frame(to, true, body);
    h.frame(to, false, body);
  };
  const float strip_x = (strip.x0 + strip.x1) / 2;
  const ImVec2 inside = BareFrames::middle(square);
  // The strip's top is hue 1, red; past the square's top right corner full saturation and brightness.
  h.click(ImVec2(strip_x, strip.y0), body);
  drag(inside, ImVec2(square.x1 + 20, square.y0 - 20));
  EXPECT_EQ(fg, (Color{1, 0, 0, 1}));
  // A hue a third of the way down, then past the square's bottom (black): the hue is kept for later.
  h.click(ImVec2(strip_x, strip.y0 + (strip.y1 - strip.y0) / 3), body);
  drag(inside, ImVec2(inside.x, square.y1 + 20));
  EXPECT_EQ(fg, (Color{0, 0, 0, 1}));
  h.frame(-50, -50, false, body);
  drag(inside, ImVec2(square.x1 + 20, square.y0 - 20));
  EXPECT_EQ(fg, (Color{0, 0, 1, 1})) << "blue, not red";
}

// Both readout rows end in the eyedropper button, which makes the Eyedropper the tool: at the field
// layout's right end, and right after the texts of the slider layout, whose hexadecimal form comes first.
TEST(ColorReadouts, EachRowEndsInTheEyedropper) {
  BareFrames h(ImVec2(300, 400));
  std::unique_ptr<AppState> s = testing::editor();
  constexpr auto kEyedropper = static_cast<uint8_t>(Tool::Eyedropper);
  for (bool field : {true, false}) {
    SCOPED_TRACE(field);
    s->ui.active_tool = 0;
    const auto body = [&] { field ? color_field_panel(*s) : color_slider_panel(*s); };
    h.frame(-50, -50, false, body);
    const RectF button = BareFrames::rect("qv-eyedropper-tool"), hex = BareFrames::rect("qv-color-hex");
    ASSERT_GT(button.x1, button.x0);
    EXPECT_GT(button.x0, hex.x1);
    EXPECT_LT(button.y0, hex.y1);
    EXPECT_GT(button.y1, hex.y0) << "on the row's line";
    if (field) {
      EXPECT_NEAR(button.x1, 300 - ImGui::GetStyle().WindowPadding.x, 1.0f) << "at the right end";
    } else {
      const RectF channels = BareFrames::rect("qv-color-channels");
      EXPECT_GT(channels.x0, hex.x1) << "the hexadecimal form, then the channels";
      EXPECT_GT(button.x0, channels.x1);
      EXPECT_LT(button.x0, channels.x1 + 20) << "directly after the texts";
    }
    h.click(BareFrames::middle(button), body);
    EXPECT_EQ(s->ui.active_tool, kEyedropper);
  }
}

}  // namespace
}  // namespace qv::ui::color_panel_test
