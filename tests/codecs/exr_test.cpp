// OpenEXR: channel selection and sample types on files the library writes, our writer's header and
// round trip, premultiplied storage, and the header-pass refusals and limits.
#include "codecs/exr/exr.hpp"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "codecs/image/convert.hpp"
#include "test_util.hpp"

namespace qv::codecs::exr_test {
namespace {
using namespace test;
using C = ImageColorType;
using S = ImageSampleType;
namespace fs = std::filesystem;

// One channel for library_file to write. The value is a double so that a uint channel can get
// 16777217 exactly, which a float cannot hold.
struct Chan {
  std::string name;
  Imf::PixelType type;
  double value;  // every sample of the channel; uint channels take it as an integer
};

// The process id keeps test processes running at the same time from overwriting each other's
// files.
std::string temp_path(const std::string& name) {
  return (fs::temp_directory_path() / ("qv_exr_" + std::to_string(getpid()) + "_" + name)).string();
}

// A file written by the library itself, every channel constant.
std::vector<uint8_t> library_file(const std::vector<Chan>& chans, Imath::Box2i dw = {{0, 0}, {1, 1}}) {
  // The display window stays 2x2 whatever the data window is, so a decoder that sized the image by
  // the wrong one would be caught by the offset test.
  Imf::Header h(Imath::Box2i{{0, 0}, {1, 1}}, dw);
  // Box corners are inclusive, hence the + 1.
  const size_t n = size_t(dw.max.x - dw.min.x + 1) * size_t(dw.max.y - dw.min.y + 1);
  std::vector<std::vector<uint32_t>> store(chans.size(), std::vector<uint32_t>(n));
  Imf::FrameBuffer fb;
  for (size_t i = 0; i < chans.size(); ++i) {
    const auto& c = chans[i];
    h.channels().insert(c.name, Imf::Channel(c.type));
    for (auto& v : store[i]) {
      // Converted directly from double, without passing through float, to keep integers above 2^24
      // exact.
      if (c.type == Imf::UINT)
        v = uint32_t(c.value);
      else if (c.type == Imf::FLOAT) {
        const float f = float(c.value);
        std::memcpy(&v, &f, 4);
      } else
        v = half(float(c.value)).bits();
    }
    const size_t xs = c.type == Imf::HALF ? 2 : 4;
    // Halves are packed two per word: stride 2 bytes over a buffer of u32 is fine for our n.
    char* base = reinterpret_cast<char*>(store[i].data()) - (dw.min.x * ptrdiff_t(xs)) -
                 dw.min.y * ptrdiff_t(xs) * (dw.max.x - dw.min.x + 1);
    // The library addresses a sample as base + x * xStride + y * yStride with absolute
    // coordinates, so the base is moved back by the window's origin. For the window starting at
    // (100, 200) with 64 floats per row, that is 400 bytes plus 200 x 256 = 51200 bytes before the
    // buffer.
    fb.insert(c.name, Imf::Slice(c.type, base, xs, xs * size_t(dw.max.x - dw.min.x + 1)));
  }
  const auto path = temp_path("lib.exr");
  {
    // The output object is destroyed at the end of this block, which completes the file before it
    // is read back. The 0 asks for no worker threads.
    Imf::OutputFile out(path.c_str(), h, 0);
    out.setFrameBuffer(fb);
    out.writePixels(dw.max.y - dw.min.y + 1);
  }
  auto bytes = read_all(path);
  fs::remove(path);
  return bytes;
}

// The index counts samples and not pixels: green of the second Rgba pixel is 5. The copy avoids
// reading a float through a byte pointer.
float f32_at(const DecodedImage& img, size_t i) {
  float f;
  std::memcpy(&f, img.pixels.data() + 4 * i, 4);
  return f;
}
float f16_at(const DecodedImage& img, size_t i) {
  uint16_t h;
  std::memcpy(&h, img.pixels.data() + 2 * i, 2);
  return half_to_float(h);
}

// Channels are picked by name and come out in R, G, B, A order, whatever their order in the file.
// One FLOAT or UINT channel among those chosen puts the image in F32.
TEST(ExrDecode, ChannelSelection) {
  using P = Imf::PixelType;
  struct Case {
    const char* name;
    std::vector<Chan> chans;
    C color;
    S sample;
    std::vector<float> first_pixel;
  };
  // Colour is divided by alpha on reading, so Y 0.25 with A 0.5 gives 0.5. A lone alpha channel
  // gets a grey of 1. The uint value 2^24 + 1 lies midway between two floats and rounds to the
  // even one, 16777216.
  const Case cases[] = {
      {"half BGR",
       {{"B", P::HALF, 0.25f}, {"G", P::HALF, 0.5f}, {"R", P::HALF, 0.75f}},
       C::Rgb,
       S::F16,
       {0.75f, 0.5f, 0.25f}},
      {"float alpha widens all (opaque)",
       {{"A", P::FLOAT, 1.0f}, {"B", P::HALF, 0.25f}, {"G", P::HALF, 0.5f}, {"R", P::HALF, 0.75f}},
       C::Rgba,
       S::F32,
       {0.75f, 0.5f, 0.25f, 1.0f}},
      {"layers: first of each letter",
       {{"diffuse.B", P::HALF, 0.125f},
        {"diffuse.G", P::HALF, 0.25f},
        {"diffuse.R", P::HALF, 0.5f},
        {"specular.B", P::HALF, 1},
        {"specular.G", P::HALF, 1},
        {"specular.R", P::HALF, 1}},
       C::Rgb,
       S::F16,
       {0.5f, 0.25f, 0.125f}},
      {"single depth channel", {{"Z", P::FLOAT, 7.5f}}, C::Gray, S::F32, {7.5f}},
      {"single alpha channel is grey and alpha", {{"A", P::HALF, 0.5f}}, C::GrayA, S::F16, {1.0f, 0.5f}},
      {"Y and A", {{"A", P::HALF, 0.5f}, {"Y", P::HALF, 0.25f}}, C::GrayA, S::F16, {0.5f, 0.5f}},
      {"RGB wins over Y",
       {{"B", P::HALF, 0}, {"G", P::HALF, 0}, {"R", P::HALF, 1}, {"Y", P::HALF, 0.5f}},
       C::Rgb,
       S::F16,
       {1, 0, 0}},
      {"uint rounds to nearest float", {{"Y", P::UINT, 16777217.0}}, C::Gray, S::F32, {16777216.0f}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto img = decode_image(ImageFormat::OpenExr, library_file(k.chans), DecodeLimits{});
    ASSERT_TRUE(img) << err_text(img);
    EXPECT_EQ(img->color_type, k.color);
    EXPECT_EQ(img->sample_type, k.sample);
    // Exact comparison is right here, since the expected values are representable in both half and
    // float.
    for (size_t i = 0; i < k.first_pixel.size(); ++i)
      EXPECT_EQ(k.sample == S::F32 ? f32_at(*img, i) : f16_at(*img, i), k.first_pixel[i]) << i;
  }
}

// Straight colour is stored colour over alpha: where that passes the half range the image opens in
// floats holding the quotient, never an infinity the file does not hold; where it fits it stays half.
TEST(ExrDecode, HalfColourOverSmallAlphaOpensInFloats) {
  using P = Imf::PixelType;
  // 100 / 0.0001 is about a million, far past 65504, the largest half. The negative green checks
  // that the range test looks at magnitude.
  auto big = decode_image(
      ImageFormat::OpenExr,
      library_file({{"A", P::HALF, 0.0001}, {"B", P::HALF, 100}, {"G", P::HALF, -100}, {"R", P::HALF, 100}}),
      DecodeLimits{});
  ASSERT_TRUE(big) << err_text(big);
  EXPECT_EQ(big->color_type, C::Rgba);
  ASSERT_EQ(big->sample_type, S::F32);
  // The file holds alpha rounded to a half, about 0.00010002, so the expected quotient must use
  // that value and not 0.0001.
  const float alpha = half_to_float(half(0.0001f).bits());
  EXPECT_NEAR(f32_at(*big, 0), 100.0f / alpha, 1.0f);
  // The rounding of alpha moves the quotient about 166 below a million; the tolerance of 200
  // allows for it.
  EXPECT_NEAR(f32_at(*big, 0), 1.0e6f, 1.0e6f * 2e-4f);
  EXPECT_NEAR(f32_at(*big, 1), -100.0f / alpha, 1.0f);
  EXPECT_EQ(f32_at(*big, 3), alpha);
  // 7 / 0.0001 is close to 70000, only a little over the half range, and the grey path must widen
  // as the colour path does.
  auto grey = decode_image(ImageFormat::OpenExr, library_file({{"A", P::HALF, 0.0001}, {"Y", P::HALF, 7}}),
                           DecodeLimits{});
  ASSERT_TRUE(grey) << err_text(grey);
  ASSERT_EQ(grey->sample_type, S::F32);
  EXPECT_TRUE(std::isfinite(f32_at(*grey, 0)));
  EXPECT_NEAR(f32_at(*grey, 0), 7.0f / alpha, 0.1f);
  // 0.25 / 0.5 fits in a half, so having alpha is not by itself a reason to widen.
  auto fits = decode_image(ImageFormat::OpenExr, library_file({{"A", P::HALF, 0.5}, {"Y", P::HALF, 0.25}}),
                           DecodeLimits{});
  ASSERT_TRUE(fits) << err_text(fits);
  EXPECT_EQ(fits->sample_type, S::F16);
  EXPECT_EQ(f16_at(*fits, 0), 0.5f);
}

// The image size comes from the data window: 163 - 100 + 1 = 64 by 231 - 200 + 1 = 32. Reading the
// last sample shows that the shifted rows were filled to the end.
TEST(ExrDecode, DataWindowOffset) {
  auto win = decode_image(ImageFormat::OpenExr,
                          library_file({{"Y", Imf::FLOAT, 3}}, {{100, 200}, {163, 231}}), DecodeLimits{});
  ASSERT_TRUE(win) << err_text(win);
  EXPECT_EQ(win->width, 64u);
  EXPECT_EQ(win->height, 32u);
  EXPECT_EQ(f32_at(*win, 64 * 32 - 1), 3.0f);
}

TEST(ExrDecode, Refusals) {
  auto valid = library_file({{"Y", Imf::HALF, 0}});
  auto version1 = valid;
  // The version number is the byte after the four-byte magic; the flags fill the three bytes that
  // follow it.
  version1[4] = 1;
  auto too_new = valid;
  // Sets bit 13 of the version field, above the flags the format defines.
  too_new[5] |= 0x20;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string text;
  };
  // The six-byte file has the whole magic but only half of the version field, so it fails as
  // missing bytes and not as a wrong identifier. Channel letters are case-sensitive, and R with G
  // but no B is not enough for colour.
  const Case cases[] = {
      {"png", bytes("\x89PNG\r\n\x1a\n"), "OpenExr: malformed data: invalid: file identifier missing"},
      {"first six bytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 6),
       "OpenExr: malformed data: invalid: reference to missing bytes"},
      {"version 1", version1,
       "OpenExr: malformed data: not supported: file versions other than 2.0 are not supported"},
      {"new flags", too_new, "OpenExr: malformed data: not supported: too new file feature flags"},
      {"R and G only", library_file({{"G", Imf::HALF, 0}, {"R", Imf::HALF, 0}}),
       "OpenExr: no R/G/B or Y channels"},
      {"lower case", library_file({{"b", Imf::HALF, 0}, {"g", Imf::HALF, 0}, {"r", Imf::HALF, 0}}),
       "OpenExr: no R/G/B or Y channels"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, k.file, DecodeLimits{})), k.text);
  }
  // Truncated pixel data is an error, never a partial image.
  auto cut = valid;
  ASSERT_GT(cut.size(), 4u);
  // Pixel chunks come last in the file, so the header and offset table stay whole and the fault
  // shows only when pixels are read.
  cut.erase(cut.end() - 4, cut.end());
  EXPECT_FALSE(decode_image(ImageFormat::OpenExr, cut, DecodeLimits{}));
}

// Rewrites the dataWindow attribute of a file in place.
void set_data_window(std::vector<uint8_t>& f, int32_t w, int32_t h) {
  // An attribute is stored as name, NUL, type name, NUL, a four-byte size, then the value. The
  // explicit length of 17 keeps both NULs in the search key.
  static const std::string key = std::string("dataWindow\0box2i\0", 17);
  auto it = std::search(f.begin(), f.end(), key.begin(), key.end());
  // A failed assertion returns from this helper only; the calling test goes on and is marked as
  // failed.
  ASSERT_NE(it, f.end());
  // The extra 4 steps over the size field to the box itself.
  const size_t at = size_t(it - f.begin()) + key.size() + 4;
  // Stored corners are inclusive, so a width w ends at w - 1.
  const int32_t box[4] = {0, 0, w - 1, h - 1};
  std::memcpy(f.data() + at, box, 16);
}

TEST(ExrDecode, LimitsCountEveryChannelBeforeReading) {
  auto rgb = library_file({{"B", Imf::HALF, 0}, {"G", Imf::HALF, 0}, {"R", Imf::HALF, 0}});
  // Only the declared window grows; the pixel data is still that of a 2x2 file. The limit error
  // therefore has to come before any pixels are read. Each half channel is counted as four bytes:
  // 32768 x 32768 x 3 x 4 = 12884901888.
  set_data_window(rgb, 32768, 32768);
  EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, rgb, DecodeLimits{})),
            "limit exceeded: 12884901888 bytes exceed max_alloc 8589934592");
  std::vector<Chan> many;
  // These names match no colour letter, so only R would be decoded, yet all 41 channels are
  // counted: 16384 x 16384 x 41 x 4 = 44023414784 bytes.
  for (int i = 0; i < 40; ++i) many.push_back({"c" + std::to_string(100 + i), Imf::HALF, 0});
  many.push_back({"R", Imf::HALF, 0});
  auto wide = library_file(many);
  set_data_window(wide, 16384, 16384);
  EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, wide, DecodeLimits{})),
            "limit exceeded: 44023414784 bytes exceed max_alloc 8589934592");
}

// Found by fuzzing: a damaged header that the header pass read as 64 x 64 while the library that
// reads the pixels took a data window of millions of columns, and the pixel buffer followed the
// library. The library's own reading of the sizes is checked too, before it opens the file.
TEST(ExrDecode, LibraryReadingOfTheHeaderIsCheckedToo) {
  const auto file =
      read_all((fs::path(QV_SOURCE_DIR) / "fuzz/corpus/codecs_exr/regress_library_data_window.exr").string());
  // Without this an unreadable file would show up below as a puzzling difference in error text.
  ASSERT_FALSE(file.empty());
  // The size in the message is the library's reading; the header pass's own 64 x 64 would have
  // passed the limits.
  EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, file, DecodeLimits{})),
            "limit exceeded: dimensions 9633796x513 exceed max 262144x262144");
}

// A 96 KB file of a header and the offset table of 12000 uncompressed 8000-pixel RGBA rows, and no
// rows: the reader reserved the whole 768 MB picture before finding the rows missing. The chunks a
// file must hold are weighed against its size first; a valid file of the same shape still decodes.
TEST(ExrDecode, OffsetTableWithoutChunksIsRefusedBeforeReserving) {
  const auto file =
      read_all((fs::path(QV_SOURCE_DIR) / "fuzz/corpus/codecs_exr/hostile_offset_table_only.exr").string());
  // 12000 offsets of eight bytes take 96000 bytes, leaving 331 for the header. The size is fixed
  // here because the test depends on there being no chunk after the table.
  ASSERT_EQ(file.size(), 96331u);
  // The 768 MB picture is below the default allocation limit, so the limits alone would let it
  // through.
  EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, file, DecodeLimits{})),
            "OpenExr: malformed data: invalid: reference to missing bytes");
  auto small = library_file({{"A", Imf::HALF, 0}, {"B", Imf::HALF, 0}, {"G", Imf::HALF, 0}, {"R", Imf::HALF, 0}});
  EXPECT_TRUE(decode_image(ImageFormat::OpenExr, small, DecodeLimits{}));
}

// A tile size is a size read from the file as much as the data window is: the reader holds whole
// tiles, so a tile beyond the limits is refused before the library reserves it.
TEST(ExrDecode, TileSizeIsChecked) {
  const auto path = temp_path("tiled.exr");
  {
    // A 2x2 image with 16x16 tiles: the tile is larger than the picture, which is allowed, and a
    // single tile covers it.
    Imf::Header h(2, 2);
    h.channels().insert("Y", Imf::Channel(Imf::HALF));
    h.setTileDescription(Imf::TileDescription(16, 16));
    std::vector<uint16_t> y(4, half(0.5f).bits());
    Imf::FrameBuffer fb;
    // Strides are in bytes: 2 per half and 4 per row of two pixels.
    fb.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(y.data()), 2, 4));
    Imf::TiledOutputFile out(path.c_str(), h);
    out.setFrameBuffer(fb);
    out.writeTiles(0, 0, 0, 0);
  }
  auto file = read_all(path);
  fs::remove(path);
  auto ok = decode_image(ImageFormat::OpenExr, file, DecodeLimits{});
  ASSERT_TRUE(ok) << err_text(ok);
  EXPECT_EQ(ok->color_type, C::Gray);
  EXPECT_EQ(f16_at(*ok, 3), 0.5f);

  static const std::string key = std::string("tiles\0tiledesc\0", 15);
  auto it = std::search(file.begin(), file.end(), key.begin(), key.end());
  ASSERT_NE(it, file.end());
  const uint32_t wide = 300000;
  // Past the size field, the first number of the tile description is the tile width. The height
  // stays 16, which explains the 300000x16 in the error although the image is still 2x2.
  std::memcpy(&*(it + ptrdiff_t(key.size()) + 4), &wide, 4);
  EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, file, DecodeLimits{})),
            "limit exceeded: dimensions 300000x16 exceed max 262144x262144");
}

// Two scan-line parts, each a constant grey channel "Y"; only the first is decoded, but every
// part's size meets the limits first.
std::vector<uint8_t> two_part_file(int second_width) {
  // Writes a 4x2 part named "first" and a one-row part of the given width. The width 4 marks the
  // first part in the header loop, so second_width must be something else, or both headers would
  // get the same name and height.
  const auto path = temp_path("parts.exr");
  std::vector<Imf::Header> headers;
  for (int w : {4, second_width}) {
    // Parts share their display window; the data windows differ.
    Imf::Header h(Imath::Box2i{{0, 0}, {3, 1}}, Imath::Box2i{{0, 0}, {w - 1, w == 4 ? 1 : 0}});
    h.channels().insert("Y", Imf::Channel(Imf::HALF));
    // Parts in one file need distinct names and an explicit type.
    h.setName(w == 4 ? "first" : "second");
    h.setType(Imf::SCANLINEIMAGE);
    headers.push_back(h);
  }
  {
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), int(headers.size()));
    for (int p = 0; p < 2; ++p) {
      // These sizes must repeat the ones given in the headers above.
      const int w = p == 0 ? 4 : second_width, h = p == 0 ? 2 : 1;
      std::vector<uint16_t> y(size_t(w) * h, half(p == 0 ? 0.25f : 0.75f).bits());
      Imf::FrameBuffer fb;
      fb.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(y.data()), 2, size_t(w) * 2));
      Imf::OutputPart part(out, p);
      part.setFrameBuffer(fb);
      part.writePixels(h);
    }
  }
  auto bytes = read_all(path);
  fs::remove(path);
  return bytes;
}

TEST(ExrDecode, MultiPartFirstPartOnlyAfterEveryPartsLimits) {
  auto ok = decode_image(ImageFormat::OpenExr, two_part_file(3), DecodeLimits{});
  ASSERT_TRUE(ok) << err_text(ok);
  EXPECT_EQ(ok->width, 4u);
  EXPECT_EQ(ok->height, 2u);
  EXPECT_EQ(ok->color_type, C::Gray);
  // Index 7 is the last sample of the 4x2 part; 0.75 here would mean the second part had been
  // read.
  EXPECT_EQ(f16_at(*ok, 7), 0.25f);
  // Leaving out the second part is not reported to the user.
  EXPECT_TRUE(ok->notes.empty());
  // The second part is never decoded, but its width still refuses the file.
  EXPECT_EQ(err_text(decode_image(ImageFormat::OpenExr, two_part_file(300000), DecodeLimits{})),
            "limit exceeded: dimensions 300000x1 exceed max 262144x262144");
}

// The four layouts and two depths that OpenEXR stores without conversion must come back with
// identical bytes, through premultiplying on write and dividing on read.
TEST(ExrEncode, RoundTripEveryLayout) {
  for (C c : {C::Gray, C::GrayA, C::Rgb, C::Rgba})
    for (S s : {S::F16, S::F32}) {
      SCOPED_TRACE(std::string(color_type_name(c)) + " " + std::string(sample_type_name(s)));
      auto img = pattern_image(19, 7, c, s, 5);
      if (has_alpha(c)) {
        // Alpha of 1, 0.5 and 0.25 keeps premultiply-then-divide exact.
        const uint32_t n = img.channels();
        for (size_t p = 0; p < size_t{img.width} * img.height; ++p) {
          // Scaling by these powers of two changes only the exponent, so no mantissa bits are lost
          // on the way. Other alphas could round, and the byte comparison would fail.
          const float a = p % 3 == 0 ? 1.0f : p % 3 == 1 ? 0.5f : 0.25f;
          if (s == S::F32)
            std::memcpy(img.pixels.data() + 4 * (p * n + n - 1), &a, 4);
          else {
            const uint16_t h = float_to_half(a);
            std::memcpy(img.pixels.data() + 2 * (p * n + n - 1), &h, 2);
          }
        }
      }
      auto file = encode_image(img, ImageFormat::OpenExr, EncodeOptions{});
      ASSERT_TRUE(file) << err_text(file);
      auto back = decode_image(ImageFormat::OpenExr, *file, DecodeLimits{});
      ASSERT_TRUE(back) << err_text(back);
      EXPECT_EQ(back->color_type, c);
      EXPECT_EQ(back->sample_type, s);
      EXPECT_EQ(back->pixels, img.pixels);
    }
}

// Reads our output with the library itself, because our own decoder would divide by alpha again
// and hide whether the stored colour was premultiplied.
TEST(ExrEncode, StoresPremultipliedColourAndPlainHeader) {
  const float px[4] = {0.8f, 0.4f, 0.2f, 0.5f};
  std::vector<uint8_t> raw(16);
  std::memcpy(raw.data(), px, 16);
  auto img = new_decoded_image(1, 1, C::Rgba, S::F32, raw);
  auto file = encode_image(*img, ImageFormat::OpenExr, EncodeOptions{});
  ASSERT_TRUE(file);
  const auto path = temp_path("ours.exr");
  // The temporary stream closes at the end of the statement, so the data is on disk before the
  // library opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), file->size());
  Imf::InputFile in(path.c_str(), 0);
  const auto& h = in.header();
  EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
  EXPECT_EQ(h.lineOrder(), Imf::INCREASING_Y);
  EXPECT_EQ(h.dataWindow(), h.displayWindow());
  int attrs = 0;
  for (auto it = h.begin(); it != h.end(); ++it) ++attrs;
  // These are channels, compression, data and display window, line order, pixel aspect ratio, and
  // screen window centre and width. An extra attribute, such as one written from metadata, would
  // fail here.
  EXPECT_EQ(attrs, 8);  // the required attributes only
  std::vector<std::string> names;
  for (auto it = h.channels().begin(); it != h.channels().end(); ++it) names.emplace_back(it.name());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
  // A hint for lossy compression that the samples are perceptually linear already; it is set for
  // alpha and left off for colour.
  EXPECT_TRUE(h.channels().findChannel("A")->pLinear);
  EXPECT_FALSE(h.channels().findChannel("R")->pLinear);
  float r = 0, a = 0;
  Imf::FrameBuffer fb;
  fb.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&r), 4, 4));
  fb.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&a), 4, 4));
  in.setFrameBuffer(fb);
  in.readPixels(0, 0);
  // Red 0.8 times alpha 0.5; alpha itself is stored unscaled.
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_FLOAT_EQ(a, 0.5f);
  fs::remove(path);
  // The caller's image is untouched.
  EXPECT_EQ(img->pixels, raw);
}

// The general entry converts first: CMYK in U8 reaches the writer as Rgb in F32. The direct writer
// does no conversion and refuses a sample type or layout it cannot store.
TEST(ExrEncode, LayoutsThroughTheEntryAndDirectRefusals) {
  auto cmyk = encode_image(pattern_image(2, 2, C::Cmyk, S::U8), ImageFormat::OpenExr, EncodeOptions{});
  ASSERT_TRUE(cmyk);
  auto back = decode_image(ImageFormat::OpenExr, *cmyk, DecodeLimits{});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->color_type, C::Rgb);
  EXPECT_EQ(back->sample_type, S::F32);
  const auto img = pattern_image(2, 2, C::Rgb, S::U8);
  // The 3 is the same compression value as in the default options.
  EXPECT_EQ(err_text(encode_openexr(img, S::U8, C::Rgb, 3)), "OpenExr: encode failed: unsupported sample U8");
  EXPECT_EQ(err_text(encode_openexr(pattern_image(2, 2, C::Cmyk, S::F32), S::F32, C::Cmyk, 3)),
            "OpenExr: encode failed: unsupported layout Cmyk");
}

// Only the part after the last dot is compared, in full and with case. "R." ends in an empty
// component, and "RY" and "beauty.R2" merely contain the letter. "a.b.R" at index 4 wins over the
// plain "R" after it, because the first match is taken and an undotted name has no priority.
TEST(ExrChannels, LastComponentLookup) {
  const std::vector<std::string> names = {"r", "R.", "RY", "beauty.R2", "a.b.R", "R"};
  EXPECT_EQ(find_openexr_channel(names, "R"), std::optional<size_t>(4));
  EXPECT_EQ(find_openexr_channel(names, "G"), std::nullopt);
}

}  // namespace
}  // namespace qv::codecs::exr_test
