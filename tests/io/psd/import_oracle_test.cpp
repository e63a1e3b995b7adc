// Files written by outside tools import with their layers: ImageMagick's layered files in each colour
// mode and depth, and our own files after psd-tools has edited them. Tests skip when a tool is missing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "psd/oracle_tools.hpp"
#include "psd/psd_fixture.hpp"
#include "io/psd/import.hpp"
#include "psd/blocks.hpp"

namespace qv::io::psd_import_oracle_test {
namespace {

namespace fs = std::filesystem;
using psd::test::run;
using psd::test::slurp;
using psd::test::TempDir;

// The tests look for the program at this fixed path and do not search PATH, so an ImageMagick
// installed elsewhere counts as missing.
const char* kConvert = "/usr/bin/convert";

// Reads and imports in one step. A failure is recorded without ending the test and gives an empty
// document, so callers must assert the layer count before they index into it.
ImportedPsd import_bytes(const std::vector<uint8_t>& bytes) {
  auto f = psd::read_psd(psd::test::share(bytes));
  EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().text());
  if (!f) return {};
  auto out = import_psd(*f, {});
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : ImportedPsd{};
}

// sample_pixel fills a buffer that must already hold one float per sample of the surface's format.
// Alpha is the last entry for layer pixels; a mask has a single entry.
std::vector<float> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  std::vector<float> out(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, out);
  return out;
}

TEST(PsdImportOracle, ImageMagickLayeredFilesImportWithNamesPlacesAndPixels) {
  if (!fs::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  struct Case {
    const char* name;
    const char* args;
    raster::ColorMode mode;
    raster::SampleType sample;
    // Left empty for the grey file, which skips the colour comparison there; the places and the
    // alpha are still checked.
    std::vector<float> red;  // the red layer's samples as the document holds them, alpha last
  };
  const std::vector<Case> cases{
      {"rgb.psd",
       "-depth 8 -type TrueColorAlpha",
       raster::ColorMode::Rgb,
       raster::SampleType::U8,
       {1, 0, 0, 1}},
      {"rgb16.psd",
       "-depth 16 -type TrueColorAlpha",
       raster::ColorMode::Rgb,
       raster::SampleType::U16,
       {1, 0, 0, 1}},
      {"gray.psd",
       "-depth 8 -colorspace gray -type GrayscaleAlpha",
       raster::ColorMode::Grayscale,
       raster::SampleType::U8,
       {}},
      {"cmyk.psd",
       "-depth 8 -colorspace cmyk",
       raster::ColorMode::Cmyk,
       raster::SampleType::U8,
       {0, 1, 1, 0, 1}},
      {"rgb.psb",
       "-depth 16 -type TrueColorAlpha",
       raster::ColorMode::Rgb,
       raster::SampleType::U16,
       {1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path / c.name;
    // The blue 16x12 image becomes the merged image, so two layers are expected. Red is 5x4 at
    // +2+3 and covers x 2 to 6, y 3 to 6; white is 6x6 at +8+1 and covers x 8 to 13, y 1 to 6. The
    // configuration path points into the temporary directory, where ImageMagick looks for its
    // settings first.
    run(
        fmt::format("MAGICK_CONFIGURE_PATH={} {} -size 16x12 xc:blue "
                    "\\( -size 5x4 xc:red -set label one -repage +2+3 \\) "
                    "\\( -size 6x6 xc:white -set label two -repage +8+1 \\) {} {}",
                    dir.path.string(), kConvert, c.args, path.string()));
    const auto out = import_bytes(slurp(path));
    const auto& d = out.document;
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.depth, c.sample);
    EXPECT_EQ(d.width, 16u);
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[0].name, "one");
    EXPECT_EQ(d.layers[1].name, "two");
    EXPECT_EQ(d.layers[0].blend, color::BlendMode::Normal);
    EXPECT_FLOAT_EQ(d.layers[0].opacity, 1.0f);
    const auto& one = std::get<raster::Surface>(d.layers[0].content);
    const auto& two = std::get<raster::Surface>(d.layers[1].content);
    if (!c.red.empty()) {
      const auto px = pixel(one, 2, 3);
      // The sizes must match before the loop, which reads c.red at the indices of px. The
      // tolerance of 0.02 leaves room for the tool's own colour conversion, as in the CMYK case.
      ASSERT_EQ(px.size(), c.red.size());
      for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], c.red[i], 0.02) << i;
    }
    EXPECT_EQ(pixel(one, 1, 3).back(), 0.0f);  // left of the layer: transparent
    // (6, 6) is the last pixel of the red layer, 2 + 5 - 1 across and 3 + 4 - 1 down; one step
    // further right is transparent again.
    EXPECT_EQ(pixel(one, 6, 6).back(), 1.0f);
    EXPECT_EQ(pixel(one, 7, 6).back(), 0.0f);
    const auto white = pixel(two, 13, 6);
    // White is no ink in CMYK, so its first sample is 0 there and 1 in the other modes.
    EXPECT_NEAR(white[0], c.mode == raster::ColorMode::Cmyk ? 0.0f : 1.0f, 0.02);
    EXPECT_EQ(white.back(), 1.0f);
  }
}

TEST(PsdImportOracle, OurFilesAsPsdToolsEditsThemImportWithTheEdits) {
  if (!psd::test::has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_edit.py";
  for (const bool psb : {false, true}) {
    SCOPED_TRACE(psb ? "psb" : "psd");
    // A group holding "Inner" (with a user mask) below a top-level "Top".
    psd::PsdFile f;
    f.header.is_psb = psb;
    f.header.width = 20;
    f.header.height = 10;
    f.header.channels = 3;
    f.layer_info = psd::LayerInfo{};
    auto& layers = f.layer_info->layers;
    // Builds an 8-bit raw record whose colour planes differ, so that a swapped channel shows:
    // value 40 gives 40, 41 and 42 for channels 0 to 2, with an opaque plane as channel -1. An
    // empty rectangle gives empty planes, which the folder and divider records use.
    auto record = [&](std::string_view name, psd::PsdRect rect, uint8_t value) {
      psd::LayerRecord r;
      r.rect = rect;
      const size_t n = size_t(rect.width() * rect.height());
      for (int16_t id = -1; id < 3; ++id)
        r.channels.push_back({id, psd::Compression::of(psd::CompressionKind::Raw),
                              psd::PsdBytes(std::vector<uint8_t>(n, id == -1 ? 255 : uint8_t(value + id)))});
      // The name is stored twice, in the record's own field and in a "luni" block.
      r.name = psd::test::text_bytes(name);
      r.blocks.push_back(psd::make_luni_block(name));
      return r;
    };
    // Records run from the bottom of the stack up: the divider (type 3) opens the group, its
    // children follow, and the folder record (type 1) closes it. Another order would build another
    // tree.
    auto divider = record("</Layer group>", {0, 0, 0, 0}, 0);
    divider.blocks.push_back(psd::make_lsct_block(3, std::nullopt, std::nullopt));
    layers.push_back(divider);
    auto inner = record("Inner", {1, 2, 9, 12}, 40);
    psd::LayerMask mask;
    // The rectangle is top, left, bottom, right: 2 x 2 pixels, hence the four zero bytes of
    // channel -2. Everywhere else the mask takes its default colour, 255.
    mask.rect = {1, 2, 3, 4};
    mask.default_color = 255;
    inner.mask = mask;
    inner.channels.push_back(
        {-2, psd::Compression::of(psd::CompressionKind::Raw), psd::PsdBytes(std::vector<uint8_t>(4, 0))});
    layers.push_back(inner);
    auto group = record("Group", {0, 0, 0, 0}, 0);
    group.blocks.push_back(
        psd::make_lsct_block(1, psd::PsdBlendMode::of(color::BlendMode::PassThrough), std::nullopt));
    layers.push_back(group);
    layers.push_back(record("Top", {0, 0, 4, 4}, 100));
    // 20 x 10 pixels in three 8-bit planes are 600 bytes.
    f.merged = {psd::Compression::of(psd::CompressionKind::Raw), psd::PsdBytes(std::vector<uint8_t>(600, 0))};
    const fs::path src = dir.path / (psb ? "ours.psb" : "ours.psd");
    const fs::path dst = dir.path / (psb ? "edited.psb" : "edited.psd");
    psd::test::spill(src, psd::test::written(f));
    // The script reads the first path and writes the second. If it fails, no bytes come back from
    // the second path and the assertion below ends the test before anything is parsed.
    run(fmt::format("{} {} {} {}", psd::test::kPython, script, src.string(), dst.string()));
    const auto bytes = slurp(dst);
    ASSERT_FALSE(bytes.empty());
    const auto out = import_bytes(bytes);
    const auto& d = out.document;
    ASSERT_EQ(d.layers.size(), 2u);
    ASSERT_TRUE(d.layers[0].group());
    EXPECT_EQ(d.layers[0].name, "Group");
    ASSERT_EQ(d.layers[0].group()->children.size(), 1u);
    const auto& edited = d.layers[0].group()->children[0];
    // The new name, the Screen blend mode, the opacity of 128 and the hidden "Top" below come from
    // the script; the records above set none of them.
    EXPECT_EQ(edited.name, "Edited");
    EXPECT_EQ(edited.blend, color::BlendMode::Screen);
    EXPECT_NEAR(edited.opacity, 128 / 255.0f, 1e-6);
    ASSERT_TRUE(edited.mask);
    // (2, 1) is the mask's top left pixel and holds a stored 0; (9, 5) is outside its rectangle
    // and takes the default 255, read as 1.
    EXPECT_EQ(pixel(edited.mask->surface, 2, 1)[0], 0.0f);
    EXPECT_EQ(pixel(edited.mask->surface, 9, 5)[0], 1.0f);
    const auto px = pixel(std::get<raster::Surface>(edited.content), 2, 1);
    // The colour planes must survive the edit unchanged: 40 for channel 0 and 40 + 2 for channel
    // 2.
    EXPECT_NEAR(px[0], 40 / 255.0f, 1e-6);
    EXPECT_NEAR(px[2], 42 / 255.0f, 1e-6);
    EXPECT_EQ(d.layers[1].name, "Top");
    EXPECT_FALSE(d.layers[1].visible);
  }
}

}  // namespace
}  // namespace qv::io::psd_import_oracle_test
