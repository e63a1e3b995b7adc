// GIF, BMP, TGA, ICO, QOI and Radiance HDR reading: round trips through our own writers, hand-made
// TGA/QOI/ICO/GIF fixtures for orientation, depths, limits and refusals, and the animated GIF note.
#include <cmath>
#include <cstring>

#include "codecs/backend/backend.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/png/png.hpp"
#include "codecs/web/web_writers.hpp"
#include "test_util.hpp"

namespace qv::codecs::backend_test {
namespace {
using namespace test;
using C = ImageColorType;
using S = ImageSampleType;
using F = ImageFormat;

// Decodes under the default limits, which the oversized headers in the tests below are meant to
// exceed.
CodecResult<DecodedImage> dec(F f, const std::vector<uint8_t>& b) { return decode_image(f, b, DecodeLimits{}); }

TEST(BackendDecode, RoundTripsThroughOurWriters) {
  struct Case {
    F f;
    C c;
  };
  for (auto [f, c] : {Case{F::Bmp, C::Rgb}, Case{F::Bmp, C::Rgba}, Case{F::Tga, C::Rgb}, Case{F::Tga, C::Rgba},
                      Case{F::Tga, C::Gray}, Case{F::Qoi, C::Rgb}, Case{F::Qoi, C::Rgba}, Case{F::Ico, C::Rgba}}) {
    SCOPED_TRACE(std::string(short_name(f)) + " " + std::string(color_type_name(c)));
    // The width of 29 gives 87 bytes to a 24-bit row, which BMP pads to 88, so a mistake in the
    // padding would shift the later rows.
    auto img = pattern_image(29, 13, c, S::U8, 3);
    auto file = encode_image(img, f, EncodeOptions{});
    ASSERT_TRUE(file) << err_text(file);
    auto back = dec(f, *file);
    ASSERT_TRUE(back) << err_text(back);
    EXPECT_EQ(back->width, 29u);
    EXPECT_EQ(back->height, 13u);
    // The decoder may choose another channel layout than the one encoded, so its result is brought
    // back to the source layout before the bytes are compared.
    EXPECT_EQ(convert_image(*back, c, S::U8).pixels, img.pixels);
  }
  auto hdr_src = pattern_image(9, 5, C::Rgb, S::F32, 2);
  auto hdr = encode_image(hdr_src, F::Hdr, EncodeOptions{});
  ASSERT_TRUE(hdr);
  auto back = dec(F::Hdr, *hdr);
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_EQ(back->color_type, C::Rgb);
  EXPECT_EQ(back->sample_type, S::F32);
  // Twelve bytes a pixel are three 32-bit floats. The check must stop the test on a mismatch,
  // because the loop below copies from the buffer without bounds checks.
  ASSERT_EQ(back->pixels.size(), 9u * 5 * 12);
  for (size_t i = 0; i < 9 * 5 * 3; ++i) {
    float a, b;
    std::memcpy(&a, hdr_src.pixels.data() + 4 * i, 4);
    std::memcpy(&b, back->pixels.data() + 4 * i, 4);
    EXPECT_NEAR(a, b, 0.01f) << i;  // RGBE keeps 8 bits of mantissa
  }
}

// Builds a TGA file from an 18-byte little-endian header and a body. The low four bits of desc
// count the alpha bits, 0x10 stores rows right to left and 0x20 stores them top to bottom. Types
// 1, 2 and 3 are colour-mapped, true-colour and grey; adding 8 makes them run-length coded.
std::vector<uint8_t> tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t desc, std::vector<uint8_t> body,
                         uint8_t cmap_type = 0, uint16_t first = 0, uint16_t len = 0, uint8_t entry = 0) {
  std::vector<uint8_t> f = {0,           cmap_type,        type, uint8_t(first), uint8_t(first >> 8),
                            uint8_t(len), uint8_t(len >> 8), entry, 0,              0,
                            0,           0,                uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                            uint8_t(h >> 8), depth,         desc};
  // The identifier length in the header is zero, so the body starts right after it. A caller that
  // declares a colour map must put its entries first in the body, before the pixels.
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

TEST(BackendTga, LayoutsAndOrientation) {
  // Stored rows: (1,2,3)(4,5,6) then (7,8,9)(10,11,12), BGR.
  const std::vector<uint8_t> px = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    C c;
    std::vector<uint8_t> want;
  };
  // In 16-bit pixels each channel has five bits with blue lowest, so 0x7FFF widens to 255 in all
  // three and 0x001F is pure blue. Map indexes count from the first entry: with first 16, indexes
  // 16 and 17 pick entries 0 and 1. The packet byte 0xFF announces 128 pixels, of which a
  // three-pixel image takes three; 0x02 announces three literal pixels, which here cross from the
  // first row into the second.
  const Case cases[] = {
      {"bottom-left origin", tga(2, 2, 2, 24, 0x00, px), C::Rgb, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {"top-left origin", tga(2, 2, 2, 24, 0x20, px), C::Rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"top-right origin", tga(2, 2, 2, 24, 0x30, px), C::Rgb, {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}},
      {"16-bit with one alpha bit", tga(2, 1, 1, 16, 0x21, {0xFF, 0x7F}), C::Rgb, {255, 255, 255}},
      {"5-bit channels", tga(2, 1, 1, 16, 0x20, {0x1F, 0x00}), C::Rgb, {0, 0, 255}},
      {"32-bit without alpha bits keeps the fourth byte", tga(2, 1, 1, 32, 0x20, {1, 2, 3, 4}), C::Rgba, {3, 2, 1, 4}},
      {"alpha-only grey", tga(3, 2, 1, 8, 0x28, {9, 200}), C::Gray, {9, 200}},
      {"grey and alpha", tga(3, 1, 1, 16, 0x28, {9, 200}), C::GrayA, {9, 200}},
      {"colour map from index 16", tga(1, 2, 1, 8, 0x20, {30, 20, 10, 3, 2, 1, 16, 17}, 1, 16, 2, 24), C::Rgb,
       {10, 20, 30, 1, 2, 3}},
      {"run cut at the last pixel", tga(11, 3, 1, 8, 0x20, {0xFF, 42}), C::Gray, {42, 42, 42}},
      {"runs across rows", tga(11, 2, 2, 8, 0x20, {0x02, 1, 2, 3, 0x80, 4}), C::Gray, {1, 2, 3, 4}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto img = dec(F::Tga, k.file);
    ASSERT_TRUE(img) << err_text(img);
    EXPECT_EQ(img->color_type, k.c);
    EXPECT_EQ(img->pixels, k.want);
  }
}

TEST(BackendTga, Refusals) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string text;
  };
  // Each file breaks one rule and the whole message is compared. The first is one byte short of a
  // header; descriptor 0x09 claims nine alpha bits for 8-bit pixels; the run packet 0x81 needs a
  // three-byte pixel but gets one byte. In the last two cases the map holds only index 16, so 15
  // and 17 fall just outside it.
  const Case cases[] = {
      {"17 bytes", std::vector<uint8_t>(17), "Tga: malformed data: failed to fill whole buffer"},
      {"pixels cut short", tga(2, 2, 2, 24, 0x20, {1, 2, 3}), "Tga: malformed data: failed to fill whole buffer"},
      {"run packet cut short", tga(10, 2, 1, 24, 0x20, {0x81, 1}), "Tga: malformed data: failed to fill whole buffer"},
      {"empty", tga(2, 0, 1, 24, 0, {}), "Tga: malformed data: Format error decoding Tga: Invalid empty image"},
      {"mapped without map", tga(1, 1, 1, 8, 0, {0}),
       "Tga: malformed data: Format error decoding Tga: Color map type must be 1 for color mapped images"},
      {"mapped 4-bit indexes", tga(1, 1, 1, 4, 0, {0}, 1, 0, 1, 24),
       "Tga: malformed data: Format error decoding Tga: Color map must use 1 or 2 byte indexes"},
      {"index wider than entry", tga(1, 1, 1, 16, 0, {0, 0}, 1, 0, 1, 15),
       "Tga: The decoder for Tga does not support the format features Indices larger than pixel values"},
      {"alpha bits beyond depth", tga(2, 1, 1, 8, 0x09, {0}),
       "Tga: malformed data: Format error decoding Tga: More alpha bits than pixel bits"},
      {"unknown combination", tga(2, 1, 1, 8, 0, {0}),
       "Tga: The encoder or decoder for Tga does not support the color type `Unknown(8)`"},
      {"bad entry size", tga(2, 1, 1, 24, 0, {0, 0, 0}, 1, 0, 1, 8),
       "Tga: The decoder for Tga does not support the format features Unsupported color map entry size"},
      {"index below first entry", tga(1, 1, 1, 8, 0, {1, 2, 3, 15}, 1, 16, 1, 24),
       "Tga: malformed data: Format error decoding Tga: Invalid color map index"},
      {"index past the map", tga(1, 1, 1, 8, 0, {1, 2, 3, 17}, 1, 16, 1, 24),
       "Tga: malformed data: Format error decoding Tga: Invalid color map index"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(err_text(dec(F::Tga, k.file)), k.text);
  }
}

// Builds the 14-byte QOI header, with big-endian sizes. The magic must have at least four
// characters, since exactly four are copied.
std::vector<uint8_t> qoi_header(uint32_t w, uint32_t h, uint8_t ch, uint8_t cs, const char* magic = "qoif") {
  std::vector<uint8_t> f(magic, magic + 4);
  for (uint32_t v : {w, h}) f.insert(f.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  f.push_back(ch);
  f.push_back(cs);
  return f;
}

// The bad magic stays in place while the other fields are corrected one at a time, which shows
// that the channel count and the colour space are each checked before the magic.
TEST(BackendQoi, HeaderChecksInOrderAndLimits) {
  EXPECT_EQ(err_text(dec(F::Qoi, qoi_header(1, 1, 5, 0, "nope"))),
            "Qoi: malformed data: Format error decoding Qoi: invalid number of channels: 5");
  EXPECT_EQ(err_text(dec(F::Qoi, qoi_header(1, 1, 3, 2, "nope"))),
            "Qoi: malformed data: Format error decoding Qoi: invalid colorspace: 2");
  EXPECT_EQ(err_text(dec(F::Qoi, qoi_header(1, 1, 3, 0, "nope"))), "Qoi: malformed data: Format error decoding Qoi: invalid magic");
  EXPECT_EQ(err_text(dec(F::Qoi, qoi_header(0, 10, 3, 0))),
            "Qoi: malformed data: Format error decoding Qoi: invalid image dimensions 0x10");
  // The image is one pixel high, so its area is small and the width alone exceeds the limit.
  EXPECT_EQ(err_text(dec(F::Qoi, qoi_header(300000, 1, 3, 0))), "limit exceeded: Image size exceeds limit");
  EXPECT_EQ(err_text(dec(F::Qoi, qoi_header(2, 1, 3, 0))), "Qoi: malformed data: failed to fill whole buffer");
  // A run op then an RGBA op.
  auto f = qoi_header(3, 1, 4, 0);
  // 0xC1 is a run whose low six bits hold the length less one, so it repeats the starting pixel,
  // opaque black, twice; 0xFF then gives all four channels. The usual eight-byte end marker is
  // left out, and the image must decode without it.
  f.insert(f.end(), {0xC1, 0xFF, 1, 2, 3, 4});
  auto img = dec(F::Qoi, f);
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4}));
}

TEST(BackendBmpHdr, LimitsAndSignatures) {
  auto bmp = encode_image(pattern_image(4, 2, C::Rgb, S::U8), F::Bmp, EncodeOptions{});
  ASSERT_TRUE(bmp);
  auto wide = *bmp;
  const uint32_t w = 300000;
  // The width sits at byte 18: 14 bytes of file header, then the four-byte size field of the info
  // header.
  std::memcpy(wide.data() + 18, &w, 4);
  EXPECT_EQ(err_text(dec(F::Bmp, wide)), "limit exceeded: Image size exceeds limit");
  auto cut = *bmp;
  // Rows of four RGB pixels take 12 bytes and need no padding, so the five lost bytes are real
  // pixel data.
  cut.resize(cut.size() - 5);
  EXPECT_EQ(err_text(dec(F::Bmp, cut)), "Bmp: malformed data: failed to fill whole buffer");

  EXPECT_EQ(err_text(dec(F::Hdr, bytes("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81"))),
            "Hdr: malformed data: Format error decoding Hdr: Radiance HDR signature not found");
  // A file that ends within the signature is reported as cut short, not as having a wrong
  // signature.
  EXPECT_EQ(err_text(dec(F::Hdr, bytes("#?RADI"))), "Hdr: malformed data: failed to fill whole buffer");
}

TEST(BackendHdr, ScanlinesAndHostileRuns) {
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n";
  // Run-length scanline: red a run of 8 x 128, green literals, blue zero, exponent 129 (x 2^-7).
  auto rle = bytes(head);
  // The scanline starts with 2, 2 and the width as a big-endian 16-bit number, followed by the
  // four channels one after another. A count above 128 is a run of count - 128 equal bytes; a
  // smaller one is followed by that many literals.
  rle.insert(rle.end(), {2, 2, 0, 8, 128 + 8, 128, 8, 0, 16, 32, 48, 64, 80, 96, 112, 128 + 8, 0, 128 + 8, 129});
  auto img = dec(F::Hdr, rle);
  ASSERT_TRUE(img) << err_text(img);
  float px[24];
  std::memcpy(px, img->pixels.data(), sizeof px);
  EXPECT_EQ(px[0], 1.0f);
  // Green of the last pixel: 112 x 2^-7 = 0.875.
  EXPECT_EQ(px[3 * 7 + 1], 0.875f);
  EXPECT_EQ(px[2], 0.0f);
  // Found by fuzzing: a scanline that ends inside its runs once made the reader spin forever.
  auto cut = rle;
  // What is left stops after six of the eight green literals.
  cut.resize(cut.size() - 6);
  EXPECT_EQ(err_text(dec(F::Hdr, cut)), "Hdr: malformed data: failed to fill whole buffer");
  auto zero_run = bytes(head);
  // A count of zero covers no pixels, so a reader that accepted it would make no progress along
  // the row.
  zero_run.insert(zero_run.end(), {2, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});  // as long as a row can be
  EXPECT_EQ(err_text(dec(F::Hdr, zero_run)), "Hdr: malformed data: Format error decoding Hdr: invalid run length in scanline");
  auto long_run = bytes(head);
  // A run of nine does not fit a row of eight pixels and must be refused before it writes past the
  // row.
  long_run.insert(long_run.end(), {2, 2, 0, 8, 128 + 9, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(err_text(dec(F::Hdr, long_run)), "Hdr: malformed data: Format error decoding Hdr: invalid run length in scanline");
  EXPECT_EQ(err_text(dec(F::Hdr, bytes("#?RADIANCE\n\n+Y 1 +X 8\n"))),
            "Hdr: The decoder for Hdr does not support the format features image orientation other than -Y +X");
}

// A GIF with an ICC application extension spliced in before the image.
TEST(BackendGif, IccProfileAndFrameNote) {
  auto gif = encode_indexed_gif(2, 1, std::vector<uint8_t>{0, 1}, std::vector<RgbTriple>{{1, 2, 3}, {4, 5, 6}}, false, 0,
                                false);
  ASSERT_TRUE(gif);
  // An extension block: introducer 0x21, application label 0xFF, and the length of the 11-byte
  // identifier that follows.
  std::vector<uint8_t> ext = {0x21, 0xFF, 11};
  ext.insert(ext.end(), {'I', 'C', 'C', 'R', 'G', 'B', 'G', '1', '0', '1', '2'});
  // The profile is split into sub-blocks of three and two bytes and closed by a zero length, so
  // the reader has to join them into "abcde".
  ext.insert(ext.end(), {3, 'a', 'b', 'c', 2, 'd', 'e', 0});
  // The signature and screen descriptor take 13 bytes and the two-colour global table 6, so byte
  // 19 is the first place where a block may stand.
  gif->insert(gif->begin() + 13 + 6, ext.begin(), ext.end());
  auto img = dec(F::Gif, *gif);
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->icc_profile, bytes("abcde"));
  EXPECT_FALSE(img->metadata.exif);
  EXPECT_TRUE(img->notes.empty());

  GifFrame fr{std::vector<uint8_t>{0, 1}, std::vector<RgbTriple>{{1, 2, 3}, {4, 5, 6}}, false, 0, 5};
  auto anim = encode_animated_gif(2, 1, std::vector<GifFrame>{fr, fr, fr}, false);
  ASSERT_TRUE(anim);
  EXPECT_EQ(gif_frame_note(*anim), ImportNote::first_frame_only(3));
  // Cut inside the second frame's data.
  const size_t frame = (anim->size() - 14) / 3;
  std::vector<uint8_t> cut(anim->begin(), anim->begin() + ptrdiff_t(13 + frame + frame / 2 + 1));
  // The start of a second frame proves an animation, but the total cannot be known from a cut
  // file, so the note carries no count.
  EXPECT_EQ(gif_frame_note(cut), ImportNote::first_frame_only(std::nullopt));
  auto cut_img = dec(F::Gif, cut);
  // The first frame is complete, so damage after it must not fail the import.
  ASSERT_TRUE(cut_img) << err_text(cut_img);
  EXPECT_EQ(fmt_import_note(cut_img->notes.at(0)), "only the first frame of the animation was imported");
  // A global table the file is too short to hold: no note whatever follows.
  auto short_table = bytes("GIF89a\x01\0\x01\0\xF7\0\0,,,,");
  // The packed byte 0xF7 announces 256 colours, 768 bytes. The commas after it have the value of
  // GIF image separators and must not be counted as frames.
  EXPECT_EQ(gif_frame_note(short_table), std::nullopt);
  EXPECT_EQ(err_text(dec(F::Gif, bytes("GIF89a\x01"))), "Gif: malformed data: failed to fill whole buffer");
}

// ICO directory of the given (width, height, bpp, payload) entries.
std::vector<uint8_t> ico(const std::vector<std::tuple<uint8_t, uint8_t, uint16_t, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> f = {0, 0, 1, 0, uint8_t(entries.size()), 0};
  // The first payload follows the whole directory; each record then moves the offset on by its own
  // payload size.
  uint32_t offset = uint32_t(6 + 16 * entries.size());
  for (auto& [w, h, bpp, data] : entries) {
    const uint32_t size = uint32_t(data.size());
    f.insert(f.end(), {w, h, 0, 0, 1, 0, uint8_t(bpp), uint8_t(bpp >> 8)});
    for (uint32_t v : {size, offset}) f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    offset += size;
  }
  for (auto& e : entries) f.insert(f.end(), std::get<3>(e).begin(), std::get<3>(e).end());
  return f;
}

TEST(BackendIco, EntryChoiceAndBitmapMask) {
  // The two PNGs differ in size and depth, so the decoded image tells which entry was chosen.
  auto png8 = encode_image(pattern_image(2, 2, C::Rgb, S::U8), F::Png, EncodeOptions{});
  auto png16 = encode_image(pattern_image(3, 3, C::Rgb, S::U16), F::Png, EncodeOptions{});
  ASSERT_TRUE(png8 && png16);
  // The 48-bit entry wins over a later 24-bit one.
  auto img = dec(F::Ico, ico({{3, 3, 48, *png16}, {2, 2, 24, *png8}}));
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->sample_type, S::U16);
  EXPECT_EQ(img->width, 3u);
  // Equal entries: the last one is kept.
  auto last = dec(F::Ico, ico({{3, 3, 24, *png16}, {3, 3, 24, *png8}}));
  ASSERT_TRUE(last);
  // Both records claim 3 x 3 at 24 bits, but the second payload is really 2 x 2. A width of 2
  // therefore shows that the second was picked and that the size comes from the PNG, not from the
  // directory.
  EXPECT_EQ(last->width, 2u);

  // 2x2 1-bit DIB: palette black/white, colour rows (bottom-up) then the AND mask.
  std::vector<uint8_t> dib(40, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(dib.data() + at, &v, 4); };
  // The header is 40 bytes long and the height is stored doubled, 4 for a 2 x 2 icon, because it
  // counts the colour rows and the mask rows together.
  put32(0, 40), put32(4, 2), put32(8, 4);
  // One plane at byte 12 and one bit per pixel at byte 14.
  dib[12] = 1, dib[14] = 1;
  dib.insert(dib.end(), {0, 0, 0, 0, 255, 255, 255, 0});                     // palette
  // Every row is padded to four bytes, and the highest bit is the leftmost pixel.
  dib.insert(dib.end(), {0x40, 0, 0, 0, 0x80, 0, 0, 0});                     // bottom row: 0 1; top row: 1 0
  // The mask is stored bottom-up as well, so the first four bytes belong to the bottom row. A set
  // bit means transparent.
  dib.insert(dib.end(), {0x00, 0, 0, 0, 0x40, 0, 0, 0});                     // top row: second pixel transparent
  auto bmp = dec(F::Ico, ico({{2, 2, 1, dib}}));
  ASSERT_TRUE(bmp) << err_text(bmp);
  EXPECT_EQ(bmp->color_type, C::Rgba);
  // Top row first: opaque white, then black with alpha 0 from the mask; below it opaque black and
  // opaque white.
  EXPECT_EQ(bmp->pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255}));
  // The header and palette take 48 bytes, so keeping 50 ends the file two bytes into the first
  // colour row.
  EXPECT_EQ(err_text(dec(F::Ico, ico({{2, 2, 1, std::vector<uint8_t>(dib.begin(), dib.begin() + 50)}}))),
            "Ico: malformed data: failed to fill whole buffer");
}

}  // namespace
}  // namespace qv::codecs::backend_test
