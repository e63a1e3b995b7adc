// The web export encoder: palettes, transparency, matte, web snap, the five formats, banded mapping,
// and the files checked by decoding them again and, where installed, by pngcheck.
#include "edit/files/web_export.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/web/web_writers.hpp"
#include "support/temp_dir.hpp"

namespace qv::edit::web_export_test {
namespace {

using codecs::WebDither;
using codecs::WebExportSettings;
using codecs::WebFormat;
using codecs::WebPalette;

struct Image {
  uint32_t w, h;
  std::vector<float> px;
  geom::Rect rect() const { return {0, 0, int32_t(w), int32_t(h)}; }
};

Image solid(uint32_t w, uint32_t h, std::array<float, 4> c) {
  Image im{w, h, {}};
  for (size_t i = 0; i < size_t(w) * h; ++i) im.px.insert(im.px.end(), c.begin(), c.end());
  return im;
}

void set(Image& im, uint32_t x, uint32_t y, std::array<float, 4> c) {
  std::copy(c.begin(), c.end(), im.px.begin() + 4 * (size_t(y) * im.w + x));
}

WebEncoded encode(const Image& im, const WebExportSettings& s, bool preview = false) {
  auto r = encode_web_export(im.px, im.w, im.rect(), s, std::nullopt, std::nullopt, 72.0f, preview);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? std::move(*r) : WebEncoded{};
}

// The file decoded again as RGBA8.
std::vector<uint8_t> decoded_rgba(const WebEncoded& e) {
  auto d = codecs::decode_image_bytes(e.bytes);
  EXPECT_TRUE(d) << (d ? "" : codecs::fmt_codec_error(d.error()));
  if (!d) return {};
  return codecs::convert_image(*d, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8).pixels;
}

WebExportSettings with(WebFormat f, WebPalette p = WebPalette::Selective, WebDither d = WebDither::None) {
  WebExportSettings s;
  s.format = f;
  s.palette = p;
  s.dither = d;
  return s;
}

bool pngcheck_ok(const std::vector<uint8_t>& bytes) {
  if (access("/usr/bin/pngcheck", X_OK) != 0) return true;
  test::TempDir dir;
  const std::string path = dir / "out.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return std::system(("/usr/bin/pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

TEST(WebExport, EmptyAndOutsideSlicesAreRefused) {
  const Image im = solid(4, 4, {1, 0, 0, 1});
  const WebExportSettings s;
  auto empty = encode_web_export(im.px, 4, {2, 0, 2, 4}, s, std::nullopt, std::nullopt, 72, false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "empty slice");
  EXPECT_FALSE(encode_web_export(im.px, 4, {0, 0, 4, 5}, s, std::nullopt, std::nullopt, 72, false));
}

TEST(WebExport, IndexedTransparencyReservesOneEntry) {
  Image im = solid(8, 8, {0.2f, 0.4f, 0.6f, 1});
  for (uint32_t i = 0; i < 8; ++i) set(im, i, 0, {i / 8.0f, 1 - i / 8.0f, 0.5f, 1});
  WebExportSettings s = with(WebFormat::Gif, WebPalette::Adaptive);
  s.colors = 4;
  EXPECT_EQ(encode(im, s).colors, 4u);  // opaque: every entry is a colour
  set(im, 3, 3, {1, 1, 1, 0.49f});
  const WebEncoded one = encode(im, s, true);
  EXPECT_EQ(one.colors, 4u);  // three colours and the transparent entry
  EXPECT_EQ(one.preview[4 * (3 * 8 + 3) + 3], 0);
  s.colors = 2;
  EXPECT_EQ(encode(im, s).colors, 3u);  // two colours are still asked for
  set(im, 3, 3, {1, 1, 1, 0.5f});       // exactly half alpha is opaque for the indexed formats
  const WebEncoded opaque = encode(im, s);
  EXPECT_EQ(opaque.colors, 2u);
  // The GIF decodes to the preview's colours, the transparent pixel clear.
  s.colors = 256;
  set(im, 5, 5, {0, 0, 0, 0});
  const WebEncoded gif = encode(im, s, true);
  std::vector<uint8_t> shown = decoded_rgba(gif), preview = gif.preview;
  ASSERT_EQ(shown.size(), preview.size());
  for (size_t k = 3; k < shown.size(); k += 4)
    if (preview[k] == 0)
      shown[k - 3] = shown[k - 2] = shown[k - 1] = preview[k - 3] = preview[k - 2] = preview[k - 1] = 0;
  EXPECT_EQ(shown, preview);
}

TEST(WebExport, ExactPaletteKeepsColoursOfOneCacheCell) {
  // Four colours that share one 4 × 4 × 4 cell of the colour cube: each keeps its own entry.
  Image im = solid(4, 1, {0, 0, 0, 1});
  set(im, 1, 0, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1});
  set(im, 2, 0, {2 / 255.0f, 0, 3 / 255.0f, 1});
  set(im, 3, 0, {3 / 255.0f, 3 / 255.0f, 0, 1});
  for (WebFormat f : {WebFormat::Gif, WebFormat::Png8}) {
    const WebEncoded e = encode(im, with(f, WebPalette::Exact));
    EXPECT_EQ(e.colors, 4u);
    EXPECT_EQ(decoded_rgba(e),
              (std::vector<uint8_t>{0, 0, 0, 255, 1, 1, 1, 255, 2, 0, 3, 255, 3, 3, 0, 255}));
    if (f == WebFormat::Png8) {
      EXPECT_TRUE(pngcheck_ok(e.bytes));
    }
  }
}

TEST(WebExport, WebSnapMovesOnlyNearEntries) {
  const Image near = solid(1, 1, {60 / 255.0f, 60 / 255.0f, 60 / 255.0f, 1});
  const Image far = solid(1, 1, {70 / 255.0f, 60 / 255.0f, 60 / 255.0f, 1});
  WebExportSettings s = with(WebFormat::Gif, WebPalette::Exact);
  s.web_snap = 0.05f;  // 12 levels
  EXPECT_EQ(decoded_rgba(encode(near, s)), (std::vector<uint8_t>{51, 51, 51, 255}));
  EXPECT_EQ(decoded_rgba(encode(far, s)), (std::vector<uint8_t>{70, 60, 60, 255}));
  s.web_snap = 0.1f;
  EXPECT_EQ(decoded_rgba(encode(far, s)), (std::vector<uint8_t>{51, 51, 51, 255}));
}

TEST(WebExport, MatteAndStraightColour) {
  Image im = solid(2, 1, {1, 0, 0, 0.6f});
  WebExportSettings s = with(WebFormat::Gif, WebPalette::Exact);
  s.matte.reset();
  EXPECT_EQ(decoded_rgba(encode(im, s))[1], 0);  // straight red without a matte
  s.matte = std::array<float, 3>{0, 0, 1};
  const auto blended = decoded_rgba(encode(im, s));
  EXPECT_EQ(blended[0], 153);
  EXPECT_EQ(blended[2], 102);
  // PNG-24: partly transparent pixels keep their straight colour; opaque or transparency off gives RGB.
  const WebEncoded rgba = encode(im, with(WebFormat::Png24));
  EXPECT_EQ(rgba.bytes[25], 6);  // colour type in IHDR
  EXPECT_EQ(decoded_rgba(rgba), (std::vector<uint8_t>{255, 0, 0, 153, 255, 0, 0, 153}));
  EXPECT_TRUE(pngcheck_ok(rgba.bytes));
  WebExportSettings off = with(WebFormat::Png24);
  off.transparency = false;
  const WebEncoded rgb = encode(im, off);
  EXPECT_EQ(rgb.bytes[25], 2);
  EXPECT_EQ(decoded_rgba(rgb)[1], 102);  // over the white matte
  EXPECT_EQ(encode(solid(2, 2, {0, 1, 0, 1}), with(WebFormat::Png24)).bytes[25], 2);
}

TEST(WebExport, BandedMappingEqualsOneCall) {
  std::mt19937 rng(3);
  const size_t w = 37, rows = 200;
  std::vector<float> px(w * rows * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 1.0f : float(rng() % 1000) / 999.0f;
  const algo::Palette palette = algo::uniform_palette(27);
  for (WebDither d : {WebDither::Pattern, WebDither::Noise}) {
    const auto whole = algo::palette_indices(px, w, 0, palette, algo::DitherKind(d), 0.9f, false, 0);
    std::vector<uint8_t> banded;
    for (size_t y0 = 0; y0 < rows; y0 += 64) {
      const size_t y1 = std::min(rows, y0 + 64);
      const auto band =
          algo::palette_indices(std::span<const float>(px).subspan(4 * y0 * w, 4 * (y1 - y0) * w), w, y0, palette,
                                algo::DitherKind(d), 0.9f, false, 0);
      banded.insert(banded.end(), band.begin(), band.end());
    }
    EXPECT_EQ(banded, whole);
  }
  // Whole images above 128 rows go through the bands and give the one-call result.
  Image im{uint32_t(w), uint32_t(rows), px};
  WebExportSettings s = with(WebFormat::Png8, WebPalette::Uniform, WebDither::Pattern);
  s.colors = 27;
  const WebEncoded e = encode(im, s, true);
  const auto whole =
      algo::palette_indices(px, w, 0, palette, algo::DitherKind::Pattern, s.dither_amount, false, 0);
  for (size_t k = 0; k < whole.size(); k += 97) EXPECT_EQ(e.preview[4 * k], palette[whole[k]][0]) << k;
}

// Error diffusion runs its rows as a wavefront on the pool; the indices must be bit for bit those of one
// thread's row-by-row pass (what a one-thread arena runs), with transparent pixels, both caches and
// amounts below and at full strength, whatever the number of workers.
// A gradient with noise in green, waves in blue and one pixel in 50 at alpha 0.2.
std::vector<float> noisy_gradient(size_t w, size_t rows, std::mt19937& rng) {
  std::vector<float> px(w * rows * 4);
  for (size_t i = 0; i < w * rows; ++i) {
    const float x = float(i % w) / w, y = float(i / w) / rows;
    px[4 * i] = x;
    px[4 * i + 1] = y + float(rng() % 100) / 2000.0f;
    px[4 * i + 2] = 0.5f + 0.5f * std::sin(float(i % w + i / w) * 0.07f);
    px[4 * i + 3] = rng() % 50 == 0 ? 0.2f : 1.0f;
  }
  return px;
}

TEST(WebExport, DiffusionOnThePoolEqualsTheSerialPass) {
  std::mt19937 rng(5);
  const size_t w = 700, rows = 130;
  const std::vector<float> px = noisy_gradient(w, rows, rng);
  const algo::Palette selective = *algo::build_palette(px, algo::PaletteKind::Selective, 255);
  algo::Palette with_clear = selective;
  with_clear.push_back(with_clear.front());
  std::vector<float> few(px.size());
  for (size_t i = 0; i < few.size(); ++i) few[i] = i % 4 == 3 ? 1.0f : std::round(px[i] * 3.0f) / 3.0f;
  const algo::Palette exact = *algo::build_palette(few, algo::PaletteKind::Exact, 256);
  struct Case {
    const std::vector<float>* pixels;
    const algo::Palette* palette;
    bool clear, exact;
    float amount;
  };
  for (const Case& c : {Case{&px, &with_clear, true, false, 0.88f}, Case{&px, &selective, false, false, 1.0f},
                        Case{&few, &exact, false, true, 0.5f}}) {
    const auto map = [&] {
      return algo::palette_indices(*c.pixels, w, 0, *c.palette, algo::DitherKind::Diffusion, c.amount, c.clear,
                                   uint8_t(c.palette->size() - 1), c.exact);
    };
    std::vector<uint8_t> serial;
    tbb::task_arena(1).execute([&] { serial = map(); });
    ASSERT_EQ(serial.size(), w * rows);
    for (int threads : {2, 5, 16}) {
      std::vector<uint8_t> pooled;
      tbb::task_arena(threads).execute([&] { pooled = map(); });
      EXPECT_EQ(pooled, serial) << threads << " threads, exact " << c.exact;
    }
  }
}

// The indexed mapping written the plain way: one pass over the rows, the error rows swapped and zeroed
// per row, the nearest entry to each cell's centre searched afresh for every pixel, in double precision
// only where the sums are exact.
std::vector<uint8_t> plain_mapping(const std::vector<float>& px, size_t w, const algo::Palette& palette,
                                   WebDither dither, float amount, bool clear, uint8_t clear_index) {
  const size_t rows = px.size() / 4 / w;
  std::vector<uint8_t> out(rows * w, 0);
  const float a = std::clamp(amount, 0.0f, 1.0f);
  const float t =
      std::min(1.0f / std::max(std::cbrt(float(palette.size()) - (clear ? 1.0f : 0.0f)), 1.0f), 0.5f) * a;
  std::vector<std::array<float, 3>> current(w + 2), next(w + 2);
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) {
      current = next;
      std::fill(next.begin(), next.end(), std::array<float, 3>{});
    }
    for (size_t j = 0; j < w; ++j) {
      const float* p = px.data() + 4 * (i * w + j);
      if (clear && !(p[3] >= 0.5f)) {
        out[i * w + j] = clear_index;
        continue;
      }
      float offset = 0.0f;
      if (dither == WebDither::Pattern) offset = ((algo::kBayer8[i % 8][j % 8] + 0.5f) / 64.0f - 0.5f) * t;
      if (dither == WebDither::Noise) {
        uint32_t h = (uint32_t(i) * 0xD8163841u) ^ 0x2545F491u ^ (uint32_t(j) * 0x8DA6B343u);
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        offset = (float(h & 0xFFFF) / 65535.0f - 0.5f) * t;
      }
      std::array<float, 3> v{};
      std::array<int, 3> centre{};
      for (int k = 0; k < 3; ++k) {
        float c = p[k] + offset;
        if (dither == WebDither::Diffusion) c += current[j + 1][size_t(k)];
        v[size_t(k)] = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
        const int byte = int(std::round(v[size_t(k)] * 255.0f));
        centre[size_t(k)] = (byte & ~3) | 2;
      }
      int best = INT32_MAX;
      uint8_t index = 0;
      for (size_t e = 0; e < palette.size(); ++e) {
        if (clear && e == clear_index) continue;
        int d = 0;
        for (int k = 0; k < 3; ++k) d += (centre[size_t(k)] - palette[e][size_t(k)]) * (centre[size_t(k)] - palette[e][size_t(k)]);
        if (d < best) best = d, index = uint8_t(e);
      }
      out[i * w + j] = index;
      if (dither != WebDither::Diffusion) continue;
      for (int k = 0; k < 3; ++k) {
        const float e = (v[size_t(k)] - palette[index][size_t(k)] / 255.0f) * a;
        current[j + 2][size_t(k)] += e * 7.0f * 0.0625f;
        next[j][size_t(k)] += e * 3.0f * 0.0625f;
        next[j + 1][size_t(k)] += e * 5.0f * 0.0625f;
        next[j + 2][size_t(k)] += e * 1.0f * 0.0625f;
      }
    }
  }
  return out;
}

// The mapper's fast paths (error shares kept in registers, the cell cache, the wavefront of blocks on
// the pool, rows made on demand) against the plain pass, on a picture with values outside 0..1, NaN,
// negative zero and transparent pixels, and a palette with a repeated entry and entries at equal
// distance from many cell centres, where the first must win. 700 columns cut into blocks of 64 with a
// short last one.
TEST(WebExport, MappingEqualsThePlainPass) {
  std::mt19937 rng(9);
  const size_t w = 700, rows = 140;
  std::vector<float> px = noisy_gradient(w, rows, rng);
  for (size_t i = 0; i < w * rows; ++i) {
    float* p = px.data() + 4 * i;
    p[0] = p[0] * 1.1f - 0.05f;
    p[2] = p[2] * 1.2f - 0.1f;
    if (rng() % 997 == 0) p[rng() % 3] = NAN;
    if (rng() % 991 == 0) p[rng() % 3] = -0.0f;
  }
  algo::Palette palette = algo::uniform_palette(64);
  palette.insert(palette.begin() + 5, palette[9]);  // a repeat: the later copy is never chosen
  for (uint8_t v = 2; v < 250; v += 24) {
    palette.push_back({uint8_t(v - 2), v, v});  // equidistant from the centres (v, v, v) and (v, v + 4, v)
    palette.push_back({uint8_t(v + 2), v, v});
  }
  algo::Palette with_clear = palette;
  with_clear.push_back(with_clear.front());
  for (const WebDither d : {WebDither::Diffusion, WebDither::Pattern, WebDither::Noise, WebDither::None})
    for (const bool clear : {false, true}) {
      const algo::Palette& pal = clear ? with_clear : palette;
      const uint8_t clear_index = uint8_t(pal.size() - 1);
      const float amount = d == WebDither::Diffusion ? 0.88f : 1.0f;
      const auto expected = plain_mapping(px, w, pal, d, amount, clear, clear_index);
      const auto map = [&] {
        return algo::palette_indices(px, w, 0, pal, algo::DitherKind(d), amount, clear, clear_index);
      };
      for (int threads : {1, 3, 16}) {
        std::vector<uint8_t> got;
        tbb::task_arena(threads).execute([&] { got = map(); });
        EXPECT_EQ(got, expected) << int(d) << " clear " << clear << ", " << threads << " threads";
      }
      // Rows made on demand into the mapper's scratch row.
      const auto made = algo::palette_indices(
          [&](size_t i, float* scratch) {
            std::copy_n(px.data() + 4 * i * w, 4 * w, scratch);
            return static_cast<const float*>(scratch);
          },
          rows, w, 0, pal, algo::DitherKind(d), amount, clear, clear_index);
      EXPECT_EQ(made, expected) << int(d) << " clear " << clear;
    }
}

// The whole PNG-8 path over the slice (no copy of it in the mapper's form): its preview shows the plain
// pass's indices over the palette built from the same list, the transparent entry last.
TEST(WebExport, Png8PreviewEqualsThePlainPipeline) {
  Image im{600, 130, {}};
  for (uint32_t y = 0; y < im.h; ++y)
    for (uint32_t x = 0; x < im.w; ++x)
      im.px.insert(im.px.end(), {float(x) / im.w, float(y) / im.h, float((x * 5 + y * 3) % 256) / 255.0f,
                                 (x * 7 + y) % 53 == 0 ? 0.2f : 0.6f + 0.4f * float(x % 3) / 2.0f});
  for (const bool matte : {false, true}) {
    WebExportSettings s = with(WebFormat::Png8, WebPalette::Adaptive, WebDither::Diffusion);
    s.colors = 64;
    s.matte = matte ? std::optional(std::array<float, 3>{0.2f, 0.4f, 0.9f}) : std::nullopt;
    const WebEncoded e = encode(im, s, true);
    std::vector<float> list;
    for (size_t k = 0; k < im.px.size(); k += 4) {
      const float* p = im.px.data() + k;
      if (!(p[3] >= 0.5f))
        list.insert(list.end(), {0, 0, 0, 0});
      else if (matte)
        for (int c = 0; c < 4; ++c) list.push_back(c == 3 ? 1.0f : p[c] * p[3] + (*s.matte)[size_t(c)] * (1.0f - p[3]));
      else
        list.insert(list.end(), {p[0], p[1], p[2], 1.0f});
    }
    algo::Palette palette = *algo::build_palette(list, algo::PaletteKind::Adaptive, 63);
    palette.push_back(palette.front());
    const uint8_t clear = uint8_t(palette.size() - 1);
    const auto indices = plain_mapping(list, im.w, palette, WebDither::Diffusion, s.dither_amount, true, clear);
    ASSERT_EQ(e.preview.size(), 4 * indices.size());
    size_t wrong = 0;
    for (size_t k = 0; k < indices.size(); ++k) {
      const auto& c = palette[indices[k]];
      const std::array<uint8_t, 4> want{c[0], c[1], c[2], uint8_t(indices[k] == clear ? 0 : 255)};
      wrong += !std::equal(want.begin(), want.end(), e.preview.begin() + std::ptrdiff_t(4 * k));
    }
    EXPECT_EQ(wrong, 0u) << "matte " << matte;
    EXPECT_EQ(e.colors, palette.size());
  }
}

// A PNG-8 large enough for its file to be compressed in bands while the diffusion still runs: the file
// is valid and shows exactly the preview, transparent pixels included.
TEST(WebExport, LargePng8CompressedDuringTheMappingShowsThePreview) {
  Image im{2100, 2000, {}};
  im.px.resize(size_t(im.w) * im.h * 4);
  for (uint32_t y = 0; y < im.h; ++y)
    for (uint32_t x = 0; x < im.w; ++x) {
      float* p = im.px.data() + 4 * (size_t(y) * im.w + x);
      p[0] = float(x) / im.w, p[1] = float(y) / im.h, p[2] = 0.5f + 0.5f * std::sin(float(x + y) * 0.03f);
      p[3] = (x / 50 + y / 50) % 7 == 0 ? 0.0f : 1.0f;
    }
  WebExportSettings s = with(WebFormat::Png8, WebPalette::Adaptive, WebDither::Diffusion);
  s.matte = std::nullopt;
  const WebEncoded e = encode(im, s, true);
  EXPECT_EQ(decoded_rgba(e), e.preview);
  EXPECT_TRUE(pngcheck_ok(e.bytes));
}

// The JPEG encoder takes its rows while later bands are still being made on the pool: the file must be
// byte for byte the one made from the whole slice converted first, for a slice away from the image's
// corner, and also where no worker thread exists and the encoder makes every band itself.
TEST(WebExport, JpegOfRowsMadeAheadEqualsTheWholeBuffer) {
  Image im{330, 300, {}};
  for (uint32_t y = 0; y < im.h; ++y)
    for (uint32_t x = 0; x < im.w; ++x)
      im.px.insert(im.px.end(), {float(x) / im.w, float(y) / im.h, float((x * 7 + y * 3) % 256) / 255.0f,
                                 0.25f + 0.75f * float((x + y) % 5) / 4.0f});
  const geom::Rect rect{7, 5, 320, 290};
  const uint32_t w = 313, h = 285;
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float* p = im.px.data() + 4 * (size_t(y + 5) * im.w + x + 7);
      for (int c = 0; c < 3; ++c)
        rgb.push_back(uint8_t(std::lround(double(std::clamp(p[c] * p[3] + (1.0f - p[3]), 0.0f, 1.0f) * 255.0f))));
    }
  WebExportSettings s = with(WebFormat::Jpeg);
  s.quality = 70;
  const auto expected = codecs::encode_web_jpeg(w, h, rgb, 70, false, true, std::nullopt, 72.0f, std::nullopt);
  ASSERT_TRUE(expected);
  for (int threads : {1, 4}) {
    base::expected<WebEncoded, engine::CommandError> r = base::unexpected(engine::CommandError::failed(""));
    tbb::task_arena(threads).execute(
        [&] { r = encode_web_export(im.px, im.w, rect, s, std::nullopt, std::nullopt, 72.0f, false); });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->bytes, *expected) << threads << " threads";
  }
}

TEST(WebExport, JpegAndWbmp) {
  const Image grey = solid(8, 8, {0.5f, 0.5f, 0.5f, 1});
  WebExportSettings jpeg = with(WebFormat::Jpeg);
  jpeg.quality = 0;
  const WebEncoded j = encode(grey, jpeg, true);
  EXPECT_EQ(j.extension, std::string_view("jpg"));
  EXPECT_FALSE(j.colors);
  EXPECT_EQ(j.preview.size(), 8u * 8 * 4);
  EXPECT_NEAR(j.preview[0], 128, 3);
  const WebEncoded w = encode(grey, with(WebFormat::Wbmp, WebPalette::Selective, WebDither::None), true);
  EXPECT_EQ(w.colors, 2u);
  EXPECT_EQ(w.preview[0], 0);  // grey exactly 0.5 is black
  const WebEncoded white = encode(solid(8, 8, {0.6f, 0.6f, 0.6f, 1}), with(WebFormat::Wbmp), true);
  EXPECT_EQ(white.preview[0], 255);
}

}  // namespace
}  // namespace qv::edit::web_export_test
