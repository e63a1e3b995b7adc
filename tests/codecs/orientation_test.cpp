// Reading, applying and resetting the EXIF orientation.
#include "codecs/image/orientation.hpp"

#include "codecs/image/convert.hpp"
#include "test_util.hpp"

namespace qv::codecs::orientation_test {
namespace {
using test::make_u8;

// These tests build small TIFF blocks out of Entry lists and pass them to the orientation reader,
// then to the EXIF and XMP resets. Pixel movement is checked twice, first against tables written
// out by hand for a 4x2 image, then against a plain per-pixel mapping on a larger one. The last
// test joins both halves: applying an orientation moves the pixels and also sets the stored
// orientation back to 1, so that a later reader does not turn the image again.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// TIFF structure with one directory; SHORT values sit in the first two bytes of the value field.
std::vector<uint8_t> exif(bool be, std::vector<Entry> entries, bool prefix = false) {
  std::vector<uint8_t> d;
  auto p16 = [&](uint16_t v) {
    if (be) d.insert(d.end(), {uint8_t(v >> 8), uint8_t(v)});
    else d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto p32 = [&](uint32_t v) {
    if (be) d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  // The prefix is the marker that precedes the TIFF data in a JPEG segment; the reader has to
  // accept the block with and without it.
  if (prefix) d.insert(d.end(), {'E', 'x', 'i', 'f', 0, 0});
  d.insert(d.end(), be ? std::initializer_list<uint8_t>{'M', 'M', 0, 42} : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
  // Offsets count from the byte order mark, not from the prefix, so 8 holds in both forms: four
  // bytes of mark and magic number plus the four of this offset.
  p32(8);
  p16(static_cast<uint16_t>(entries.size()));
  for (const auto& e : entries) {
    p16(e.tag);
    p16(e.type);
    p32(e.count);
    // A SHORT is left-justified in its four-byte field. Big-endian 6 becomes 00 06 00 00; written
    // as a 32-bit number it would be 00 00 00 06 and read back as 0. The count plays no part here,
    // so an entry with count 2 still gets a single value.
    if (e.type == 3) {
      p16(static_cast<uint16_t>(e.value));
      p16(0);
    } else {
      p32(e.value);
    }
  }
  // A zero offset ends the chain of directories.
  p32(0);
  return d;
}

TEST(Orientation, ReadsFirstOrientationEntry) {
  EXPECT_EQ(exif_orientation(exif(true, {{0x0112, 3, 1, 6}}, true)), 6);
  EXPECT_EQ(exif_orientation(exif(true, {{0x0112, 3, 1, 6}})), 6);
  // An unrelated tag in front is skipped, and type 4 (LONG) is accepted as well as SHORT.
  EXPECT_EQ(exif_orientation(exif(false, {{0x0100, 4, 1, 9}, {0x0112, 4, 1, 8}})), 8);
  // A count other than 1 and a value outside 1 to 8 both fall back to 1, the upright orientation.
  EXPECT_EQ(exif_orientation(exif(false, {{0x0112, 3, 2, 6}})), 1);
  EXPECT_EQ(exif_orientation(exif(false, {{0x0112, 3, 1, 9}})), 1);
  // The first entry with the tag decides. Its type 2 does not qualify, so the answer is 1 although
  // the entry after it holds a usable 3.
  EXPECT_EQ(exif_orientation(exif(false, {{0x0112, 2, 1, 3}, {0x0112, 3, 1, 3}})), 1);
  auto cut = exif(false, {{0x0112, 3, 1, 6}});
  cut.pop_back();  // the next-directory offset no longer fits
  EXPECT_EQ(exif_orientation(cut), 1);
  // The directory offset points far past the eight bytes. Adding 2 to it in 32 bits would wrap
  // round to 1 and look in range.
  EXPECT_EQ(exif_orientation(std::vector<uint8_t>{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}), 1);
  EXPECT_EQ(exif_orientation({}), 1);
}

TEST(Orientation, ResetExifRewritesEveryQualifyingEntry) {
  auto one = exif(true, {{0x0112, 3, 1, 1}}, true);
  EXPECT_EQ(reset_exif_orientation(one), one);
  auto six = exif(true, {{0x0112, 3, 1, 6}}, true);
  auto reset = reset_exif_orientation(six);
  ASSERT_EQ(reset.size(), six.size());
  // Big-endian 6 is stored as 00 06 and becomes 00 01, so exactly one byte may differ.
  size_t diffs = 0;
  for (size_t i = 0; i < six.size(); ++i) diffs += reset[i] != six[i];
  EXPECT_EQ(diffs, 1u);
  EXPECT_EQ(exif_orientation(reset), 1);

  // A non-qualifying first entry hides the second from the reader but not from the reset.
  auto two = exif(false, {{0x0112, 2, 1, 3}, {0x0112, 4, 1, 3}});
  auto r2 = reset_exif_orientation(two);
  EXPECT_NE(r2, two);
  EXPECT_EQ(exif_orientation(exif(false, {{0x0112, 4, 1, 1}})), 1);
  // The LONG entry is rewritten in its own type and width, while the entry of type 2 keeps its 3.
  EXPECT_EQ(r2, exif(false, {{0x0112, 2, 1, 3}, {0x0112, 4, 1, 1}}));
}

// The reset works on the text: digits directly after a quote or a closing angle bracket are
// replaced by a single 1, at each occurrence. So '01' shrinks to '1', and a space before the digit
// leaves the text as it was.
TEST(Orientation, ResetXmp) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(<x tiff:Orientation="6"/>)", R"(<x tiff:Orientation="1"/>)"},
      {"<tiff:Orientation>8</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
      {"<tiff:Orientation> 6</tiff:Orientation>", "<tiff:Orientation> 6</tiff:Orientation>"},
      {"<x tiff:Orientation='01'/>", "<x tiff:Orientation='1'/>"},
      {"<x tiff:Orientation=\"1\"/>", "<x tiff:Orientation=\"1\"/>"},
      {"no orientation here", "no orientation here"},
      {"tiff:Orientation=\"3\" tiff:Orientation>7<", "tiff:Orientation=\"1\" tiff:Orientation>1<"},
      {"tiff:Orientation", "tiff:Orientation"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(reset_xmp_orientation(in), want) << in;
}

// Source 4x2 with distinct pixel values col + 10*row.
DecodedImage four_by_two() {
  return make_u8(4, 2, ImageColorType::Gray, {0, 1, 2, 3, 10, 11, 12, 13});
}

// Each list is the output read row by row. For orientation 6 the result is 2 wide and begins 10,
// 0: the source's left column read from the bottom up, which is a clockwise quarter turn.
TEST(Orientation, ApplyMovesPixelsByTheTable) {
  const std::pair<uint16_t, std::vector<uint8_t>> cases[] = {
      {2, {3, 2, 1, 0, 13, 12, 11, 10}},
      {3, {13, 12, 11, 10, 3, 2, 1, 0}},
      {4, {10, 11, 12, 13, 0, 1, 2, 3}},
      {5, {0, 10, 1, 11, 2, 12, 3, 13}},
      {6, {10, 0, 11, 1, 12, 2, 13, 3}},
      {7, {13, 3, 12, 2, 11, 1, 10, 0}},
      {8, {3, 13, 2, 12, 1, 11, 0, 10}},
  };
  for (const auto& [o, want] : cases) {
    auto out = apply_orientation(four_by_two(), o);
    ASSERT_TRUE(out);
    // Orientations 5 to 8 exchange rows and columns, so the 4x2 source comes out 2 wide.
    EXPECT_EQ(out->width, o >= 5 ? 2u : 4u);
    EXPECT_EQ(out->pixels, want) << "orientation " << o;
  }
  for (uint16_t o : {0, 1, 9}) {
    auto img = four_by_two();
    // For 0, 1 and 9 nothing is applied, so the XMP must keep its 6; resetting it would lose the
    // orientation without having turned the pixels.
    img.metadata.xmp = "tiff:Orientation=\"6\"";
    auto out = apply_orientation(img, o);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixels, img.pixels);
    EXPECT_EQ(out->metadata, img.metadata);
  }
  // A width of 0 passes new_decoded_image with an empty buffer, so apply_orientation has to refuse
  // it itself, naming layout and size.
  EXPECT_EQ(test::err_text(apply_orientation(
                *new_decoded_image(0, 5, ImageColorType::Rgb, ImageSampleType::U8, {}), 6)),
            "invalid image: cannot orient Rgb U8 0x5");
}

// The layouts give pixels of 1, 2, 3, 5, 6, 10, 12 and 20 bytes. At 131x70 neither side is a
// multiple of 64, so partial blocks occur at the edges, also after the sides are exchanged.
TEST(Orientation, ApplyMatchesScalarReferenceForEveryPixelSize) {
  // Large enough to cross band (64 rows) and block (64 columns) edges.
  const std::pair<ImageColorType, ImageSampleType> layouts[] = {
      {ImageColorType::Gray, ImageSampleType::U8},  {ImageColorType::GrayA, ImageSampleType::U8},
      {ImageColorType::Rgb, ImageSampleType::U8},   {ImageColorType::CmykA, ImageSampleType::U8},
      {ImageColorType::Rgb, ImageSampleType::U16},  {ImageColorType::CmykA, ImageSampleType::U16},
      {ImageColorType::Rgb, ImageSampleType::F32},  {ImageColorType::CmykA, ImageSampleType::F32},
  };
  for (const auto& [c, s] : layouts) {
    auto src = test::pattern_image(131, 70, c, s);
    const uint32_t pb = src.pixel_bytes();
    for (uint16_t o = 2; o <= 8; ++o) {
      auto out = apply_orientation(src, o);
      ASSERT_TRUE(out);
      const uint32_t W = src.width, H = src.height;
      bool same = true;
      for (uint32_t y = 0; y < out->height && same; ++y) {
        for (uint32_t x = 0; x < out->width; ++x) {
          uint32_t sx = 0, sy = 0;
          // The mapping runs backwards, from an output position to the source pixel that belongs
          // there. With orientation 6 and H = 70, output (0, 0) takes source column 0, row 69, and
          // output x = 69 takes row 0.
          switch (o) {
            case 2: sx = W - 1 - x, sy = y; break;
            case 3: sx = W - 1 - x, sy = H - 1 - y; break;
            case 4: sx = x, sy = H - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = H - 1 - x; break;
            case 7: sx = W - 1 - y, sy = H - 1 - x; break;
            case 8: sx = W - 1 - y, sy = x; break;
          }
          if (std::memcmp(out->pixels.data() + (size_t{y} * out->width + x) * pb,
                          src.pixels.data() + (size_t{sy} * W + sx) * pb, pb) != 0) {
            // One mismatch ends both loops, the inner by the break and the outer by its condition,
            // so a wrong orientation reports once and not for each pixel.
            same = false;
            break;
          }
        }
      }
      EXPECT_TRUE(same) << color_type_name(c) << " " << sample_type_name(s) << " o=" << o;
    }
  }
}

TEST(Orientation, ApplyResetsMetadataAndSwapsResolution) {
  auto img = four_by_two();
  img.metadata.exif = exif(true, {{0x0112, 3, 1, 6}}, true);
  img.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  img.metadata.resolution = {{300.0f, 150.0f}};
  img.icc_profile = std::vector<uint8_t>{1};
  img.notes.push_back(ImportNote::truncated(ImageFormat::Jpeg));
  auto out = apply_orientation(img, 6);
  ASSERT_TRUE(out);
  EXPECT_EQ(exif_orientation(*out->metadata.exif), 1);
  EXPECT_EQ(*out->metadata.xmp, "<x tiff:Orientation=\"1\"/>");
  // A quarter turn exchanges the axes, so horizontal and vertical resolution change places. The
  // half turn of orientation 3 below keeps their order.
  EXPECT_EQ(out->metadata.resolution, (std::pair<float, float>{150.0f, 300.0f}));
  EXPECT_EQ(out->icc_profile, img.icc_profile);
  EXPECT_EQ(out->notes, img.notes);
  auto r3 = apply_orientation(img, 3);
  EXPECT_EQ(r3->metadata.resolution, (std::pair<float, float>{300.0f, 150.0f}));
}

}  // namespace
}  // namespace qv::codecs::orientation_test
