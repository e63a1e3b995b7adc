// Cross-checks of the TIFF, OpenEXR, WebP, GIF, WBMP, TGA, BMP, ICO and HDR codecs with independent
// tools: files we write are read by tiffinfo, exrheader and ImageMagick to the same pixels, and files
// ImageMagick writes from pixels made here decode to those pixels. Skipped when a tool is absent.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codecs/image/convert.hpp"
#include "codecs/web/web_writers.hpp"
#include "test_util.hpp"

namespace qv::codecs::formats_crosscheck_test {
namespace {
namespace fs = std::filesystem;
using C = ImageColorType;
using S = ImageSampleType;
using F = ImageFormat;

const std::string kConvert = "/usr/bin/convert", kTiffinfo = "/usr/bin/tiffinfo", kExrheader = "/usr/bin/exrheader";

class FormatTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_formats_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& b) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Exit status and standard output (with standard error when asked).
  static std::pair<int, std::string> run(const std::string& cmd, bool with_stderr = false) {
    FILE* p = popen((cmd + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return {WEXITSTATUS(pclose(p)), out};
  }
  static bool have(const std::string& tool) { return access(tool.c_str(), X_OK) == 0; }
  // The first frame as 8-bit RGBA, as ImageMagick reads it.
  std::vector<uint8_t> magick_rgba(const std::string& name) const {
    auto [rc, raw] = run(kConvert + " '" + path(name) + "[0]' -depth 8 rgba:-");
    EXPECT_EQ(rc, 0) << name;
    return {raw.begin(), raw.end()};
  }
  fs::path dir_;
};

TEST_F(FormatTools, ToolsReadOurTiffs) {
  if (!have(kTiffinfo) || !have(kConvert)) GTEST_SKIP() << "tiffinfo or ImageMagick not installed";
  const auto rgba = test::pattern_image(301, 37, C::Rgba, S::U8, 6);
  for (auto comp : {TiffCompression::None, TiffCompression::Lzw, TiffCompression::Deflate, TiffCompression::PackBits}) {
    SCOPED_TRACE(int(comp));
    EncodeOptions o;
    o.tiff_compression = comp;
    auto img = rgba;
    img.metadata.text = {{"Description", "cross check"}};
    img.metadata.resolution = std::pair{300.f, 300.f};
    write("a.tif", *encode_image(img, F::Tiff, o));
    auto [rc, info] = run(kTiffinfo + " -D " + path("a.tif"), true);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_NE(info.find("ImageDescription: cross check"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_EQ(magick_rgba("a.tif"), rgba.pixels);
    // 16-bit grey with the predictor, compared through ImageMagick's 16-bit output.
    const auto gray16 = test::pattern_image(45, 19, C::Gray, S::U16, 2);
    write("g.tif", *encode_image(gray16, F::Tiff, o));
    auto [rc16, raw16] = run(kConvert + " " + path("g.tif") + " -depth 16 -endian LSB gray:-");
    EXPECT_EQ(rc16, 0);
    EXPECT_EQ(std::vector<uint8_t>(raw16.begin(), raw16.end()), gray16.pixels);
  }
}

TEST_F(FormatTools, ToolsReadOurExrAndWebP) {
  if (!have(kExrheader) || !have(kConvert)) GTEST_SKIP() << "exrheader or ImageMagick not installed";
  write("a.exr", *encode_image(test::pattern_image(17, 9, C::Rgba, S::F16, 3), F::OpenExr, EncodeOptions{}));
  auto [rc, header] = run(kExrheader + " " + path("a.exr"));
  EXPECT_EQ(rc, 0);
  EXPECT_NE(header.find("zip, multi-scanline blocks"), std::string::npos) << header;
  EXPECT_NE(header.find("A, 16-bit floating-point"), std::string::npos) << header;

  auto rgba = test::pattern_image(31, 7, C::Rgba, S::U8, 5);
  for (size_t i = 3; i < rgba.pixels.size(); i += 4) rgba.pixels[i] |= 1;  // no zero alpha: IM may clear its colour
  write("a.webp", *encode_image(rgba, F::WebP, EncodeOptions{}));
  EXPECT_EQ(magick_rgba("a.webp"), rgba.pixels);
}

TEST_F(FormatTools, ToolsReadOurWebWriters) {
  if (!have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
  std::vector<RgbTriple> pal(200);
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  const auto noise = test::pattern_image(97, 61, C::Gray, S::U8, 4).pixels;
  std::vector<uint8_t> idx(noise.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(noise[i] % 200);
  std::vector<uint8_t> want;
  for (uint8_t i : idx) want.insert(want.end(), {pal[i][0], pal[i][1], pal[i][2], 255});
  for (bool interlaced : {false, true}) {
    write("a.gif", *encode_indexed_gif(97, 61, idx, pal, false, 0, interlaced));
    EXPECT_EQ(magick_rgba("a.gif"), want) << interlaced;
  }
  GifFrame f{idx, pal, false, 0, 4};
  write("anim.gif", *encode_animated_gif(97, 61, std::vector<GifFrame>{f, f, f}, true));
  EXPECT_EQ(run(kConvert + " " + path("anim.gif") + " -format '%n\\n' info:- | head -1").second, "3\n");

  std::vector<uint8_t> bw(13 * 5);
  for (size_t i = 0; i < bw.size(); ++i) bw[i] = uint8_t(i % 3 == 0 ? 255 : 0);
  write("a.wbmp", *encode_wbmp(13, 5, bw));
  auto [rc, grey] = run(kConvert + " wbmp:" + path("a.wbmp") + " -depth 8 gray:-");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::vector<uint8_t>(grey.begin(), grey.end()), bw);

  const auto rgb = test::pattern_image(20, 12, C::Rgb, S::U8, 2).pixels;
  write("a.jpg", *encode_web_jpeg(20, 12, rgb, 85, true, true, std::nullopt, 150.0f, std::nullopt));
  EXPECT_EQ(run(kConvert + " " + path("a.jpg") + " -format '%w %h %x %[interlace]' info:-").second, "20 12 150 JPEG");
}

TEST_F(FormatTools, OurReadersReadToolFiles) {
  if (!have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
  // Few colours so that GIF and ICO keep them exactly; every fourth pixel transparent where kept.
  std::vector<uint8_t> px;
  for (int i = 0; i < 14 * 9; ++i) {
    const uint8_t v = uint8_t((i % 5) * 60);
    px.insert(px.end(), {v, uint8_t(255 - v), uint8_t(40 + i % 3), uint8_t(i % 4 == 0 ? 0 : 255)});
  }
  const auto rgba = test::make_u8(14, 9, C::Rgba, px);
  write("src.pam", *encode_image(rgba, F::Pnm, EncodeOptions{}));
  const auto opaque = convert_image(rgba, C::Rgb, S::U8);
  struct Case {
    std::string target;
    F format;
    bool alpha;
  };
  for (const auto& k : {Case{"a.tif", F::Tiff, true}, Case{"lzw.tif", F::Tiff, true}, Case{"a.tga", F::Tga, true},
                        Case{"a.bmp", F::Bmp, true}, Case{"a.ico", F::Ico, true}, Case{"a.gif", F::Gif, false},
                        Case{"a.exr", F::OpenExr, true}, Case{"a.hdr", F::Hdr, false}}) {
    SCOPED_TRACE(k.target);
    // ImageMagick stores TGA rows top first; without -orient it flags them as bottom first.
    std::string opts = k.target == "lzw.tif" ? " -compress lzw" : k.target == "a.tga" ? " -compress rle -orient TopLeft" : "";
    if (!k.alpha) opts += " -alpha off";
    auto [rc, out] = run(kConvert + " " + path("src.pam") + opts + " " + path(k.target), true);
    ASSERT_EQ(rc, 0) << out;
    auto img = decode_image(k.format, read(k.target), DecodeLimits{});
    ASSERT_TRUE(img) << test::err_text(img);
    ASSERT_EQ(img->width, 14u);
    ASSERT_EQ(img->height, 9u);
    // ImageMagick's GIF writer requantises; there the reference is its own reading of the file.
    const DecodedImage magick = k.format == F::Gif ? test::make_u8(14, 9, C::Rgba, magick_rgba(k.target)) : DecodedImage{};
    const auto& want = k.format == F::Gif ? magick : k.alpha ? rgba : opaque;
    const auto got = samples_to_f32(convert_image(*img, want.color_type, S::F32));
    const auto ref = samples_to_f32(convert_image(want, want.color_type, S::F32));
    ASSERT_EQ(got.size(), ref.size());
    // Float formats go through ImageMagick's own quantisation; the rest must be exact.
    const float tol = k.format == F::OpenExr || k.format == F::Hdr ? 0.02f : 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
      if (want.color_type == C::Rgba && ref[i - i % 4 + 3] == 0) continue;  // colour under zero alpha is not kept by every tool
      ASSERT_NEAR(got[i], ref[i], tol) << i;
    }
  }
}

}  // namespace
}  // namespace qv::codecs::formats_crosscheck_test
