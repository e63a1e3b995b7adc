// Indexed Color, Color Table, Bitmap and Duotone through the dispatcher: their parameters and refusals,
// the document each leaves (layers, locks, colour table, inks) and undo in one step.
#include "commands/image/mode_commands.hpp"

#include <gtest/gtest.h>

#include <set>

#include "doc/duotone.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::mode_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using raster::ColorMode;
using raster::SampleType;

using Pixel = std::array<float, 4>;
using PixelFn = std::function<Pixel(int32_t x, int32_t y)>;

// A document of one raster layer of `mode` (RGB or Grayscale) with the given pixels, plus an 16-bit
// alpha channel and a quick mask for the conversions to drop or convert.
doc::Document document_of(int32_t w, int32_t h, ColorMode mode, const PixelFn& pixel) {
  // The document starts without layers; the raster layer, the alpha channel and the quick mask are
  // appended below, so layer 0 and channel 0 are the ones the tests look at.
  doc::Document d = doc::new_document("M", uint32_t(w), uint32_t(h), mode, SampleType::U8);
  const raster::PixelFormat format{mode, SampleType::U8, true};
  raster::Surface s = raster::new_surface(format);
  // Values are interleaved row by row: two floats per pixel (grey, alpha) for Grayscale, four
  // (red, green, blue, alpha) for RGB. `write_region` needs that layout to match `format`.
  std::vector<float> v;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const Pixel p = pixel(x, y);
      // Grayscale takes only the first component, so a pixel function for a grey document may
      // leave the second and third at 0, as the Duotone tests do.
      if (mode == ColorMode::Grayscale) {
        v.push_back(p[0]);
      } else {
        v.insert(v.end(), p.begin(), p.begin() + 3);
      }
      v.push_back(p[3]);
    }
  // This is an EXPECT because the ASSERT macros return void and can't be used in a function that
  // returns a document.
  EXPECT_TRUE(raster::write_region(s, {0, 0, w, h}, v));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  doc::Channel alpha;
  alpha.name = "Alpha 1";
  // The 16-bit depth matters: tests later check that this channel comes out 8-bit, which they
  // could not tell from a channel that began that way.
  alpha.surface = raster::new_surface({ColorMode::Grayscale, SampleType::U16, false});
  d.channels.push_back(std::move(alpha));
  doc::Channel quick;
  quick.name = "Quick Mask";
  quick.surface = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  d.quick_mask = std::move(quick);
  return d;
}

// A 32 × 32 ramp of 1024 distinct opaque colours.
Pixel ramp(int32_t x, int32_t y) {
  // Red fixes x and green fixes y, so no two pixels match. The largest value is 31 * 8 = 248, and
  // each component is a whole number of 255ths, so 8-bit storage keeps it exactly. Coordinates of
  // 32 or more would go past 1.0.
  return {float(x * 8) / 255.0f, float(y * 8) / 255.0f, float((x + y) * 4) / 255.0f, 1.0f};
}

// Reads the whole canvas of one layer as interleaved floats, row by row, so in an RGB layer pixel
// (x, y) starts at 4 * (y * width + x). The layer must hold a raster surface, or `std::get`
// throws. A failed read is recorded as a test failure and gives an empty vector, so the caller
// should not index into it.
std::vector<float> layer_values(const doc::Document& d, size_t layer = 0) {
  const auto& s = std::get<raster::Surface>(d.layers[layer].content);
  auto v = raster::read_region(s, doc::canvas_rect(d));
  EXPECT_TRUE(v);
  return v ? *v : std::vector<float>{};
}

// Goes back to bytes so that pixels can be compared with table entries exactly instead of with a
// float tolerance. `px` must point at three or more readable floats.
std::array<uint8_t, 3> byte_color(const float* px) {
  return {raster::encode_u8(px[0]), raster::encode_u8(px[1]), raster::encode_u8(px[2])};
}

TEST(IndexedColorTest, DefaultsFlattenToAPaletteBackground) {
  Engine e = engine_with(document_of(32, 32, ColorMode::Rgb, ramp));
  // Held across the command so that the last check can compare the slot's document pointer after
  // undo: undo has to bring back this very document, not an equal rebuilt one.
  const DocumentPtr before = slot_of(e).document;
  // Null parameters stand for all defaults, here the selective palette with black and white
  // forced.
  auto r = run(e, "image.mode.indexedColor", json(nullptr));
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = doc_of(e);
  // An ASSERT, because the checks below dereference the table and would be undefined on an empty
  // optional.
  ASSERT_TRUE(d.color_table);
  EXPECT_EQ(result_json(r), (json{{"colors", d.color_table->colors.size()}, {"transparentIndex", nullptr}}));
  // The selective palette merges colours that snap to one web colour, so it may hold fewer.
  EXPECT_LE(d.color_table->colors.size(), 256u);
  EXPECT_GT(d.color_table->colors.size(), 200u);
  EXPECT_FALSE(d.color_table->transparent);
  // Black and white are forced in first.
  EXPECT_EQ(d.color_table->colors[0], (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(d.color_table->colors[1], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(d.mode, ColorMode::Indexed);
  EXPECT_EQ(d.depth, SampleType::U8);
  ASSERT_EQ(d.layers.size(), 1u);
  const doc::Layer& bg = d.layers[0];
  EXPECT_EQ(bg.name, "Background");
  EXPECT_TRUE(bg.locks.transparency && bg.locks.position);
  // The original layer is gone after flattening, so the active layer id must move to the new
  // Background.
  EXPECT_EQ(slot_of(e).active_layer_id, bg.id);
  // Indexed is a property of the document, not of its pixels: the layer stays 8-bit RGB with alpha
  // and the palette sits beside it in `color_table`. Nothing in the surface format ties pixels to
  // the table, which is why the loop below checks them one by one.
  EXPECT_EQ(std::get<raster::Surface>(bg.content).format, (raster::PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  ASSERT_EQ(d.channels.size(), 1u);
  // The 16-bit alpha channel is kept but brought down to 8 bits, while the quick mask is dropped.
  EXPECT_EQ(d.channels[0].surface.format, (raster::PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_FALSE(d.quick_mask);
  EXPECT_FALSE(d.duotone);
  // Every pixel holds a palette colour.
  const std::set<std::array<uint8_t, 3>> allowed(d.color_table->colors.begin(), d.color_table->colors.end());
  const std::vector<float> v = layer_values(d);
  for (size_t p = 0; p < v.size() / 4; ++p) {
    // Pixel p starts at float 4 * p and its alpha is at 4 * p + 3. Asserting inside the loop stops
    // at the first stray pixel instead of printing a failure for each.
    ASSERT_TRUE(allowed.count(byte_color(&v[4 * p]))) << p;
    ASSERT_EQ(v[4 * p + 3], 1.0f);
  }
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Indexed Color");
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(slot_of(e).document, before);
}

TEST(IndexedColorTest, ParametersClampAndRefuse) {
  // Each case pairs parameters with the table size they must give. A count of 1 rises to 2, 2.9 is
  // cut to 2 rather than rounded to 3, and 1000 falls to 256. The system and web palettes have
  // fixed sizes of 256 and 216. Forced black and white count within the 16, not on top. The odd
  // values, `forced` as the number 5 and an amount of 400, must be accepted. `systemMacOs` and
  // `blackAndWhite` are also accepted, though the refusal messages list other spellings.
  const struct {
    json params;
    size_t entries;
  } counts[] = {
      {{{"palette", "adaptive"}, {"forced", "none"}, {"colors", 1}}, 2},
      {{{"palette", "adaptive"}, {"forced", "none"}, {"colors", 2.9}}, 2},
      {{{"palette", "localAdaptive"}, {"forced", "none"}, {"colors", 1000}}, 256},
      {{{"palette", "systemMacOs"}, {"dither", "pattern"}}, 256},
      {{{"palette", "web"}, {"forced", 5}, {"dither", "noise"}, {"amount", 400}}, 216},
      {{{"palette", "perceptual"}, {"forced", "blackAndWhite"}, {"colors", 16}, {"dither", "none"}}, 16},
  };
  for (const auto& c : counts) {
    // Each case needs a new engine, since the command turns its document into an Indexed one.
    Engine e = engine_with(document_of(32, 32, ColorMode::Rgb, ramp));
    auto r = run(e, "image.mode.indexedColor", c.params);
    ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
    EXPECT_EQ(doc_of(e).color_table->colors.size(), c.entries) << c.params.dump();
  }

  // One engine serves all the refusals, because a refused command must leave the document and
  // history as they were; both are checked after the loop.
  Engine e = engine_with(document_of(32, 32, ColorMode::Rgb, ramp));
  const DocumentPtr before = slot_of(e).document;
  // Names are case-sensitive, so `Selective` is refused where `selective` would pass. The Exact
  // case depends on the image, not on the spelling: the ramp has 32 * 32 = 1024 colours. It still
  // counts as a parameter error.
  const struct {
    json params;
    std::string message;
  } refused[] = {
      {{{"palette", "Selective"}}, "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"},
      {{{"forced", "black"}}, "forced: none|blackWhite|primaries|web"},
      {{{"dither", "Diffusion"}}, "dither: none|diffusion|pattern|noise"},
      {{{"palette", "exact"}}, "the image has 1024 colours; Exact needs 256 or fewer"},
  };
  for (const auto& c : refused) {
    auto r = run(e, "image.mode.indexedColor", c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
  }
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  // Parameters are read before the document is looked up.
  Engine none = commands::new_full_engine();
  // The function is called directly here, not through the dispatcher. With no document open, a bad
  // palette name must give the parameter error; the valid empty object below then reaches the
  // lookup and gives `NoActiveDocument`.
  auto r = run_indexed_color(none, json{{"palette", "x"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
  EXPECT_EQ(run_indexed_color(none, json::object()).error().kind, CommandError::Kind::NoActiveDocument);
}

TEST(IndexedColorTest, TransparencyKeepsAWhiteEntryLast) {
  // One pixel just under half alpha makes the image transparent.
  const PixelFn one_hole = [](int32_t x, int32_t y) {
    Pixel p = ramp(x, y);
    // Only pixel (3, 5) is changed. The other 1023 stay opaque, so the test shows that a single
    // pixel is enough to add a transparent entry.
    if (x == 3 && y == 5) p[3] = 0.49f;
    return p;
  };
  {
    Engine e = engine_with(document_of(32, 32, ColorMode::Rgb, one_hole));
    auto r = run(e, "image.mode.indexedColor", json::object());
    ASSERT_TRUE(r) << r.error().text();
    const doc::Document& d = doc_of(e);
    const auto& table = *d.color_table;
    // At most 255 colours, then the white transparent entry, counted in the result.
    ASSERT_LE(table.colors.size(), 256u);
    // The index is stored in a byte, so the size check above comes first: with at most 256 entries
    // the last index is at most 255 and survives the conversion.
    ASSERT_EQ(table.transparent, std::optional<uint8_t>(table.colors.size() - 1));
    EXPECT_EQ(table.colors.back(), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(result_json(r), (json{{"colors", table.colors.size()}, {"transparentIndex", table.colors.size() - 1}}));
    // Adaptive keeps its whole budget: 255 and the transparent entry.
    Engine full = engine_with(document_of(32, 32, ColorMode::Rgb, one_hole));
    ASSERT_TRUE(run(full, "image.mode.indexedColor", {{"palette", "adaptive"}}));
    // A transparent index has to fit in 256 entries, so the default budget gives up one colour:
    // 255 colours plus the white entry make 256, and the index is 255.
    EXPECT_EQ(doc_of(full).color_table->colors.size(), 256u);
    EXPECT_EQ(doc_of(full).color_table->transparent, std::optional<uint8_t>(255));
    const doc::Layer& layer = d.layers[0];
    // With transparency the result is an ordinary unlocked layer called Index. The locked
    // Background is for the opaque case, since its transparency lock would not suit a layer with
    // holes.
    EXPECT_EQ(layer.name, "Index");
    EXPECT_EQ(layer.locks, doc::Locks{});
    const std::vector<float> v = layer_values(d);
    // Rows are 32 pixels wide, so (3, 5) is pixel 5 * 32 + 3 = 163 and its values start at float
    // 652.
    const size_t hole = 5 * 32 + 3;
    // The hole is stored as four zeros and not as the white of its table entry; that white exists
    // only in the table.
    EXPECT_EQ((std::vector<float>(v.begin() + 4 * hole, v.begin() + 4 * hole + 4)), (std::vector<float>{0, 0, 0, 0}));
    // Alpha of pixel (0, 0), to show that the neighbours stayed opaque.
    EXPECT_EQ(v[3], 1.0f);
  }
  {
    // A budget of 2 stays 2 and the transparent entry comes on top.
    Engine e = engine_with(document_of(32, 32, ColorMode::Rgb, one_hole));
    ASSERT_TRUE(run(e, "image.mode.indexedColor", {{"colors", 2}, {"forced", "none"}, {"palette", "adaptive"}}));
    // Two colours and the transparent entry make 3, so the transparent index is 2. Unlike the full
    // budget, a small one is not reduced to make room.
    EXPECT_EQ(doc_of(e).color_table->colors.size(), 3u);
    EXPECT_EQ(doc_of(e).color_table->transparent, std::optional<uint8_t>(2));
  }
  {
    // Without transparency a fully transparent canvas turns white.
    Engine e = engine_with(document_of(8, 8, ColorMode::Rgb, [](int32_t, int32_t) { return Pixel{0, 0, 0, 0}; }));
    auto r = run(e, "image.mode.indexedColor", {{"transparency", false}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r)["transparentIndex"], nullptr);
    const std::vector<float> v = layer_values(doc_of(e));
    // All four components are checked, so this covers both the white fill and the alpha going from
    // 0 to 1.
    for (float f : v) ASSERT_EQ(f, 1.0f);
    EXPECT_EQ(doc_of(e).layers[0].name, "Background");
  }
}

// ---------------------------------------------------------------- Color Table

// An Indexed document whose pixels use entries 0..3 of a four-colour table, in columns.
doc::Document indexed_document(std::vector<std::array<uint8_t, 3>> colors) {
  const std::vector<std::array<uint8_t, 3>> used = colors;
  doc::Document d = document_of(8, 4, ColorMode::Rgb, [&](int32_t x, int32_t) {
    // Column x takes entry x % 4, so an 8-wide row runs through entries 0 to 3 twice. The list
    // must hold at least four colours; further ones go into the table without being used by a
    // pixel.
    const auto& c = used[size_t(x) % 4];
    return Pixel{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
  });
  // The mode is switched only now because `document_of` builds RGB or Grayscale pixels. The
  // surface stays RGB, as it does after the real conversion.
  d.mode = ColorMode::Indexed;
  d.color_table = doc::ColorTable{std::move(colors), std::nullopt};
  return d;
}

const std::vector<std::array<uint8_t, 3>> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

TEST(ColorTableTest, ReadsAndEditsByIndex) {
  Engine e = engine_with(indexed_document(kFour));
  const json four = {{"colors", {"#000000", "#ff0000", "#00ff00", "#0000ff"}}, {"transparent", nullptr}};
  // Reading, or setting an entry to the colour it has, changes nothing.
  for (const json& params : {json(nullptr), json{{"entries", {{"0", "#000000"}}}}, json{{"transparent", 999}}}) {
    // The three parameter sets must all report the untouched table. An index of 999 is past the
    // four entries and leaves `transparent` null instead of being refused.
    auto r = run(e, "image.mode.colorTable", params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r), four);
  }
  // A call that changes nothing must not leave an undo step, or undo would appear to do nothing.
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  const uint64_t revision = slot_of(e).revision;

  // Entry 1 through "+1": only the red pixels change.
  auto r = run(e, "image.mode.colorTable", {{"entries", {{"+1", "##FFee00"}}}});
  ASSERT_TRUE(r) << r.error().text();
  // Input is normalised: a leading plus on the index, repeated hashes and mixed case are accepted,
  // and the result reports one lower-case form.
  EXPECT_EQ(result_json(r)["colors"][1], "#ffee00");
  EXPECT_EQ(slot_of(e).revision, revision + 1);
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Color Table");
  std::vector<float> v = layer_values(doc_of(e));
  // Only the first row is read, which is enough because all rows are alike. Columns 1 and 5 used
  // entry 1 and must now be (255, 238, 0), since 0xee is 238; the rest keep their colours.
  for (int32_t x = 0; x < 8; ++x) {
    const auto want = x % 4 == 1 ? std::array<uint8_t, 3>{255, 238, 0} : kFour[size_t(x) % 4];
    EXPECT_EQ(byte_color(&v[4 * size_t(x)]), want) << x;
  }

  // The pixels nearest entry 2 become transparent; removing the transparent entry leaves them so.
  ASSERT_TRUE(run(e, "image.mode.colorTable", {{"transparent", 2}}));
  EXPECT_EQ(doc_of(e).color_table->transparent, std::optional<uint8_t>(2));
  v = layer_values(doc_of(e));
  // Column 2 used entry 2, so its alpha is now 0, while column 1 keeps its alpha of 1.
  EXPECT_EQ(v[4 * 2 + 3], 0.0f);
  EXPECT_EQ(v[4 * 1 + 3], 1.0f);
  ASSERT_TRUE(run(e, "image.mode.colorTable", {{"transparent", nullptr}}));
  EXPECT_FALSE(doc_of(e).color_table->transparent);
  // Clearing the index edits only the table. The alpha was written into the pixels by the earlier
  // step and comes back only through undo.
  EXPECT_EQ(layer_values(doc_of(e))[4 * 2 + 3], 0.0f);

  // One undo for each of the three edits: the new colour, setting the transparent entry and
  // clearing it.
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(*doc_of(e).color_table, (doc::ColorTable{kFour, std::nullopt}));

  // A shorter list leaves no transparent index pointing past its end.
  ASSERT_TRUE(run(e, "image.mode.colorTable", {{"transparent", 3}}));
  r = run(e, "image.mode.colorTable", {{"colors", {"#000000", "#ffffff"}}});
  // Index 3 was valid in the four-entry table but points past the new list of two, so it has to be
  // cleared rather than kept or moved.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["transparent"], nullptr);
  EXPECT_FALSE(doc_of(e).color_table->transparent);
}

TEST(ColorTableTest, BuiltInTablesAndShorterLists) {
  // 256 entries, every pixel at an index of 216 or above moves to its nearest web colour; the others
  // take the web colour at their own index.
  std::vector<std::array<uint8_t, 3>> table;
  // Red equals the index, so the 256 entries are distinct and a pixel's colour leads back to one
  // entry.
  for (int i = 0; i < 256; ++i) table.push_back({uint8_t(i), uint8_t(255 - i), 7});
  doc::Document d = indexed_document(table);
  // Columns use entries 0, 1, 2, 3; give column 3 the colour of entry 250 instead.
  const raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
  // The surface is copied, edited and put back, because `s` is a const reference into the layer.
  raster::Surface edited = s;
  // Only column 3 is changed, in each of the 4 rows. (250, 5, 7) is entry 250 by the formula
  // above: 255 - 250 = 5.
  for (int32_t y = 0; y < 4; ++y)
    raster::write_pixel(edited, 3, y, std::vector<float>{250 / 255.0f, 5 / 255.0f, 7 / 255.0f, 1.0f});
  d.layers[0].content = edited;
  Engine e = engine_with(std::move(d));
  auto r = run(e, "image.mode.colorTable", {{"table", "web"}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(result_json(r)["colors"].size(), 216u);
  const std::vector<float> v = layer_values(doc_of(e));
  // Column 1 held entry 1, which exists in the web table, so the pixel takes whatever colour is
  // there, however far from its old one.
  EXPECT_EQ(byte_color(&v[4 * 1]), (std::array<uint8_t, 3>{0, 0, 51}));    // web entry 1
  // Column 3 held entry 250, past the 216 web colours, so it is matched by colour: web components
  // are multiples of 51, and 250, 5 and 7 are nearest to 255, 0 and 0.
  EXPECT_EQ(byte_color(&v[4 * 3]), (std::array<uint8_t, 3>{255, 0, 0}));   // nearest to (250, 5, 7)

  // Samples of single entries, mostly first, middle and last, rather than whole tables.
  // `systemMac` 216 is the first entry past a block of 216 colours.
  const struct {
    const char* name;
    size_t index;
    std::array<uint8_t, 3> color;
  } builtins[] = {
      {"grayscale", 200, {200, 200, 200}}, {"blackBody", 0, {0, 0, 0}},     {"blackBody", 255, {255, 255, 255}},
      {"blackBody", 128, {255, 129, 0}},   {"spectrum", 0, {255, 0, 0}},   {"spectrum", 255, {255, 0, 255}},
      {"systemMac", 216, {238, 0, 0}},     {"system", 255, {17, 17, 17}}, {"systemWindows", 7, {192, 192, 192}},
  };
  for (const auto& b : builtins) {
    const auto t = builtin_color_table(b.name);
    ASSERT_TRUE(t) << b.name;
    // The tables differ in length, so the size is asserted before the subscript.
    ASSERT_GT(t->size(), b.index);
    EXPECT_EQ((*t)[b.index], b.color) << b.name << " " << b.index;
  }
  // Table names are case-sensitive, and an unknown one gives an empty optional instead of a
  // default table.
  EXPECT_FALSE(builtin_color_table("Web"));
}

TEST(ColorTableTest, RefusalsLeaveTheDocument) {
  Engine e = engine_with(indexed_document(kFour));
  const DocumentPtr before = slot_of(e).document;
  json many = json::array();
  // 257 entries, one more than a table can hold.
  for (int i = 0; i < 257; ++i) many.push_back("#010203");
  // The cases cover both ends of the list length, a three-digit colour, and indices. `-1` is
  // refused although `+1` is accepted elsewhere, and a number too large for an integer is reported
  // as a bad index rather than wrapping. Index 4 is well formed but the last entry is 3, so it
  // gets its own message.
  const struct {
    json params;
    std::string message;
  } refused[] = {
      {{{"table", "Web"}}, "unknown table `Web`"},
      {{{"colors", json::array()}}, "a color table has 1 to 256 entries"},
      {{{"colors", many}}, "a color table has 1 to 256 entries"},
      {{{"colors", {"#fff"}}}, R"(colors: ["#rrggbb" | [r, g, b], …])"},
      {{{"entries", {{"-1", "#000000"}}}}, "entry index `-1`"},
      {{{"entries", {{"99999999999999999999999", "#000000"}}}}, "entry index `99999999999999999999999`"},
      {{{"entries", {{"1", "red"}}}}, "entry 1: bad colour"},
      {{{"entries", {{"4", "#000000"}}}}, "entry 4 is past the table (4 entries)"},
  };
  for (const auto& c : refused) {
    auto r = run(e, "image.mode.colorTable", c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(slot_of(e).document, before);

  doc::Document rgb = document_of(4, 4, ColorMode::Rgb, ramp);
  // Setting the mode by hand gives an Indexed document without a table. It gets past the mode
  // requirement and so reaches the later check for the table itself.
  rgb.mode = ColorMode::Indexed;
  Engine no_table = engine_with(std::move(rgb));
  auto r = run(no_table, "image.mode.colorTable");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the document has no color table");
}

TEST(ColorTableTest, ParseColorValue) {
  using C = std::optional<std::array<uint8_t, 3>>;
  // Hex needs six digits, or eight with the last pair ignored; hashes are optional. Arrays need
  // three numbers: 300 and -5 are clamped to 255 and 0, 127.5 rounds up to 128, and a fourth
  // element is ignored. Anything else gives an empty result, not black.
  const std::pair<json, C> cases[] = {
      {"#a0B1c2", C{{0xa0, 0xb1, 0xc2}}},
      {"##a0b1c2", C{{0xa0, 0xb1, 0xc2}}},
      {"a0b1c2ff", C{{0xa0, 0xb1, 0xc2}}},
      {"#abc", C{}},
      {"#a0b1g2", C{}},
      {json::array({300, -5, 127.5}), C{{255, 0, 128}}},
      {json::array({1, 2, 3, 4}), C{{1, 2, 3}}},
      {json::array({1, 2}), C{}},
      {json::array({1, "2", 3}), C{}},
      {42, C{}},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(parse_color_value(value), want) << value.dump();
}

// ---------------------------------------------------------------- Bitmap

TEST(BitmapTest, GreyBecomesOneBlackAndWhiteBackground) {
  // Left half grey 0.5 (white by threshold), right half transparent (white over white).
  const PixelFn half = [](int32_t x, int32_t) { return x < 8 ? Pixel{0.5f, 0.5f, 0.5f, 1.0f} : Pixel{0, 0, 0, 0}; };
  for (const char* method : {"threshold", "threshold50"}) {
    Engine e = engine_with(document_of(16, 4, ColorMode::Grayscale, half));
    auto r = run(e, "image.mode.bitmap", {{"method", method}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(result_json(r).is_null());
    // The loop covers alpha too, so the transparent half must have become opaque as well as white.
    for (float f : layer_values(doc_of(e))) ASSERT_EQ(f, 1.0f) << method;
  }

  Engine e = engine_with(document_of(64, 64, ColorMode::Grayscale, [](int32_t x, int32_t y) {
    // x + y runs from 0 to 126, so the grey runs from 0 to 1 and, by symmetry, averages 0.5.
    const float g = float(x + y) / 126.0f;
    return Pixel{g, g, g, 1.0f};
  }));
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "image.mode.bitmap", json(nullptr));
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = doc_of(e);
  EXPECT_EQ(d.mode, ColorMode::Bitmap);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);
  const raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
  // As with Indexed, Bitmap is only the document's mode: pixels are kept as 8-bit grey with alpha,
  // not packed into bits.
  EXPECT_EQ(s.format, (raster::PixelFormat{ColorMode::Grayscale, SampleType::U8, true}));
  // Raw bytes allow an exact test for 0 and 255. Each pixel takes two bytes, grey then alpha,
  // hence the steps of 2.
  auto raw = raster::read_region_raw(s, doc::canvas_rect(d));
  ASSERT_TRUE(raw);
  size_t white = 0;
  for (size_t p = 0; p < raw->size() / 2; ++p) {
    ASSERT_TRUE((*raw)[2 * p] == 0 || (*raw)[2 * p] == 255);
    ASSERT_EQ((*raw)[2 * p + 1], 255);
    white += (*raw)[2 * p] == 255;
  }
  // The share of white should match the mean grey of 0.5. The tolerance of 0.03 allows about 123
  // of the 4096 pixels either way.
  EXPECT_NEAR(double(white) / 4096.0, 0.5, 0.03);
  EXPECT_FALSE(d.quick_mask);
  EXPECT_EQ(d.channels[0].surface.format.sample, SampleType::U8);
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Bitmap");
  // Undo is also needed for the next run, since Bitmap accepts only a Grayscale document.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(slot_of(e).document, before);

  // A halftone with a frequency below the range, an angle past a turn and an unknown dot shape.
  ASSERT_TRUE(run(e, "image.mode.bitmap", {{"method", "halftone"}, {"frequency", 0}, {"angle", 400}, {"shape", "star"}}));
  // Brings back the original document, so that the check after the refused method can compare with
  // `before`.
  ASSERT_TRUE(run(e, "edit.undo"));
  auto refused = run(e, "image.mode.bitmap", {{"method", "Halftone"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "method `Halftone` (threshold|pattern|diffusion|halftone)");
  EXPECT_EQ(slot_of(e).document, before);

  // Here the mode of the document is at fault, not a parameter, and the message names the mode it
  // found.
  Engine rgb = engine_with(document_of(4, 4, ColorMode::Rgb, ramp));
  auto unavailable = run(rgb, "image.mode.bitmap");
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message,
            "Bitmap needs a Grayscale image (Image › Mode › Grayscale first) (the document is Rgb)");
}

// ---------------------------------------------------------------- Duotone

TEST(DuotoneTest, InksFromDefaultsAndParameters) {
  const PixelFn grey = [](int32_t x, int32_t) { return Pixel{float(x) / 7.0f, 0, 0, 1.0f}; };
  Engine e = engine_with(document_of(8, 2, ColorMode::Grayscale, grey));
  // Kept from before the conversion, to show later that inks never touch the grey pixels.
  const std::vector<float> pixels = layer_values(doc_of(e));
  auto r = run(e, "image.mode.duotone", json(nullptr));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), (json{{"inks", {"Black", "Warm Brown"}}}));
  EXPECT_EQ(doc_of(e).mode, ColorMode::Duotone);
  ASSERT_TRUE(doc_of(e).duotone);
  EXPECT_EQ(doc_of(e).duotone->inks[1].color, (std::array<float, 3>{0.62f, 0.38f, 0.18f}));

  // On a Duotone document the inks are replaced in one step and the grey pixels stay.
  r = run(e, "image.mode.duotone", json::parse(R"({"type": "quadtone", "inks": [
            {"name": "Cyan", "color": "#00ffff", "curve": [[100, 100], [0, 0], [50, 30], "x", [150]]},
            {"color": "#12345", "curve": [[10, 150]]},
            7]})"));
  ASSERT_TRUE(r) << r.error().text();
  // Quadtone always means four inks, each field filled from the defaults for its position. The
  // second ink has no name, the third is the number 7 and the fourth is not given, so they become
  // Warm Brown, Gold and Slate Blue.
  EXPECT_EQ(result_json(r), (json{{"inks", {"Cyan", "Warm Brown", "Gold", "Slate Blue"}}}));
  const doc::Duotone& inks = *doc_of(e).duotone;
  EXPECT_EQ(inks.inks[0].color, (std::array<float, 3>{0.0f, 1.0f, 1.0f}));
  // Points are divided by 100 and sorted by input, so [100, 100], [0, 0], [50, 30] become (0, 0),
  // (0.5, 0.3), (1, 1). The string and the one-number point are skipped without refusing the
  // command.
  EXPECT_EQ(inks.inks[0].curve, (std::vector<doc::CurvePoint>{{0, 0}, {0.5f, 0.3f}, {1, 1}}));
  // `#12345` has five digits and can't be read, so the default colour for this position is used.
  EXPECT_EQ(inks.inks[1].color, (std::array<float, 3>{0.62f, 0.38f, 0.18f}));
  // A single point does not make a curve, so it is replaced by the straight line.
  EXPECT_EQ(inks.inks[1].curve, (std::vector<doc::CurvePoint>{{0, 0}, {1, 1}}));
  EXPECT_EQ(layer_values(doc_of(e)), pixels);
  EXPECT_EQ(history_labels(slot_of(e).history).back(), "Duotone");

  ASSERT_TRUE(run(e, "image.mode.duotone",
                  json::parse(R"({"type": "monotone", "inks": [{"name": "A", "curve": [[0, 0], [100, 150]]}, {"name": "B"}]})")));
  // Monotone keeps the first ink and drops the second, although two were sent.
  ASSERT_EQ(doc_of(e).duotone->inks.size(), 1u);
  // Curve output is not clamped: 150 becomes 1.5.
  EXPECT_EQ(doc_of(e).duotone->inks[0].curve[1].output, 1.5f);

  const DocumentPtr before = slot_of(e).document;
  const struct {
    json params;
    std::string message;
  } refused[] = {
      {{{"type", "Duotone"}}, "type `Duotone` (monotone|duotone|tritone|quadtone)"},
      {{{"inks", "black"}}, R"(inks: [{"name","color":"#rrggbb","curve":[[in,out],…] (0..100)}, …])"},
  };
  for (const auto& c : refused) {
    auto f = run(e, "image.mode.duotone", c.params);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message, c.message);
  }
  EXPECT_EQ(slot_of(e).document, before);
  // Three undos for the default inks, the quadtone and the monotone. Were a refused call to leave
  // a step, the mode would not be back to Grayscale here.
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).mode, ColorMode::Grayscale);
  EXPECT_FALSE(doc_of(e).duotone);
}


TEST(DuotoneTest, PreviewDocumentAddsTheInkLayer) {
  Engine e = engine_with(document_of(4, 4, ColorMode::Grayscale, [](int32_t, int32_t) { return Pixel{0.5f, 0, 0, 1}; }));
  EXPECT_FALSE(doc::duotone_preview_document(doc_of(e)));
  doc::Document no_inks = doc_of(e);
  no_inks.mode = ColorMode::Duotone;
  // The mode alone is not enough: without inks there is nothing to build the ink layer from, so no
  // preview is returned.
  EXPECT_FALSE(doc::duotone_preview_document(no_inks));
  ASSERT_TRUE(run(e, "image.mode.duotone"));
  const auto preview = doc::duotone_preview_document(doc_of(e));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->layers.size(), 2u);
  // The original layer keeps its id and pixels in the preview, and the ink layer goes above it as
  // an adjustment.
  EXPECT_EQ(preview->layers[0].id, doc_of(e).layers[0].id);
  EXPECT_EQ(std::get<raster::Surface>(preview->layers[0].content), std::get<raster::Surface>(doc_of(e).layers[0].content));
  const doc::Layer& top = preview->layers[1];
  EXPECT_EQ(top.name, "Duotone");
  EXPECT_EQ(top.blend, color::BlendMode::Normal);
  EXPECT_NE(top.id, doc_of(e).layers[0].id);
  ASSERT_TRUE(std::holds_alternative<doc::Adjustment>(top.content));
  EXPECT_EQ(std::get<doc::Adjustment>(top.content), doc::duotone_gradient_map(*doc_of(e).duotone));
  // The preview is a separate document; the one being edited must not gain the extra layer.
  EXPECT_EQ(doc_of(e).layers.size(), 1u);
}

// ---------------------------------------------------------------- arbitrary rotation

namespace rotation {

// A W × H document with a red Background (position lock on) and, above it, a layer whose left half
// is blue, with the given locks, and two guides.
doc::Document document(int32_t w, int32_t h, bool background_lock = true, doc::Locks upper_locks = {}) {
  doc::Document d = doc::new_document("R", uint32_t(w), uint32_t(h), ColorMode::Rgb, SampleType::U8);
  const raster::PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  raster::Surface bg = raster::new_surface(format);
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  EXPECT_TRUE(raster::fill_region(bg, {0, 0, w, h}, red));
  doc::Layer background = doc::new_layer("Background", std::move(bg));
  // Both locks follow one flag. The name stays Background either way, so tests can tell whether
  // rotation goes by the name or by the lock.
  background.locks.position = background_lock;
  background.locks.transparency = background_lock;
  d.layers.push_back(std::move(background));
  raster::Surface upper = raster::new_surface(format);
  // The right half is left unfilled and therefore transparent. The uneven content makes a turn
  // visible in the pixels.
  EXPECT_TRUE(raster::fill_region(upper, {0, 0, w / 2, h}, blue));
  doc::Layer layer = doc::new_layer("Upper", std::move(upper));
  layer.locks = upper_locks;
  d.layers.push_back(std::move(layer));
  d.guides.horizontal = {10.0f};
  d.guides.vertical = {20.0f};
  return d;
}

Pixel pixel_at(const doc::Document& d, size_t layer, int32_t x, int32_t y) {
  // Zeroed first, so the result is defined before `sample_pixel` fills it.
  Pixel p{};
  raster::sample_pixel(std::get<raster::Surface>(d.layers[layer].content), x, y, p);
  return p;
}

}  // namespace rotation

TEST(ArbitraryRotationTest, SizesAndTurnsThatChangeNothing) {
  // The new size is the bounding box rounded up. For 100 × 100 at 45 degrees, 141.4 gives 142. For
  // 40 × 20 at 30 degrees, the width is 40 * 0.866 + 20 * 0.5 = 44.6, giving 45, and the height is
  // 20 + 17.3 = 37.3, giving 38. A quarter turn must give exactly 300 × 400, with no extra pixel
  // from rounding. Interpolation has no effect on the size.
  const struct {
    int32_t w, h;
    json params;
    uint32_t w2, h2;
  } sizes[] = {
      {400, 300, {{"angle", 90}}, 300, 400},
      {100, 100, {{"angle", 45}}, 142, 142},
      {100, 100, {{"angle", -45}, {"interpolation", "bicubicSharper"}}, 142, 142},
      {40, 20, {{"angle", 30}, {"direction", "ccw"}}, 45, 38},
      {40, 20, {{"angle", 330}, {"interpolation", "nearest"}}, 45, 38},
  };
  for (const auto& c : sizes) {
    Engine e = engine_with(rotation::document(c.w, c.h));
    auto r = run(e, "image.rotation.arbitrary", c.params);
    ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
    EXPECT_EQ(result_json(r), (json{{"width", c.w2}, {"height", c.h2}})) << c.params.dump();
    EXPECT_EQ(doc_of(e).width, c.w2);
    EXPECT_EQ(history_labels(slot_of(e).history).back(), "Rotate Canvas");
  }
  // Counter-clockwise 30 is clockwise -30, and 330.
  std::vector<std::vector<float>> pixels;
  for (const json& params : {json{{"angle", 30}, {"direction", "ccw"}}, json{{"angle", -30}}, json{{"angle", 330}}}) {
    Engine e = engine_with(rotation::document(40, 20));
    ASSERT_TRUE(run(e, "image.rotation.arbitrary", params));
    // The upper layer is compared because its half-filled content depends on the direction of the
    // turn, unlike the uniform Background.
    pixels.push_back(layer_values(doc_of(e), 1));
  }
  // Exact equality of floats, so the three spellings must come down to the same angle before the
  // pixels are sampled.
  EXPECT_EQ(pixels[0], pixels[1]);
  EXPECT_EQ(pixels[0], pixels[2]);

  Engine e = engine_with(rotation::document(40, 20));
  const DocumentPtr before = slot_of(e).document;
  for (double angle : {0.0, 360.0, 720.0, -360.0, 3600.0}) {
    // Whole turns succeed and report the current size, but make no new document and no undo step.
    // 3600 itself is allowed; 3600.5 below is not.
    auto r = run(e, "image.rotation.arbitrary", {{"angle", angle}});
    ASSERT_TRUE(r) << angle;
    EXPECT_EQ(result_json(r), (json{{"width", 40}, {"height", 20}}));
  }
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  const struct {
    json params;
    std::string message;
  } refused[] = {
      {{{"angle", 3600.5}}, "angle out of range"},
      {{{"angle", -4000}}, "angle out of range"},
      {{{"angle", 10}, {"direction", "CW"}}, "direction `CW` (cw|ccw)"},
  };
  for (const auto& c : refused) {
    auto r = run(e, "image.rotation.arbitrary", c.params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(slot_of(e).document, before);
}

TEST(ArbitraryRotationTest, BackgroundCornersLocksGuidesAndUndo) {
  doc::Locks locked;
  locked.position = true;
  // Even a fully locked layer must turn with the canvas, or it would no longer line up with the
  // others.
  locked.all = true;
  Engine e = engine_with(rotation::document(40, 40, true, locked));
  // Green appears in no layer, so finding it in a corner proves it came from the engine's
  // background colour.
  e.background_color = {0, 1, 0, 1};
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "image.rotation.arbitrary", {{"angle", 45}});
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = doc_of(e);
  // 40 * (0.707 + 0.707) = 56.6, rounded up to 57. The centre is therefore near (28, 28), the
  // point sampled below.
  EXPECT_EQ(d.width, 57u);
  // The Background's new corners take the background colour; its middle stays red.
  EXPECT_EQ(rotation::pixel_at(d, 0, 0, 0), (Pixel{0, 1, 0, 1}));
  EXPECT_EQ(rotation::pixel_at(d, 0, 28, 28), (Pixel{1, 0, 0, 1}));
  EXPECT_TRUE(d.layers[0].locks.position);
  // The locked upper layer turned and kept its locks; its corners are transparent.
  EXPECT_EQ(d.layers[1].locks, locked);
  EXPECT_EQ(rotation::pixel_at(d, 1, 0, 0)[3], 0.0f);
  EXPECT_NE(layer_values(d, 1), layer_values(*before, 1));
  // Guides are horizontal or vertical lines that cannot follow a 45 degree turn, so they are
  // removed; undo has to restore them with the pixels.
  EXPECT_TRUE(d.guides.horizontal.empty() && d.guides.vertical.empty());
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(doc_of(e).guides.horizontal, std::vector<float>{10.0f});

  // A layer called Background without its position lock is an ordinary layer: transparent corners.
  Engine plain = engine_with(rotation::document(40, 40, false));
  ASSERT_TRUE(run(plain, "image.rotation.arbitrary", {{"angle", 45}}));
  // Transparent here although the layer has the same name as before: the position lock decides
  // whether corners are filled.
  EXPECT_EQ(rotation::pixel_at(doc_of(plain), 0, 0, 0)[3], 0.0f);
  EXPECT_EQ(rotation::pixel_at(doc_of(plain), 0, 28, 28), (Pixel{1, 0, 0, 1}));
}

}  // namespace
}  // namespace qv::commands::mode_commands_test
