/*
 * Takes documents through the whole .qvdoc round trip: a doc::Document is prepared or saved as a
 * bundle, opened again, and the two are compared, mostly by their manifest text. random_document
 * supplies a seeded sample that fills many parts of a document, and several tests rely on its
 * fixed shape of a raster layer at index 0 and a group at index 1. Tests of refused input edit the
 * manifest text between prepare_bundle and the write, since that is where a bad value can be
 * planted without the saver refusing it. Outside programs such as unzip, zipinfo and Python check
 * the archive too when they are installed.
 */
#include "format/document_convert.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "format/sample_layers.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::document_convert_test {
namespace {
namespace fs = std::filesystem;
using namespace test::samples;
using raster::ColorMode;
using raster::SampleType;

// The seed drives the size, mode, depth and some of the pixels, so a failing seed can be run
// again. Other tests index into the result: layers[0] is a raster layer, layers[1] a group with at
// least two children, and there is one layer comp and one slice, both naming the group. Keep that
// shape when adding content.
doc::Document random_document(uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const ColorMode mode = static_cast<ColorMode>(pick(8));
  const SampleType depth = static_cast<SampleType>(pick(3));
  doc::Document d = doc::new_document("doc " + std::to_string(seed), 1 + pick(3000), 1 + pick(3000), mode, depth);
  d.id = 1000 + seed;
  const PixelFormat px = doc::layer_format_for(mode, depth);
  // Layer ids start at 100 for seed 0 and at 600 for seed 5. The ranges of neighbouring seeds stay
  // apart as long as one document uses at most a hundred layer ids.
  const uint64_t base = 100 * (seed + 1);
  doc::Layer tree = every_kind(px, static_cast<uint8_t>(seed));
  // Give the tree ids unique to this document.
  std::vector<doc::Layer*> stack{&tree};
  // The walk numbers a parent before its children, so the root of the tree gets `base` itself.
  // Children are pushed in order and popped from the back, so the root's last child gets base + 1.
  // The raw pointers stay valid because no children vector changes during the walk and the tree is
  // moved only after it.
  uint64_t next = base;
  while (!stack.empty()) {
    doc::Layer* l = stack.back();
    stack.pop_back();
    l->id = next++;
    if (auto* g = l->group())
      for (auto& c : g->children) stack.push_back(&c);
  }
  // `next` has gone past the whole tree here, so this layer's id is larger than that of every
  // layer in the tree although it comes first in the list.
  d.layers.push_back(make(next++, surface_with(px, static_cast<uint8_t>(pick(256)), {-1, 2})));
  d.layers.push_back(std::move(tree));
  const raster::PixelFormat grey{ColorMode::Grayscale, depth, false};
  d.channels.push_back(doc::Channel{"Alpha 1", surface_with(grey, 7)});
  d.quick_mask = doc::Channel{"Quick Mask", surface_with(grey, 8)};
  d.selection = surface_with(grey, 9, {3, 3});
  d.patterns.push_back(doc::Pattern{"p1", "Bricks", 300, 20, surface_with(px, 10)});
  d.metadata.xmp = "<x/>";
  d.metadata.exif = bytes_of("Exif\0\0");
  d.metadata.psd_resources.push_back({1036, "thumb", bytes_of("res")});
  d.metadata.psd_global_blocks.push_back({{'8', 'B', 'I', 'M'}, {'P', 'a', 't', 't'}, bytes_of("glob"), std::nullopt});
  doc::CompAppearance look;
  look.opacity = 0.5f;
  look.effects.psd_raw = bytes_of("comp fx");
  // The first state names the root group and carries a position and an appearance; the second
  // names the root's last child and carries neither. Both the filled and the absent form of the
  // optional members are therefore saved.
  d.layer_comps.push_back(doc::LayerComp{3, "Comp", "", true, true, true,
                                         {{base, true, std::pair(4, 5), look}, {base + 1, false}}});
  // This is the id given to the comp above, not its position in the list, which would be 0.
  d.last_applied_comp = 3u;
  doc::Slice slice;
  slice.id = 1;
  slice.origin = doc::SliceOrigin::Layer;
  // The slice names the same group as the comp, so one renumbering on open has to reach both
  // places.
  slice.layer = base;
  d.slices.list.push_back(slice);
  return d;
}

// Each seed gets its own folder and cache, so no frame or file of an earlier round can hide a
// failure in a later one.
TEST(DocumentBundle, RandomDocumentsOpenAsSavedWithTheirIds) {
  for (uint32_t seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(seed);
    const doc::Document d = random_document(seed);
    test::TempFolder dir;
    StoreCache cache;
    const auto stats = save_bundle_file(cache, d, dir / "a.qvdoc", {std::vector<uint8_t>{1, 2}, std::nullopt});
    ASSERT_TRUE(stats) << stats.error().text();
    const auto back = open_bundle_file(dir / "a.qvdoc");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->id, d.id);
    // A nested id is compared as well as the document's own, because ids have to survive at every
    // depth and not just at the top level.
    EXPECT_EQ(back->layers.at(1).group()->children.at(0).id, d.layers.at(1).group()->children.at(0).id);
    EXPECT_EQ(manifest_text(*back), manifest_text(d));
    EXPECT_GT(doc::next_layer_id(), back->layers.at(1).id);  // the counter moved past the kept ids
  }
}

// The same document is saved with one thread, with sixteen, and again with the cache of the
// sixteen-thread save already filled. All three files must match byte for byte, so neither the
// order in which workers finish nor the source of a frame may show in the archive.
TEST(DocumentBundle, BytesDoNotDependOnThreadsOrCacheAndOtherReadersAccept) {
  const doc::Document d = random_document(99);
  test::TempFolder dir;
  StoreCache one, many;
  ASSERT_TRUE(save_bundle_file(one, d, dir / "one.qvdoc", {}, 1));
  ASSERT_TRUE(save_bundle_file(many, d, dir / "many.qvdoc", {}, 16));
  ASSERT_TRUE(save_bundle_file(many, d, dir / "again.qvdoc", {}, 16));  // frames from the cache
  const std::string a = test::read_text(dir / "one.qvdoc");
  EXPECT_EQ(a, test::read_text(dir / "many.qvdoc"));
  EXPECT_EQ(a, test::read_text(dir / "again.qvdoc"));
  if (test::have_tool("unzip")) {
    const auto r = test::run_command("unzip -t " + (dir / "one.qvdoc").string());
    EXPECT_EQ(r.status, 0) << r.output;
  }
  // Python's testzip returns None when every entry can be read and its checksum matches. The
  // second assertion fixes the manifest as the first entry of the archive.
  const auto py = test::run_command("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                    "assert z.testzip() is None; assert z.namelist()[0] == \"manifest.json\"' " +
                                    (dir / "one.qvdoc").string());
  // A shell without python3 answers with "not found"; in that case the status is ignored, so the
  // test still passes on a machine without Python.
  if (py.output.find("not found") == std::string::npos) {
    EXPECT_EQ(py.status, 0) << py.output;
  }
}

// One unusable id is enough to have the document renumbered on open. An id of 0 and an id used
// twice are both planted here, while the other stored ids would have been usable.
TEST(DocumentBundle, UnusableStoredIdsReopenFresh) {
  doc::Document d = random_document(5);
  d.layers.at(0).id = 0;  // and a repeat below
  d.layers.at(1).group()->children.at(1).id = d.layers.at(1).group()->children.at(0).id;
  test::TempFolder dir;
  StoreCache cache;
  ASSERT_TRUE(save_bundle_file(cache, d, dir / "ids.qvdoc"));
  // The counter is read after the save and just before the open, so an id above this value must
  // have been handed out by the open itself.
  const uint64_t before = doc::next_layer_id();
  const auto back = open_bundle_file(dir / "ids.qvdoc");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_GT(back->layers.at(0).id, before);
  const auto& kids = back->layers.at(1).group()->children;
  EXPECT_NE(kids.at(0).id, kids.at(1).id);
  // random_document numbers a group before its children, so with the stored ids this comparison
  // would come out the other way round. That is how it shows that new ids were given.
  EXPECT_GT(back->layers.at(1).id, kids.at(0).id);  // children first
  EXPECT_GT(back->id, back->layers.at(1).id);        // the document after its layers
  // The comp and the slice follow the layer they named to its new id.
  EXPECT_EQ(back->layer_comps.at(0).states.at(0).layer, back->layers.at(1).id);
  EXPECT_EQ(back->slices.list.at(0).layer, back->layers.at(1).id);
}

// A document without content yields a manifest and nothing else: no preview files in `extras` and
// no content in `entries`. Lists are written empty and the previews as null, while `slices` is
// left out altogether at its default.
TEST(DocumentBundle, EmptyDocumentAndPreviewEntries) {
  const doc::Document d = doc::new_document("empty", 1, 1, ColorMode::Grayscale, SampleType::F32);
  StoreCache cache;
  const auto bare = prepare_bundle(cache, d);
  ASSERT_TRUE(bare);
  const std::string& text = bare->manifest_json;
  for (const char* part : {"\"layers\": []", "\"channels\": []", "\"thumbnail\": null", "\"composite\": null"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(text.find("\"slices\""), std::string::npos);
  // The manifest text ends with its closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_TRUE(bare->extras.empty());
  EXPECT_TRUE(bare->entries.empty());

  // The pair is the thumbnail followed by the composite. A single byte is not a PNG image, yet
  // preparing succeeds, so preview bytes are stored here without being decoded.
  const auto with_preview = prepare_bundle(cache, d, {std::nullopt, std::vector<uint8_t>{9}});
  ASSERT_TRUE(with_preview);
  ASSERT_EQ(with_preview->extras.size(), 1u);
  EXPECT_EQ(with_preview->extras[0].first, "composite/preview.png");
  EXPECT_NE(with_preview->manifest_json.find("\"thumbnail\": null"), std::string::npos);
  EXPECT_NE(with_preview->manifest_json.find("\"composite\": \"composite/preview.png\""), std::string::npos);
}

// A comp state or slice may name a layer the document no longer has. Its id must not come back as
// it was, since a layer created later could receive the same number and be picked up by mistake.
TEST(DocumentBundle, ReferencesToMissingLayersCannotNameALayer) {
  doc::Document d = random_document(8);
  // With seed 8 the layer ids start at 900, so 5 names nothing. The other two values lie on the
  // edges of the upper half of the 64-bit range, where the replacement ids are placed.
  const uint64_t missing_ids[] = {5, uint64_t{1} << 63, UINT64_MAX};
  d.layer_comps[0].states.clear();
  for (uint64_t id : missing_ids) d.layer_comps[0].states.push_back({id, true});
  d.slices.list.clear();
  for (const doc::SliceOrigin origin : {doc::SliceOrigin::Layer, doc::SliceOrigin::User, doc::SliceOrigin::Auto}) {
    doc::Slice slice;
    // The size is read before the push, so the three slices get the ids 1, 2 and 3.
    slice.id = static_cast<uint32_t>(d.slices.list.size() + 1);
    slice.origin = origin;
    slice.layer = 5;
    d.slices.list.push_back(slice);
  }
  test::TempFolder dir;
  StoreCache cache;
  ASSERT_TRUE(save_bundle_file(cache, d, dir / "refs.qvdoc"));
  const auto back = open_bundle_file(dir / "refs.qvdoc");
  ASSERT_TRUE(back) << back.error().text();
  const auto& states = back->layer_comps.at(0).states;
  ASSERT_EQ(states.size(), 3u);
  // The complement of 5 has its top bit set and is expected as it is. The complement of 2^63 is
  // 2^63 - 1 and that of UINT64_MAX is 0; both fall below 2^63, and for them 2^63 itself is
  // expected. All three results thus lie in the upper half, and two different missing ids may end
  // up equal.
  EXPECT_EQ(states[0].layer, ~uint64_t{5});
  EXPECT_EQ(states[1].layer, uint64_t{1} << 63);
  EXPECT_EQ(states[2].layer, uint64_t{1} << 63);
  // A slice made from a layer turns into a user slice once that layer is gone, because its origin
  // would otherwise point at nothing. User and Auto slices keep their origin and lose only the
  // reference.
  const doc::SliceOrigin origins[] = {doc::SliceOrigin::User, doc::SliceOrigin::User, doc::SliceOrigin::Auto};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->slices.list.at(i).layer, std::nullopt);
    EXPECT_EQ(back->slices.list.at(i).origin, origins[i]);
  }
}

// Wraps one raster layer in the given number of groups, working from the inside out. nested(2)
// gives the raster layer id 1, the group around it id 2 and the outermost group id 3; nested(0)
// returns the bare raster layer.
doc::Layer nested(int groups) {
  doc::Layer inner = make(1, raster::new_surface(PixelFormat{}));
  for (int i = 0; i < groups; ++i) {
    doc::GroupContent g;
    g.children.push_back(std::move(inner));
    inner = make(static_cast<uint64_t>(i + 2), std::move(g));
  }
  return inner;
}

// Limits are enforced while preparing, so a file that could not be opened again is never written.
// Each limit is tried at its last allowed value and one step beyond.
TEST(DocumentBundle, RefusesWhatAnOpenWouldRefuse) {
  StoreCache cache;
  doc::Document d = doc::new_document("n", 10, 10, ColorMode::Rgb, SampleType::U8);
  // The limit counts the groups alone: a hundred groups around a raster layer pass, although the
  // layer itself sits one level deeper.
  d.layers.push_back(nested(kMaxGroupNesting));
  ASSERT_TRUE(prepare_bundle(cache, d));
  d.layers[0] = nested(kMaxGroupNesting + 1);
  const auto deep = prepare_bundle(cache, d);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "limit exceeded: layer groups nested deeper than 100");

  struct Case {
    std::string text;
    bool ok;
  };
  // The check only counts open brackets and leaves the grammar to the parser, so unbalanced text
  // can pass it. The fourth case has an escaped quote inside the string; if the scan took it for
  // the end of the string, the 400 braces after it would be counted and the text refused.
  const Case nesting[] = {
      {std::string(367, '[') + std::string(367, ']'), true},
      {std::string(368, '['), false},
      {"[\"" + std::string(400, '[') + "\"]", true},   // brackets inside a string do not count
      {"[\"\\\"" + std::string(400, '{') + "\"]", true},
      {std::string(400, ']') + std::string(367, '{'), true},  // never below zero
  };
  for (const Case& c : nesting) EXPECT_EQ(check_json_nesting(c.text, kMaxManifestNesting).has_value(), c.ok) << c.text.substr(0, 8);
  EXPECT_EQ(check_json_nesting(std::string(368, '{'), kMaxManifestNesting).error().text(),
            "limit exceeded: manifest JSON nested deeper than 367 levels");
}

TEST(DocumentBundle, OpenRefusesBadSizesAndCoverageFormats) {
  const doc::Document d = random_document(3);
  StoreCache cache;
  auto prepared = prepare_bundle(cache, d);
  ASSERT_TRUE(prepared);
  struct Case {
    std::string from, to, text;
  };
  // The size is written near the start of the document, before its layers and patterns, so the
  // first match in the text is the document's own width.
  const std::string w = "\"width\": " + std::to_string(d.width);
  const Case cases[] = {
      {w, "\"width\": 0", "corrupt .qvdoc bundle: document size 0 × " + std::to_string(d.height) + " is outside 1..300000"},
      {w, "\"width\": 300001", "corrupt .qvdoc bundle: document size 300001 × " + std::to_string(d.height) + " is outside 1..300000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Each case edits a fresh copy, so the changes of one case do not carry over into the next.
    PreparedBundle spoilt = *prepared;
    const size_t at = spoilt.manifest_json.find(c.from);
    ASSERT_NE(at, std::string::npos);
    spoilt.manifest_json.replace(at, c.from.size(), c.to);
    test::TempFolder dir;
    ASSERT_TRUE(write_prepared_folder(spoilt, dir.path()));
    // The archive is passed in as an unpacked folder, so this case involves no ZIP reading and the
    // refusal comes from the manifest alone.
    const auto r = open_bundle_source(FolderArchive(dir.path()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(DocumentBundle, ManifestVersionIsCheckedBeforeItsRecords) {
  const doc::Document d = random_document(4);
  StoreCache cache;
  auto prepared = prepare_bundle(cache, d);
  ASSERT_TRUE(prepared);
  const std::string version = "\"format_version\": 1";
  const std::string corrupt = "corrupt .qvdoc bundle: ";
  struct Case {
    std::string to;         // replaces the version member
    std::string also_from;  // and, when not empty, this text by also_to
    std::string also_to;
    std::string text;       // the error, or "" when the bundle opens
  };
  // A version counts only as a non-negative integer: 1.0, -1 and "1" are all treated as absent.
  // 4294967296 is one more than 32 bits hold, while 4294967295 still fits and is reported as a
  // newer format. Replacing the generator key turns its text value into the value of an unknown
  // key `x` and leaves the number 5 as generator: valid JSON with a wrong type. With version 2 the
  // version error must win; with version 1 the type error appears.
  const Case cases[] = {
      {"\"format_version\": 1.0", "", "", corrupt + "manifest has no format_version"},
      {"\"format_version\": -1", "", "", corrupt + "manifest has no format_version"},
      {"\"format_version\": \"1\"", "", "", corrupt + "manifest has no format_version"},
      {"\"version\": 1", "", "", corrupt + "manifest has no format_version"},
      {"\"format_version\": 0", "", "", corrupt + "format_version 0 is invalid"},
      {"\"format_version\": 4294967296", "", "", corrupt + "format_version out of range"},
      // A newer build's manifest says so even when its records would not read here.
      {"\"format_version\": 2", "\"generator\"", "\"generator\": 5, \"x\"",
       "bundle written by a newer version (format 2, this build reads up to 1)"},
      {"\"format_version\": 4294967295", "", "",
       "bundle written by a newer version (format 4294967295, this build reads up to 1)"},
      {version, "\"generator\"", "\"generator\": 5, \"x\"", "manifest JSON: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to + c.also_to);
    PreparedBundle spoilt = *prepared;
    std::string& text = spoilt.manifest_json;
    text.replace(text.find(version), version.size(), c.to);
    if (!c.also_from.empty()) text.replace(text.find(c.also_from), c.also_from.size(), c.also_to);
    test::TempFolder dir;
    ASSERT_TRUE(write_prepared_folder(spoilt, dir.path()));
    const auto r = open_bundle_file(dir.path());  // a folder opens as an unpacked bundle
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  // After the top-level value only JSON white space may follow; the archive in memory opens like the file.
  for (const auto& [tail, ok] : {std::pair<std::string, bool>{" \n\t\r", true}, {"\n}", false}, {" x", false}}) {
    SCOPED_TRACE(tail);
    PreparedBundle spoilt = *prepared;
    // The tail is added after the closing brace of a manifest that is otherwise valid, so the
    // outcome depends on the tail alone.
    spoilt.manifest_json += tail;
    VectorSink sink;
    ASSERT_TRUE(write_prepared_zip(cache, spoilt, sink));
    const auto r = open_bundle_bytes(sink.bytes());
    ASSERT_EQ(r.has_value(), ok) << (r ? "" : r.error().text());
    if (ok) {
      EXPECT_EQ(manifest_text(*r), manifest_text(d));
    } else {
      EXPECT_TRUE(r.error().text().starts_with("manifest JSON: ")) << r.error().text();
    }
  }
  // A number beyond the double range is an error of the text, not a failure of the program.
  PreparedBundle overflow = *prepared;
  // The text relies on new_document's default of 72 dpi, which random_document leaves unchanged.
  // With another default, find would return npos and replace would throw std::out_of_range.
  const std::string dpi = "\"resolution_dpi\": 72.0";
  overflow.manifest_json.replace(overflow.manifest_json.find(dpi), dpi.size(), "\"resolution_dpi\": 1e999");
  VectorSink sink;
  ASSERT_TRUE(write_prepared_zip(cache, overflow, sink));
  const auto r = open_bundle_bytes(sink.bytes());
  ASSERT_FALSE(r);
  // 1e999 is well-formed JSON, but the largest double is about 1.8e308. The error has to arrive as
  // a returned Json error, not as an exception from the parser.
  EXPECT_EQ(r.error().kind(), BundleError::Kind::Json);
  // The message places the number, so the user can find it in the text.
  EXPECT_TRUE(r.error().text().starts_with("manifest JSON: number out of range at line ")) << r.error().text();
}

TEST(DocumentBundle, CompsShareRawEffectsBlobsAndVariablesReopenUnchanged) {
  doc::Document d = random_document(6);
  const uint64_t a = d.layers.at(0).id, b = d.layers.at(1).id;
  doc::CompAppearance look;
  look.blend = color::BlendMode::Multiply;
  look.fill_opacity = 0.25f;
  look.effects.psd_raw = bytes_of("same raw effects");
  // The copy shares the raw effects buffer with `look`, so it is given a buffer of its own on the
  // next line. Without that, the check for a single blob could pass through pointer equality
  // alone.
  doc::CompAppearance same = look;
  same.effects.psd_raw = bytes_of("same raw effects");  // equal bytes in another buffer
  d.layer_comps = {doc::LayerComp{1, "Bare", "no states", false, true, false, {}},
                   doc::LayerComp{2, "One", "", true, true, true, {{a, true, std::pair(1, 2), look}, {b, false}}},
                   doc::LayerComp{3, "Two", "", true, false, true, {{b, std::nullopt, std::nullopt, same}}}};
  d.last_document_state = doc::LayerComp{0, "Last Document State", "", true, true, true, {{a, false}}};
  using K = doc::VarKind;
  using V = doc::VarValue;
  d.variables.defs = {{"shown", a, K{K::Visibility{}}},
                      {"title", b, K{K::TextReplacement{}}},
                      {"photo", a, K{K::PixelReplacement{doc::ReplaceMethod::Conform, doc::ReplaceAlign::BottomRight, true}}}};
  // One data set gives no values and the other gives one for each of the three definitions, so
  // absent and present values both make the trip, along with text outside ASCII.
  d.variables.data_sets = {{"empty", {}},
                           {"full", {{"shown", V{V::Visibility{false}}}, {"title", V{V::Text{"Ünïcode"}}},
                                     {"photo", V{V::Pixels{"pics/a.png"}}}}}};

  // One SaveContent collects the blobs of all three conversions. Equal bytes can only be
  // recognised as the same blob when the comps share it.
  SaveContent save;
  const LayerCompM bare = layer_comp_to_manifest(d.layer_comps[0], save);
  EXPECT_TRUE(bare.states.empty());
  const LayerCompM one = layer_comp_to_manifest(d.layer_comps[1], save);
  const LayerCompM two = layer_comp_to_manifest(d.layer_comps[2], save);
  ASSERT_TRUE(one.states.at(0).appearance && two.states.at(0).appearance);
  EXPECT_FALSE(one.states.at(1).appearance);
  EXPECT_EQ(one.states.at(0).appearance->effects.psd_raw, two.states.at(0).appearance->effects.psd_raw);
  EXPECT_EQ(save.blob_set.size(), 1u);

  // The first pass leaves `active` unset and the second sets it to 1, so both the null and the
  // number have to come back.
  for (const bool with_active : {false, true}) {
    SCOPED_TRACE(with_active);
    if (with_active) d.variables.active = 1;
    test::TempFolder dir;
    StoreCache cache;
    ASSERT_TRUE(save_bundle_file(cache, d, dir / "comps.qvdoc"));
    const auto back = open_bundle_file(dir / "comps.qvdoc");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->variables, d.variables);
    EXPECT_EQ(manifest_text(*back), manifest_text(d));
    ASSERT_TRUE(back->last_document_state);
    EXPECT_EQ(back->last_document_state->states, d.last_document_state->states);
    ASSERT_EQ(back->layer_comps.size(), 3u);
    const auto& raw = back->layer_comps[2].states.at(0).appearance->effects.psd_raw;
    ASSERT_TRUE(raw);
    // The buffers belong to different documents, so their bytes are compared and not their
    // pointers.
    EXPECT_EQ(*raw, *same.effects.psd_raw);
  }
}

// Whether an archive ends with the ZIP64 locator and end record before its plain end record.
bool has_zip64_end(const std::string& bytes) {
  // The plain end record takes 22 bytes when the archive has no comment, and the ZIP64 locator
  // just before it takes 20. In a file of 100 bytes the locator's signature would therefore start
  // at offset 58; a file shorter than 42 bytes cannot hold both.
  if (bytes.size() < 42) return false;
  const size_t at = bytes.size() - 22 - 20;
  return bytes.compare(at, 4, "PK\x06\x07") == 0;
}

// A document of `blob_count` small distinct kept blocks and two tiles far apart: entries are cheap,
// so an archive past the 65,535 entries of a plain ZIP costs little memory.
doc::Document many_entries(size_t blob_count) {
  doc::Document d = doc::new_document("many", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.id = 77;
  const PixelFormat px = doc::layer_format_for(ColorMode::Rgb, SampleType::U8);
  raster::Surface sparse = surface_with(px, 1, {-30000, 5});
  // The second tile comes from a surface made with 2 instead of 1, so its content differs and it
  // becomes an entry of its own. Equal tiles would throw off the entry count the test depends on.
  raster::insert_tile(sparse, {30000, -7}, surface_with(px, 2).tiles.begin()->second);
  doc::Layer layer = make(5000, std::move(sparse));
  // The number in each block's text makes its bytes unique. Blocks with equal bytes would share
  // one blob, and the archive would stay below the limit.
  layer.psd_blocks.reserve(blob_count);
  for (size_t i = 0; i < blob_count; ++i)
    layer.psd_blocks.push_back({{'t', 'e', 's', 't'}, bytes_of("block " + std::to_string(i)), {'8', 'B', 'I', 'M'}, std::nullopt});
  d.layers.push_back(std::move(layer));
  return d;
}

TEST(DocumentBundle, ManyEntriesNeedZip64OnlyPastThePlainLimit) {
  // The manifest, two tiles and the blobs: 65,535 entries still fit the plain layout, one more does not.
  struct Case {
    size_t blobs;
    bool zip64;
  };
  // One manifest, two tiles and 65,532 blobs make exactly 65,535 entries; one more blob makes
  // 65,536, which the 16-bit count of a plain end record cannot hold.
  for (const Case c : {Case{65532, false}, Case{65533, true}}) {
    SCOPED_TRACE(c.blobs);
    const doc::Document d = many_entries(c.blobs);
    test::TempFolder dir;
    // The second save has its own empty cache, so equal files mean that the encoding repeats and
    // not that frames were reused.
    StoreCache first, second;
    const auto stats = save_bundle_file(first, d, dir / "a.qvdoc");
    ASSERT_TRUE(stats) << stats.error().text();
    ASSERT_TRUE(save_bundle_file(second, d, dir / "b.qvdoc"));
    const std::string bytes = test::read_text(dir / "a.qvdoc");
    EXPECT_EQ(bytes, test::read_text(dir / "b.qvdoc"));
    EXPECT_EQ(has_zip64_end(bytes), c.zip64);
    const auto back = open_bundle_file(dir / "a.qvdoc");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(manifest_text(*back), manifest_text(d));
    ASSERT_EQ(back->layers.at(0).psd_blocks.size(), c.blobs);
    // The last block is compared in full because it is a late one of the many blobs, where a wrong
    // entry count or offset would be most likely to show.
    EXPECT_EQ(*back->layers.at(0).psd_blocks.back().data, *d.layers.at(0).psd_blocks.back().data);
    if (test::have_tool("unzip")) {
      const auto t = test::run_command("unzip -tq " + (dir / "a.qvdoc").string());
      EXPECT_EQ(t.status, 0) << t.output.substr(0, 2000);
    }
    if (test::have_tool("zipinfo")) {
      const auto info = test::run_command("zipinfo -v " + (dir / "a.qvdoc").string() + " > /dev/null");
      EXPECT_EQ(info.status, 0) << info.output.substr(0, 2000);
    }
  }
}

// The standard tools read a whole saved document: the archive lists cleanly, and every content
// entry is a zstd frame whose bytes hash to the entry's own name.
TEST(DocumentBundle, ContentEntriesAreNamedByTheHashOfTheirBytes) {
  if (!test::have_tool("zipinfo") || !test::have_tool("unzip") || !test::have_tool("zstd") || !test::have_tool("b3sum"))
    GTEST_SKIP() << "zipinfo, unzip, zstd or b3sum is not installed";
  const doc::Document d = random_document(8);
  test::TempFolder dir;
  StoreCache cache;
  const fs::path file = dir / "tools.qvdoc";
  // Both previews are included although they are not content entries; the prefix filter below has
  // to pass over them and the manifest.
  ASSERT_TRUE(save_bundle_file(cache, d, file, {std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{3}}));
  const auto info = test::run_command("zipinfo -v " + file.string());
  ASSERT_EQ(info.status, 0) << info.output;
  const auto listed = test::run_command("zipinfo -1 " + file.string());
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::istringstream names(listed.output);
  size_t checked = 0;
  for (std::string name; std::getline(names, name);) {
    if (!name.starts_with("tiles/") && !name.starts_with("blobs/")) continue;
    ASSERT_TRUE(name.ends_with(".zst")) << name;
    // Both prefixes are six characters long and the ending is four. For "tiles/ab.zst", which has
    // 12 characters, this takes two characters from position 6 and gives "ab".
    const std::string hash = name.substr(6, name.size() - 6 - 4);
    // The hash is taken after zstd has unpacked the frame, so a name depends on the content and
    // not on how it was compressed. b3sum ends its line with a newline, which is why one is added
    // to the expected text.
    const auto r = test::run_command("unzip -p " + file.string() + " " + name + " | zstd -dc | b3sum --no-names");
    EXPECT_EQ(r.output, hash + "\n") << name;
    ++checked;
  }
  EXPECT_GT(checked, 20u);  // the sample has tiles and blobs in every place
}

}  // namespace
}  // namespace qv::format::document_convert_test
