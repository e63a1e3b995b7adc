// Layer and mask thumbnails: content keys from tile ids, the fitted 64 × 64 rendering, and the texture
// cache that renders only when a key changes.
#include <gtest/gtest.h>

#include "ui/toolkit/thumbnails.hpp"

namespace qv::ui::thumbnails_test {
namespace {

struct FakeTextures {
  int created = 0, replaced = 0;
  ThumbnailTextures calls() {
    ThumbnailTextures t;
    t.create = [this](std::string_view, const PreviewImage&) {
      ++created;
      return std::make_shared<const gpu::gl::Texture>(0u, 64u, 64u);
    };
    t.replace = [this](const gpu::gl::TextureHandle&, const PreviewImage&) { ++replaced; };
    return t;
  }
};

doc::Document document(uint32_t w, uint32_t h) {
  return doc::new_document("T", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
}

std::array<uint8_t, 4> pixel(const PreviewImage& img, uint32_t x, uint32_t y) {
  const uint8_t* p = &img.rgba[(size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Thumbnails, KeysFollowTileIdsAndTheDocumentSize) {
  raster::Surface s = raster::new_surface(raster::PixelFormat{});
  const uint64_t empty = surface_content_key(&s, 100, 50);
  // Without tiles every pixel is the default one: a mask that hides all and one that reveals all differ.
  const float white[] = {1}, black[] = {0};
  const raster::PixelFormat grey{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  const raster::Surface reveal = raster::new_surface_with_default(grey, white), hide = raster::new_surface_with_default(grey, black);
  EXPECT_NE(surface_content_key(&reveal, 100, 50), surface_content_key(&hide, 100, 50));
  EXPECT_NE(surface_content_key(&hide, 100, 50), empty) << "another pixel format";
  const float red[] = {1, 0, 0, 1};
  raster::write_pixel(s, 3, 3, red);
  const uint64_t one = surface_content_key(&s, 100, 50);
  EXPECT_NE(one, empty);
  raster::Surface copy = s;  // shares its tiles: the same key
  EXPECT_EQ(surface_content_key(&copy, 100, 50), one);
  raster::write_pixel(copy, 4, 4, red);  // copied on write: a new tile id
  EXPECT_NE(surface_content_key(&copy, 100, 50), one);
  EXPECT_NE(surface_content_key(&s, 100, 51), one);

  vector::VectorMask m;
  const uint64_t mk = vector_mask_content_key(m, 100, 50);
  EXPECT_NE(vector_mask_content_key(m, 100, 51), mk);
  m.density = 0.5f;
  EXPECT_NE(vector_mask_content_key(m, 100, 50), mk);
}

TEST(Thumbnails, RenderingFitsTheDocumentAndPremultiplies) {
  // 128 × 64: two image pixels per thumbnail pixel, rows 16..47 inside.
  const doc::Document d = document(128, 64);
  const float half_red[] = {1, 0, 0, 128.0f / 255.0f};
  raster::Surface s = raster::new_surface_with_default(raster::PixelFormat{}, half_red);
  const PreviewImage img = render_surface_thumbnail(d, &s, ThumbKind::Content);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  EXPECT_EQ(pixel(img, 10, 15), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(img, 10, 16), (std::array<uint8_t, 4>{128, 0, 0, 128}));
  EXPECT_EQ(pixel(img, 63, 47), (std::array<uint8_t, 4>{128, 0, 0, 128}));
  EXPECT_EQ(pixel(img, 10, 48), (std::array<uint8_t, 4>{0, 0, 0, 0}));

  // A mask shows its first channel as opaque grey; a zero-sized document counts as one pixel.
  const float grey[] = {0.5f};
  raster::Surface mask = raster::new_surface_with_default(raster::PixelFormat{raster::ColorMode::Grayscale,
                                                                                raster::SampleType::F32, false},
                                                          grey);
  const PreviewImage m = render_surface_thumbnail(document(0, 0), &mask, ThumbKind::PixelMask);
  EXPECT_EQ(pixel(m, 0, 0), (std::array<uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(pixel(m, 63, 63), (std::array<uint8_t, 4>{128, 128, 128, 255}));
  // No surface: all transparent.
  const PreviewImage none = render_surface_thumbnail(d, nullptr, ThumbKind::Content);
  EXPECT_TRUE(std::all_of(none.rgba.begin(), none.rgba.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Thumbnails, TheByteReadingPathGivesThePixelsOfTheDecodedOne) {
  using raster::ColorMode;
  using raster::SampleType;
  const raster::PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},     {ColorMode::Rgb, SampleType::U8, false},
                                         {ColorMode::Grayscale, SampleType::U8, true}, {ColorMode::Grayscale, SampleType::U8, false},
                                         {ColorMode::Indexed, SampleType::U8, false},  {ColorMode::Cmyk, SampleType::U8, true},
                                         {ColorMode::Rgb, SampleType::U16, true}};
  uint32_t seed = 12345;
  const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  // 700 × 300: three tile columns and two rows, one tile left out so the default pixel shows.
  const doc::Document d = document(700, 300);
  for (const raster::PixelFormat& f : formats) {
    std::vector<float> fill(raster::samples_per_pixel(f));
    for (float& v : fill) v = static_cast<float>(next()) / 255.0f;
    raster::Surface s = raster::new_surface_with_default(f, fill);
    for (int ty = 0; ty < 2; ++ty)
      for (int tx = 0; tx < 3; ++tx) {
        if (tx == 1 && ty == 1) continue;
        std::vector<float> values(size_t{256} * 256 * fill.size());
        for (float& v : values) v = static_cast<float>(next()) / 255.0f;
        ASSERT_TRUE(raster::write_region(s, geom::Rect{tx * 256, ty * 256, tx * 256 + 256, ty * 256 + 256}, values));
      }
    for (ThumbKind kind : {ThumbKind::Content, ThumbKind::PixelMask})
      EXPECT_EQ(render_surface_thumbnail(d, &s, kind).rgba, render_surface_thumbnail_reference(d, &s, kind).rgba)
          << raster::color_mode_name(f.mode) << " " << static_cast<int>(f.sample) << " alpha " << f.alpha
          << " kind " << static_cast<int>(kind);
  }
}

TEST(Thumbnails, VectorMaskThumbnailShowsCoverageAsGrey) {
  const doc::Document d = document(100, 100);
  vector::VectorMask m;
  vector::Subpath square;
  square.closed = true;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {50.0, 0.0}, {50.0, 100.0}, {0.0, 100.0}})
    square.knots.push_back({{x, y}, {x, y}, {x, y}, false});
  m.path.subpaths.push_back(square);
  const PreviewImage img = render_vector_mask_thumbnail(d, m, 64);
  EXPECT_EQ(pixel(img, 5, 30), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(img, 60, 30), (std::array<uint8_t, 4>{128, 128, 128, 255}));
}

TEST(Thumbnails, VectorMaskThumbnailFollowsTheDocumentsShapeAndIgnoresTheEnabledFlag) {
  // The right half of a 300 × 100 document: the document spans rows 21..42 of the 64 × 64 square.
  vector::VectorMask m;
  vector::Subpath half;
  half.closed = true;
  for (auto [x, y] : {std::pair{150.0, 0.0}, {300.0, 0.0}, {300.0, 100.0}, {150.0, 100.0}})
    half.knots.push_back({{x, y}, {x, y}, {x, y}, false});
  m.path.subpaths.push_back(half);
  m.enabled = false;  // the row crosses a disabled mask out; its picture still shows the shape
  const PreviewImage img = render_vector_mask_thumbnail(document(300, 100), m, 64);
  const std::array<uint8_t, 4> clear{0, 0, 0, 0}, outside{128, 128, 128, 255}, inside{255, 255, 255, 255};
  EXPECT_EQ(pixel(img, 10, 20), clear);
  EXPECT_EQ(pixel(img, 10, 21), outside);
  EXPECT_EQ(pixel(img, 50, 30), inside);
  EXPECT_EQ(pixel(img, 50, 41), inside);
  // The last row is two thirds over the document: two thirds covered, opaque all the same.
  EXPECT_NEAR(pixel(img, 50, 42)[0], 213, 2);
  EXPECT_EQ(pixel(img, 50, 42)[3], 255);
  EXPECT_EQ(pixel(img, 50, 43), clear);
  // A document without width counts as one pixel wide: columns 31.5 to 32.5, so the two it touches.
  const PreviewImage thin = render_vector_mask_thumbnail(document(0, 64), vector::VectorMask{}, 64);
  EXPECT_EQ(pixel(thin, 30, 10), clear);
  EXPECT_EQ(pixel(thin, 31, 10), inside);
  EXPECT_EQ(pixel(thin, 32, 10), inside);
  EXPECT_EQ(pixel(thin, 33, 10), clear);
}

// A 1024 × 1024 layer of sixteen tiles: each thumbnail pixel stands for 16 × 16 image pixels, a tile
// for 16 × 16 thumbnail pixels.
struct PaintedLayer {
  doc::Document d = document(1024, 1024);
  doc::Layer layer = doc::new_layer("L", raster::new_surface(raster::PixelFormat{}));
  PaintedLayer() {
    const float blue[] = {0, 0, 1, 1};
    auto& s = std::get<raster::Surface>(layer.content);
    for (int ty = 0; ty < 4; ++ty)
      for (int tx = 0; tx < 4; ++tx) raster::insert_tile(s, {tx, ty}, raster::new_filled_tile(s, blue));
  }
  raster::Surface& pixels() { return std::get<raster::Surface>(layer.content); }
};

TEST(Thumbnails, AnEditRendersOnlyThePixelsOverTheTilesItChanged) {
  FakeTextures fake;
  const ThumbnailTextures t = fake.calls();
  ThumbnailCache cache;
  PaintedLayer p;
  (void)layer_thumbnail(cache, t, p.d, p.layer);
  const float red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 0.5f};
  const auto rendered_for = [&](auto edit) {
    edit();
    const uint64_t before = cache.rendered_pixels;
    (void)layer_thumbnail(cache, t, p.d, p.layer);
    const auto& kept = cache.entries.at({p.layer.id, ThumbKind::Content}).kept;
    EXPECT_TRUE(kept.has_value());
    if (kept) {
      EXPECT_EQ(kept->image.rgba, render_surface_thumbnail(p.d, &p.pixels(), ThumbKind::Content).rgba);
    }
    return cache.rendered_pixels - before;
  };
  // The first edit renders the whole picture and keeps it; later ones only a tile's 256 pixels each.
  EXPECT_EQ(rendered_for([&] { raster::write_pixel(p.pixels(), 5, 5, red); }), 4096u);
  EXPECT_EQ(rendered_for([&] { raster::write_pixel(p.pixels(), 300, 600, green); }), 256u);
  const raster::Surface before_erase = p.pixels();
  EXPECT_EQ(rendered_for([&] { p.pixels().tiles.erase(raster::TileKey{3, 3}); }), 256u) << "a removed tile shows the default pixel";
  EXPECT_EQ(rendered_for([&] { p.pixels() = before_erase; }), 256u) << "undone: the old tile comes back";
  EXPECT_EQ(fake.created, 1);
  EXPECT_EQ(fake.replaced, 4);
  // Another document size is another layout: the whole picture again.
  EXPECT_EQ(rendered_for([&] { p.d.width = p.d.height = 2048; }), 4096u);
}

TEST(Thumbnails, OnlyTheLatestEditedThumbnailsKeepTheirPixels) {
  FakeTextures fake;
  const ThumbnailTextures t = fake.calls();
  ThumbnailCache cache;
  PaintedLayer p;
  std::vector<doc::Layer> layers(kKeptThumbnails + 2, p.layer);
  const float red[] = {1, 0, 0, 1};
  for (doc::Layer& l : layers) {
    l.id = doc::new_layer("L", raster::new_surface(raster::PixelFormat{})).id;
    (void)layer_thumbnail(cache, t, p.d, l);
    raster::write_pixel(std::get<raster::Surface>(l.content), 1, 1, red);
    (void)layer_thumbnail(cache, t, p.d, l);
  }
  size_t kept = 0;
  for (const auto& [which, entry] : cache.entries) kept += entry.kept ? 1 : 0;
  EXPECT_EQ(kept, kKeptThumbnails);
  EXPECT_FALSE(cache.entries.at({layers.front().id, ThumbKind::Content}).kept) << "the oldest let go first";
  EXPECT_TRUE(cache.entries.at({layers.back().id, ThumbKind::Content}).kept);
}

TEST(Thumbnails, TheCacheRendersOnlyWhenTheKeyChanges) {
  FakeTextures fake;
  const ThumbnailTextures t = fake.calls();
  ThumbnailCache cache;
  doc::Document d = document(64, 64);
  doc::Layer layer = doc::new_layer("L", raster::new_surface(raster::PixelFormat{}));
  auto first = layer_thumbnail(cache, t, d, layer);
  auto again = layer_thumbnail(cache, t, d, layer);
  EXPECT_EQ(first, again);
  EXPECT_EQ(fake.created, 1);
  EXPECT_EQ(fake.replaced, 0);
  const raster::Surface before = std::get<raster::Surface>(layer.content);
  const float c[] = {0, 1, 0, 1};
  raster::write_pixel(std::get<raster::Surface>(layer.content), 1, 1, c);
  EXPECT_EQ(layer_thumbnail(cache, t, d, layer), first);  // the same texture, a new image
  EXPECT_EQ(fake.replaced, 1);
  layer.content = before;  // undone: the earlier key differs from the one stored last
  (void)layer_thumbnail(cache, t, d, layer);
  EXPECT_EQ(fake.replaced, 2);
  // The mask of the same layer is an entry of its own.
  (void)mask_thumbnail(cache, t, d, layer.id, before);
  EXPECT_EQ(fake.created, 2);
  EXPECT_EQ(cache.entries.size(), 2u);
  d.height = 65;
  (void)layer_thumbnail(cache, t, d, layer);
  EXPECT_EQ(fake.replaced, 3);
}

}  // namespace
}  // namespace qv::ui::thumbnails_test
