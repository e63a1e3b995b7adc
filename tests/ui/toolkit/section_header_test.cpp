// The collapsible section header in a toolkit context without a window: it starts open, a click on
// its row turns it, and each scope and key keeps a state of its own.
#include "ui/toolkit/section_header.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::section_header_test {
namespace {

using testing::BareFrames;

TEST(SectionHeader, OpenUntilClickedAndEachKeyKeepsItsOwnState) {
  BareFrames h;
  bool first = false, second = false;
  RectF row{};
  const auto body = [&] {
    first = collapsible_section_header("type", "character", "Character");
    const auto& rects = noted_widget_rects();
    if (const auto it = rects.find("qv-type.character"); it != rects.end()) row = it->second;
    second = collapsible_section_header("type", "paragraph", "Paragraph");
  };
  h.frame(-10, -10, false, body);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  ASSERT_GT(row.x1 - row.x0, 100.0f);  // across the window's width
  EXPECT_FLOAT_EQ(row.y1 - row.y0, 22.0f);
  const ImVec2 inside((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2);
  h.click(inside, body);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);  // only the clicked header closes
  h.frame(-10, -10, false, body);
  EXPECT_FALSE(first);  // and stays closed
  h.click(inside, body);
  EXPECT_TRUE(first);
}

}  // namespace
}  // namespace qv::ui::section_header_test
