// Pattern records, PAT files and pattern blocks.
#include "psd/patterns.hpp"

#include <gtest/gtest.h>

#include "psd_fixture.hpp"

namespace qv::psd::patterns_test {
namespace {

PsdPattern rgb(uint32_t w, uint32_t h, uint16_t depth, bool alpha) {
  PsdPattern p;
  p.name = "Stripes";
  p.id = "0f1e2d3c";
  p.mode = 3;
  p.width = w;
  p.height = h;
  p.depth = depth;
  const uint64_t size = uint64_t(w) * h * (depth / 8);
  for (uint32_t i = 0; i < 3; ++i) p.planes.push_back(test::plane_bytes(size, i + 1));
  if (alpha) p.alpha = test::plane_bytes(size, 9);
  return p;
}

std::vector<uint8_t> record_of(const PsdPattern& p) {
  PsdWriter w;
  EXPECT_TRUE(write_pattern(p, w).has_value());
  return w.bytes();
}

PsdResult<PsdPattern> read_record(const std::vector<uint8_t>& bytes) {
  PsdCursor c{bytes, 0, nullptr};
  return read_pattern(c);
}

TEST(PsdPatterns, RecordsRoundTrip) {
  for (uint16_t depth : {8, 16})
    for (bool alpha : {false, true}) {
      const PsdPattern p = rgb(13, 7, depth, alpha);
      auto back = read_record(record_of(p));
      ASSERT_TRUE(back.has_value()) << back.error().text();
      EXPECT_EQ(*back, p);
    }
  PsdPattern indexed = rgb(4, 4, 8, false);
  indexed.mode = 2;
  indexed.planes.resize(1);
  indexed.palette = std::vector<uint8_t>(768, 5);
  EXPECT_EQ(*read_record(record_of(indexed)), indexed);
  // Four other bytes between the palette and the list version are skipped.
  auto bytes = record_of(indexed);
  // version, mode, sizes, name length, "Stripes" and its zero unit, id length, id, palette
  const size_t after_palette = 4 + 4 + 4 + 4 + 16 + 1 + 8 + 768;
  bytes.insert(bytes.begin() + long(after_palette), {9, 9, 9, 9});
  EXPECT_EQ(*read_record(bytes), indexed);
  PsdPattern long_id = indexed;
  long_id.id = std::string(300, 'i');
  EXPECT_EQ(read_record(record_of(long_id))->id.size(), 255u);
}

TEST(PsdPatterns, PlanesAndLimits) {
  // An RGB record with only two planes.
  PsdPattern two = rgb(4, 4, 8, false);
  two.planes.resize(2);
  two.mode = 1;  // written as grey so the writer accepts it, then relabelled RGB
  auto bytes = record_of(two);
  bytes[7] = 3;
  EXPECT_EQ(read_record(bytes).error().text(),
            "invalid data: pattern has fewer channels than its colour mode");
  // Wrong versions.
  auto v = record_of(rgb(2, 2, 8, false));
  v[3] = 2;
  EXPECT_EQ(read_record(v).error().text(), "invalid data: pattern version 2");
  EXPECT_EQ(write_pattern(rgb(30001, 1, 8, false), *std::make_unique<PsdWriter>()).error().text(),
            "limit exceeded: pattern size");
  // A rectangle whose 32-bit difference would wrap is refused, not read as empty.
  PsdWriter r;
  r.write_rect({0, INT32_MIN, 1, INT32_MAX});
  PsdCursor c{r.bytes(), 0, nullptr};
  EXPECT_EQ(read_pattern_rect(c).error().text(), "limit exceeded: pattern size");
  PsdWriter neg;
  neg.write_rect({10, 0, 5, 4});
  PsdCursor nc{neg.bytes(), 0, nullptr};
  EXPECT_EQ(read_pattern_rect(nc)->height, 0u);
}

// A grey record of the `pattern` rectangle whose only plane has `rect`, raw samples of 7.
std::vector<uint8_t> offset_record(PsdRect rect, uint8_t code = 0, PsdRect pattern = {0, 0, 10, 10},
                                   uint32_t pixel_depth = 8) {
  PsdWriter w;
  w.write_u32(1);
  w.write_u32(1);
  w.write_u32(0);
  w.write_u32(0);  // empty name
  w.write_u8(0);   // empty id
  PsdWriter list;
  list.write_rect(pattern);
  list.write_u32(1);
  const std::vector<uint8_t> samples(size_t(rect.width() * rect.height()) * (pixel_depth / 8), 7);
  list.write_u32(1);
  list.write_u32(uint32_t(23 + samples.size()));
  list.write_u32(pixel_depth);
  list.write_rect(rect);
  list.write_u16(0);  // the 32-bit pixel depth serves
  list.write_u8(code);
  list.write_bytes(samples);
  w.write_u32(3);
  w.write_u32(uint32_t(list.size()));
  w.write_bytes(list.bytes());
  return w.bytes();
}

TEST(PsdPatterns, OffsetPlanesArePlacedOnZeros) {
  auto quarter = read_record(offset_record({5, 5, 10, 10}));
  ASSERT_TRUE(quarter.has_value()) << quarter.error().text();
  const auto& plane = quarter->planes[0];
  ASSERT_EQ(plane.size(), 100u);
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[55], 7);
  EXPECT_EQ(plane[99], 7);
  EXPECT_EQ(plane[50], 0);
  auto full = read_record(offset_record({5, 5, 15, 15}));
  EXPECT_EQ(full->planes[0], std::vector<uint8_t>(100, 7));
  EXPECT_EQ(read_record(offset_record({0, 0, 10, 10}, 2)).error().text(),
            "unsupported: compression method 2");
  // A one-sample plane in a 30000 x 30000 pattern of 32-bit samples: refused before a 3.6 GB plane.
  EXPECT_EQ(read_record(offset_record({0, 0, 1, 1}, 0, {0, 0, 30000, 30000}, 32)).error().text(),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
}

TEST(PsdPatterns, PatFilesAndBlocks) {
  EXPECT_EQ(read_pat_file(std::vector<uint8_t>{'8', 'B', 'P', 'T', 0}).error(), PsdError::eof(4, 1));
  EXPECT_EQ(read_pat_file(std::vector<uint8_t>{'8', 'B', 'P', 'T', 0, 1, 0, 0, 0}).error(),
            PsdError::eof(6, 1));
  EXPECT_EQ(read_pat_file(std::vector<uint8_t>{'8', 'B', 'P', 'X', 0}).error().kind,
            PsdErrorKind::InvalidSignature);
  PsdWriter file;
  file.write_ostype(os_type("8BPT"));
  file.write_u16(7);
  file.write_u32(2);
  const auto a = rgb(3, 3, 8, false), b = rgb(5, 2, 8, true);
  for (const auto* p : {&a, &b, &a}) file.write_bytes(record_of(*p));
  auto pats = read_pat_file(file.bytes());
  ASSERT_TRUE(pats.has_value()) << pats.error().text();
  EXPECT_EQ(*pats, (std::vector<PsdPattern>{a, b}));
  const std::vector<PsdPattern> list{a, b};
  auto block = write_pattern_block(list);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->size() % 4, 0u);
  block->insert(block->end(), {0, 0});
  EXPECT_EQ(*read_pattern_block(*block), list);
  EXPECT_TRUE(read_pattern_block({})->empty());
  std::vector<uint8_t> cut{0, 0, 0, 9, 1, 2};
  EXPECT_EQ(read_pattern_block(cut).error(), PsdError::eof(4, 7));
}

}  // namespace
}  // namespace qv::psd::patterns_test
