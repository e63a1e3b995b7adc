/*
 * Builds PSD files in memory, imports them and compares the document and its notes with what was
 * put in. Small helpers make planes, channels, records and a file with blank merged data; a test
 * then adds layers, blocks or resources and calls import_ok for a direct import, or round_trip to
 * go through the writer and reader first. Damaged input is expected to import with default samples
 * and a note, and the cancelled import is the case where import_psd must return nothing. One test
 * starts this program again with an environment variable that caps its memory, read while the
 * globals are initialised.
 */
#include "io/psd/import.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "psd/psd_fixture.hpp"
#include "io/psd/linked_record.hpp"
#include "io/psd/smart_filters.hpp"
#include "io/psd/smart_object.hpp"
#include "doc/effects.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/fill_descriptors.hpp"
#include "io/psd/vector_blocks.hpp"
#include "io/psd/vector_paths.hpp"
#include "psd/blocks.hpp"
#include "psd/compression.hpp"

namespace qv::io::psd_import_test {
namespace {

// Set by the capped run below: this process may then hold at most that many MiB of data (heap, stacks
// and anonymous mappings), so an allocation the limits should have stopped fails the run.
const bool kDataCapped = [] {
  const char* mib = std::getenv("QV_TEST_DATA_CAP_MIB");
  if (!mib) return false;
  const rlim_t bytes = rlim_t(std::strtoull(mib, nullptr, 10)) << 20;
  const rlimit cap{bytes, bytes};
  // Soft and hard limit are equal, so nothing in the process can raise the cap again without
  // privileges. This runs before main, hence before a test allocates. The shift turns MiB into
  // bytes: 2048 becomes 2 GiB.
  return setrlimit(RLIMIT_DATA, &cap) == 0;
}();

using psd::os_type;
using psd::PsdBytes;

PsdBytes owned(std::vector<uint8_t> b) {
  return PsdBytes(std::move(b));
}

// A plane of `pixels` samples of `value`, big-endian at the file's depth.
std::vector<uint8_t> plane(uint64_t pixels, uint16_t depth, uint16_t value) {
  std::vector<uint8_t> out;
  for (uint64_t i = 0; i < pixels; ++i) {
    // 16-bit samples get their high byte first, so 0x4000 is written as 40 00; at other depths one
    // byte per sample is written.
    if (depth == 16) out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
  }
  return out;
}

psd::ChannelData raw_channel(int16_t id, std::vector<uint8_t> bytes) {
  return {id, psd::Compression::of(psd::CompressionKind::Raw), owned(std::move(bytes))};
}

// The array reference accepts a literal of four characters plus its NUL, so a key of the wrong
// length does not compile.
psd::AdditionalInfo block(const char (&key)[5], std::vector<uint8_t> data) {
  return {os_type("8BIM"), os_type(key), owned(std::move(data)), std::nullopt};
}

// Makes a pixel record whose colour planes all hold `value`. The transparency plane, id -1, is
// added only when `alpha` is given; without it the importer has to treat the rectangle as opaque.
// The plane sizes follow from the rectangle, which is top, left, bottom, right, so an empty one
// gives planes without bytes.
psd::LayerRecord leaf(std::string_view name, psd::PsdRect rect, uint32_t colors, uint16_t depth,
                      uint16_t value, std::optional<uint16_t> alpha) {
  psd::LayerRecord r;
  r.rect = rect;
  const uint64_t n = uint64_t(rect.width()) * uint64_t(rect.height());
  if (alpha) r.channels.push_back(raw_channel(-1, plane(n, depth, *alpha)));
  for (uint32_t c = 0; c < colors; ++c) r.channels.push_back(raw_channel(int16_t(c), plane(n, depth, value)));
  r.name = psd::test::text_bytes(name);
  return r;
}

// Makes the record that opens or closes a group, depending on `type`: 3 is the divider below the
// children, 2 a closed folder above them. It has no channels and an empty rectangle.
psd::LayerRecord folder(std::string_view name, uint32_t type, std::optional<color::BlendMode> blend) {
  psd::LayerRecord r;
  r.name = psd::test::text_bytes(name);
  std::optional<psd::PsdBlendMode> key;
  if (blend) key = psd::PsdBlendMode::of(*blend);
  r.blocks.push_back(psd::make_lsct_block(type, key, std::nullopt));
  return r;
}

psd::PsdFile file_of(uint16_t mode, uint16_t depth, uint32_t w, uint32_t h, bool psb = false) {
  psd::PsdFile f;
  f.header.is_psb = psb;
  f.header.color_mode = psd::PsdColorMode::from_code(mode);
  f.header.depth = depth;
  f.header.width = w;
  f.header.height = h;
  // Colour planes by mode code: four for CMYK (4), three for RGB (3) and Lab (9), one for the
  // others. Tests with extra planes raise the header's count themselves and replace the merged
  // data to match.
  const uint16_t colors = mode == 4 ? 4 : (mode == 3 || mode == 9) ? 3 : 1;
  f.header.channels = colors;
  // Callers of large canvases set their own merged data.
  const uint64_t merged =
      uint64_t(w) * h <= (1u << 20) ? uint64_t(w) * h * colors * std::max(1, depth / 8) : 0;
  // The blank merged data is sized for canvases of up to 1 Mi pixels: 4 x 4 in 8-bit RGB gives 48
  // bytes. The depth divided by 8 is 0 for 1-bit files and is raised to one byte per pixel. Above
  // the limit the data is empty, which keeps the huge test canvases from allocating.
  f.merged = {psd::Compression::of(psd::CompressionKind::Raw), owned(std::vector<uint8_t>(merged))};
  return f;
}

// Imports the structure as built, without writing it, so values our writer might alter or refuse
// reach the importer unchanged. After a failure the result is an empty document, so tests assert
// the layer count before indexing.
ImportedPsd import_ok(const psd::PsdFile& f) {
  auto r = import_psd(f, {});
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : ImportedPsd{};
}

// Through our writer and reader, as a file on disk would come.
ImportedPsd round_trip(const psd::PsdFile& f) {
  const auto bytes = psd::test::written(f);
  auto read = psd::read_psd(psd::test::share(bytes));
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().text());
  return read ? import_ok(*read) : ImportedPsd{};
}

std::vector<float> pixel_of(const raster::Surface& s, int32_t x, int32_t y) {
  std::vector<float> out(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, out);
  return out;
}

// Samples are ordered colours first, then alpha, so the index equal to the number of colours reads
// a layer pixel's alpha.
float sample(const raster::Surface& s, int32_t x, int32_t y, size_t c) {
  return pixel_of(s, x, y)[c];
}

TEST(PsdImport, LayeredFilesKeepTreeAttributesMasksAndPixels) {
  struct Case {
    uint16_t mode, depth;
    bool psb;
    raster::ColorMode doc_mode;
    uint16_t stored;  // colour samples as stored
    float expect;     // sample `channel` as the document holds it
    size_t channel = 0;
  };
  // The expected values are the stored ones over the sample's maximum, except in two modes. CMYK
  // is turned round: 0x40 becomes 1 - 64 / 255. In Lab the stored neutral 0x8000 is 32768 and
  // becomes 32896, which is 128 * 257, the 8-bit neutral widened to 16 bits; `channel` 1 selects
  // the a plane.
  const std::vector<Case> cases{
      {3, 8, false, raster::ColorMode::Rgb, 0x40, 0x40 / 255.0f},
      {3, 16, false, raster::ColorMode::Rgb, 0x4000, 0x4000 / 65535.0f},
      {1, 8, false, raster::ColorMode::Grayscale, 0x40, 0x40 / 255.0f},
      {4, 8, false, raster::ColorMode::Cmyk, 0x40, 1.0f - 0x40 / 255.0f},  // inks are stored inverted
      {3, 8, true, raster::ColorMode::Rgb, 0x40, 0x40 / 255.0f},
      {9, 16, false, raster::ColorMode::Lab, 0x8000, 32896 / 65535.0f, 1},  // neutral a moves to our 32896
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " depth " << c.depth << " psb " << c.psb);
    psd::PsdFile f = file_of(c.mode, c.depth, 300, 270, c.psb);
    const uint32_t colors = f.header.channels;
    psd::LayerInfo info;
    // Records go from the bottom up: the divider opens the group, "Inner" is its child, the
    // "Group" folder closes it and "Top" lies above. Two top-level layers must come out of the
    // four records.
    info.layers.push_back(folder("</Layer group>", 3, std::nullopt));
    auto inner =
        leaf("Inner", {10, 20, 270, 290}, colors, c.depth, c.stored, uint16_t(c.depth == 16 ? 0x8000 : 0x80));
    inner.blend_mode = psd::PsdBlendMode::of(color::BlendMode::Multiply);
    inner.opacity = 128;
    // Bit 1 set hides the layer. The same value in the mask's flags below disables the mask, while
    // its clear bit 0 leaves the mask linked to the layer.
    inner.flags = 2;
    psd::LayerMask mask;
    // Two by two pixels, for which channel -2 gets its four samples of 0; outside them the mask
    // reads as the default 255.
    mask.rect = {0, 0, 2, 2};
    mask.default_color = 255;
    mask.flags = 2;
    inner.mask = mask;
    inner.channels.push_back(raw_channel(-2, plane(4, c.depth, 0)));
    // Label 6 is expected back as Violet.
    inner.blocks.push_back(psd::make_lclr_block(6));
    info.layers.push_back(inner);
    // Type 2 is a closed folder, which has to arrive as a group that is not expanded.
    info.layers.push_back(folder("Group", 2, color::BlendMode::PassThrough));
    info.layers.push_back(leaf("Top", {0, 0, 4, 4}, colors, c.depth, c.stored, std::nullopt));
    f.layer_info = info;

    const auto out = round_trip(f);
    const auto& d = out.document;
    EXPECT_EQ(d.mode, c.doc_mode);
    EXPECT_EQ(d.depth, c.depth == 16 ? raster::SampleType::U16 : raster::SampleType::U8);
    ASSERT_EQ(d.layers.size(), 2u);
    const auto& group = d.layers[0];
    EXPECT_EQ(group.name, "Group");
    EXPECT_EQ(group.blend, color::BlendMode::PassThrough);
    ASSERT_TRUE(group.group());
    EXPECT_FALSE(group.group()->expanded);
    ASSERT_EQ(group.group()->children.size(), 1u);
    const auto& in = group.group()->children[0];
    EXPECT_EQ(in.name, "Inner");
    EXPECT_EQ(in.blend, color::BlendMode::Multiply);
    EXPECT_FLOAT_EQ(in.opacity, 128 / 255.0f);
    EXPECT_FALSE(in.visible);
    EXPECT_EQ(in.label, doc::LayerLabel::Violet);
    const auto& px = std::get<raster::Surface>(in.content);
    // The rectangle runs from x 20 to 289 and y 10 to 269, so (25, 15) is near its start and (289,
    // 269) is its last pixel.
    EXPECT_NEAR(sample(px, 25, 15, c.channel), c.expect, 1e-6);
    // The stored alpha is 0x80 or 0x8000, slightly above one half in both depths: 128 / 255 is
    // about 0.502, which the tolerance of 0.01 covers.
    EXPECT_NEAR(sample(px, 289, 269, colors), 0.5, 0.01);
    EXPECT_EQ(sample(px, 5, 5, colors), 0.0f);  // outside the record: transparent
    ASSERT_TRUE(in.mask);
    EXPECT_FALSE(in.mask->enabled);
    EXPECT_TRUE(in.mask->linked);
    EXPECT_EQ(sample(in.mask->surface, 1, 1, 0), 0.0f);
    EXPECT_EQ(sample(in.mask->surface, 50, 50, 0), 1.0f);
    const auto& top = std::get<raster::Surface>(d.layers[1].content);
    EXPECT_EQ(sample(top, 3, 3, colors), 1.0f);  // no transparency channel: opaque inside its rectangle
    // The first note is read only when the expectation fails, and then there is one.
    EXPECT_TRUE(out.notes.empty()) << out.notes.front();
  }
}

TEST(PsdImport, BadChannelsTakeTheirDefaultsWithANote) {
  // Two bands of rows in RLE: channel 0 has a malformed row in the second band, channel 1 a table
  // longer than its data; channel 2 is fine.
  const psd::PsdRect rect{0, 0, 300, 4};
  // One plane, 4 wide and 300 high, which is the 1200 bytes encoded below. The record's rectangle
  // gives the same size as bottom 300 and right 4.
  const psd::ChannelLayout layout{1, 4, 300, 8, false};
  auto rle = [&](uint8_t value) {
    return *psd::encode_channel_data(psd::Compression::of(psd::CompressionKind::Rle),
                                     std::vector<uint8_t>(1200, value), layout);
  };
  auto bad_row = rle(50);
  // The RLE data opens with a table of two-byte counts, one per row, so row 280 has its count at
  // bytes 560 and 561.
  bad_row[2 * 280] = 0;
  bad_row[2 * 280 + 1] = 0;  // row 280 claims no bytes
  psd::LayerRecord r;
  r.rect = rect;
  r.name = psd::test::text_bytes("L");
  r.channels.push_back({0, psd::Compression::of(psd::CompressionKind::Rle), owned(bad_row)});
  // The table for 300 rows needs 600 bytes and two are given, so not even the first row can be
  // decoded.
  r.channels.push_back({1, psd::Compression::of(psd::CompressionKind::Rle), owned({0, 9})});
  r.channels.push_back({2, psd::Compression::of(psd::CompressionKind::Rle), owned(rle(70))});
  psd::PsdFile f = file_of(3, 8, 4, 300);
  f.layer_info = psd::LayerInfo{};
  f.layer_info->layers.push_back(r);
  const auto out = import_ok(f);
  ASSERT_EQ(out.notes.size(), 2u);
  // rfind with position 0 tests for a prefix. The decoder's reason, which follows the bracket, is
  // left open.
  EXPECT_EQ(out.notes[0].rfind("layer \"L\": channel 0 could not be decoded (", 0), 0u) << out.notes[0];
  EXPECT_EQ(out.notes[1].rfind("layer \"L\": channel 1 could not be decoded (", 0), 0u) << out.notes[1];
  const auto& px = std::get<raster::Surface>(out.document.layers[0].content);
  // Row 10 comes from the first band, which keeps its decoded 50; row 290 comes from the band with
  // the bad row and falls back to 0. Channel 1 is 0 in both, channel 2 is untouched, and alpha is
  // 1 because the record has no transparency plane.
  EXPECT_EQ(pixel_of(px, 1, 10), (std::vector<float>{50 / 255.0f, 0, 70 / 255.0f, 1}));
  EXPECT_EQ(pixel_of(px, 1, 290), (std::vector<float>{0, 0, 70 / 255.0f, 1}));
}

TEST(PsdImport, PlacedLayersBecomeSmartObjectsWithTheirFileFiltersAndPixels) {
  const std::vector<uint8_t> content{'p', 'n', 'g', 1, 2, 3};
  PlacedLayerInfo info;
  // This id joins the two halves of a placed layer: the "SoLd" block in the layer's record names
  // it, and the linked file record among the global blocks holds the contents under it. With
  // different ids the embedded file could not be found.
  info.identity = "4f2c-id";
  info.placed_id = "placed-1";
  // Scales by one half and moves by (10, 20); the imported transform must equal it exactly.
  info.transform = {{0.5, 0, 0, 0.5, 10, 20}};
  info.width = 80;
  info.height = 60;
  SmartFilterStack stack;
  stack.filters.push_back({"filter.blur.gaussianBlur", nlohmann::json{{"radius", 2.0}}});
  std::vector<std::string> notes;
  // The filters are written first because their result is part of `info`, which the next call
  // turns into the block. The assertion makes sure that no filter was left out with a note.
  info.filter_fx = write_smart_filter_list(stack, "Placed", notes);
  ASSERT_TRUE(notes.empty());
  const auto sold = build_smart_object_block(std::nullopt, info, notes);

  psd::PsdFile f = file_of(3, 8, 200, 200);
  auto r = leaf("Placed", {0, 0, 30, 40}, 3, 8, 90, 255);
  r.blocks.push_back({os_type("8BIM"), os_type("SoLd"), owned(sold), std::nullopt});
  f.layer_info = psd::LayerInfo{};
  f.layer_info->layers.push_back(r);
  f.global_blocks.push_back(
      {os_type("8BIM"), os_type("lnk2"), owned(build_linked_file_record("4f2c-id", "shot.png", content)), std::nullopt});

  const auto out = round_trip(f);
  ASSERT_EQ(out.document.layers.size(), 1u);
  const auto* smart = std::get_if<doc::SmartObject>(&out.document.layers[0].content);
  ASSERT_NE(smart, nullptr);
  EXPECT_EQ(smart->transform, info.transform);
  ASSERT_EQ(smart->smart_filters.size(), 1u);
  EXPECT_EQ(smart->smart_filters[0].command, "filter.blur.gaussianBlur");
  EXPECT_TRUE(smart->filters_enabled);
  ASSERT_TRUE(smart->cache.has_value());
  // The record's own pixels become the cache: bottom 30 and right 40 make it 40 wide and 30 high,
  // whatever the size of the placed content.
  EXPECT_EQ(raster::surface_content_bounds(*smart->cache), (geom::Rect{0, 0, 40, 30}));  // top, left, bottom, right
  const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&smart->source.value);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->file_name, "shot.png");
  ASSERT_TRUE(embedded->data);
  EXPECT_EQ(*embedded->data, content);
  ASSERT_TRUE(smart->psd_raw);
  // The block's bytes are kept as they were, beside the values read from them.
  EXPECT_EQ(*smart->psd_raw, sold);
}

TEST(PsdImport, EveryPrefixOfALayeredPsbOpensOrFailsCleanly) {
  const auto bytes = psd::test::written(psd::test::layered_file(true));
  size_t opened = 0;
  // The bound includes the full length, so the complete file is tried as well as the empty one.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    auto read = psd::read_psd(psd::test::share({bytes.begin(), bytes.begin() + ptrdiff_t(n)}));
    // A cut file may be refused by the reader. Once the reader accepts it, the import must
    // succeed, so damage found later may cost content but not the document.
    if (!read) continue;
    const auto out = import_psd(*read, {});
    ASSERT_TRUE(out.has_value()) << n;
    ++opened;
  }
  // Guards against a loop in which the reader refuses everything and the import is never reached.
  EXPECT_GE(opened, 1u);
}

TEST(PsdImport, HugeRectanglesWithTinyDataImportEmptyWithANote) {
  // A 300000 x 300000 layer whose channels are a few bytes of ZIP data: nothing is decoded.
  psd::PsdFile f = file_of(3, 8, 8, 8, true);
  psd::LayerRecord r;
  r.rect = {0, 0, 300000, 300000};
  // The compressed form of 64 bytes, set against the 90,000,000,000 samples per channel that the
  // rectangle claims.
  const auto zip = psd::deflate_zlib(std::vector<uint8_t>(64, 7));
  for (int16_t id = -1; id < 3; ++id)
    r.channels.push_back({id, psd::Compression::of(psd::CompressionKind::Zip), owned(zip)});
  r.name = psd::test::text_bytes("huge");
  f.layer_info = psd::LayerInfo{};
  f.layer_info->layers.push_back(r);
  // Sides that only 64 bits hold: far beyond the limit, so silently empty.
  r.rect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  r.name = psd::test::text_bytes("wide");
  f.layer_info->layers.push_back(r);
  const auto out = import_ok(f);
  ASSERT_EQ(out.document.layers.size(), 2u);
  EXPECT_TRUE(std::get<raster::Surface>(out.document.layers[0].content).tiles.empty());
  EXPECT_TRUE(std::get<raster::Surface>(out.document.layers[1].content).tiles.empty());
  // The note belongs to "huge"; "wide" adds none.
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_NE(out.notes[0].find("\"huge\": 300000 x 300000 pixels"), std::string::npos) << out.notes[0];

  // Three 30000 x 30000 layers whose RLE data is far too short: the first two take 7.2 GB of the
  // document's 8 GiB before decoding (and fail, one note per channel); the third is refused, always the
  // last in file order whatever the threads do.
  psd::PsdFile many = file_of(3, 8, 8, 8);
  many.layer_info = psd::LayerInfo{};
  for (const char* name : {"a", "b", "c"}) {
    psd::LayerRecord big;
    // A layer of 900 million pixels in four channels needs 3.6 GB. Two fit into the budget, while
    // a third would bring the sum to 10.8 GB.
    big.rect = {0, 0, 30000, 30000};
    for (int16_t id = -1; id < 3; ++id)
      big.channels.push_back(
          {id, psd::Compression::of(psd::CompressionKind::Rle), owned(std::vector<uint8_t>(60000 + 8, 0))});
    // The channel data above is 60000 bytes of row counts, two for each of 30000 rows, plus 8
    // bytes. The counts are all 0, so no row has any data and decoding fails.
    big.name = psd::test::text_bytes(name);
    many.layer_info->layers.push_back(big);
  }
  const auto budgeted = import_ok(many);
  // Four channels in each of two layers, plus one refusal for "c".
  ASSERT_EQ(budgeted.notes.size(), 9u);
  // The colour channels are reported before transparency: channel 0 comes first although the
  // record lists channel -1 before it.
  EXPECT_EQ(budgeted.notes[0].rfind("layer \"a\": channel 0 could not be decoded", 0), 0u)
      << budgeted.notes[0];
  EXPECT_EQ(budgeted.notes[8],
            "layer \"c\": 30000 x 30000 pixels are more than one import can hold; imported as empty");

  // A 1-bit 131072 x 131072 image: its merged image would unpack to 16 Gpx, so it is not decoded.
  psd::PsdFile bits = file_of(0, 1, 131072, 131072);
  bits.merged = {psd::Compression::of(psd::CompressionKind::Zip), owned(zip)};
  const auto flat = import_ok(bits);
  EXPECT_TRUE(flat.document.layers.empty());
  EXPECT_EQ(flat.document.mode, raster::ColorMode::Bitmap);
  // The decoding failure comes first and at least one further note follows; the others are not
  // pinned down.
  ASSERT_GE(flat.notes.size(), 2u);
  EXPECT_EQ(flat.notes[0].rfind("merged image could not be decoded", 0), 0u) << flat.notes[0];
}

// The bad-input cases above run again in a fresh process that may hold at most 2 GiB of data: the
// prefixes, the huge rectangles with tiny data and the 1-bit 131072 x 131072 image open (or fail)
// without ever asking for more. Sanitizer builds map their own shadow memory and skip it.
TEST(PsdImport, BadInputOpensUnderATwoGiBDataCap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address sanitizer build";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Clang announces the sanitizer through __has_feature. It is asked in a nested condition because
  // a preprocessor without that feature could not parse the call, even behind a failed defined()
  // check.
  GTEST_SKIP() << "address sanitizer build";
#endif
#endif
  // The child's filter leaves this test out, so it cannot start itself again. This check covers a
  // run in which the variable was set by hand for the whole program.
  if (kDataCapped) GTEST_SKIP() << "this is the capped run";
  // The link is resolved here because inside the command it would name the shell and not this
  // program.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command = "QV_TEST_DATA_CAP_MIB=2048 '" + self.string() +
                              "' --gtest_filter='PsdImport.EveryPrefix*:PsdImport.HugeRectangles*' >/dev/null 2>&1";
  // The status is 0 when the child passes both tests. Its output is thrown away, so on a failure
  // the printed command has to be run by hand, without the redirection, to see which test failed.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(PsdImport, RecordBlocksChooseContentAndAttributes) {
  psd::PsdFile f = file_of(3, 8, 16, 16);
  psd::LayerInfo info;
  // A damaged "lmfx" must not hide the readable "lfx2" after it.
  doc::Effects fx;
  doc::ColorOverlay overlay;
  const std::vector<doc::Effect> items{overlay};
  // Kept in a variable because the test later compares the imported raw bytes with it.
  const auto lfx2 = write_layer_effects_block(true, items);
  auto styled = leaf("styled", {0, 0, 4, 4}, 3, 8, 9, 255);
  styled.blocks.push_back(block("lmfx", {0, 0, 0, 0, 0, 1}));
  styled.blocks.push_back(block("lfx2", lfx2));
  // Three big-endian numbers: 0, 2 and 40. The first two set bits 0 and 2 of the excluded
  // channels, 1 + 4 = 5; 40 has no effect on the result.
  styled.blocks.push_back(block("brst", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 40}));
  // An unknown key makes the layer Normal and gives the only note of this import.
  styled.blend_mode.key = os_type("abcd");
  info.layers.push_back(styled);
  auto adjust = leaf("levels", {0, 0, 0, 0}, 0, 8, 0, std::nullopt);
  std::vector<uint8_t> levels(52, 0);
  levels[1] = 2;
  // This "TySh" is too short to read and comes before "levl"; the layer must still become a Levels
  // adjustment and not a text layer.
  adjust.blocks.push_back(block("TySh", {1, 2, 3}));
  adjust.blocks.push_back(block("levl", levels));
  // Pass Through is normally a group's mode; on this adjustment layer it must be kept and not
  // replaced by Normal.
  adjust.blend_mode = psd::PsdBlendMode::of(color::BlendMode::PassThrough);
  info.layers.push_back(adjust);
  f.layer_info = info;
  // One 16-bit id per record, from the bottom up: 3 for "styled" and 0 for "levels", where 0 means
  // no group.
  f.image_resources.push_back({os_type("8BIM"), 1026, PsdBytes(), owned({0, 3, 0, 0})});  // link groups

  const auto out = import_ok(f);
  ASSERT_EQ(out.document.layers.size(), 2u);
  EXPECT_EQ(out.document.layers[0].link_group, 3u);
  EXPECT_FALSE(out.document.layers[1].link_group);
  const auto& s = out.document.layers[0];
  ASSERT_EQ(s.effects.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<doc::ColorOverlay>(s.effects.items[0]));
  ASSERT_TRUE(s.effects.psd_raw);
  // The raw bytes must be those of the block that could be read, not those of the damaged one
  // before it.
  EXPECT_EQ(*s.effects.psd_raw, lfx2);
  EXPECT_EQ(s.excluded_channels, 5u);
  EXPECT_EQ(s.blend, color::BlendMode::Normal);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0], "layer \"styled\": unknown blend mode abcd; using Normal");
  // "lfx2" is regenerated on save; the others stay.
  ASSERT_EQ(s.psd_blocks.size(), 2u);
  EXPECT_EQ(std::string(s.psd_blocks[0].key.data(), 4), "lmfx");

  const auto& a = out.document.layers[1];
  EXPECT_TRUE(std::holds_alternative<doc::Levels>(std::get<doc::Adjustment>(a.content)));
  EXPECT_EQ(a.blend, color::BlendMode::PassThrough);
  // Both blocks stay, the unreadable "TySh" and the "levl" that gave the layer its content.
  ASSERT_EQ(a.psd_blocks.size(), 2u);
  EXPECT_EQ(std::string(a.psd_blocks[0].key.data(), 4), "TySh");
}

TEST(PsdImport, RecordBlocksDecideTheContentKind) {
  vector::Path square;
  square.subpaths.push_back({true, {}, vector::SubpathOp::Combine});
  // Both handles of a knot lie on its anchor, so the sides are straight lines.
  for (auto [x, y] : {std::pair{2.0, 2.0}, {60.0, 2.0}, {60.0, 60.0}, {2.0, 60.0}})
    square.subpaths[0].knots.push_back({{x, y}, {x, y}, {x, y}, false});
  // Path points are stored relative to the canvas, so the size passed here has to match the 200 x
  // 200 file each case builds.
  const auto path = write_path_block(square, 0, 200, 200);
  auto fill_block = [](const vector::Fill& fill) {
    const auto d = fill_to_descriptor(fill);
    return psd::write_versioned_descriptor(d.descriptor, 16);
  };
  const auto solid = fill_block(vector::Fill::Solid{color::Color{raster::ColorMode::Rgb, {0, 1, 0, 0}, 1}});
  vector::Fill::Pattern pattern;
  pattern.name = "p";
  pattern.id = "id";
  const auto tiled = fill_block(pattern);
  using Blocks = std::vector<std::pair<const char*, std::vector<uint8_t>>>;
  struct Case {
    const char* what;
    Blocks blocks;
    // True leaves the record without pixels, which tests the choice where there is nothing to show
    // but the fill.
    bool empty_rect;
    // When set, the record gets mask parameters holding this feather for the vector mask.
    std::optional<double> vector_feather;
    doc::LayerKind kind;
    bool vector_mask;
    const char* note = nullptr;
  };
  // A path with a solid fill makes a Shape and the path becomes its outline, so no vector mask
  // remains. A pattern fill, or a feather on the path, makes a Fill that keeps the path as its
  // vector mask. "vscg" alone is enough for a Shape, "vstk" alone is not. An unreadable "SoCo"
  // falls back to pixels with a note, whereas an unreadable "SoLd" still gives a smart object and
  // no note.
  const std::vector<Case> cases{
      {"vmsk+SoCo", {{"vmsk", path}, {"SoCo", solid}}, false, {}, doc::LayerKind::Shape, false},
      {"vmsk+SoCo, no pixels", {{"vmsk", path}, {"SoCo", solid}}, true, {}, doc::LayerKind::Shape, false},
      {"vmsk+PtFl, no pixels", {{"vmsk", path}, {"PtFl", tiled}}, true, {}, doc::LayerKind::Fill, true},
      {"vsms+SoCo, feathered", {{"vsms", path}, {"SoCo", solid}}, false, 2.0, doc::LayerKind::Fill, true},
      {"vscg only", {{"vscg", solid}}, false, {}, doc::LayerKind::Shape, false},
      {"vstk only", {{"vstk", {1, 2, 3}}}, false, {}, doc::LayerKind::Raster, false},
      {"SoCo", {{"SoCo", solid}}, false, {}, doc::LayerKind::Fill, false},
      {"bad SoCo",
       {{"SoCo", {0, 0, 0, 16, 1}}},
       false,
       {},
       doc::LayerKind::Raster,
       false,
       "layer \"A\": unreadable SoCo fill; imported as pixels"},
      {"TySh", {{"TySh", std::vector<uint8_t>(60, 0)}}, false, {}, doc::LayerKind::Text, false},
      {"unreadable SoLd", {{"SoLd", {1, 2}}}, false, {}, doc::LayerKind::Smart, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    psd::PsdFile f = file_of(3, 8, 200, 200);
    auto r = leaf("A", c.empty_rect ? psd::PsdRect{} : psd::PsdRect{0, 0, 100, 100}, 3, 8, 30, 255);
    for (const auto& [key, data] : c.blocks) {
      psd::AdditionalInfo b{os_type("8BIM"), {}, owned(data), std::nullopt};
      // The keys in the table are plain pointers, which the block helper cannot take, so the four
      // characters are copied without the NUL.
      std::copy_n(key, 4, b.key.begin());
      r.blocks.push_back(b);
    }
    if (c.vector_feather) {
      psd::LayerMask m;
      // 0x10 says that the mask has parameters. In these, 0x08 is bit 3 and marks the fourth one,
      // the vector feather, as present; the three before it stay unset.
      m.flags = 0x10;
      m.params = psd::MaskParams{0x08, std::nullopt, std::nullopt, std::nullopt, *c.vector_feather};
      r.mask = m;
    }
    f.layer_info = psd::LayerInfo{};
    f.layer_info->layers.push_back(r);
    const auto out = import_ok(f);
    ASSERT_EQ(out.document.layers.size(), 1u);
    const auto& layer = out.document.layers[0];
    EXPECT_EQ(doc::layer_kind(layer.content), c.kind);
    EXPECT_EQ(layer.vector_mask.has_value(), c.vector_mask);
    if (c.vector_feather && layer.vector_mask) {
      EXPECT_FLOAT_EQ(layer.vector_mask->feather, float(*c.vector_feather));
    }
    EXPECT_EQ(layer.psd_blocks.size(), c.blocks.size());  // every mapped block is kept for the next save
    if (c.note) {
      ASSERT_EQ(out.notes.size(), 1u);
      EXPECT_EQ(out.notes[0], c.note);
    } else {
      // This also covers the cases whose blocks cannot be read in full, such as the two-byte
      // "SoLd".
      EXPECT_TRUE(out.notes.empty());
    }
    // A plain fill with stored pixels must keep them as its cache. The feathered case is left out
    // here.
    if (c.kind == doc::LayerKind::Fill && !c.empty_rect && !c.vector_feather) {
      EXPECT_TRUE(layer.fill_cache);
    }
    if (const auto* text = std::get_if<doc::TextContent>(&layer.content)) {
      ASSERT_TRUE(text->psd_raw && text->cache);
      EXPECT_EQ(text->psd_raw, layer.psd_blocks[0].data);  // one buffer for the text and the next save
      EXPECT_EQ(text->psd_raw->size(), 60u);
      // The record's stored pixels, all 30, serve as the picture of the text until it is drawn
      // anew.
      EXPECT_EQ(sample(*text->cache, 5, 5, 0), 30 / 255.0f);
    }
  }
}

TEST(PsdImport, AShapeWithoutStoredPixelsIsDrawnWithItsFill) {
  psd::PsdFile f = file_of(3, 8, 8, 8);
  vector::Path square;
  square.subpaths.push_back({true, {}, vector::SubpathOp::Combine});
  for (auto [x, y] : {std::pair{2.0, 2.0}, {6.0, 2.0}, {6.0, 6.0}, {2.0, 6.0}})
    square.subpaths[0].knots.push_back({{x, y}, {x, y}, {x, y}, false});
  // An empty rectangle and no channels: the record brings no pixels, so whatever the cache holds
  // was drawn from the path and the fill.
  auto shape = leaf("shape", {0, 0, 0, 0}, 0, 8, 0, std::nullopt);
  shape.blocks.push_back(block("vsms", write_path_block(square, 0, 8, 8)));
  shape.blocks.push_back(block(
      "vscg", write_vector_fill(vector::Fill::Solid{color::Color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}})));
  f.layer_info = psd::LayerInfo{};
  f.layer_info->layers.push_back(shape);
  const auto out = import_ok(f);
  ASSERT_EQ(out.document.layers.size(), 1u);
  const auto* content = std::get_if<vector::ShapeContent>(&out.document.layers[0].content);
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(content->cache);
  // The square covers 2 to 6 in both directions, so (3, 3) is fully inside and has the pure fill
  // colour, while (7, 7) is outside and transparent.
  EXPECT_EQ(pixel_of(*content->cache, 3, 3), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(pixel_of(*content->cache, 7, 7)[3], 0.0f);
  EXPECT_FALSE(out.document.layers[0].vector_mask);  // the path is the shape's own
}

TEST(PsdImport, SmartFilterMasksDecodeOrSayWhyNot) {
  auto record = [](uint32_t depth, std::vector<uint8_t> data) {
    psd::FilterEffect e;
    e.depth = depth;
    // The plane is 2 x 2 pixels at (1, 1). Its four bytes run row by row, so the last one is the
    // pixel at (2, 2).
    e.extra =
        std::make_pair(psd::PsdRect{1, 1, 3, 3},
                       psd::FilterPlane{psd::Compression::of(psd::CompressionKind::Raw), std::move(data)});
    return e;
  };
  // The result has two levels. The outer one fails with a text when the mask cannot be used; the
  // inner one is empty when there is no mask to apply. The third argument ends up as the mask's
  // enabled flag.
  const auto mask = decode_filter_mask(record(8, {255, 255, 255, 0}), raster::SampleType::U8, false, true);
  ASSERT_TRUE(mask.has_value() && mask->has_value());
  EXPECT_FALSE((*mask)->enabled);
  EXPECT_EQ(sample((*mask)->surface, 2, 2, 0), 0.0f);
  // (0, 0) is outside the stored rectangle and reads as white, so the filter applies there in
  // full.
  EXPECT_EQ(sample((*mask)->surface, 0, 0, 0), 1.0f);

  // A mask that is white all over hides nothing and comes back as no mask, just like a record
  // without a mask plane below.
  const auto white = decode_filter_mask(record(8, {255, 255, 255, 255}), raster::SampleType::U8, true, true);
  ASSERT_TRUE(white.has_value());
  EXPECT_FALSE(white->has_value());
  EXPECT_FALSE(decode_filter_mask(psd::FilterEffect{}, raster::SampleType::U8, true, true)->has_value());

  const auto deep =
      decode_filter_mask(record(16, std::vector<uint8_t>(8, 0)), raster::SampleType::U8, true, true);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "the smart filter mask is 16-bit in a U8 document");
  // One byte where four pixels are needed: the depth matches, but the plane cannot be filled.
  const auto cut = decode_filter_mask(record(8, {1}), raster::SampleType::U8, true, true);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "the smart filter mask could not be decoded");
}

TEST(PsdImport, ResourcesBecomeSettingsOrAreKeptAsStored) {
  // The resolution is a big-endian 16.16 fixed-point number, followed by its unit: 1 is pixels per
  // inch, 2 pixels per centimetre.
  auto resolution = [](uint32_t fixed, uint16_t unit) {
    std::vector<uint8_t> b{uint8_t(fixed >> 24),
                           uint8_t(fixed >> 16),
                           uint8_t(fixed >> 8),
                           uint8_t(fixed),
                           0,
                           uint8_t(unit),
                           0,
                           1,
                           0,
                           0,
                           0,
                           0,
                           0,
                           1,
                           0,
                           1};
    return b;
  };
  struct Case {
    std::vector<uint8_t> data;
    float dpi;
  };
  // A stored 0 is no usable resolution and becomes 72. 28.3465 per centimetre times 2.54 is
  // 72.0001, within the tolerance, and 300 << 16 is 300 per inch.
  for (const auto& c : {Case{resolution(0, 1), 72.0f}, Case{resolution(uint32_t(28.3465 * 65536), 2), 72.0f},
                        Case{resolution(300u << 16, 1), 300.0f}}) {
    psd::PsdFile f = file_of(3, 8, 4, 4);
    f.image_resources.push_back({os_type("8BIM"), 1005, PsdBytes(), owned(c.data)});
    EXPECT_NEAR(import_ok(f).document.resolution_dpi, c.dpi, 1e-3);
  }

  psd::PsdFile f = file_of(3, 8, 4, 4);
  std::vector<uint8_t> guides(16, 0);
  // The count is the last field of the 16 header bytes. Reading has to stop where the data ends
  // and keep the two guides that are there.
  guides[15] = 3;  // three announced, two stored
  // 0x0C80 is 3200, or 100 pixels in 32nds. Direction 1 is horizontal and 0 vertical.
  for (uint8_t dir : {1, 0}) guides.insert(guides.end(), {0, 0, 0x0C, 0x80, dir});
  f.image_resources.push_back({os_type("8BIM"), 1032, PsdBytes(), owned(guides)});
  // The name holds a byte that is not valid UTF-8 and the signature is not the usual one; both
  // must come back unchanged for the next save.
  f.image_resources.push_back({os_type("MeSa"), 7000, psd::test::text_bytes("odd\xFF"), owned({1, 2, 3})});
  f.image_resources.push_back({os_type("8BIM"), 1069, PsdBytes(), owned({9})});
  const auto d = import_ok(f).document;
  EXPECT_EQ(d.guides.horizontal, std::vector<float>{100.0f});
  EXPECT_EQ(d.guides.vertical, std::vector<float>{100.0f});
  // Resource 1032 has become guides and 1069 is not kept, so 7000 is the one left.
  ASSERT_EQ(d.metadata.psd_resources.size(), 1u);
  const auto& kept = d.metadata.psd_resources[0];
  EXPECT_EQ(kept.id, 7000);
  EXPECT_EQ(std::string(kept.signature.data(), 4), "MeSa");
  EXPECT_EQ(kept.name, "odd\xFF");
}

TEST(PsdImport, MergedImageGivesBackgroundAlphaChannelsAndQuickMask) {
  // Grey, no layer section, a transparency plane: Grayscale colours are read as stored (readers take no
  // white matte out of them, and our writer puts none in).
  psd::PsdFile gray = file_of(1, 8, 2, 1);
  gray.header.channels = 2;
  // The planes follow one another: grey 255 and 191, then transparency 0 and 128. Taking a white
  // matte out of 191 at alpha 128 would give about 0.5, which the check for 191 / 255 would catch.
  gray.merged.data = owned({255, 191, 0, 128});
  const auto bg = import_ok(gray).document;
  ASSERT_EQ(bg.layers.size(), 1u);
  const auto& s = std::get<raster::Surface>(bg.layers[0].content);
  EXPECT_EQ(sample(s, 0, 0, 0), 1.0f);
  EXPECT_EQ(sample(s, 0, 0, 1), 0.0f);
  EXPECT_NEAR(sample(s, 1, 0, 0), 191 / 255.0f, 1e-6);
  EXPECT_NEAR(sample(s, 1, 0, 1), 128 / 255.0f, 1e-6);
  EXPECT_FALSE(bg.layers[0].locks.transparency);
  // The second plane was used up as the layer's transparency and must not appear again as an alpha
  // channel.
  EXPECT_TRUE(bg.channels.empty());

  // RGB with a layer section (transparency flag clear) and two extra planes, 1022 naming plane 3.
  psd::PsdFile rgb = file_of(3, 8, 1, 1);
  rgb.header.channels = 5;
  rgb.merged.data = owned({1, 2, 3, 40, 50});
  // The section is present but has no layers, so the merged image still supplies the one layer,
  // locked as a background.
  rgb.layer_info = psd::LayerInfo{};
  // Planes are counted from 0, so 3 is the fourth one, which holds 40. It becomes the quick mask
  // and leaves the channel list, but the numbering goes on: the plane with 50 is still "Alpha 2".
  rgb.image_resources.push_back({os_type("8BIM"), 1022, PsdBytes(), owned({0, 3})});
  const auto d = import_ok(rgb).document;
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);
  ASSERT_TRUE(d.quick_mask);
  EXPECT_EQ(d.quick_mask->name, "Alpha 1");
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].name, "Alpha 2");
  EXPECT_NEAR(sample(d.channels[0].surface, 0, 0, 0), 50 / 255.0f, 1e-6);
}

TEST(PsdImport, FlattenedAndMultichannelFilesTakeTheMergedImage) {
  std::vector<uint8_t> palette(768, 0);
  // The palette is 256 reds, then 256 greens, then 256 blues, so these three bytes make entry 1
  // the colour (200, 100, 50).
  palette[1] = 200, palette[256 + 1] = 100, palette[512 + 1] = 50;
  psd::PsdFile indexed = file_of(2, 8, 2, 1);
  indexed.color_mode_data = owned(palette);
  indexed.merged.data = owned({0, 1});
  const auto ix = import_ok(indexed);
  EXPECT_EQ(ix.document.mode, raster::ColorMode::Indexed);
  ASSERT_TRUE(ix.document.color_table);
  EXPECT_EQ(ix.document.color_table->colors.size(), 256u);
  EXPECT_EQ(ix.notes, std::vector<std::string>{"Indexed 8-bit document converted to Rgb 8-bit for editing"});
  ASSERT_EQ(ix.document.layers.size(), 1u);
  EXPECT_EQ(pixel_of(std::get<raster::Surface>(ix.document.layers[0].content), 1, 0),
            (std::vector<float>{200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1}));
  // 700 bytes are less than the 768 a full palette takes, so a second note says that the data is
  // lost.
  indexed.color_mode_data = owned(std::vector<uint8_t>(700, 0));
  EXPECT_EQ(import_ok(indexed).notes,
            (std::vector<std::string>{"Indexed 8-bit document converted to Rgb 8-bit for editing",
                                      "color mode data is not preserved"}));

  psd::PsdFile bitmap = file_of(0, 1, 9, 1);
  // Rows are padded to whole bytes, so nine pixels need two. A set bit is black: the first pixel,
  // 1, reads as 0 and the second, 0, reads as 1.
  bitmap.merged.data = owned({0b10100000, 0});
  const auto bm = import_ok(bitmap);
  EXPECT_EQ(bm.document.mode, raster::ColorMode::Bitmap);
  EXPECT_EQ(bm.notes,
            std::vector<std::string>{"Bitmap 1-bit document converted to Grayscale 8-bit for editing"});
  ASSERT_EQ(bm.document.layers.size(), 1u);
  const auto& grey = std::get<raster::Surface>(bm.document.layers[0].content);
  EXPECT_EQ(pixel_of(grey, 0, 0), (std::vector<float>{0, 1}));
  EXPECT_EQ(pixel_of(grey, 1, 0), (std::vector<float>{1, 1}));
  EXPECT_FALSE(bm.document.layers[0].locks.transparency);

  psd::PsdFile multi = file_of(7, 8, 1, 1);
  multi.header.channels = 2;
  // Two planes of one pixel. As with CMYK inks the samples are stored inverted, so 0 is full ink
  // and 255 none. A file in this mode gives spot channels and no layer.
  multi.merged.data = owned({0, 255});
  const auto mc = import_ok(multi);
  EXPECT_TRUE(mc.document.layers.empty());
  EXPECT_TRUE(mc.notes.empty());
  ASSERT_EQ(mc.document.channels.size(), 2u);
  EXPECT_EQ(mc.document.channels[1].name, "Channel 2");
  EXPECT_EQ(sample(mc.document.channels[0].surface, 0, 0, 0), 1.0f);  // stored inverted
  EXPECT_EQ(sample(mc.document.channels[1].surface, 0, 0, 0), 0.0f);
  EXPECT_TRUE(mc.document.channels[0].spot);

  // RLE merged data whose second plane has a malformed row in its second band: one note, the first
  // band intact.
  const psd::ChannelLayout layout{3, 2, 300, 8, false};
  std::vector<uint8_t> raw(1800);
  // Each plane has 2 * 300 = 600 bytes, so the division numbers the planes and fills them with 10,
  // 30 and 50.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(10 + 20 * (i / 600));
  auto rle = *psd::encode_channel_data(psd::Compression::of(psd::CompressionKind::Rle), raw, layout);
  // The counts of all planes stand together before the data. Row 280 of the second plane is entry
  // 300 + 280 = 580, at bytes 1160 and 1161.
  rle[2 * (300 + 280)] = 0, rle[2 * (300 + 280) + 1] = 0;
  psd::PsdFile banded = file_of(3, 8, 2, 300);
  banded.merged = {psd::Compression::of(psd::CompressionKind::Rle), owned(rle)};
  banded.layer_info = psd::LayerInfo{};
  const auto bd = import_ok(banded);
  ASSERT_EQ(bd.notes.size(), 1u);
  EXPECT_EQ(bd.notes[0].rfind("merged image could not be decoded: ", 0), 0u) << bd.notes[0];
  const auto& bg = std::get<raster::Surface>(bd.document.layers[0].content);
  EXPECT_EQ(pixel_of(bg, 1, 10), (std::vector<float>{10 / 255.0f, 30 / 255.0f, 50 / 255.0f, 1}));
  // Only green falls back to 0 at row 290; the third plane, stored after the bad row, is still
  // decoded to 50.
  EXPECT_EQ(pixel_of(bg, 1, 290), (std::vector<float>{10 / 255.0f, 0, 50 / 255.0f, 1}));
}

TEST(PsdImport, ACancelledImportReturnsNothing) {
  psd::PsdFile f = file_of(3, 8, 4, 4);
  f.layer_info = psd::LayerInfo{};
  f.layer_info->layers.push_back(leaf("a", {0, 0, 4, 4}, 3, 8, 1, 255));
  int asked = 0;
  std::vector<double> reported;
  // Stops at the first, second and third question in turn. An import that asked fewer than three
  // times would run to its end in the last round and fail the expectation, so this also proves
  // that cancelling is checked at least three times.
  for (int stop_at : {1, 2, 3}) {
    asked = 0;
    reported.clear();
    OpenProgress p{[&] { return ++asked == stop_at; }, [&](double v) { reported.push_back(v); }};
    EXPECT_FALSE(import_psd(f, p).has_value()) << stop_at;
  }
  OpenProgress all{[] { return false; }, [&](double v) { reported.push_back(v); }};
  // The vector still holds the values of the cancelled runs and has to be emptied before the
  // complete one.
  reported.clear();
  ASSERT_TRUE(import_psd(f, all).has_value());
  // The exact list fixes the number of reports, their rising order and the final 1.0.
  EXPECT_EQ(reported, (std::vector<double>{0.1, 0.95, 1.0}));
}

}  // namespace
}  // namespace qv::io::psd_import_test
