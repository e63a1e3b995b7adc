// Cross-checks with independent tools: files we write must satisfy pngcheck and ImageMagick, and files
// ImageMagick writes from pixels made here must decode to those pixels. Skipped when a tool is absent.
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "codecs/png/png.hpp"
#include "test_util.hpp"

namespace qv::codecs::tools_crosscheck_test {
namespace {
namespace fs = std::filesystem;
using C = ImageColorType;
using S = ImageSampleType;

const char* kConvert = "/usr/bin/convert";
const char* kIdentify = "/usr/bin/identify";
const char* kPngcheck = "/usr/bin/pngcheck";

class Tools : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_codecs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Exit status and standard output of a command.
  static std::pair<int, std::string> run(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    return {WEXITSTATUS(rc), out};
  }
  static bool have(const char* tool) { return access(tool, X_OK) == 0; }

  fs::path dir_;
};

TEST_F(Tools, PngcheckAcceptsOurPngs) {
  if (!have(kPngcheck)) GTEST_SKIP() << "pngcheck not installed";
  auto meta = test::pattern_image(33, 17, C::Rgba, S::U16, 4);
  meta.icc_profile = std::vector<uint8_t>(200, 1);
  meta.metadata.text = {{"Title", "caf\xC3\xA9"}, {"Euro", "\xE2\x82\xAC"}};
  meta.metadata.xmp = "<x/>";
  meta.metadata.resolution = {{300.0f, 300.0f}};
  meta.metadata.exif = std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EncodeOptions interlaced;
  interlaced.interlace = true;
  auto big = test::pattern_image(1100, 1000, C::Rgba, S::U8, 9);  // parallel path
  const std::array<uint8_t, 3> pal[] = {{0, 0, 0}, {255, 0, 0}};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"meta.png", *encode_image(meta, ImageFormat::Png, {})},
      {"interlaced.png", *encode_image(meta, ImageFormat::Png, interlaced)},
      {"big.png", *encode_image(big, ImageFormat::Png, {})},
      {"indexed.png", *encode_indexed_png(2, 1, std::vector<uint8_t>{0, 1}, pal, true, 0)},
  };
  for (const auto& c : cases) {
    write(c.name, c.bytes);
    auto [rc, out] = run(std::string(kPngcheck) + " " + path(c.name));
    EXPECT_EQ(rc, 0) << c.name << ": " << out;
  }
}

TEST_F(Tools, ImageMagickReadsOurFiles) {
  if (!have(kIdentify) || !have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
  auto rgb = test::pattern_image(23, 11, C::Rgb, S::U16, 5);
  write("a.png", *encode_image(rgb, ImageFormat::Png, {}));
  EXPECT_EQ(run(std::string(kIdentify) + " -format '%w %h %z' " + path("a.png")).second, "23 11 16");
  write("a.pam", *encode_image(test::pattern_image(5, 4, C::Rgba, S::U8), ImageFormat::Pnm, {}));
  EXPECT_EQ(run(std::string(kIdentify) + " -format '%w %h' " + path("a.pam")).second, "5 4");

  // Pixels ImageMagick reads from our PNG match ours exactly.
  auto rgba = test::pattern_image(9, 7, C::Rgba, S::U8, 8);
  write("b.png", *encode_image(rgba, ImageFormat::Png, {}));
  auto [rc, raw] = run(std::string(kConvert) + " " + path("b.png") + " -depth 8 rgba:-");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), rgba.pixels);

  // Our CMYK JPEG is read by ImageMagick as the ink we wrote, not its negative.
  std::vector<uint8_t> ink(8 * 8 * 4);
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<uint8_t>(i % 4 == 3 ? 30 : 200);
  EncodeOptions q;
  q.quality = 100;
  write("c.jpg", *encode_image(test::make_u8(8, 8, C::Cmyk, ink), ImageFormat::Jpeg, q));
  EXPECT_EQ(run(std::string(kIdentify) + " -format '%[colorspace]' " + path("c.jpg")).second, "CMYK");
  auto [rc2, cmyk] = run(std::string(kConvert) + " " + path("c.jpg") + " -depth 8 cmyk:-");
  ASSERT_EQ(rc2, 0);
  ASSERT_EQ(cmyk.size(), ink.size());
  for (size_t i = 0; i < ink.size(); ++i) EXPECT_NEAR(static_cast<uint8_t>(cmyk[i]), ink[i], 3) << i;
}

// libtiff reads our TIFFs in every compression without a warning: the Predictor tag, which only the
// LZW and Deflate codecs define, is not in a raw or PackBits file (libtiff said "Unknown field with tag
// 317" for both), and a horizontal predictor is set where the samples are integers.
TEST_F(Tools, LibtiffReadsOurTiffsWithoutWarnings) {
  static std::string warnings;
  const TIFFErrorHandler previous =
      TIFFSetWarningHandler([](const char* module, const char* format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        warnings += std::string(module ? module : "") + ": " + text + "\n";
      });
  struct Case {
    TiffCompression compression;
    int predictor;  // 0: no tag
  };
  const Case cases[] = {{TiffCompression::None, 0},
                        {TiffCompression::PackBits, 0},
                        {TiffCompression::Lzw, 2},
                        {TiffCompression::Deflate, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(tiff_compression_name(c.compression)));
    EncodeOptions o;
    o.tiff_compression = c.compression;
    write("t.tif", *encode_image(test::pattern_image(13, 9, C::Rgb, S::U8, 3), ImageFormat::Tiff, o));
    warnings.clear();
    TIFF* t = TIFFOpen(path("t.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint16_t predictor = 0;
    const bool tagged = TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor) == 1;
    TIFFClose(t);
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(tagged, c.predictor != 0);
    if (c.predictor != 0) {
      EXPECT_EQ(predictor, c.predictor);
    }
  }
  TIFFSetWarningHandler(previous);
}

TEST_F(Tools, ImageMagickReadsOurGenericFormats) {
  if (!have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
  // Few colours, some transparent: every format below keeps them (GIF within its palette's precision).
  std::vector<uint8_t> px;
  for (int i = 0; i < 10 * 6; ++i) {
    const uint8_t v = static_cast<uint8_t>((i % 4) * 80);
    px.insert(px.end(), {v, static_cast<uint8_t>(255 - v), 40, static_cast<uint8_t>(i % 7 == 0 ? 0 : 255)});
  }
  auto img = test::make_u8(10, 6, C::Rgba, px);
  struct Case {
    ImageFormat f;
    const char* name;
    int tolerance;
  } cases[] = {{ImageFormat::Bmp, "x.bmp", 0}, {ImageFormat::Tga, "x.tga", 0}, {ImageFormat::Ico, "x.ico", 0},
               {ImageFormat::Gif, "x.gif", 8}};
  for (const auto& c : cases) {
    write(c.name, *encode_image(img, c.f, {}));
    // ImageMagick keeps a bottom-up TGA as stored and records the origin; -auto-orient applies it.
    auto [rc, raw] = run(std::string(kConvert) + " " + path(c.name) + " -auto-orient -depth 8 rgba:-");
    ASSERT_EQ(rc, 0) << c.name;
    ASSERT_EQ(raw.size(), px.size()) << c.name;
    for (size_t i = 0; i < px.size(); ++i) {
      if (i % 4 != 3 && px[i - i % 4 + 3] == 0) continue;  // colour under full transparency is free
      ASSERT_NEAR(static_cast<uint8_t>(raw[i]), px[i], c.tolerance) << c.name << " byte " << i;
    }
  }
  auto grey = test::make_u8(3, 1, C::Gray, {0, 128, 255});
  write("x.hdr", *encode_image(grey, ImageFormat::Hdr, {}));
  auto [rc, raw] = run(std::string(kConvert) + " " + path("x.hdr") + " -depth 8 rgb:-");
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(raw.size(), 9u);
  // Radiance files are linear; ImageMagick encodes them as sRGB on the way to 8 bits.
  const double lin = 128.0 / 255.0;
  const double srgb = 255.0 * (1.055 * std::pow(lin, 1.0 / 2.4) - 0.055);
  EXPECT_NEAR(static_cast<uint8_t>(raw[4]), srgb, 3);
  EXPECT_EQ(static_cast<uint8_t>(raw[0]), 0);
}

TEST_F(Tools, WeDecodeWhatImageMagickWrites) {
  if (!have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
  auto rgb8 = test::pattern_image(12, 9, C::Rgb, S::U8, 3);
  auto rgb16 = test::pattern_image(12, 9, C::Rgb, S::U16, 4);
  write("in8.ppm", *encode_image(rgb8, ImageFormat::Pnm, {}));
  write("in16.ppm", *encode_image(rgb16, ImageFormat::Pnm, {}));
  struct Case {
    std::string args, out;
    const DecodedImage* want;
    int tolerance;
  } cases[] = {
      {"in8.ppm", "o8.png", &rgb8, 0},
      {"in16.ppm", "o16.png", &rgb16, 0},
      {"in8.ppm -interlace PNG", "oi.png", &rgb8, 0},
      {"in8.ppm -compress none", "plain.ppm", &rgb8, 0},
      {"in8.ppm -quality 100 -sampling-factor 1x1", "o.jpg", &rgb8, 40},
  };
  for (const auto& c : cases) {
    auto [rc, out] = run(std::string(kConvert) + " " + (dir_ / c.args).string() + " " + path(c.out));
    ASSERT_EQ(rc, 0) << c.args;
    auto img = decode_image_bytes(read(c.out));
    ASSERT_TRUE(img) << c.out << ": " << test::err_text(img);
    EXPECT_EQ(img->width, 12u);
    EXPECT_EQ(img->sample_type, c.want->sample_type) << c.out;
    ASSERT_EQ(img->pixels.size(), c.want->pixels.size()) << c.out;
    int worst = 0;
    for (size_t i = 0; i < img->pixels.size(); ++i) worst = std::max(worst, std::abs(int(img->pixels[i]) - int(c.want->pixels[i])));
    EXPECT_LE(worst, c.tolerance) << c.out;
  }
}

}  // namespace
}  // namespace qv::codecs::tools_crosscheck_test

namespace qv::codecs::tools_crosscheck_test {
namespace {

// Writes `src` with libtiff as a TIFF holding each sample in its own plane, in tiles of tw x th or,
// when tw is 0, in strips of th rows.
void write_planar_tiff(const std::string& file, const DecodedImage& src, uint16_t compression, uint32_t tw,
                       uint32_t th) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  const uint16_t n = uint16_t(src.channels()), bs = uint16_t(bytes_per_sample(src.sample_type));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, src.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, src.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, n);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bs * 8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (n == 4) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const uint32_t bw = tw ? tw : src.width, bh = th;
  if (tw) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, th);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, th);
  }
  std::vector<uint8_t> block;
  for (uint16_t c = 0; c < n; ++c)
    for (uint32_t y0 = 0; y0 < src.height; y0 += bh)
      for (uint32_t x0 = 0; x0 < src.width; x0 += bw) {
        const uint32_t rows = tw ? bh : std::min(bh, src.height - y0);
        block.assign(size_t(bw) * rows * bs, 0);
        for (uint32_t y = y0; y < std::min(y0 + rows, src.height); ++y)
          for (uint32_t x = x0; x < std::min(x0 + bw, src.width); ++x)
            std::memcpy(block.data() + (size_t(y - y0) * bw + (x - x0)) * bs,
                        src.pixels.data() + ((size_t(y) * src.width + x) * n + c) * bs, bs);
        const tmsize_t wrote =
            tw ? TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, c), block.data(),
                                      tmsize_t(block.size()))
               : TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y0, c), block.data(), tmsize_t(block.size()));
        ASSERT_GE(wrote, 0);
      }
  TIFFClose(t);
}

// TIFFs that keep each sample in its own plane, written by ImageMagick, by libtiff's tiffcp and by
// libtiff directly, in strips and tiles, raw and compressed, 8 and 16 bits: we read the pixels
// written, as ImageMagick reads them.
TEST_F(Tools, SeparatePlaneTiffsDecodeAsImageMagickReadsThem) {
  const char* kTiffcp = "/usr/bin/tiffcp";
  if (!have(kConvert) || !have(kTiffcp)) GTEST_SKIP() << "ImageMagick or tiffcp not installed";
  const DecodedImage sources[] = {
      test::pattern_image(37, 29, C::Rgb, S::U8, 11), test::pattern_image(37, 29, C::Rgba, S::U8, 12),
      test::pattern_image(37, 29, C::Rgb, S::U16, 13), test::pattern_image(37, 29, C::Rgba, S::U16, 14)};
  const char* names[] = {"rgb8", "rgba8", "rgb16", "rgba16"};
  enum Writer { Magick, Tiffcp, Libtiff };
  struct Case {
    Writer writer;
    std::string options;  // ImageMagick's or tiffcp's
    uint16_t compression = COMPRESSION_NONE;
    uint32_t tw = 0, th = 0;
    bool eight_bits_only = false;  // tiffcp mixes up 16-bit samples when it cuts planes into tiles
  } cases[] = {
      {Magick, "-interlace plane -compress lzw"},
      {Magick, "-interlace plane -compress none"},
      {Tiffcp, "-p separate -c none -r 5"},
      {Tiffcp, "-p separate -c lzw:2 -r 4"},
      {Tiffcp, "-p separate -c zip -r 3"},
      {Tiffcp, "-p separate -c packbits -t -w 16 -l 16", COMPRESSION_NONE, 0, 0, true},
      {Libtiff, "", COMPRESSION_NONE, 16, 16},
      {Libtiff, "", COMPRESSION_LZW, 32, 16},
      {Libtiff, "", COMPRESSION_ADOBE_DEFLATE, 0, 7},
      {Libtiff, "", COMPRESSION_LZW, 0, 29},
  };
  for (size_t s = 0; s < std::size(sources); ++s) {
    const auto& src = sources[s];
    const std::string base = names[s];
    const bool alpha = src.color_type == C::Rgba, wide = src.sample_type == S::U16;
    write(base + ".png", *encode_image(src, ImageFormat::Png, {}));
    // tiffcp turns samples stored together into planes only at 8 bits, so it copies ImageMagick's planes.
    ASSERT_EQ(run(std::string(kConvert) + " " + path(base + ".png") + " -interlace plane -compress none " +
                  path(base + ".tif"))
                  .first,
              0);
    for (size_t k = 0; k < std::size(cases); ++k) {
      const auto& c = cases[k];
      if (c.eight_bits_only && wide) continue;
      const std::string name = base + "_" + std::to_string(k) + ".tif", out = path(name);
      std::string what = c.options;
      if (c.writer == Libtiff) {
        what = "libtiff compression " + std::to_string(c.compression) + " block " + std::to_string(c.tw) +
               "x" + std::to_string(c.th);
        write_planar_tiff(out, src, c.compression, c.tw, c.th);
      } else {
        const std::string cmd =
            c.writer == Magick
                ? std::string(kConvert) + " " + path(base + ".png") + " " + c.options + " " + out
                : std::string(kTiffcp) + " " + c.options + " " + path(base + ".tif") + " " + out;
        ASSERT_EQ(run(cmd).first, 0) << cmd;
      }
      SCOPED_TRACE(base + ": " + what);
      const auto info = run("/usr/bin/tiffinfo " + out).second;
      ASSERT_NE(info.find("separate image planes"), std::string::npos) << info;
      auto img = decode_image_bytes(read(name));
      ASSERT_TRUE(img) << test::err_text(img);
      EXPECT_EQ(img->color_type, src.color_type);
      EXPECT_EQ(img->sample_type, src.sample_type);
      const auto [rc, raw] =
          run(std::string(kConvert) + " " + out + (wide ? " -depth 16 -endian LSB " : " -depth 8 ") +
              (alpha ? "rgba:-" : "rgb:-"));
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), img->pixels);
      EXPECT_EQ(img->pixels, src.pixels);
    }
  }
}

// Codings the reader refuses stay refused with their own texts when the samples are in planes.
TEST_F(Tools, SeparatePlaneTiffsInRefusedCodingsKeepTheirMessages) {
  const char* kTiffcp = "/usr/bin/tiffcp";
  if (!have(kConvert) || !have(kTiffcp)) GTEST_SKIP() << "ImageMagick or tiffcp not installed";
  write("in.png", *encode_image(test::pattern_image(16, 16, C::Rgb, S::U8, 3), ImageFormat::Png, {}));
  ASSERT_EQ(run(std::string(kConvert) + " " + path("in.png") + " " + path("in.tif")).first, 0);
  struct Case {
    const char* options;
    const char* message;
  } cases[] = {
      {"-p separate -c jpeg", "Tiff: colour type YCbCr(8)"},
      {"-p separate -c lzma", "Tiff: compression method Unknown(34925) is unsupported"},
  };
  for (const auto& c : cases) {
    const std::string out = path("out.tif");
    if (run(std::string(kTiffcp) + " " + c.options + " " + path("in.tif") + " " + out).first != 0) continue;
    auto img = decode_image_bytes(read("out.tif"));
    ASSERT_FALSE(img) << c.options;
    EXPECT_EQ(test::err_text(img), c.message) << c.options;
  }
}

}  // namespace
}  // namespace qv::codecs::tools_crosscheck_test

namespace qv::codecs::tools_crosscheck_test {
namespace {

// A BMP laid out by hand: `header` bytes of info header (12 core, 16..64 OS/2 2.x, 40 Windows), a
// palette of `entries` (3-byte entries under a core header), `gap` bytes, then bottom-up rows of
// 5x3 pixels. Pixel colours are what the layout means; `want` is the RGB a reader must give.
struct HandBmp {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> want;
};

HandBmp hand_bmp(uint32_t header, uint16_t bpp, uint32_t entries, uint32_t used, uint32_t gap,
                 uint32_t compression = 0, std::vector<uint32_t> masks = {}, bool triples = false) {
  constexpr uint32_t kW = 5, kH = 3;
  const bool core = header == 12;
  triples = triples || core;
  auto colour = [](uint32_t i) {
    return std::array<uint8_t, 3>{uint8_t(i * 7), uint8_t(255 - i * 5), uint8_t(i * 3 + 1)};
  };
  std::vector<uint8_t> b(14 + header, 0);
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(14, header, 4);
  if (core) {
    put(18, kW, 2), put(20, kH, 2), put(22, 1, 2), put(24, bpp, 2);
  } else {
    put(18, kW, 4), put(22, kH, 4), put(26, 1, 2), put(28, bpp, 2);
    if (header >= 20) put(30, compression, 4);
    if (header >= 36) put(46, used, 4);
  }
  for (uint32_t m : masks)
    b.insert(b.end(), {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)});
  for (uint32_t i = 0; i < entries; ++i) {
    const auto c = colour(i);
    b.insert(b.end(), {c[2], c[1], c[0]});
    if (!triples) b.push_back(0);
  }
  b.insert(b.end(), gap, 0xEE);
  put(10, b.size(), 4);
  std::vector<uint8_t> want(kW * kH * 3);
  for (uint32_t row = 0; row < kH; ++row) {  // stored bottom row first
    const uint32_t y = kH - 1 - row;
    std::vector<uint8_t> line;
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* w = want.data() + (y * kW + x) * 3;
      if (bpp == 8) {
        const uint32_t i = (x + 2 * y) % std::max(1u, std::min(entries, used ? used : entries));
        line.push_back(uint8_t(i));
        const auto c = colour(i);
        std::copy(c.begin(), c.end(), w);
      } else if (bpp == 24) {
        const uint8_t px[3] = {uint8_t(x * 50), uint8_t(y * 90 + 3), uint8_t(200 - x * 7)};
        line.insert(line.end(), {px[2], px[1], px[0]});
        std::copy(px, px + 3, w);
      } else if (bpp == 16) {  // 5-5-5
        const uint32_t r = x * 7, g = y * 13, bl = 31 - x * 3;
        const uint32_t v = r << 10 | g << 5 | bl;
        line.insert(line.end(), {uint8_t(v), uint8_t(v >> 8)});
        for (int k = 0; k < 3; ++k)
          w[k] = uint8_t(std::lround(double(k == 0 ? r : k == 1 ? g : bl) * 255.0 / 31.0));
      } else {  // 32 bits, masks give R in the low byte
        const uint8_t px[3] = {uint8_t(x * 40 + 1), uint8_t(y * 70), uint8_t(x + y)};
        line.insert(line.end(), {px[0], px[1], px[2], 0});
        std::copy(px, px + 3, w);
      }
    }
    while (line.size() % 4) line.push_back(0);
    b.insert(b.end(), line.begin(), line.end());
  }
  put(2, b.size(), 4);
  return {b, want};
}

// Valid BMPs in layouts other than the plainest: palettes in direct-colour files, palettes longer
// than their bits can index, gaps before the pixels, OS/2 2.x headers, bit-field masks with a gap, a
// core header's full 3-byte palette. Each reads as its pixels say, as ImageMagick reads it.
TEST_F(Tools, BmpsWithPalettesGapsAndOs2HeadersDecode) {
  struct Case {
    const char* name;
    HandBmp bmp;
    int tolerance;
    bool magick = true;  // ImageMagick reads an OS/2 2.x palette as 3-byte entries whatever its size
  } cases[] = {
      {"rgb24_palette256", hand_bmp(40, 24, 256, 256, 0), 0},
      {"rgb24_palette300", hand_bmp(40, 24, 300, 300, 0), 0},
      {"rgb16_palette16", hand_bmp(40, 16, 16, 16, 0), 1},
      {"pal8_gap2000", hand_bmp(40, 8, 6, 6, 2000), 0},
      {"pal8_oversized", hand_bmp(40, 8, 300, 0, 0), 0},
      {"rgb24_gap", hand_bmp(40, 24, 0, 0, 1500), 0},
      {"os2v2_pal8", hand_bmp(64, 8, 9, 9, 0), 0, false},
      {"os2v2_pal8_triples", hand_bmp(64, 8, 9, 9, 0, 0, {}, true), 0},
      {"os2v2_pal8_full", hand_bmp(64, 8, 256, 0, 0), 0, false},
      {"os2v2_rgb24", hand_bmp(64, 24, 0, 0, 0), 0},
      {"os2v2_short_rgb24", hand_bmp(16, 24, 0, 0, 0), 0},
      {"fields32_gap", hand_bmp(40, 32, 0, 0, 40, 3, {0xFF, 0xFF00, 0xFF0000}), 0},
      {"core_pal8_full", hand_bmp(12, 8, 256, 0, 0), 0},
  };
  for (const auto& c : cases) {
    auto img = decode_image_bytes(c.bmp.bytes);
    ASSERT_TRUE(img) << c.name << ": " << test::err_text(img);
    EXPECT_EQ(img->width, 5u) << c.name;
    ASSERT_EQ(img->color_type, C::Rgb) << c.name;
    ASSERT_EQ(img->pixels.size(), c.bmp.want.size()) << c.name;
    for (size_t i = 0; i < c.bmp.want.size(); ++i)
      ASSERT_NEAR(img->pixels[i], c.bmp.want[i], c.tolerance) << c.name << " byte " << i;
    if (!have(kConvert) || !c.magick) continue;
    const std::string file = std::string(c.name) + ".bmp";
    write(file, c.bmp.bytes);
    const auto [rc, raw] = run(std::string(kConvert) + " " + path(file) + " -depth 8 rgb:-");
    if (std::string_view(c.name).starts_with("os2v2_short") && rc != 0)
      continue;  // not every reader takes 16 bytes
    ASSERT_EQ(rc, 0) << c.name;
    ASSERT_EQ(raw.size(), img->pixels.size()) << c.name;
    for (size_t i = 0; i < raw.size(); ++i)
      ASSERT_NEAR(uint8_t(raw[i]), img->pixels[i], c.tolerance)
          << c.name << " byte " << i << " against ImageMagick";
  }
}

// Offsets and sizes in the header are checked before anything is rebuilt: a pixel offset past the
// file, inside the header, or a header longer than the file fail with a message, never a crash.
TEST_F(Tools, BmpsWithImpossibleOffsetsAreRefused) {
  auto base = hand_bmp(64, 24, 0, 0, 0).bytes;
  auto far = base;
  far[10] = 0xFF, far[11] = 0xFF, far[12] = 0xFF, far[13] = 0xFF;
  auto inside = base;
  inside[10] = 20, inside[11] = inside[12] = inside[13] = 0;
  auto long_header = base;
  long_header[14] = 100;
  auto huffman = hand_bmp(64, 24, 0, 0, 0, 3).bytes;
  for (const auto& bytes : {far, inside, long_header}) {
    auto img = decode_image_bytes(bytes);
    EXPECT_FALSE(img);
  }
  EXPECT_EQ(
      test::err_text(decode_image_bytes(huffman)),
      "Bmp: malformed data: Format error decoding Bmp: BMP type not supported: unsupported compression");
}

}  // namespace
}  // namespace qv::codecs::tools_crosscheck_test
