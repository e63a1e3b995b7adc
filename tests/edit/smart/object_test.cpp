// Smart objects: where contents come from, the contents cache, rendering with placement, filters and
// the filter mask, and converting a layer.
#include "edit/smart/object.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "base/os.hpp"
#include "doc/tree.hpp"
#include "edit/smart/convert.hpp"
#include "edit/smart/stack_reduce.hpp"
#include "engine/engine.hpp"
#include "raster/surface_geometry.hpp"
#include "support/doc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::edit::smart_object_test {
namespace {

using doc::testing::rgba8;

// Fills r with one colour, pixel by pixel, and leaves the rest of the surface at its default. px
// must hold one value per sample of the format, alpha included where it has one.
raster::Surface block(raster::PixelFormat format, geom::Rect r, std::vector<float> px) {
  raster::Surface s = raster::new_surface(format);
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(s, x, y, px);
  return s;
}

// Reads a 1 x 1 region as floats, one per sample. The result is dereferenced unchecked, so use it
// only where the read can't fail.
std::vector<float> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  return *raster::read_region(s, {x, y, x + 1, y + 1});
}

// A document of `w` x `h` holding one layer of a 30 x 40 block at (10, 20) with a pattern on it.
doc::Document source_document(uint32_t w = 100, uint32_t h = 80) {
  doc::Document d = doc::new_document("Doc", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = block(rgba8(), {10, 20, 40, 60}, {0.2f, 0.4f, 0.6f, 1});
  // This odd red pixel sits at (2, 1) within the block, off centre, so a shifted, flipped or
  // rotated rendering can't pass for the original.
  raster::write_pixel(s, 12, 21, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Art", std::move(s)));
  return d;
}

// Converts the front layer and returns the new one without touching d, so each test decides
// whether the result replaces the original or sits beside it.
doc::Layer converted(const doc::Document& d) {
  auto out = convert_layer_to_smart_object(d, d.layers.front());
  EXPECT_TRUE(out) << (out ? "" : out.error().text());
  return std::move(*out);
}

// --- sources -------------------------------------------------------------------------------------

TEST(SmartSourceTest, FileNamesOfPaths) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\art\\logo.png", "logo.png"}, {"art/logo.png", "logo.png"}, {"logo.png", "logo.png"},
               {"art/", ""}};
  // Both kinds of slash separate folders on every platform, and a path ending in one has no file
  // name.
  for (const Case& c : cases) EXPECT_EQ(file_name_of_path(c.path), c.name) << c.path;
}

TEST(SmartSourceTest, LinkedFilesResolveOnlyWhenRegularAndReadable) {
  // The stream in the inner braces is closed before the file is resolved, so its bytes are on disk
  // by then.
  test::TempDir dir;
  { std::ofstream(dir / "logo.png", std::ios::binary) << "bytes"; }
  auto linked = [](std::string p) { return doc::SmartSource(doc::SmartSource::Linked{std::move(p)}); };

  auto ok = resolve_smart_source({}, linked(dir / "logo.png"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->file_name, "logo.png");
  EXPECT_EQ(std::string(ok->bytes->begin(), ok->bytes->end()), "bytes");

  // Devices, folders, missing files and an empty path resolve to nothing rather than reading forever.
  for (const std::string& p : {std::string("/dev/zero"), dir.path.string(), dir / "missing.png", std::string()})
    EXPECT_FALSE(resolve_smart_source({}, linked(p))) << p;

  doc::SmartSource embedded = doc::SmartSource::Embedded{"a.png", std::make_shared<const std::vector<uint8_t>>(3, 7)};
  auto e = resolve_smart_source({}, embedded);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bytes, std::get<doc::SmartSource::Embedded>(embedded.value).data);  // shared, not copied
}

TEST(SmartSourceTest, RootScopeConfinesLinkedPaths) {
  // Two sibling folders: one becomes the root, the other holds a file that exists and is readable,
  // so a refusal can only come from the confinement.
  test::TempDir root, outside;
  { std::ofstream(root / "in.png", std::ios::binary) << "in"; }
  { std::ofstream(outside / "out.png", std::ios::binary) << "out"; }
  auto linked = [](std::string p) { return doc::SmartSource(doc::SmartSource::Linked{std::move(p)}); };
  auto fd = base::open_directory(root.path.string());
  ASSERT_TRUE(fd);
  // The scope takes a pointer to this plain descriptor number, while fd keeps the folder open;
  // both are declared outside the scope's block and so outlive it.
  const int handle = fd->get();
  {
    const LinkedFileRootScope scope(&handle);
    // Inside the scope a relative path is looked up from the root folder, not from the working
    // directory.
    EXPECT_TRUE(resolve_smart_source({}, linked("in.png")));
    EXPECT_FALSE(resolve_smart_source({}, linked(outside / "out.png")));
    // Climbing out with ".." is refused just as the absolute path is.
    EXPECT_FALSE(resolve_smart_source({}, linked("../" + outside.path.filename().string() + "/out.png")));
    {
      // A null root means that no linked file may be read at all, not that the confinement is
      // lifted: even in.png, allowed one level up, is refused.
      const LinkedFileRootScope none(nullptr);
      EXPECT_FALSE(resolve_smart_source({}, linked("in.png")));
    }
    // Leaving the inner scope brings the outer root back, so scopes nest.
    EXPECT_TRUE(resolve_smart_source({}, linked("in.png")));
    // Work handed to another thread (a background job) carries the confinement along.
    bool escaped = true;
    // The capture is evaluated on the calling thread, where the scope is active, and inside the
    // lambda root names that captured value, not the folder. Joining at once keeps handle and the
    // outer scope alive while the thread uses them.
    std::thread([&, root = current_linked_file_root()] {
      const LinkedFileRootScope carried(root);
      escaped = resolve_smart_source({}, linked(outside / "out.png")).has_value();
    }).join();
    // The flag starts out true, so this holds only if the thread ran and was refused.
    EXPECT_FALSE(escaped);
  }
  // With no scope active the same outside path resolves, unlike under a scope with a null root.
  EXPECT_TRUE(resolve_smart_source({}, linked(outside / "out.png")));
}

TEST(SmartContentsTest, DecodeFailureNamesTheFileAndEncodeRoundTrips) {
  const std::vector<uint8_t> junk{'h', 'e', 'l', 'l', 'o'};
  auto bad = decode_smart_contents("notes.txt", junk);
  ASSERT_FALSE(bad);
  // Only the start of the message is fixed; the decoder's own reason follows it.
  EXPECT_TRUE(bad.error().text().starts_with("can't read smart object contents \"notes.txt\": "))
      << bad.error().text();

  const doc::Document d = source_document();
  auto bytes = encode_smart_contents(d);
  ASSERT_TRUE(bytes);
  auto back = decode_smart_contents("x.qvdoc", *bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 100u);
  ASSERT_EQ(back->layers.size(), 1u);
  // Surfaces are compared as a whole, so both the pixels and their position at (10, 20) must
  // survive encoding.
  EXPECT_EQ(std::get<raster::Surface>(back->layers.front().content),
            std::get<raster::Surface>(d.layers.front().content));
}

// --- small edits ---------------------------------------------------------------------------------

TEST(SmartEditTest, TranslateMovesTransformCacheAndFilterMask) {
  doc::SmartObject s;
  s.transform = geom::Affine::translate(5, 6);
  s.cache = block(rgba8(), {0, 0, 1, 1}, {1, 1, 1, 1});
  s.filter_mask = doc::Mask{};
  raster::write_pixel(s.filter_mask->surface, 2, 2, std::vector<float>{1});
  // All three move by the same offset: the transform from (5, 6) to (8, 4), the cached pixel from
  // (0, 0) to (3, -2) and the mask pixel from (2, 2) to (5, 0). If one lagged behind, the filters
  // would no longer line up with the contents.
  translate_smart_object(s, 3, -2);
  EXPECT_EQ(s.transform, geom::Affine::translate(8, 4));
  EXPECT_EQ(raster::surface_content_bounds(*s.cache), (geom::Rect{3, -2, 4, -1}));
  EXPECT_EQ(raster::surface_content_bounds(s.filter_mask->surface), (geom::Rect{5, 0, 6, 1}));
}

TEST(SmartEditTest, DropPlacedLayerDataKeepsOtherBlocksInOrder) {
  doc::Layer l = doc::new_layer("S", doc::SmartObject{});
  // The raw data starts out set, so that its removal can be seen.
  std::get<doc::SmartObject>(l.content).psd_raw = std::make_shared<const std::vector<uint8_t>>(1, 1);
  // SoLd, PlLd and SoLE hold the placed layer data and must go. They are mixed in among blocks
  // that stay, which shows that the remaining order is kept.
  for (const char* k : {"luni", "SoLd", "lsct", "PlLd", "SoLE", "fxrp"}) {
    doc::PsdBlock b;
    std::copy_n(k, 4, b.key.begin());
    l.psd_blocks.push_back(b);
  }
  drop_placed_layer_data(l);
  EXPECT_FALSE(std::get<doc::SmartObject>(l.content).psd_raw);
  std::string keys;
  // A key is four characters without a terminating zero, so the length has to be given.
  for (const auto& b : l.psd_blocks) keys += std::string(b.key.data(), 4) + ",";
  EXPECT_EQ(keys, "luni,lsct,fxrp,");
}

// --- the contents cache --------------------------------------------------------------------------

ContentsKey key_of(uint8_t n, raster::PixelFormat f = rgba8()) {
  // A single byte of contents is enough to give each n its own key.
  const std::vector<uint8_t> bytes{n};
  return contents_key(bytes, std::nullopt, f);
}

// The surface holds no pixels; the rectangle alone stands for the size of the rendering, so a test
// can claim a huge entry without allocating it.
ContentsValue value_of(int32_t w, int32_t h) {
  return {std::make_shared<const raster::Surface>(raster::new_surface(rgba8())), {0, 0, w, h}};
}

TEST(ContentsCacheTest, KeysSeparateFormatsAndStackModes) {
  const std::vector<uint8_t> bytes{1, 2, 3};
  const raster::PixelFormat cmyk{raster::ColorMode::Cmyk, raster::SampleType::U8, true};
  // The same bytes need separate entries per pixel format and per stack mode, since each renders
  // differently; a shared key would hand one owner another's pixels.
  EXPECT_NE(contents_key(bytes, std::nullopt, rgba8()), contents_key(bytes, std::nullopt, cmyk));
  EXPECT_NE(contents_key(bytes, std::nullopt, rgba8()), contents_key(bytes, doc::StackMode::Median, rgba8()));
  EXPECT_NE(contents_key(bytes, doc::StackMode::Mean, rgba8()), contents_key(bytes, doc::StackMode::Median, rgba8()));
  EXPECT_EQ(contents_key(bytes, doc::StackMode::Mean, rgba8()), contents_key(bytes, doc::StackMode::Mean, rgba8()));
}

TEST(ContentsCacheTest, EvictsLeastRecentlyUsedByCountThenBySize) {
  contents_cache_clear();
  // 32 entries fill the cache to its count limit without evicting anything.
  for (uint8_t i = 0; i < 32; ++i) contents_cache_insert(key_of(i), value_of(1, 1));
  // A lookup counts as a use, so it changes which entry goes next. Without it, the insertion below
  // would push out 0 instead of 1.
  ASSERT_TRUE(contents_cache_lookup(key_of(0)));  // 0 is now the most recent; 1 the oldest
  contents_cache_insert(key_of(100), value_of(1, 1));
  EXPECT_EQ(contents_cache_size(), 32u);
  EXPECT_TRUE(contents_cache_lookup(key_of(0)));
  EXPECT_FALSE(contents_cache_lookup(key_of(1)));

  // One entry above the budget stays on its own; the next insertion pushes it out.
  contents_cache_clear();
  // The estimate is 16 bytes per pixel: 20000 * 20000 * 16 = 6.4 GB.
  contents_cache_insert(key_of(1), value_of(20000, 20000));  // 6.4 GB by the estimate
  EXPECT_EQ(contents_cache_size(), 1u);
  contents_cache_insert(key_of(2), value_of(1, 1));
  EXPECT_FALSE(contents_cache_lookup(key_of(1)));
  EXPECT_TRUE(contents_cache_lookup(key_of(2)));
  contents_cache_clear();
}

// Entries go when the last document they serve closes; entries stored without a document stay.
TEST(ContentsCacheTest, ClosedDocumentsTakeTheirEntries) {
  contents_cache_clear();
  // The last argument is the id of the document the entry serves.
  contents_cache_insert(key_of(1), value_of(1, 1), 101);
  ASSERT_TRUE(contents_cache_lookup(key_of(1), 102));  // now serves a second document
  contents_cache_insert(key_of(2), value_of(1, 1));
  contents_cache_insert(key_of(3), value_of(1, 1), 101);
  contents_cache_insert(key_of(3), value_of(1, 1), 103);  // replaced: serves both
  // Entry 1 still serves 102 and entry 3 still serves 103, so neither may go yet.
  contents_cache_forget_document(101);
  // These lookups name no document and so add no owner; otherwise the entries would not go when
  // 102 and 103 are forgotten below.
  EXPECT_TRUE(contents_cache_lookup(key_of(1)));
  EXPECT_TRUE(contents_cache_lookup(key_of(3)));
  contents_cache_forget_document(102);
  contents_cache_forget_document(103);
  EXPECT_FALSE(contents_cache_lookup(key_of(1)));
  EXPECT_FALSE(contents_cache_lookup(key_of(3)));
  EXPECT_TRUE(contents_cache_lookup(key_of(2)));
  EXPECT_EQ(contents_cache_size(), 1u);
  contents_cache_clear();
}

// Through the engine: converting stores the rendering for the document, and closing the document
// drops it, while a document still open elsewhere in the engine keeps its own.
TEST(ContentsCacheTest, ClosingTheDocumentDropsItsRendering) {
  // The cache is shared by the whole process, so leftovers from other tests would upset the counts
  // below.
  contents_cache_clear();
  engine::Engine e = engine::new_engine();
  doc::Document a = source_document(), b = source_document();
  // Conversion stores its rendering before the engine takes the document over, so the entry has to
  // follow the document itself and not its place in the engine.
  a.layers.front() = converted(a);
  b.layers.front() = converted(b);
  ASSERT_GE(contents_cache_size(), 1u);
  engine::add_document(e, std::move(a));
  engine::add_document(e, std::move(b));
  // Whether the two contents encode to the same bytes (one entry serving both) or not (one each),
  // one entry is left for b.
  ASSERT_FALSE(engine::close_document(e, 0).error);
  EXPECT_EQ(contents_cache_size(), 1u);
  // Closing a moved b to index 0, so the same index now closes the second document.
  ASSERT_FALSE(engine::close_document(e, 0).error);
  EXPECT_EQ(contents_cache_size(), 0u);
}

// --- filters -------------------------------------------------------------------------------------

// A stand-in filter: every pixel with alpha becomes its first sample inverted, over the region.
std::optional<raster::Surface> invert_first(const doc::SmartFilter& f, const raster::Surface& in, const geom::Rect&,
                                            const geom::Rect& region) {
  if (f.command != "test.invert") return std::nullopt;
  // Starting from a copy keeps everything outside the region as it was.
  raster::Surface out = in;
  auto v = *raster::read_region(in, region);
  const size_t spp = raster::samples_per_pixel(in.format);
  // The last sample is taken as alpha, so the input format must have one. Fully transparent pixels
  // are left alone.
  for (size_t i = 0; i < region.area(); ++i)
    if (v[i * spp + spp - 1] > 0) v[i * spp] = 1 - v[i * spp];
  (void)raster::write_region(out, region, v);
  return out;
}

struct FilterFixture : ::testing::Test {
  // The runner is registered for commands that begin with "test", such as test.invert. The
  // registration is global, so TearDown has to remove it or it would leak into later tests.
  void SetUp() override { set_smart_filter_runner("test", invert_first); }
  void TearDown() override { set_smart_filter_runner("test", nullptr); }
};

using SmartFiltersTest = FilterFixture;

TEST_F(SmartFiltersTest, StackSwitchesMaskAndUnknownEntries) {
  const raster::Surface in = block(rgba8(), {0, 0, 4, 1}, {0.2f, 0.5f, 0.5f, 1});
  doc::SmartObject s;
  // The first entry has no runner and is skipped without stopping the stack, so the second still
  // inverts 0.2 to 0.8.
  s.smart_filters = {{"psd.unsupportedFilter", {}, color::BlendMode::Normal, 1, true},
                     {"test.invert", {}, color::BlendMode::Normal, 1, true}};
  const geom::Rect canvas{0, 0, 4, 1};
  EXPECT_NEAR(pixel(apply_smart_filters(in, s, canvas), 0, 0)[0], 0.8f, 1e-2);

  s.filters_enabled = false;
  // With the stack switched off the input comes back unchanged.
  EXPECT_EQ(apply_smart_filters(in, s, canvas), in);
  s.filters_enabled = true;

  // The mask: 0 shows the unfiltered contents, 1 the filtered ones.
  s.filter_mask = doc::Mask{};
  // Only pixel 1 is painted; pixel 0 keeps the mask's default of 0 and so shows the unfiltered
  // contents.
  raster::write_pixel(s.filter_mask->surface, 1, 0, std::vector<float>{1});
  const raster::Surface masked = apply_smart_filters(in, s, canvas);
  EXPECT_EQ(pixel(masked, 0, 0), pixel(in, 0, 0));
  EXPECT_NEAR(pixel(masked, 1, 0)[0], 0.8f, 1e-2);
  // A disabled mask hides nothing: pixel 0, unfiltered a moment ago, is filtered again.
  s.filter_mask->enabled = false;
  EXPECT_NEAR(pixel(apply_smart_filters(in, s, canvas), 0, 0)[0], 0.8f, 1e-2);
}

TEST_F(SmartFiltersTest, PartialBlendKeepsUntouchedSamplesOfCmyk16) {
  const raster::PixelFormat cmyk16{raster::ColorMode::Cmyk, raster::SampleType::U16, true};
  raster::Surface in = block(cmyk16, {0, 0, 3, 1}, {0.1f, 0.2f, 0.3f, 0.4f, 1});
  raster::write_pixel(in, 3, 0, std::vector<float>{0.7f, 0.6f, 0.5f, 0.4f, 0});  // transparent, keeps its inks
  // Raw bytes are compared because floats with a tolerance would hide samples that changed
  // slightly on a trip through blending and back.
  const std::vector<uint8_t> before = *raster::read_region_raw(in, {0, 0, 4, 1});
  doc::SmartObject s;
  s.smart_filters = {{"test.invert", {}, color::BlendMode::Normal, 0.5f, true}};
  const raster::Surface out = apply_smart_filters(in, s, {0, 0, 4, 1});
  const std::vector<uint8_t> after = *raster::read_region_raw(out, {0, 0, 4, 1});
  const size_t bpp = raster::bytes_per_pixel(cmyk16);
  // Only the first sample of the covered pixels moves (half way from 0.1 to 0.9); the rest keep bytes.
  EXPECT_NEAR(pixel(out, 0, 0)[0], 0.5f, 1e-3);
  // A 16-bit sample takes two bytes, so the check starts at byte 2 for the three covered pixels,
  // past the sample that moves, and at byte 0 for the transparent one, which must not change at
  // all.
  for (size_t px = 0; px < 4; ++px)
    for (size_t b = (px < 3 ? 2 : 0); b < bpp; ++b)
      EXPECT_EQ(after[px * bpp + b], before[px * bpp + b]) << "pixel " << px << " byte " << b;
}

// --- rendering and conversion --------------------------------------------------------------------

TEST(SmartRenderTest, ConversionKeepsPixelsAndRendersFromTheCache) {
  contents_cache_clear();
  doc::Document d = source_document();
  const raster::Surface original = std::get<raster::Surface>(d.layers.front().content);
  // Values other than the defaults show where these settings end up: on the new layer and not
  // inside the contents, where they would be applied twice.
  d.layers.front().opacity = 0.4f;
  d.layers.front().blend = color::BlendMode::Multiply;
  const doc::Layer so = converted(d);
  const auto& smart = std::get<doc::SmartObject>(so.content);
  EXPECT_EQ(so.name, "Art");
  EXPECT_FLOAT_EQ(so.opacity, 0.4f);
  EXPECT_EQ(so.blend, color::BlendMode::Multiply);
  // The result has its own id, so it can stand in the same document as the original, as it does
  // further down.
  EXPECT_NE(so.id, d.layers.front().id);
  // The contents start at the block's own corner, so the transform has to carry them back to (10,
  // 20).
  EXPECT_EQ(smart.transform, geom::Affine::translate(10, 20));
  ASSERT_TRUE(smart.cache);
  // Moving by whole pixels must not resample: the bytes match across the canvas.
  EXPECT_EQ(*raster::read_region_raw(*smart.cache, {0, 0, 100, 80}), *raster::read_region_raw(original, {0, 0, 100, 80}));

  // The contents are a 30 x 40 document holding the layer at full opacity in Normal mode at its origin.
  const auto& embedded = std::get<doc::SmartSource::Embedded>(smart.source.value);
  EXPECT_EQ(embedded.file_name, "Art.qvdoc");
  auto contents = decode_smart_contents(embedded.file_name, *embedded.data);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->width, 30u);
  EXPECT_EQ(contents->height, 40u);
  EXPECT_FLOAT_EQ(contents->layers.front().opacity, 1.0f);
  EXPECT_EQ(contents->layers.front().blend, color::BlendMode::Normal);

  // The first render finds the conversion's entry: same pixels, nothing added to the cache.
  const size_t entries = contents_cache_size();
  d.layers.push_back(so);
  auto again = rerender_smart_object(d, so.id);
  // The outer result says whether rendering failed, the inner one whether the layer was rendered
  // anew; both must hold.
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(contents_cache_size(), entries);
  EXPECT_EQ(*raster::read_region_raw(*std::get<doc::SmartObject>(d.layers.back().content).cache, {0, 0, 100, 80}),
            *raster::read_region_raw(original, {0, 0, 100, 80}));

  // Decoding anew (cache emptied) gives the same pixels.
  contents_cache_clear();
  // With the cache empty, this has to decode the embedded bytes, so it tests the stored contents
  // and not the surface kept at conversion.
  auto fresh = render_smart_object(d, smart);
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ(*raster::read_region_raw(**fresh, {0, 0, 100, 80}), *raster::read_region_raw(original, {0, 0, 100, 80}));
}

TEST(SmartRenderTest, ConversionEdgeCases) {
  // Background: named "Layer 0" both outside and inside, locks cleared, contents named Background.qvdoc.
  doc::Document d = source_document();
  d.layers.front().name = "Background";
  // Locks are set so that their clearing can be seen.
  d.layers.front().locks.position = d.layers.front().locks.transparency = true;
  const doc::Layer bg = converted(d);
  EXPECT_EQ(bg.name, "Layer 0");
  EXPECT_EQ(bg.locks, doc::Locks{});
  const auto& e = std::get<doc::SmartSource::Embedded>(std::get<doc::SmartObject>(bg.content).source.value);
  EXPECT_EQ(e.file_name, "Background.qvdoc");
  EXPECT_EQ(decode_smart_contents(e.file_name, *e.data)->layers.front().name, "Layer 0");

  // Hidden converts (into a hidden object showing the pixels); content off the canvas is kept.
  doc::Document off = source_document(20, 20);
  off.layers.front().visible = false;
  const doc::Layer hidden = converted(off);
  EXPECT_FALSE(hidden.visible);
  // The canvas is 20 high and the block starts at row 20, so none of it is visible, yet its full
  // bounds survive.
  EXPECT_EQ(raster::surface_content_bounds(*std::get<doc::SmartObject>(hidden.content).cache),
            (geom::Rect{10, 20, 40, 60}));

  doc::Document empty = doc::new_document("E", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The surface has no pixels, so there are no bounds to make a contents document from.
  empty.layers.push_back(doc::new_layer("Nothing", raster::new_surface(rgba8())));
  auto none = convert_layer_to_smart_object(empty, empty.layers.front());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "the layer is empty, so there is nothing to convert");
}

TEST(SmartRenderTest, PlacementIntoOtherModesAndTransforms) {
  contents_cache_clear();
  const doc::Document d = source_document();
  const doc::Layer so = converted(d);
  doc::SmartObject smart = std::get<doc::SmartObject>(so.content);

  // A CMYK 16-bit owner renders CMYK with alpha, from a second cache entry.
  doc::Document cmyk = doc::new_document("C", 100, 80, raster::ColorMode::Cmyk, raster::SampleType::U16);
  const size_t before = contents_cache_size();
  auto c = render_smart_object(cmyk, smart);
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->format, (raster::PixelFormat{raster::ColorMode::Cmyk, raster::SampleType::U16, true}));
  // The format is part of the key, so the CMYK rendering can't reuse the RGB entry and adds its
  // own.
  EXPECT_EQ(contents_cache_size(), before + 1);
  EXPECT_EQ(raster::surface_content_bounds(**c), (geom::Rect{10, 20, 40, 60}));

  // Scaled and rotated: bicubic, the footprint follows the transform.
  const double a = 10 * std::acos(-1.0) / 180;
  // Scales by 0.7, turns by 10 degrees and puts the contents' origin at (50, 10).
  smart.transform = {{0.7 * std::cos(a), 0.7 * std::sin(a), -0.7 * std::sin(a), 0.7 * std::cos(a), 50, 10}};
  auto r = render_smart_object(d, smart);
  ASSERT_TRUE(r && *r);
  const geom::Rect rb = raster::surface_content_bounds(**r);
  // The turned box is 0.7 * (29.5 + 6.9), about 25.5 pixels wide; the margin of 3 allows for soft
  // edges and rounding outward.
  EXPECT_NEAR(rb.width(), 0.7 * (30 * std::cos(a) + 40 * std::sin(a)), 3);
  // The point lies well within the turned contents, far from the edges where alpha falls off.
  EXPECT_NEAR(pixel(**r, 50 + 10, 10 + 15)[3], 1.0f, 1e-2);  // inside stays opaque

  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // Only the horizontal offset is bad, so checking the scale alone would not catch it.
    smart.transform = {{1, 0, 0, 1, bad, 0}};
    auto e = render_smart_object(d, smart);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "the smart object's transform is not finite");
  }
  // These values are finite and pass the check above, but 30 contents pixels would span 3e13, far
  // beyond 32-bit coordinates.
  smart.transform = {{1e12, 0, 0, 1e12, 0, 0}};
  EXPECT_FALSE(render_smart_object(d, smart));  // beyond the pixel plane: an error, not a huge allocation
}

TEST(SmartRenderTest, UnresolvedContentsLeaveTheLayerAlone) {
  doc::Document d = source_document();
  doc::SmartObject s;
  s.source = doc::SmartSource::Linked{"/nonexistent/file.png"};
  s.cache = block(rgba8(), {0, 0, 1, 1}, {1, 0, 0, 1});
  // The layer gets a copy of s, so s.cache remains the reference for the comparison below.
  d.layers.push_back(doc::new_layer("Linked", s));
  const doc::LayerId id = d.layers.back().id;
  auto r = rerender_smart_object(d, id);
  ASSERT_TRUE(r);
  // Contents that can't be resolved are not an error: the call succeeds, reports that nothing was
  // rendered, and the old cache stays on show.
  EXPECT_FALSE(*r);
  EXPECT_EQ(std::get<doc::SmartObject>(d.layers.back().content).cache, s.cache);
  auto not_smart = rerender_smart_object(d, d.layers.front().id);
  ASSERT_FALSE(not_smart);
  EXPECT_EQ(not_smart.error().text(), "the layer is not a smart object");
  // An id that no layer has is an error as well, not a quiet false.
  EXPECT_FALSE(rerender_smart_object(d, 987654321));
}

TEST(StackModeTest, StatisticsOfFourValues) {
  struct Case {
    doc::StackMode mode;
    float expected;
  } cases[] = {{doc::StackMode::Mean, 0.55f},       {doc::StackMode::Median, 0.5f},
               {doc::StackMode::Minimum, 0.2f},     {doc::StackMode::Maximum, 1.0f},
               {doc::StackMode::Range, 0.8f},       {doc::StackMode::Summation, 2.2f},
               {doc::StackMode::Variance, 0.0875f}, {doc::StackMode::StandardDeviation, 0.295804f},
               {doc::StackMode::Skewness, 0.434659f}, {doc::StackMode::Kurtosis, 1.845714f},
               {doc::StackMode::Entropy, 0.25f}};
  for (const Case& c : cases) {
    // The values are out of order and built afresh for each case, so the median has to sort them
    // and no case depends on what an earlier call did. Variance divides by the count: 0.35 / 4 =
    // 0.0875.
    std::vector<float> v{1.0f, 0.4f, 0.2f, 0.6f};
    EXPECT_NEAR(stack_statistic(c.mode, v), c.expected, 1e-4) << doc::stack_mode_name(c.mode);
  }
  std::vector<float> one{0.3f};
  EXPECT_EQ(stack_statistic(doc::StackMode::Entropy, one), 0.0f);
  // A single value has no spread, so dividing by its deviation would be 0 / 0; the result is
  // defined as 0.
  EXPECT_EQ(stack_statistic(doc::StackMode::Skewness, one), 0.0f);
}

TEST(StackModeTest, RendersTheReductionOfTheContentsLayers) {
  contents_cache_clear();
  doc::Document c = doc::new_document("Stack", 4, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (float red : {0.2f, 1.0f, 0.6f}) {
    raster::Surface s = block(rgba8(), {0, 0, 1, 1}, {red, 0, 0, 1});
    // Pixel 1 is covered by this layer alone, at half alpha. Comparing floats exactly works here
    // because 1.0f is the very value in the list.
    if (red == 1.0f) raster::write_pixel(s, 1, 0, std::vector<float>{0.4f, 0, 0, 0.5f});
    c.layers.push_back(doc::new_layer("L", std::move(s)));
  }
  // If this white layer counted, the median at pixel 0 would be 0.8 instead of 0.6, and pixel 2
  // would not stay clear.
  doc::Layer hidden = doc::new_layer("H", block(rgba8(), {0, 0, 4, 1}, {1, 1, 1, 1}));
  hidden.visible = false;
  c.layers.push_back(std::move(hidden));
  auto bytes = encode_smart_contents(c);
  ASSERT_TRUE(bytes);
  doc::SmartObject smart;
  smart.source = doc::SmartSource::Embedded{"stack.qvdoc", std::make_shared<const std::vector<uint8_t>>(*bytes)};
  smart.stack_mode = doc::StackMode::Median;
  // The owner has the size of the contents and the transform is left at its default, so pixel
  // positions match one to one.
  const doc::Document owner = doc::new_document("O", 4, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto r = render_smart_object(owner, smart);
  ASSERT_TRUE(r && *r);
  EXPECT_NEAR(pixel(**r, 0, 0)[0], 0.6f, 1.0f / 255);  // median of the three, the hidden layer left out
  EXPECT_NEAR(pixel(**r, 1, 0)[0], 0.4f, 1.0f / 255);  // one image covers it: its value, its alpha
  EXPECT_NEAR(pixel(**r, 1, 0)[3], 0.5f, 1.0f / 255);
  // Only the hidden layer reaches this pixel, so the reduction has nothing to work on and leaves
  // it transparent.
  EXPECT_EQ(pixel(**r, 2, 0), (std::vector<float>{0, 0, 0, 0}));
  // The plain composite of the same bytes is another cache entry.
  smart.stack_mode.reset();
  auto plain = render_smart_object(owner, smart);
  ASSERT_TRUE(plain && *plain);
  EXPECT_NEAR(pixel(**plain, 0, 0)[0], 0.6f, 1.0f / 255);  // the top visible layer
  // Median and composite both give 0.6 at pixel 0, so the colour can't tell them apart; the second
  // entry shows that the stack mode was part of the key.
  EXPECT_EQ(contents_cache_size(), 2u);
}

}  // namespace
}  // namespace qv::edit::smart_object_test
