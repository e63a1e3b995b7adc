// Small bodies and operations other parts call: the numeric field's text, the neighbouring top-level
// menu, the smart object's error text, the modal tools' answers, the wide menu button and the settings
// column's heading.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "ui/headless_frames.hpp"
#include "ui/menus/layer_rules.hpp"
#include "ui/menus/nav.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/tools/distort.hpp"

namespace qv::ui::small_bodies_test {
namespace {

using nlohmann::json;

TEST(NumberFieldFormat, OneDecimalOrTwoForFineFields) {
  struct Case {
    bool fine;
    double v;
    const char* text;
  };
  // Halves round away from zero and a trailing ".0" is dropped: 12.25 gives "12.3" and -0.05 gives
  // "-0.1", while 12.04 gives plain "12". The 1e300 case is far beyond 64-bit integers, so its
  // text stops at the largest one.
  const Case cases[] = {
      {false, 12.04, "12"}, {false, 12.25, "12.3"}, {false, 0.04, "0"},   {false, -0.05, "-0.1"},
      {false, 3, "3"},      {true, 12.5, "12.5"},   {true, 3, "3"},       {true, 0.005, "0.01"},
      {true, 2.0, "2"},     {true, 0.125, "0.13"},  {false, 1e300, "9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_field_format(c.fine, c.v), c.text) << c.v << " fine " << c.fine;
  // The span of the range picks the precision: 0 to 10 counts as fine and keeps two decimals, 0 to
  // 100 keeps one.
  EXPECT_EQ(format_for_range(0.125, ValueRange{0, 10}), "0.13");
  EXPECT_EQ(format_for_range(0.125, ValueRange{0, 100}), "0.1");
}

TEST(OpenAdjacentMenu, WrapsBothWays) {
  EXPECT_EQ(open_adjacent_menu(2, 1, 3), 0u);
  EXPECT_EQ(open_adjacent_menu(0, 2, 3), 2u);  // Left: count − 1
  EXPECT_EQ(open_adjacent_menu(1, 1, 3), 2u);
  EXPECT_EQ(open_adjacent_menu(0, 1, 1), 0u);
  // The operands are reduced before they are added. With a 64-bit size_t each leaves 5, and (5 +
  // 5) % 10 is 0, whereas adding first would wrap around and give 4.
  EXPECT_EQ(open_adjacent_menu(SIZE_MAX, SIZE_MAX, 10), (SIZE_MAX % 10 + SIZE_MAX % 10) % 10);
}

TEST(SmallTexts, SmartObjectAndModalToolAnswers) {
  EXPECT_EQ(smart_object_no_pixels(), "the smart object has no pixels");
  ModalSessions none;
  EXPECT_EQ(liquify_session_answer(none), (json{{"liquify", nullptr}}));
  EXPECT_EQ(gallery_session_answer(none), (json{{"gallery", nullptr}}));
  ModalSessions open;
  open.liquify.emplace();
  const json all = modal_session_json(open);
  // The short answer must equal the same entry of the full session record, so the two cannot drift
  // apart.
  EXPECT_EQ(liquify_session_answer(open), (json{{"liquify", all["liquify"]}}));
  EXPECT_FALSE(liquify_session_answer(open)["liquify"].is_null());
  EXPECT_EQ(gallery_session_answer(open), (json{{"gallery", nullptr}}));
}

TEST(MenuRowButton, WideAndOnlyClickableWhenEnabled) {
  testing::BareFrames h;
  // One click spans several frames and the body runs in each, so the flags accumulate with "or"
  // and a later frame cannot erase the press.
  bool on = false, off = false;
  RectF first, second;
  const auto body = [&] {
    on = menu_row_button("Fill Path...", true) || on;
    first = last_item_rect();
    off = menu_row_button("Delete Path", false) || off;
    second = last_item_rect();
  };
  h.frame(ImVec2(-1, -1), false, body);
  EXPECT_GE(first.x1 - first.x0, 180.0f);
  EXPECT_GE(first.y1 - first.y0, 22.0f);
  // The disabled row is clicked first, while neither flag can yet be set by the other row's click.
  h.click(testing::BareFrames::middle(second), body);
  EXPECT_FALSE(off);
  h.click(testing::BareFrames::middle(first), body);
  EXPECT_TRUE(on);
}

TEST(DialogSectionHeading, FourPointsThenTheSemiboldText) {
  testing::BareFrames h;
  float top = 0, text_top = 0, height = 0;
  h.frame(ImVec2(-1, -1), false, [&] {
    top = ImGui::GetCursorScreenPos().y;
    dialog_section_heading(rgb(0x336699), "Printer Setup");
    const RectF r = last_item_rect();
    text_top = r.y0;
    height = r.y1 - r.y0;
  });
  EXPECT_GE(text_top - top, 4.0f);
  EXPECT_NEAR(height, interface_font(InterfaceFont::SemiBold)->CalcTextSizeA(12, FLT_MAX, 0, "Printer Setup").y, 0.01);
  bool coloured = false;
  // The colour is looked for in the vertices actually drawn, as no call reports it.
  for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[0]->VtxBuffer) coloured |= v.col == IM_COL32(0x33, 0x66, 0x99, 255);
  EXPECT_TRUE(coloured);
}

}  // namespace
}  // namespace qv::ui::small_bodies_test
