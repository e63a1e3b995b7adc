// The artboard section of the Properties panel in a toolkit context without a window: which rows a
// board shows, the command a drag of its width asks for (both sizes, whole, under one coalesce key),
// and the colour text a background colour is sent as.
#include "ui/panels/properties/artboard_section.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"

namespace qv::ui::artboard_section_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Draws the artboard rows for a layer built by hand and looks at the request they return, with no
// engine to carry it out. The layer goes in as const, so a drag changes nothing here: the new size
// exists only in the returned JSON. The fixed id 42 lets a test spell out the layer and the
// coalesce key.
doc::Layer board(geom::Rect rect, doc::ArtboardBackground background) {
  doc::GroupContent g;
  g.artboard = doc::Artboard{rect, background, "Web 1280"};
  doc::Layer l = doc::new_layer("Board", std::move(g));
  l.id = 42;
  return l;
}

TEST(ArtboardSection, ABoardShowsItsRowsAndAColourButtonOnlyForAColourBackground) {
  BareFrames f(ImVec2(500, 300));
  const doc::Layer white = board({0, 0, 1280, 800}, doc::ArtboardBackground::White{});
  std::optional<json> asked;
  const auto body = [&] { asked = artboard_section_rows(white); };
  f.frame(0, 0, false, body);
  for (const char* salt : {"qv-artboard.preset", "qv-artboard.w", "qv-artboard.h", "qv-artboard.x", "qv-artboard.y", "qv-artboard.bg"})
    EXPECT_GT(BareFrames::rect(salt).x1, 0) << salt;
  // A zero rectangle means the button was not drawn, as a white background has no colour to
  // choose.
  EXPECT_EQ(BareFrames::rect("qv-artboard.color").x1, 0);
  EXPECT_FALSE(asked);

  const doc::Layer coloured = board({0, 0, 10, 10}, doc::ArtboardBackground::Custom{color::Color{}});
  f.frame(0, 0, false, [&] { asked = artboard_section_rows(coloured); });
  EXPECT_GT(BareFrames::rect("qv-artboard.color").x1, 0);
  EXPECT_FALSE(asked);

  // Not an artboard: nothing drawn, nothing asked.
  const doc::Layer plain = doc::new_layer("Group", doc::GroupContent{});
  f.frame(0, 0, false, [&] { asked = artboard_section_rows(plain); });
  EXPECT_EQ(BareFrames::rect("qv-artboard.w").x1, 0);
}

TEST(ArtboardSection, DraggingTheWidthSendsBothSizesWholeUnderOneKey) {
  BareFrames f(ImVec2(500, 300));
  const doc::Layer b = board({100, 50, 400, 250}, doc::ArtboardBackground::White{});
  std::optional<json> asked;
  const auto body = [&] {
    // Only a frame with a request overwrites the last one, so frames that ask for nothing do not
    // erase it.
    if (auto a = artboard_section_rows(b)) asked = a;
  };
  f.frame(0, 0, false, body);
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-artboard.w"));
  // Hover, press, move 30 points to the right, release: one frame each.
  f.frame(at, false, body);
  f.frame(at, true, body);
  f.frame(ImVec2(at.x + 30, at.y), true, body);
  f.frame(ImVec2(at.x + 30, at.y), false, body);
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["layer"], 42);
  // The rectangle is given by its edges, so the height is 250 - 50 = 200 and the width starts at
  // 400 - 100 = 300. The height is sent too, though only the width was dragged.
  EXPECT_EQ((*asked)["height"], 200.0);
  EXPECT_GT((*asked)["width"].get<double>(), 300.0);
  EXPECT_EQ((*asked)["width"].get<double>(), std::round((*asked)["width"].get<double>()));
  EXPECT_EQ((*asked)["coalesce"], "artboard-42-wh");
}

TEST(ArtboardSection, ColoursAndBackgroundsReadAsTheCommandTakesThem) {
  // Half of 255 is 127.5, which rounds up to 128, or 80 in hexadecimal.
  EXPECT_EQ(artboard_color_text({0.5f, 0.0f, 1.0f}), "#8000ff");
  // Values outside 0 to 1 are held to the nearer end, and one that is not a number becomes 0, so
  // the text stays a valid colour.
  EXPECT_EQ(artboard_color_text({1.7f, -1.0f, NAN}), "#ff0000");
  EXPECT_EQ(artboard_background_key(doc::ArtboardBackground::Black{}), "black");
  EXPECT_EQ(artboard_background_key(doc::ArtboardBackground::Transparent{}), "transparent");
  EXPECT_EQ(artboard_background_key(doc::ArtboardBackground::Custom{}), "custom");
}

}  // namespace
}  // namespace qv::ui::artboard_section_test
