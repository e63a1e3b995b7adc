// Files that promise more than they hold, and layouts other programs write that the readers once
// refused. The hostile files are the seeds under fuzz/corpus/codecs_decode/hostile_*.
#include <filesystem>

#include "codecs/image/codec.hpp"
#include "codecs/image/utf8_p.hpp"
#include "png_fixture.hpp"
#include "test_util.hpp"
#include "tiff_fixture.hpp"

namespace qv::codecs::hostile_files_test {
namespace {
using namespace test;
namespace fs = std::filesystem;

std::vector<uint8_t> seed(const std::string& name) {
  return read_all((fs::path(QV_SOURCE_DIR) / "fuzz/corpus/codecs_decode" / name).string());
}

// Each of these once had the reader reserve (and mostly zero) gigabytes before it failed. Now the
// data is weighed against the header first, so they fail with the reader's short-data text and
// nothing reserved; the default limits admit every one of their sizes.
TEST(HostileFiles, HeadersThatPromiseMoreThanTheDataHoldsAreRefused) {
  struct Case {
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"hostile_tga_raw_65535x16383", "Tga: malformed data: failed to fill whole buffer"},
      {"hostile_hdr_20000", "Hdr: malformed data: failed to fill whole buffer"},
      {"hostile_qoi_20000", "Qoi: malformed data: failed to fill whole buffer"},
      {"hostile_pnm_p1_30000", "Pnm: malformed data: truncated raster"},
      {"hostile_png_30000_no_idat", "Png: malformed data: IDAT stream too short"},
      {"hostile_tiff_4x4_tile_65536", "limit exceeded: TIFF decoder limit"},
      {"hostile_tiff_4x4_tile_16384_deflate", "Tiff: malformed data: Read error on tile 0"},
      {"hostile_tiff_30000_rgb_one_strip", "Tiff: malformed data: Read error on strip 0"},
      {"hostile_jpeg_progressive_20000", "Jpeg: malformed data: the image data is far too short for the frame size"},
      {"hostile_gif_screen_30000", "Gif: malformed data: failed to fill whole buffer"},
      {"hostile_bmp_rle8_30000", "Bmp: malformed data: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    const auto file = seed(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    EXPECT_EQ(err_text(decode_image_bytes(file)), c.text) << c.file;
  }
}

// Found by fuzzing with the default limits: libtiff fills a short tile offset list with entries at
// offset 0, and every missing tile read the same bytes again (1.5 GB from 1 KB); a BMP compression
// method stb takes as negative, or a header cut short, skipped the check that the rows are there.
TEST(HostileFiles, StoredDataIsNotReadTwiceNorSkipped) {
  const auto root = fs::path(QV_SOURCE_DIR) / "fuzz/corpus";
  EXPECT_EQ(err_text(decode_image_bytes(read_all((root / "codecs_tiff/regress_missing_tile_offsets.tif").string()))),
            "Tiff: malformed data: Read error on tile 2");
  EXPECT_EQ(err_text(decode_image_bytes(read_all((root / "codecs_bmp/regress_signed_compression").string()))),
            "Bmp: malformed data: Format error decoding Bmp: BMP type not supported: unsupported compression");
  // A 30-byte file whose info header is cut short: stb read the rest of the header as zeros and
  // skipped nothing, decoding 191488x524 pixels of nothing.
  EXPECT_EQ(err_text(decode_image_bytes(read_all((root / "codecs_bmp/regress_header_cut_short").string()))),
            "Bmp: malformed data: failed to fill whole buffer");
}

// A progressive file repeating a tiny scan hundreds of times costs a pass over the image per scan.
TEST(HostileFiles, JpegScanCountIsBounded) {
  EXPECT_EQ(err_text(decode_image_bytes(seed("hostile_jpeg_scan_bomb"))),
            "Jpeg: malformed data: the file has 601 scans, more than the 500 a decoder accepts");
}

// The first frame of an animation lands at its offset on a transparent canvas of the animation's size.
TEST(HostileFiles, AnimatedWebPFirstFrameSitsAtItsOffset) {
  const auto file = read_all((fs::path(QV_SOURCE_DIR) / "tests/data/codecs/anim_first_frame_offset.webp").string());
  auto img = decode_image_bytes(file);
  ASSERT_TRUE(img) << err_text(img);
  ASSERT_EQ(img->width, 6u);
  ASSERT_EQ(img->height, 4u);
  ASSERT_EQ(img->color_type, ImageColorType::Rgba);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) {
      const uint8_t* p = img->pixels.data() + (size_t{y} * 6 + x) * 4;
      const std::vector<uint8_t> got(p, p + 4);
      const std::vector<uint8_t> want =
          x == 2 && y == 2 ? std::vector<uint8_t>{0xF0, 0x20, 0x10, 0xFF} : std::vector<uint8_t>{0, 0, 0, 0};
      EXPECT_EQ(got, want) << x << "," << y;
    }
  EXPECT_EQ(img->notes, std::vector<ImportNote>{ImportNote::first_frame_only(2)});
}

void put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void put32le(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

// A BMP with a 40-byte info header; `palette` holds blue, green, red, 0 quads.
std::vector<uint8_t> bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, const std::vector<uint8_t>& palette,
                         const std::vector<uint8_t>& data) {
  const uint32_t offset = 14 + 40 + uint32_t(palette.size());
  std::vector<uint8_t> f = {'B', 'M'};
  put32le(f, offset + uint32_t(data.size()));
  put32le(f, 0);
  put32le(f, offset);
  put32le(f, 40);
  put32le(f, uint32_t(w));
  put32le(f, uint32_t(h));
  put16(f, 1);
  put16(f, bpp);
  put32le(f, compression);
  put32le(f, uint32_t(data.size()));
  put32le(f, 2835);
  put32le(f, 2835);
  put32le(f, uint32_t(palette.size() / 4));
  put32le(f, 0);
  f.insert(f.end(), palette.begin(), palette.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(BmpLayouts, TopDownRowsComeOutInTheirOrder) {
  // 2x2 at 24 bits, rows padded to 8 bytes, stored top row first.
  const auto f = bmp(2, -2, 24, 0, {}, {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0});
  auto img = decode_image_bytes(f);
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(BmpLayouts, RunLengthBitmapsDecode) {
  const std::vector<uint8_t> pal = {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0};
  // RLE8, 4x3, bottom row first: a run; literals then a run; a skip then a run, and the end.
  const auto rle8 = bmp(4, 3, 8, 1, pal,
                        {4, 1, 0, 0,                 // bottom: four of colour 1
                         0, 3, 2, 0, 2, 0, 1, 1, 0, 0,  // middle: literal 2 0 2 (padded), one of 1
                         0, 2, 2, 0, 2, 2, 0, 1});      // top: skip two, two of colour 2, end
  auto img = decode_image_bytes(rle8);
  ASSERT_TRUE(img) << err_text(img);
  ASSERT_EQ(img->color_type, ImageColorType::Rgba);  // the skipped pixels stay transparent
  const std::vector<uint8_t> c0 = {10, 20, 30, 255}, c1 = {40, 50, 60, 255}, c2 = {70, 80, 90, 255},
                             none = {0, 0, 0, 0};
  std::vector<uint8_t> want;
  for (const auto* p : {&none, &none, &c2, &c2, &c2, &c0, &c2, &c1, &c1, &c1, &c1, &c1})
    want.insert(want.end(), p->begin(), p->end());
  EXPECT_EQ(img->pixels, want);

  // RLE4, 3x2: a run alternating its two nibbles, then literal nibbles; every pixel written, so RGB.
  const auto rle4 = bmp(3, 2, 4, 2, pal, {3, 0x10, 0, 0, 0, 3, 0x21, 0x00, 0, 1});
  img = decode_image_bytes(rle4);
  ASSERT_TRUE(img) << err_text(img);
  ASSERT_EQ(img->color_type, ImageColorType::Rgb);
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{70, 80, 90, 40, 50, 60, 10, 20, 30,  // top: literal 2 1 0
                                               40, 50, 60, 10, 20, 30, 40, 50, 60}));  // bottom: run 1 0 1

  // The run data is weighed against the size: an end-of-bitmap alone cannot stand for a big image.
  EXPECT_EQ(err_text(decode_image_bytes(bmp(3000, 3000, 8, 1, pal, {0, 1}))),
            "Bmp: malformed data: failed to fill whole buffer");
}

// Text must never fail the image: a file with thousands of text chunks decodes, keeping the first 900.
TEST(PngMetadata, ThousandsOfTextChunksDecode) {
  PngBuilder b;
  b.ihdr(1, 1, 8, 0);
  for (int i = 0; i < 1500; ++i) b.text("tEXt", "Comment" + std::string(1, '\0') + std::to_string(i));
  b.idat({0, 7});
  auto img = decode_image_bytes(b.end());
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->pixels, std::vector<uint8_t>{7});
  ASSERT_EQ(img->metadata.text.size(), 900u);
  EXPECT_EQ(img->metadata.text.back(), (std::pair<std::string, std::string>{"Comment", "899"}));
}

// Lists and names quoted from a header are cut to a readable length in the message.
TEST(HostileFiles, ErrorTextsStayReadable) {
  const TiffIfd wide = {{256, tf_long({1})}, {257, tf_long({1})}, {258, tf_short({8})}, {262, tf_short({2})},
                        {277, tf_short({65535})}, {278, tf_long({1})}};
  EXPECT_EQ(err_text(decode_image(ImageFormat::Tiff, build_tiff({{wide, std::vector<uint8_t>(65535, 0)}}), {})),
            "Tiff: Photometric interpretation RGB with bits per sample [8, 8, 8, 8, 8, 8, 8, 8, ... 65535 in all] is "
            "unsupported");

  std::string pam = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n";
  for (int i = 0; i < 100000; ++i) pam += "TUPLTYPE \xC3\xA9t\n";  // two-byte characters, so a cut could split one
  pam += "ENDHDR\n\x01\x02\x03";
  const std::string text = err_text(decode_image_bytes(bytes(pam)));
  EXPECT_LT(text.size(), 200u) << text.substr(0, 200);
  EXPECT_EQ(text.rfind("Pnm: PAM tuple type \xC3\xA9t \xC3\xA9t ", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("... with depth 3"), std::string::npos) << text.substr(0, 200);
  EXPECT_TRUE(detail::valid_utf8(text));
}

}  // namespace
}  // namespace qv::codecs::hostile_files_test
