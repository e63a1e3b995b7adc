// The throw-away engine of a live preview reads what the real run would and holds nothing of the
// user's documents.
#include "engine/preview_engine.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::engine::preview_engine_test {
namespace {

TEST(PreviewEngine, CarriesTheSettingsAndPaintingStateButNoDocuments) {
  Engine real = new_engine();
  real.active_document = add_document(real, testing::document_with({"A"}));
  real.foreground_color = {0.25f, 0.5f, 0.75f, 1.0f};
  real.background_color = {1.0f, 0.0f, 0.0f, 1.0f};
  real.tool_settings.settings.size = 77;
  real.current_gradient.name = "Sunset";
  real.patterns.push_back(doc::Pattern{});
  // Flipped rather than set, so the value differs from the default and a preview engine left at
  // its defaults would fail the check below.
  real.preferences.general.auto_show_home_screen = !real.preferences.general.auto_show_home_screen;

  const Engine scratch = preview_engine(real);
  // With the same catalogue the preview can run the same commands as the real engine.
  EXPECT_EQ(scratch.catalogue, real.catalogue);
  EXPECT_TRUE(scratch.slots.empty());
  // The active index has to be dropped along with the slots: carried over, it would point at a
  // slot that isn't there.
  EXPECT_FALSE(scratch.active_document.has_value());
  EXPECT_EQ(scratch.foreground_color, real.foreground_color);
  EXPECT_EQ(scratch.background_color, real.background_color);
  EXPECT_EQ(scratch.tool_settings.settings.size, 77);
  EXPECT_EQ(scratch.current_gradient.name, "Sunset");
  // The count includes the pattern added above, so an engine with only its starting patterns
  // wouldn't match.
  EXPECT_EQ(scratch.patterns.size(), real.patterns.size());
  EXPECT_EQ(scratch.preferences.general.auto_show_home_screen, real.preferences.general.auto_show_home_screen);
}

}  // namespace
}  // namespace qv::engine::preview_engine_test
