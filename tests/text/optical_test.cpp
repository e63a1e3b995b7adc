/*
 * Tests optical kerning at three levels: the ink profile of one glyph, the value for a pair of
 * glyphs looked up through a cache, and the advances of a finished layout. Glyph ids come from
 * laying out a single character, so they fit the directly opened font only while the family name
 * Inter resolves to that same face. The last test joins the levels: the pair's value must reappear
 * in the first cluster's advance, together with a term that depends on the size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "text/embedded_fonts.hpp"
#include "text/layout.hpp"
#include "text/optical.hpp"
#include "text/shaping_font.hpp"

namespace qv::text::optical_test {
namespace {

// Opens the first embedded font directly, outside a collection. Members initialise in declaration
// order, so bytes has to stay above font, which is built from it.
struct Inter {
  FontBytes bytes = std::make_shared<const std::vector<uint8_t>>(embedded_fonts()[0].bytes.begin(),
                                                                  embedded_fonts()[0].bytes.end());
  std::shared_ptr<ShapingFont> font = open_shaping_font(bytes, 0, {});
  uint64_t id = 1;
};

// Glyph ids through the layout of one character in Inter.
uint32_t glyph_of(const char* ch) {
  FontCollection fonts = new_font_collection();
  LayoutContext context = new_layout_context();
  doc::TextContent c;
  c.text = ch;
  c.font_family = "Inter";
  // at() throws when the layout has no glyph, so the test fails instead of reading out of range. A
  // space has to yield a glyph too, as the tests ask for its id.
  return layout_text(context, fonts, c, 72).glyphs.at(0).glyph;
}

TEST(GlyphProfile, RowsOfInk) {
  Inter inter;
  const auto o = compute_glyph_profile(*inter.font, glyph_of("o"));
  ASSERT_TRUE(o);
  EXPECT_GT(o->advance, 0.3f);
  // Row 12 lies near 0.08 em, inside the bowl; row 47 near 0.99 em, above it.
  ASSERT_TRUE(o->left[12] && o->right[12]);
  EXPECT_GT(*o->left[12], 0.0f);
  EXPECT_GT(*o->right[12], 0.0f);
  EXPECT_FALSE(o->left[47]);
  EXPECT_FALSE(o->left[0]);  // below the baseline
  EXPECT_FALSE(compute_glyph_profile(*inter.font, glyph_of(" ")));  // no outline
}

TEST(OpticalKernPair, ReferenceSpaceAndCache) {
  Inter inter;
  OpticalKerningCache cache;
  const uint32_t o = glyph_of("o"), space = glyph_of(" "), T = glyph_of("T");
  const auto oo = optical_kern_pair(cache, inter.id, *inter.font, o, o);
  ASSERT_TRUE(oo);
  EXPECT_NEAR(*oo, -3.3f, 1e-3);  // the reference against itself
  EXPECT_FALSE(optical_kern_pair(cache, inter.id, *inter.font, o, space));
  const auto To = optical_kern_pair(cache, inter.id, *inter.font, T, o);
  ASSERT_TRUE(To);
  EXPECT_LT(*To, -20.0f);  // T's bar leaves room over the o: tightened
  EXPECT_GE(*To, -400.0f);
  EXPECT_EQ(cache.references.size(), 1u);

  // Full cache: emptied before the next lookup.
  const uint64_t key = font_instance_key(inter.id, 0, {});
  // The fillers use key + 1, so none of them can answer for the real font. Testing the map's size
  // instead of g counts entries left by the lookups above.
  for (uint32_t g = 0; cache.profiles.size() < kMaxCachedProfiles; ++g) cache.profiles.emplace(std::make_pair(key + 1, g), std::nullopt);
  EXPECT_TRUE(glyph_profile_cached(cache, key, *inter.font, o));
  EXPECT_EQ(cache.profiles.size(), 1u);

  const int16_t coords[] = {0, 100};
  EXPECT_NE(font_instance_key(7, 0, {}), font_instance_key(7, 0, coords));
  EXPECT_NE(font_instance_key(7, 0, {}), font_instance_key(7, 1, {}));
}

TEST(OpticalKerning, LayoutAddsTheValueAndTheSizeTerm) {
  FontCollection fonts = new_font_collection();
  LayoutContext context = new_layout_context();
  const auto lay = [&](const char* text, doc::Kerning kerning, float size) {
    doc::TextContent c;
    c.text = text;
    doc::CharStyle s;
    s.font_family = "Inter";
    s.size_pt = size;
    s.kerning = kerning;
    c.runs = {{c.text.size(), s}};
    return layout_text(context, fonts, c, 72);
  };
  Inter inter;
  OpticalKerningCache cache;
  const float v = *optical_kern_pair(cache, inter.id, *inter.font, glyph_of("T"), glyph_of("o"));
  // Expected loosening in thousandths of an em. Size 10 is treated as 15, giving 11 * ln(95 / 15),
  // about 20.3; size 40 gives about 9.5; at 120 nothing is added.
  struct Case {
    float size, loosen;
  } cases[] = {{10, 11.0f * std::log(95.0f / 15.0f)}, {120, 0}, {40, 11.0f * std::log(95.0f / 40.0f)}};
  for (const Case& c : cases) {
    const TextLayout optical = lay("To", doc::Kerning::Optical, c.size);
    const TextLayout off = lay("To", doc::Kerning::Off, c.size);
    EXPECT_NEAR(optical.clusters[0].advance - off.clusters[0].advance, (v + c.loosen) / 1000.0f * c.size, 1e-3)
        << c.size;
    EXPECT_NEAR(optical.clusters[1].advance, off.clusters[1].advance, 1e-4);  // nothing after the last
  }
  // Never across a space.
  const TextLayout spaced = lay("T o", doc::Kerning::Optical, 20);
  const TextLayout plain = lay("T o", doc::Kerning::Off, 20);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(spaced.clusters[k].advance, plain.clusters[k].advance, 1e-4) << k;
}

}  // namespace
}  // namespace qv::text::optical_test
