// EXIF camera facts from blocks built here by a small TIFF writer in either byte order: prefixes,
// value types, directory loops, padding and the Exif directory's precedence.
#include "algo/exif.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv::algo::exif_test {
namespace {

struct Entry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> value;  // raw bytes in the block's order; placed inline or after the directories
};

// A TIFF block: IFD0 at 8, then (when given) the Exif directory that IFD0's 0x8769 entry points at.
class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  void u16(std::vector<uint8_t>& o, uint16_t v) const {
    if (big_) o.insert(o.end(), {uint8_t(v >> 8), uint8_t(v)});
    else o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void u32(std::vector<uint8_t>& o, uint32_t v) const {
    if (big_) o.insert(o.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  std::vector<uint8_t> rational(uint32_t n, uint32_t d) const {
    std::vector<uint8_t> o;
    u32(o, n);
    u32(o, d);
    return o;
  }
  std::vector<uint8_t> short_value(uint16_t v) const {
    std::vector<uint8_t> o;
    u16(o, v);
    return o;
  }
  std::vector<uint8_t> block(std::vector<Entry> ifd0, std::vector<Entry> exif = {}, bool exif_loops = false) const {
    const uint32_t ifd0_size = 2 + 12 * uint32_t(ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
    const uint32_t exif_at = 8 + ifd0_size;
    const uint32_t exif_size = exif.empty() ? 0 : 2 + 12 * uint32_t(exif.size() + (exif_loops ? 1 : 0)) + 4;
    uint32_t data_at = exif_at + exif_size;
    std::vector<uint8_t> out{uint8_t(big_ ? 'M' : 'I'), uint8_t(big_ ? 'M' : 'I')};
    u16(out, 42);
    u32(out, 8);
    std::vector<uint8_t> data;
    auto write_dir = [&](std::vector<Entry> entries, std::optional<uint32_t> pointer) {
      if (pointer) entries.push_back({0x8769, 4, 1, {}});
      u16(out, uint16_t(entries.size()));
      for (const Entry& e : entries) {
        u16(out, e.tag);
        u16(out, e.type);
        u32(out, e.count);
        if (e.tag == 0x8769 && e.value.empty()) {
          u32(out, *pointer);
        } else if (e.value.size() <= 4) {
          std::vector<uint8_t> v = e.value;
          v.resize(4, 0);
          out.insert(out.end(), v.begin(), v.end());
        } else {
          u32(out, data_at + uint32_t(data.size()));
          data.insert(data.end(), e.value.begin(), e.value.end());
        }
      }
      u32(out, 0);
    };
    write_dir(ifd0, exif.empty() ? std::nullopt : std::optional<uint32_t>(exif_at));
    if (!exif.empty()) write_dir(exif, exif_loops ? std::optional<uint32_t>(8) : std::nullopt);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

 private:
  bool big_;
};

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
