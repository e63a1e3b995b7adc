// The brush settings as the interface writes and reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/tools/brush.hpp"

namespace qv::ui::brush_ui_test {
namespace {

using nlohmann::json;

// The lowest free number wins, so a gap is filled before the list is extended. With "Brush 1" and
// "Brush 3" taken the answer is "Brush 2"; numbering from the count of presets or from the highest
// number would give "Brush 4".
TEST(BrushUi, NewPresetNamesAreTheFirstFreeExactName) {
  std::vector<paint::BrushPreset> presets;
  EXPECT_EQ(new_brush_name(presets), "Brush 1");
  presets.push_back({"Brush 1", "", {}, false});
  presets.push_back({"Brush 3", "", {}, false});
  presets.push_back({"brush 2", "", {}, false});  // case counts
  EXPECT_EQ(new_brush_name(presets), "Brush 2");
}

// A NaN size has no JSON number, so the settings fail to read back. The call must then leave the
// preset list as it was and report through the status line, with the failing field named in the
// message.
TEST(BrushUi, APresetFromSettingsThatCannotBeReadBackIsNotSent) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  const size_t before = s->engine.brush_presets.presets.size();
  paint::BrushSettings bad;
  bad.size = std::numeric_limits<float>::quiet_NaN();
  // Cleared before the call, so that a true value afterwards can only come from it.
  s->ui.status_error = false;
  create_brush_preset_from_settings(*s, bad);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("size"), std::string::npos) << s->ui.status_message;
  EXPECT_EQ(s->engine.brush_presets.presets.size(), before);
  // A refused save is an error in the status line too.
  s->ui.status_error = false;
  s->ui.status_message.clear();
  create_brush_preset_from_settings(*s, paint::BrushSettings{});
  // An unchanged count means the save was refused, and only then is an error message required. If
  // the preset was added, there is nothing more to check here.
  if (s->engine.brush_presets.presets.size() == before) {
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_FALSE(s->ui.status_message.empty());
  }
}

TEST(BrushUi, TextFormsOfDynamicsAndTextureModes) {
  // The array lets one string comparison cover all three values in the order they were written.
  // NaN comes out as null, 0.1f keeps its short form "0.1" instead of widened double digits, and
  // the mode numbers 9 and 0 become names.
  auto w = base::PrettyJsonWriter::compact();
  paint::Dynamic d;
  d.jitter = std::numeric_limits<float>::quiet_NaN();
  d.control = "penPressure";
  d.fade_steps = 7;
  d.minimum = 0.1f;
  w.begin_array();
  dynamic_to_json_text(d, w);
  texture_mode_to_json_text(9, w);
  texture_mode_to_json_text(0, w);
  w.end_array();
  EXPECT_EQ(w.text(), R"([{"jitter":null,"control":"penPressure","fadeSteps":7,"minimum":0.1},"height","multiply"])");
}

// Both readers take a variant either as a plain string or as a map with that one key and a null
// value, and both match case exactly.
TEST(BrushUi, BrushesViewAndColourModeReaders) {
  EXPECT_EQ(brushes_view_from_json("grid"), BrushesView::Grid);
  EXPECT_EQ(brushes_view_from_json({{"grid", nullptr}}), BrushesView::Grid);
  // A map must have exactly one key, so an empty one and one with two keys give the same message.
  // Only with one key is its value looked at, which is why {"grid": 1} complains about the
  // integer.
  struct Case { json in; const char* error; };
  for (const Case& c : {Case{"Grid", "unknown variant `Grid`, expected `list` or `grid`"},
                        Case{{{"grid", 1}}, "invalid type: integer `1`, expected unit"},
                        Case{json::object(), "invalid value: map, expected map with a single key"},
                        Case{{{"grid", nullptr}, {"list", nullptr}}, "invalid value: map, expected map with a single key"},
                        Case{0, "invalid type: integer `0`, expected string or map"}})
    EXPECT_EQ(brushes_view_from_json(c.in).error(), c.error) << c.in.dump();

  EXPECT_EQ(color_mode_from_json("Rgb"), raster::ColorMode::Rgb);
  EXPECT_EQ(color_mode_from_json({{"Duotone", nullptr}}), raster::ColorMode::Duotone);
  EXPECT_EQ(color_mode_from_json("RGB").error(),
            "unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
            "`Multichannel`, `Duotone`");
  EXPECT_FALSE(color_mode_from_json("rgb"));
  EXPECT_EQ(color_mode_from_json({{"Lab", 0}}).error(), "invalid type: integer `0`, expected unit");
  EXPECT_EQ(color_mode_from_json(12).error(), "invalid type: integer `12`, expected string or map");
}

}  // namespace
}  // namespace qv::ui::brush_ui_test
