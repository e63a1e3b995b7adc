// A face's vertical metrics from "head" and "hhea": an installed collection face read against
// HarfBuzz's own reading, and hand-made files whose tables are missing, short, or out of reach.
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/os.hpp"
#include "sfnt_fixture.hpp"
#include "text/sfnt.hpp"

namespace qv::text::font_metrics_test {
namespace {

using sfnt_fixture::put16;
using sfnt_fixture::put32;

// unitsPerEm lies at bytes 18 and 19, after four 32-bit fields and one 16-bit field. The resize
// pads with zeros or cuts: a size of 19 leaves only the first half of the value.
std::vector<uint8_t> head_table(uint32_t units_per_em, size_t size = 54) {
  std::vector<uint8_t> t;
  put32(t, 0x00010000);  // version
  put32(t, 0);           // fontRevision
  put32(t, 0);           // checkSumAdjustment
  put32(t, 0x5F0F3CF5);  // magic
  put16(t, 0);           // flags
  put16(t, units_per_em);
  t.resize(size);
  return t;
}

// The three values end at byte 10, so a size of 9 cuts the line gap in half. Negative numbers are
// stored as two's complement, -200 as FF38.
std::vector<uint8_t> hhea_table(int16_t ascender, int16_t descender, int16_t gap, size_t size = 36) {
  std::vector<uint8_t> t;
  put32(t, 0x00010000);
  put16(t, uint16_t(ascender));
  put16(t, uint16_t(descender));
  put16(t, uint16_t(gap));
  t.resize(size);
  return t;
}

TEST(FontVerticalMetrics, InstalledCollectionFaceAgreesWithHarfBuzz) {
  const std::filesystem::path file = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  const auto bytes = base::read_regular_file(file.string(), uint64_t{64} << 20);
  // The font is not part of the tests, so a machine without it skips this case instead of failing.
  if (!bytes) GTEST_SKIP() << "no " << file;
  // In read-only mode HarfBuzz refers to the buffer without copying it, so bytes must outlive the
  // blob. With no destroy callback the vector keeps ownership.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // A face other than 0 shows that the index is followed through the collection's offset list.
  for (unsigned face_index : {0u, 2u}) {
    hb_face_t* face = hb_face_create(blob, face_index);
    hb_font_t* font = hb_font_create(face);  // scaled to units per em
    const float upem = float(hb_face_get_upem(face));
    hb_position_t ascender = 0, descender = 0, gap = 0;
    ASSERT_TRUE(hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender));
    ASSERT_TRUE(hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender));
    ASSERT_TRUE(hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap));
    const auto m = font_vertical_metrics(*bytes, face_index);
    ASSERT_TRUE(m) << face_index;
    // HarfBuzz answers in font units; dividing by units per em gives the fraction of an em that
    // font_vertical_metrics returns.
    EXPECT_FLOAT_EQ(m->ascent, float(ascender) / upem);
    EXPECT_FLOAT_EQ(m->descent, float(descender) / upem);
    EXPECT_FLOAT_EQ(m->line_gap, float(gap) / upem);
    // These bounds pin the sign convention, ascent up and descent negative, and rule out two
    // readings that agree only because both are zero.
    EXPECT_GT(m->ascent, 0.5f);
    EXPECT_LT(m->descent, 0.0f);
    hb_font_destroy(font);
    hb_face_destroy(face);
  }
  const uint32_t faces = hb_face_count(blob);
  hb_blob_destroy(blob);
  // Faces count from 0, so the count itself is the first index out of range.
  EXPECT_FALSE(font_vertical_metrics(*bytes, faces)) << "a face past the collection's count";
}

TEST(FontVerticalMetrics, HandMadeFilesReadOrGiveNothing) {
  using sfnt_fixture::Tables;
  // The two faces differ in units per em and in table order, so mixing them up would show:
  // 800/1000 is 0.8, while 1024/2048 is 0.5.
  const Tables good{{"head", head_table(1000)}, {"hhea", hhea_table(800, -200, 100)}};
  const Tables other{{"hhea", hhea_table(1024, -1024, 0)}, {"head", head_table(2048)}};
  const std::vector<uint8_t> single = sfnt_fixture::face(good);
  const std::vector<uint8_t> pair = sfnt_fixture::collection({good, other});

  const auto m = font_vertical_metrics(single, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (FontVerticalMetrics{0.8f, -0.2f, 0.1f}));
  EXPECT_EQ(font_vertical_metrics(pair, 1), (FontVerticalMetrics{0.5f, -0.5f, 0.0f}));
  // The same face reads alike alone and in a collection, although its tables lie at other places
  // in the file.
  EXPECT_EQ(font_vertical_metrics(pair, 0), m);

  // A collection whose offset table claims more faces than it lists.
  std::vector<uint8_t> short_list = pair;
  // Bytes 8 to 11 hold the face count, high byte first, so this claims 9 faces where 2 are listed.
  // The entry for face 5 would be at 12 + 5 * 4 = 32, beyond the list's end at byte 20.
  short_list[11] = 9;

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t face = 0;
  };
  // Face 0x40000000 is chosen for overflow: times four it wraps to 0 in 32 bits and would land on
  // face 0. A cut at 14 bytes splits the first offset, which starts at 12. A cut at 30 falls in
  // the second directory record, bytes 28 to 43.
  const std::vector<Case> none{
      {"empty", {}},
      {"three bytes", {0, 1, 0}},
      {"collection face out of range", pair, 2},
      {"collection face far out of range", pair, 0x40000000u},
      {"collection offsets cut off", std::vector<uint8_t>(pair.begin(), pair.begin() + 14)},
      {"face count larger than its list", short_list, 5},
      {"single face, face 1", single, 1},
      {"no tables", sfnt_fixture::face({})},
      {"no hhea", sfnt_fixture::face({{"head", head_table(1000)}})},
      {"no head", sfnt_fixture::face({{"hhea", hhea_table(800, -200, 0)}})},
      {"unitsPerEm 0", sfnt_fixture::face({{"head", head_table(0)}, {"hhea", hhea_table(800, -200, 0)}})},
      {"head shorter than unitsPerEm",
       sfnt_fixture::face({{"head", head_table(1000, 19)}, {"hhea", hhea_table(800, -200, 0)}})},
      {"hhea shorter than the line gap",
       sfnt_fixture::face({{"head", head_table(1000)}, {"hhea", hhea_table(800, -200, 0, 9)}})},
      {"file cut inside hhea", std::vector<uint8_t>(single.begin(), single.end() - 30)},
      {"file cut inside the directory", std::vector<uint8_t>(single.begin(), single.begin() + 30)},
  };
  for (const Case& c : none) EXPECT_FALSE(font_vertical_metrics(c.data, c.face)) << c.what;

  // Every cut of the file reads the same metrics or nothing, never others.
  for (size_t n = 0; n < single.size(); ++n) {
    const std::vector<uint8_t> cut(single.begin(), single.begin() + std::ptrdiff_t(n));
    const auto got = font_vertical_metrics(cut, 0);
    // Both outcomes are accepted because a cut may or may not touch what is read; a different set
    // of numbers is the one failure.
    EXPECT_TRUE(!got || got == m) << n;
  }
}

}  // namespace
}  // namespace qv::text::font_metrics_test
