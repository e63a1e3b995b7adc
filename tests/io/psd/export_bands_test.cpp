// The banded PSD writer against the in-memory one: the same bytes for every mode, depth and layout, a
// failed write that leaves the saved file as it was, and refusals by estimate before any work.
#include "io/psd/export_stream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/memory.hpp"
#include "doc/effects.hpp"
#include "format/temp_folder.hpp"
#include "io/open_save.hpp"
#include "io/psd/size_estimate.hpp"
#include "psd/output.hpp"
#include "psd/records.hpp"

namespace qv::io::psd_bands_test {
namespace {

namespace fs = std::filesystem;
using raster::ColorMode;
using raster::SampleType;

// Samples in 0..1 for every channel of `format` over `rect`, alpha (the last) from `alpha`.
doc::Layer noise_layer(raster::PixelFormat format, std::string name, geom::Rect rect, uint32_t seed,
                       std::function<float(std::mt19937&)> alpha, bool runs = true) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto s = raster::new_surface(format);
  const size_t n = raster::samples_per_pixel(format);
  std::vector<float> px(n);
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      // Runs of one colour beside noise, so RLE codes both kinds of packet.
      const bool flat = runs && (x / 7 + y / 5) % 3 == 0;
      for (size_t c = 0; c + 1 < n; ++c) px[c] = flat ? 0.25f * float(c) : unit(rng);
      px[n - 1] = alpha(rng);
      EXPECT_TRUE(raster::fill_region(s, {x, y, x + 1, y + 1}, px));
    }
  return doc::new_layer(std::move(name), std::move(s));
}

struct Layout {
  const char* name;
  // Alpha of the pixel layers: opaque, translucent, or translucent only below what the depth shows.
  std::function<float(std::mt19937&)> alpha;
  bool extras;      // alpha channels and a quick mask
  int32_t width;    // wider than the canvas: PSD rows then too long for RLE counts fall back to raw
};

doc::Document document_of(ColorMode mode, SampleType depth, const Layout& layout) {
  auto d = doc::new_document("t", 61, 37, mode, depth);
  const auto format = doc::layer_pixel_format(d);
  d.layers.push_back(noise_layer(format, "base", {-3, -2, layout.width, 30}, 1, layout.alpha));
  auto masked = noise_layer(format, "masked", {10, 4, 50, 36}, 2, layout.alpha);
  masked.mask = doc::new_white_mask();
  EXPECT_TRUE(raster::fill_region(masked.mask->surface, {12, 6, 40, 20}, std::vector<float>{0.3f}));
  masked.effects.items.push_back(doc::DropShadow{});
  d.layers.push_back(std::move(masked));
  doc::GroupContent g;
  g.children.push_back(noise_layer(format, "inside", {0, 0, 20, 20}, 3, layout.alpha));
  g.children.back().blend = color::BlendMode::Multiply;
  d.layers.push_back(doc::new_layer("group", std::move(g)));
  vector::Fill fill = vector::Fill::Solid{color::Color{ColorMode::Rgb, {0.2f, 0.6f, 0.9f, 0}, 1.0f}};
  d.layers.push_back(doc::new_layer("fill", fill));
  d.layers.back().opacity = 0.4f;
  if (layout.extras) {
    auto channel = raster::new_surface({ColorMode::Grayscale, depth, false});
    EXPECT_TRUE(raster::fill_region(channel, {5, 5, 30, 30}, std::vector<float>{0.7f}));
    d.channels.push_back({"spot", channel});
    d.quick_mask = doc::Channel{"Quick Mask", channel};
  }
  return d;
}

std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The banded writer's bytes through a file output whose buffer is smaller than a record, so lengths
// and row counts are patched both in the buffer and in the file.
std::vector<uint8_t> banded_bytes(const doc::Document& d, bool psb, const fs::path& folder) {
  auto exported = export_psd_by_bands(d, psb, folder);
  EXPECT_TRUE(exported) << (exported ? "" : exported.error());
  if (!exported) return {};
  const fs::path file = folder / "out.psd";
  std::FILE* f = std::fopen(file.c_str(), "w+b");
  psd::PsdFileOutput out(::fileno(f), 4096);
  auto ok = psd::write_psd_to(exported->file, out, *exported->pixels);
  if (ok) ok = out.flush();
  std::fclose(f);
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().text());
  return read_all(file);
}

TEST(PsdBands, SameBytesAsTheInMemoryWriter) {
  format::test::TempFolder dir;
  const Layout layouts[] = {
      {"opaque", [](std::mt19937&) { return 1.0f; }, false, 58},
      {"translucent, channels", [](std::mt19937& r) { return float(r() % 5) / 4.0f; }, true, 58},
      // Alpha that rounds to full at 8 and 16 bits: the merged image is composited again without matte.
      {"nearly opaque", [](std::mt19937&) { return 0.9999999f; }, false, 58},
  };
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Grayscale, ColorMode::Lab})
    for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (const auto& layout : layouts) {
        const auto d = document_of(mode, depth, layout);
        for (const bool psb : {false, true}) {
          SCOPED_TRACE(::testing::Message() << raster::color_mode_name(mode) << " " << int(depth) << " "
                                            << layout.name << (psb ? " PSB" : " PSD"));
          auto memory = psd::write_psd(export_psd(d, psb, 0).file);
          ASSERT_TRUE(memory);
          const auto banded = banded_bytes(d, psb, dir.path());
          ASSERT_EQ(banded.size(), memory->size());
          EXPECT_TRUE(banded == *memory);
        }
      }
}

TEST(PsdBands, RowsTooLongForPsdCountsFallBackToRaw) {
  // 16-bit noise rows of 33000 pixels cannot be RLE-coded under 2-byte counts: the channels are raw,
  // as the in-memory writer stores them; in PSB the counts are wide and they stay RLE.
  format::test::TempFolder dir;
  const Layout wide{"wide", [](std::mt19937& r) { return float(r() % 3) / 2.0f; }, false, 33000};
  auto d = document_of(ColorMode::Grayscale, SampleType::U16, wide);
  d.layers = {noise_layer(doc::layer_pixel_format(d), "noise", {-5, 0, 33000, 6}, 4, wide.alpha, false)};
  for (const bool psb : {false, true}) {
    SCOPED_TRACE(psb);
    const auto file = export_psd(d, psb, 0).file;
    EXPECT_EQ(file.layer_info->layers[0].channels[1].compression->kind,
              psb ? psd::CompressionKind::Rle : psd::CompressionKind::Raw);
    auto memory = psd::write_psd(file);
    ASSERT_TRUE(memory);
    EXPECT_TRUE(banded_bytes(d, psb, dir.path()) == *memory);
  }
}

TEST(PsdBands, SavedFileReopensAndAFailedWriteLeavesTheOldOne) {
  format::test::TempFolder dir;
  const fs::path target = dir / "doc.psd";
  const Layout layout{"translucent", [](std::mt19937& r) { return float(r() % 5) / 4.0f; }, true, 58};
  const auto d = document_of(ColorMode::Rgb, SampleType::U8, layout);
  auto notes = save_document_to_file(d, target);
  ASSERT_TRUE(notes) << notes.error().text();
  auto memory = save_document(d, "doc.psd");
  ASSERT_TRUE(memory);
  EXPECT_TRUE(read_all(target) == memory->bytes);
  auto opened = open_document("doc.psd", read_all(target));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->document.layers.size(), d.layers.size());

  // A large document whose writes fail once the file passes 64 KiB (as a full disk fails them).
  auto big = doc::new_document("big", 600, 500, ColorMode::Rgb, SampleType::U8);
  big.layers.push_back(noise_layer(doc::layer_pixel_format(big), "noise", {0, 0, 600, 500}, 9,
                                   [](std::mt19937&) { return 1.0f; }));
  const auto before = read_all(target);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 65536;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto failed = save_document_to_file(big, target);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("the original file was not changed"), std::string::npos) << failed.error().text();
  EXPECT_TRUE(read_all(target) == before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"doc.psd"});
}

TEST(PsdBands, EstimatesOfHugeSaves) {
  format::test::TempFolder dir;
  vector::Fill fill = vector::Fill::Solid{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}};
  // 300000 x 300000 RGB at 8 bits with a small layer: bands keep the memory under 1 GB, but the file
  // and the merged image's spill may need (raw, before compression) far more disk than there is.
  auto sparse = doc::new_document("huge", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  sparse.layers.push_back(noise_layer(doc::layer_pixel_format(sparse), "small", {0, 0, 40, 30}, 5,
                                      [](std::mt19937&) { return 1.0f; }));
  const auto e = psd_banded_save_estimate(sparse);
  EXPECT_LT(e.memory, uint64_t{1} << 30);
  EXPECT_GT(e.memory, uint64_t{256} << 20);
  EXPECT_GT(e.disk, uint64_t{300000} * 300000 * 8);
  EXPECT_LT(e.seconds, kPsdSaveSecondsLimit);
  if (base::free_disk_bytes(dir.path().string()) < e.disk) {
    auto refused = save_document_to_file(sparse, dir / "huge.psb");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("of disk space"), std::string::npos) << refused.error().text();
  }

  // Fills without a cache are rendered over the canvas before they are written: three of them at
  // that size cannot fit in memory, and the work would take hours.
  auto filled = sparse;
  filled.layers.clear();
  for (int i = 0; i < 3; ++i) filled.layers.push_back(doc::new_layer("fill", fill));
  const auto f = psd_banded_save_estimate(filled);
  EXPECT_GT(f.memory, uint64_t{3} * 300000 * 300000 * 4);
  EXPECT_GT(f.seconds, kPsdSaveSecondsLimit);
  auto refused = save_document_to_file(filled, dir / "huge.psb");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("of memory"), std::string::npos) << refused.error().text();
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A 16000 x 16000 document of three layers stays well within an hour.
  auto medium = doc::new_document("medium", 16000, 16000, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 3; ++i) medium.layers.push_back(doc::new_layer("fill", fill));
  EXPECT_LT(psd_banded_save_estimate(medium).seconds, 600u);
}

}  // namespace
}  // namespace qv::io::psd_bands_test
