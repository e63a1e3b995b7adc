/*
 * Converts vector paths to PSD path records and back, both as layer blocks, which begin with a
 * version and a flags word, and as bare records. Points are stored as fractions of the canvas, so
 * the writer and reader must be given the same size. The tests build paths with square and
 * path_of, write them, look at the flags or single bytes, and read them back. They also check the
 * matching functions, which tell whether kept bytes still describe a path or mask.
 */
#include "io/psd/vector_paths.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::io::psd_vector_paths_test {
namespace {

using vector::Knot;
using vector::Path;
using vector::Subpath;
using vector::SubpathOp;
using Bytes = std::vector<uint8_t>;

// Integer coordinates on a power-of-two canvas survive the 8.24 fixed-point records exactly.
Subpath square(double x, double y, SubpathOp op, bool smooth = false) {
  Subpath sp;
  sp.closed = true;
  sp.op = op;
  // Four corners of a 16-pixel square. The three points of a knot differ by one pixel in x, so
  // mixing them up would show in a comparison.
  for (auto [dx, dy] : {std::pair{0, 0}, {16, 0}, {16, 16}, {0, 16}})
    sp.knots.push_back({{x + dx, y + dy}, {x + dx - 1, y + dy}, {x + dx + 1, y + dy}, smooth});
  return sp;
}

Path path_of(std::vector<Subpath> subpaths, bool inverted) {
  Path p;
  p.subpaths = std::move(subpaths);
  p.inverted = inverted;
  return p;
}

// Flags are the big-endian word after the four-byte version. The first byte is widened before its
// shift so that it cannot reach the sign bit of an int.
uint32_t flags_of(const Bytes& block) { return uint32_t(block[4]) << 24 | block[5] << 16 | block[6] << 8 | block[7]; }

TEST(PsdVectorPaths, BlockRoundTrips) {
  struct Case {
    Path path;
    uint32_t flags_in, flags_out;
  };
  // Bit 0 of the flags follows the path's inversion, set or cleared whatever came in, and the 6 in
  // the other bits passes through. An empty path is the exception: its flags stay 0 even when
  // inverted, yet the inversion still reads back, so the records carry it.
  const Case cases[] = {
      {path_of({square(8, 8, SubpathOp::Combine, true), square(32, 8, SubpathOp::Subtract)}, false), 6, 6},
      {path_of({square(8, 8, SubpathOp::Combine), square(32, 8, SubpathOp::Intersect)}, true), 0, 1},
      {path_of({square(8, 8, SubpathOp::Combine), square(32, 8, SubpathOp::Exclude),
                square(64, 8, SubpathOp::Join)},
               false),
       1, 0},
      {path_of({}, true), 0, 0},
      {path_of({}, false), 0, 0},
  };
  for (const Case& k : cases) {
    const Bytes block = write_path_block(k.path, k.flags_in, 256, 128);
    EXPECT_EQ(flags_of(block), k.flags_out);
    const auto read = read_path_block(block, 256, 128);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, k.path);
    EXPECT_TRUE(vector_block_unchanged(256, 128, k.path, block));
  }
}

TEST(PsdVectorPaths, KeptBlockIsUnchangedOnlyForTheExactPath) {
  const Path path = path_of({square(8, 8, SubpathOp::Combine, true)}, false);
  const Bytes block = write_path_block(path, 0, 256, 128);
  EXPECT_TRUE(vector_block_unchanged(256, 128, path, block));
  Path moved = path;
  // One control point moved by a single pixel is enough to make the kept bytes stale, and so is
  // one changed smooth flag below.
  moved.subpaths[0].knots[2].out_ctrl.x += 1;
  EXPECT_FALSE(vector_block_unchanged(256, 128, moved, block));
  Path sharp = path;
  sharp.subpaths[0].knots[1].smooth = false;
  EXPECT_FALSE(vector_block_unchanged(256, 128, sharp, block));
  EXPECT_FALSE(vector_block_unchanged(256, 128, path, Bytes{0, 0, 0}));
}

TEST(PsdVectorPaths, LeadingSubtractAndInvertedFiles) {
  // Written with Combine first and no invert flag; read back the same way.
  const Path leading = path_of({square(8, 8, SubpathOp::Subtract), square(32, 8, SubpathOp::Subtract)}, false);
  const Bytes block = write_path_block(leading, 0, 256, 128);
  EXPECT_EQ(flags_of(block), 0u);
  const auto read = read_path_block(block, 256, 128);
  ASSERT_TRUE(read);
  // Only the leading operation is lost; the second subpath still subtracts.
  EXPECT_EQ(read->path, path_of({square(8, 8, SubpathOp::Combine), square(32, 8, SubpathOp::Subtract)}, false));

  // A file whose first subpath subtracts is an inverted path with combine and subtract swapped.
  Bytes file = Bytes{0, 0, 0, 3, 0, 0, 0, 0};
  std::vector<psd::PsdSubpath> subpaths(3);
  // Code 2 subtracts and 1 combines. The leading 2 makes the path inverted although the flags word
  // is 0, and the swap then gives Combine, Subtract, with 3 staying Intersect.
  const int16_t codes[] = {2, 1, 3};
  for (size_t i = 0; i < 3; ++i) {
    subpaths[i].operation = codes[i];
    subpaths[i].closed = true;
    subpaths[i].knots.push_back({{0.25, 0.5}, {0.25, 0.5}, {0.25, 0.5}, false});
  }
  const Bytes records = psd::serialize_path_records(psd::path_records_from_subpaths(subpaths, 0));
  file.insert(file.end(), records.begin(), records.end());
  const auto inverted = read_path_block(file, 256, 128);
  ASSERT_TRUE(inverted);
  EXPECT_TRUE(inverted->path.inverted);
  ASSERT_EQ(inverted->path.subpaths.size(), 3u);
  EXPECT_EQ(inverted->path.subpaths[0].op, SubpathOp::Combine);
  EXPECT_EQ(inverted->path.subpaths[1].op, SubpathOp::Subtract);
  EXPECT_EQ(inverted->path.subpaths[2].op, SubpathOp::Intersect);
  // On the 256 x 128 canvas, 0.25 x 256 and 0.5 x 128 both come to 64.
  EXPECT_EQ(inverted->path.subpaths[0].knots[0].anchor, (geom::Point{64, 64}));

  // Unknown operation codes read as Combine.
  subpaths.resize(1);
  subpaths[0].operation = 7;
  // Records are passed directly here, without the version and flags head.
  const auto unknown = records_to_path(psd::path_records_from_subpaths(subpaths, 0), 256, 128);
  EXPECT_EQ(unknown.subpaths.at(0).op, SubpathOp::Combine);
}

TEST(PsdVectorPaths, RecordCountFollowsLength) {
  const Path one = path_of({square(8, 8, SubpathOp::Combine)}, false);
  // Seven records: fill rule, initial fill, subpath length and four knots.
  Bytes full = write_path_block(one, 0, 256, 128);  // 8 + 26 x 7
  struct Case {
    size_t length;
    size_t knots;  // of the first subpath
    bool readable;
  };
  // 33 bytes: no record; 59: the fill rule record and 25 stray bytes; 8 + 26 x 3: a subpath of one knot.
  const Case cases[] = {{7, 0, false}, {8, 0, true}, {33, 0, true}, {59, 0, true}, {8 + 26 * 4, 1, true}};
  // Eight bytes, the bare head, are the least that reads; a trailing partial record is ignored.
  // The last case cuts the block after the first knot, and that knot is still returned although
  // the subpath was written with four.
  for (const Case& k : cases) {
    const auto read = read_path_block(std::span(full).first(k.length), 256, 128);
    ASSERT_EQ(bool(read), k.readable) << k.length;
    if (!read) continue;
    EXPECT_EQ(read->path.subpaths.empty() ? 0 : read->path.subpaths[0].knots.size(), k.knots) << k.length;
  }
  // A path resource has the same records without the eight-byte head, hence the skip.
  const auto resource = read_path_resource(std::span(full).subspan(8), 256, 128);
  ASSERT_TRUE(resource);
  EXPECT_EQ(*resource, one);
}

TEST(PsdVectorPaths, ZeroCanvasDividesByOne) {
  const Path p = path_of({square(1, 2, SubpathOp::Combine)}, false);
  // A zero width or height counts as 1, so the stored fractions equal the pixel coordinates and a
  // 1 x 1 canvas reads them back unchanged.
  const auto records = path_to_records(p, 0, 0);
  const auto back = records_to_path(records, 1, 1);
  EXPECT_EQ(back, p);
}

TEST(PsdVectorPaths, VectorMaskFlagsAndMatching) {
  vector::VectorMask empty;
  const Bytes block = write_vector_mask_block(empty, 256, 128);
  EXPECT_EQ(flags_of(block), 0u);
  // Fill rule record, then the initial fill record holding 1.
  EXPECT_EQ(block[8 + 26 + 1], 8);
  // Offsets 35 and 37 are the low bytes of two big-endian words, the record's type and its value.
  EXPECT_EQ(block[8 + 26 + 3], 1);
  EXPECT_TRUE(vector_mask_block_matches(block, empty, 256, 128));

  vector::VectorMask mask;
  mask.path = path_of({square(8, 8, SubpathOp::Combine)}, true);
  mask.enabled = false;
  mask.linked = false;
  const Bytes masked = write_vector_mask_block(mask, 256, 128);
  // Inversion gives bit 0, and being disabled and unlinked together give the remaining 6.
  EXPECT_EQ(flags_of(masked), 7u);
  EXPECT_TRUE(vector_mask_block_matches(masked, mask, 256, 128));
  vector::VectorMask relinked = mask;
  // Mask matching compares the flags as well as the path, unlike vector_block_unchanged, which
  // accepts a block whatever its other flag bits.
  relinked.linked = true;
  EXPECT_FALSE(vector_mask_block_matches(masked, relinked, 256, 128));
  vector::VectorMask moved = mask;
  moved.path.subpaths[0].knots[0].anchor.x += 1;
  EXPECT_FALSE(vector_mask_block_matches(masked, moved, 256, 128));
  EXPECT_FALSE(vector_mask_block_matches(Bytes{0, 0, 0}, mask, 256, 128));
}

}  // namespace
}  // namespace qv::io::psd_vector_paths_test
