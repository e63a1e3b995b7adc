// The icon table, the drawings' reading and stroking, and the icon buttons' colours.

#include "ui/toolkit/icons.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "ui/toolkit/theme.hpp"

namespace qv::ui::icons_test {
namespace {

TEST(Icons, TheTableHoldsEveryNameWhiteAndThinner) {
  // One known name stands for the whole set, so a build without the icons skips instead of failing
  // on the count.
  if (!icon_exists("brush")) GTEST_SKIP() << "built without the icon set (scripts/install-icons.sh)";
  EXPECT_EQ(icon_names().size(), 121u);
  for (std::string_view name : icon_names()) {
    const IconImage image = icon_image(name, 16, {});
    EXPECT_EQ(image.source, "bytes://icons/" + std::string(name) + ".svg");
    EXPECT_EQ(image.svg.find("currentColor"), std::string_view::npos) << name;
    // The old width must be gone and the new one present. Checking only for 1.75 would pass a
    // drawing in which some strokes were left at 2.
    EXPECT_EQ(image.svg.find("stroke-width=\"2\""), std::string_view::npos) << name;
    EXPECT_NE(image.svg.find("stroke-width=\"1.75\""), std::string_view::npos) << name;
    // Every drawing reads and leaves ink.
    auto alpha = render_icon_alpha(image.svg, 24);
    ASSERT_TRUE(alpha) << name << ": " << alpha.error();
    // The sum starts from a uint64_t so that it is not added up in a narrow type. The bar is 2040,
    // the ink of eight full pixels out of the 576 in a 24 by 24 image.
    EXPECT_GT(std::accumulate(alpha->begin(), alpha->end(), uint64_t{0}), 255u * 8) << name;
  }
}

// The fallback swaps only the drawing. The source keeps the name asked for and the tint is passed
// through, so a missing icon can still be told from a real "square".
TEST(Icons, AnUnknownNameDrawsTheSquareUnderItsOwnSource) {
  const IconImage missing = icon_image("no-such-icon", 12, rgb(0x123456));
  EXPECT_FALSE(icon_exists("no-such-icon"));
  EXPECT_EQ(missing.source, "bytes://icons/no-such-icon.svg");
  EXPECT_EQ(missing.svg, icon_image("square", 12, {}).svg);
  EXPECT_EQ(missing.tint, rgb(0x123456));
  EXPECT_EQ(icon_side(22), 11.0f);
  EXPECT_EQ(icon_side(24), 12.0f);
}

// The stroke lands where the drawing says: a circle's rim is inked, its centre and corners are not;
// arcs, relative commands and implicit separators read as the format has them.
TEST(IconDrawing, ShapesAndPathCommandsLandWhereDrawn) {
  // The view box and the rendered side are both 24, so one drawing unit is one pixel and the
  // coordinates in the table serve for both.
  const std::string head = R"(<svg viewBox="0 0 24 24" stroke-width="2">)";
  const auto at = [](const std::vector<uint8_t>& a, int x, int y) { return a[size_t(y) * 24 + size_t(x)]; };
  // Pixels are given as column and row. The circle of radius 8 with a stroke of 2 covers distances
  // 7 to 9 from its centre: pixel (19, 12) has its middle about 7.5 away and is inked, while (12,
  // 12) lies well inside and stays clear. In "M2-1e1 2 10L22 10" the minus sign parts the first
  // two numbers, 1e1 is 10, and the second pair is an implied line, so the pen goes from (2, -10)
  // to (2, 10) and then across to (22, 10).
  struct Case {
    const char* body;
    std::vector<std::pair<int, int>> inked, clear;
  } cases[] = {
      {R"(<circle cx="12" cy="12" r="8" />)", {{19, 12}, {4, 12}, {12, 4}, {12, 19}}, {{12, 12}, {1, 1}}},
      {R"(<path d="M12 4a8 8 0 1 0 0.001 0z" />)", {{19, 12}, {4, 12}, {12, 19}}, {{12, 12}}},
      {R"(<line x1="2" y1="12" x2="22" y2="12" />)", {{3, 12}, {20, 12}}, {{12, 8}, {12, 16}}},
      {R"(<path d="m2 12h20" />)", {{3, 12}, {20, 12}}, {{12, 8}}},
      {R"(<path d="M2 2V22" />)", {{2, 5}, {2, 20}}, {{8, 12}}},
      {R"(<rect x="4" y="4" width="16" height="16" rx="2" />)", {{4, 12}, {19, 12}, {12, 4}}, {{12, 12}}},
      {R"(<polyline points="2,20 12,4 22,20" />)", {{12, 5}}, {{12, 20}}},
      {R"(<path d="M4 20C4 4 20 4 20 20" />)", {{4, 18}, {12, 8}}, {{12, 18}}},
      {R"(<path d="M2-1e1 2 10L22 10" />)", {{12, 10}}, {{12, 16}}},
      // A path's first relative move starts from the origin, not where the path before it ended.
      {R"(<path d="M18 6 6 18" /><path d="m6 6 12 12" />)", {{7, 7}, {16, 16}, {16, 7}, {7, 16}}, {{12, 4}, {4, 12}}},
  };
  for (const Case& c : cases) {
    auto a = render_icon_alpha(head + c.body + "</svg>", 24);
    ASSERT_TRUE(a) << c.body << ": " << a.error();
    // Inked pixels need only pass 100 of 255, which leaves room for partly covered edges. Clear
    // ones must be exactly 0, so a stray or filled shape shows up.
    for (auto [x, y] : c.inked) EXPECT_GT(at(*a, x, y), 100) << c.body << " at " << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_EQ(at(*a, x, y), 0) << c.body << " at " << x << "," << y;
  }
}

TEST(IconDrawing, MalformedDrawingsAreRefused) {
  // In order: a command without its numbers, numbers before any command, a curve cut short, an
  // attribute that is no number, an arc flag of 2 where only 0 or 1 is allowed, an odd count of
  // polygon coordinates, and an element that never closes.
  for (const char* svg : {R"(<svg><path d="M2 2 L" /></svg>)", R"(<svg><path d="2 2" /></svg>)",
                          R"(<svg><path d="M1 1Q2" /></svg>)", R"(<svg><circle cx="x" cy="1" r="2" /></svg>)",
                          R"(<svg><path d="M1 1 A 1 1 0 2 0 3 3" /></svg>)", R"(<svg><polygon points="1 2 3" /></svg>)",
                          "<svg><path d=\"M1 1\""})
    EXPECT_FALSE(parse_icon_svg(svg)) << svg;
  // Each segment is well formed, so only the size of the path, 30000 lines, can be the reason for
  // refusing it.
  std::string huge = R"(<svg><path d="M0 0)";
  for (int i = 0; i < 30000; ++i) huge += " L1 1";
  huge += R"(" /></svg>)";
  EXPECT_FALSE(parse_icon_svg(huge));
  EXPECT_FALSE(render_icon_alpha(R"(<svg></svg>)", 0));
}

TEST(IconButtons, ColoursByThemeAndState) {
  const ThemePalette pro = palette_for_theme(kThemePro);
  const IconButtonLook selected = icon_button_look(pro, true, true, false);
  EXPECT_TRUE(selected.fill && selected.outline);
  // Alphas of 46 and 120 let the background show through, at about 18% for the fill and 47% for
  // the outline.
  EXPECT_EQ(selected.fill_colour, (Rgba8{0x2a, 0x1c, 0x0b, 46}));
  EXPECT_EQ(selected.outline_colour, (Rgba8{0x6e, 0x48, 0x1e, 120}));
  EXPECT_EQ(selected.tint, rgb(0xf6c894));
  const ThemePalette classic = palette_for_theme(kThemeClassic);
  const IconButtonLook c = icon_button_look(classic, true, true, true);
  EXPECT_EQ(c.fill_colour, rgb(0x0a246a));
  EXPECT_EQ(c.outline_colour, rgb(0x0a246a));
  EXPECT_EQ(c.tint, rgb(0xffffff));
  const IconButtonLook plain = icon_button_look(pro, false, true, false);
  EXPECT_EQ(plain.fill_colour, pro.handle_fill);
  EXPECT_EQ(plain.outline_colour, pro.border);
  EXPECT_EQ(plain.tint, pro.text);
  const IconButtonLook hover = icon_button_look(pro, false, false, true);
  EXPECT_TRUE(hover.fill && !hover.outline);
  EXPECT_EQ(hover.fill_colour, pro.hover_fill);
  // With the second flag off, the first one no longer brings a fill; it only lifts the tint from
  // text_faint to text_muted.
  EXPECT_EQ(icon_button_look(pro, false, false, false).tint, pro.text_faint);
  EXPECT_EQ(icon_button_look(pro, true, false, false).tint, pro.text_muted);
  EXPECT_FALSE(icon_button_look(pro, true, false, false).fill);
}

}  // namespace
}  // namespace qv::ui::icons_test
