// Cross-checks with outside tools when they are installed: psd-tools reads the files we write, and
// ImageMagick 6 writes layered files that we read and write back unchanged.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "oracle_tools.hpp"
#include "psd_fixture.hpp"

namespace qv::psd::oracle_test {
namespace {

namespace fs = std::filesystem;

const char* kConvert = "/usr/bin/convert";
using test::has_psd_tools;
using test::hex;
using test::kPython;
using test::run;
using test::slurp;
using test::spill;
using test::TempDir;

// What psd-tools should report for a file: the dump script's lines.
std::string expected_dump(const PsdFile& f) {
  // The result is compared with the script's output as one string, so field order, spaces and line
  // ends must match the script exactly.
  std::string s;
  const bool psb = f.header.is_psb;
  for (const auto& layer : f.layer_info->layers) {
    // The layer's own name is the fallback; a "luni" block replaces it below with its Unicode
    // text.
    std::string name(layer.name.span().begin(), layer.name.span().end());
    for (const auto& b : layer.blocks)
      if (b.key == os_type("luni")) {
        PsdCursor c{b.data.span(), 0, nullptr};
        name = unicode_into_text(*read_unicode_string(c));
      }
    // The rectangle is printed left, top, right, bottom, while PsdRect lists its values top, left,
    // bottom, right.
    s += fmt::format("layer {} {} {} {} {} {} {}\n", name, layer.rect.left, layer.rect.top, layer.rect.right,
                     layer.rect.bottom, layer.opacity,
                     std::string(layer.blend_mode.key.begin(), layer.blend_mode.key.end()));
    // Channels are compared as decoded samples, so the compression chosen for the file does not
    // affect the dump.
    for (const auto& ch : layer.channels)
      s += fmt::format("channel {} {}\n", ch.id,
                       hex(*decode_layer_channel(layer, ch.id, f.header.depth, psb)));
  }
  // The merged image is decoded in one call covering all the header's channels, unlike layer
  // channels, which are decoded one by one.
  const ChannelLayout merged{f.header.channels, f.header.width, f.header.height, f.header.depth, psb};
  s += "merged " + hex(*decode_channel_data(f.merged.compression, f.merged.data.span(), merged)) + "\n";
  return s;
}

TEST(PsdOracle, PsdToolsReadsWhatWeWrite) {
  if (!has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/psd/data/psd_tools_dump.py";
  for (bool psb : {false, true})
    for (uint16_t depth : {8, 16}) {
      // Built afresh for each combination, because the layer removed below must not carry over to
      // the next.
      PsdFile f = test::layered_file(psb, depth);
      // psd-tools knows only the document's blend keys and group dividers that open a group.
      f.layer_info->layers.pop_back();
      const fs::path path = dir.path / fmt::format("ours_{}_{}.{}", psb, depth, psb ? "psb" : "psd");
      spill(path, test::written(f));
      // run() drops standard error and ignores the exit status, so a script that fails shows up
      // here as missing or short output.
      EXPECT_EQ(run(fmt::format("{} {} {}", kPython, script, path.string())), expected_dump(f))
          << (psb ? "psb " : "psd ") << depth;
    }
}

TEST(PsdOracle, ImageMagickLayeredFilesReadAndRewriteUnchanged) {
  if (!fs::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  // Each case pairs the ImageMagick arguments with the mode, depth and file kind the header must
  // then report.
  struct Case {
    const char* name;
    const char* args;
    PsdColorModeKind mode;
    uint16_t depth;
    bool psb;
  } cases[] = {
      {"rgb.psd", "-depth 8 -type TrueColorAlpha", PsdColorModeKind::Rgb, 8, false},
      {"rgb16.psd", "-depth 16 -type TrueColorAlpha", PsdColorModeKind::Rgb, 16, false},
      {"gray.psd", "-depth 8 -colorspace gray -type GrayscaleAlpha", PsdColorModeKind::Grayscale, 8, false},
      {"cmyk.psd", "-depth 8 -colorspace cmyk", PsdColorModeKind::Cmyk, 8, false},
      {"rgb.psb", "-depth 16 -type TrueColorAlpha", PsdColorModeKind::Rgb, 16, true},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path / c.name;
    // The first image, 16x12 blue, supplies the canvas and merged picture; the two labelled images
    // become the layers. The command's result is not looked at here: if it writes no file, slurp
    // returns no bytes and the next assertion stops the test.
    run(
        fmt::format("MAGICK_CONFIGURE_PATH={} {} -size 16x12 xc:blue "
                    "\\( -size 5x4 xc:red -set label one -repage +2+3 \\) "
                    "\\( -size 6x6 xc:white -set label two -repage +8+1 \\) {} {}",
                    dir.path.string(), kConvert, c.args, path.string()));
    const auto bytes = slurp(path);
    ASSERT_FALSE(bytes.empty()) << c.name;
    auto f = read_psd(test::share(bytes));
    // A failed ASSERT leaves the whole test, so later cases do not run; TempDir still cleans up on
    // the way out.
    ASSERT_TRUE(f.has_value()) << c.name << ": " << f.error().text();
    EXPECT_EQ(f->header.color_mode.kind, c.mode) << c.name;
    EXPECT_EQ(f->header.depth, c.depth) << c.name;
    EXPECT_EQ(f->header.is_psb, c.psb) << c.name;
    EXPECT_EQ(f->header.width, 16u);
    ASSERT_TRUE(f->layer_info.has_value()) << c.name;
    const auto& layers = f->layer_info->layers;
    ASSERT_EQ(layers.size(), 2u) << c.name;
    const std::string one(layers[0].name.span().begin(), layers[0].name.span().end());
    EXPECT_EQ(one, "one");
    // Offsets are given as +x+y but rectangles start with top: 5x4 at +2+3 spans rows 3 to 7 and
    // columns 2 to 7. Likewise 6x6 at +8+1 gives {1, 8, 7, 14}.
    EXPECT_EQ(layers[0].rect, (PsdRect{3, 2, 7, 7})) << c.name;
    EXPECT_EQ(layers[1].rect, (PsdRect{1, 8, 7, 14})) << c.name;
    EXPECT_EQ(layers[0].opacity, 255);
    // The red layer: its first channel is full and, in RGB, its second empty; alpha is opaque.
    const uint16_t bytes_per = std::max<uint16_t>(c.depth / 8, 1);
    // The expected size is 20 samples, so 20 bytes at depth 8 and 40 at depth 16. Channels that
    // are neither full nor empty, such as the grey one, are checked for size alone.
    for (const auto& ch : layers[0].channels) {
      auto raw = decode_layer_channel(layers[0], ch.id, c.depth, c.psb);
      ASSERT_TRUE(raw.has_value()) << c.name << " channel " << ch.id << ": " << raw.error().text();
      EXPECT_EQ(raw->size(), 5u * 4u * bytes_per);
      // Id -1 is the transparency channel. CMYK samples are stored inverted, so red, which has no
      // cyan ink, fills channel 0 with 0xFF just as it does in RGB.
      const bool full = ch.id == -1 || (c.mode == PsdColorModeKind::Rgb && ch.id == 0) ||
                        (c.mode == PsdColorModeKind::Cmyk && ch.id == 0);
      const bool empty = c.mode == PsdColorModeKind::Rgb && ch.id == 1;
      if (full) {
        // Comparing bytes works at both depths, since a full 16-bit sample is 0xFF twice.
        EXPECT_EQ(*raw, std::vector<uint8_t>(raw->size(), 0xFF)) << c.name << " channel " << ch.id;
      }
      if (empty) {
        EXPECT_EQ(*raw, std::vector<uint8_t>(raw->size(), 0)) << c.name << " channel " << ch.id;
      }
    }
    auto again = write_psd(*f);
    ASSERT_TRUE(again.has_value());
    // Whole-file equality also covers parts the checks above do not look at, such as resources and
    // the compressed form of each channel.
    EXPECT_EQ(*again, bytes) << c.name;
  }
}

}  // namespace
}  // namespace qv::psd::oracle_test
