// The Color Picker's model without a display: opening, the notations kept while they name the same
// 8-bit colour, web snapping, the field and slider mappings, and what OK sends.
#include "ui/dialogs/color_picker/color_picker.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "color/color.hpp"
#include "color/display_transform.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"

namespace qv::ui::color_picker_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

TEST(ColorPicker, OpensOnTheToolColourWithItsNotations) {
  auto s = editor();
  s->engine.background_color = {0.5f, 0.25f, 1.0f, 1};
  const uint64_t id = open_color_picker(*s, "background");
  const json& f = s->dialogs.back().fields;
  EXPECT_EQ(s->dialogs.back().id, id);
  EXPECT_EQ(f["color"], "#8040ff");  // 127.5 rounds away from zero
  EXPECT_EQ(f["__orig"], "#8040ff");
  EXPECT_EQ(f["__label"], "Color Picker (Background Color)");
  EXPECT_EQ(f["__mode"], "h");
  EXPECT_EQ(f["__webOnly"], false);
  ASSERT_EQ(f["__hsv"].size(), 3u);
  EXPECT_NEAR(f["__hsv"][0].get<double>(), 260, 1e-4);
  EXPECT_NEAR(f["__hsv"][1].get<double>(), 0.75, 1e-6);
  EXPECT_NEAR(f["__hsv"][2].get<double>(), 1, 1e-6);
  EXPECT_EQ(dialog_title(s->dialogs.back()), "Color Picker (Background Color)");

  open_color_picker(*s, "stroke");
  EXPECT_EQ(s->dialogs.back().fields["__label"], "Color Picker (Foreground Color)");
  EXPECT_EQ(s->dialogs.back().fields["color"], "#000000");
}

// The value fields take their width from the first frame on; a short hex text changes nothing until its
// sixth digit.
TEST(ColorPicker, FirstFrameFieldsAndShortHex) {
  auto s = editor();
  testing::BareFrames bare(ImVec2(760, 420));
  (void)open_color_picker(*s, "foreground");
  json& f = s->dialogs.back().fields;
  // What the value column gives its fields in the first frame (a field wider than its column is cut
  // to the column).
  float given = 0;
  bare.frame(0, 0, false, [&] {
    color_picker_body(*s, f, std::nullopt);
    if (ImGuiTable* table = ImGui::TableFindByID(ImGui::GetID("picker-values"))) given = table->Columns[2].WidthGiven;
  });
  EXPECT_GE(given, 40) << "first frame";
  EXPECT_FALSE(parse_hex_rgb("1E9"));
  EXPECT_TRUE(parse_hex_rgb("1E90FF"));
}

TEST(ColorPicker, TypedNotationSurvivesOnlyForTheSameColour) {
  json f = {{"color", "#808080"}, {"__hsv", {0, 0, 0.5}}};
  EXPECT_EQ(color_picker_state(f).hsv, (Rgb3{0, 0, 0.5f}));
  f["__hsv"] = {400, 0, 0.5};  // names the same grey: kept exactly as typed
  EXPECT_EQ(color_picker_state(f).hsv[0], 400.0f);
  f["color"] = "#ff0000";  // another writer moved the colour: the notation follows it
  EXPECT_EQ(color_picker_state(f).hsv, (Rgb3{0, 1, 1}));
  f["__hsv"] = "bad";
  EXPECT_EQ(color_picker_state(f).hsv, (Rgb3{0, 1, 1}));
  EXPECT_EQ(color_picker_state({{"color", "nonsense"}}).rgb, (Rgb3{0, 0, 0}));

  // Lab and CMYK typed numbers that do not survive a round trip exactly are kept while the hex matches.
  json lab;
  const Rgb3 lab_in{53.2f, 10.0f, -20.0f};
  color_picker_fields(lab, color::lab_to_srgb(lab_in), ColorSourceLab{lab_in});
  EXPECT_EQ(color_picker_state(lab).lab, lab_in);
  EXPECT_FALSE(lab.contains("__hsv"));
}

// The CMYK readout is kept between frames: it must still follow the colour and the conversion in
// force, never answer the last colour's or the other conversion's values.
TEST(ColorPicker, TheKeptCmykFollowsTheColourAndTheConversion) {
  const json orange{{"color", "#FF8000"}}, teal{{"color", "#008080"}};
  const auto cmyk = [](const json& f) { return color_picker_state(f).cmyk; };
  const auto direct = [](const char* hex) { return color::rgb_to_cmyk(*parse_hex_rgb(hex)); };
  EXPECT_EQ(cmyk(orange), direct("#FF8000"));
  EXPECT_EQ(cmyk(orange), direct("#FF8000"));  // asked again: the kept answer is the same
  EXPECT_EQ(cmyk(teal), direct("#008080"));
  const auto profiled = cmyk(orange);
  {
    color::ForceColorFormulas formulas;
    EXPECT_EQ(cmyk(orange), direct("#FF8000"));
    EXPECT_EQ(cmyk(orange), color::rgb_to_cmyk_formula(*parse_hex_rgb("#FF8000")));
  }
  EXPECT_EQ(cmyk(orange), profiled);
}

TEST(ColorPicker, StoringSnapsToWebColoursAndDropsOtherNotations) {
  json f = {{"__webOnly", true}, {"__lab", {1, 2, 3}}};
  color_picker_fields(f, {0.1f, 0.5f, 0.95f}, ColorSourceHsv{{1, 2, 3}});
  EXPECT_EQ(f["color"], "#3399ff");
  EXPECT_FALSE(f.contains("__hsv") || f.contains("__lab") || f.contains("__cmyk"));
  f["__webOnly"] = false;
  color_picker_fields(f, {0.1f, 0.5f, 0.95f}, ColorSourceCmyk{{0.1f, 0.2f, 0.3f, 0.4f}});
  EXPECT_EQ(f["color"], "#1a80f2");
  EXPECT_EQ(f["__cmyk"].size(), 4u);
}

TEST(ColorPicker, HexTextsAndExtensions) {
  struct Case {
    std::string_view text;
    std::optional<std::array<int, 3>> bytes;
  };
  for (const Case& c : {Case{"  ##A0b1C2 \t", std::array{160, 177, 194}}, Case{"#abc", std::nullopt},
                        Case{"#abcdef0", std::nullopt}, Case{"#gg0000", std::nullopt},
                        Case{"#+f+f+f", std::array{15, 15, 15}}, Case{"\xc2\xa0" "ff0000", std::array{255, 0, 0}},
                        Case{"#\xc3\xa9\xc3\xa9" "00", std::nullopt}}) {
    const auto got = parse_hex_rgb(c.text);
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
    for (size_t i = 0; got && i < 3; ++i) EXPECT_FLOAT_EQ((*got)[i], (*c.bytes)[i] / 255.0f) << c.text;
  }
  EXPECT_EQ(file_extension_lower("/presets/Set.GRD"), "grd");
  EXPECT_EQ(file_extension_lower("Brushes.ABR"), "abr");
  EXPECT_EQ(file_extension_lower(".hidden"), "");
  EXPECT_EQ(file_extension_lower("name"), "");
  EXPECT_EQ(file_extension_lower("a/.."), "");
  EXPECT_EQ(hex_rgb({1.5f, -1, std::nanf("")}), "#ff0000");
}

TEST(ColorPicker, FieldAndSliderFollowTheMode) {
  json red = {{"color", "#ff0000"}};
  const ColorPickerState s = color_picker_state(red);
  // Hue 0 puts the slider marker at the bottom, although the ramp's top shows the same red.
  EXPECT_EQ(picker_axes('h', s).sv, 0.0f);
  // The field's left edge is saturation 0: grey, with the slider's hue kept in the stored notation.
  json f = {{"color", "#3366cc"}};
  const ColorPickerState blue = color_picker_state(f);
  auto [grey, source] = picker_field_color('h', blue, 0, 0.5f);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  color_picker_fields(f, grey, source);
  EXPECT_NEAR(color_picker_state(f).hsv[0], blue.hsv[0], 1e-3);
  // RGB modes put the slider's channel aside and span the other two.
  auto [rgb, none] = picker_field_color('g', blue, 0.25f, 0.75f);
  EXPECT_EQ(rgb, (Rgb3{0.75f, blue.rgb[1], 0.25f}));
  EXPECT_TRUE(std::holds_alternative<ColorSourceNone>(none));
  EXPECT_EQ(picker_slider_color('b', blue, 1.0f).first[2], 1.0f);
  EXPECT_EQ(color_picker_mode({{"__mode", "hs"}}), 'h');
  EXPECT_EQ(color_picker_mode({{"__mode", "r"}}), 'r');
}

// The field's 33 × 33 corner vertices carry the colours picker_field_color gives at their (u, v), in
// bytes rounded half away from zero (u = 0.5 in an RGB mode is 127.5), in every mode and for hues at
// and past the ends of the wheel.
TEST(ColorPicker, FieldCornersAreThePickedColoursInEveryMode) {
  auto s = editor();
  testing::BareFrames bare(ImVec2(760, 420));
  const auto byte = [](float v) {
    return static_cast<ImU32>(std::round((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255));
  };
  const json states[] = {{{"color", "#3366cc"}},
                         {{"color", "#ff0000"}},
                         {{"color", "#808080"}},
                         {{"color", "#ff0000"}, {"__hsv", {360, 1, 1}}},
                         {{"color", "#ff0000"}, {"__hsv", {-360, 1, 1}}}};
  for (const json& f : states)
    for (const char mode : std::string_view("hsvrgbx")) {
      const ColorPickerState st = color_picker_state(f);
      std::vector<ImU32> drawn;
      bare.frame(0, 0, false, [&] {
        const ImDrawList* dl = ImGui::GetWindowDrawList();
        const int first = dl->VtxBuffer.Size;
        (void)color_picker_field(*s, mode, st);
        for (int i = first; i < dl->VtxBuffer.Size && i < first + 33 * 33; ++i)
          drawn.push_back(dl->VtxBuffer[i].col);
      });
      ASSERT_EQ(drawn.size(), 33u * 33u) << mode;
      for (int r = 0; r < 33; ++r)
        for (int k = 0; k < 33; ++k) {
          const Rgb3 c =
              picker_field_color(mode, st, static_cast<float>(k) / 32, 1.0f - static_cast<float>(r) / 32)
                  .first;
          ASSERT_EQ(drawn[static_cast<size_t>(r * 33 + k)], IM_COL32(byte(c[0]), byte(c[1]), byte(c[2]), 255))
              << f.dump() << " mode " << mode << " corner " << r << "," << k;
        }
    }
}

TEST(ColorPicker, OkSendsTheEightBitColourOnly) {
  auto s = editor();
  json f = {{"__colorPicker", "background"}, {"color", "#1e90ff"}, {"__hsv", {1, 2, 3}}};
  ASSERT_TRUE(submit_color_picker(*s, f));
  EXPECT_EQ(s->engine.command_log.back().id, "tools.setColors");
  EXPECT_EQ(s->engine.command_log.back().params, (json{{"background", "#1e90ff"}}));
  EXPECT_NEAR(s->engine.background_color[0], 0x1e / 255.0, 1e-6);
  // Cancel (the dialog frame drops the dialog) leaves the colour alone.
  const auto before = s->engine.foreground_color;
  open_color_picker(*s, "foreground");
  s->dialogs.clear();
  EXPECT_EQ(s->engine.foreground_color, before);
  // A command's colour parameter: the parameters plus "color"; a non-object is dropped.
  engine::add_document(s->engine, doc::new_document("d", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  const uint64_t id = open_color_picker_for_command(*s, "Stop Color", {1, 0, 0}, "tools.setColors", 5);
  EXPECT_EQ(s->dialogs.back().fields["color"], "#ff0000");
  s->dialogs.back().fields["color"] = "#00ff00";
  auto r = submit_dialog(*s, id);
  EXPECT_EQ(s->engine.command_log.back().params, (json{{"color", "#00ff00"}}));
  (void)r;
}

}  // namespace
}  // namespace qv::ui::color_picker_test
