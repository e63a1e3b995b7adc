// Save-for-web writers: GIF bytes and LZW stream (checked with an independent decoder here and with
// the GIF reader), animated GIF framing, WBMP packing, and the web JPEG settings read back by libjpeg.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>
#include <map>

#include "codecs/image/codec.hpp"
#include "codecs/web/web_writers.hpp"
#include "test_util.hpp"

namespace qv::codecs::web_writers_test {
namespace {
using namespace test;

// Reference GIF LZW decoder: returns the indices and counts clear codes after the first.
std::vector<uint8_t> lzw_decode(const std::vector<uint8_t>& s, uint32_t m, int* mid_clears) {
  // Codes below clear are the literal indices, followed by clear and end. With m = 2 the literals
  // are 0..3, clear is 4, end is 5 and the first learned phrase gets code 6.
  const uint32_t clear = 1u << m, end = clear + 1;
  std::vector<std::vector<uint8_t>> dict;
  auto reset = [&] {
    dict.assign(clear + 2, {});
    for (uint32_t i = 0; i < clear; ++i) dict[i] = {uint8_t(i)};
  };
  reset();
  int width = int(m) + 1;
  uint64_t bitpos = 0;
  auto read = [&]() -> int64_t {
    if (bitpos + uint64_t(width) > s.size() * 8) return -1;
    uint32_t v = 0;
    // Codes are packed from the lowest bit of each byte up and may cross bytes: with width 3, a
    // first byte of 0x0C reads as 4, then 1.
    for (int i = 0; i < width; ++i, ++bitpos) v |= uint32_t((s[bitpos / 8] >> (bitpos % 8)) & 1) << i;
    return v;
  };
  std::vector<uint8_t> out, prev;
  bool first = true;
  int clears = 0;
  for (;;) {
    const int64_t c = read();
    if (c < 0) ADD_FAILURE() << "stream ended without end code";
    if (c < 0 || c == end) break;
    if (c == clear) {
      if (!first) ++clears;
      reset();
      width = int(m) + 1;
      prev.clear();
      first = false;
      continue;
    }
    std::vector<uint8_t> entry;
    // A code equal to dict.size() names the phrase only now being completed, which must be the
    // previous phrase plus its own first index. With m = 2, indices 1 1 1 arrive as codes 1 and 6:
    // 6 is not stored yet and prev is {1}, so entry is {1, 1}.
    if (size_t(c) < dict.size())
      entry = dict[size_t(c)];
    else if (size_t(c) == dict.size() && !prev.empty())
      entry = prev, entry.push_back(prev[0]);
    else {
      ADD_FAILURE() << "bad code " << c;
      break;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    // The first code after a clear adds nothing, having no previous phrase to extend. At 4096
    // entries, the limit of 12-bit codes, the dictionary stays as it is until the next clear.
    if (!prev.empty() && dict.size() < 4096) {
      prev.push_back(entry[0]);
      dict.push_back(prev);
    }
    // The width must grow at the same code as in the encoder, or the codes after it are misread.
    // With m = 2 it starts at 3 bits with 6 entries and becomes 4 bits at 8 entries.
    if (dict.size() >= (1u << width) && width < 12) ++width;
    prev = entry;
  }
  if (mid_clears) *mid_clears = clears;
  return out;
}

// The LZW stream of the first image in a GIF written by encode_indexed_gif.
std::vector<uint8_t> image_stream(const std::vector<uint8_t>& gif, size_t image_data_at) {
  std::vector<uint8_t> s;
  // image_data_at is the position of the minimum code size byte. After it come sub-blocks, each a
  // length byte and that many data bytes, ended by a length of 0; only the data is joined.
  size_t at = image_data_at + 1;
  while (gif[at] != 0) {
    s.insert(s.end(), gif.begin() + ptrdiff_t(at + 1), gif.begin() + ptrdiff_t(at + 1 + gif[at]));
    at += 1 + gif[at];
  }
  return s;
}

std::vector<RgbTriple> grey_palette(size_t n) {
  std::vector<RgbTriple> p(n);
  // Entry i is the grey i, so a decoded pixel's red value is the index it came from.
  for (size_t i = 0; i < n; ++i) p[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  return p;
}

TEST(WebGif, OnePixelFileBytes) {
  const std::vector<RgbTriple> pal = {{10, 20, 30}};
  auto gif = encode_indexed_gif(1, 1, std::vector<uint8_t>{0}, pal, false, 0, false);
  ASSERT_TRUE(gif);
  // 0x80 announces a global table of two entries, the smallest there is, so the single colour is
  // padded with black. 0x2C opens the image descriptor, and the final 2 is the minimum code size.
  const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9',  'a', 1, 0, 1, 0, 0x80, 0, 0, 10, 20,
                                     30,  0,   0,   0,   0x2C, 0,   0, 0, 0, 1, 0,    1, 0, 0,  2};
  ASSERT_GT(gif->size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(gif->begin(), gif->begin() + ptrdiff_t(head.size())), head);
  EXPECT_EQ((*gif)[head.size() + 1] & 7, 4);  // clear code first
  EXPECT_EQ(gif->back(), 0x3B);
  auto img = decode_image(ImageFormat::Gif, *gif, DecodeLimits{});
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{10, 20, 30, 255}));
}

TEST(WebGif, TableSizeAndRefusals) {
  // The low three bits n stand for 2^(n+1) table entries and are repeated in bits 4 to 6; the top
  // bit marks a global table. 17 colours need 32 entries, so n = 4 and the byte is 0x80 + 0x40 +
  // 0x04 = 0xC4.
  for (auto [entries, packed] :
       std::vector<std::pair<size_t, uint8_t>>{{2, 0x80}, {3, 0x91}, {17, 0xC4}, {256, 0xF7}}) {
    auto gif = encode_indexed_gif(2, 1, std::vector<uint8_t>{0, 1}, grey_palette(entries), false, 0, false);
    ASSERT_TRUE(gif);
    EXPECT_EQ((*gif)[10], packed) << entries;
  }
  const std::string pal_text = "invalid image: palette must have 1..=256 entries covering every index";
  EXPECT_EQ(err_text(encode_indexed_gif(1, 1, std::vector<uint8_t>{0}, grey_palette(257), false, 0, false)),
            pal_text);
  // Three colours are padded to a table of four, yet index 3 is refused: it is checked against the
  // palette given, not the padded table.
  EXPECT_EQ(err_text(encode_indexed_gif(1, 1, std::vector<uint8_t>{3}, grey_palette(3), false, 0, false)),
            pal_text);
  EXPECT_EQ(err_text(encode_indexed_gif(1, 1, std::vector<uint8_t>{0}, {}, false, 0, false)), pal_text);
  EXPECT_EQ(err_text(encode_indexed_gif(0, 1, {}, grey_palette(1), false, 0, false)),
            "invalid image: GIF size must be 1..=65535 and match the index data");
  EXPECT_EQ(err_text(encode_indexed_gif(2, 2, std::vector<uint8_t>{0}, grey_palette(1), false, 0, false)),
            "invalid image: GIF size must be 1..=65535 and match the index data");
}

TEST(WebGif, TransparencyAndInterlacedRowOrder) {
  std::vector<uint8_t> idx(3 * 10);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i / 3);  // row number
  auto gif = encode_indexed_gif(3, 10, idx, grey_palette(16), true, 7, true);
  ASSERT_TRUE(gif);
  EXPECT_EQ((*gif)[11], 7);  // background is the transparent index
  // The header and screen descriptor take 13 bytes and the 16 colours 48, so the graphic control
  // block starts at 61. It is 8 bytes long, with the image descriptor right behind it.
  const size_t gce = 13 + 16 * 3;
  EXPECT_EQ(std::vector<uint8_t>(gif->begin() + gce, gif->begin() + gce + 8),
            (std::vector<uint8_t>{0x21, 0xF9, 4, 1, 0, 0, 7, 0}));
  EXPECT_EQ((*gif)[gce + 8 + 9], 0x40);
  int clears = 0;
  const auto sent = lzw_decode(image_stream(*gif, gce + 8 + 10), 4, &clears);
  std::vector<uint8_t> rows;
  // Interlacing sends every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from
  // 1. Ten rows give 0 8, then 4, then 2 6, then 1 3 5 7 9.
  for (uint8_t r : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) rows.insert(rows.end(), 3, r);
  EXPECT_EQ(sent, rows);
  auto img = decode_image(ImageFormat::Gif, *gif, DecodeLimits{});
  ASSERT_TRUE(img) << err_text(img);
  for (uint32_t y = 0; y < 10; ++y) EXPECT_EQ(img->pixels[y * 12], y == 7 ? 0 : y) << y;  // row 7 transparent
  EXPECT_EQ(img->pixels[7 * 12 + 3], 0);
}

TEST(WebGif, LzwFillsTheDictionaryAndStaysDecodable) {
  auto noise = pattern_image(300, 200, ImageColorType::Gray, ImageSampleType::U8, 11).pixels;
  for (size_t i = 0; i < 5000; ++i) noise[i] = 3;  // a long run for long prefixes
  for (uint8_t m : {uint8_t(2), uint8_t(8)}) {
    // Code size 2 has only the literals 0..3, so its data is masked to fit. Both sizes must run
    // through the 4096 codes within 60000 indices and clear in mid-stream.
    auto data = noise;
    if (m == 2)
      for (auto& v : data) v &= 3;
    int clears = 0;
    EXPECT_EQ(lzw_decode(gif_lzw_encode(data, m), m, &clears), data);
    EXPECT_GT(clears, 0);
  }
  // An empty input still yields a stream with an end code, and a requested size of 0 is raised to
  // 2, so it is decoded with 2.
  EXPECT_EQ(lzw_decode(gif_lzw_encode({}, 0), 2, nullptr), std::vector<uint8_t>{});
  // The GIF reader agrees on a full file.
  auto gif = encode_indexed_gif(300, 200, noise, grey_palette(256), false, 0, false);
  ASSERT_TRUE(gif);
  auto img = decode_image(ImageFormat::Gif, *gif, DecodeLimits{});
  ASSERT_TRUE(img) << err_text(img);
  for (size_t i = 0; i < noise.size(); ++i) ASSERT_EQ(img->pixels[i * 4], noise[i]) << i;
}

TEST(WebGif, AnimatedFraming) {
  GifFrame a{std::vector<uint8_t>{0, 1}, grey_palette(2), false, 0, 10};
  GifFrame b{std::vector<uint8_t>{1, 0}, grey_palette(5), true, 4, 300};
  auto looping = encode_animated_gif(2, 1, std::vector<GifFrame>{a, b, a}, true);
  auto once = encode_animated_gif(2, 1, std::vector<GifFrame>{a}, false);
  ASSERT_TRUE(looping && once);
  // The top bit of 0x70 is clear: there is no global table, so the control block follows at byte
  // 13 and the frame carries its own table, flagged by 0x80 in its descriptor.
  EXPECT_EQ((*once)[10], 0x70);
  EXPECT_EQ(std::vector<uint8_t>(once->begin() + 13, once->begin() + 21),
            (std::vector<uint8_t>{0x21, 0xF9, 4, 0, 10, 0, 0, 0}));
  EXPECT_EQ((*once)[21 + 9], 0x80);
  EXPECT_EQ(std::string(looping->begin() + 16, looping->begin() + 27), "NETSCAPE2.0");
  auto img = decode_image(ImageFormat::Gif, *looping, DecodeLimits{});
  ASSERT_TRUE(img) << err_text(img);
  ASSERT_EQ(img->notes.size(), 1u);
  EXPECT_EQ(fmt_import_note(img->notes[0]), "only the first of 3 frames was imported");

  EXPECT_EQ(err_text(encode_animated_gif(2, 1, {}, true)),
            "invalid image: an animated GIF needs at least one frame");
  EXPECT_EQ(err_text(encode_animated_gif(0, 1, std::vector<GifFrame>{a}, true)),
            "invalid image: GIF size must be 1..=65535");
  GifFrame bad = a;
  bad.indices = {0, 2};
  EXPECT_EQ(err_text(encode_animated_gif(2, 1, std::vector<GifFrame>{a, bad}, true)),
            "invalid image: every frame's palette must have 1..=256 entries covering its indices");
}

TEST(WebWbmp, HeaderAndPacking) {
  std::vector<uint8_t> px(9 * 2, 0);
  // Any nonzero value sets a bit, highest bit first, and each row starts a new byte. Pixels 0 and
  // 8 of the first row give 0x80 0x80, and pixel 1 of the second gives 0x40 0x00.
  px[0] = 1, px[8] = 200, px[9 + 1] = 1;
  auto w = encode_wbmp(9, 2, px);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (std::vector<uint8_t>{0, 0, 9, 2, 0x80, 0x80, 0x40, 0x00}));
  auto wide = encode_wbmp(200, 1, std::vector<uint8_t>(200, 0));
  // Sizes are stored seven bits to a byte, high part first, with the top bit set while more
  // follow: 200 = 1 * 128 + 72 gives 0x81 0x48, and 16384 = 128 * 128 gives 0x81 0x80 0x00.
  EXPECT_EQ(std::vector<uint8_t>(wide->begin() + 2, wide->begin() + 5),
            (std::vector<uint8_t>{0x81, 0x48, 1}));
  auto huge = encode_wbmp(16384, 1, std::vector<uint8_t>(16384, 0));
  EXPECT_EQ(std::vector<uint8_t>(huge->begin() + 2, huge->begin() + 6),
            (std::vector<uint8_t>{0x81, 0x80, 0x00, 1}));
  EXPECT_EQ(err_text(encode_wbmp(2, 2, std::vector<uint8_t>(3))),
            "invalid image: WBMP size must match the pixel data");
}

struct JpegInfo {
  bool progressive;
  int h_samp, density_unit, x_density;
  std::map<int, int> markers;  // APPn -> count
};

JpegInfo inspect(const std::vector<uint8_t>& f) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err;
  // libjpeg's standard error handler ends the process on a fatal error, so f must hold a readable
  // JPEG header.
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  // This has to come before jpeg_read_header, which otherwise does not keep the APPn segments for
  // the count below.
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&c, JPEG_APP0 + m, 0xFFFF);
  jpeg_mem_src(&c, f.data(), f.size());
  jpeg_read_header(&c, TRUE);
  JpegInfo info{c.progressive_mode != 0, c.comp_info[0].h_samp_factor, c.density_unit, c.X_density, {}};
  for (auto* m = c.marker_list; m; m = m->next) ++info.markers[m->marker - JPEG_APP0];
  jpeg_destroy_decompress(&c);
  return info;
}

TEST(WebJpeg, SettingsFromQualityAndOptions) {
  const auto rgb = pattern_image(40, 24, ImageColorType::Rgb, ImageSampleType::U8, 2).pixels;
  auto enc = [&](uint8_t q, bool prog, bool opt, std::optional<float> dpi = std::nullopt) {
    auto r = encode_web_jpeg(40, 24, rgb, q, prog, opt, std::nullopt, dpi, std::nullopt);
    EXPECT_TRUE(r) << err_text(r);
    return r ? *r : std::vector<uint8_t>{};
  };
  const auto q95 = inspect(enc(95, false, true));
  EXPECT_FALSE(q95.progressive);
  EXPECT_EQ(q95.h_samp, 1);
  EXPECT_EQ(inspect(enc(80, false, false)).h_samp, 2);
  EXPECT_TRUE(inspect(enc(80, true, false)).progressive);
  // Optimised tables change the bytes at 95; at 80 the flag has no effect.
  EXPECT_NE(enc(95, false, true), enc(95, false, false));
  EXPECT_EQ(enc(80, false, true), enc(80, false, false));
  EXPECT_EQ(inspect(enc(0, false, false)).h_samp, 2);  // 0 reads as 1

  // The density is rounded to a whole number, 72.5 to 73, and unit 1 means dots per inch.
  const auto d = inspect(enc(80, false, false, 72.5f));
  EXPECT_EQ(d.density_unit, 1);
  EXPECT_EQ(d.x_density, 73);
  EXPECT_EQ(inspect(enc(80, false, false, 0.5f)).density_unit, 0);

  // An APP2 segment holds 65519 profile bytes, so 70000 split into 65519 and 4481.
  const std::vector<uint8_t> icc(70000, 7), xmp = {'<', 'x', '/', '>'};
  auto meta = encode_web_jpeg(40, 24, rgb, 80, false, false, std::span<const uint8_t>(icc), std::nullopt,
                              std::span<const uint8_t>(xmp));
  ASSERT_TRUE(meta);
  const auto m = inspect(*meta);
  EXPECT_EQ(m.markers.at(1), 1);
  EXPECT_EQ(m.markers.at(2), 2);  // the profile split over two APP2 segments

  // An empty profile is no profile: the same file as without one.
  const std::vector<uint8_t> no_icc;
  auto empty = encode_web_jpeg(40, 24, rgb, 80, false, false, std::span<const uint8_t>(no_icc), std::nullopt,
                               std::nullopt);
  ASSERT_TRUE(empty) << err_text(empty);
  EXPECT_EQ(*empty, enc(80, false, false));
}

TEST(WebJpeg, Refusals) {
  // One pixel of data is also the wrong amount for 65536 x 1, but the size limit is what gets
  // reported, so it is checked first.
  const std::vector<uint8_t> rgb(3);
  EXPECT_EQ(
      err_text(encode_web_jpeg(65536, 1, rgb, 80, false, false, std::nullopt, std::nullopt, std::nullopt)),
      "Jpeg: encode failed: JPEG dimensions are limited to 65535");
  EXPECT_EQ(err_text(encode_web_jpeg(2, 1, rgb, 80, false, false, std::nullopt, std::nullopt, std::nullopt)),
            "invalid image: RGB data does not match the size");
  // The XMP identifier takes 29 bytes with its closing zero: 65505 + 29 = 65534, one byte over the
  // limit.
  const std::vector<uint8_t> xmp(65533 - 28, 'x');
  EXPECT_EQ(err_text(encode_web_jpeg(1, 1, rgb, 80, false, false, std::nullopt, std::nullopt,
                                     std::span<const uint8_t>(xmp))),
            "Jpeg: encode failed: App segment exceeds maximum allowed data length of 65533: 65534");

  // 254 chunks are the most the one-byte chunk numbers allow; the largest profile comes back whole.
  std::vector<uint8_t> icc(254 * size_t{65519});
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 31 + (i >> 16));
  auto full =
      encode_web_jpeg(1, 1, rgb, 80, false, false, std::span<const uint8_t>(icc), std::nullopt, std::nullopt);
  ASSERT_TRUE(full) << err_text(full);
  auto back = decode_image(ImageFormat::Jpeg, *full, DecodeLimits{});
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_TRUE(back->icc_profile == icc);
  // 254 * 65519 is 16641826, so one more byte would need a 255th chunk.
  icc.push_back(0);
  EXPECT_EQ(err_text(encode_web_jpeg(1, 1, rgb, 80, false, false, std::span<const uint8_t>(icc), std::nullopt,
                                     std::nullopt)),
            "Jpeg: encode failed: ICC profile exceeds maximum allowed data length: 16641827");
}

// Sequential web JPEGs and format-writer JPEGs come from one encoder set-up: for the same quality,
// sampling, density, XMP and profile the two files are the same bytes.
TEST(WebJpeg, SameBytesAsTheFormatWriterForTheSameSettings) {
  // Neither 37 nor 21 is a multiple of 8, so the comparison also covers how partial blocks at the
  // edges are filled.
  DecodedImage img = pattern_image(37, 21, ImageColorType::Rgb, ImageSampleType::U8, 5);
  const std::string xmp = "<x:xmpmeta>plain</x:xmpmeta>";
  std::vector<uint8_t> icc(70000);
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 7 + 3);
  struct Case {
    uint8_t quality;
    std::optional<float> dpi;
    bool with_xmp, with_icc;
  };
  // Qualities 89 and 90 lie on either side of the subsampling rule.
  for (const Case c :
       {Case{60, std::nullopt, false, false}, Case{95, std::nullopt, false, false},
        Case{89, 150.0f, true, false}, Case{90, 72.0f, false, true}, Case{1, 300.0f, true, true}}) {
    // The image is shared by all cases, so whatever an earlier one attached has to be removed
    // first.
    img.metadata = {};
    img.icc_profile.reset();
    if (c.dpi) img.metadata.resolution = {{*c.dpi, *c.dpi}};
    if (c.with_xmp) img.metadata.xmp = xmp;
    if (c.with_icc) img.icc_profile = icc;
    EncodeOptions o;
    o.quality = c.quality;
    o.chroma_subsampling = c.quality < 90;  // the web writer's rule
    const auto format = encode_image(img, ImageFormat::Jpeg, o);
    const std::span<const uint8_t> xmp_bytes(reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size());
    const auto web =
        encode_web_jpeg(img.width, img.height, img.pixels, c.quality, false, false,
                        c.with_icc ? std::optional<std::span<const uint8_t>>(icc) : std::nullopt, c.dpi,
                        c.with_xmp ? std::optional<std::span<const uint8_t>>(xmp_bytes) : std::nullopt);
    ASSERT_TRUE(format) << err_text(format);
    ASSERT_TRUE(web) << err_text(web);
    // Two empty or stunted results would also compare equal, so a minimum size is required first.
    ASSERT_GT(web->size(), 100u);
    EXPECT_TRUE(*format == *web) << int(c.quality);
  }
}

}  // namespace
}  // namespace qv::codecs::web_writers_test
