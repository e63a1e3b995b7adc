// Render primitives and their renderer, the lens-correction model, EXIF entry values, and the reach of
// the kinds that joined the table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "algo/descriptor_pattern.hpp"
#include "algo/exif_values.hpp"
#include "algo/filter_driver.hpp"
#include "algo/filter_kinds.hpp"
#include "algo/lens_model.hpp"
#include "algo/render_primitives.hpp"
#include "algo/warp_options.hpp"
#include "algo/tree_generator.hpp"
#include "algo/frame_generator.hpp"
#include "raster/surface.hpp"

namespace qv::algo::render_lens_exif_test {
namespace {

using geom::Rect;
namespace f = filters;

// The pixel type is 8-bit, so the tests that read a pixel back allow 1/255, one storage step,
// instead of exact equality.
raster::Surface rgba_surface() {
  return raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
}

// Boxes are worked out by hand. The segment has radii 2 and 3 at its ends, and both ends get the
// same reach of 5: x runs from 10 - 5 to 20 + 5, y from 10 - 5 to 10 + 5. The ellipse with radii 4
// and 2 around (10, 10) reaches 6 and 4.
TEST(RenderPrimitives, BoundsPadBySoftnessAndRefuseNonFinite) {
  RenderPrimitive seg = RenderPrimitive::segment(2, 3, 10, 10, 20, 10);
  seg.softness = 0.5f;
  EXPECT_EQ(primitive_bounds(seg), (Rect{5, 5, 25, 15}));
  RenderPrimitive e = RenderPrimitive::ellipse(4, 2, 0, 10, 10);
  EXPECT_EQ(primitive_bounds(e), (Rect{4, 6, 16, 14}));
  // A NaN coordinate or an infinite radius gives the empty rectangle, so such a primitive adds
  // nothing to the drawn area.
  EXPECT_EQ(primitive_bounds(RenderPrimitive::segment(1, 1, NAN, 0, 5, 5)), (Rect{}));
  EXPECT_EQ(primitive_bounds(RenderPrimitive::ellipse(INFINITY, 1, 0, 0, 0)), (Rect{}));
  // 3e9 does not fit an int32_t, so the edge has to be limited before it becomes an integer
  // coordinate; the limit is 100000000.
  EXPECT_EQ(primitive_bounds(RenderPrimitive::segment(1, 1, 3e9f, 0, 5, 5)).x1, 100000000);
}

// Two overlapping discs that add red and green show that the primitives compose with each other;
// one primitive off the canvas and one with a NaN show that these leave the result and the
// returned bounds alone.
TEST(RenderPrimitives, ListComposesOnceOverTheLayerAndBoundsStayInTheClip) {
  raster::Surface s = rgba_surface();
  const raster::Surface before = s;
  // An empty list returns the empty rectangle, not the clip.
  EXPECT_EQ(render_primitives(s, {}, {0, 0, 300, 200}, nullptr), (Rect{}));
  RenderPrimitive a = RenderPrimitive::ellipse(30, 30, 0, 128, 100);
  a.color0 = a.color1 = {0.5f, 0, 0};
  a.op = PrimitiveOp::Add;
  RenderPrimitive b = a;
  b.color0 = b.color1 = {0, 0.5f, 0};
  RenderPrimitive outside = RenderPrimitive::segment(2, 2, -50, -50, -40, -40);
  RenderPrimitive broken = RenderPrimitive::segment(2, 2, NAN, 0, 10, 10);
  const std::vector<RenderPrimitive> list{a, b, outside, broken};
  const Rect drawn = render_primitives(s, list, {0, 0, 300, 200}, nullptr);
  // Discs a and b share one geometry, so the union of what was drawn is the box of a. A larger
  // rectangle here would mean that the off-canvas or the NaN primitive had leaked into the bounds.
  EXPECT_EQ(drawn, primitive_bounds(a));
  std::array<float, 4> px{};
  raster::sample_pixel(s, 128, 100, px);  // straddles four 128-pixel tiles
  EXPECT_NEAR(px[0], 0.5f, 1.0f / 255);
  EXPECT_NEAR(px[1], 0.5f, 1.0f / 255);
  EXPECT_NEAR(px[3], 1.0f, 1.0f / 255);
  std::array<float, 4> left{}, right{};
  // The centres of columns 127 and 128 lie at 127.5 and 128.5, each half a pixel from the disc's
  // centre at 128, but in different tiles. Exact equality therefore catches a seam or an offset
  // between tiles.
  raster::sample_pixel(s, 127, 90, left);
  raster::sample_pixel(s, 128, 90, right);
  EXPECT_EQ(left, right);  // symmetric about the centre across the tile edge
  raster::sample_pixel(s, 250, 20, px);
  EXPECT_EQ(px, (std::array<float, 4>{0, 0, 0, 0}));
  // A clip shrinks the bounds and nothing is drawn outside it.
  raster::Surface c = before;
  // The unclipped box is 128 ± 32 by 100 ± 32, that is {96, 68, 160, 132}; the clip ends at x =
  // 110 and cuts only the right side.
  EXPECT_EQ(render_primitives(c, list, {0, 0, 110, 200}, nullptr), (Rect{96, 68, 110, 132}));
  // x = 120 is inside the disc but right of the clip, so its alpha has to stay 0.
  raster::sample_pixel(c, 120, 100, px);
  EXPECT_EQ(px[3], 0.0f);
  // The same list twice gives the same pixels.
  raster::Surface again = before;
  // The second run starts from the untouched copy, because the discs use Add and drawing on s
  // again would add to the first result.
  render_primitives(again, list, {0, 0, 300, 200}, nullptr);
  EXPECT_EQ(raster::read_region(again, {0, 0, 300, 200}).value(), raster::read_region(s, {0, 0, 300, 200}).value());
}

// Bins drawn on the pool and encoded into their tiles in place give the pixels of one unbinned pass
// over the drawn rectangle, over stored pixels and over tiles that were never stored, and leave every
// pixel outside the drawn bins as it was.
TEST(RenderPrimitives, BinsDrawnInPlaceMatchOneUnbinnedPass) {
  // The sides are not multiples of 128, so the last tile column and row are only partly covered by
  // the canvas.
  const Rect canvas{0, 0, 700, 530};
  raster::Surface s = rgba_surface();
  // The buffer has to match the 300 by 260 rectangle written below, with four floats for each
  // pixel.
  std::vector<float> stored(static_cast<size_t>(300 * 260) * 4);
  // 37 and 251 share no factor, so the values step through 251 levels from 0 to 1 without a short
  // repeat. Alpha varies as well, which makes the drawing blend over partly transparent pixels.
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<float>((i * 37) % 251) / 250.0f;
  ASSERT_TRUE(raster::write_region(s, {200, 140, 500, 400}, stored));
  TreeParams oak;
  oak.size = 0.7f;
  const std::vector<RenderPrimitive> list = generate_tree(oak, canvas);
  ASSERT_FALSE(list.empty());
  // The copy is taken after the stored pixels are written and before anything is drawn, so both
  // passes start from the same background.
  raster::Surface reference = s;
  const raster::Surface before = s;
  const Rect drawn = render_primitives(s, list, canvas, nullptr);
  ASSERT_FALSE(drawn.empty());
  // The indices select primitives from the list. They are given in list order because later
  // primitives compose over earlier ones.
  std::vector<uint32_t> all(list.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  // The whole drawn rectangle is rasterized as a single tile. Its pixels are computed from the
  // reference surface before write_region changes that surface, so the pass reads only the old
  // background.
  ASSERT_TRUE(raster::write_region(reference, drawn, rasterize_primitive_tile(drawn, all, list, reference, nullptr)));
  EXPECT_EQ(raster::read_region(s, canvas).value(), raster::read_region(reference, canvas).value());
  // Without this check, a renderer and a reference that both drew nothing would pass the
  // comparison above.
  EXPECT_NE(raster::read_region(s, drawn).value(), raster::read_region(before, drawn).value());
}

TEST(RenderPrimitives, RandomNoiseAndSmallReaders) {
  RenderRandom r{0};
  RenderRandom same{0};
  EXPECT_EQ(r.next_u64(), same.next_u64());
  EXPECT_EQ(RenderRandom{0}.next_u64(), 0xE220A8397B1DCDAFull);  // the generator's first output from 0
  for (int i = 0; i < 100; ++i) {
    const float u = r.next_unit();
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
    // The step of 0.37 puts most samples between lattice points, where the noise is interpolated.
    const float n = fractal_noise(static_cast<float>(i) * 0.37f, 5, 6);
    EXPECT_LE(std::fabs(n), 1.0f);
  }
  // At a whole coordinate no interpolation is left, so the noise is the lattice value itself,
  // stretched from 0..1 to -1..1: 0.25 would give -0.5.
  EXPECT_EQ(value_noise(3.0f, 9), 2.0f * lattice(3, 9) - 1.0f);
  EXPECT_EQ(validate_stroke(0.99, {}), "brush size 0.99 out of range 1..15000");
  EXPECT_EQ(validate_stroke(20000, {}), "brush size 20000 out of range 1..15000");
  // A size just past the limit is refused and printed with its fraction; rounding it to 15000
  // would make the message contradict itself.
  EXPECT_EQ(validate_stroke(15000.25, {}), "brush size 15000.25 out of range 1..15000");
  // The second point has a single coordinate, and one bad point is enough to refuse the stroke.
  const std::vector<std::vector<double>> bad{{1, 2}, {1}};
  EXPECT_EQ(validate_stroke(5, bad), "stroke points are [x, y] or [x, y, pressure]");
  // Points with and without pressure may be mixed in one stroke.
  const std::vector<std::vector<double>> good{{1, 2}, {1, 2, 0.5}};
  EXPECT_EQ(validate_stroke(5, good), std::nullopt);
  ASSERT_EQ(tree_type_names().size(), 34u);
  // The name table counts from 0 while base_tree_type counts from 1, so index 12 here is type 13
  // in the tree test.
  EXPECT_EQ(tree_type_names()[12], "Bare Winter Tree");
  EXPECT_EQ(tree_type_names()[33], "Cloud Pine");
  EXPECT_EQ(parse_puppet_mode("DisTort"), PuppetMode::Distort);
  // An empty string is refused, not read as a default mode; the same holds for the straighten
  // parser below.
  EXPECT_EQ(parse_puppet_mode(""), std::nullopt);
  EXPECT_EQ(parse_puppet_mode(" rigid"), std::nullopt);  // no trimming
  // The density parser accepts the longer spelling with "Points" and ignores case.
  EXPECT_EQ(parse_puppet_density("FewerPoints"), PuppetDensity::Fewer);
  EXPECT_EQ(parse_puppet_density("morepoints"), PuppetDensity::More);
  EXPECT_EQ(parse_puppet_density("many"), std::nullopt);
  // Several words map to one mode: "level" means Horizontal, the single letter "v" Vertical, and
  // "both" Auto.
  EXPECT_EQ(parse_straighten_mode("LEVEL"), StraightenMode::Horizontal);
  EXPECT_EQ(parse_straighten_mode("v"), StraightenMode::Vertical);
  EXPECT_EQ(parse_straighten_mode("both"), StraightenMode::Auto);
  EXPECT_EQ(parse_straighten_mode(""), std::nullopt);
}

TEST(TreeGenerator, SpeciesShapesAndReproducibility) {
  const Rect canvas{0, 0, 800, 600};
  TreeParams bare;
  bare.base_tree_type = 13;  // "Bare Winter Tree"
  const auto wood = generate_tree(bare, canvas);
  ASSERT_FALSE(wood.empty());
  for (const RenderPrimitive& p : wood) {
    EXPECT_EQ(p.shape, PrimitiveShape::Segment);
    EXPECT_LE(p.color0[0], 0.3f * 1.1f + 1e-6f);  // bark only, lightened at most by 1.1
  }
  for (uint32_t type = 1; type <= 34; ++type) {
    TreeParams p;
    p.base_tree_type = type;
    // Both runs share one seed, so the comparison below is exact and not within a tolerance.
    p.seed = 5;
    const auto a = generate_tree(p, canvas);
    const auto b = generate_tree(p, canvas);
    ASSERT_EQ(a.size(), b.size()) << type;
    ASSERT_FALSE(a.empty()) << type;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].x0, b[i].x0);
      EXPECT_EQ(a[i].color1, b[i].color1);
    }
    // Leaves come after the wood by ascending key: the last primitive is never bark of an oak-like tree.
    p.leaves_amount = 0;
    // Types start at 1 and the species table at 0, hence the - 1. With no leaves, a broadleaf tree
    // must consist of segments alone; other structures are not checked here.
    if (tree_species()[type - 1].structure == TreeStructure::Broadleaf) {
      for (const RenderPrimitive& q : generate_tree(p, canvas)) EXPECT_EQ(q.shape, PrimitiveShape::Segment) << type;
    }
  }
  TreeParams oak;
  oak.leaves_amount = 100;
  const auto full = generate_tree(oak, canvas);
  size_t ellipses = 0;
  for (const RenderPrimitive& q : full) ellipses += q.shape == PrimitiveShape::Ellipse;
  // 9 × 27 gives a lower bound of 243 ellipses.
  EXPECT_GE(ellipses, 9u * 27);  // a cluster of nine at each of the 3^3 outermost tips, at least
  TreeParams tiny;
  tiny.size = 0.0f;  // held at 0.05
  const auto small = generate_tree(tiny, {0, 0, 20, 20});
  // Even at the smallest size on a 20 by 20 canvas, the first primitive keeps a radius of at least
  // 0.8 pixels.
  EXPECT_GE(small.front().r0, 0.8f);
  raster::Surface s = rgba_surface();
  const Rect drawn = render_primitives(s, full, canvas, nullptr);
  EXPECT_FALSE(drawn.empty());
  // Intersecting with the canvas changes nothing exactly when the drawn rectangle already lies
  // inside it.
  EXPECT_EQ(geom::rect_intersect(drawn, canvas), drawn);
}

TEST(FrameGenerator, StylesWalkTheInsetRectangle) {
  const Rect canvas{0, 0, 400, 300};
  for (uint32_t style = 0; style <= 17; ++style) {
    FrameParams p;
    p.frame = style;
    p.seed = 2;
    const auto a = generate_picture_frame(p, canvas);
    const auto b = generate_picture_frame(p, canvas);
    ASSERT_FALSE(a.empty()) << style;
    ASSERT_EQ(a.size(), b.size()) << style;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].x0, b[i].x0) << style;
  }
  FrameParams stars;
  stars.frame = 15;
  stars.margin = 0;
  const auto s15 = generate_picture_frame(stars, canvas);
  // This is (0.008 + 0.025) × 300 = 9.9 pixels. The margin is 0, so the first motif is expected at
  // (9.9, 9.9), measured from the canvas corner itself.
  const float S = (0.008f + 0.05f * 0.5f) * 300;
  EXPECT_NEAR(s15[0].x0, S, 1e-4f);  // the first motif sits S inside the top-left corner
  EXPECT_NEAR(s15[0].y0, S, 1e-4f);
  EXPECT_EQ(s15[0].color0, (std::array<float, 3>{0.98f, 0.82f, 0.2f}));
  EXPECT_EQ(s15[5].color0, (std::array<float, 3>{0.9f, 0.3f, 0.45f}));
  FrameParams dots;
  dots.frame = 10;
  EXPECT_GE(generate_picture_frame(dots, {0, 0, 3, 3}).size(), 4u);  // at least four motifs
  dots.lines = 9;
  // The copy is made after lines was set to 9, so the faded frame has nine lines too. Full fade
  // over that many lines must still leave alpha within 0..1.
  FrameParams faded = dots;
  faded.frame = 1;
  faded.fade = 100;
  for (const RenderPrimitive& q : generate_picture_frame(faded, canvas)) {
    EXPECT_GE(q.alpha0, 0.0f);
    EXPECT_LE(q.alpha0, 1.0f);
  }
}

TEST(LensModel, NeutralSettingsMapEveryPointToItself) {
  const LensCorrection m = build_lens_correction({}, {0, 0, 640, 480});
  // The radius is half the diagonal: sqrt(640² + 480²) / 2 = 400.
  EXPECT_EQ(m.radius, 400.0);
  for (const auto& [x, y] : std::vector<std::array<double, 2>>{{0, 0}, {320, 240}, {639.5, 10.25}}) {
    const LensSample s = map_lens_correction(m, x, y);
    ASSERT_TRUE(s.valid);
    // Red, green and blue are mapped separately; with neutral settings the three positions must
    // coincide with the input point.
    EXPECT_NEAR(s.green_x, x, 1e-9);
    EXPECT_NEAR(s.red_y, y, 1e-9);
    EXPECT_NEAR(s.blue_x, x, 1e-9);
    EXPECT_EQ(s.gain, 1.0f);
  }
  // An empty rectangle has no diagonal, and the radius becomes 1 instead of 0.
  EXPECT_EQ(build_lens_correction({}, {5, 5, 5, 5}).radius, 1.0);
  LensSettings extreme;
  extreme.scale = 1;
  EXPECT_EQ(build_lens_correction(extreme, {0, 0, 10, 10}).scale, 0.05);
  LensSettings keystone;
  keystone.horizontal = -400;  // ph = -2: the right half falls behind the horizon
  const LensCorrection k = build_lens_correction(keystone, {0, 0, 100, 100});
  EXPECT_FALSE(map_lens_correction(k, 100, 50).valid);
  EXPECT_TRUE(map_lens_correction(k, 0, 50).valid);
  LensSettings dark;
  dark.vignette_amount = -100;
  const LensCorrection v = build_lens_correction(dark, {0, 0, 100, 100});
  EXPECT_EQ(map_lens_correction(v, 50, 50).gain, 1.0f);
  // The corner lies exactly one radius from the centre, where full darkening gives exp(-1.5),
  // about 0.22; the centre keeps a gain of exactly 1.
  EXPECT_NEAR(map_lens_correction(v, 0, 0).gain, std::exp(-1.5), 1e-6);
}

// A small byte block that the tests fill at chosen positions, in either byte order.
struct ExifBlock {
  std::vector<uint8_t> bytes;
  bool le = true;
  // Writes grow the block as needed, with zeros in the gaps. The value 1 is stored as 01 00 00 00
  // when le is set and as 00 00 00 01 otherwise.
  void u32(uint64_t at, uint32_t v) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(le ? v >> (8 * i) : v >> (8 * (3 - i)));
  }
  // A reader is made for each call, so it reflects the bytes after the latest write or resize.
  ExifReader reader() const { return {bytes, le}; }
};

TEST(ExifValues, LocatesValuesAndChecksEveryRead) {
  for (const bool le : {true, false}) {
    ExifBlock b{{}, le};
    b.u32(0, 0);
    b.u32(4, 16);  // an entry's value field pointing at 16
    // Three fractions follow: 0xFFFFFFFF / 1 at 16, 1 / 0 at 24 and 0xFFFFFFFF / 3 at 32. The
    // block ends at 40 bytes.
    b.u32(16, 0xFFFFFFFFu);
    b.u32(20, 1);
    b.u32(24, 1);
    b.u32(28, 0);
    b.u32(32, 0xFFFFFFFFu);
    b.u32(36, 3);
    // Types 10 and 5 read the same eight bytes. Signed, 0xFFFFFFFF is -1; unsigned, it is
    // 4294967295.
    EXPECT_EQ(exif_rational_value(b.reader(), 10, 1, 4), -1.0);
    EXPECT_EQ(exif_rational_value(b.reader(), 5, 1, 4), 4294967295.0);
    // Bytes 8 to 11 serve as a second value field, which is pointed at one fraction after another.
    b.u32(8, 24);
    EXPECT_EQ(exif_rational_value(b.reader(), 5, 1, 8), std::nullopt);  // 1 / 0
    b.u32(8, 32);
    EXPECT_NEAR(*exif_rational_value(b.reader(), 10, 1, 8), -1.0 / 3, 1e-12);
    // Types 1, 11, 12 and 13 are refused although the offset in the field is valid, so the refusal
    // comes from the type alone.
    EXPECT_EQ(exif_rational_value(b.reader(), 1, 1, 4), std::nullopt);
    EXPECT_EQ(exif_rational_value(b.reader(), 11, 1, 4), std::nullopt);
    EXPECT_EQ(exif_rational_value(b.reader(), 12, 1, 4), std::nullopt);
    EXPECT_EQ(exif_rational_value(b.reader(), 13, 1, 4), std::nullopt);
    EXPECT_EQ(exif_rational_value(b.reader(), 4, 1, 16), 4294967295.0);  // in the entry itself
    // A SHORT of count 2 lies in the entry, of count 3 behind the offset.
    EXPECT_EQ(exif_rational_value(b.reader(), 3, 2, 20), le ? 1.0 : 0.0);
    // Three SHORTs take 6 bytes and do not fit the 4-byte field, so the field holds the offset 16.
    // The first two bytes there are FF FF in both byte orders, hence 65535.
    EXPECT_EQ(exif_rational_value(b.reader(), 3, 3, 4), 65535.0);
    // An offset beyond the block, or a value field too short for its offset.
    b.u32(8, 0xFFFFFFF0u);
    EXPECT_EQ(exif_rational_value(b.reader(), 5, 1, 8), std::nullopt);
    // The field would start at 38 of 40 bytes, leaving only two of the four needed for the offset.
    EXPECT_EQ(exif_rational_value(b.reader(), 5, 1, b.bytes.size() - 2), std::nullopt);
    // A count near 2^32 must not wrap into a short in-entry value: through the offset, first element only.
    EXPECT_EQ(exif_rational_value(b.reader(), 3, 0x80000000u, 4), 65535.0);
  }
  ExifBlock t;
  // The length is passed explicitly because the constructor would otherwise stop at the first NUL:
  // 11 characters plus two NULs make 13.
  const std::string text("  Lens 50mm\0\0", 13);
  t.bytes.assign(64, 0);
  std::copy(text.begin(), text.end(), t.bytes.begin() + 40);
  t.u32(0, 40);
  t.bytes[8] = 'A', t.bytes[9] = 'b', t.bytes[10] = 0, t.bytes[11] = 0;
  EXPECT_EQ(exif_ascii_value(t.reader(), 2, static_cast<uint32_t>(text.size()), 0), "Lens 50mm");
  // Four bytes still fit the field, so the text is read from position 8 itself and not through an
  // offset.
  EXPECT_EQ(exif_ascii_value(t.reader(), 2, 4, 8), "Ab");
  EXPECT_EQ(exif_ascii_value(t.reader(), 7, 4, 8), std::nullopt);
  t.bytes[20] = ' ', t.bytes[21] = 0, t.bytes[22] = ' ', t.bytes[23] = 0;
  EXPECT_EQ(exif_ascii_value(t.reader(), 2, 4, 20), std::nullopt);  // only NULs and blanks
  t.bytes[24] = 0xFF, t.bytes[25] = 'x';
  // 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD; the x after
  // it is kept.
  EXPECT_EQ(exif_ascii_value(t.reader(), 2, 2, 24), "\xEF\xBF\xBDx");
  // offset + count past the end, also where a 32-bit sum would wrap.
  t.u32(28, 60);
  // 60 + 10 = 70 runs past the 64-byte block.
  EXPECT_EQ(exif_ascii_value(t.reader(), 2, 10, 28), std::nullopt);
  t.u32(28, 16);
  // In 32 bits, 16 + 0xFFFFFFF8 wraps to 8, which would look like a valid end inside the block.
  EXPECT_EQ(exif_ascii_value(t.reader(), 2, 0xFFFFFFF8u, 28), std::nullopt);
}

TEST(NewKindReach, FollowsEachKernelsReads) {
  // Kinds written with empty braces pin the reach of their default parameters, so changing a
  // default changes the number here. For ZigZag, reference_zigzag's pond style explains the share:
  // the turn moves a point by at most radius × a × pi / (4g) × r(1 - r), and r(1 - r) peaks at
  // 1/4; the push adds at most radius × a / (8g). With a = 0.1, g = 5 and a radius of half the
  // side, that is about 0.0032 of the side, or 3.2 pixels for 1000.
  const std::vector<std::pair<FilterSpec, FilterReach>> cases{
      {{f::ColorHalftone{8, {}}}, {false, 25}},
      {{f::Crystallize{10, 0}}, {false, 31}},
      {{f::Pointillize{5, 0, {}}}, {false, 11}},
      {{f::Facet{}}, {false, 4}},
      {{f::Fragment{}}, {false, 5}},
      {{f::Mezzotint{}}, {false, 0}},
      {{f::Wind{WindMethod::Blast, true, 0}}, {false, 41}},
      {{f::Wind{WindMethod::Stagger, true, 0}}, {false, 13}},
      {{f::Wind{}}, {false, 17}},
      {{f::Extrude{{30, 30, 0, false, false, false, false}}}, {false, 100}},
      {{f::TiltShift{}}, {false, 30}},
      {{f::IrisBlur{{}}}, {false, 3}},
      {{f::FieldBlur{}}, {false, 30}},
      {{f::PathBlur{}}, {false, 27}},
      {{f::PathBlur{{}}}, {false, 2}},
      {{f::SmartBlur{}}, {false, 4}},
      {{f::ShapeBlur{}}, {false, 11}},
      {{f::LensBlur{}}, {false, 16}},
      {{f::Custom{}}, {false, 3}},
      {{f::DeInterlace{}}, {false, 1}},
      {{f::NtscColors{}}, {false, 0}},
      {{f::ReduceNoise{}}, {false, 35}},
      {{f::Tiles{}}, {true, 0}},
      // Displace moves by at most its 12.8-pixel scale without a map (a missing map reads 0), ZigZag by a
      // share of the bounds' side (filter_driver_test.cpp holds other parameters).
      {{f::Displace{}}, {true, 0, SourceDistance{14, 0}}},
      {{f::Shear{}}, {true, 0}},
      {{f::ZigZag{}}, {true, 0, SourceDistance{1, 0.5 * (10.0 / 100.0) * (3.14159265358979 / (4.0 * 5.0) / 4.0 + 1.0 / (8.0 * 5.0))}}},
      {{f::SpinBlur{}}, {true, 0}},
  };
  for (const auto& [spec, reach] : cases) EXPECT_EQ(filter_reach(spec), reach) << filter_tag(spec.kind());
  EXPECT_EQ(filter_display_name({f::HsbHsl{}}), "HSB/HSL");
  EXPECT_EQ(filter_tag(FilterKind::NtscColors), "ntscColors");
}

TEST(DescriptorPattern, FixedNormalTableWithinItsClamp) {
  const auto p = descriptor_pattern();
  EXPECT_EQ(p.data(), descriptor_pattern().data());  // built once, shared
  double sum = 0, sq = 0;
  for (const float v : p) {
    EXPECT_GE(v, -13.0f);
    EXPECT_LE(v, 13.0f);
    sum += v;
    sq += static_cast<double>(v) * v;
  }
  // The table has 1024 values. The target of 6.2 is the 31 / 5 scale used below; the clamp at 13,
  // about 2.1 deviations out, narrows the spread a little, which the tolerance allows for.
  const double mean = sum / 1024, sd = std::sqrt(sq / 1024 - mean * mean);
  EXPECT_NEAR(mean, 0.0, 0.6);
  EXPECT_NEAR(sd, 6.2, 0.5);
  // The first value from the stream's first two draws, by the same formula.
  uint64_t z = 0xB21EF00ull + 0x9E3779B97F4A7C15ull, y = z + 0x9E3779B97F4A7C15ull;
  // This is the SplitMix64 output step. z and y are the states after one and two increments from
  // the seed, so mixing them gives the first two draws.
  const auto mix = [](uint64_t v) {
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
  };
  // Shifting right by 11 keeps 53 bits, which a double holds exactly; scaling by 2^-53 puts the
  // draw in [0, 1).
  const double u1 = static_cast<double>(mix(z) >> 11) * 0x1.0p-53, u2 = static_cast<double>(mix(y) >> 11) * 0x1.0p-53;
  // Box-Muller turns two uniform draws into one normal value. The floor of 1e-12 keeps the
  // logarithm finite when the first draw is 0.
  const double g = std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))) * std::cos(6.283185307179586 * u2);
  // The comparison is exact, so the order of the operations matters as well as the formula. A
  // normal value of 3 would scale to 18.6 and be held at 13.
  EXPECT_EQ(p[0], static_cast<float>(std::clamp(g * 31.0 / 5.0, -13.0, 13.0)));
}

TEST(FilterMemory, RunsPastMemoryAreRefusedBeforeTheyStart) {
  const raster::Surface s = rgba_surface();
  // 300000 × 300000 is 9e10 pixels, or 360 GB at four bytes each. The surface itself stores
  // nothing, so the refusal has to come from the rectangles and not from existing pixels.
  const Rect huge{0, 0, 300000, 300000};
  const auto refusal = filter_memory_refusal(s, {f::Tiles{}}, huge, huge);
  ASSERT_TRUE(refusal);
  // Only the start of the message is checked, which leaves the stated amount free to change with
  // the estimate.
  EXPECT_NE(refusal->find("Tiles needs about"), std::string::npos) << *refusal;
  EXPECT_EQ(filter_memory_refusal(s, {f::Tiles{}}, {0, 0, 64, 64}, {0, 0, 64, 64}), std::nullopt);
  // Read tile by tile, but every tile of its result is new.
  const auto facet = filter_memory_refusal(s, {f::Facet{}}, huge, huge);
  ASSERT_TRUE(facet);
  EXPECT_NE(facet->find("Facet needs about"), std::string::npos) << *facet;
  EXPECT_EQ(filter_memory_refusal(s, {f::Facet{}}, {0, 0, 64, 64}, {0, 0, 64, 64}), std::nullopt);
  // With an empty first rectangle there is no refusal, even though the second one is huge.
  EXPECT_EQ(filter_memory_refusal(s, {f::Tiles{}}, {}, huge), std::nullopt);
}

}  // namespace
}  // namespace qv::algo::render_lens_exif_test
