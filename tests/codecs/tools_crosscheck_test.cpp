// Cross-checks with independent tools: files we write must satisfy pngcheck and ImageMagick, and files
// ImageMagick writes from pixels made here must decode to those pixels. Skipped when a tool is absent.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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
