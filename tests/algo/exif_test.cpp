// EXIF camera facts from blocks built by the tests' small TIFF writer in either byte order: prefixes,
// value types, directory loops, padding and the Exif directory's precedence.
#include "algo/exif.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/exif_block.hpp"

namespace qv::algo::exif_test {
namespace {

using Entry = test::ExifEntry;
using Writer = test::ExifWriter;

std::vector<uint8_t> ascii(const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); }

TEST(ExifInfo, FactsInBothByteOrdersWithAndWithoutPrefix) {
  ExifInfo first;
  for (bool big : {false, true}) {
    const Writer w(big);
    const auto block = w.block({{0x010F, 2, 8, ascii("Acme\0\0\0\0", 8)},
                                {0x0110, 2, 4, ascii("X1\0\0", 4)},
                                {0x920A, 5, 1, w.rational(24, 1)}},
                               {{0x829A, 5, 1, w.rational(1, 125)},
                                {0x829D, 5, 1, w.rational(28, 10)},
                                {0x8827, 3, 1, w.short_value(400)},
                                {0x920A, 5, 1, w.rational(50, 1)},
                                {0xA405, 3, 1, w.short_value(0)},
                                {0xA434, 2, 12, ascii("  Zoom 24  \0", 12)}},
                               true);
    const ExifInfo info = parse_exif_info(block);
    EXPECT_EQ(info.make, "Acme");
    EXPECT_EQ(info.model, "X1");
    EXPECT_EQ(info.lens_model, "Zoom 24");
    EXPECT_EQ(info.exposure_time, 0.008);
    EXPECT_EQ(info.f_number, 2.8);
    EXPECT_EQ(info.iso, 400.0);
    EXPECT_EQ(info.focal_length, 50.0);  // the Exif directory's value wins over IFD0's 24
    EXPECT_FALSE(info.focal_length_35mm);
    std::vector<uint8_t> prefixed{'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), block.begin(), block.end());
    EXPECT_EQ(parse_exif_info(prefixed), info);
    if (big) {
      EXPECT_EQ(info, first);
    }
    first = info;
  }
}

TEST(ExifInfo, BadValuesAndBlocksGiveAbsentFacts) {
  const Writer w(false);
  const auto info = parse_exif_info(w.block({{0x829A, 5, 1, w.rational(1, 0)},
                                             {0x010F, 2, 6, ascii(" \0 \0  ", 6)},
                                             {0x8827, 7, 1, {1, 0, 0, 0}},
                                             {0xA405, 3, 1, w.short_value(35)},
                                             {0x0110, 2, 4000, {}}}));
  EXPECT_FALSE(info.exposure_time);
  EXPECT_FALSE(info.make);
  EXPECT_FALSE(info.iso);
  EXPECT_FALSE(info.model);  // its 4000 bytes would lie outside the block
  EXPECT_EQ(info.focal_length_35mm, 35.0);
  // A later entry that cannot be read clears the field again.
  EXPECT_FALSE(parse_exif_info(w.block({{0x920A, 5, 1, w.rational(50, 1)}, {0x920A, 5, 1, w.rational(5, 0)}}))
                   .focal_length);
  const ExifInfo none;
  EXPECT_EQ(parse_exif_info(std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0}), none);
  EXPECT_EQ(parse_exif_info(std::vector<uint8_t>{'I', 'M', 42, 0, 8, 0, 0, 0}), none);
  EXPECT_EQ(parse_exif_info({}), none);
  // IFD0 offset far beyond the data, with 64-bit arithmetic that must not wrap.
  EXPECT_EQ(parse_exif_info(std::vector<uint8_t>{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}), none);
}

TEST(ExifInfo, DirectoryLoopsEndAfterOneVisitEach) {
  const Writer w(true);
  // IFD0 -> Exif -> IFD0: each read once, the Exif directory's ISO kept.
  const auto info =
      parse_exif_info(w.block({{0x8827, 3, 1, w.short_value(100)}}, {{0x8827, 3, 1, w.short_value(800)}}, true));
  EXPECT_EQ(info.iso, 800.0);
  // A directory pointing to itself.
  std::vector<uint8_t> self{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(parse_exif_info(self), ExifInfo{});
}

}  // namespace
}  // namespace qv::algo::exif_test
