// Per-pixel compositing: blend edge rules and the Lab and gamma variants.
#include "compose/pixel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

namespace qv::compose::pixel_test {
namespace {

struct EdgeCase {
  const char* name;
  BlendMode mode;
  float cb, cs, expected;
};

TEST(BlendWithEdge, EdgeCasesOfBurnDodgeVividAndHardMix) {
  const EdgeCase cases[] = {
      {"burn backdrop within edge of 1", BlendMode::ColorBurn, 0.99995f, 0.0f, 1.0f},
      {"burn backdrop just outside edge", BlendMode::ColorBurn, 0.9998f, 0.0f, 0.0f},
      {"burn regular", BlendMode::ColorBurn, 0.5f, 0.5f, 0.0f},
      {"dodge backdrop within edge of 0", BlendMode::ColorDodge, 0.00005f, 1.0f, 0.0f},
      {"dodge white source", BlendMode::ColorDodge, 0.3f, 1.0f, 1.0f},
      {"dodge regular", BlendMode::ColorDodge, 0.25f, 0.5f, 0.5f},
      {"vivid white backdrop black source", BlendMode::VividLight, 1.0f, 0.0f, 0.0f},
      {"hard mix white backdrop black source", BlendMode::HardMix, 1.0f, 0.0f, 1.0f},
      {"hard mix half and half", BlendMode::HardMix, 0.5f, 0.5f, 1.0f},
      {"hard mix dark", BlendMode::HardMix, 0.2f, 0.3f, 0.0f},
      {"multiply passes to blend_rgb", BlendMode::Multiply, 0.5f, 0.5f, 0.25f},
  };
  for (const auto& c : cases) {
    const Rgb out = blend_with_edge(c.mode, {c.cb, c.cb, c.cb}, {c.cs, c.cs, c.cs});
    for (float v : out) EXPECT_FLOAT_EQ(v, c.expected) << c.name;
  }
}

TEST(Composite, TransparentSourceOrZeroOpacityKeepsBackdropExactly) {
  const Rgba b{0.3f, 0.6f, 0.9f, 0.4f};
  for (BlendMode m : {BlendMode::Normal, BlendMode::Multiply, BlendMode::Hue}) {
    EXPECT_EQ(composite(m, b, {1, 0, 0, 1}, 0.0f), b);
    EXPECT_EQ(composite(m, b, {1, 0, 0, 0}, 1.0f), b);
  }
}

TEST(Composite, AnyModeOverTransparentBackdropGivesSourceAtItsAlpha) {
  for (int m = 0; m < color::kBlendModeCount; ++m) {
    const Rgba out = composite(static_cast<BlendMode>(m), {0.9f, 0.1f, 0.5f, 0.0f}, {0.2f, 0.4f, 0.6f, 0.8f}, 0.5f);
    EXPECT_NEAR(out[0], 0.2f, 1e-6f) << m;
    EXPECT_NEAR(out[1], 0.4f, 1e-6f) << m;
    EXPECT_NEAR(out[2], 0.6f, 1e-6f) << m;
    EXPECT_FLOAT_EQ(out[3], 0.4f) << m;
  }
}

TEST(Composite, BothTransparentGivesZeroNotNaN) {
  const Rgba out = composite(BlendMode::Screen, {0.5f, 0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f}, 1.0f);
  EXPECT_EQ(out, (Rgba{0.5f, 0.5f, 0.5f, 0.0f}));  // source alpha 0 returns the backdrop
  EXPECT_EQ(composite_gamma(BlendMode::Normal, {0.2f, 0.2f, 0.2f, 0.0f}, {0.1f, 0.1f, 0.1f, -1.0f}, 1.0f, 2.0f),
            (Rgba{0.2f, 0.2f, 0.2f, 0.0f}));
}

TEST(Composite, LabFlagMixesNormalInLabOnlyOverVisibleBackdrop) {
  const Rgba b{0.0f, 0.0f, 1.0f, 1.0f};
  const Rgba s{1.0f, 1.0f, 0.0f, 1.0f};
  const Rgba rgb_mix = composite(BlendMode::Normal, b, s, 0.5f);
  EXPECT_FLOAT_EQ(rgb_mix[0], 0.5f);
  {
    LabDocumentScope lab(true);
    const Rgba lab_mix = composite(BlendMode::Normal, b, s, 0.5f);
    EXPECT_GT(std::fabs(lab_mix[0] - 0.5f), 0.01f);  // mixed in Lab, not in RGB
    EXPECT_FLOAT_EQ(lab_mix[3], 1.0f);
    // Transparent backdrop: the plain RGB path, exact source colour.
    const Rgba over_clear = composite(BlendMode::Normal, {0, 0, 0, 0}, {0.3f, 0.5f, 0.7f, 1}, 1.0f);
    EXPECT_EQ(over_clear, (Rgba{0.3f, 0.5f, 0.7f, 1}));
    // PassThrough and Dissolve blend like Normal without Lab mixing.
    EXPECT_EQ(composite(BlendMode::PassThrough, b, s, 0.5f), rgb_mix);
    EXPECT_EQ(composite(BlendMode::Dissolve, b, s, 0.5f), rgb_mix);
    // Gamma 1 is composite (Lab included); any other gamma never mixes in Lab.
    EXPECT_EQ(composite_gamma(BlendMode::Normal, b, s, 0.5f, 1.0f), lab_mix);
    const Rgba g = composite_gamma(BlendMode::Normal, b, s, 0.5f, 1.45f);
    LabDocumentScope off(false);
    EXPECT_EQ(composite_gamma(BlendMode::Normal, b, s, 0.5f, 1.45f), g);
  }
  EXPECT_FALSE(lab_document_flag());
}

TEST(LabDocumentScope, RestoresPreviousValueWhenNestedAndOnUnwind) {
  ASSERT_FALSE(lab_document_flag());
  {
    LabDocumentScope outer(true);
    try {
      LabDocumentScope inner(false);
      EXPECT_FALSE(lab_document_flag());
      throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lab_document_flag());  // the inner scope put the outer value back, not false
  }
  EXPECT_FALSE(lab_document_flag());
}

TEST(CompositeGamma, OpaqueSourceStillGivesSourceAndMidAlphaDiffersFromLinearMix) {
  const Rgba b{0.0f, 0.0f, 0.0f, 1.0f};
  const Rgba s{1.0f, 1.0f, 1.0f, 1.0f};
  const Rgba full = composite_gamma(BlendMode::Normal, b, s, 1.0f, 1.45f);
  EXPECT_NEAR(full[0], 1.0f, 1e-5f);
  const Rgba half = composite_gamma(BlendMode::Normal, b, s, 0.5f, 1.45f);
  const Rgba plain = composite(BlendMode::Normal, b, s, 0.5f);
  EXPECT_FLOAT_EQ(plain[0], 0.5f);
  EXPECT_GT(half[0], 0.55f);  // mixing in a lighter space brightens the anti-aliased edge
  EXPECT_FLOAT_EQ(half[3], 1.0f);
}

// A run keeps its colours' encodings between pixels, never their results: over a run whose backdrop and
// source change now and then, come back, or are -0 or not a number, every pixel comes out bit for bit
// as composite_gamma of that pixel alone.
TEST(CompositeGamma, ARunGivesEachPixelWhatItWouldAlone) {
  const float nan = std::nanf("");
  const Rgba colours[] = {{1, 1, 1, 1},          {0.2f, 0.3f, 0.4f, 1},   {0.2f, 0.3f, 0.4f, 0.5f},
                          {-0.0f, 0.0f, 0.5f, 1}, {0.0f, 0.0f, 0.5f, 1},   {nan, 0.5f, 0.5f, 1},
                          {0.9f, 0.1f, 0.7f, 0.25f}, {0.2f, 0.3f, 0.41f, 1}};
  constexpr size_t kCount = std::size(colours);
  for (const BlendMode mode : {BlendMode::Normal, BlendMode::Multiply, BlendMode::ColorBurn})
    for (const float gamma : {1.45f, 1.0f}) {
      GammaComposite run(mode, gamma);
      for (size_t i = 0; i < 300; ++i) {
        const Rgba& b = colours[(i / 3) % kCount];
        const Rgba& s = colours[(i * 7 / 5) % kCount];
        const float opacity = i % 4 == 0 ? 0.5f : 1.0f;
        const Rgba got = run(b, s, opacity), alone = composite_gamma(mode, b, s, opacity, gamma);
        EXPECT_EQ(std::memcmp(got.data(), alone.data(), sizeof got), 0) << i << " mode " << int(mode);
      }
    }
}

TEST(TextGamma, ClampedAndNaNFallsBack) {
  set_text_gamma(5.0f);
  EXPECT_FLOAT_EQ(text_gamma(), 2.2f);
  set_text_gamma(0.5f);
  EXPECT_FLOAT_EQ(text_gamma(), 1.0f);
  set_text_gamma(std::nanf(""));
  EXPECT_FLOAT_EQ(text_gamma(), kDefaultTextGamma);
}

}  // namespace
}  // namespace qv::compose::pixel_test
