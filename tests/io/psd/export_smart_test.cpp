/*
 * Builds small documents holding smart-object layers, exports them to PSD and checks the layer
 * blocks, the file-wide blocks and the notes, mostly after a trip through the writer, reader and
 * importer. The helpers make the input (a fake PSD header as contents, a red pixel cache, a blur
 * filter) and pull block keys and ids back out of the export. Contents are identified by a UUID
 * computed from their bytes, and a placement by its own id, which filter cache entries quote; many
 * checks follow these two ids. Later tests skip the file and call the exporter's functions
 * directly, passing an ExportState that gathers embedded files and notes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/os.hpp"
#include "geom/warp.hpp"
#include "io/linked_file_read.hpp"
#include "io/open_save.hpp"
#include "io/psd/export.hpp"
#include "io/psd/filter_cache.hpp"
#include "io/psd/import.hpp"
#include "io/psd/linked_files.hpp"
#include "io/psd/smart_object.hpp"
#include "psd/blocks.hpp"
#include "psd/filter_effects.hpp"

namespace qv::io::psd_export_smart_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

std::string key_text(const psd::OsType& k) { return std::string(k.begin(), k.end()); }

doc::SharedBytes shared(std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); }

// The first bytes of a PSD header of `width` x `height`, padded to `size` bytes.
std::vector<uint8_t> psd_header(uint32_t width, uint32_t height, size_t size = 26) {
  // Signature, version 1, six reserved zero bytes and a channel count of 3: 14 bytes ahead of the
  // dimensions.
  std::vector<uint8_t> v{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  // PSD stores height before width, each as four big-endian bytes, so 1200 becomes 0, 0, 4, 176
  // and the two bring the vector to 22 bytes.
  for (uint32_t x : {height, width})
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  // This also shortens: the default 26 appends four zeros for depth and colour mode, while 21 cuts
  // off the last byte of the width and gives a truncated header.
  v.resize(size, 0);
  return v;
}

// A layer placed at (2, 3) whose pixel cache is a red 10 x 6 block starting at the same point. The
// cache is independent of `source`, so the contents need not be a decodable picture.
doc::Layer smart_layer(const doc::Document& d, std::string name, doc::SmartSource source,
                       std::vector<doc::SmartFilter> filters = {}) {
  doc::SmartObject smart;
  smart.source = std::move(source);
  smart.transform = geom::Affine::translate(2, 3);
  smart.smart_filters = std::move(filters);
  auto cache = raster::new_surface(doc::layer_pixel_format(d));
  const std::vector<float> red{1, 0, 0, 1};
  // EXPECT rather than ASSERT, here and in the other helpers: a failed ASSERT returns without a
  // value, which a function returning one can't do.
  EXPECT_TRUE(raster::fill_region(cache, {2, 3, 12, 9}, red));
  smart.cache = std::move(cache);
  return doc::new_layer(std::move(name), std::move(smart));
}

doc::SmartSource embedded(std::string name, std::vector<uint8_t> bytes) {
  return doc::SmartSource::Embedded{std::move(name), shared(std::move(bytes))};
}

// Only the id and radius are given; the other fields, such as opacity, keep their defaults, so two
// calls with equal radius compare equal.
doc::SmartFilter blur(double radius) { return {"filter.blur.gaussianBlur", nlohmann::json{{"radius", radius}}}; }

// Both ends of one round trip: the export still in memory, for looking at raw blocks and notes,
// and the document the importer made from its bytes.
struct Saved {
  PsdExport exported;
  ImportedPsd back;
};

// Exported, written and read back by our importer, as a file on disk would come.
Saved save_and_open(const doc::Document& d) {
  Saved s{export_psd(d, false, 0), {}};
  auto bytes = psd::write_psd(s.exported.file);
  EXPECT_TRUE(bytes);
  auto read = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)));
  EXPECT_TRUE(read);
  auto imported = import_psd(*read, {});
  EXPECT_TRUE(imported);
  // When the import fails, `back` stays default-built and the failed expectation above marks the
  // test.
  if (imported) s.back = std::move(*imported);
  return s;
}

// `at` throws on a bad index, which fails the test instead of reading past the end. The reference
// lives only as long as the export it came from.
const psd::LayerRecord& record(const PsdExport& e, size_t i) { return e.file.layer_info->layers.at(i); }

// The first block with this key, or null when there is none. The pointer points into the record,
// so the export must outlive it.
const psd::AdditionalInfo* layer_block(const psd::LayerRecord& r, std::string_view key) {
  for (const auto& b : r.blocks)
    if (key_text(b.key) == key) return &b;
  return nullptr;
}

// The keys of the record's blocks that are among `wanted`, in file order and with repeats kept.
// Comparing the result therefore checks presence, order and duplicates at once, while ignoring
// blocks a test doesn't ask about.
std::vector<std::string> layer_keys(const psd::LayerRecord& r, std::initializer_list<std::string_view> wanted) {
  std::vector<std::string> keys;
  for (const auto& b : r.blocks)
    if (std::ranges::find(wanted, key_text(b.key)) != wanted.end()) keys.push_back(key_text(b.key));
  return keys;
}

// Every linked-file id of the file's linked-files blocks, in order.
std::vector<std::string> linked_ids(const PsdExport& e) {
  std::vector<std::string> ids;
  for (const auto& b : e.file.global_blocks)
    if (key_text(b.key).starts_with("lnk"))
      for (auto& id : linked_file_ids(b.data.to_vector())) ids.push_back(std::move(id));
  return ids;
}

// Throws when the index is out of range or the layer came back as something other than a smart
// object, so a lost placement fails the test here.
const doc::SmartObject& smart_of(const doc::Document& d, size_t i) { return std::get<doc::SmartObject>(d.layers.at(i).content); }

TEST(PsdExportSmart, EmbeddedContentsAndFiltersRoundTrip) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  const auto placed = psd_header(1200, 800);
  d.layers.push_back(smart_layer(d, "Poster", embedded("poster.psd", placed), {blur(2.5)}));
  // A fixed layer id makes the placement's id predictable: it goes into the hashed text below.
  d.layers.back().id = 41;
  const auto saved = save_and_open(d);

  EXPECT_EQ(layer_keys(record(saved.exported, 0), {"PlLd", "SoLd", "SoLE"}), (std::vector<std::string>{"PlLd", "SoLd"}));
  const auto block = read_smart_object_block(layer_block(record(saved.exported, 0), "SoLd")->data.to_vector());
  ASSERT_TRUE(block);
  EXPECT_EQ(block->identity, content_uuid(placed));
  // The identity is the UUID of the contents alone, while the placed id is the UUID of the text
  // "<contents uuid>:41". The same file under another layer id therefore gets a different placed
  // id but shares its identity.
  const auto placed_text = content_uuid(placed) + ":41";
  EXPECT_EQ(block->placed_id, content_uuid(std::vector<uint8_t>(placed_text.begin(), placed_text.end())));
  EXPECT_EQ(linked_ids(saved.exported), std::vector<std::string>{content_uuid(placed)});

  ASSERT_EQ(saved.back.document.layers.size(), 1u);
  const auto& back = smart_of(saved.back.document, 0);
  const auto* file = std::get_if<doc::SmartSource::Embedded>(&back.source.value);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "poster.psd");
  EXPECT_EQ(*file->data, placed);
  EXPECT_EQ(back.transform, geom::Affine::translate(2, 3));
  EXPECT_EQ(back.smart_filters, (std::vector<doc::SmartFilter>{blur(2.5)}));
  EXPECT_TRUE(back.filters_enabled);
  // The placed size is the file's: its corners span 1200 x 800 from the placement.
  const auto corners = transformed_corners(back.transform, 1200, 800);
  // Entries 4 and 5 are x and y of the corner opposite the origin: 2 + 1200 and 3 + 800. The 10 x
  // 6 cache plays no part in them.
  EXPECT_EQ(corners[4], 1202);
  EXPECT_EQ(corners[5], 803);
}

TEST(PsdExportSmart, SharedContentsAreEmbeddedOnceAndUnusedFilesPruned) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  const auto a = psd_header(10, 10), b = psd_header(30, 20);
  d.layers.push_back(smart_layer(d, "A1", embedded("a.psd", a)));
  // The same bytes under another file name: sharing goes by contents, so the name must not cause a
  // second copy.
  d.layers.push_back(smart_layer(d, "A2", embedded("copy of a.psd", a)));
  d.layers.push_back(smart_layer(d, "B", embedded("b.psd", b)));
  const auto first = save_and_open(d);
  // Three layers but two ids, in the order the layers first use them.
  EXPECT_EQ(linked_ids(first.exported), (std::vector<std::string>{content_uuid(a), content_uuid(b)}));

  // Kept linked files follow the layers that still quote them.
  struct Case {
    // Each case deletes layers from the re-imported document and lists the ids that must remain.
    // Removing A2 keeps a's file because A1 still quotes it; removing B drops b's file, as nothing
    // else does.
    const char* what;
    std::vector<size_t> remove;  // layer indexes, highest first
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"unchanged", {}, {content_uuid(a), content_uuid(b)}},
      {"one sharer removed", {1}, {content_uuid(a), content_uuid(b)}},
      {"B removed", {2}, {content_uuid(a)}},
      {"every smart object removed", {2, 1, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto edited = first.back.document;
    // Highest index first, so an erase never shifts a layer still to be removed: {2, 1, 0} empties
    // the list, while ascending order would run past its end.
    for (size_t i : c.remove) edited.layers.erase(edited.layers.begin() + ptrdiff_t(i));
    const auto again = export_psd(edited, false, 0);
    EXPECT_EQ(linked_ids(again), c.ids);
    // With no id left the whole "lnk2" block must go, not stay behind empty.
    const bool has_block = std::ranges::any_of(again.file.global_blocks, [](const auto& g) { return key_text(g.key) == "lnk2"; });
    EXPECT_EQ(has_block, !c.ids.empty());
  }
}

TEST(PsdExportSmart, KeptPlacementWrittenBackUntilTheLayerChanges) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(smart_layer(d, "S", embedded("s.psd", psd_header(40, 30)), {blur(1)}));
  const auto first = save_and_open(d);
  // The placed bytes of the first export, against which each later export is compared.
  const auto kept = layer_block(record(first.exported, 0), "SoLd")->data.to_vector();

  // `same` says whether the edit leaves the imported placement valid. The comparison works both
  // ways: an untouched layer must give identical bytes, and an edited one must not go out with the
  // old ones.
  struct Case {
    const char* what;
    void (*edit)(doc::SmartObject&);
    bool same;
  };
  const Case cases[] = {
      {"untouched", [](doc::SmartObject&) {}, true},
      {"moved one pixel", [](doc::SmartObject& s) { s.transform.m[4] += 1; }, false},
      {"filter opacity", [](doc::SmartObject& s) { s.smart_filters[0].opacity = 0.5f; }, false},
      {"filters switched off", [](doc::SmartObject& s) { s.filters_enabled = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so edits don't add up.
    auto edited = first.back.document;
    c.edit(std::get<doc::SmartObject>(edited.layers[0].content));
    const auto again = save_and_open(edited);
    const auto* sold = layer_block(record(again.exported, 0), "SoLd");
    ASSERT_NE(sold, nullptr);
    EXPECT_EQ(sold->data.to_vector() == kept, c.same);
    // Both the kept and the rewritten route must end with exactly one "PlLd" and one "SoLd"; a
    // rewrite that added blocks without removing the imported ones would give more than two.
    EXPECT_EQ(layer_keys(record(again.exported, 0), {"PlLd", "SoLd", "SoLE"}).size(), 2u);
    // What was changed reads back.
    const auto& want = std::get<doc::SmartObject>(edited.layers[0].content);
    const auto& back = smart_of(again.back.document, 0);
    EXPECT_EQ(back.transform, want.transform);
    EXPECT_EQ(back.smart_filters, want.smart_filters);
    EXPECT_EQ(back.filters_enabled, want.filters_enabled);
    EXPECT_EQ(linked_ids(again.exported).size(), 1u);
  }
}

TEST(PsdExportSmart, RewrittenPlacementKeepsTheImportedKeyAndPlace) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(smart_layer(d, "S", embedded("s.psd", psd_header(40, 30))));
  auto opened = save_and_open(d).back.document;
  auto& layer = opened.layers[0];
  // Imported with "SoLE" only, between two blocks this build does not read.
  std::erase_if(layer.psd_blocks, [](const doc::PsdBlock& b) { return std::string_view(b.key.data(), 4) == "PlLd"; });
  // Retagging the block leaves its data alone, so the layer looks like an import that had its
  // placement under the other key.
  for (auto& b : layer.psd_blocks)
    if (std::string_view(b.key.data(), 4) == "SoLd") b.key = {'S', 'o', 'L', 'E'};
  layer.psd_blocks.insert(layer.psd_blocks.begin(), {{'a', 'a', 'a', 'a'}, shared({1, 2, 3, 4}), {'8', 'B', 'I', 'M'}, {}});
  layer.psd_blocks.push_back({{'z', 'z', 'z', 'z'}, shared({5, 6, 7, 8}), {'8', 'B', 'I', 'M'}, {}});
  // Moving the placement one pixel down makes the imported bytes stale and forces a rewrite; left
  // alone, the block would simply be written back.
  std::get<doc::SmartObject>(layer.content).transform.m[5] += 1;

  const auto e = export_psd(opened, false, 0);
  // The rewrite puts in the missing "PlLd" and keeps "SoLE" rather than switching to "SoLd". The
  // pair stands where the old block stood, between the two unknown blocks.
  EXPECT_EQ(layer_keys(record(e, 0), {"aaaa", "PlLd", "SoLd", "SoLE", "zzzz"}),
            (std::vector<std::string>{"aaaa", "PlLd", "SoLE", "zzzz"}));
  const auto block = read_smart_object_block(layer_block(record(e, 0), "SoLE")->data.to_vector());
  ASSERT_TRUE(block);
  // Shows that the block under the old key holds the moved placement and not the imported bytes.
  EXPECT_EQ(block->transform, std::get<doc::SmartObject>(layer.content).transform);
}

TEST(PsdExportSmart, UnreadablePlacedBytesGoBackAndKeepEveryLinkedFile) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  const auto a = psd_header(10, 10), b = psd_header(30, 20);
  d.layers.push_back(smart_layer(d, "A", embedded("a.psd", a)));
  d.layers.push_back(smart_layer(d, "B", embedded("b.psd", b)));
  auto opened = save_and_open(d).back.document;
  opened.layers.pop_back();  // B's file is no longer quoted
  // A's placement cannot be read any more: ids it may quote are unknown.
  auto& smart = std::get<doc::SmartObject>(opened.layers[0].content);
  const std::vector<uint8_t> odd{'p', 'l', 'c', 'L', 0, 0, 0, 99};
  smart.psd_raw = shared(odd);
  // Four other bytes under the same key, so the last check can tell which data wins: the first
  // "PlLd" written must hold `psd_raw`.
  opened.layers[0].psd_blocks.push_back({{'P', 'l', 'L', 'd'}, shared({1, 2, 3, 4}), {'8', 'B', 'I', 'M'}, {}});
  const auto e = export_psd(opened, false, 0);
  // B's layer is gone, yet its file stays: while one placement can't be read, no linked file can
  // be shown to be unused, and dropping one could break that placement.
  EXPECT_EQ(linked_ids(e), (std::vector<std::string>{content_uuid(a), content_uuid(b)}));
  ASSERT_NE(layer_block(record(e, 0), "PlLd"), nullptr);
  EXPECT_EQ(layer_block(record(e, 0), "PlLd")->data.to_vector(), odd);
}

// A global filter-effects block holding one cache entry per id.
doc::PsdGlobalBlock filter_effects_block(const doc::Document& d, const std::vector<const char*>& ids) {
  auto pixels = raster::new_surface(doc::layer_pixel_format(d));
  const std::vector<float> grey{0.5f, 0.5f, 0.5f, 1};
  EXPECT_TRUE(raster::fill_region(pixels, {0, 0, 4, 4}, grey));
  psd::FilterEffects effects;
  for (const char* id : ids) {
    auto entry = build_filter_effects_entry(id, pixels, nullptr, {0, 0, 4, 4}, doc::layer_pixel_format(d));
    EXPECT_TRUE(entry);
    effects.entries.push_back(std::move(*entry));
  }
  auto bytes = psd::write_filter_effects(effects);
  // Rounds the length up to a multiple of four with zero bytes, for example 13 to 16. The
  // byte-for-byte check below covers this padding too.
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  return {{'8', 'B', 'I', 'M'}, {'F', 'E', 'i', 'd'}, shared(std::move(bytes)), {}};
}

// Entry ids from each "FEid" block, in order; a block that can't be parsed adds none and fails the
// test.
std::vector<std::string> filter_effect_ids(const PsdExport& e) {
  std::vector<std::string> ids;
  for (const auto& b : e.file.global_blocks)
    if (key_text(b.key) == "FEid") {
      auto effects = psd::read_filter_effects(b.data.to_vector());
      EXPECT_TRUE(effects);
      if (effects)
        for (const auto& entry : effects->entries) ids.push_back(entry.id);
    }
  return ids;
}

TEST(PsdExportSmart, FilterCachesFollowTheLayersThatQuoteThem) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(smart_layer(d, "S", embedded("s.psd", psd_header(40, 30)), {blur(1)}));
  auto opened = save_and_open(d).back.document;
  // Must outlive the cases: their `kept` lists hold `c_str()` pointers into this string.
  const auto placed_id =
      read_smart_object_block(*std::get<doc::SmartObject>(opened.layers[0].content).psd_raw)->placed_id;

  // `kept` lists the entry ids put into the document before export, and `written` those expected
  // to come out.
  struct Case {
    const char* what;
    std::vector<const char*> kept;
    bool placement_readable;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"all used: byte for byte", {placed_id.c_str()}, true, {placed_id}},
      {"stale entry dropped", {"stale", placed_id.c_str()}, true, {placed_id}},
      {"placement unreadable: every entry stays", {"stale", placed_id.c_str()}, false, {"stale", placed_id}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc_copy = opened;
    const auto kept = filter_effects_block(d, c.kept);
    doc_copy.metadata.psd_global_blocks.push_back(kept);
    // Without a readable placement the exporter can't learn which placed id the layer quotes, so
    // it must keep the stale entry as well.
    if (!c.placement_readable)
      std::get<doc::SmartObject>(doc_copy.layers[0].content).psd_raw = shared({'s', 'o', 'L', 'D', 0, 0, 0, 4});
    const auto e = export_psd(doc_copy, false, 0);
    EXPECT_EQ(filter_effect_ids(e), c.written);
    // Equal counts mean nothing was dropped, and then the block must come back unchanged. In the
    // stale case two entries become one, so its bytes have to differ and are not compared.
    if (c.kept.size() == c.written.size()) {
      const auto at = std::ranges::find_if(e.file.global_blocks, [](const auto& b) { return key_text(b.key) == "FEid"; });
      ASSERT_NE(at, e.file.global_blocks.end());
      EXPECT_EQ(at->data.to_vector(), *kept.data);
    }
  }
}

// Contents a filter cache can be rendered from: an 8 x 6 green PNG written by our own saver.
std::vector<uint8_t> green_png() {
  auto contents = doc::new_document("c", 8, 6, ColorMode::Rgb, SampleType::U8);
  auto px = raster::new_surface(doc::layer_pixel_format(contents));
  EXPECT_TRUE(raster::fill_region(px, {0, 0, 8, 6}, std::vector<float>{0, 1, 0, 1}));
  contents.layers.push_back(doc::new_layer("bg", std::move(px)));
  auto png = save_document(contents, "c.png");
  EXPECT_TRUE(png);
  // On a failed save this returns no bytes; the expectation above has already recorded the
  // failure.
  return png ? std::move(png->bytes) : std::vector<uint8_t>{};
}

TEST(PsdExportSmart, NewFilterCachesCarryTheContentsAndTheMask) {
  const auto png = green_png();

  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(smart_layer(d, "S", embedded("c.png", png), {blur(1)}));
  doc::Mask mask;
  const std::vector<float> white{1};
  ASSERT_TRUE(raster::fill_region(mask.surface, {4, 4, 10, 9}, white));
  // Switched away from the value a reader might fall back to, so that the check after the round
  // trip proves the flag was stored.
  mask.linked = false;
  std::get<doc::SmartObject>(d.layers[0].content).filter_mask = mask;
  const auto first = save_and_open(d);
  // The note is streamed only when the expectation fails, so `notes[0]` is not evaluated while the
  // list is empty.
  EXPECT_TRUE(first.exported.notes.empty()) << first.exported.notes[0];

  std::vector<std::string> keys;
  for (const auto& b : first.exported.file.global_blocks) keys.push_back(key_text(b.key));
  // Checks the order as well as the set: linked files, then filter caches, then the filter mask
  // block, with nothing else in between.
  EXPECT_EQ(keys, (std::vector<std::string>{"lnk2", "FEid", "FMsk"}));
  const auto fmsk = std::ranges::find_if(first.exported.file.global_blocks, [](const auto& b) { return key_text(b.key) == "FMsk"; });
  EXPECT_EQ(fmsk->data.to_vector(), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 50}));
  const auto placed_id =
      read_smart_object_block(layer_block(record(first.exported, 0), "SoLd")->data.to_vector())->placed_id;
  // The new entry is filed under the placement's own id, the link by which later exports decide
  // whether to keep it.
  EXPECT_EQ(filter_effect_ids(first.exported), std::vector<std::string>{placed_id});

  // The cache holds the rendered contents and the mask plane.
  const auto feid = std::ranges::find_if(first.exported.file.global_blocks, [](const auto& b) { return key_text(b.key) == "FEid"; });
  const auto effects = psd::read_filter_effects(feid->data.to_vector());
  ASSERT_TRUE(effects);
  EXPECT_TRUE(std::ranges::any_of(effects->entries[0].planes, [](const auto& p) { return p.has_value(); }));
  EXPECT_TRUE(psd::filter_effects_plane_pixels(effects->entries[0]));

  // The mask reads back with its switches.
  const auto& back = smart_of(first.back.document, 0);
  ASSERT_TRUE(back.filter_mask);
  EXPECT_FALSE(back.filter_mask->linked);
  // Comparing the whole canvas and not just the painted 6 x 5 area also catches mask pixels that
  // turn up outside it.
  const geom::Rect canvas{0, 0, 20, 16};
  EXPECT_EQ(raster::read_region(back.filter_mask->surface, canvas), raster::read_region(mask.surface, canvas));

  // Saved again untouched, the cache goes back byte for byte.
  const auto again = export_psd(first.back.document, false, 0);
  const auto kept = std::ranges::find_if(again.file.global_blocks, [](const auto& b) { return key_text(b.key) == "FEid"; });
  ASSERT_NE(kept, again.file.global_blocks.end());
  EXPECT_EQ(kept->data.to_vector(), feid->data.to_vector());
}

// The one-byte filter cache setting: 255 writes the cache entry and says the cache is valid at the
// placement; anything else writes neither (a filter mask then gets its note). The setting reads back, an
// untouched save keeps the placed bytes, and changing it rewrites them.
TEST(PsdExportSmart, FilterCacheSettingReadsBackAndDecidesTheEntry) {
  const auto png = green_png();

  // 255 is the value that asks for a cache entry; 0 stands for the rest.
  for (const uint8_t setting : {uint8_t{255}, uint8_t{0}}) {
    SCOPED_TRACE(int(setting));
    auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(smart_layer(d, "S", embedded("c.png", png), {blur(1)}));
    auto& smart = std::get<doc::SmartObject>(d.layers[0].content);
    smart.filter_cache_attempt = setting;
    const auto first = save_and_open(d);

    const auto block = read_smart_object_block(layer_block(record(first.exported, 0), "SoLd")->data.to_vector());
    ASSERT_TRUE(block && block->filters);
    EXPECT_EQ(block->filters->cache_attempt, setting);
    // Selects the expected outcome in all the checks below.
    const bool attempted = setting == 255;
    EXPECT_EQ(filter_effect_ids(first.exported), attempted ? std::vector<std::string>{block->placed_id}
                                                           : std::vector<std::string>{});
    EXPECT_TRUE(first.exported.notes.empty());
    EXPECT_EQ(smart_of(first.back.document, 0).filter_cache_attempt, setting);
    // A filter mask lives only in the entry: without one, the mask is not written and a note says so.
    auto masked = d;
    doc::Mask mask;
    ASSERT_TRUE(raster::fill_region(mask.surface, {4, 4, 10, 9}, std::vector<float>{1}));
    std::get<doc::SmartObject>(masked.layers[0].content).filter_mask = mask;
    const std::vector<std::string> mask_note{"layer \"S\": the smart filter mask was not written to PSD"};
    EXPECT_EQ(export_psd(masked, false, 0).notes, attempted ? std::vector<std::string>{} : mask_note);

    // Saved again untouched: the same placed bytes and setting.
    const auto kept = layer_block(record(first.exported, 0), "SoLd")->data.to_vector();
    const auto again = save_and_open(first.back.document);
    EXPECT_EQ(layer_block(record(again.exported, 0), "SoLd")->data.to_vector(), kept);
    EXPECT_EQ(smart_of(again.back.document, 0).filter_cache_attempt, setting);

    // Flipped: the placed bytes are rewritten with the new setting, and the entry follows it.
    auto flipped = first.back.document;
    // Each pass tests one direction: from 255 to 0 the imported entry must disappear, and from 0
    // to 255 one must be created that the file never had.
    std::get<doc::SmartObject>(flipped.layers[0].content).filter_cache_attempt = attempted ? 0 : 255;
    const auto third = save_and_open(flipped);
    EXPECT_NE(layer_block(record(third.exported, 0), "SoLd")->data.to_vector(), kept);
    // The number of entries follows the new setting, hence the opposite of `attempted`.
    EXPECT_EQ(filter_effect_ids(third.exported).size(), attempted ? 0u : 1u);
    EXPECT_EQ(smart_of(third.back.document, 0).filter_cache_attempt, attempted ? 0 : 255);
  }
}

// The pixel cache of a warped smart object holds its contents bent by the warp and then placed: a
// mesh that moves the contents 30 pixels right carries them past the canvas, and the cache grows to
// hold them.
TEST(PsdExportSmart, WarpedContentsAreCachedWhereTheWarpPutsThem) {
  const auto png = green_png();
  // The warp's source box, the same 8 x 6 as the picture.
  const std::array<double, 4> box{0, 0, 8, 6};
  geom::BezierMesh moved = geom::warp_grid(box, 1, 1);
  // Shifting every control point equally moves the contents without bending them, which makes the
  // expected edge easy to work out.
  for (auto& p : moved.points) p.x += 30;
  // `right` is the expected right edge of the cached area. Unwarped contents end at 2 + 8 = 10,
  // inside the canvas, so the edge stays at 20; the shifted mesh ends at 2 + 30 + 8 = 40 and
  // pushes it out.
  struct Case {
    const char* what;
    std::optional<geom::Warp> warp;
    int32_t right;
  } cases[] = {
      {"no warp: the canvas", std::nullopt, 20},
      {"mesh moved right: past the canvas", geom::Warp{geom::WarpStyle::Custom, 0, 0, 0, false, box, moved}, 40},
      {"arc: inside the canvas", geom::Warp{geom::WarpStyle::Arc, 40, 0, 0, false, box, std::nullopt}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(smart_layer(d, "S", embedded("c.png", png), {blur(1)}));
    std::get<doc::SmartObject>(d.layers[0].content).warp = c.warp;
    const auto e = export_psd(d, false, 0);
    const auto feid = std::ranges::find_if(e.file.global_blocks, [](const auto& b) { return key_text(b.key) == "FEid"; });
    ASSERT_NE(feid, e.file.global_blocks.end());
    const auto effects = psd::read_filter_effects(feid->data.to_vector());
    ASSERT_TRUE(effects);
    ASSERT_EQ(effects->entries.size(), 1u);
    EXPECT_EQ(effects->entries[0].rect.right, c.right);
    // The area grows to the right only: it still starts at the canvas edge, not at x = 32 where
    // the shifted contents begin.
    EXPECT_EQ(effects->entries[0].rect.left, 0);
  }
}

TEST(PsdExportSmart, LinkedFilesAreEmbeddedOrWrittenAsPixels) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = fs::temp_directory_path() / ("veska-linked-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto placed = psd_header(64, 48);
  {
    // The inner block closes the stream, so the bytes are on disk before an export reads them.
    std::ofstream out(dir / "shot.psd", std::ios::binary);
    out.write(reinterpret_cast<const char*>(placed.data()), std::streamsize(placed.size()));
  }
  // One readable file, one missing file and one folder given as a file. The last two must fail
  // with different system errors, and the note carries the text of each.
  struct Case {
    std::string path;
    bool embedded;
    std::string note;
  };
  const Case cases[] = {
      {(dir / "shot.psd").string(), true,
       "layer \"L\": the linked smart object shot.psd was embedded (PSD export keeps no external links)"},
      {(dir / "gone.psd").string(), false,
       "layer \"L\": smart object written as pixels (the linked file " + (dir / "gone.psd").string() +
           " can't be read: " + base::os_error(ENOENT).text + ")"},
      {dir.string(), false,
       "layer \"L\": smart object written as pixels (the linked file " + dir.string() +
           " can't be read: " + base::os_error(EISDIR).text + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(smart_layer(d, "L", doc::SmartSource::Linked{c.path}));
    // A leftover placement block from an earlier import. It must not survive in any case: not
    // beside the new blocks when the file is embedded, and not on a layer written as pixels.
    d.layers.back().psd_blocks.push_back({{'S', 'o', 'L', 'E'}, shared({0, 0, 0, 0}), {'8', 'B', 'I', 'M'}, {}});
    const auto e = export_psd(d, false, 0);
    EXPECT_EQ(e.notes, std::vector<std::string>{c.note});
    const auto keys = layer_keys(record(e, 0), {"PlLd", "SoLd", "SoLE"});
    EXPECT_EQ(keys, c.embedded ? (std::vector<std::string>{"PlLd", "SoLd"}) : std::vector<std::string>{});
    // The id comes from the bytes read off the disk, the same as if they had been embedded from
    // the start.
    EXPECT_EQ(linked_ids(e), c.embedded ? std::vector<std::string>{content_uuid(placed)} : std::vector<std::string>{});
  }
  // While a control request confines linked files to its read folder, a path beneath it (relative, or the
  // folder's own absolute path and below, as the port resolves client paths) is embedded, and a path that
  // steps out of it is not read.
  const int root = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(root, 0);
  {
    // The scope takes a pointer to the descriptor, so the block around it ends the confinement
    // before `root` is closed.
    const LinkedFileRootScope confined(&root);
    // All three spell the same existing file. The last is refused only because it leaves the
    // folder on the way, even though it comes straight back in.
    const std::string paths[] = {"shot.psd", (dir / "shot.psd").string(), "../" + dir.filename().string() + "/shot.psd"};
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
      d.layers.push_back(smart_layer(d, "L", doc::SmartSource::Linked{path}));
      const auto e = export_psd(d, false, 0);
      // One note whatever the outcome: either the file was embedded or the layer became pixels.
      ASSERT_EQ(e.notes.size(), 1u);
      const bool inside = !path.starts_with("..");
      EXPECT_EQ(layer_keys(record(e, 0), {"PlLd", "SoLd"}).size(), inside ? 2u : 0u);
      if (!inside) {
        EXPECT_TRUE(e.notes[0].starts_with("layer \"L\": smart object written as pixels (the linked file " + path +
                                           " can't be read: "))
            << e.notes[0];
      }
    }
  }
  ::close(root);
  fs::remove_all(dir);
}

TEST(PsdExportSmart, PlacedFileSizes) {
  ExportState state;
  // Differs from the 72 expected for a readable header, so the cases show where the resolution
  // came from: contents of unknown size take this value from the state.
  state.resolution = 150;
  // Expected results of measuring the contents; a width and height of 0 mean that no size could be
  // read, which is not an error.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    double width, height, resolution;
  };
  const Case cases[] = {
      {"PSD header", psd_header(1200, 800), 1200, 800, 72},
      {"PSD header cut short", psd_header(1200, 800, 21), 0, 0, 150},
      {"not a picture", {'n', 'o', 'p', 'e'}, 0, 0, 150},
  };
  // All cases share one state, so the embedded files pile up and the count at the end covers the
  // whole loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ref = smart_object_file(state, "f.bin", c.bytes);
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, (SmartFileRef{content_uuid(c.bytes), c.width, c.height, c.resolution}));
    ASSERT_FALSE(state.embedded.empty());
    EXPECT_EQ(*state.embedded.back().data, c.bytes);  // embedded byte for byte, whatever the probe said
  }
  // Asked directly, the size probe does report the error; `smart_object_file` turns the same bytes
  // into an unknown size and embeds them anyway.
  EXPECT_EQ(placed_file_size("x.psd", psd_header(1, 1, 21)).error(), "truncated PSD header");
  // The same contents again cost a lookup: no second file.
  EXPECT_TRUE(smart_object_file(state, "other.bin", psd_header(1200, 800)));
  // Three different contents in the loop, and the fourth call matches the first by its bytes
  // although its name differs.
  EXPECT_EQ(state.embedded.size(), 3u);
}

TEST(PsdExportSmart, NativeBundlesBecomeNestedPsbFiles) {
  auto inner = doc::new_document("inner", 30, 20, ColorMode::Rgb, SampleType::U8);
  // The missing link makes the inner export produce a note, so the test can see whether notes from
  // a nested file reach the outer state.
  inner.layers.push_back(smart_layer(inner, "L", doc::SmartSource::Linked{"/nonexistent/veska/x.png"}));
  const auto bundle = save_document(inner, "Poster.final.qvdoc");
  ASSERT_TRUE(bundle);

  ExportState state;
  const auto ref = smart_object_file(state, "Poster.final.qvdoc", bundle->bytes);
  ASSERT_TRUE(ref) << ref.error();
  EXPECT_EQ(std::pair(ref->width, ref->height), (std::pair<double, double>{30, 20}));
  ASSERT_EQ(state.embedded.size(), 1u);
  const auto& file = state.embedded[0];
  // Only the last extension is replaced; the dot inside the name stays.
  EXPECT_EQ(file.name, "Poster.final.psb");
  ASSERT_GE(file.data->size(), 6u);
  EXPECT_EQ((std::vector<uint8_t>(file.data->begin(), file.data->begin() + 6)),
            (std::vector<uint8_t>{'8', 'B', 'P', 'S', 0, 2}));  // large-document layout, however small
  // The id is taken from the converted PSB bytes, not from the bundle passed in, since those are
  // what the file embeds.
  EXPECT_EQ(ref->id, content_uuid(*file.data));
  ASSERT_EQ(state.notes.size(), 1u);
  // The inner note arrives with the smart object's name in front, which tells the user which
  // nested document it is about.
  EXPECT_TRUE(state.notes[0].starts_with(
      "smart object Poster.final: layer \"L\": smart object written as pixels (the linked file /nonexistent/veska/x.png"))
      << state.notes[0];
  // The nested file reads back with the inner layer.
  auto read = psd::read_psd(file.data);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->layer_info);
  EXPECT_EQ(read->layer_info->layers.size(), 1u);

  ExportState deep;
  // Already at the limit, so converting another bundle must be refused.
  deep.nesting = 8;
  // The second attempt checks that a refusal is not remembered as a finished file: the same bytes
  // must fail again with the same error, and neither attempt may leave a file or a note behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto refused = smart_object_file(deep, "a.qvdoc", bundle->bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "smart objects nest more than 8 deep");
  }
  EXPECT_TRUE(deep.embedded.empty());
  EXPECT_TRUE(deep.notes.empty());
}

TEST(PsdExportSmart, ContentSizeThroughTheInversePlacement) {
  auto d = doc::new_document("t", 20, 16, ColorMode::Rgb, SampleType::U8);
  // The contents are empty, so the size can come only from the cache and the placement.
  auto layer = smart_layer(d, "S", embedded("x", {}));
  auto& smart = std::get<doc::SmartObject>(layer.content);
  // Scale 2 with offset (2, 3). Mapped back, the cache from (2, 3) to (12, 9) runs from (0, 0) to
  // ((12 - 2) / 2, (9 - 3) / 2), which is 5 x 3.
  smart.transform = {{2, 0, 0, 2, 2, 3}};
  EXPECT_EQ(smart_content_size(smart), (std::pair<double, double>{5, 3}));
  // Contents mapped outside the positive quadrant, a singular placement and no cache: at least 1 x 1.
  smart.transform = geom::Affine::translate(100, 100);
  EXPECT_EQ(smart_content_size(smart), (std::pair<double, double>{1, 1}));
  // An all-zero matrix has no inverse, so there is nothing to map the cache back through.
  smart.transform = {{0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(smart_content_size(smart), (std::pair<double, double>{1, 1}));
  smart.cache.reset();
  EXPECT_EQ(smart_content_size(smart), (std::pair<double, double>{1, 1}));
}

}  // namespace
}  // namespace qv::io::psd_export_smart_test
