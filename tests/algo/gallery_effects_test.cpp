// The filter gallery's effect table: order, names and the parameter texts the interface reads.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "algo/gallery_effects.hpp"

namespace qv::algo::gallery_effects_test {
namespace {

TEST(GalleryEffects, CatalogueOrderAndTexts) {
  const auto fx = gallery_effect_specs();
  ASSERT_EQ(fx.size(), 47u);
  EXPECT_EQ(fx[0].name, "Colored Pencil");
  EXPECT_EQ(fx[22].id, "sumiE");
  EXPECT_EQ(fx[27].name, "Chalk & Charcoal");
  EXPECT_EQ(fx[30].name, "Cont\u00e9 Crayon");
  EXPECT_EQ(fx[30].name.size(), 13u);
  EXPECT_EQ(fx[46].name, "Texturizer");
  EXPECT_EQ(fx[0].spec, R"({"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25})");
  EXPECT_EQ(fx[5].spec, R"({"glowSize":-24..24=5,"glowBrightness":0..50=15,"glowColor":json})");
  EXPECT_EQ(fx[10].spec,
            R"({"strokeLength":0..40=6,"strokeDetail":1..20=4,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,)"
            R"("relief":0..50=20,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","invert":bool})");
  EXPECT_EQ(fx[2].spec, fx[4].spec);
  std::set<std::string_view> ids, specs;
  for (const GalleryEffectSpec& e : fx) {
    ids.insert(e.id);
    specs.insert(e.spec);
    EXPECT_TRUE(e.spec.starts_with('{') && e.spec.ends_with('}')) << e.id;
    EXPECT_EQ(e.spec.find(' '), std::string_view::npos) << e.id;
  }
  EXPECT_EQ(ids.size(), 47u);
  EXPECT_EQ(specs.size(), 46u);  // only Dry Brush and Fresco share a text
}

TEST(GalleryEffects, LookupByIdOrNameAndColourUse) {
  struct Case {
    std::string_view text;
    std::optional<size_t> effect;
  };
  const Case cases[] = {{"coloredPencil", 0},         {"filter.gallery.coloredPencil", 0}, {"COLOREDPENCIL", 0},
                        {"Colored Pencil", 0},         {"colored pencil", 0},               {"texturizer", 46},
                        {"filter.gallery.", std::nullopt}, {"Filter.Gallery.texturizer", std::nullopt},
                        {"colored_pencil", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(gallery_effect_from_name(c.text), c.effect) << c.text;
  // Charcoal draws with both painting colours, Stained Glass with the foreground; Texturizer with neither.
  EXPECT_TRUE(gallery_effect_uses_colors(*gallery_effect_from_name("charcoal")));
  EXPECT_TRUE(gallery_effect_uses_colors(*gallery_effect_from_name("stainedGlass")));
  EXPECT_FALSE(gallery_effect_uses_colors(*gallery_effect_from_name("texturizer")));
  EXPECT_FALSE(gallery_effect_uses_colors(*gallery_effect_from_name("coloredPencil")));
  EXPECT_FALSE(gallery_effect_uses_colors(kGalleryEffectCount));
}

}  // namespace
}  // namespace qv::algo::gallery_effects_test
