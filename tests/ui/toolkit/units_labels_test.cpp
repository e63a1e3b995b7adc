// Length units, the quiet labels and the parameters a dialog's field map gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/labels.hpp"
#include "ui/toolkit/units.hpp"

namespace qv::ui::units_labels_test {
namespace {

using nlohmann::json;

// Ids match exactly, case included. Both "PX" and the abbreviation "pc" give null rather than a
// near match, so a caller has to check before it dereferences.
TEST(LengthUnits, TableOrderAndExactIds) {
  std::vector<std::string_view> ids;
  for (const LengthUnit& u : length_units()) ids.push_back(u.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"px", "in", "cm", "mm", "pt", "pica"}));
  EXPECT_EQ(find_length_unit("pica")->per_inch, 6.0f);
  EXPECT_EQ(find_length_unit("PX"), nullptr);
  EXPECT_EQ(find_length_unit("pc"), nullptr);
}

TEST(LengthUnits, Conversions) {
  // Both expected results start from the same value and are not a round trip: 300 at 300 ppi is 1
  // inch when read as pixels, and 90000 pixels when read as inches.
  struct Case {
    float value;
    const char* unit;
    float ppi;
    float pixels_to_unit, unit_to_pixels;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Pixel results are whole, with halves going away from zero: 12.5 gives 13 and -2.5 gives -3. An
  // unknown unit such as "PX" converts like pixels. A ppi of zero or NaN acts as 1, so 10 pixels
  // become 10 * 25.4 = 254 mm.
  const Case cases[] = {
      {300, "in", 300, 1, 90000},      {300, "cm", 300, 2.54f, 35433},  {300, "px", 72, 300, 300},
      {10, "mm", 0, 254, 0},           {12.5f, "px", 72, 12.5f, 13},    {12.5f, "PX", 72, 12.5f, 13},
      {1, "pica", 72, 1.0f / 72 * 6, 12}, {1, "pt", 72, 1, 1},           {72, "in", nan, 72, 72},
      {-2.5f, "px", 72, -2.5f, -3},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(pixels_to_unit(c.value, c.unit, c.ppi), c.pixels_to_unit) << c.value << c.unit << c.ppi;
    EXPECT_FLOAT_EQ(unit_to_pixels(c.value, c.unit, c.ppi), c.unit_to_pixels) << c.value << c.unit << c.ppi;
  }
  EXPECT_FLOAT_EQ(unit_to_pixels(1, "in", 300), 300);
  EXPECT_FLOAT_EQ(unit_to_pixels(2.54f, "cm", 72), 72);
}

// Keys that start with two underscores are dropped, even a bare "__", while a single underscore
// stays. Input that is not an object gives an empty object, and a number read as a string gives
// the fallback instead of throwing.
TEST(DialogParams, MarkersDropOthersCopied) {
  const json fields = {{"__command", "x"}, {"radius", 3.5}, {"_a", {1, 2}}, {"_", true}, {"__", 1},
                       {"mapDocument", -1}};
  const json before = fields;
  EXPECT_EQ(dialog_params_from_fields(fields), (json{{"_a", {1, 2}}, {"_", true}, {"radius", 3.5}, {"mapDocument", -1}}));
  EXPECT_EQ(fields, before);
  EXPECT_EQ(dialog_params_from_fields(json::array()), json::object());
  EXPECT_EQ(json_get_str_or({{"k", 5}}, "k", "fallback"), "fallback");
}

TEST(QuietLabels, SpacedLabelAddsTwelvePoints) {
  testing::BareFrames bare(ImVec2(400, 300));
  float plain = 0, spaced = 0;
  // ImGui reports cursor positions only inside a frame, so the heights are taken here and compared
  // after it. The two item gaps expected on top of the 12 come from the style's spacing, not from
  // a fixed number.
  bare.frame(0, 0, false, [&] {
    const float top = ImGui::GetCursorPosY();
    faint_label("No document");
    plain = ImGui::GetCursorPosY() - top;
    const float again = ImGui::GetCursorPosY();
    spaced_faint_label("No document");
    spaced = ImGui::GetCursorPosY() - again;
    small_muted_label("px");
  });
  EXPECT_NEAR(spaced - plain, 12 + 2 * ImGui::GetStyle().ItemSpacing.y, 0.01);
}

}  // namespace
}  // namespace qv::ui::units_labels_test
