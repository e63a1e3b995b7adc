// The filter gallery's effect table: order, names and the parameter texts the interface reads.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::algo::gallery_effects_test
