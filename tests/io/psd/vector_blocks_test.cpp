/*
 * Runs shape content through the PSD layer blocks that store it and back, covering the path,
 * stroke style, live shape and fill content. Most tests take the shape from rect_shape, let
 * sync_shape_blocks edit a block list in place, and then compare keys, bytes or the shape read
 * back. What the list holds beforehand matters, because a block that still matches is kept and one
 * that does not is replaced or removed. Writing and reading must use the same canvas size, since
 * path points are stored relative to it.
 */
#include "io/psd/vector_blocks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "io/psd/fill_descriptors.hpp"
#include "io/psd/vector_paths.hpp"
#include "psd/descriptor.hpp"

namespace qv::io::psd_vector_blocks_test {
namespace {

using vector::Fill;
using vector::LiveShape;
using vector::ShapeContent;
using vector::ShapeStroke;
using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<doc::PsdBlock>;

// Powers of two keep the canvas-relative fixed-point coordinates exact (8 / 256 is 1/32), so paths
// can be compared with plain equality.
constexpr int32_t kW = 256, kH = 128;
constexpr float kDpi = 300;

color::Color rgb(float r, float g, float b) { return {raster::ColorMode::Rgb, {r, g, b, 0}, 1.0f}; }

// The path is a triangle while the live shape is a Rect. The two travel in separate blocks, and
// these tests do not need them to agree.
ShapeContent rect_shape() {
  ShapeContent s;
  s.path.subpaths.push_back({true,
                             {{{8, 8}, {8, 8}, {8, 8}, false},
                              {{40, 8}, {40, 8}, {40, 8}, false},
                              {{40, 24}, {40, 24}, {40, 24}, false}},
                             vector::SubpathOp::Combine});
  s.fill = Fill{Fill::Solid{rgb(1, 0, 0)}};
  ShapeStroke stroke;
  stroke.width = 4;
  stroke.paint = Fill{Fill::Solid{rgb(0, 0, 1)}};
  stroke.dashes = {2, 1};
  stroke.cap = vector::LineCap::Round;
  stroke.join = vector::LineJoin::Bevel;
  stroke.align = vector::StrokeAlign::Outside;
  stroke.opacity = 0.5f;
  s.stroke = stroke;
  s.live = LiveShape{LiveShape::Rect{{8, 8, 32, 16}, {}}};
  return s;
}

std::vector<std::string> keys(const Blocks& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.emplace_back(b.key.data(), 4);
  return out;
}

// The reference points into the block's shared bytes, so it must not be held across a sync that
// may replace them. An absent key records a failure and yields an empty buffer, which lets the
// test run on.
const Bytes& block(const Blocks& blocks, std::string_view key) {
  for (const auto& b : blocks)
    if (std::string_view(b.key.data(), 4) == key) return *b.data;
  ADD_FAILURE() << "no block " << key;
  static const Bytes none;
  return none;
}

// Exactly four characters are copied, so the key must have at least that many.
doc::PsdBlock make_block(std::string_view key, Bytes bytes) {
  doc::PsdBlock b;
  std::copy_n(key.begin(), 4, b.key.begin());
  b.data = std::make_shared<const Bytes>(std::move(bytes));
  return b;
}

// The lambda keeps a reference to the list, which must outlive it, and hands out copies of the
// bytes.
BlockLookup lookup_in(const Blocks& blocks) {
  return [&blocks](std::string_view key) -> std::optional<Bytes> {
    for (const auto& b : blocks)
      if (std::string_view(b.key.data(), 4) == key) return *b.data;
    return std::nullopt;
  };
}

TEST(PsdVectorBlocks, NewShapeGainsItsBlocksAndReadsBack) {
  const ShapeContent shape = rect_shape();
  Blocks blocks;
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  // A shape with a fill gets no vscg block in a fresh list; FillSwitchedOff shows the case where
  // one is added.
  EXPECT_EQ(keys(blocks), (std::vector<std::string>{"vmsk", "vstk", "vogk"}));

  ShapeContent read;
  read.fill = shape.fill;  // travels in the fill block, which the layer export writes
  read_shape_blocks(read, lookup_in(blocks), kW, kH, kDpi);
  EXPECT_EQ(read.path, shape.path);
  EXPECT_EQ(read.stroke, shape.stroke);
  EXPECT_EQ(read.live, shape.live);

  // Saving what was read again keeps every block's bytes, shared.
  const Blocks before = blocks;
  sync_shape_blocks(read, blocks, kW, kH, kDpi);
  EXPECT_EQ(blocks, before);
}

TEST(PsdVectorBlocks, PathBlockReusesKeptBytesWhileTheyMatch) {
  ShapeContent shape = rect_shape();
  // Kept bytes whose flags our writer would not choose still describe the path.
  shape.psd_raw = std::make_shared<const Bytes>(write_path_block(shape.path, 6, kW, kH));
  // Four bytes are too short to read as a path, so this block cannot match the shape and takes the
  // kept bytes. The path goes into the vsms block already present, which stays first in the list.
  Blocks blocks{make_block("vsms", Bytes{0, 0, 0, 3})};
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  EXPECT_EQ(block(blocks, "vsms"), *shape.psd_raw);
  EXPECT_EQ(keys(blocks).front(), "vsms");

  shape.path.subpaths[0].knots[0].anchor.x += 2;  // edited: neither the block nor the kept bytes match
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  // The rewritten block starts from flags 0; the 6 in the bytes it replaces is not carried over.
  EXPECT_EQ(block(blocks, "vsms"), write_path_block(shape.path, 0, kW, kH));
}

TEST(PsdVectorBlocks, FillContentHoldsTheFillNotTheStrokePaint) {
  ShapeContent shape = rect_shape();
  // The block starts out as a valid fill, but a blue one taken from the stroke, so sync has to
  // compare its content with the red fill and not merely find it readable.
  Blocks blocks{make_block("vscg", write_vector_fill(shape.stroke->paint))};
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  EXPECT_EQ(read_vector_fill(block(blocks, "vscg")), shape.fill);
  // A matching block is kept as it is.
  const auto kept = blocks[0].data;
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  // Comparing pointers proves that the buffer was not rewritten, even with equal bytes. Holding
  // kept also stops the old address from being reused, which could hide a replacement.
  EXPECT_EQ(blocks[0].data, kept);
}

TEST(PsdVectorBlocks, FillSwitchedOff) {
  struct Case {
    const char* what;
    Blocks blocks;
    std::vector<std::string> want_keys;
  };
  // A fill of its own colour for the second case: when a fill block already exists, no vscg block
  // is added beside it.
  const auto soco = fill_to_descriptor(Fill{Fill::Solid{rgb(0, 1, 0)}});
  const Case cases[] = {
      {"no fill block: black content, then a switched-off style", {}, {"vmsk", "vscg", "vstk"}},
      {"kept fill block", {make_block("SoCo", psd::write_versioned_descriptor(soco.descriptor, 16))},
       {"SoCo", "vmsk", "vstk"}},
  };
  for (const Case& k : cases) {
    ShapeContent shape = rect_shape();
    // With fill, stroke and live shape all absent, the vstk block is still written, because it is
    // what records that the fill is off.
    shape.fill.reset();
    shape.stroke.reset();
    shape.live.reset();
    Blocks blocks = k.blocks;
    sync_shape_blocks(shape, blocks, kW, kH, kDpi);
    EXPECT_EQ(keys(blocks), k.want_keys) << k.what;
    const auto style = read_stroke_style(block(blocks, "vstk"), kDpi);
    ASSERT_TRUE(style);
    EXPECT_FALSE(style->stroke) << k.what;
    EXPECT_FALSE(style->fill_enabled) << k.what;
  }
  Blocks fresh;
  ShapeContent bare = rect_shape();
  bare.fill.reset();
  sync_shape_blocks(bare, fresh, kW, kH, kDpi);
  EXPECT_EQ(read_vector_fill(block(fresh, "vscg")), Fill{Fill::Solid{rgb(0, 0, 0)}});
}

TEST(PsdVectorBlocks, LiveShapeBlockFollowsTheShape) {
  ShapeContent shape = rect_shape();
  Blocks blocks;
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  // A polygon has no origin block form (write_live_shape returns nothing for it), so the vogk
  // block written for the rectangle has to go, or it would go on describing the old shape.
  shape.live = LiveShape{LiveShape::Polygon{{8, 8, 32, 16}, 5, 0.5}};
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  EXPECT_EQ(keys(blocks), (std::vector<std::string>{"vmsk", "vstk"}));

  Blocks with_origin{make_block("vogk", *write_live_shape(LiveShape{LiveShape::Ellipse{{1, 2, 3, 4}}}, kDpi))};
  // This vogk block cannot be read as a live shape. When the shape has none, a readable origin is
  // removed as stale, but unreadable bytes stay, in their old place at the front.
  Blocks with_junk{make_block("vogk", Bytes{0, 0, 0, 1, 9})};
  shape.live.reset();
  sync_shape_blocks(shape, with_origin, kW, kH, kDpi);
  sync_shape_blocks(shape, with_junk, kW, kH, kDpi);
  EXPECT_EQ(keys(with_origin), (std::vector<std::string>{"vmsk", "vstk"}));
  EXPECT_EQ(keys(with_junk), (std::vector<std::string>{"vogk", "vmsk", "vstk"}));
}

TEST(PsdVectorBlocks, LiveShapesRoundTrip) {
  const LiveShape shapes[] = {
      LiveShape{LiveShape::Rect{{8, 8, 32, 16}, {}}},
      LiveShape{LiveShape::Rect{{8, 8, 32, 16}, {1, 2, 3, 4}}},
      LiveShape{LiveShape::Ellipse{{-4, 2, 10, 20}}},
      LiveShape{LiveShape::Line{{30, 5}, {10, 25}, 3}},
  };
  for (const LiveShape& s : shapes) {
    const auto bytes = write_live_shape(s, kDpi);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(read_live_shape(*bytes), s);
  }
  EXPECT_FALSE(write_live_shape(LiveShape{LiveShape::Polygon{{0, 0, 1, 1}, 6, 0}}, kDpi));
}

// An origination descriptor edited in place, read again.
std::optional<LiveShape> read_edited(std::string_view key, psd::DescValue value) {
  // The block is a four-byte version followed by a versioned descriptor, hence the skip here and
  // the same four bytes put back below. The first item of the outer descriptor is a list whose
  // first object is the origin; origin refers into outer, so writing outer includes the edit.
  const Bytes bytes = *write_live_shape(LiveShape{LiveShape::Ellipse{{1, 2, 3, 4}}}, kDpi);
  auto outer = psd::parse_versioned_descriptor(std::span(bytes).subspan(4)).value().value.descriptor;
  auto& origin = std::get<psd::DescObject>(std::get<psd::DescList>(outer.items[0].value.v).values[0].v).descriptor;
  // An existing key gets its value in place and an absent one is added afterwards. The value is
  // copied inside the loop and moved only when nothing matched.
  bool replaced = false;
  for (auto& item : origin.items)
    if (item.key.bytes == key) item.value = value, replaced = true;
  if (!replaced) origin = psd::descriptor_with(std::move(origin), key, std::move(value));
  Bytes out{0, 0, 0, 1};
  const Bytes body = psd::write_versioned_descriptor(outer, 16);
  out.insert(out.end(), body.begin(), body.end());
  return read_live_shape(out);
}

TEST(PsdVectorBlocks, OriginsThatNoLongerDescribeTheShape) {
  // Only xx and tx are set. The near-identity case still reads as a live shape, so absent matrix
  // entries do not count as a change; a tx of 1e-12 is tolerated and 0.5 is not.
  const auto transform = [](double tx) {
    psd::Descriptor t;
    t.class_id = psd::DescKey::char_id("Trnf");
    return psd::descriptor_with(psd::descriptor_with(std::move(t), "xx", {1.0}), "tx", {tx});
  };
  const psd::Descriptor turned = transform(0.5), near = transform(1e-12);
  EXPECT_FALSE(read_edited("keyOriginType", {int32_t(3)}));
  EXPECT_FALSE(read_edited("keyOriginType", {3.0}));
  EXPECT_FALSE(read_edited("Trnf", {psd::DescObject{turned}}));
  EXPECT_TRUE(read_edited("Trnf", {psd::DescObject{near}}));
  EXPECT_FALSE(read_edited("keyShapeInvalidated", {true}));
  // The flag's value decides, not its presence: false leaves the live shape readable.
  EXPECT_TRUE(read_edited("keyShapeInvalidated", {false}));
  EXPECT_FALSE(read_live_shape(Bytes{0, 0, 0}));
}

TEST(PsdVectorBlocks, StrokeWidthUnits) {
  ShapeStroke stroke;
  stroke.width = 2;
  auto bytes = write_stroke_style(stroke, true, kDpi);
  // Rewrite the width's unit from pixels to points and to millimetres.
  const Bytes pxl{'#', 'P', 'x', 'l'};
  // The first #Pxl in the bytes is taken to be the width's unit. Patching overwrites four bytes
  // without resizing, so the iterator stays valid through the loop.
  const auto at = std::search(bytes.begin(), bytes.end(), pxl.begin(), pxl.end());
  ASSERT_NE(at, bytes.end());
  struct Case {
    const char* unit;
    float want;
  };
  // The stored number stays 2 and only its unit changes: at 300 dpi, 2 points are 600 / 72 =
  // 8.3333 pixels and 2 millimetres are 600 / 25.4 = 23.622.
  for (const Case& k : {Case{"#Pxl", 2.0f}, Case{"#Pnt", float(300.0 * 2 / 72)}, Case{"#Mlm", float(300.0 * 2 / 25.4)}}) {
    std::copy_n(k.unit, 4, at);
    const auto read = read_stroke_style(bytes, kDpi);
    ASSERT_TRUE(read && read->stroke);
    EXPECT_EQ(read->stroke->width, k.want) << k.unit;
    if (std::string_view(k.unit) == "#Pnt") {
      EXPECT_NEAR(read->stroke->width, 8.3333, 1e-4);
      // Once read, the width is in pixels, and writing and reading it again must give the same
      // float, so repeated saves do not drift.
      const Bytes again = write_stroke_style(read->stroke, true, kDpi);
      EXPECT_EQ(read_stroke_style(again, kDpi)->stroke->width, read->stroke->width);
    }
  }
  EXPECT_FALSE(read_stroke_style(Bytes{0, 0, 0, 16}, kDpi));
}

}  // namespace
}  // namespace qv::io::psd_vector_blocks_test

namespace qv::io::psd_vector_blocks_test {
namespace {

// A shape painted with a pattern (fill and stroke) and one with a gradient that fades out keep those
// paints through the blocks the layer export writes: the fill descriptor and the stroke style.
TEST(PsdVectorBlocks, PatternAndTransparentGradientPaintsReadBack) {
  ShapeContent shape = rect_shape();
  const Fill pattern{Fill::Pattern{.name = "Quad", .scale = 0.5f, .id = "0b1c-quad", .angle = 30}};
  Fill::Gradient fading;
  fading.stops = {{0, rgb(1, 0, 0)}, {1, rgb(0, 0, 1)}};
  // Opacity runs from 1 to 0 on its own stops, apart from the colour stops, which are opaque
  // throughout.
  fading.opacity_stops = {{0, 1}, {1, 0}};
  fading.angle = 90;
  // The descriptor round trip is tested directly, because sync_shape_blocks does not write the
  // fill block.
  for (const Fill& fill : {pattern, Fill{fading}}) {
    const FillBlockDescriptor written = fill_to_descriptor(fill);
    EXPECT_EQ(fill_from_descriptor(written.key, written.descriptor.items), fill) << written.key;
  }
  shape.fill = pattern;
  shape.stroke->paint = pattern;
  Blocks blocks;
  sync_shape_blocks(shape, blocks, kW, kH, kDpi);
  // The fill is left unset and not compared; only the stroke's paint comes back through these
  // blocks.
  ShapeContent read;
  read_shape_blocks(read, lookup_in(blocks), kW, kH, kDpi);
  ASSERT_TRUE(read.stroke);
  EXPECT_EQ(read.stroke->paint, pattern);
}

}  // namespace
}  // namespace qv::io::psd_vector_blocks_test
