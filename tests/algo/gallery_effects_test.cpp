// The filter gallery's effect table: order, names and the parameter texts the interface reads.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "algo/gallery_effects.hpp"

namespace qv::algo::gallery_effects_test {
namespace {

// Pins the gallery effect table and the functions that look up, default and set its parameters.
// The first test treats an effect's position in the table as fixed and compares ids, names and
// parameter texts exactly. The second turns names into those positions, builds default effects
// from them and passes one through the setters. Its setter checks share that one effect, so each
// step starts from the values the previous steps left.
TEST(GalleryEffects, CatalogueOrderAndTexts) {
  const auto fx = gallery_effect_specs();
  ASSERT_EQ(fx.size(), 47u);
  EXPECT_EQ(fx[0].name, "Colored Pencil");
  EXPECT_EQ(fx[22].id, "sumiE");
  EXPECT_EQ(fx[27].name, "Chalk & Charcoal");
  EXPECT_EQ(fx[30].name, "Cont\u00e9 Crayon");
  // The accented letter takes two bytes in UTF-8, so twelve characters give a size of 13.
  EXPECT_EQ(fx[30].name.size(), 13u);
  EXPECT_EQ(fx[46].name, "Texturizer");
  // A numeric entry reads as low..high=default: pencilWidth runs from 1 to 24 and starts at 4.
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
  // A set drops repeats, so a full count proves that no two effects share an id.
  EXPECT_EQ(ids.size(), 47u);
  EXPECT_EQ(specs.size(), 46u);  // only Dry Brush and Fresco share a text
}

TEST(GalleryEffects, NamesDefaultsAndSetters) {
  struct Name {
    std::string_view text;
    std::optional<uint8_t> kind;
  };
  // Display names match in any case but ids only exactly: "COLOREDPENCIL" lacks the space of the
  // name and the case of the id. The lower-case prefix may precede either form.
  const Name names[] = {
      {"coloredPencil", 0},         {"filter.gallery.coloredPencil", 0}, {"Colored Pencil", 0},
      {"colored pencil", 0},        {"COLOREDPENCIL", std::nullopt},     {"filter.gallery.Texturizer", 46},
      {"SUMI-E", 22},               {"texturizer", 46},                  {"", std::nullopt},
      {"Filter.gallery.grain", std::nullopt},
  };
  for (const Name& n : names) EXPECT_EQ(gallery_effect_from_name(n.text), n.kind) << n.text;

  const GalleryEffect grain = gallery_effect_defaults(*gallery_effect_from_name("grain"));
  // A choice is stored as the index of its option, in the same float map as the plain numbers.
  EXPECT_EQ(grain.params, (std::map<std::string, float, std::less<>>{{"intensity", 40}, {"contrast", 50}, {"grainType", 0}}));
  EXPECT_EQ(grain.glow, (std::array<float, 4>{0, 0.62f, 1, 1}));
  // 47 is one past the last kind and yields an effect without parameters.
  EXPECT_TRUE(gallery_effect_defaults(47).params.empty());
  EXPECT_EQ(gallery_effect_defaults(10).params.at("invert"), 0.0f);

  GalleryEffect e = grain;
  set_gallery_param_number(e, "intensity", 500);
  EXPECT_EQ(e.params.at("intensity"), 100);
  // Choice indices are rounded to the nearest whole option, so 3.6 selects 4.
  set_gallery_param_number(e, "grainType", 3.6f);
  EXPECT_EQ(e.params.at("grainType"), 4);
  set_gallery_param_number(e, "grainType", 99);
  EXPECT_EQ(e.params.at("grainType"), 9);  // ten options
  set_gallery_param_choice(e, "grainType", "clumped");
  EXPECT_EQ(e.params.at("grainType"), 3);
  // Moves the index off 3, so the next check passes only if the upper-case text really matched.
  set_gallery_param_choice(e, "grainType", "regular");
  set_gallery_param_choice(e, "grainType", "CLUMPED");  // options compare without ASCII case
  EXPECT_EQ(e.params.at("grainType"), 3);
  // Text that only begins with an option's name matches nothing and leaves the index alone.
  set_gallery_param_choice(e, "grainType", "clumpedx");
  EXPECT_EQ(e.params.at("grainType"), 3);
  // An unknown name must not add an entry, and NaN must not replace the stored 50.
  set_gallery_param_number(e, "nothing", 1);
  set_gallery_param_number(e, "contrast", std::nanf(""));
  EXPECT_EQ(e.params.size(), 3u);
  EXPECT_EQ(e.params.at("contrast"), 50);
  GalleryEffect pastel = gallery_effect_defaults(10);
  // A switch turns any such nonzero number into 1; plain rounding would make 0.25 a 0.
  set_gallery_param_number(pastel, "invert", 0.25f);
  EXPECT_EQ(pastel.params.at("invert"), 1.0f);
  // Charcoal draws with both painting colours, Stained Glass with the foreground; Texturizer with neither.
  EXPECT_TRUE(gallery_effect_uses_colors(*gallery_effect_from_name("charcoal")));
  EXPECT_TRUE(gallery_effect_uses_colors(*gallery_effect_from_name("stainedGlass")));
  EXPECT_FALSE(gallery_effect_uses_colors(*gallery_effect_from_name("texturizer")));
  EXPECT_FALSE(gallery_effect_uses_colors(*gallery_effect_from_name("coloredPencil")));
  EXPECT_FALSE(gallery_effect_uses_colors(kGalleryEffectCount));
}

}  // namespace
}  // namespace qv::algo::gallery_effects_test
