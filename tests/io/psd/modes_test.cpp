// Indexed and Duotone documents saved as PSD/PSB and opened again keep their mode, colour table or
// duotone record and their pixels; ImageMagick, when installed, reads our indexed files as palette images.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "io/open_save.hpp"
#include "io/psd/export.hpp"
#include "psd/oracle_tools.hpp"
#include "psd/records.hpp"
#include "raster/surface.hpp"

namespace qv::io::psd_modes_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

// Four table colours in a 6 x 3 picture, pixel (x, y) taking entry (x + y) % 4; the optional transparent
// entry is the table's last and covers the pixels of the bottom row's right half.
doc::Document indexed_document(bool transparent) {
  auto d = doc::new_document("ix", 6, 3, ColorMode::Indexed, SampleType::U8);
  doc::ColorTable table;
  table.colors = {{255, 0, 0}, {0, 128, 255}, {12, 34, 56}, {250, 250, 0}};
  if (transparent) table.colors.push_back({0, 0, 0}), table.transparent = uint8_t(4);
  auto s = raster::new_surface(doc::layer_pixel_format(d));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const auto& c = table.colors[size_t(x + y) % 4];
      const bool clear = transparent && y == 2 && x >= 3;
      const float px[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, clear ? 0.0f : 1.0f};
      raster::write_pixel(s, x, y, px);
    }
  d.color_table = table;
  d.layers.push_back(doc::new_layer("Index", std::move(s)));
  return d;
}

std::array<uint8_t, 4> pixel8(const doc::Document& d, int32_t x, int32_t y) {
  float px[4];
  raster::sample_pixel(std::get<raster::Surface>(d.layers.at(0).content), x, y, px);
  return {uint8_t(px[0] * 255 + 0.5f), uint8_t(px[1] * 255 + 0.5f), uint8_t(px[2] * 255 + 0.5f),
          uint8_t(px[3] * 255 + 0.5f)};
}

TEST(PsdIndexedSave, TableTransparencyAndPixelsRoundTripInPsdAndPsb) {
  for (const bool transparent : {false, true})
    for (const char* target : {"a.psd", "a.psb"}) {
      SCOPED_TRACE(fmt::format("{} {}", target, transparent));
      const auto d = indexed_document(transparent);
      const auto saved = save_document(d, target);
      ASSERT_TRUE(saved) << saved.error().text();
      EXPECT_TRUE(saved->notes.empty()) << saved->notes.front();
      EXPECT_EQ(saved->bytes[25], 2);  // the header's mode: indexed
      const auto opened = open_document(target, saved->bytes);
      ASSERT_TRUE(opened) << opened.error().text();
      const auto& back = opened->document;
      EXPECT_EQ(back.mode, ColorMode::Indexed);
      ASSERT_TRUE(back.color_table);
      EXPECT_EQ(*back.color_table, *d.color_table);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 6; ++x) {
          const auto& c = d.color_table->colors[size_t(x + y) % 4];
          const auto got = pixel8(back, x, y);
          if (transparent && y == 2 && x >= 3) {
            EXPECT_EQ(got[3], 0) << x << "," << y;
            continue;
          }
          EXPECT_EQ(got, (std::array<uint8_t, 4>{c[0], c[1], c[2], 255})) << x << "," << y;
        }
    }
}

TEST(PsdIndexedSave, LayersFlattenChannelsDropAndUnfitTablesGoOutAsRgb) {
  auto d = indexed_document(false);
  d.layers.push_back(d.layers[0]);
  d.layers.back().name = "copy";
  d.channels.push_back({"Alpha 1", raster::new_surface({ColorMode::Grayscale, SampleType::U8, false})});
  const auto out = export_psd(d, false, 0);
  EXPECT_EQ(out.notes, (std::vector<std::string>{"Indexed documents are written flattened: the layers were merged",
                                                 "Indexed documents have no alpha channels: the channels were not written"}));
  EXPECT_EQ(out.file.header.channels, 1);
  EXPECT_FALSE(out.file.layer_info);
  ASSERT_EQ(out.file.color_mode_data.span().size(), 768u);
  EXPECT_EQ(out.file.color_mode_data.span()[256 + 1], 128);  // entry 1's green

  // Without a transparent entry a cleared pixel is laid over white and takes the nearest entry, yellow.
  auto clear = indexed_document(false);
  const float none[4] = {0, 0, 0, 0};
  raster::write_pixel(std::get<raster::Surface>(clear.layers[0].content), 0, 0, none);
  clear.guides.vertical = {2.0f};  // the document's resources go with it
  const auto saved = save_document(clear, "a.psd");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->notes, std::vector<std::string>{
                              "the color table has no transparent entry: transparent pixels were written over white"});
  const auto opened = open_document("a.psd", saved->bytes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(pixel8(opened->document, 0, 0), (std::array<uint8_t, 4>{250, 250, 0, 255}));
  EXPECT_EQ(pixel8(opened->document, 1, 0), (std::array<uint8_t, 4>{0, 128, 255, 255}));
  EXPECT_EQ(opened->document.guides.vertical, std::vector<float>{2.0f});

  // No table, an empty one or more than 256 entries: the file is RGB, as before.
  for (const size_t n : {size_t(0), size_t(257)}) {
    auto e = indexed_document(false);
    e.color_table->colors.resize(n);
    const auto rgb = export_psd(e, false, 0);
    EXPECT_EQ(rgb.file.header.color_mode.code, 3);
    EXPECT_EQ(rgb.notes, std::vector<std::string>{"Indexed document written as Rgb"});
  }
}

TEST(PsdIndexedOpen, TableLengthAndTransparentResourcesAreCheckedAgainstTheTable) {
  const auto saved = save_document(indexed_document(true), "a.psd");
  ASSERT_TRUE(saved);
  const auto read = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(saved->bytes));
  ASSERT_TRUE(read);
  const psd::PsdFile file = *read;
  auto with = [&](uint16_t id, uint16_t v) {
    psd::PsdFile f = file;
    for (auto& r : f.image_resources)
      if (r.id == id) r.data = psd::PsdBytes(std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)});
    const auto bytes = psd::write_psd(f);
    EXPECT_TRUE(bytes);
    const auto opened = open_document("a.psd", *bytes);
    EXPECT_TRUE(opened);
    return *opened->document.color_table;
  };
  EXPECT_EQ(with(1046, 0).colors.size(), 256u);    // a zero length is no length
  EXPECT_EQ(with(1046, 300).colors.size(), 256u);  // past the 256 the data holds
  EXPECT_EQ(with(1046, 3).transparent, std::nullopt);  // the transparent entry 4 is past a 3-entry table
  EXPECT_EQ(with(1047, 2).transparent, uint8_t(2));
}

TEST(PsdDuotoneSave, KeptDuotoneDataAndGreyPixelsRoundTrip) {
  auto d = doc::new_document("duo", 4, 2, ColorMode::Duotone, SampleType::U8);
  auto s = raster::new_surface(doc::layer_pixel_format(d));
  for (int32_t x = 0; x < 4; ++x) {
    const float px[2] = {float(x * 80) / 255.0f, 1.0f};
    raster::write_pixel(s, x, 0, px);
    raster::write_pixel(s, x, 1, px);
  }
  d.layers.push_back(doc::new_layer("Background", std::move(s)));
  std::vector<uint8_t> raw(40);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 + 1);
  d.duotone = doc::Duotone{{doc::DuotoneInk{"Black", {0, 0, 0}, {{0, 0}, {1, 1}}}},
                           std::make_shared<const std::vector<uint8_t>>(raw)};
  for (const char* target : {"d.psd", "d.psb"}) {
    SCOPED_TRACE(target);
    const auto saved = save_document(d, target);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->bytes[25], 8);  // the header's mode: duotone
    for (const auto& n : saved->notes) EXPECT_EQ(n.find("written as"), std::string::npos) << n;
    const auto opened = open_document(target, saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.mode, ColorMode::Duotone);
    ASSERT_TRUE(opened->document.duotone && opened->document.duotone->psd_raw);
    EXPECT_EQ(opened->document.duotone->inks, d.duotone->inks);
    EXPECT_EQ(*opened->document.duotone->psd_raw, raw);
    float px[4];
    const auto& back = std::get<raster::Surface>(opened->document.layers.at(0).content);
    for (int32_t x = 0; x < 4; ++x) {
      raster::sample_pixel(back, x, 1, px);
      EXPECT_EQ(uint8_t(px[0] * 255 + 0.5f), x * 80) << x;
    }
  }
  // Inks made here have no file record yet: such a document still goes out as Grayscale with its note.
  d.duotone->psd_raw = nullptr;
  const auto grey = export_psd(d, false, 0);
  EXPECT_EQ(grey.file.header.color_mode.code, 1);
  EXPECT_EQ(grey.notes.front(), "Duotone document written as Grayscale");
}

// A one-channel indexed file of the smallest form, written by hand: 2 x 1 pixels, entry 1 green.
std::vector<uint8_t> minimal_indexed_file() {
  std::vector<uint8_t> b{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 8, 0, 2,
                         0, 0, 3, 0};
  std::vector<uint8_t> table(768, 0);
  table[256 + 1] = 255;
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});  // no resources, no layers, raw pixels
  return b;
}

TEST(PsdIndexedOracle, ImageMagickReadsOurIndexedFile) {
  namespace fs = std::filesystem;
  const char* identify = "/usr/bin/identify";
  if (!fs::exists(identify)) GTEST_SKIP() << "ImageMagick is not installed";
  // The control is a file we read ourselves as the format says.
  const auto control = open_document("c.psd", minimal_indexed_file());
  ASSERT_TRUE(control) << control.error().text();
  EXPECT_EQ(pixel8(control->document, 1, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  psd::test::TempDir dir;
  const auto read = [&](const char* name, const std::vector<uint8_t>& bytes, const char* at) {
    const auto path = dir.path / name;
    psd::test::spill(path, bytes);
    const auto got = psd::test::run(fmt::format("{} -format '%w|%h|%[pixel:p{{{}}}]\\n' {}", identify, at, path.string()));
    return got.substr(0, got.find('\n'));
  };
  // Some ImageMagick 6 releases ask three channels of every indexed file and refuse the format's own
  // one-channel form; with such a release there is nothing to compare against.
  if (read("control.psd", minimal_indexed_file(), "1,0") != "2|1|srgb(0,255,0)")
    GTEST_SKIP() << "this ImageMagick does not read one-channel indexed files";
  const auto saved = save_document(indexed_document(false), "a.psd");
  ASSERT_TRUE(saved);
  // Pixel (2, 1) takes entry (2 + 1) % 4, (250, 250, 0).
  EXPECT_EQ(read("ix.psd", saved->bytes, "2,1"), "6|3|srgb(250,250,0)");
}

}  // namespace
}  // namespace qv::io::psd_modes_test
