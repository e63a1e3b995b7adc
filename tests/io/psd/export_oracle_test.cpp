// Our saves read by outside tools when they are installed: psd-tools sees the same tree, names, modes,
// opacity, fill, visibility, clipping, masks and pixels, and the stored composite within one level of
// ours; ImageMagick reads every layer and the merged image of random documents.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "doc/text_content.hpp"
#include "io/open_save.hpp"
#include "io/psd/export.hpp"
#include "io/psd/planes.hpp"
#include "psd/compression.hpp"
#include "psd/oracle_tools.hpp"
#include "psd/records.hpp"

namespace qv::io::psd_export_oracle_test {
namespace {

namespace fs = std::filesystem;
using psd::test::has_psd_tools;
using psd::test::kPython;
using psd::test::run;
using psd::test::spill;
using psd::test::TempDir;
using raster::ColorMode;
using raster::SampleType;

struct Spec {
  ColorMode mode;
  SampleType depth;
  bool psb;
};

std::vector<float> colour_for(ColorMode mode, size_t i) {
  const float a = float((i * 37) % 256) / 255.0f, b = float((i * 91 + 40) % 256) / 255.0f;
  switch (mode) {
    case ColorMode::Grayscale:
      return {a, 1};
    case ColorMode::Cmyk:
      return {a, b, 0, 0, 1};
    default:
      return {a, b, 1, 1};
  }
}

// Nested groups, one layer per blend mode a pixel layer can have, with opacity, fill, hidden,
// clipped and masked layers among them.
doc::Document sample_document(const Spec& s) {
  auto d = doc::new_document("oracle", 64, 48, s.mode, s.depth);
  const auto fmt = doc::layer_pixel_format(d);
  std::vector<doc::Layer> layers;
  for (size_t i = 1; i < color::kBlendModeCount; ++i) {
    auto surface = raster::new_surface(fmt);
    const geom::Rect r{int32_t(i), int32_t(i % 7), int32_t(i + 5), int32_t(i % 7 + 3)};
    EXPECT_TRUE(raster::fill_region(surface, r, colour_for(s.mode, i)));
    auto l = doc::new_layer(fmt::format("m{}", i), std::move(surface));
    l.blend = color::BlendMode(i);
    l.opacity = float(i) / 30.0f;
    l.fill_opacity = i % 3 ? 1.0f : 0.6f;
    l.visible = i % 5 != 0;
    l.clipped = i % 4 == 0;
    if (i % 6 == 0) {
      l.mask = doc::new_white_mask();
      EXPECT_TRUE(raster::fill_region(l.mask->surface, {0, 0, 3, 2}, std::vector<float>{0.0f}));
    }
    layers.push_back(std::move(l));
  }
  // Bottom: a few layers alone; then groups of the rest, one group inside another.
  doc::GroupContent inner;
  inner.children.assign(std::make_move_iterator(layers.begin() + 20), std::make_move_iterator(layers.end()));
  doc::GroupContent outer;
  outer.children.assign(std::make_move_iterator(layers.begin() + 10), std::make_move_iterator(layers.begin() + 20));
  auto inner_layer = doc::new_layer("inner", std::move(inner));
  inner_layer.blend = color::BlendMode::Screen;
  inner_layer.opacity = 0.5f;
  outer.children.push_back(std::move(inner_layer));
  outer.expanded = false;
  d.layers.assign(std::make_move_iterator(layers.begin()), std::make_move_iterator(layers.begin() + 10));
  d.layers.push_back(doc::new_layer("outer", std::move(outer)));
  return d;
}

uint8_t byte_of(float v) { return uint8_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 255.0)); }

std::string rect_text(const geom::Rect& r) { return fmt::format("{},{},{},{}", r.x0, r.y0, r.x1, r.y1); }

void expected_lines(std::span<const doc::Layer> layers, int depth, ColorMode mode, std::string& out) {
  for (const auto& l : layers) {
    const auto key = psd::PsdBlendMode::of(l.blend).key;
    std::string bbox = "-", mask = "-", pixels = "-";
    if (const auto* s = std::get_if<raster::Surface>(&l.content)) {
      const auto r = raster::surface_content_bounds(*s);
      bbox = rect_text(r);
      auto values = raster::read_region(*s, r);
      pixels.clear();
      for (size_t j = 0; j < values->size(); ++j) {
        float v = (*values)[j];
        const size_t spp = raster::samples_per_pixel(s->format);
        // psd-tools hands CMYK inks out as stored (inverted); alpha as it is.
        if (mode == ColorMode::Cmyk && j % spp != spp - 1) v = 1.0f - v;
        pixels += fmt::format("{:02x}", byte_of(v));
      }
    }
    if (l.mask) mask = rect_text(raster::surface_content_bounds(l.mask->surface));
    out += fmt::format("{} {} {} {} {} {} {} {} {} {} {}\n", depth, l.is_group() ? "group" : "pixel", l.name,
                       std::string(key.begin(), key.end()), byte_of(l.opacity), byte_of(l.fill_opacity),
                       int(l.visible), int(l.clipped), bbox, mask, pixels);
    if (const auto* g = l.group()) expected_lines(g->children, depth + 1, mode, out);
  }
}

fs::path save(const doc::Document& d, bool psb, const fs::path& dir, const std::string& stem) {
  const auto out = export_psd(d, psb, 0);
  auto bytes = psd::write_psd(out.file);
  EXPECT_TRUE(bytes);
  const fs::path path = dir / (stem + (out.file.header.is_psb ? ".psb" : ".psd"));
  spill(path, *bytes);
  return path;
}

const Spec kSpecs[] = {
    {ColorMode::Rgb, SampleType::U8, false},       {ColorMode::Rgb, SampleType::U16, false},
    {ColorMode::Grayscale, SampleType::U8, false}, {ColorMode::Grayscale, SampleType::U16, false},
    {ColorMode::Cmyk, SampleType::U8, false},      {ColorMode::Cmyk, SampleType::U16, false},
    {ColorMode::Rgb, SampleType::U8, true},        {ColorMode::Rgb, SampleType::U16, true},
};

// Our composite as psd-tools hands out the stored composite: colour samples quantised to 8 bits and
// interleaved, over white, CMYK inks as stored (inverted).
std::vector<uint8_t> composite_bytes(const doc::Document& d) {
  const auto format = doc::layer_pixel_format(d);
  const auto merged = merged_image_planes(d, format, false, true);
  const size_t colours = raster::channel_count(format.mode), wide = format.sample == SampleType::U16 ? 2 : 1;
  const size_t pixels = size_t(d.width) * d.height;
  std::vector<uint8_t> out(pixels * colours);
  for (size_t c = 0; c < colours; ++c)
    for (size_t j = 0; j < pixels; ++j) {
      const uint8_t* p = merged.planes.data() + (c * pixels + j) * wide;
      uint8_t v = wide == 2 ? uint8_t(std::lround((p[0] << 8 | p[1]) / 257.0)) : p[0];
      if (d.mode == ColorMode::Cmyk) v = uint8_t(255 - v);
      out[j * colours + c] = v;
    }
  return out;
}

std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(PsdExportOracle, PsdToolsReadsOurTreeAndPixels) {
  if (!has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_tree.py";
  for (const auto& s : kSpecs) {
    const std::string stem = fmt::format("tree_{}_{}_{}", int(s.mode), int(s.depth), s.psb);
    SCOPED_TRACE(stem);
    const auto d = sample_document(s);
    std::string want;
    expected_lines(d.layers, 0, s.mode, want);
    const std::string got = run(fmt::format("{} {} {}", kPython, script, save(d, s.psb, dir.path, stem).string()));
    const size_t merged_at = got.rfind("merged ");
    ASSERT_NE(merged_at, std::string::npos) << got;
    EXPECT_EQ(got.substr(0, merged_at), want);
    // The stored composite is ours within one level.
    std::string_view hex(got);
    hex = hex.substr(merged_at + 7);
    if (!hex.empty() && hex.back() == '\n') hex.remove_suffix(1);
    const auto theirs = from_hex(hex);
    const auto ours = composite_bytes(d);
    ASSERT_EQ(theirs.size(), ours.size());
    size_t off = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      off += std::abs(int(theirs[i]) - int(ours[i])) > 1;
      if (std::abs(int(theirs[i]) - int(ours[i])) > 1 && off <= 4)
        ADD_FAILURE() << "sample " << i << ": psd-tools " << int(theirs[i]) << ", ours " << int(ours[i]);
    }
    EXPECT_EQ(off, 0u);
  }
}

TEST(PsdExportOracle, LabLayersKeepTheirTreeInPsdTools) {
  if (!has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_tree.py";
  for (auto depth : {SampleType::U8, SampleType::U16}) {
    const auto d = sample_document({ColorMode::Lab, depth, false});
    std::string want;
    expected_lines(d.layers, 0, ColorMode::Rgb, want);
    // psd-tools converts Lab samples on the way out; only the tree is compared.
    auto strip = [](const std::string& text) {
      std::string out;
      size_t at = 0;
      while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        out += line.substr(0, line.rfind(' ')) + "\n";
        at = end + 1;
      }
      return out;
    };
    const std::string got = run(fmt::format("{} {} {}", kPython, script, save(d, false, dir.path, "lab").string()));
    EXPECT_EQ(strip(got.substr(0, got.rfind("merged "))), strip(want));
  }
}

TEST(PsdExportOracle, ImageMagickReadsEveryLayer) {
  const char* identify = "/usr/bin/identify";
  if (!fs::exists(identify)) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  for (const auto& s : kSpecs) {
    if (s.psb) continue;  // ImageMagick 6 reads PSB layers only partly
    const std::string stem = fmt::format("im_{}_{}", int(s.mode), int(s.depth));
    SCOPED_TRACE(stem);
    const auto d = sample_document(s);
    const auto path = save(d, false, dir.path, stem);
    const auto lines = run(fmt::format("{} -format '%[label]|%w|%h\\n' {}", identify, path.string()));
    std::vector<std::string> want{"|64|48"};
    const auto add = [&](const auto& self, std::span<const doc::Layer> layers) -> void {
      for (const auto& l : layers) {
        if (const auto* g = l.group()) {
          self(self, g->children);
          continue;
        }
        const auto r = raster::surface_content_bounds(std::get<raster::Surface>(l.content));
        want.push_back(fmt::format("{}|{}|{}", l.name, r.width(), r.height()));
      }
    };
    add(add, d.layers);
    std::vector<std::string> got;
    for (size_t at = 0; at < lines.size();) {
      const size_t end = lines.find('\n', at);
      got.push_back(lines.substr(at, end - at));
      at = end + 1;
    }
    // ImageMagick lists the composite first, then the layers with pixels; group records it skips.
    std::erase_if(got, [](const std::string& g) { return g.starts_with("</Layer group>") || g.starts_with("inner|") || g.starts_with("outer|"); });
    EXPECT_EQ(got, want);
  }
}

// psd-tools walks the global blocks of 16- and 32-bit files at four-byte steps: every layer of ours is
// there whatever length the layer records add up to, and a Curves layer carries its marker block.
TEST(PsdExportOracle, PsdToolsReadsEveryLayerOfDeepFilesAndTheCurvesMarker) {
  if (!has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_blocks.py";
  for (const auto depth : {SampleType::U16, SampleType::F32})
    for (const size_t count : {1u, 2u, 3u, 4u, 5u, 6u}) {
      SCOPED_TRACE(fmt::format("{} {}", int(depth), count));
      auto d = doc::new_document("deep", 5, 4, ColorMode::Rgb, depth);
      // A document pattern puts a global block after the layers' block.
      doc::Pattern pattern{"pat-1", "Dots", 2, 2, raster::new_surface(doc::layer_pixel_format(d))};
      EXPECT_TRUE(raster::fill_region(pattern.surface, {0, 0, 2, 2}, std::vector<float>{0.3f, 0.6f, 0.9f, 1.0f}));
      d.patterns.push_back(std::move(pattern));
      std::string want;
      for (size_t i = 0; i < count; ++i) {
        auto s = raster::new_surface(doc::layer_pixel_format(d));
        // Pixels of every layer different, so the channel data add up to every remainder of four.
        for (int32_t x = 0; x <= int32_t(i % 5); ++x)
          for (int32_t y = 0; y < 1 + int32_t(i % 3); ++y)
            raster::write_pixel(s, x, y, std::vector<float>{0.1f * float(x + i), 0.37f * float(y), 0.05f * float(i * i), 1.0f});
        const std::string name(i + 1, char('a' + i));
        d.layers.push_back(doc::new_layer(name, std::move(s)));
        want += name + "\n";
      }
      doc::Curves curves;
      curves.master = {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}};
      d.layers.push_back(doc::new_layer("Curves", doc::Adjustment(curves)));
      want += "Curves curves 4 4 1\n";
      want += depth == SampleType::U16 ? "global Lr16\n" : "global Lr32\n";
      want += "global " + std::string(depth == SampleType::U16 ? "Pat2" : "Pat3") + "\n";
      const std::string stem = fmt::format("deep_{}_{}", int(depth), count);
      EXPECT_EQ(run(fmt::format("{} {} {} 2>&1", kPython, script, save(d, false, dir.path, stem).string())), want);
    }
}

// The type layer block as psd-tools reads it: the text with its paragraph break, each run's length in
// UTF-16 units (the é is two bytes of ours and one unit of theirs), font, size and colour, and the
// layer's transform.
TEST(PsdExportOracle, PsdToolsReadsOurTypeLayers) {
  if (!has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir;
  auto d = doc::new_document("type", 120, 80, ColorMode::Rgb, SampleType::U8);
  doc::TextContent text;
  text.text = "Héllo\rWorld";
  text.transform = geom::Affine::translate(10, 30);
  doc::CharStyle first;
  first.font_family = "Inter";
  first.postscript_name = "Inter-Regular";
  first.size_pt = 24;
  first.color = {ColorMode::Rgb, {1, 0, 0, 0}, 1};
  doc::CharStyle second = first;
  second.postscript_name = "Inter-Bold";
  second.weight = 700;
  second.size_pt = 12.5f;
  second.color = {ColorMode::Rgb, {0, 0, 1, 0}, 1};
  text.runs = {{7, first}, {5, second}};
  doc::sync_text_base_style(text);
  d.layers.push_back(doc::new_layer("Greeting", std::move(text)));
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_text.py";
  const std::string got = run(fmt::format("{} {} {} 2>&1", kPython, script, save(d, false, dir.path, "type").string()));
  EXPECT_EQ(got, "type Greeting 'Héllo\\rWorld'\n"
                 "run 6 Inter-Regular 24 1.000 1.000 0.000 0.000\n"
                 "run 6 Inter-Bold 12.5 1.000 0.000 0.000 1.000\n"
                 "transform 1 0 0 1 10 30\n");
}

// Random layered documents, opaque and translucent: the merged image we store is the layers' composite
// worked out here the way an outside reader composites the layers (normal blending of the stored
// samples; RGB matted over white, Grayscale as it is), within two levels in every mode and depth, and
// psd-tools and ImageMagick read the composite from it, the matte taken out.
constexpr int32_t kRandomWidth = 40, kRandomHeight = 30;

// A document of two to four layers of rectangles at random opacities and alphas, over an opaque
// background or none, with the expected merged image per pixel and colour channel, 0..1: the layers
// composited with normal blending and the result matted over white, as the format stores it.
struct RandomDocument {
  doc::Document document;
  std::vector<float> expected;  // as stored: matted where merged_colour_is_matted says so
  std::vector<float> straight;  // as a reader hands it out, the matte taken out
};

RandomDocument random_document(std::mt19937& rng, ColorMode mode, SampleType depth, bool background) {
  RandomDocument out{doc::new_document("random", kRandomWidth, kRandomHeight, mode, depth), {}, {}};
  doc::Document& d = out.document;
  const auto format = doc::layer_pixel_format(d);
  const size_t colours = raster::channel_count(mode);
  const size_t pixels = size_t(kRandomWidth) * kRandomHeight;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Samples on the 8-bit grid, so the expected composite needs no rounding of its inputs.
  const auto sample = [&] { return std::round(unit(rng) * 255.0f) / 255.0f; };
  // The composite so far, not premultiplied, and its alpha.
  std::vector<float> colour_of(pixels * colours, 0.0f), alpha_of(pixels, 0.0f);
  std::vector<float> colour(colours + 1, 1.0f);
  const auto paint = [&](const geom::Rect& r, float coverage) {
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        const size_t j = size_t(y) * kRandomWidth + size_t(x);
        const float a = alpha_of[j], b = coverage * colour[colours];
        const float after = a + b * (1.0f - a);
        for (size_t c = 0; c < colours; ++c) {
          float& v = colour_of[j * colours + c];
          v = after > 0 ? (v * a * (1.0f - b) + colour[c] * b) / after : 0.0f;
        }
        alpha_of[j] = after;
      }
  };
  if (background) {
    for (float& c : std::span(colour).first(colours)) c = sample();
    colour[colours] = 1.0f;
    raster::Surface s = raster::new_surface(format);
    EXPECT_TRUE(raster::fill_region(s, {0, 0, kRandomWidth, kRandomHeight}, colour));
    paint({0, 0, kRandomWidth, kRandomHeight}, 1.0f);
    d.layers.push_back(doc::new_layer("Background", std::move(s)));
  }
  const int layers = std::uniform_int_distribution<int>(2, 4)(rng);
  for (int i = 0; i < layers; ++i) {
    raster::Surface s = raster::new_surface(format);
    for (float& c : colour) c = sample();
    if (i % 2 == 0) colour[colours] = 1.0f;
    const int32_t x0 = std::uniform_int_distribution<int32_t>(0, kRandomWidth - 2)(rng);
    const int32_t y0 = std::uniform_int_distribution<int32_t>(0, kRandomHeight - 2)(rng);
    const int32_t x1 = std::uniform_int_distribution<int32_t>(x0 + 1, kRandomWidth)(rng);
    const int32_t y1 = std::uniform_int_distribution<int32_t>(y0 + 1, kRandomHeight)(rng);
    EXPECT_TRUE(raster::fill_region(s, {x0, y0, x1, y1}, colour));
    doc::Layer l = doc::new_layer(fmt::format("L{}", i), std::move(s));
    l.opacity = std::round((0.3f + 0.7f * unit(rng)) * 255.0f) / 255.0f;
    paint({x0, y0, x1, y1}, l.opacity);
    d.layers.push_back(std::move(l));
  }
  out.expected.resize(pixels * colours);
  for (size_t j = 0; j < pixels; ++j)
    for (size_t c = 0; c < colours; ++c)
      out.expected[j * colours + c] = merged_colour_is_matted(mode)
                                          ? colour_of[j * colours + c] * alpha_of[j] + (1.0f - alpha_of[j])
                                          : colour_of[j * colours + c];
  // Where nothing covers a pixel its colour is undefined; readers give what is stored there.
  out.straight = colour_of;
  for (size_t j = 0; j < pixels; ++j)
    if (alpha_of[j] == 0)
      for (size_t c = 0; c < colours; ++c) out.straight[j * colours + c] = out.expected[j * colours + c];
  return out;
}

// The largest and the mean difference, in 8-bit levels, of `got` (8-bit, interleaved) from `want`.
std::pair<int, double> difference(std::span<const uint8_t> got, std::span<const float> want) {
  int most = 0;
  double sum = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const int d = std::abs(int(got[i]) - int(std::lround(want[i] * 255.0f)));
    most = std::max(most, d);
    sum += d;
  }
  return {most, want.empty() ? 0.0 : sum / double(want.size())};
}

TEST(PsdExportOracle, RandomDocumentsStoreTheLayersCompositeAsTheirMergedImage) {
  std::mt19937 rng(80);
  const bool magick = fs::exists("/usr/bin/convert"), psd_tools = has_psd_tools();
  TempDir dir;
  // psd-tools' reading of the merged image: its colour channels, 8-bit, interleaved, as hex.
  const fs::path script = dir.path / "merged.py";
  std::ofstream(script) << "import sys, numpy\n"
                           "from psd_tools import PSDImage\n"
                           "image = PSDImage.open(sys.argv[1])\n"
                           "merged = image.numpy()\n"
                           "colours = 1 if image.color_mode.name == 'GRAYSCALE' else 3\n"
                           "sys.stdout.write(bytes(numpy.rint(merged[:, :, :colours] * 255)"
                           ".astype(numpy.uint8).reshape(-1)).hex())\n";
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Grayscale})
    for (const SampleType depth : {SampleType::U8, SampleType::U16})
      for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(fmt::format("mode {} depth {} round {}", int(mode), int(depth), round));
        const RandomDocument r = random_document(rng, mode, depth, round % 2 == 0);
        auto saved = save_document(r.document, "random.psd");
        ASSERT_TRUE(saved) << saved.error().text();
        // The merged image as the file holds it, colour planes only, as 8-bit interleaved samples.
        auto file = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(saved->bytes));
        ASSERT_TRUE(file) << file.error().text();
        const psd::ChannelLayout layout{file->header.channels, file->header.width, file->header.height,
                                        file->header.depth, file->header.is_psb};
        auto planes = psd::decode_channel_data(file->merged.compression, file->merged.data.span(), layout);
        ASSERT_TRUE(planes) << planes.error().text();
        const size_t colours = raster::channel_count(mode), pixels = size_t(kRandomWidth) * kRandomHeight;
        const size_t wide = depth == SampleType::U16 ? 2 : 1;
        std::vector<uint8_t> stored(pixels * colours);
        for (size_t c = 0; c < colours; ++c)
          for (size_t j = 0; j < pixels; ++j) {
            const uint8_t* p = planes->data() + (c * pixels + j) * wide;
            stored[j * colours + c] = wide == 2 ? uint8_t(std::lround((p[0] << 8 | p[1]) / 257.0)) : p[0];
          }
        const auto [most, mean] = difference(stored, r.expected);
        EXPECT_LE(most, 2) << "mean " << mean;
        auto reopened = open_document("random.psd", std::span<const uint8_t>(saved->bytes));
        ASSERT_TRUE(reopened) << reopened.error().text();
        EXPECT_EQ(reopened->document.layers.size(), r.document.layers.size());
        // The outside readers hand out the merged image's colour with the matte taken out. Taking it
        // out of 8-bit samples of a faint pixel magnifies their rounding, so the readings are judged by
        // their mean: a matte left in or put where it does not belong moves it by tens of levels.
        constexpr double kReaderMeanLevels = 0.5;
        const fs::path path = dir.path / "random.psd";
        spill(path, saved->bytes);
        if (magick) {
          const std::string map = mode == ColorMode::Grayscale ? "gray" : "rgb";
          const std::string raw =
              run(fmt::format("/usr/bin/convert '{}[0]' -depth 8 {}:-", path.string(), map));
          ASSERT_EQ(raw.size(), r.straight.size()) << "ImageMagick read " << raw.size() << " bytes";
          const auto [im_most, im_mean] =
              difference(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()), r.straight);
          EXPECT_LE(im_mean, kReaderMeanLevels)
              << "ImageMagick's reading of the merged image, most " << im_most;
        }
        if (psd_tools) {
          const auto theirs = from_hex(run(fmt::format("{} {} {}", kPython, script.string(), path.string())));
          ASSERT_EQ(theirs.size(), r.straight.size()) << "psd-tools read " << theirs.size() << " samples";
          const auto [pt_most, pt_mean] = difference(theirs, r.straight);
          EXPECT_LE(pt_mean, kReaderMeanLevels) << "psd-tools' reading of the merged image, most " << pt_most;
        }
      }
}

}  // namespace
}  // namespace qv::io::psd_export_oracle_test
