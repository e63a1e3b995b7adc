// The gallery renderer through the tiled driver, its reach and names, the parameter reads its effects
// use, and the shared smoothing and sampling routines on small hand-made images.
#include "algo/gallery_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "algo/filter_driver.hpp"
#include "algo/filter_kinds.hpp"
#include "base/fault.hpp"
#include "cms/builtin.hpp"
#include "cms/transform.hpp"
#include "color/display_transform.hpp"
#include "raster/surface.hpp"

namespace qv::algo::gallery_render_test {
namespace {

using geom::Rect;

GalleryEffect effect(std::string_view id) {
  return gallery_effect_defaults(*gallery_effect_from_name(id));
}

GalleryEffect with(GalleryEffect e, std::string_view name, float value) {
  set_gallery_param_number(e, name, value);
  return e;
}

FilterSpec gallery(std::vector<GalleryEffect> effects) {
  return FilterSpec{filters::FilterGallery{std::move(effects)}};
}

// A smooth colour ramp with a dark disc and a hard vertical edge, so blurs, edges and flat patches all
// have something to act on; alpha varies so its passage can be checked.
raster::Surface test_surface(Rect area, raster::PixelFormat format) {
  raster::Surface s = raster::new_surface(format);
  const uint32_t n = raster::samples_per_pixel(format);
  std::vector<float> v;
  v.reserve(area.area() * n);
  for (int32_t y = area.y0; y < area.y1; ++y)
    for (int32_t x = area.x0; x < area.x1; ++x) {
      const float dx = static_cast<float>(x - 150), dy = static_cast<float>(y - 120);
      const bool disc = dx * dx + dy * dy < 60.0f * 60.0f;
      const float base = x < 300 ? 0.15f : 0.85f;
      const float rgb[3] = {disc ? 0.1f : base, static_cast<float>(y % 97) / 96.0f,
                            static_cast<float>((x + y) % 131) / 130.0f};
      for (uint32_t c = 0; c < n; ++c) {
        if (format.alpha && c == n - 1) v.push_back(static_cast<float>((x * 7 + y * 3) % 256) / 255.0f);
        else v.push_back(rgb[c % 3]);
      }
    }
  EXPECT_TRUE(raster::write_region(s, area, v));
  return s;
}

raster::PixelFormat rgba8() { return {raster::ColorMode::Rgb, raster::SampleType::U8, true}; }

std::vector<uint8_t> bytes(const raster::Surface& s, Rect r) {
  auto b = raster::read_region_raw(s, r);
  return b ? *b : std::vector<uint8_t>{};
}

raster::Surface run(const raster::Surface& s, const FilterSpec& spec, Rect rect, int32_t tile) {
  return apply_filter_to_surface(s, spec, rect, rect, nullptr, tile);
}

TEST(GalleryReach, SumsTheTermsOfTheChain) {
  const struct {
    std::vector<GalleryEffect> chain;
    int32_t margin;
  } cases[] = {
      {{}, 0},
      {{effect("dryBrush")}, 9},
      {{effect("paintDaubs")}, 10},
      {{effect("dryBrush"), effect("paintDaubs")}, 19},
      {{effect("accentedEdges")}, 9},  // G3(1.9) = 4 + 3, G1(1.0) = 1 + 1
      {{effect("coloredPencil")}, 2},
      {{effect("filmGrain"), effect("texturizer")}, 0},
      {{with(effect("cutout"), "edgeSimplicity", 0)}, 1},      // sigma 0.5: three boxes of width 1
      {{with(effect("neonGlow"), "glowSize", -24)}, 44},       // sigma 14.9: B = 43, G1 = 44
      {{with(effect("halftonePattern"), "size", 5)}, 5},       // sigma 2: B = 4
      {{with(effect("photocopy"), "detail", 4)}, 8},           // sigma 3: widths 5, 5, 7
      {{with(effect("photocopy"), "detail", 8)}, 14},          // sigma 5: widths 9, 9, 11
      {{with(effect("plasticWrap"), "smoothness", 1)}, 8},      // sigma 2.2: widths 3, 5, 5, G3 = 5 + 3
      {{with(effect("dryBrush"), "brushSize", 10)}, 2 * 6 + 5},
      {{with(effect("watercolor"), "brushDetail", 14)}, 2 * 1 + 3},
      {{effect("stainedGlass")}, 45},  // ceil(17 x 2.5) + 2
      {{effect("patchwork")}, 11},
  };
  for (const auto& c : cases) {
    const FilterReach reach = filter_reach(gallery(c.chain));
    EXPECT_FALSE(reach.whole_region);
    EXPECT_EQ(reach.margin, c.margin) << (c.chain.empty() ? "empty" : std::to_string(c.chain[0].kind));
  }
  EXPECT_EQ(filter_tile_edge({false, 200}), 448);
  // Values beyond every range (never stored by the setters) saturate instead of overflowing.
  GalleryEffect huge = effect("dryBrush");
  huge.params["brushSize"] = 1e30f;
  EXPECT_EQ(gallery_reach(std::vector<GalleryEffect>{huge}), INT32_MAX);
}

TEST(GalleryNames, OneEffectNamesTheRunOtherwiseTheGallery) {
  EXPECT_EQ(filter_display_name(gallery({effect("conteCrayon")})), "Cont\u00e9 Crayon");
  EXPECT_EQ(filter_display_name(gallery({effect("cutout"), effect("cutout")})), "Filter Gallery");
  EXPECT_EQ(filter_display_name(gallery({})), "Filter Gallery");
  EXPECT_EQ(filter_display_name({filters::DustAndScratches{}}), "Dust & Scratches");
  EXPECT_EQ(filter_display_name({filters::HsbHsl{}}), "HSB/HSL");
}

TEST(GalleryParams, ReadsDefaultsChoicesAndThePaintDaubsRadius) {
  GalleryEffect daubs = effect("paintDaubs");
  EXPECT_EQ(paint_daubs_radius(daubs), 4u);
  set_gallery_param_number(daubs, "brushType", 7.6f);
  EXPECT_EQ(effect_choice(daubs, "brushType"), "sparkle");
  set_gallery_param_choice(daubs, "brushType", "wideBlurry");
  EXPECT_EQ(paint_daubs_radius(daubs), 6u);
  EXPECT_EQ(paint_daubs_radius(with(effect("paintDaubs"), "brushSize", 1)), 1u);
  GalleryEffect wide = with(effect("paintDaubs"), "brushSize", 50);
  set_gallery_param_choice(wide, "brushType", "wideSharp");
  EXPECT_EQ(paint_daubs_radius(wide), 37u);
  // An index written past the options reads as the first option; names the effect lacks read as 0 or "".
  daubs.params["brushType"] = 40.0f;
  EXPECT_EQ(effect_choice(daubs, "brushType"), "simple");
  EXPECT_EQ(effect_choice(daubs, "brushSize"), "");
  EXPECT_EQ(effect_param(daubs, "nothing"), 0.0f);
  GalleryEffect bare = effect("texturizer");
  bare.params.clear();
  EXPECT_EQ(effect_param(bare, "scaling"), 100.0f);
  EXPECT_EQ(effect_choice(bare, "light"), "top");

  const struct {
    const char* id;
    bool uses;
  } colours[] = {{"coloredPencil", false}, {"neonGlow", false}, {"diffuseGlow", true},
                 {"basRelief", true},      {"stainedGlass", true}, {"texturizer", false}};
  for (const auto& c : colours)
    EXPECT_EQ(gallery_effect_uses_colors(*gallery_effect_from_name(c.id)), c.uses) << c.id;
  EXPECT_FALSE(gallery_effect_uses_colors(255));
}

TEST(GalleryRender, TileSidesGiveIdenticalBytesAndAlphaIsKept) {
  const Rect area{0, 0, 600, 300};
  const raster::Surface src = test_surface(area, rgba8());
  GalleryEffect sparkle = effect("paintDaubs");
  set_gallery_param_choice(sparkle, "brushType", "sparkle");
  GalleryEffect rough = effect("paintDaubs");
  set_gallery_param_choice(rough, "brushType", "darkRough");
  const std::vector<GalleryEffect> chains[] = {
      {effect("dryBrush"), effect("coloredPencil"), effect("fresco"), with(effect("cutout"), "numberOfLevels", 3)},
      {with(effect("filmGrain"), "highlightArea", 12), with(effect("neonGlow"), "glowSize", -7), sparkle,
       with(effect("paletteKnife"), "softness", 6), rough},
      {effect("plasticWrap"), effect("posterEdges"), with(effect("roughPastels"), "relief", 30),
       with(effect("smudgeStick"), "highlightArea", 10)},
      {effect("sponge"), with(effect("underpainting"), "relief", 20), with(effect("watercolor"), "texture", 3)},
      {effect("accentedEdges"), effect("angledStrokes"), effect("crosshatch"), effect("darkStrokes")},
      {effect("inkOutlines"), effect("spatter"), effect("sprayedStrokes"), effect("sumiE")},
      {effect("diffuseGlow"), effect("glass"), effect("oceanRipple")},
      {effect("basRelief"), effect("chalkCharcoal"), effect("charcoal"), effect("chrome")},
      {effect("conteCrayon"), effect("graphicPen"), with(effect("halftonePattern"), "size", 5)},
      {effect("notePaper"), effect("photocopy"), effect("plaster")},
      {effect("reticulation"), effect("stamp"), effect("tornEdges"), effect("waterPaper")},
      {effect("glowingEdges"), effect("craquelure"), effect("grain")},
      {effect("mosaicTiles"), effect("patchwork"), effect("stainedGlass"), with(effect("texturizer"), "relief", 30)},
  };
  for (const std::vector<GalleryEffect>& chain : chains) {
  const FilterSpec spec = gallery(chain);
  const Rect rect{7, 5, 590, 297};
  const raster::Surface a = run(src, spec, rect, 256);
  const raster::Surface b = run(src, spec, rect, 2048);
  const raster::Surface c = run(src, spec, rect, 64);
  const std::vector<uint8_t> ba = bytes(a, area);
  ASSERT_FALSE(ba.empty());
  EXPECT_EQ(ba, bytes(b, area));
  EXPECT_EQ(ba, bytes(c, area));
  const std::vector<uint8_t> before = bytes(src, area);
  size_t changed = 0;
  for (size_t i = 0; i < ba.size(); i += 4) {
    EXPECT_EQ(ba[i + 3], before[i + 3]) << "alpha at pixel " << i / 4;
    changed += ba[i] != before[i] || ba[i + 1] != before[i + 1] || ba[i + 2] != before[i + 2];
  }
  EXPECT_GT(changed, ba.size() / 8);
  }
}

TEST(GalleryRender, EveryEffectAloneGivesTheSameBytesInAnyTile) {
  // Random pixels put every rounding on the edge of a byte: a kernel reading past its reach, or a
  // position rounded relative to the tile, shows as a changed byte.
  const Rect area{0, 0, 300, 200};
  raster::Surface src = raster::new_surface(rgba8());
  std::vector<float> v(area.area() * 4);
  uint32_t h = 7;
  for (float& x : v) x = static_cast<float>((h = h * 1664525u + 1013904223u) >> 24) / 255.0f;
  ASSERT_TRUE(raster::write_region(src, area, v));
  for (size_t k = 0; k < kGalleryEffectCount; ++k) {
    if (!gallery_effect_available(k)) continue;
    const FilterSpec spec = gallery({gallery_effect_defaults(k)});
    EXPECT_EQ(bytes(run(src, spec, area, 64), area), bytes(run(src, spec, area, 2048), area))
        << gallery_effect_specs()[k].id << " reach " << filter_reach(spec).margin;
  }
}

// FNV-1a of the raw samples: a fingerprint of every bit of a float result.
uint64_t fingerprint(const std::vector<uint8_t>& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
  return h;
}

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The results of every effect, some chains and the non-RGB and far-from-origin paths, pinned bit for
// bit on float layers: the renderer's fast paths (conversions skipped in RGB, pixels outside the
// target left alone, lookups shared between neighbours) must give what the plain per-pixel
// formulas gave.
TEST(GalleryRender, ResultsKeepEveryBit) {
  const Rect area{0, 0, 300, 200};
  const raster::PixelFormat rgbaf{raster::ColorMode::Rgb, raster::SampleType::F32, true};
  const auto noisy = [&](Rect a, raster::PixelFormat format) {
    raster::Surface src = raster::new_surface(format);
    std::vector<float> v(a.area() * raster::samples_per_pixel(format));
    uint32_t h = 11;
    for (float& x : v) x = static_cast<float>((h = h * 1664525u + 1013904223u) >> 8) / 16777216.0f;
    EXPECT_TRUE(raster::write_region(src, a, v));
    return src;
  };
  const raster::Surface src = noisy(area, rgbaf);
  std::vector<uint64_t> got;
  for (size_t k = 0; k < kGalleryEffectCount; ++k)
    got.push_back(fingerprint(bytes(run(src, gallery({gallery_effect_defaults(k)}), area, 64), area)));
  const std::vector<GalleryEffect> chains[] = {
      {effect("dryBrush"), with(effect("texturizer"), "relief", 30), effect("stainedGlass")},
      {effect("stainedGlass"), effect("cutout")},
      {with(effect("watercolor"), "texture", 3), with(effect("cutout"), "numberOfLevels", 3)},
      {with(with(effect("watercolor"), "shadowIntensity", -1.0f / 6.0f), "texture", 1)},
  };
  for (const auto& chain : chains) got.push_back(fingerprint(bytes(run(src, gallery(chain), area, 64), area)));
  const raster::Surface grey = noisy(area, {raster::ColorMode::Grayscale, raster::SampleType::F32, true});
  got.push_back(fingerprint(bytes(run(grey, gallery({effect("cutout"), effect("texturizer")}), area, 64), area)));
  // Positions past 2^24 are not whole floats one apart.
  const Rect far{16777180, 40, 16777260, 90};
  const raster::Surface distant = noisy(far, rgbaf);
  got.push_back(fingerprint(
      bytes(run(distant, gallery({with(effect("texturizer"), "relief", 40), effect("stainedGlass")}), far, 64), far)));
  const std::vector<uint64_t> expected = {
      0x9e5cda5113de1cf0ull, 0xfca8461a5fc51167ull, 0x7b8da0782f39c072ull, 0x3fcd52dfcee532f6ull,
      0x5633534855996b17ull, 0x9b08f2fc0dcff18cull, 0x53eede3da7e9b05cull, 0x3760ffbf393a80b7ull,
      0x9085c11353a2e0a7ull, 0xfad12ddbf54a763eull, 0x2028446a67dbd1d7ull, 0x3b6aacb7f8364328ull,
      0x74f51eca58337650ull, 0x610a8584b9f49ac7ull, 0x822fc3df99ecc173ull, 0xfebc47f3dc68f4a4ull,
      0xa88ec853c2a3b76cull, 0x063a098f723dde2bull, 0x2797b5dd9f888e3cull, 0x9739dba22fc4b0f0ull,
      0xd3a8ddeed438a29dull, 0x23dea0c6f03adcdaull, 0xf3e757af076b794aull, 0x962e8856411f8ecaull,
      0x112d406c12cbae23ull, 0xbf91413bde8a9e10ull, 0x2129eff54e37dee9ull, 0xa287efaba274ead6ull,
      0x3742d30678893bb1ull, 0x59041244988bc8d1ull, 0xa6999115fdb4fa30ull, 0x910251cda557377dull,
      0x30724e7dd2ef98cfull, 0x4d7bf1b2f8356caaull, 0x9e254d6b9d7ac0bcull, 0x356bfcde48e93a0dull,
      0xc3db2482cdf8035dull, 0x2d90d7194d6e2ae2ull, 0xced08de215400968ull, 0x08449c3af78b1a4dull,
      0x99b417be402996faull, 0x606a93d4b6c872f6ull, 0x6ddb86e813b390beull, 0x43dddc60fb5212dbull,
      0xfa79574f68ed633eull, 0x148d3ae71bc38e68ull, 0x6c7a964ed24758dfull, 0x9e2adeb91bc18ca7ull,
      0x3d9aca0a21d8c368ull, 0x2f2e9e2a3f9b2491ull, 0x0abcc1b001a8ee8bull, 0x4ac18c7c26de80abull,
      0x6b2068a3b6937c23ull,
  };
  std::string listing;
  for (uint64_t v : got) listing += hex(v) + "ull,\n";
  EXPECT_EQ(got, expected) << listing;
}

TEST(GalleryRender, AnEmptyChainLeavesTheLayerAlone) {
  const Rect area{0, 0, 40, 30};
  const raster::Surface src = test_surface(area, rgba8());
  EXPECT_EQ(bytes(run(src, gallery({}), area, 256), area), bytes(src, area));
}

TEST(GalleryRender, CutoutOfTwoLevelsPutsChannelsOnThirds) {
  const Rect area{0, 0, 120, 80};
  for (const raster::PixelFormat format : {raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::F32, false},
                                           raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U16, true}}) {
    const raster::Surface src = test_surface(area, format);
    const raster::Surface out = run(src, gallery({with(effect("cutout"), "numberOfLevels", 2)}), area, 256);
    const std::vector<float> v = *raster::read_region(out, area);
    const uint32_t n = raster::samples_per_pixel(format);
    for (size_t i = 0; i < v.size(); ++i) {
      if (format.alpha && i % n == n - 1) continue;
      const float thirds = v[i] * 3.0f;
      EXPECT_NEAR(thirds, std::round(thirds), 1e-3f) << i;
    }
  }
}

TEST(GalleryRender, GreyAndCmykDocumentsRoundTripThroughRgb) {
  const Rect area{0, 0, 32, 24};
  for (const raster::ColorMode mode : {raster::ColorMode::Grayscale, raster::ColorMode::Cmyk}) {
    const raster::PixelFormat format{mode, raster::SampleType::F32, true};
    const raster::Surface src = test_surface(area, format);
    const raster::Surface out = run(src, gallery({effect("cutout")}), area, 256);
    const std::vector<float> before = *raster::read_region(src, area);
    const std::vector<float> after = *raster::read_region(out, area);
    ASSERT_EQ(before.size(), after.size());
    const uint32_t n = raster::samples_per_pixel(format);
    for (size_t i = n - 1; i < after.size(); i += n) EXPECT_EQ(after[i], before[i]);
    for (float x : after) EXPECT_TRUE(x >= 0.0f && x <= 1.0f);
  }
}

TEST(GalleryRender, CmykTilesOnWorkersUseTheCallersColourPair) {
  // A pair of another rendering intent on the calling thread: every tile, whichever worker renders it,
  // must convert with it, exactly as one kernel call on this thread does.
  const auto srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  const auto coated = cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk);
  auto to = cms::create_transform(*coated, *srgb, cms::TransformOptions::from_word(0x00000));
  auto from = cms::create_transform(*srgb, *coated, cms::TransformOptions::from_word(0x00000));
  ASSERT_TRUE(to && from);
  const auto pair = std::make_shared<color::DisplayTransform>(color::DisplayTransform{*to, *from, 1});
  const color::DisplayTransformScope scope(pair);

  const Rect rect{0, 0, 512, 256};
  const raster::PixelFormat cmyk{raster::ColorMode::Cmyk, raster::SampleType::F32, false};
  const raster::Surface src = test_surface(rect, cmyk);
  const FilterSpec spec = gallery({effect("cutout")});
  const std::vector<float> tiled = *raster::read_region(run(src, spec, rect, 64), rect);
  const int32_t m = filter_reach(spec).margin;
  const SourceRegion in = read_source_region(src, grow_by_margin(rect, m), grow_by_margin(rect, m));
  const FilterContext ctx{rect, raster::ColorMode::Cmyk, false};
  EXPECT_EQ(tiled, run_filter_kernel(spec, in, rect, ctx));
  EXPECT_EQ(color::current_display_transform().get(), pair.get());
}

GalleryImage flat_image(uint32_t w, uint32_t h, float value, int32_t x0 = 0, int32_t y0 = 0) {
  GalleryImage im;
  im.x0 = x0, im.y0 = y0, im.x1 = x0 + static_cast<int32_t>(w), im.y1 = y0 + static_cast<int32_t>(h);
  im.width = w, im.height = h;
  im.pixels.assign(size_t{w} * h * 3, value);
  return im;
}

TEST(GalleryEffects, ColoredPencilPaintsOnPaperFromTheBackground) {
  // On flat white every pixel lies between the paper colour and the full stroke 0.88 x white.
  const struct {
    float brightness;
    float background;
    float paper;
  } cases[] = {{50, 1.0f, 1.0f}, {0, 1.0f, 0.7f}, {50, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    GalleryImage im = flat_image(64, 64, 1.0f, -500, 1000);
    GalleryEffect e = with(effect("coloredPencil"), "paperBrightness", c.brightness);
    e.background = {c.background, c.background, c.background, 1};
    render_gallery_effect(e, im, {});
    size_t paper = 0;
    for (float v : im.pixels) {
      EXPECT_GE(v, std::min(c.paper, 0.88f) - 1e-5f);
      EXPECT_LE(v, std::max(c.paper, 0.88f) + 1e-5f);
      paper += std::fabs(v - c.paper) < 1e-6f;
    }
    // Strokes cover part of the paper, not all of it.
    EXPECT_GT(paper, im.pixels.size() / 10) << c.brightness;
    EXPECT_LT(paper, im.pixels.size()) << c.brightness;
  }
}

TEST(GalleryEffects, CutoutKeepsBlackAndDryBrushGrainIsSmall) {
  GalleryImage black = flat_image(20, 20, 0.0f);
  render_gallery_effect(with(effect("cutout"), "numberOfLevels", 2), black, {});
  for (float v : black.pixels) EXPECT_EQ(v, 0.0f);
  // A flat 0.25 with brushDetail 0 quantises to 0.5: 0.6 x 0.5 + 0.4 x 0.25 = 0.4, plus grain of +-0.01.
  GalleryImage flat = flat_image(30, 30, 0.25f);
  render_gallery_effect(with(effect("dryBrush"), "brushDetail", 0), flat, {});
  for (float v : flat.pixels) {
    EXPECT_GE(v, 0.39f - 1e-5f);
    EXPECT_LT(v, 0.41f);
  }
  // Fresco on a flat image has no edges: 0.5 after the mix goes through the contrast curve alone.
  GalleryImage mid = flat_image(16, 16, 0.5f);
  GalleryEffect fresco = with(with(effect("fresco"), "brushDetail", 0), "texture", 1);
  render_gallery_effect(fresco, mid, {});
  for (float v : mid.pixels) EXPECT_NEAR(v, std::pow(0.45f, 1.15f), 0.02f);
}

TEST(GalleryEffects, FilmGrainAndNeonGlowFormulas) {
  // No grain and no highlight area: nothing changes; with the highlight ramp only luma above 0.25 lifts.
  GalleryImage plain = flat_image(8, 8, 0.6f);
  render_gallery_effect(with(effect("filmGrain"), "grain", 0), plain, {});
  for (float v : plain.pixels) EXPECT_EQ(v, 0.6f);
  const struct {
    float value, want;
  } lifts[] = {{0.2f, 0.2f}, {0.25f, 0.25f}, {0.6f, 0.7728f}, {1.0f, 1.0f}};
  for (const auto& c : lifts) {
    GalleryImage im = flat_image(4, 4, c.value);
    GalleryEffect e = with(with(with(effect("filmGrain"), "grain", 0), "highlightArea", 20), "intensity", 0);
    render_gallery_effect(e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, 1e-3f) << c.value;
  }

  // Black foreground, white background, no brightness: the grey luma image.
  GalleryImage colour = flat_image(6, 6, 0.0f);
  for (size_t i = 0; i < 36; ++i) colour.pixels[i * 3] = 1.0f;  // pure red: luma 0.299
  GalleryEffect duo = with(effect("neonGlow"), "glowBrightness", 0);
  duo.foreground = {0, 0, 0, 1};
  duo.background = {1, 1, 1, 1};
  render_gallery_effect(duo, colour, {});
  for (float v : colour.pixels) EXPECT_NEAR(v, 0.299f, 1e-6f);

  // On black paper a white glow shows where the image is bright, or dark for a negative size.
  for (const float size : {5.0f, -5.0f}) {
    GalleryImage half = flat_image(60, 10, 0.0f);
    for (uint32_t y = 0; y < 10; ++y)
      for (uint32_t x = 30; x < 60; ++x)
        for (int k = 0; k < 3; ++k) half.pixels[(y * 60 + x) * 3 + k] = 1.0f;
    GalleryEffect glow = with(with(effect("neonGlow"), "glowSize", size), "glowBrightness", 50);
    glow.foreground = glow.background = {0, 0, 0, 1};
    glow.glow = {1, 1, 1, 1};
    render_gallery_effect(glow, half, {});
    const float dark_side = half.pixels[(5 * 60 + 2) * 3], bright_side = half.pixels[(5 * 60 + 57) * 3];
    EXPECT_NEAR(size > 0 ? bright_side : dark_side, 1.0f, 1e-5f) << size;
    EXPECT_NEAR(size > 0 ? dark_side : bright_side, 0.0f, 1e-5f) << size;
  }
  // A black glow colour leaves the duotone alone.
  GalleryImage grey = flat_image(5, 5, 0.4f);
  GalleryEffect none = with(effect("neonGlow"), "glowBrightness", 50);
  none.glow = {0, 0, 0, 1};
  render_gallery_effect(none, grey, {});
  for (float v : grey.pixels) EXPECT_NEAR(v, none.foreground[0] + (none.background[0] - none.foreground[0]) * 0.4f, 1e-6f);
}

TEST(GalleryEffects, PaintDaubsBrushesAndPaletteKnifeLevels) {
  const struct {
    const char* type;
    float lo, hi;
    bool changes;
  } brushes[] = {{"simple", 0.5f, 0.5f, false},
                 {"darkRough", 0.5f * 0.3f, 0.5f, true},
                 {"lightRough", 0.5f, 0.5f + 0.35f * 0.5f, true},
                 {"wideBlurry", 0.5f, 0.5f, false}};
  for (const auto& b : brushes) {
    GalleryImage im = flat_image(40, 40, 0.5f, 100, -300);
    GalleryEffect e = with(effect("paintDaubs"), "sharpness", 0);
    set_gallery_param_choice(e, "brushType", b.type);
    render_gallery_effect(e, im, {});
    size_t changed = 0;
    for (float v : im.pixels) {
      EXPECT_GE(v, b.lo - 1e-6f) << b.type;
      EXPECT_LE(v, b.hi + 1e-6f) << b.type;
      changed += v != 0.5f;
    }
    EXPECT_EQ(changed > 0, b.changes) << b.type;
  }
  // Five levels per channel mixed half and half: 0.3 quantises to 0.25.
  GalleryImage knife = flat_image(12, 12, 0.3f);
  render_gallery_effect(with(effect("paletteKnife"), "strokeDetail", 1), knife, {});
  for (float v : knife.pixels) EXPECT_NEAR(v, 0.275f, 1e-6f);
}

TEST(GalleryEffects, PlasticWrapPosterEdgesRoughPastelsAndSmudgeStick) {
  // Flat images: Plastic Wrap darkens to 0.88 c, Poster Edges posterises, Smudge Stick darkens mid grey.
  const struct {
    GalleryEffect e;
    float in, want;
  } flats[] = {
      {effect("plasticWrap"), 0.5f, 0.44f},
      {with(effect("posterEdges"), "posterization", 0), 0.6f, 1.0f},
      {with(effect("posterEdges"), "posterization", 6), 0.6f, 4.0f / 7.0f},
      {with(effect("smudgeStick"), "strokeLength", 0), 0.5f, 0.425f},
      {with(effect("smudgeStick"), "strokeLength", 0), 1.0f, 1.0f},
      {with(effect("smudgeStick"), "strokeLength", 0), 0.0f, 0.0f},
  };
  for (const auto& c : flats) {
    GalleryImage im = flat_image(20, 20, c.in);
    render_gallery_effect(c.e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, 1e-5f) << int(c.e.kind) << " " << c.in;
  }
  // No highlight strength: 0.88 c whatever the image.
  GalleryImage ramp = flat_image(16, 16, 0.0f);
  for (size_t i = 0; i < ramp.pixels.size(); ++i) ramp.pixels[i] = static_cast<float>(i % 17) / 16.0f;
  const std::vector<float> before = ramp.pixels;
  render_gallery_effect(with(effect("plasticWrap"), "highlightStrength", 0), ramp, {});
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(ramp.pixels[i], 0.88f * before[i], 1e-6f);
  // Strong edges outline in black at full intensity.
  GalleryImage edge = flat_image(40, 10, 1.0f);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 20; ++x)
      for (int k = 0; k < 3; ++k) edge.pixels[(y * 40 + x) * 3 + k] = 0.4f;
  render_gallery_effect(with(effect("posterEdges"), "edgeIntensity", 10), edge, {});
  EXPECT_NEAR(edge.pixels[(5 * 40 + 20) * 3], 0.0f, 1e-6f);
  EXPECT_NEAR(edge.pixels[(5 * 40 + 39) * 3], 1.0f, 1e-6f);
  // Rough Pastels with no smear and no relief is the colour plus stroke noise within +-0.15.
  GalleryImage pastel = flat_image(30, 30, 0.5f, 7, 9);
  render_gallery_effect(with(with(effect("roughPastels"), "strokeLength", 1), "relief", 0), pastel, {});
  float lo = 1, hi = 0;
  for (float v : pastel.pixels) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, 0.35f);
  EXPECT_LE(hi, 0.65f);
  EXPECT_GT(hi - lo, 0.05f);
}

TEST(GalleryEffects, RoughPastelsSmearsAlongTheRisingDiagonalAndSmudgeStickAlongTheFalling) {
  // One lit pixel, compared with the same image unlit so the positional noise cancels: the rising smear
  // reaches up-right, the falling one down-right.
  GalleryEffect pastels = with(with(with(effect("roughPastels"), "strokeLength", 8), "relief", 0), "strokeDetail", 1);
  GalleryEffect smudge = with(effect("smudgeStick"), "strokeLength", 2);
  for (const bool rising : {true, false}) {
    GalleryImage lit = flat_image(21, 21, 0.0f), dark = flat_image(21, 21, 0.0f);
    for (int k = 0; k < 3; ++k) lit.pixels[(10 * 21 + 10) * 3 + k] = 1.0f;
    render_gallery_effect(rising ? pastels : smudge, lit, {});
    render_gallery_effect(rising ? pastels : smudge, dark, {});
    const auto at = [&](uint32_t x, uint32_t y) {
      const size_t i = (size_t{y} * 21 + x) * 3;
      return lit.pixels[i] - dark.pixels[i];
    };
    const float along = rising ? at(12, 8) : at(12, 12), across = rising ? at(12, 12) : at(12, 8);
    EXPECT_GT(along, 0.05f) << rising;
    EXPECT_NEAR(across, 0.0f, 1e-6f) << rising;
  }
}

TEST(GalleryEffects, SpongeUnderpaintingAndWatercolorOnFlatImages) {
  const struct {
    GalleryEffect e;
    float in, lo, hi;
  } flats[] = {
      {with(effect("sponge"), "definition", 0), 0.3f, 0.3f, 0.3f},
      // Full definition: contrast 1.6 around 0.5 gives 0.18; full blotches darken it by 40 percent.
      {with(effect("sponge"), "definition", 25), 0.3f, 0.18f * 0.6f, 0.18f},
      {with(effect("underpainting"), "relief", 0), 0.35f, 0.35f, 0.35f},
      {with(effect("watercolor"), "shadowIntensity", 0), 0.5f, std::pow(0.5f, 1.1f), std::pow(0.5f, 1.1f)},
  };
  for (const auto& c : flats) {
    GalleryImage im = flat_image(40, 40, c.in, 300, 200);
    render_gallery_effect(c.e, im, {});
    float lo = 1e9f, hi = -1e9f;
    for (float v : im.pixels) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_NEAR(lo, c.lo, 1e-5f) << int(c.e.kind);
    EXPECT_NEAR(hi, c.hi, 1e-5f) << int(c.e.kind);
  }
  // Underpainting keeps grey pixels grey, and Watercolor's output stays in 0..1 with grain at texture 3.
  GalleryImage ramp = flat_image(24, 24, 0.0f);
  for (size_t i = 0; i < ramp.pixels.size(); i += 3) ramp.pixels[i] = ramp.pixels[i + 1] = ramp.pixels[i + 2] = static_cast<float>(i % 29) / 28.0f;
  render_gallery_effect(with(effect("underpainting"), "relief", 0), ramp, {});
  for (size_t i = 0; i < ramp.pixels.size(); i += 3) {
    EXPECT_NEAR(ramp.pixels[i], ramp.pixels[i + 1], 1e-5f);
    EXPECT_NEAR(ramp.pixels[i], ramp.pixels[i + 2], 1e-5f);
  }
  GalleryImage wild = flat_image(24, 24, 0.0f);
  for (size_t i = 0; i < wild.pixels.size(); ++i) wild.pixels[i] = static_cast<float>(i % 7) - 2.5f;
  render_gallery_effect(with(with(effect("watercolor"), "texture", 3), "shadowIntensity", 10), wild, {});
  for (float v : wild.pixels) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST(GalleryEffects, StrokeEffectsOnFlatImages) {
  const struct {
    GalleryEffect e;
    float in, want;
  } flats[] = {
      {effect("accentedEdges"), 0.3f, 0.3f},
      {effect("darkStrokes"), 1.0f, 1.0f},
      {effect("darkStrokes"), 0.0f, 0.0f},
      {effect("darkStrokes"), 0.1f, 0.1f * (1.0f - 0.6f * 0.85f)},
      {effect("inkOutlines"), 0.5f, 0.5f},
      {effect("inkOutlines"), 0.2f, 0.158528f},
      {effect("inkOutlines"), 0.0f, 0.0f},
      {effect("spatter"), 0.7f, 0.7f},
      {effect("sumiE"), 1.0f, 1.0f},
      {effect("sumiE"), 0.0f, 0.0f},
      {effect("sumiE"), 0.5f, 0.40311f},
  };
  for (const auto& c : flats) {
    GalleryImage im = flat_image(30, 30, c.in, -40, 17);
    render_gallery_effect(c.e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, 1e-4f) << int(c.e.kind) << " " << c.in;
  }
  // Crosshatch noise stays within 0.06 x strength and survives the smears.
  GalleryImage hatch = flat_image(30, 30, 0.5f);
  render_gallery_effect(with(with(effect("crosshatch"), "strength", 3), "sharpness", 0), hatch, {});
  float lo = 1, hi = 0;
  for (float v : hatch.pixels) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, 0.5f - 0.18f);
  EXPECT_LE(hi, 0.5f + 0.18f);
  EXPECT_GT(hi - lo, 0.01f);
  // Without spray the pixels are sampled at their own centres, whatever the image.
  GalleryImage ramp = flat_image(16, 9, 0.0f, 5, 5);
  for (size_t i = 0; i < ramp.pixels.size(); ++i) ramp.pixels[i] = static_cast<float>(i % 23) / 22.0f;
  const std::vector<float> before = ramp.pixels;
  render_gallery_effect(with(effect("spatter"), "sprayRadius", 0), ramp, {});
  EXPECT_EQ(ramp.pixels, before);
}

TEST(GalleryEffects, EdgesLightenOrDarkenByBrightness) {
  const struct {
    float brightness;
    int sign;  // +1 edge pixels only lighten, -1 only darken, 0 unchanged
  } cases[] = {{50, 1}, {38, 1}, {25, 0}, {0, -1}};
  for (const auto& c : cases) {
    GalleryImage im = flat_image(40, 12, 0.0f);
    for (uint32_t y = 0; y < 12; ++y)
      for (uint32_t x = 20; x < 40; ++x)
        for (int k = 0; k < 3; ++k) im.pixels[(y * 40 + x) * 3 + k] = 0.6f;
    const std::vector<float> before = im.pixels;
    render_gallery_effect(with(effect("accentedEdges"), "edgeBrightness", c.brightness), im, {});
    float most = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      const float d = im.pixels[i] - before[i];
      EXPECT_GE(d * static_cast<float>(c.sign), c.sign == 0 ? 0.0f : -1e-6f);
      if (c.sign == 0) {
        EXPECT_NEAR(d, 0.0f, 1e-6f);
      }
      most = std::max(most, std::fabs(d));
    }
    EXPECT_EQ(most > 0.1f, c.sign != 0) << c.brightness;
  }
  // Full brightness turns the strongest edge white.
  GalleryImage step = flat_image(40, 12, 0.0f);
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 20; x < 40; ++x)
      for (int k = 0; k < 3; ++k) step.pixels[(y * 40 + x) * 3 + k] = 1.0f;
  render_gallery_effect(with(with(effect("accentedEdges"), "edgeBrightness", 50), "smoothness", 1), step, {});
  EXPECT_NEAR(step.pixels[(6 * 40 + 19) * 3], 1.0f, 1e-5f);
}

TEST(GalleryEffects, StrokeDirectionsFollowLumaAndChoice) {
  // A lit pixel on a dark or light ground, compared with the ground alone: Angled Strokes smears dark
  // areas along the falling diagonal and light ones along the rising; Sprayed Strokes follows its choice.
  const auto spread = [](const GalleryEffect& e, float ground) {
    GalleryImage lit = flat_image(21, 21, ground), bare = flat_image(21, 21, ground);
    for (int k = 0; k < 3; ++k) lit.pixels[(10 * 21 + 10) * 3 + k] = ground > 0.5f ? 0.0f : 1.0f;
    render_gallery_effect(e, lit, {});
    render_gallery_effect(e, bare, {});
    const auto at = [&](uint32_t x, uint32_t y) {
      const size_t i = (size_t{y} * 21 + x) * 3;
      return std::fabs(lit.pixels[i] - bare.pixels[i]);
    };
    return std::array<float, 4>{at(12, 8), at(12, 12), at(12, 10), at(10, 12)};  // up-right, down-right, right, down
  };
  const GalleryEffect angled = with(effect("angledStrokes"), "sharpness", 0);
  const auto dark = spread(angled, 0.2f), light = spread(angled, 0.8f);
  EXPECT_GT(dark[1], 0.01f);
  EXPECT_NEAR(dark[0], 0.0f, 1e-6f);
  EXPECT_GT(light[0], 0.01f);
  EXPECT_NEAR(light[1], 0.0f, 1e-6f);
  const struct {
    const char* direction;
    size_t along, across;
  } sprays[] = {{"rightDiagonal", 0, 1}, {"leftDiagonal", 1, 0}, {"horizontal", 2, 3}, {"vertical", 3, 2}};
  for (const auto& c : sprays) {
    GalleryEffect e = with(effect("sprayedStrokes"), "sprayRadius", 0);
    set_gallery_param_choice(e, "strokeDirection", c.direction);
    const auto d = spread(e, 0.2f);
    EXPECT_GT(d[c.along], 0.01f) << c.direction;
    EXPECT_NEAR(d[c.across], 0.0f, 1e-6f) << c.direction;
  }
}

TEST(GalleryEffects, DistortionsWithoutStrengthKeepTheImage) {
  GalleryImage ramp = flat_image(24, 16, 0.0f, 40, -8);
  for (size_t i = 0; i < ramp.pixels.size(); ++i) ramp.pixels[i] = static_cast<float>(i % 31) / 30.0f;
  const GalleryEffect cases[] = {
      with(effect("glass"), "distortion", 0),
      with(effect("oceanRipple"), "rippleMagnitude", 0),
      with(with(effect("diffuseGlow"), "glowAmount", 0), "graininess", 0),
  };
  for (const GalleryEffect& e : cases) {
    GalleryImage im = ramp;
    render_gallery_effect(e, im, {});
    EXPECT_EQ(im.pixels, ramp.pixels) << int(e.kind);
  }
}

TEST(GalleryEffects, DiffuseGlowBandAndGlassBound) {
  // The glow band: clearAmount 20 starts at luma 0.6 and is full from 1.0, so (without grain) 0.5 stays,
  // 1.0 reaches the glow colour by 0.7 of the way (g = 1 x 0.5 x 1.4).
  const struct {
    float clear, in, glow, want;
  } bands[] = {{20, 0.5f, 0.0f, 0.5f}, {20, 1.0f, 0.0f, 1.0f - 0.7f}, {0, 0.3f, 1.0f, 0.3f + 0.7f * 0.7f}};
  for (const auto& c : bands) {
    GalleryImage im = flat_image(10, 10, c.in);
    GalleryEffect e = with(with(effect("diffuseGlow"), "graininess", 0), "clearAmount", c.clear);
    e.background = {c.glow, c.glow, c.glow, 1};
    render_gallery_effect(e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, 1e-5f) << c.clear << " " << c.in;
  }
  // Grain alone: a pixel either keeps its value or moves half way to the glow.
  GalleryImage grain = flat_image(40, 40, 0.2f);
  render_gallery_effect(with(effect("diffuseGlow"), "glowAmount", 0), grain, {});
  size_t hit = 0;
  for (float v : grain.pixels) {
    EXPECT_TRUE(std::fabs(v - 0.2f) < 1e-6f || std::fabs(v - 0.6f) < 1e-6f) << v;
    hit += std::fabs(v - 0.6f) < 1e-6f;
  }
  EXPECT_GT(hit, 0u);
  EXPECT_LT(hit, grain.pixels.size() / 10);
  // Glass moves samples by at most 2 x distortion: a column ramp changes by at most that many steps, and
  // inverting the pane moves the other way.
  const auto glass_of = [](bool invert) {
    GalleryImage im = flat_image(64, 64, 0.0f, 11, 3);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) im.pixels[(y * 64 + x) * 3] = static_cast<float>(x);
    GalleryEffect e = with(with(effect("glass"), "distortion", 3), "invert", invert ? 1.0f : 0.0f);
    set_gallery_param_choice(e, "texture", "blocks");
    render_gallery_effect(e, im, {});
    return im;
  };
  const GalleryImage plain = glass_of(false), inverted = glass_of(true);
  float most = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 8; x < 56; ++x) {
      const float moved = plain.pixels[(y * 64 + x) * 3] - static_cast<float>(x);
      EXPECT_LE(std::fabs(moved), 6.0f + 1e-4f);
      EXPECT_NEAR(inverted.pixels[(y * 64 + x) * 3] - static_cast<float>(x), -moved, 1e-3f);
      most = std::max(most, std::fabs(moved));
    }
  EXPECT_GT(most, 1.0f);
}

TEST(GalleryEffects, SketchEffectsMixTheirColours) {
  const auto flat_run = [](const GalleryEffect& e, float in) {
    GalleryImage im = flat_image(24, 24, in, -13, 29);
    render_gallery_effect(e, im, {});
    return im.pixels;
  };
  // Bas Relief without slope: t = 0.25 + 0.5 L between black and white.
  for (float v : flat_run(effect("basRelief"), 1.0f)) EXPECT_NEAR(v, 0.75f, 1e-6f);
  for (float v : flat_run(effect("basRelief"), 0.0f)) EXPECT_NEAR(v, 0.25f, 1e-6f);
  // Equal colours paint that colour everywhere.
  GalleryEffect same = effect("chalkCharcoal");
  same.foreground = same.background = {0.3f, 0.6f, 0.9f, 1};
  const std::vector<float> painted = flat_run(same, 0.5f);
  for (size_t i = 0; i < painted.size(); ++i) EXPECT_NEAR(painted[i], same.foreground[i % 3], 1e-6f);
  // Chrome: grey, 0.5 on black.
  for (float v : flat_run(effect("chrome"), 0.0f)) EXPECT_NEAR(v, 0.5f, 1e-6f);
  GalleryImage colour = flat_image(16, 16, 0.0f);
  for (size_t i = 0; i < colour.pixels.size(); ++i) colour.pixels[i] = static_cast<float>((i * 7) % 13) / 12.0f;
  render_gallery_effect(effect("chrome"), colour, {});
  for (size_t i = 0; i < colour.pixels.size(); i += 3) {
    EXPECT_EQ(colour.pixels[i], colour.pixels[i + 1]);
    EXPECT_EQ(colour.pixels[i], colour.pixels[i + 2]);
  }
  // Charcoal: white paper stays paper at the default balance; lightDarkBalance 100 draws mid grey fully.
  for (float v : flat_run(effect("charcoal"), 1.0f)) EXPECT_NEAR(v, 1.0f, 1e-6f);
  for (float v : flat_run(with(effect("charcoal"), "lightDarkBalance", 100), 0.3f)) EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(GalleryEffects, BasReliefLightsAnEdgeFromItsSide) {
  // The lower half brighter (gy > 0): lit from the top the edge turns toward the background (white),
  // from the bottom toward the foreground (black).
  for (const char* light : {"top", "bottom"}) {
    GalleryImage im = flat_image(12, 30, 0.2f);
    for (uint32_t y = 15; y < 30; ++y)
      for (uint32_t x = 0; x < 12; ++x)
        for (int k = 0; k < 3; ++k) im.pixels[(y * 12 + x) * 3 + k] = 0.8f;
    GalleryEffect e = effect("basRelief");
    set_gallery_param_choice(e, "light", light);
    render_gallery_effect(e, im, {});
    const float at_edge = im.pixels[(14 * 12 + 6) * 3];
    const float flat = 0.25f + 0.5f * 0.2f;
    if (std::string_view(light) == "top") {
      EXPECT_GT(at_edge, flat + 0.1f);
    } else {
      EXPECT_LT(at_edge, flat - 0.1f);
    }
  }
}

TEST(GalleryEffects, ConteCrayonGraphicPenAndHalftone) {
  // Equal colours and no relief: that colour everywhere.
  GalleryImage grey = flat_image(20, 20, 0.5f);
  GalleryEffect conte = with(effect("conteCrayon"), "relief", 0);
  conte.foreground = conte.background = {0.2f, 0.4f, 0.6f, 1};
  render_gallery_effect(conte, grey, {});
  for (size_t i = 0; i < grey.pixels.size(); ++i) EXPECT_NEAR(grey.pixels[i], conte.foreground[i % 3], 1e-6f);
  // Graphic Pen: balance 0 leaves (nearly) all paper, 100 inks (nearly) all; short lines at the image
  // edges average fewer noise values, so they jitter more.
  const struct {
    float balance;
    float want;
  } pens[] = {{0, 1.0f}, {100, 0.0f}};
  for (const auto& c : pens) {
    GalleryImage im = flat_image(30, 30, 0.5f);
    render_gallery_effect(with(with(effect("graphicPen"), "lightDarkBalance", c.balance), "strokeLength", 15), im, {});
    size_t match = 0;
    for (float v : im.pixels) match += std::fabs(v - c.want) < 1e-6f;
    EXPECT_GT(match, im.pixels.size() * 95 / 100) << c.balance;
  }
  // Halftone dots on white with no contrast: specks only at cell centres; on black the cell corners
  // keep some paper.
  const FilterContext ctx{{0, 0, 100, 100}, raster::ColorMode::Rgb, false};
  GalleryImage white = flat_image(20, 20, 1.0f);
  render_gallery_effect(with(effect("halftonePattern"), "contrast", 0), white, ctx);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      const float v = white.pixels[(y * 20 + x) * 3];
      if (x % 5 == 2 && y % 5 == 2) EXPECT_LT(v, 1.0f);
      else EXPECT_EQ(v, 1.0f) << x << "," << y;
    }
  GalleryImage black = flat_image(20, 20, 0.0f);
  render_gallery_effect(with(effect("halftonePattern"), "contrast", 0), black, ctx);
  EXPECT_EQ(black.pixels[(2 * 20 + 2) * 3], 0.0f);
  EXPECT_GT(black.pixels[0], 0.0f);
}

TEST(GalleryEffects, NotePaperPhotocopyAndPlasterTones) {
  const GalleryEffect two_tone = with(with(effect("notePaper"), "relief", 0), "graininess", 0);
  const struct {
    GalleryEffect e;
    float in, want, tolerance;
  } flats[] = {
      {two_tone, 0.8f, 1.0f, 1e-5f},
      {two_tone, 0.2f, 0.0f, 1e-5f},
      {with(two_tone, "imageBalance", 50), 0.9f, 0.0f, 1e-5f},
      // Flat: the emboss shades by exactly 1 and the grain of graininess 10 stays within 0.075.
      {effect("notePaper"), 0.3f, 0.0f, 0.075f + 1e-5f},
      {effect("photocopy"), 1.0f, 1.0f, 1e-5f},
      {effect("photocopy"), 0.0f, 1.0f - 0.24f, 1e-5f},
      {effect("plaster"), 1.0f, 1.0f, 1e-5f},
      {effect("plaster"), 0.0f, 0.4f, 1e-5f},
  };
  for (const auto& c : flats) {
    GalleryImage im = flat_image(24, 24, c.in, 3, -70);
    render_gallery_effect(c.e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, c.tolerance) << int(c.e.kind) << " " << c.in;
  }
  // Plaster lit from the left keeps flat areas at shade 1.
  GalleryImage im = flat_image(10, 10, 0.0f);
  GalleryEffect left = effect("plaster");
  set_gallery_param_choice(left, "light", "left");
  render_gallery_effect(left, im, {});
  for (float v : im.pixels) EXPECT_NEAR(v, 0.4f, 1e-5f);
  // An embossed boundary: the light side toward the lower right shades above 1, the mirror below 1.
  for (const bool lower_right : {true, false}) {
    GalleryImage edge = flat_image(30, 30, 0.0f);
    for (uint32_t y = 0; y < 30; ++y)
      for (uint32_t x = 0; x < 30; ++x)
        if ((x + y > 30) == lower_right)
          for (int k = 0; k < 3; ++k) edge.pixels[(y * 30 + x) * 3 + k] = 1.0f;
    GalleryEffect e = with(effect("notePaper"), "graininess", 0);
    e.foreground = e.background = {0.5f, 0.5f, 0.5f, 1};
    render_gallery_effect(e, edge, {});
    const float at = edge.pixels[(15 * 30 + 15) * 3];
    if (lower_right) {
      EXPECT_GT(at, 0.55f);
    } else {
      EXPECT_LT(at, 0.45f);
    }
  }
}

TEST(GalleryEffects, ThresholdSketchesAndWaterPaper) {
  const struct {
    GalleryEffect e;
    float in, want;
  } flats[] = {
      {with(effect("stamp"), "lightDarkBalance", 0), 0.03f, 1.0f},
      {with(effect("stamp"), "lightDarkBalance", 50), 0.97f, 0.0f},
      {effect("stamp"), 0.5f, 0.5f},  // right on the threshold: half way
      {with(effect("tornEdges"), "smoothness", 15), 0.9f, 1.0f},
      {with(effect("tornEdges"), "smoothness", 15), 0.1f, 0.0f},
      {with(with(effect("reticulation"), "foregroundLevel", 50), "density", 0), 0.0f, 0.0f},
      {with(with(effect("reticulation"), "backgroundLevel", 0), "density", 0), 1.0f, 1.0f},
  };
  for (const auto& c : flats) {
    GalleryImage im = flat_image(24, 24, c.in, 9, 9);
    render_gallery_effect(c.e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, 1e-5f) << int(c.e.kind) << " " << c.in;
  }
  // Water Paper: no blur below fibre length 6, fibres between 0.85 and 1.1, then the contrast and
  // brightness mapping (contrast 0: 0.2, brightness 100: +0.4).
  GalleryImage paper = flat_image(30, 30, 0.5f, -100, 40);
  render_gallery_effect(with(with(with(effect("waterPaper"), "fiberLength", 5), "contrast", 0), "brightness", 100), paper, {});
  for (float v : paper.pixels) {
    EXPECT_GE(v, (0.85f * 0.5f - 0.5f) * 0.2f + 0.9f - 1e-5f);
    EXPECT_LT(v, (1.1f * 0.5f - 0.5f) * 0.2f + 0.9f + 1e-5f);
  }
}

TEST(GalleryEffects, GlowingEdgesCraquelureAndGrain) {
  GalleryImage flat = flat_image(20, 20, 0.7f);
  render_gallery_effect(effect("glowingEdges"), flat, {});
  for (float v : flat.pixels) EXPECT_EQ(v, 0.0f);
  // No depth: every channel only scaled by the brightness factor.
  const struct {
    float brightness, want;
  } cracks[] = {{0, 0.55f * 0.5f}, {10, 1.05f * 0.5f}};
  for (const auto& c : cracks) {
    GalleryImage im = flat_image(20, 20, 0.5f, 77, 5);
    render_gallery_effect(with(with(effect("craquelure"), "crackDepth", 0), "crackBrightness", c.brightness), im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, c.want, 1e-6f);
  }
  GalleryImage cracked = flat_image(60, 60, 0.5f);
  render_gallery_effect(effect("craquelure"), cracked, {});
  EXPECT_LT(*std::min_element(cracked.pixels.begin(), cracked.pixels.end()), 0.5f * 1.0f * 0.8f);

  // Intensity 0: the kinds that add noise change nothing, sprinkles and speckle neither, stippled still
  // moves 30 percent toward a colour.
  const char* unchanged[] = {"regular", "soft", "sprinkles", "clumped", "contrasty", "enlarged", "horizontal", "vertical", "speckle", "REGULAR"};
  for (const char* kind : unchanged) {
    GalleryImage im = flat_image(16, 16, 0.3f);
    GalleryEffect e = with(effect("grain"), "intensity", 0);
    set_gallery_param_choice(e, "grainType", kind);
    render_gallery_effect(e, im, {});
    for (float v : im.pixels) EXPECT_NEAR(v, 0.3f, 1e-6f) << kind;
  }
  GalleryImage stipple = flat_image(16, 16, 0.3f);
  GalleryEffect st = with(effect("grain"), "intensity", 0);
  set_gallery_param_choice(st, "grainType", "stippled");
  render_gallery_effect(st, stipple, {});
  for (float v : stipple.pixels) EXPECT_TRUE(std::fabs(v - 0.21f) < 1e-6f || std::fabs(v - 0.51f) < 1e-6f) << v;
  // Contrast 0 halves the distance from 0.5; full sprinkles set about 15 percent to the background.
  GalleryImage half = flat_image(8, 8, 0.9f);
  render_gallery_effect(with(with(effect("grain"), "intensity", 0), "contrast", 0), half, {});
  for (float v : half.pixels) EXPECT_NEAR(v, 0.7f, 1e-6f);
  GalleryImage sprinkled = flat_image(100, 100, 0.0f);
  GalleryEffect sp = with(effect("grain"), "intensity", 100);
  set_gallery_param_choice(sp, "grainType", "sprinkles");
  render_gallery_effect(sp, sprinkled, {});
  size_t white = 0;
  for (size_t i = 0; i < sprinkled.pixels.size(); i += 3) white += sprinkled.pixels[i] == 1.0f;
  EXPECT_NEAR(static_cast<double>(white) / 10000.0, 0.15, 0.02);
}

TEST(GalleryEffects, MosaicPatchworkStainedGlassAndTexturizer) {
  // Mosaic grout on a uniform image: half the luma, lifted by 0.45 x lightenGrout / 10.
  for (const float lighten : {0.0f, 10.0f}) {
    GalleryImage im = flat_image(60, 60, 0.4f);
    render_gallery_effect(with(effect("mosaicTiles"), "lightenGrout", lighten), im, {});
    const float grout = 0.2f + 0.045f * lighten;
    size_t on_grout = 0;
    for (float v : im.pixels) on_grout += std::fabs(v - grout) < 1e-5f;
    EXPECT_GT(on_grout, im.pixels.size() / 20) << lighten;
  }
  // Patchwork without relief: flat squares of side 3 in the colour of their centre pixel.
  GalleryImage ramp = flat_image(30, 30, 0.0f);
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 30; ++x) ramp.pixels[(y * 30 + x) * 3] = static_cast<float>(x * 30 + y) / 900.0f;
  GalleryImage patched = ramp;
  render_gallery_effect(with(with(effect("patchwork"), "relief", 0), "squareSize", 0), patched, {});
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 30; ++x)
      EXPECT_EQ(patched.pixels[(y * 30 + x) * 3], ramp.pixels[((y / 3 * 3 + 1) * 30 + x / 3 * 3 + 1) * 3]) << x << "," << y;
  // Stained glass on a uniform image: lead in the foreground colour, glass lit up to 1.6 x at the centre.
  const FilterContext ctx{{0, 0, 80, 80}, raster::ColorMode::Rgb, false};
  GalleryImage glass = flat_image(80, 80, 0.5f);
  GalleryEffect sg = with(effect("stainedGlass"), "lightIntensity", 10);
  sg.foreground = {0, 0, 0, 1};
  render_gallery_effect(sg, glass, ctx);
  const float top = *std::max_element(glass.pixels.begin(), glass.pixels.end());
  EXPECT_LE(top, 0.8f + 1e-5f);
  EXPECT_GT(top, 0.75f);
  EXPECT_EQ(*std::min_element(glass.pixels.begin(), glass.pixels.end()), 0.0f);
  GalleryImage unlit = flat_image(40, 40, 0.5f);
  render_gallery_effect(with(effect("stainedGlass"), "lightIntensity", 0), unlit, ctx);
  for (float v : unlit.pixels) EXPECT_LE(v, 0.5f + 1e-6f);
  // Texturizer without relief changes nothing.
  GalleryImage plain = ramp;
  render_gallery_effect(with(effect("texturizer"), "relief", 0), plain, {});
  EXPECT_EQ(plain.pixels, ramp.pixels);
}

TEST(GalleryEffects, EveryKindRendersAndOthersFault) {
  for (size_t k = 0; k < kGalleryEffectCount; ++k) EXPECT_TRUE(gallery_effect_available(k)) << k;
  EXPECT_FALSE(gallery_effect_available(kGalleryEffectCount));
  GalleryImage im = flat_image(4, 4, 0.5f);
  GalleryEffect none = gallery_effect_defaults(0);
  none.kind = 255;
  EXPECT_THROW(render_gallery_effect(none, im, {}), base::InternalFault);
}

TEST(GalleryRoutines, KuwaharaKeepsAHardEdgeThatABlurWouldSoften) {
  GalleryImage im = flat_image(12, 6, 0.0f);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 6; x < 12; ++x)
      for (int k = 0; k < 3; ++k) im.pixels[(y * 12 + x) * 3 + k] = 1.0f;
  const std::vector<float> before = im.pixels;
  kuwahara_image(im, 3);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(im.pixels[i], before[i], 1e-6f) << i;
}

TEST(GalleryRoutines, DirectionalBlurRunsAlongItsLinesOnly) {
  // One lit pixel at the centre of 3 x 3: the falling diagonal spreads it along (0,0)-(2,2) only.
  std::vector<float> plane(9, 0.0f);
  plane[4] = 1.0f;
  directional_box_blur(plane, 1, 3, 3, 1, 1, 1);
  const float third = 1.0f / 3.0f;
  const std::vector<float> want{third, 0, 0, 0, third, 0, 0, 0, third};
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(plane[i], want[i], 1e-6f) << i;
  // The rising diagonal and rows with radius 0 change nothing.
  std::vector<float> rows = {0.1f, 0.2f, 0.3f, 0.4f};
  directional_box_blur(rows, 2, 2, 1, 1, 0, 0);
  EXPECT_EQ(rows, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  // Ends repeat: a row 0, 0, 3 with radius 1 gives 0, 1, 2.
  std::vector<float> end = {0, 0, 3};
  directional_box_blur(end, 1, 3, 1, 1, 0, 1);
  EXPECT_NEAR(end[0], 0.0f, 1e-6f);
  EXPECT_NEAR(end[1], 1.0f, 1e-6f);
  EXPECT_NEAR(end[2], 2.0f, 1e-6f);
  // (1, -1) walks up the rising diagonal: (0,2), (1,1), (2,0).
  std::vector<float> rise(9, 0.0f);
  rise[4] = 3.0f;
  directional_box_blur(rise, 1, 3, 3, 1, -1, 1);
  EXPECT_NEAR(rise[6], 1.0f, 1e-6f);
  EXPECT_NEAR(rise[2], 1.0f, 1e-6f);
  EXPECT_EQ(rise[0], 0.0f);
}

// The blur of one line at a time, each channel's running sum with clamped reads at every step: what
// the bands of rows, the channels stepped together and the unclamped middle must give bit for bit.
void plain_directional_box_blur(std::vector<float>& buffer, uint32_t channels, uint32_t width, uint32_t height,
                                int32_t dx, int32_t dy, uint32_t radius) {
  const auto inside = [&](int64_t c, int64_t r) { return c >= 0 && r >= 0 && c < width && r < height; };
  const double scale = 1.0 / (2.0 * radius + 1.0);
  const int64_t rr = radius;
  for (int64_t r0 = 0; r0 < height; ++r0)
    for (int64_t c0 = 0; c0 < width; ++c0) {
      if (inside(c0 - dx, r0 - dy)) continue;
      std::vector<float> line;
      for (int64_t c = c0, r = r0; inside(c, r); c += dx, r += dy)
        for (uint32_t ch = 0; ch < channels; ++ch) line.push_back(buffer[(size_t(r) * width + size_t(c)) * channels + ch]);
      const int64_t n = static_cast<int64_t>(line.size() / channels);
      const auto s = [&](int64_t k, uint32_t ch) { return double{line[size_t(std::clamp<int64_t>(k, 0, n - 1)) * channels + ch]}; };
      for (uint32_t ch = 0; ch < channels; ++ch) {
        double sum = static_cast<double>(rr + 1) * s(0, ch);
        for (int64_t k = 1; k <= std::min(rr, n - 1); ++k) sum += s(k, ch);
        if (rr > n - 1) sum += static_cast<double>(rr - (n - 1)) * s(n - 1, ch);
        int64_t c = c0, r = r0;
        for (int64_t j = 0; j < n; ++j, c += dx, r += dy) {
          buffer[(size_t(r) * width + size_t(c)) * channels + ch] = static_cast<float>(sum * scale);
          sum += s(j + rr + 1, ch) - s(j - rr, ch);
        }
      }
    }
}

TEST(GalleryRoutines, DirectionalBlurEqualsThePlainLineSumsBitForBit) {
  struct Case {
    uint32_t channels, width, height;
    int32_t dx, dy;
    uint32_t radius;
  };
  const Case cases[] = {
      {3, 257, 33, 1, 0, 7},   {3, 40, 300, 0, 1, 5},  {1, 65, 47, 1, 1, 3},   {3, 31, 29, -1, 1, 4},
      {1, 50, 20, 2, 1, 6},    {3, 9, 5, 1, 0, 30},    {2, 1, 70, 1, 0, 2},    {3, 64, 64, 1, -1, 64},
  };
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (const Case& c : cases) {
    std::vector<float> a(size_t{c.width} * c.height * c.channels);
    for (float& v : a) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      v = static_cast<float>(state >> 40) / static_cast<float>(1 << 24) * 3.0f - 1.0f;
    }
    std::vector<float> b = a;
    directional_box_blur(a, c.channels, c.width, c.height, c.dx, c.dy, c.radius);
    plain_directional_box_blur(b, c.channels, c.width, c.height, c.dx, c.dy, c.radius);
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]);
    EXPECT_EQ(differ, 0u) << c.width << "x" << c.height << " (" << c.dx << ", " << c.dy << ") r " << c.radius;
  }
}

TEST(GalleryRoutines, SamplingClampsAndHitsPixelCentres) {
  GalleryImage im = flat_image(2, 2, 0.0f, 10, 20);
  for (size_t i = 0; i < 4; ++i) im.pixels[i * 3] = static_cast<float>(i);
  EXPECT_EQ(sample_nearest(im, 11, 21)[0], 3.0f);
  EXPECT_EQ(sample_nearest(im, -1000, 1000)[0], 2.0f);
  EXPECT_EQ(sample_bilinear(im, 11.5f, 20.5f)[0], 1.0f);
  EXPECT_EQ(sample_bilinear(im, 11.0f, 21.0f)[0], 1.5f);
  EXPECT_EQ(sample_bilinear(im, 1e9f, -1e9f)[0], 1.0f);
  EXPECT_EQ(sample_bilinear(im, std::nanf(""), 20.5f)[0], 0.0f);
}

TEST(GalleryRoutines, NoisesStayInRangeAndTexturesRelieveOnlyWhereTheyVary) {
  for (int32_t i = -50; i < 50; ++i) {
    const float x = static_cast<float>(i) * 37.3f, y = static_cast<float>(i) * -11.7f;
    for (float v : {value_noise(x, y, 3), fractal_noise(x, y, 3), stroke_noise(i * 13, i * 7, -1, 17, 2.3f, 11),
                    lattice_hash(i, -i, 9)}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 1.0f);
    }
    const CellNoise c = cell_noise(x, y, 10.0f, 5);
    EXPECT_LE(c.f1, c.f2);
    EXPECT_NEAR(std::hypot(c.nearest[0] - x, c.nearest[1] - y), c.f1, 1e-3f);
  }
  EXPECT_FLOAT_EQ(value_noise(4.0f, 7.0f, 2), lattice_hash(4, 7, 2));
  const auto [lx, ly] = light_direction("nowhere");
  EXPECT_EQ(lx, 0.0f);
  EXPECT_EQ(ly, -1.0f);
  // A flat (unknown) texture leaves the image as it was; brick relief shades the mortar lines.
  GalleryImage flat = flat_image(30, 30, 0.5f);
  texturize_image(flat, "unknown", 100, 50, "top", false);
  for (float v : flat.pixels) EXPECT_EQ(v, 0.5f);
  GalleryImage brick = flat_image(40, 40, 0.5f);
  texturize_image(brick, "brick", 100, 50, "topLeft", false);
  EXPECT_NE(*std::min_element(brick.pixels.begin(), brick.pixels.end()),
            *std::max_element(brick.pixels.begin(), brick.pixels.end()));
  for (float v : brick.pixels) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

}  // namespace
}  // namespace qv::algo::gallery_render_test

namespace qv::algo::gallery_render_test {
namespace {

// The row pass's middle columns, written without the edge tests, give each value exactly as a plain
// per-pixel Sobel with repeated edges does, on thin and odd-sized planes alike, and the magnitude,
// made without gradient planes, is the root of their squares to the bit.
TEST(SobelGradients, EqualThePerPixelStencilWithRepeatedEdges) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 3}, {17, 9}, {64, 2}};
  for (const auto& [w, h] : sizes) {
    std::vector<float> plane(size_t{w} * h);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>((i * 37 + 11) % 101) / 7.0f;
    const auto [gx, gy] = sobel_gradients(plane, w, h);
    ASSERT_EQ(gx.size(), plane.size());
    const auto p = [&](int64_t x, int64_t y) {
      return plane[size_t(std::clamp<int64_t>(y, 0, h - 1)) * w + size_t(std::clamp<int64_t>(x, 0, w - 1))];
    };
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        const float ex = ((p(x + 1, y - 1) + 2.0f * p(x + 1, y) + p(x + 1, y + 1)) -
                          (p(x - 1, y - 1) + 2.0f * p(x - 1, y) + p(x - 1, y + 1))) * 0.125f;
        const float ey = ((p(x - 1, y + 1) + 2.0f * p(x, y + 1) + p(x + 1, y + 1)) -
                          (p(x - 1, y - 1) + 2.0f * p(x, y - 1) + p(x + 1, y - 1))) * 0.125f;
        ASSERT_EQ(gx[size_t(y) * w + size_t(x)], ex) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(gy[size_t(y) * w + size_t(x)], ey) << w << "x" << h << " at " << x << "," << y;
      }
    const auto magnitude = gradient_magnitude(plane, w, h);
    ASSERT_EQ(magnitude.size(), plane.size());
    for (size_t i = 0; i < plane.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(magnitude[i]), std::bit_cast<uint32_t>(std::sqrt(gx[i] * gx[i] + gy[i] * gy[i])))
          << w << "x" << h << " at " << i;
  }
  // A plane shorter than its size says gives zero gradients rather than reading past it.
  const auto [zx, zy] = sobel_gradients(std::vector<float>(3, 1.0f), 2, 2);
  EXPECT_EQ(std::vector<float>(zx.begin(), zx.end()), std::vector<float>(4, 0.0f));
  const auto zm = gradient_magnitude(std::vector<float>(3, 1.0f), 2, 2);
  EXPECT_EQ(std::vector<float>(zm.begin(), zm.end()), std::vector<float>(4, 0.0f));
}

}  // namespace
}  // namespace qv::algo::gallery_render_test
