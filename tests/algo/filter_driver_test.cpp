// The tiled filter driver, the tile edge rule, the kinds' reach and the kind dispatch.
#include "algo/filter_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "algo/filter_kinds.hpp"
#include "base/fault.hpp"

namespace qv::algo::filter_driver_test {
namespace {

using geom::Rect;
namespace f = filters;

raster::PixelFormat rgba8() {
  return {raster::ColorMode::Rgb, raster::SampleType::U8, true};
}

// A surface with random opaque-ish pixels over `area`, transparent elsewhere.
raster::Surface noisy_surface(Rect area, uint32_t seed, raster::PixelFormat format = rgba8()) {
  raster::Surface s = raster::new_surface(format);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(area.area() * raster::samples_per_pixel(format));
  for (float& x : v) x = d(rng);
  EXPECT_TRUE(raster::write_region(s, area, v));
  return s;
}

std::vector<uint8_t> raw(const raster::Surface& s, Rect r) {
  auto b = raster::read_region_raw(s, r);
  return b ? *b : std::vector<uint8_t>{};
}

// Adds 0.25 to every colour sample of the tile, read from the input at the same place.
Samples brighten(const SourceRegion& in, const Rect& t, const FilterContext&) {
  Samples out = crop_region(in, t);
  for (size_t i = 0; i < out.size(); ++i)
    if (i % in.channels != in.channels - 1) out[i] += 0.25f;
  return out;
}

struct Recorder {
  std::mutex m;
  std::vector<std::pair<Rect, Rect>> calls;  // (tile, input rect)
  TileKernel kernel() {
    return [this](const SourceRegion& in, const Rect& t, const FilterContext& ctx) {
      {
        std::lock_guard lock(m);
        calls.emplace_back(t, in.rect);
      }
      return brighten(in, t, ctx);
    };
  }
  std::vector<std::pair<Rect, Rect>> sorted() {
    auto c = calls;
    std::sort(c.begin(), c.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first.y0, a.first.x0) < std::tie(b.first.y0, b.first.x0);
    });
    return c;
  }
};

TEST(FilterTileEdgeTest, FollowsTheReach) {
  const std::pair<FilterReach, int32_t> cases[] = {
      {{true, 0}, 256},      {{true, 5000}, 256},        {{false, 0}, 256},   {{false, 64}, 256},
      {{false, 128}, 256},   {{false, 129}, 320},        {{false, 300}, 640}, {{false, 1000}, 2048},
      {{false, 1024}, 2048}, {{false, INT32_MAX}, 2048}, {{false, -5}, 256},
  };
  for (const auto& [reach, edge] : cases)
    EXPECT_EQ(filter_tile_edge(reach), edge) << reach.whole_region << " " << reach.margin;
}

TEST(FilterReachTest, MarginsAndWholeRegionKinds) {
  const std::pair<FilterSpec, FilterReach> cases[] = {
      {{f::GaussianBlur{1}}, {false, 4}},
      {{f::GaussianBlur{0.6f}}, {false, 3}},
      {{f::BoxBlur{4.5f}}, {false, 6}},
      {{f::MotionBlur{30, 10}}, {false, 7}},
      {{f::SurfaceBlur{5, 15}}, {false, 6}},
      {{f::UnsharpMask{50, 0.5f, 0}}, {false, 3}},
      {{f::SmartSharpen{100, 2, 10}}, {false, 7}},
      {{f::HighPass{10}}, {false, 31}},
      {{f::AddNoise{}}, {false, 0}},
      {{f::Median{2}}, {false, 3}},
      {{f::DustAndScratches{3, 0}}, {false, 4}},
      {{f::Minimum{1.5f, true}}, {false, 3}},
      {{f::Maximum{0.2f, false}}, {false, 1}},
      {{f::Mosaic{10}}, {false, 11}},
      {{f::Emboss{135, 3, 100}}, {false, 5}},
      {{f::FindEdges{}}, {false, 1}},
      {{f::Solarize{}}, {false, 0}},
      {{f::Invert{}}, {false, 0}},
      {{f::Desaturate{}}, {false, 0}},
      {{f::GaussianBlur{1e30f}}, {false, INT32_MAX}},
      {{f::RadialBlur{}}, {true, 0}},
      {{f::Offset{}}, {true, 0}},
      {{f::Twirl{}}, {true, 0}},
      {{f::Pinch{}}, {true, 0}},
      {{f::Spherize{}}, {true, 0}},
      {{f::Wave{}}, {true, 0}},
      {{f::Ripple{}}, {true, 0}},
      {{f::PolarCoordinates{}}, {true, 0}},
  };
  for (const auto& [spec, reach] : cases) EXPECT_EQ(filter_reach(spec), reach) << filter_tag(spec.kind());
}

// Displace and ZigZag compute the whole region but move no pixel further than their parameters allow:
// Displace by its map's extreme values times the scale (a missing map reading 0), ZigZag by a share of
// the bounds' smaller side. Wrapped edges and values that are not finite read anywhere.
TEST(FilterReachTest, DisplaceAndZigZagBoundHowFarTheirSamplesLie) {
  const auto map_of = [](std::vector<float> values, uint32_t channels) {
    const auto n = static_cast<int32_t>(values.size() / channels);
    return std::make_shared<const SourceRegion>(SourceRegion{std::move(values), {0, 0, n, 1}, channels});
  };
  // Channel 2 of a three-channel map is not read: its 5 moves nothing.
  const auto rgb = map_of({0.3f, 0.6f, 5.0f, 0.5f, 0.7f, 5.0f}, 3);
  const auto nan = map_of({0.5f, std::nanf("")}, 1);
  const float scale = 128.0f * 0.2f;  // 20 %
  const auto displace = [](float h, float v, UndefinedAreas u, std::shared_ptr<const SourceRegion> m) {
    return FilterSpec{f::Displace{h, v, true, u, std::move(m)}};
  };
  const auto local = [](int32_t pixels, double per_side) { return FilterReach{true, 0, SourceDistance{pixels, per_side}}; };
  const int32_t rgb_reach = static_cast<int32_t>(std::ceil(0.2 * 2 * scale * (1 + 1e-5) + 1));
  const double pi = 3.14159265358979;
  const std::pair<FilterSpec, FilterReach> cases[] = {
      {displace(20, -10, UndefinedAreas::Repeat, rgb), local(rgb_reach, 0)},
      {displace(5, 20, UndefinedAreas::Transparent, rgb), local(rgb_reach, 0)},
      {displace(20, 0, UndefinedAreas::Repeat, nullptr), local(static_cast<int32_t>(std::ceil(scale * (1 + 1e-5) + 1)), 0)},
      {displace(20, 20, UndefinedAreas::Wrap, rgb), {true, 0}},
      {displace(20, 20, UndefinedAreas::Repeat, nan), {true, 0}},
      {displace(1e38f, 20, UndefinedAreas::Repeat, rgb), {true, 0}},
      {{f::ZigZag{40, 6, ZigZagStyle::PondRipples}}, local(1, 0.5 * 0.4 * (pi / 24 / 4 + 1.0 / 48))},
      {{f::ZigZag{-300, 0.1f, ZigZagStyle::AroundCenter}}, local(1, 0.5 * (pi / 4))},
      {{f::ZigZag{50, 5, ZigZagStyle::OutFromCenter}}, local(1, 0.5 * 0.5 / 20)},
      {{f::ZigZag{std::nanf(""), 5, ZigZagStyle::OutFromCenter}}, {true, 0}},
  };
  for (const auto& [spec, reach] : cases) {
    const FilterReach got = filter_reach(spec);
    EXPECT_EQ(got.whole_region, reach.whole_region);
    ASSERT_EQ(got.local.has_value(), reach.local.has_value()) << filter_tag(spec.kind());
    if (!reach.local) continue;
    EXPECT_EQ(got.local->pixels, reach.local->pixels) << filter_tag(spec.kind());
    EXPECT_NEAR(got.local->per_side, reach.local->per_side, 1e-12) << filter_tag(spec.kind());
  }
}

template <size_t... I>
std::vector<FilterSpec> every_kind(std::index_sequence<I...>) {
  return {FilterSpec{FilterParams(std::in_place_index<I>)}...};
}

TEST(FilterDispatchTest, EveryKindReturnsExactlyTheTile) {
  const std::vector<FilterSpec> specs = every_kind(std::make_index_sequence<kFilterKindCount>{});
  ASSERT_EQ(specs.size(), 58u);
  for (const raster::ColorMode mode : {raster::ColorMode::Rgb, raster::ColorMode::Grayscale})
    for (const bool alpha : {true, false}) {
      const uint32_t channels = filter_channels(mode, alpha);
      SourceRegion in{{}, {-20, -20, 40, 40}, channels};
      in.samples.resize(in.rect.area() * channels);
      for (size_t i = 0; i < in.samples.size(); ++i)
        in.samples[i] = static_cast<float>((i * 37) % 101) / 100.0f;
      const FilterContext ctx{{0, 0, 20, 20}, mode, alpha};
      for (const FilterSpec& spec : specs) {
        EXPECT_EQ(static_cast<size_t>(spec.kind()), spec.params.index());
        EXPECT_FALSE(filter_tag(spec.kind()).empty());
        EXPECT_FALSE(filter_display_name(spec).empty());
        for (const Rect tile : {Rect{3, 4, 4, 5}, Rect{0, 0, 5, 3}}) {
          EXPECT_EQ(run_filter_kernel(spec, in, tile, ctx).size(), tile.area() * channels)
              << filter_tag(spec.kind()) << " channels " << channels;
        }
      }
    }
  EXPECT_EQ(filter_tag(FilterKind::DustAndScratches), "dustAndScratches");
  EXPECT_EQ(filter_display_name({f::DustAndScratches{}}), "Dust & Scratches");
  EXPECT_EQ(filter_display_name({f::PolarCoordinates{}}), "Polar Coordinates");
}

TEST(FilterDriverTest, TilesStartAtTheRectangleAndReadTheirMargin) {
  const raster::Surface src = noisy_surface({0, 0, 320, 20}, 1);
  Recorder rec;
  auto out = apply_kernel_tiled(src, {false, 3}, rec.kernel(), {5, 7, 305, 17}, {0, 0, 320, 20}, nullptr, 256,
                                std::nullopt, {});
  ASSERT_TRUE(out);
  const auto calls = rec.sorted();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, (Rect{5, 7, 261, 17}));
  EXPECT_EQ(calls[1].first, (Rect{261, 7, 305, 17}));
  EXPECT_EQ(calls[0].second, (Rect{2, 4, 264, 20}));
  EXPECT_EQ(calls[1].second, (Rect{258, 4, 308, 20}));
  // Inside the rectangle the kernel's values, outside it the source's bytes and its very tiles.
  std::array<float, 4> a{}, b{};
  raster::sample_pixel(src, 100, 10, a);
  raster::sample_pixel(*out, 100, 10, b);
  EXPECT_NEAR(b[0], std::min(a[0] + 0.25f, 1.0f), 1.0f / 255);
  EXPECT_EQ(raw(*out, {0, 0, 320, 7}), raw(src, {0, 0, 320, 7}));
  EXPECT_EQ(raw(*out, {0, 17, 320, 20}), raw(src, {0, 17, 320, 20}));
  EXPECT_EQ(raw(*out, {0, 7, 5, 17}), raw(src, {0, 7, 5, 17}));
  EXPECT_EQ(raw(*out, {305, 7, 320, 17}), raw(src, {305, 7, 320, 17}));
  const raster::Surface far = [] {
    raster::Surface s = noisy_surface({0, 0, 320, 20}, 1);
    const float px[4] = {0.5f, 0.5f, 0.5f, 1};
    raster::insert_tile(s, {5, 5}, raster::new_filled_tile(s, px));
    return s;
  }();
  auto again =
      apply_kernel_tiled(far, {false, 3}, brighten, {5, 7, 305, 17}, {}, nullptr, 256, std::nullopt, {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->tiles.at({5, 5}) == far.tiles.at({5, 5}));
}

TEST(FilterDriverTest, WholeRegionReadsOnceOverRectAndBounds) {
  const raster::Surface src = noisy_surface({0, 0, 600, 40}, 2);
  for (const auto& [bounds, expected] :
       {std::pair{Rect{}, Rect{10, 10, 590, 30}}, std::pair{Rect{0, 0, 50, 50}, Rect{0, 0, 590, 50}}}) {
    Recorder rec;
    ASSERT_TRUE(apply_kernel_tiled(src, {true, 0}, rec.kernel(), {10, 10, 590, 30}, bounds, nullptr, 256,
                                   std::nullopt, {}));
    ASSERT_EQ(rec.calls.size(), 3u);
    for (const auto& [tile, input] : rec.calls) EXPECT_EQ(input, expected);
  }
}

// A whole-region kind whose samples lie near their pixels reads each tile grown by that distance inside
// the bounds, and stores the bytes of the run that reads the whole region at once: the margin holds
// every tap of every bilinear sample, the edges' taps too. With pixels outside the bounds, or a margin
// too wide to gain anything, the run reads the whole region.
TEST(FilterDriverTest, NearSampleKindsReadTheirTilesOnly) {
  const Rect bounds{0, 0, 300, 220};
  const raster::Surface src = noisy_surface(bounds, 11);
  std::vector<float> values;
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(0.1f, 0.9f);
  for (int i = 0; i < 7 * 5 * 3; ++i) values.push_back(d(rng));
  values[0] = 0.0f, values[4] = 1.0f;  // the largest moves, both ways
  const auto map = std::make_shared<const SourceRegion>(SourceRegion{values, {0, 0, 7, 5}, 3});
  const FilterSpec specs[] = {
      {f::Displace{37.5f, -61, true, UndefinedAreas::Repeat, map}},
      {f::Displace{20, 30, false, UndefinedAreas::Transparent, map}},
      {f::ZigZag{100, 0.5f, ZigZagStyle::AroundCenter}},
      {f::ZigZag{-35, 3, ZigZagStyle::OutFromCenter}},
      {f::ZigZag{60, 3, ZigZagStyle::PondRipples}},
  };
  for (const FilterSpec& spec : specs) {
    const FilterReach reach = filter_reach(spec);
    ASSERT_TRUE(reach.local) << filter_tag(spec.kind());
    const TileKernel plain = [&](const SourceRegion& in, const Rect& t, const FilterContext& ctx) {
      return run_filter_kernel(spec, in, t, ctx);
    };
    for (const int32_t edge : {13, 64}) {
      std::mutex m;
      std::vector<Rect> inputs;
      const TileKernel recorded = [&](const SourceRegion& in, const Rect& t, const FilterContext& ctx) {
        {
          std::lock_guard lock(m);
          inputs.push_back(in.rect);
        }
        return plain(in, t, ctx);
      };
      const auto got = apply_kernel_tiled(src, reach, recorded, bounds, bounds, nullptr, edge, std::nullopt, {});
      const auto want = apply_kernel_tiled(src, {true, 0}, plain, bounds, bounds, nullptr, edge, std::nullopt, {});
      ASSERT_TRUE(got && want);
      EXPECT_EQ(raw(*got, bounds), raw(*want, bounds)) << filter_tag(spec.kind()) << " edge " << edge;
      for (const Rect& r : inputs) {
        EXPECT_EQ(geom::rect_intersect(r, bounds), r);
        EXPECT_LT(r.area(), bounds.area()) << filter_tag(spec.kind()) << " edge " << edge;
      }
    }
  }
  for (const auto& [rect, reach] : {std::pair{Rect{0, 0, 310, 220}, filter_reach(specs[0])},
                                    std::pair{bounds, FilterReach{true, 0, SourceDistance{600, 0}}}}) {
    Recorder rec;
    ASSERT_TRUE(apply_kernel_tiled(src, reach, rec.kernel(), rect, bounds, nullptr, 64, std::nullopt, {}));
    for (const auto& [tile, input] : rec.calls) EXPECT_EQ(input, geom::rect_union(rect, bounds));
  }
}

TEST(FilterDriverTest, MaskSharesTheFilteredValue) {
  const Rect area{0, 0, 64, 64};
  const raster::Surface src = noisy_surface(area, 3);
  const auto unmasked =
      apply_kernel_tiled(src, {false, 0}, brighten, area, area, nullptr, 256, std::nullopt, {});
  ASSERT_TRUE(unmasked);
  for (const float m : {0.0f, 0.5f, 1.0f}) {
    raster::Surface mask = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    ASSERT_TRUE(raster::fill_region(mask, area, std::array<float, 1>{m}));
    const auto out = apply_kernel_tiled(src, {false, 0}, brighten, area, area, &mask, 256, std::nullopt, {});
    ASSERT_TRUE(out);
    if (m == 0.0f) {
      EXPECT_EQ(raw(*out, area), raw(src, area));
    }
    if (m == 1.0f) {
      EXPECT_EQ(raw(*out, area), raw(*unmasked, area));
    }
    if (m == 0.5f) {
      std::array<float, 4> s{}, o{};
      raster::sample_pixel(src, 9, 9, s);
      raster::sample_pixel(*out, 9, 9, o);
      EXPECT_NEAR(o[0], s[0] + (std::min(s[0] + 0.25f, 1.0f) - s[0]) * 0.5f + 0.0f, 1.5f / 255);
      EXPECT_NEAR(o[3], s[3], 0.5f / 255);
    }
  }
}

TEST(FilterDriverTest, ClampRepeatsEdgePixelsOnlyWhereTheReadLeavesIt) {
  raster::Surface src = raster::new_surface(rgba8());
  ASSERT_TRUE(raster::fill_region(src, {10, 10, 20, 20}, std::array<float, 4>{0.8f, 0.4f, 0.2f, 1}));
  const SourceRegion r = read_source_region(src, {5, 5, 25, 25}, {10, 10, 20, 20});
  EXPECT_EQ(r.rect, (Rect{5, 5, 25, 25}));
  ASSERT_EQ(r.samples.size(), 20u * 20 * 4);
  for (size_t i = 0; i < r.samples.size(); i += 4) EXPECT_NEAR(r.samples[i], 0.8f, 1e-6) << i;
  // A clamp rectangle the read does not meet: a plain read, transparent outside the content.
  const SourceRegion plain = read_source_region(src, {30, 30, 40, 40}, {10, 10, 20, 20});
  EXPECT_TRUE(std::all_of(plain.samples.begin(), plain.samples.end(), [](float v) { return v == 0.0f; }));
  // Through the driver: a box mean next to the clamp edge sees the edge pixels, not transparency.
  const auto mean = [](const SourceRegion& in, const Rect& t, const FilterContext&) {
    Samples out;
    for (int32_t y = t.y0; y < t.y1; ++y)
      for (int32_t x = t.x0; x < t.x1; ++x)
        for (uint32_t c = 0; c < in.channels; ++c) {
          float sum = 0;
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
              sum +=
                  in.samples[((y + dy - in.rect.y0) * in.rect.width() + (x + dx - in.rect.x0)) * in.channels +
                             c];
          out.push_back(sum / 9);
        }
    return out;
  };
  const auto clamped =
      apply_kernel_tiled(src, {false, 1}, mean, {10, 10, 20, 20}, {}, nullptr, 256, Rect{10, 10, 20, 20}, {});
  const auto open =
      apply_kernel_tiled(src, {false, 1}, mean, {10, 10, 20, 20}, {}, nullptr, 256, std::nullopt, {});
  std::array<float, 4> c{}, o{};
  raster::sample_pixel(*clamped, 10, 10, c);
  raster::sample_pixel(*open, 10, 10, o);
  EXPECT_NEAR(c[3], 1.0f, 1e-6);
  EXPECT_NEAR(o[3], 4.0f / 9, 1.0f / 255);
}

TEST(FilterDriverTest, ProgressStaysBelowTheWriteBackThenEndsAtOne) {
  const raster::Surface src = noisy_surface({0, 0, 300, 300}, 4);
  std::mutex m;
  std::vector<float> seen;
  FilterControl control{{}, [&](float p) {
                          std::lock_guard lock(m);
                          seen.push_back(p);
                        }};
  ASSERT_TRUE(apply_kernel_tiled(src, {false, 0}, brighten, {0, 0, 300, 300}, {}, nullptr, 64, std::nullopt,
                                 control));
  ASSERT_EQ(seen.size(), 26u);  // 25 tiles and the final report
  EXPECT_EQ(seen.back(), 1.0f);
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i], 0.98f);
  EXPECT_FLOAT_EQ(*std::max_element(seen.begin(), seen.end() - 1), 0.98f);

  seen.clear();
  auto empty =
      apply_filter_tiled(src, {f::GaussianBlur{2}}, {5, 5, 5, 50}, {}, nullptr, 256, std::nullopt, control);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(*empty == src);
}

TEST(FilterDriverTest, CancellationReturnsNothingAndLeavesTheSource) {
  const raster::Surface src = noisy_surface({0, 0, 512, 512}, 5);
  const raster::Surface before = src;
  std::atomic<int> tiles{0};
  std::atomic<bool> cancel{false};
  const auto kernel = [&](const SourceRegion& in, const Rect& t, const FilterContext& ctx) {
    if (++tiles == 2) cancel = true;
    return brighten(in, t, ctx);
  };
  FilterControl control{[&] { return cancel.load(); }, {}};
  EXPECT_FALSE(
      apply_kernel_tiled(src, {false, 0}, kernel, {0, 0, 512, 512}, {}, nullptr, 16, std::nullopt, control));
  EXPECT_TRUE(src == before);
  cancel = true;
  tiles = 0;
  EXPECT_FALSE(
      apply_kernel_tiled(src, {false, 0}, kernel, {0, 0, 512, 512}, {}, nullptr, 16, std::nullopt, control));
  EXPECT_EQ(tiles.load(), 0);
}

TEST(FilterDriverTest, TilesLeftAtTheDefaultPixelAreDropped) {
  raster::Surface src = raster::new_surface(rgba8());
  ASSERT_TRUE(raster::fill_region(src, {0, 0, 512, 256}, std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  const auto zero = [](const SourceRegion& in, const Rect& t, const FilterContext&) {
    return Samples(t.area() * in.channels, 0.0f);
  };
  auto out = apply_kernel_tiled(src, {false, 0}, zero, {0, 0, 300, 256}, {}, nullptr, 256, std::nullopt, {});
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->tiles.contains({0, 0}));
  ASSERT_TRUE(out->tiles.contains({1, 0}));
  std::array<float, 4> p{};
  raster::sample_pixel(*out, 299, 5, p);
  EXPECT_EQ(p[3], 0.0f);
  raster::sample_pixel(*out, 300, 5, p);
  EXPECT_NEAR(p[3], 1.0f, 1e-6);
}

// Results that are exactly one surface tile are encoded by their own task; results cutting tiles go
// through the batch write-back. A kernel whose values depend only on the position gives the same
// pixels either way, so both must store the same bytes, drop the same all-default tiles and keep the
// stored pixels outside the rectangle.
TEST(FilterDriverTest, WholeTileResultsStoreWhatCutTilesStore) {
  const auto by_position = [](const SourceRegion& in, const Rect& t, const FilterContext&) {
    Samples out(t.area() * in.channels);
    size_t i = 0;
    for (int32_t y = t.y0; y < t.y1; ++y)
      for (int32_t x = t.x0; x < t.x1; ++x)
        for (uint32_t c = 0; c < in.channels; ++c, ++i)
          // Left of x = 256 every sample is 0, the default pixel of these surfaces: whole tiles there
          // are dropped. Elsewhere values land on and between the quantisation steps.
          out[i] = x < 256 ? 0.0f : static_cast<float>((x * 7 + y * 13 + static_cast<int32_t>(c) * 29) % 1021) / 1020.0f;
    return out;
  };
  const raster::PixelFormat formats[] = {rgba8(), {raster::ColorMode::Rgb, raster::SampleType::U8, false},
                                         {raster::ColorMode::Grayscale, raster::SampleType::U16, true}};
  for (const raster::PixelFormat& format : formats) {
    const raster::Surface src = noisy_surface({0, 0, 900, 600}, 21, format);
    // 256-pixel tiles from 0 are whole surface tiles but for the last column and row; 100 cuts every one.
    const Rect rect{0, 0, 800, 520};
    auto whole = apply_kernel_tiled(src, {false, 0}, by_position, rect, {}, nullptr, 256, std::nullopt, {});
    auto cut = apply_kernel_tiled(src, {false, 0}, by_position, rect, {}, nullptr, 100, std::nullopt, {});
    ASSERT_TRUE(whole && cut);
    EXPECT_EQ(raw(*whole, {0, 0, 900, 600}), raw(*cut, {0, 0, 900, 600}));
    std::vector<raster::TileKey> a, b;
    for (const auto& [key, tile] : whole->tiles) a.push_back(key);
    for (const auto& [key, tile] : cut->tiles) b.push_back(key);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(whole->tiles.contains({0, 0}));
    EXPECT_TRUE(whole->tiles.contains({1, 0}));
  }
}

// NTSC Colors on RGB goes straight through the tiles a row at a time. It must store what the tiled
// float path stores: bytes inside and outside the rectangle, tiles cut by it, tiles with nothing
// stored (their default pixel filtered), all-default tiles dropped; and it reports progress and stops
// on cancellation as that path does.
TEST(FilterDriverTest, OwnPixelKindsStoreWhatTheFloatPathStores) {
  const FilterSpec spec{f::NtscColors{}};
  const TileKernel float_path = [&](const SourceRegion& in, const Rect& t, const FilterContext& ctx) {
    return run_filter_kernel(spec, in, t, ctx);
  };
  const raster::PixelFormat formats[] = {rgba8(),
                                         {raster::ColorMode::Rgb, raster::SampleType::U8, false},
                                         {raster::ColorMode::Rgb, raster::SampleType::U16, true}};
  for (const raster::PixelFormat& format : formats) {
    // Content from 40, 30 to 700, 560: tile (2, 2) and beyond store nothing.
    raster::Surface src = noisy_surface({40, 30, 700, 560}, 31, format);
    if (!format.alpha) {
      // A saturated default pixel, which the limits change.
      src.default_pixel.assign(raster::bytes_per_pixel(format), 0);
      src.default_pixel[0] = 255;
    }
    const Rect rect{10, 20, 800, 530};
    const Rect all{0, 0, 900, 800};
    std::vector<float> seen;
    std::mutex m;
    const FilterControl control{{}, [&](float p) {
                                  std::lock_guard lock(m);
                                  seen.push_back(p);
                                }};
    auto direct = apply_filter_tiled(src, spec, rect, {}, nullptr, 256, std::nullopt, control);
    auto tiled =
        apply_kernel_tiled(src, filter_reach(spec), float_path, rect, {}, nullptr, 256, std::nullopt, {});
    ASSERT_TRUE(direct && tiled);
    const std::vector<uint8_t> got = raw(*direct, all);
    EXPECT_EQ(got, raw(*tiled, all)) << raster::pixel_format_text(format);
    std::vector<raster::TileKey> a, b;
    for (const auto& [key, tile] : direct->tiles) a.push_back(key);
    for (const auto& [key, tile] : tiled->tiles) b.push_back(key);
    EXPECT_EQ(a, b) << raster::pixel_format_text(format);
    const std::vector<uint8_t> before = raw(src, all);
    size_t changed = 0;
    for (size_t i = 0; i < got.size(); ++i) changed += got[i] != before[i];
    EXPECT_GT(changed, 1000u) << raster::pixel_format_text(format);       // the limits did act
    EXPECT_EQ(raw(*direct, {0, 0, 10, 800}), raw(src, {0, 0, 10, 800}));  // outside: kept
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_LE(*std::max_element(seen.begin(), seen.end() - 1), 0.98f);
  }
  const raster::Surface src = noisy_surface({0, 0, 600, 600}, 32);
  const FilterControl stop{[] { return true; }, {}};
  EXPECT_FALSE(apply_filter_tiled(src, spec, {0, 0, 600, 600}, {}, nullptr, 256, std::nullopt, stop));
}

TEST(FilterDriverTest, WrongSampleCountIsAFault) {
  const raster::Surface src = noisy_surface({0, 0, 8, 8}, 6);
  const auto short_kernel = [](const SourceRegion&, const Rect&, const FilterContext&) { return Samples(3); };
  EXPECT_THROW((void)apply_kernel_tiled(src, {false, 0}, short_kernel, {0, 0, 8, 8}, {}, nullptr, 256,
                                        std::nullopt, {}),
               base::InternalFault);
}

// The driver reads enough around every tile: cutting the same run into small tiles gives the same
// pixels as one large tile, for every kind's reach (the three-box Gaussian above sigma 4 included, its
// boxes anchored to image coordinates).
TEST(FilterDriverTest, ResultDoesNotDependOnTheTileEdge) {
  const Rect content{3, 5, 93, 83};
  const raster::Surface src = noisy_surface(content, 7);
  const raster::Surface grey =
      noisy_surface(content, 8, {raster::ColorMode::Grayscale, raster::SampleType::U16, false});
  struct Case {
    FilterSpec spec;
  };
  const Case cases[] = {
      {{f::GaussianBlur{2.5f}}},
      {{f::GaussianBlur{6}}},
      {{f::GaussianBlur{13}}},
      {{f::BoxBlur{3}}},
      {{f::MotionBlur{30, 9}}},
      {{f::RadialBlur{20, true, 0.3f, 0.6f}}},
      {{f::SurfaceBlur{3, 40}}},
      {{f::UnsharpMask{80, 1.5f, 2}}},
      {{f::SmartSharpen{100, 1, 10}}},
      {{f::HighPass{2}}},
      {{f::AddNoise{30, true, false, 9}}},
      {{f::Median{2}}},
      {{f::DustAndScratches{2, 10}}},
      {{f::Minimum{2.5f, true}}},
      {{f::Maximum{2, false}}},
      {{f::Offset{7, -5, UndefinedAreas::Wrap}}},
      {{f::Mosaic{7}}},
      {{f::Emboss{135, 3, 100}}},
      {{f::FindEdges{}}},
      {{f::Solarize{}}},
      {{f::Twirl{120}}},
      {{f::Pinch{50}}},
      {{f::Spherize{60, SpherizeMode::Normal}}},
      {{f::Wave{}}},
      {{f::Ripple{100, RippleSize::Large}}},
      {{f::PolarCoordinates{true}}},
  };
  const Rect rect = grow_by_margin(content, 4);
  const Rect bounds{0, 0, 100, 90};
  for (const Case& c : cases)
    for (const raster::Surface* s : {&src, &grey}) {
      const raster::Surface big = apply_filter_to_surface(*s, c.spec, rect, bounds, nullptr, 256);
      const raster::Surface small = apply_filter_to_surface(*s, c.spec, rect, bounds, nullptr, 13);
      EXPECT_EQ(raw(big, rect), raw(small, rect))
          << filter_tag(c.spec.kind()) << " " << raster::samples_per_pixel(s->format);
    }
}

}  // namespace
}  // namespace qv::algo::filter_driver_test

namespace qv::algo::filter_driver_test {
namespace {

// FNV-1a over the stored bytes of `r`: one number that moves when any output sample moves.
uint64_t fingerprint(const raster::Surface& s, Rect r) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : raw(s, r)) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Pins the exact bytes of blurs run through the driver (both Gaussian paths and the box blur, with and
// without alpha, 8 and 16 bits, edge clamp and tiles that cut the content), so faster reads, kernels
// and write-backs cannot move a single output value unnoticed. A changed value here means the output
// of existing documents changes.
TEST(FilterDriverTest, BlurOutputBytesArePinned) {
  const Rect content{3, 5, 303, 285};
  const Rect rect = grow_by_margin(content, 6);
  const raster::Surface rgba = noisy_surface(content, 11);
  const raster::Surface rgb =
      noisy_surface(content, 12, {raster::ColorMode::Rgb, raster::SampleType::U8, false});
  const raster::Surface grey16 =
      noisy_surface(content, 13, {raster::ColorMode::Grayscale, raster::SampleType::U16, true});
  struct Case {
    const raster::Surface* src;
    FilterSpec spec;
    int32_t tile;
    bool clamp;
    uint64_t expected;
  };
  const Case cases[] = {
      {&rgba, {f::GaussianBlur{5}}, 256, true, 5256533053719830771ull},
      {&rgba, {f::GaussianBlur{5}}, 100, false, 15164080011611273433ull},
      {&rgba, {f::GaussianBlur{2.5f}}, 256, true, 15288955549556134965ull},
      {&rgba, {f::GaussianBlur{9}}, 256, false, 9410293856816543676ull},
      {&rgba, {f::BoxBlur{2}}, 77, true, 1082362459544923943ull},
      {&rgb, {f::GaussianBlur{5}}, 256, true, 13813091508299706425ull},
      {&rgb, {f::GaussianBlur{1}}, 64, false, 9554013171424788872ull},
      {&grey16, {f::GaussianBlur{5}}, 256, true, 9990514908578104074ull},
      {&grey16, {f::GaussianBlur{3}}, 256, false, 17172842759321830726ull},
  };
  // A tile whose working raster is large enough to be blurred by parallel row groups and strips.
  const Rect wide{0, 0, 640, 600};
  const raster::Surface big = noisy_surface(wide, 14);
  EXPECT_EQ(
      fingerprint(apply_filter_to_surface(big, {f::GaussianBlur{20}}, wide, wide, nullptr, 2048, wide), wide),
      16335420523943693730ull);
  // Tiles of 256 from the origin: every result but the last column's and row's is a whole surface tile.
  const Rect aligned{0, 0, 300, 290};
  EXPECT_EQ(fingerprint(apply_filter_to_surface(rgba, {f::GaussianBlur{5}}, aligned, aligned, nullptr, 256), aligned),
            1526958154199421293ull);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const raster::Surface out = apply_filter_to_surface(
        *c.src, c.spec, rect, rect, nullptr, c.tile, c.clamp ? std::optional<Rect>(content) : std::nullopt);
    EXPECT_EQ(fingerprint(out, rect), c.expected) << "case " << i;
  }
}

}  // namespace
}  // namespace qv::algo::filter_driver_test
