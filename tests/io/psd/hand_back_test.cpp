// The open that is handed the file's bytes gives them back to the system band by band as it decodes
// them: the document must be the one the open that only borrows the bytes makes, and only whole pages
// of rows already read may go back, never a byte of the planes beside them.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/open_save.hpp"
#include "io/psd/layer_import.hpp"
#include "psd/compression.hpp"
#include "psd/records.hpp"
#include "raster/surface.hpp"

namespace qv::io::hand_back_test {
namespace {

// Bytes that PackBits barely shortens, with flat runs between, different per seed.
std::vector<uint8_t> noisy_plane(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> v(size_t{w} * h);
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < v.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = (i / 97) % 5 == 0 ? uint8_t(seed) : uint8_t(x >> 24);
  }
  return v;
}

std::vector<uint8_t> rle(std::span<const uint8_t> raw, uint32_t w, uint32_t h) {
  const psd::ChannelLayout layout{1, w, h, 8, false};
  return *psd::encode_channel_data(psd::Compression::of(psd::CompressionKind::Rle), raw, layout);
}

// An anonymous private mapping, as a file's buffer of this size is: pages given back read as zeros.
struct Pages {
  explicit Pages(size_t n) : bytes(n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Pages() {
    if (data) munmap(data, bytes);
  }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  size_t bytes;
  uint8_t* data;
};

TEST(PsdHandBack, BandsDecodeAsBeforeWhileOnlyWholePagesOfReadRowsGoBack) {
  // Planes whose bytes start and end inside a page shared with other bytes, over many pages and bands.
  for (const auto& [width, rows, offset] : {std::tuple{3000u, 300u, 100u}, std::tuple{257u, 65u, 4095u},
                                            std::tuple{5000u, 129u, 0u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(rows) + " at " + std::to_string(offset));
    const std::vector<uint8_t> raw = noisy_plane(width, rows, width);
    const std::vector<uint8_t> encoded = rle(raw, width, rows);
    Pages pages(((offset + encoded.size() + 8192) + 4095) & ~size_t{4095});
    ASSERT_NE(pages.data, nullptr);
    std::memset(pages.data, 0xAB, pages.bytes);  // the bytes around the plane: other channels of the file
    std::memcpy(pages.data + offset, encoded.data(), encoded.size());
    const std::span<const uint8_t> plane(pages.data + offset, encoded.size());

    auto kept = ChannelRows::from_rle(encoded, rows, width, 2, {});
    auto handed = ChannelRows::from_rle(plane, rows, width, 2, {});
    handed.hand_back_as_read();
    // Where each row's bytes start in the plane, read from its count table.
    std::vector<size_t> starts{2 * size_t{rows}};
    for (uint32_t r = 0; r < rows; ++r)
      starts.push_back(starts.back() + (size_t{encoded[2 * r]} << 8 | encoded[2 * r + 1]));
    for (uint32_t y0 = 0; y0 < rows; y0 += 64) {
      const uint32_t n = std::min(64u, rows - y0);
      const auto a = kept.band(y0, n), b = handed.band(y0, n);
      ASSERT_TRUE(a && b);
      ASSERT_TRUE(std::ranges::equal(*a, *b)) << "band at row " << y0;
      ASSERT_TRUE(std::ranges::equal(*b, std::span(raw).subspan(size_t{y0} * width, size_t{n} * width)));
      // The rows not read yet are all there.
      const size_t read = starts[y0 + n];
      EXPECT_TRUE(std::equal(plane.begin() + std::ptrdiff_t(read), plane.end(), encoded.begin() + std::ptrdiff_t(read)));
    }
    // Nothing outside the plane changed; inside it, every whole page went back.
    EXPECT_TRUE(std::all_of(pages.data, pages.data + offset, [](uint8_t v) { return v == 0xAB; }));
    EXPECT_TRUE(std::all_of(pages.data + offset + encoded.size(), pages.data + pages.bytes,
                            [](uint8_t v) { return v == 0xAB; }));
    const size_t first_page = (offset + 4095) / 4096, end_page = (offset + encoded.size()) / 4096;
    for (size_t p = first_page; p < end_page; ++p)
      ASSERT_TRUE(std::all_of(pages.data + p * 4096, pages.data + (p + 1) * 4096, [](uint8_t v) { return v == 0; }))
          << "page " << p << " of the plane was kept";
  }
}

// A file of our writer's: a full-canvas layer, layers off the tile grid, one past the canvas, one with a
// pixel mask; RLE channels that span many pages each.
std::vector<uint8_t> layered_file() {
  psd::PsdFile f;
  f.header.width = 700;
  f.header.height = 500;
  f.layer_info = psd::LayerInfo{};
  const std::vector<psd::PsdRect> rects{{0, 0, 500, 700}, {37, 301, 421, 650}, {-20, 600, 90, 760}, {256, 0, 257, 300}};
  for (uint32_t l = 0; l < rects.size(); ++l) {
    psd::LayerRecord r;
    r.rect = rects[l];
    const uint32_t w = uint32_t(r.rect.width()), h = uint32_t(r.rect.height());
    for (int16_t id = -1; id < 3; ++id)
      r.channels.push_back({id, psd::Compression::of(psd::CompressionKind::Rle),
                            psd::PsdBytes(rle(noisy_plane(w, h, l * 4 + uint32_t(id + 1)), w, h))});
    if (l == 1) {
      psd::LayerMask m;
      m.rect = {50, 320, 300, 600};
      m.default_color = 255;
      r.mask = m;
      r.channels.push_back({-2, psd::Compression::of(psd::CompressionKind::Rle),
                            psd::PsdBytes(rle(noisy_plane(280, 250, 99), 280, 250))});
    }
    r.name = psd::PsdBytes(std::vector<uint8_t>{'L', uint8_t('A' + l)});
    f.layer_info->layers.push_back(std::move(r));
  }
  const psd::ChannelLayout merged{3, 700, 500, 8, false};
  f.merged = {psd::Compression::of(psd::CompressionKind::Rle),
              psd::PsdBytes(*psd::encode_channel_data(psd::Compression::of(psd::CompressionKind::Rle),
                                                      std::vector<uint8_t>(*psd::decoded_size(merged), 0), merged))};
  return *psd::write_psd(f);
}

TEST(PsdHandBack, AnOpenHandedTheBytesMakesTheDocumentOfAnOpenThatBorrowsThem) {
  const std::vector<uint8_t> file = layered_file();
  auto borrowed = open_document("a.psd", std::span<const uint8_t>(file));
  auto handed = open_document("a.psd", std::vector<uint8_t>(file));
  ASSERT_TRUE(borrowed && handed);
  const auto& a = borrowed->document.layers;
  const auto& b = handed->document.layers;
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), a.size());
  EXPECT_EQ(handed->notes, borrowed->notes);
  const geom::Rect canvas{-64, -64, 800, 600};
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].name);
    EXPECT_EQ(b[i].name, a[i].name);
    const auto& pa = std::get<raster::Surface>(a[i].content);
    const auto& pb = std::get<raster::Surface>(b[i].content);
    EXPECT_EQ(raster::surface_content_bounds(pb), raster::surface_content_bounds(pa));
    EXPECT_EQ(*raster::read_region(pb, canvas), *raster::read_region(pa, canvas));
    ASSERT_EQ(b[i].mask.has_value(), a[i].mask.has_value());
    if (a[i].mask) {
      EXPECT_EQ(*raster::read_region(b[i].mask->surface, canvas), *raster::read_region(a[i].mask->surface, canvas));
    }
  }
  EXPECT_TRUE(a[1].mask.has_value());
  // The layers hold the file's samples, not zeros from pages given back too early.
  const auto top_left = *raster::read_region(std::get<raster::Surface>(b[0].content), {0, 3, 4, 4});
  EXPECT_NE(top_left, std::vector<float>(top_left.size(), 0.0f));
}

}  // namespace
}  // namespace qv::io::hand_back_test
