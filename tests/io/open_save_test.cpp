/*
 * Drives documents through save and open and checks that what comes back is what went in. A test
 * typically builds a small document, saves it to bytes under a target name whose extension picks
 * the format, sometimes damages or patches those bytes, opens them and compares layers, pixels,
 * notes or error text. Saves to a real file are compared with the in-memory save, which serves as
 * the reference. Two tests lower the process-wide file size limit to make a write fail, so they
 * must put it back before their checks run.
 */
#include "io/open_save.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../psd/psd_fixture.hpp"
#include "cms/builtin.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "format/temp_folder.hpp"
#include "format/zip.hpp"
#include "io/flat.hpp"
#include "raster/surface.hpp"

namespace qv::io::open_save_test {
namespace {

// Saves one document under a lower-case and an upper-case bundle name, checks the order of the zip
// entries, then opens the bytes again. The document mixes a pixel layer with a group so that
// nesting is covered as well.
TEST(BundleOpenSave, WholeDocumentRoundTripsWithPreviews) {
  doc::Document d = doc::new_document("layers", 600, 300, raster::ColorMode::Rgb, raster::SampleType::U16);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  std::vector<uint8_t> px(raster::tile_byte_size(pixels.format), 0x80);
  // The tile sits in column 1, so column 0 stays without one and the surface comparison below also
  // covers a surface that is only partly filled.
  raster::insert_tile(pixels, {1, 0}, raster::SharedTile::from_bytes(px));
  d.layers.push_back(doc::new_layer("one", pixels));
  doc::GroupContent group;
  group.children.push_back(doc::new_layer("two", raster::new_surface(doc::layer_pixel_format(d))));
  d.layers.push_back(doc::new_layer("group", std::move(group)));

  for (const char* target : {"a.qvdoc", "B.QVDOC"}) {
    SCOPED_TRACE(target);
    const auto saved = save_document(d, target);
    ASSERT_TRUE(saved) << saved.error().text();
    const auto archive = format::parse_zip(saved->bytes);
    ASSERT_TRUE(archive);
    std::vector<std::string> names;
    for (const auto& e : archive->entries) names.push_back(e.name);
    // Three fixed entries plus at least one more. It has to be an ASSERT because the lines below
    // index the first three names.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "manifest.json");
    EXPECT_EQ(names[1], "thumb.png");
    EXPECT_EQ(names[2], "composite/preview.png");

    // The name passed here has no bundle extension, so the bundle is recognized by its bytes. The
    // document's name must come from the bundle ("layers") and not from this argument.
    const auto opened = open_document("ignored", saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    const doc::Document& back = opened->document;
    EXPECT_EQ(back.name, "layers");
    EXPECT_EQ(back.depth, raster::SampleType::U16);
    ASSERT_EQ(back.layers.size(), 2u);
    // The layer's id is stored with it, so a reopened layer is the same layer by id and not merely
    // one with equal content.
    EXPECT_EQ(back.layers[0].id, d.layers[0].id);
    EXPECT_EQ(std::get<raster::Surface>(back.layers[0].content), pixels);
    ASSERT_TRUE(back.layers[1].group());
    EXPECT_EQ(back.layers[1].group()->children.at(0).name, "two");
  }
}

// A bundle saved to a file goes into it entry by entry as the entries are compressed: the file is the
// bundle save_document makes in memory, and a write that fails part way (as a full disk fails it)
// leaves the earlier file and no temporary beside it.
TEST(BundleOpenSave, FileSaveIsTheBundleAndAFailedWriteLeavesTheOldFile) {
  doc::Document d = doc::new_document("d", 1024, 1024, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  // A fixed seed gives the same noise on each run, so the size of the file does not vary between
  // runs.
  std::mt19937 rng(3);
  for (int32_t ty = 0; ty < 4; ++ty)
    for (int32_t tx = 0; tx < 4; ++tx) {
      std::vector<uint8_t> px(raster::tile_byte_size(pixels.format));
      for (auto& b : px) b = static_cast<uint8_t>(rng());  // noise: the file stays large
      raster::insert_tile(pixels, {tx, ty}, raster::SharedTile::from_bytes(px));
    }
  d.layers.push_back(doc::new_layer("noise", pixels));
  format::test::TempFolder dir;
  const std::filesystem::path target = dir / "doc.qvdoc";
  ASSERT_TRUE(save_document_to_file(d, target));
  const auto memory = save_document(d, "doc.qvdoc");
  ASSERT_TRUE(memory);
  const std::string before = format::test::read_text(target);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes of binary,
  // on a mismatch.
  EXPECT_TRUE(before == std::string(memory->bytes.begin(), memory->bytes.end()));

  // The rename makes the second save differ from the first. Without it a save that did replace the
  // file would leave equal bytes, and the comparison with the earlier content would prove nothing.
  d.layers[0].name = "renamed";
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit returns an error to the caller; by default the
  // signal would end the whole test process.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Starts from the old limits so that only the soft one changes. A lowered hard limit could not
  // be raised again without privileges.
  rlimit small = old;
  // 1 MiB, which the noise file must exceed: the write then fails after part of the data has gone
  // out, not at the first byte.
  small.rlim_cur = 1 << 20;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The result is only stored here and checked after the limit is restored. A failing ASSERT
  // returns from the test at once and would leave the limit in force for the tests that follow.
  const auto failed = save_document_to_file(d, target);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("the original file was not changed"), std::string::npos)
      << failed.error().text();
  EXPECT_TRUE(format::test::read_text(target) == before);
  // The listing of the folder shows that the half-written temporary file is gone and that nothing
  // but the earlier file remains.
  EXPECT_EQ(format::test::folder_names(dir.path()), std::vector<std::string>{"doc.qvdoc"});
}

// Damages a good bundle in two ways, one changed byte in a tile's data and a file cut in half, and
// expects an error that names the bundle for both.
TEST(BundleOpenSave, DamagedBundleIsAnErrorNotAPicture) {
  doc::Document d = doc::new_document("d", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  raster::insert_tile(pixels, {0, 0}, raster::SharedTile::from_bytes(std::vector<uint8_t>(raster::tile_byte_size(pixels.format), 3)));
  d.layers.push_back(doc::new_layer("one", pixels));
  auto saved = save_document(d, "d.qvdoc");
  ASSERT_TRUE(saved);
  const auto archive = format::parse_zip(saved->bytes);
  ASSERT_TRUE(archive);
  // The damage must hit pixel data, so this relies on a tile being the last entry; the check on
  // the "tiles/" prefix guards that.
  const auto& tile = archive->entries.back();
  ASSERT_EQ(tile.name.rfind("tiles/", 0), 0u);

  // A damaged bundle is reported as one, never decoded as some other picture or opened with a hole.
  std::vector<uint8_t> flipped = saved->bytes;
  // Offset plus size minus one is the last byte of the tile's compressed data. XOR with a non-zero
  // mask is sure to change it, whatever it was: 0x00 becomes 0x55, 0x55 becomes 0x00. The entry's
  // size and place in the zip stay right, so only its content is wrong.
  flipped[tile.data_offset + tile.compressed_size - 1] ^= 0x55;
  std::vector<uint8_t> cut = saved->bytes;
  // A zip keeps its directory at the end, so the first half has lost the list of entries.
  cut.resize(cut.size() / 2);
  for (const auto& bytes : {flipped, cut}) {
    const auto opened = open_document("d", bytes);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().text().find(".qvdoc bundle"), std::string::npos) << opened.error().text();
  }
}


// Encodes a 4 by 3 picture with each sample at 0.5 and default encoder options. Callers rely on
// the width of 4 and on the absence of a colour profile in the options.
std::vector<uint8_t> encoded(codecs::ImageFormat format, codecs::ImageColorType layout, codecs::ImageSampleType sample) {
  // One float per channel of each pixel: Rgb gives 4 * 3 * 3 = 36.
  const uint32_t n = 4 * 3 * codecs::channel_count(layout);
  auto image = codecs::decoded_image_from_f32_samples(4, 3, layout, sample, std::vector<float>(n, 0.5f));
  EXPECT_TRUE(image);
  auto bytes = codecs::encode_image(*image, format, {});
  EXPECT_TRUE(bytes);
  return *bytes;
}

// Opens the same few byte strings under misleading names. The name matters only when its last
// component has the bundle extension; otherwise the leading bytes decide.
TEST(OpenByContent, KindIsToldByTheBytesOnlyTheBundleAlsoByName) {
  const std::vector<uint8_t> png = encoded(codecs::ImageFormat::Png, codecs::ImageColorType::Rgb, codecs::ImageSampleType::U8);
  // The PSD signature followed by far fewer bytes than a full header needs. It is enough to be
  // taken for a PSD, and then the PSD reader must reject it.
  std::vector<uint8_t> psd{'8', 'B', 'P', 'S', 0, 1, 2, 3, 4};
  // A PNG named .psd still opens as a PNG, and a folder called dir.qvdoc does not count.
  // photo.QVDOC is held to be a bundle in spite of its PNG bytes and fails as one. A bare ".qvdoc"
  // is a file name without an extension, so its bytes decide again.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;  // empty: opens
  } cases[] = {
      {"photo.psd", png, ""},
      {"dir.qvdoc/photo.png", png, ""},
      {"photo.QVDOC", png, "qvdoc: "},
      {".qvdoc", png, ""},
      {"x.png", psd, "PSD: "},
      {"x.png", {1, 2, 3}, "codec: unrecognized image format"},
      {"x.png", {}, "codec: unrecognized image format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = open_document(c.name, c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error().text();
      // A flat picture has no name of its own, so the document takes the whole given string,
      // folder and extension included.
      EXPECT_EQ(opened->document.name, c.name);
      EXPECT_EQ(opened->document.width, 4u);
    } else {
      ASSERT_FALSE(opened);
      // Only the start of the message is compared: the table gives the prefix that tells which
      // reader refused the bytes, not the details after it.
      EXPECT_EQ(opened.error().text().substr(0, c.error.size()), c.error);
    }
  }
}

// Runs the fixture file in both layouts, PSD and PSB, under a .psd name. That the large layout
// opens too shows that the version is taken from the header.
TEST(OpenByContent, PsdAndPsbFilesOpenAsLayeredDocumentsUnderTheGivenName) {
  for (const bool psb : {false, true}) {
    const auto bytes = psd::test::written(psd::test::layered_file(psb));
    std::vector<double> reports;
    // The first member is the cancel question and is left empty here, so an open must work without
    // one. The second collects the progress values in the order they arrive.
    const auto opened = open_document("dir/Shot.psd", bytes, {{}, [&](double f) { reports.push_back(f); }});
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.name, "dir/Shot.psd");
    EXPECT_EQ(opened->document.width, 19u);
    EXPECT_EQ(opened->document.height, 11u);
    ASSERT_FALSE(opened->document.layers.empty());
    // The two escaped bytes are the UTF-8 form of an accented e, so layer names must arrive as
    // UTF-8.
    EXPECT_EQ(opened->document.layers[0].name, "Layer \xC3\xA9");
    ASSERT_FALSE(reports.empty());
    // The first report comes early in the open and the last one is exactly 1, which a progress bar
    // needs in order to finish.
    EXPECT_EQ(reports.front(), 0.05);
    EXPECT_EQ(reports.back(), 1.0);
  }
  // A cancel asked right after reading stops the open.
  const auto bytes = psd::test::written(psd::test::layered_file(false));
  const auto cancelled = open_document("a.psd", bytes, {[] { return true; }, {}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "cancelled");
}

// Bytes handed over in a shared buffer open as the same document as bytes lent, without a copy: the
// buffer is the one the file model reads. A missing buffer is an empty file.
TEST(OpenByContent, HandedOverBufferOpensTheSameDocument) {
  const auto bytes = psd::test::written(psd::test::layered_file(false));
  const auto lent = open_document("a.psd", bytes);
  // The buffer gets its own copy of the bytes, so the two opens do not read the same memory.
  auto buffer = std::make_shared<const std::vector<uint8_t>>(bytes);
  const auto handed = open_document("a.psd", buffer);
  // error() is read only when there is an error to read; the message stays empty if it was the
  // lent open that failed.
  ASSERT_TRUE(lent && handed) << (handed ? "" : handed.error().text());
  EXPECT_EQ(handed->document.layers.size(), lent->document.layers.size());
  EXPECT_EQ(handed->document.layers[0].name, lent->document.layers[0].name);
  EXPECT_EQ(handed->notes, lent->notes);
  // The full canvas of the fixture, 19 by 11, so pixels outside the layer's own area are compared
  // as well.
  const geom::Rect all{0, 0, 19, 11};
  const auto pixels = [&](const OpenedDocument& o) {
    return raster::read_region_raw(std::get<raster::Surface>(o.document.layers[0].content), all).value();
  };
  EXPECT_EQ(pixels(*handed), pixels(*lent));
  // A null buffer must be handled before it is dereferenced. The expected text is taken from
  // opening an empty span, so the two cases stay alike even if the wording changes.
  const auto none = open_document("a.psd", psd::Buffer{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), open_document("a.psd", std::span<const uint8_t>{}).error().text());
}

// Bytes given to the open to use up (the pages of each layer's decoded channels handed back as it
// goes) open as the same document as bytes lent: pixels and masks of every layer, layers several
// pages of file data long so that whole pages do go back.
TEST(OpenByContent, BytesUsedUpOpenTheSameDocument) {
  doc::Document d = doc::new_document("layers", 700, 500, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 3; ++i) {
    raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
    std::vector<float> px(4);
    for (int32_t y = 0; y < 500; y += 10)
      for (int32_t x = 0; x < 700; x += 10) {
        // Colours depend on position and layer, so data swapped between places or layers shows up.
        // For x = 10, y = 20, i = 1: red is (70 + 60 + 40) % 256 = 170, green is 10 ^ 20 = 30,
        // both over 255, and blue is 1/3. The steps of 10 tile the 700 by 500 canvas without gaps.
        px = {float((x * 7 + y * 3 + i * 40) % 256) / 255, float((x ^ y) % 256) / 255, float(i) / 3, 1.0f};
        ASSERT_TRUE(raster::fill_region(s, {x, y, x + 10, y + 10}, px));
      }
    doc::Layer layer = doc::new_layer("layer " + std::to_string(i), std::move(s));
    // Only the middle layer gets a mask, so the comparison covers layers with one and without one,
    // and a mask moved to a neighbour would be noticed.
    if (i == 1) {
      raster::Surface m = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
      ASSERT_TRUE(raster::fill_region(m, {100, 100, 400, 300}, std::vector<float>{1.0f}));
      layer.mask = doc::Mask{std::move(m)};
    }
    d.layers.push_back(std::move(layer));
  }
  const std::vector<uint8_t> file = save_document(d, "a.psd").value().bytes;
  const auto lent = open_document("a.psd", std::span<const uint8_t>(file));
  // Passing a temporary vector selects the overload that may consume its bytes. It is a copy, so
  // the original file vector stays whole.
  const auto used_up = open_document("a.psd", std::vector<uint8_t>(file));
  ASSERT_TRUE(lent && used_up) << (used_up ? "" : used_up.error().text());
  ASSERT_EQ(used_up->document.layers.size(), 3u);
  ASSERT_EQ(lent->document.layers.size(), 3u);
  const geom::Rect all{0, 0, 700, 500};
  for (size_t i = 0; i < 3; ++i) {
    const doc::Layer &a = lent->document.layers[i], &b = used_up->document.layers[i];
    EXPECT_EQ(raster::read_region_raw(std::get<raster::Surface>(b.content), all).value(),
              raster::read_region_raw(std::get<raster::Surface>(a.content), all).value())
        << i;
    // Both sides must agree on having a mask before either is dereferenced below.
    ASSERT_EQ(b.mask.has_value(), a.mask.has_value()) << i;
    if (a.mask) {
      EXPECT_EQ(raster::read_region_raw(a.mask->surface, all).value(), raster::read_region_raw(b.mask->surface, all).value());
    }
  }
}

// Pins down when the open of a flat picture asks about cancelling and when it reports.
TEST(OpenByContent, CancelAndProgressAtTheirPoints) {
  const std::vector<uint8_t> png = encoded(codecs::ImageFormat::Png, codecs::ImageColorType::Rgb, codecs::ImageSampleType::U8);
  // With 1 the first question is answered yes; with 2 the first is answered no and the second yes.
  // The second round can only be cancelled if the open asks at least twice.
  for (int cancel_at : {1, 2}) {
    int asked = 0;
    std::vector<float> reports;
    const OpenProgress progress{[&] { return ++asked >= cancel_at; }, [&](float f) { reports.push_back(f); }};
    const auto opened = open_document("a.png", png, progress);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, OpenSaveError::Kind::Cancelled);
    EXPECT_EQ(opened.error().text(), "cancelled");
    // No progress may be reported before either question, so a cancelled open of a flat picture
    // stays silent.
    EXPECT_TRUE(reports.empty());
  }
  std::vector<float> reports;
  ASSERT_TRUE(open_document("a.png", png, {[] { return false; }, [&](float f) { reports.push_back(f); }}));
  // A flat picture reports once, at the end, unlike the layered files, whose reports start at
  // 0.05.
  EXPECT_EQ(reports, std::vector<float>{1.0f});
}

// OpenEXR and Radiance HDR hold linear light by convention, so a file without a profile gets the
// linear sRGB one. An 8-bit PNG without a profile must stay without one.
TEST(OpenByContent, UntaggedFloatFormatsAreLinearSrgb) {
  const auto linear = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  struct Case {
    codecs::ImageFormat format;
    codecs::ImageSampleType sample;
    bool linear;
  } cases[] = {
      {codecs::ImageFormat::OpenExr, codecs::ImageSampleType::F32, true},
      {codecs::ImageFormat::Hdr, codecs::ImageSampleType::F32, true},
      {codecs::ImageFormat::Png, codecs::ImageSampleType::U8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const auto opened = open_document("f", encoded(c.format, codecs::ImageColorType::Rgb, c.sample));
    ASSERT_TRUE(opened) << opened.error().text();
    // The two checks work together. For a linear case the profile must equal the built-in one and
    // be set; for the PNG the second check demands null, so some other profile would not pass.
    EXPECT_EQ(opened->document.icc_profile == linear, c.linear);
    EXPECT_EQ(opened->document.icc_profile != nullptr, c.linear);
  }
}

TEST(SaveByExtension, PsdAndPsbSavesReopenAsTheLayeredDocument) {
  doc::Document d = doc::new_document("d", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float red[4] = {1, 0, 0, 1};
  raster::write_pixel(surface, 3, 4, red);
  d.layers.push_back(doc::new_layer("Red dot", std::move(surface)));
  d.layers.back().opacity = 0.5f;
  // The layout follows from the extension in any letter case or from the large_document option,
  // which wins over a .psd name. The last column is the layout expected in the file.
  struct Case {
    const char* target;
    bool large;
    bool psb;
  } cases[] = {{"a.psd", false, false}, {"A.PSB", false, true}, {"big.psd", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    FlatExportOptions options;
    options.large_document = c.large;
    const auto saved = save_document(d, c.target, options);
    ASSERT_TRUE(saved) << saved.error().text();
    ASSERT_GE(saved->bytes.size(), 6u);
    // The header is a four-byte signature and then a big-endian two-byte version, so index 5 is
    // the low byte of the version.
    EXPECT_EQ(saved->bytes[5], c.psb ? 2 : 1);  // the header's version: 2 for the large layout
    const auto opened = open_document(c.target, saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_EQ(opened->document.layers.size(), 1u);
    const auto& layer = opened->document.layers[0];
    EXPECT_EQ(layer.name, "Red dot");
    // A PSD stores opacity in one byte: 0.5 * 255 = 127.5 becomes 127 or 128, which is off by half
    // a step. The tolerance is one whole step.
    EXPECT_NEAR(layer.opacity, 0.5f, 1.0f / 255);
    float px[4];
    raster::sample_pixel(std::get<raster::Surface>(layer.content), 3, 4, px);
    EXPECT_EQ(px[0], 1.0f);
    EXPECT_EQ(px[3], 1.0f);
  }
}

// A file opened and saved again without edits keeps what it carries byte for byte: resources we read
// (layer comps, slices) and those we don't know, global blocks we read (notes) and don't know, and
// blocks of a layer record we don't know. The file is one of our own saves with foreign pieces added.
TEST(SaveByExtension, UneditedRoundTripKeepsEveryResourceAndBlock) {
  doc::Document d = doc::new_document("d", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  ASSERT_TRUE(raster::fill_region(surface, {2, 3, 9, 7}, std::vector<float>{1, 0.5f, 0, 1}));
  d.layers.push_back(doc::new_layer("Dot", std::move(surface)));
  d.layer_comps.push_back({1, "First", "a comment"});
  d.notes.push_back({"Ann", {}, "a note", {5, 6}, {5, 6, 200, 150}, false, ""});
  doc::Slice slice;
  slice.id = 1;
  slice.name = "s1";
  slice.rect = {1, 2, 20, 25};
  d.slices = {"Group", {slice}};
  const auto ours = save_document(d, "a.psd");
  ASSERT_TRUE(ours) << ours.error().text();
  // Read with the low-level reader, which exposes the raw resources and blocks, so that pieces no
  // document field describes can be added.
  auto file = psd::read_psd(psd::test::share(ours->bytes));
  ASSERT_TRUE(file);
  // The name is in the file's own form, a length byte of 3 and then three letters. The id 7777 is
  // the one looked up again below.
  file->image_resources.push_back({psd::os_type("MeSa"), 7777, psd::test::text_bytes("\x03odd"), psd::test::bytes_of({9, 8, 7})});
  file->global_blocks.push_back({psd::os_type("8BIM"), psd::os_type("Xyzq"), psd::test::bytes_of({1, 2, 3, 4, 5, 6, 7, 8}), {}});
  // This block sits in the record of the layer itself, while the one above belongs to the whole
  // file; the two are kept by separate paths and need separate checks.
  file->layer_info->layers[0].blocks.push_back({psd::os_type("8BIM"), psd::os_type("Qwer"), psd::test::bytes_of({4, 3, 2, 1}), {}});
  const auto first = psd::test::written(*file);

  const auto opened = open_document("a.psd", first);
  ASSERT_TRUE(opened) << opened.error().text();
  const auto saved = save_document(opened->document, "b.psd");
  ASSERT_TRUE(saved) << saved.error().text();
  auto again = psd::read_psd(psd::test::share(saved->bytes));
  ASSERT_TRUE(again);
  // The reference is read back from the written bytes rather than taken from the edited structure,
  // so both sides of the comparison have passed through the same reader.
  auto before = psd::read_psd(psd::test::share(first));
  ASSERT_TRUE(before);
  // In the PSD format 1065 holds the layer comps and 1050 the slices; 7777 is the foreign resource
  // added above.
  for (const uint16_t id : {1065, 1050, 7777}) {
    SCOPED_TRACE(id);
    const auto find = [&](const psd::PsdFile& f) {
      return std::ranges::find_if(f.image_resources, [&](const psd::ImageResource& r) { return r.id == id; });
    };
    ASSERT_NE(find(*before), before->image_resources.end());
    ASSERT_NE(find(*again), again->image_resources.end());
    // The whole resource is compared, not just its data, so a lost type or name fails too.
    EXPECT_EQ(*find(*again), *find(*before));
  }
  for (const char* key : {"Anno", "Xyzq"}) {
    SCOPED_TRACE(key);
    const auto find = [&](const psd::PsdFile& f) {
      return std::ranges::find_if(f.global_blocks, [&](const psd::AdditionalInfo& b) {
        // The key is four characters without a terminating zero, so the length has to be given.
        return std::string_view(b.key.data(), 4) == key;
      });
    };
    ASSERT_NE(find(*before), before->global_blocks.end());
    ASSERT_NE(find(*again), again->global_blocks.end());
    EXPECT_EQ(find(*again)->data, find(*before)->data);
  }
  const auto& blocks = again->layer_info->layers.at(0).blocks;
  const auto qwer = std::ranges::find_if(blocks, [](const psd::AdditionalInfo& b) { return std::string_view(b.key.data(), 4) == "Qwer"; });
  ASSERT_NE(qwer, blocks.end());
  EXPECT_EQ(qwer->data.to_vector(), (std::vector<uint8_t>{4, 3, 2, 1}));

  // Slices edited after the open: the kept resource no longer holds and a new one carries the edit.
  auto edited = opened->document;
  ASSERT_EQ(edited.slices.list.size(), 1u);
  // The rectangle was 1, 2, 20, 25. If the kept resource were written out again in spite of the
  // edit, the old numbers would come back.
  edited.slices.list[0].rect = {3, 4, 10, 12};
  const auto resaved = save_document(edited, "c.psd");
  ASSERT_TRUE(resaved);
  const auto reopened = open_document("c.psd", resaved->bytes);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->document.slices, edited.slices);
}

// The largest canvas as PSD or PSB needs its merged planes whole (hundreds of GB): the save is refused
// by its estimate before anything is encoded. The same holds for a small bundle that declares that
// canvas: it opens (its tiles are few) and its PSD save is refused the same way, while it saves again
// as a bundle.
TEST(SaveByExtension, PsdOfTheLargestCanvasIsRefusedByItsEstimate) {
  // At 8 bits, 300000 * 300000 pixels with three channels make 270 GB of merged planes.
  doc::Document d = doc::new_document("huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  std::vector<uint8_t> px(raster::tile_byte_size(pixels.format), 0x80);
  // The only tile lies far from the origin. It is all the pixel data there is, so the document
  // itself is small and only a format that stores the full canvas gets into trouble.
  raster::insert_tile(pixels, {1000, 1000}, raster::SharedTile::from_bytes(px));
  d.layers.push_back(doc::new_layer("one", pixels));
  const auto refused = [](const doc::Document& doc, const char* target) {
    const auto saved = save_document(doc, target);
    ASSERT_FALSE(saved) << target;
    // rfind with position 0 is a test for a prefix. The amounts in the message depend on the
    // machine, so only the fixed words around them are matched.
    EXPECT_EQ(saved.error().text().rfind("PSD: writing the file needs about ", 0), 0u) << saved.error().text();
    EXPECT_NE(saved.error().text().find(" GB of memory, but only "), std::string::npos) << saved.error().text();
  };
  refused(d, "h.psd");
  refused(d, "h.psb");

  const auto bundle = save_document(d, "h.qvdoc");
  ASSERT_TRUE(bundle) << bundle.error().text();
  // Under 1 MiB: a bundle grows with the tiles that exist and not with the canvas.
  EXPECT_LT(bundle->bytes.size(), 1u << 20);
  const auto opened = open_document("h.qvdoc", bundle->bytes);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->document.width, 300000u);
  refused(opened->document, "h.psd");
}

// A PSD whose effect colour, effect size or gradient stop is NaN, an infinity or 1e300 opens with the
// default in its place and a note naming the layer and the effect, and the document saves as a bundle
// (which refuses non-finite numbers) and reopens. The file is ours with the marker values patched in.
TEST(SaveByExtension, NonFiniteEffectValuesAreReplacedWithANote) {
  constexpr float kMarker = 1234.5f;  // written as the double 1234.5, patched below
  doc::Document d = doc::new_document("fx", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface pixels = raster::new_surface(doc::layer_pixel_format(d));
  ASSERT_TRUE(raster::fill_region(pixels, {0, 0, 8, 8}, std::vector<float>{1, 0, 0, 1}));
  doc::Layer layer = doc::new_layer("Shape 1", pixels);
  // The file stores colour components on a scale of 0 to 255, so the marker is divided by 255 here
  // in order to appear in the file as 1234.5.
  layer.effects.items.push_back(doc::ColorOverlay{{true, color::BlendMode::Normal, 1.0f},
                                                  {raster::ColorMode::Rgb, {kMarker / 255.0f, 0, 0, 0}, 1.0f}});
  doc::Satin satin;
  satin.size = kMarker;
  layer.effects.items.push_back(satin);
  d.layers.push_back(std::move(layer));
  const auto saved = save_document(d, "fx.psd");
  ASSERT_TRUE(saved) << saved.error().text();

  // Gives the eight bytes of a double with the highest first, the order the file uses. 1234.5 has
  // the bits 0x40934A0000000000, so i = 0 shifts by 56 and yields 0x40, i = 1 yields 0x93.
  const auto be = [](double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[size_t(i)] = uint8_t(bits >> (56 - 8 * i));
    return out;
  };
  const auto marker = be(kMarker);
  // 1e300 is finite as a double but too large for a float, so it would turn into an infinity when
  // narrowed. The reader has to catch it along with the real non-finite values.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
    SCOPED_TRACE(bad);
    std::vector<uint8_t> file = saved->bytes;
    const auto replacement = be(bad);
    size_t patched = 0;
    // copy returns the position after the replaced bytes and the search goes on from there, so
    // each marker is counted once. Marker and replacement are both eight bytes long, so no lengths
    // or offsets in the file change.
    for (auto it = file.begin(); (it = std::search(it, file.end(), marker.begin(), marker.end())) != file.end();
         ++patched)
      it = std::copy(replacement.begin(), replacement.end(), it);
    ASSERT_EQ(patched, 2u);  // the overlay's red and the satin's size
    const auto opened = open_document("fx.psd", file);
    ASSERT_TRUE(opened) << opened.error().text();
    for (const char* effect : {"ColorOverlay", "Satin"})
      EXPECT_NE(std::find(opened->notes.begin(), opened->notes.end(),
                          fmt::format("layer \"Shape 1\": effect {}: a value that is not a finite number was "
                                      "replaced by its default",
                                      effect)),
                opened->notes.end())
          << effect;
    const auto& items = opened->document.layers.back().effects.items;
    ASSERT_EQ(items.size(), 2u);
    for (const doc::Effect& item : items) {  // read back in the file's kind order
      if (const auto* overlay = std::get_if<doc::ColorOverlay>(&item)) {
        // The whole colour returns to its default, not only the component that was patched.
        EXPECT_EQ(overlay->color, color::Color{});
      }
      if (const auto* satin = std::get_if<doc::Satin>(&item)) {
        EXPECT_EQ(satin->size, 14.0f);  // the reader's default for a missing size
      }
    }
    const auto bundle = save_document(opened->document, "fx.qvdoc");
    ASSERT_TRUE(bundle) << bundle.error().text();
    EXPECT_TRUE(open_document("fx.qvdoc", bundle->bytes));
  }
}

TEST(SaveByExtension, TargetNamesThatNameNoFormat) {
  const doc::Document d = doc::new_document("d", 2, 2, raster::ColorMode::Rgb, raster::SampleType::U8);
  // A dot in a folder name gives no extension, and neither does a dot at the end. AVIF is a known
  // format that cannot be written, so it gets a different message from an unknown one. The full
  // text is compared here.
  struct Case {
    const char* target;
    std::string error;
  } cases[] = {
      {"picture", "unknown file format: picture"},
      {"folder.d/picture", "unknown file format: folder.d/picture"},
      {"picture.", "unknown file format: picture."},
      {"a.avif", "unsupported: AVIF cannot be written in this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto saved = save_document(d, c.target);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), c.error);
  }
  // The extension is found behind a backslash separator and in upper case, and the content of the
  // result shows that a PNG was really written.
  const auto upper = save_document(d, "dir.x\\PICTURE.PNG");
  ASSERT_TRUE(upper) << upper.error().text();
  EXPECT_EQ(codecs::detect_format_from_bytes(upper->bytes), codecs::ImageFormat::Png);
}

// A JPEG's IPTC record (its APP13 resource 0x0404) stays with the document: a JPEG save writes it back,
// a PSD save carries it as the file's IPTC resource, and the PSD reopens with it.
TEST(SaveByExtension, AJpegsIptcRecordIsKeptThroughJpegAndPsdSaves) {
  const std::vector<uint8_t> record = {0x1C, 0x02, 0x74, 0x00, 0x04, '(', 'c', ')', 'A'};
  doc::Document d = doc::new_document("d", 8, 6, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto plain = save_document(d, "a.jpg");
  ASSERT_TRUE(plain) << plain.error().text();
  // The record is put into a finished JPEG, so the first open meets it as it would in any tagged
  // file and not as something the document already held.
  auto tagged = codecs::jpeg_with_iptc(plain->bytes, record);
  ASSERT_TRUE(tagged);
  // Returns the data of the first resource with this id that has any, otherwise nullopt. An empty
  // optional never equals the record, so a lost record fails the comparisons below.
  const auto iptc_of = [](const doc::Document& doc) -> std::optional<std::vector<uint8_t>> {
    for (const doc::PsdImageResource& r : doc.metadata.psd_resources)
      if (r.id == 0x0404 && r.data) return *r.data;
    return std::nullopt;
  };
  auto opened = open_document("a.jpg", *tagged);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(iptc_of(opened->document), record);

  auto jpeg = save_document(opened->document, "b.jpg");
  ASSERT_TRUE(jpeg) << jpeg.error().text();
  // The markers of the saved file are read directly, so the check does not lean on the open path
  // that is tested above.
  EXPECT_EQ(codecs::walk_jpeg_markers(jpeg->bytes).iptc, record);
  // A record that was written back must not be mentioned in the notes of the save.
  for (const std::string& note : jpeg->notes) EXPECT_EQ(note.find("IPTC"), std::string::npos) << note;

  auto psd = save_document(opened->document, "b.psd");
  ASSERT_TRUE(psd) << psd.error().text();
  auto reopened = open_document("b.psd", psd->bytes);
  ASSERT_TRUE(reopened) << reopened.error().text();
  EXPECT_EQ(iptc_of(reopened->document), record);
}

// A TIFF goes into the file as it is encoded (an opaque single layer strip by strip from its tiles, any
// other document from the picture's rows): the file is the bytes of the in-memory save for every
// compression and layout, and a write that fails partway leaves the old file and no temporary one.
TEST(SaveByExtension, TiffWrittenAsEncodedIsTheInMemoryFileAndFailsWithoutHarm) {
  format::test::TempFolder dir;
  const std::filesystem::path target = dir / "picture.tif";
  // Opens the file anew on each call, because each save may have replaced it.
  auto read_all = [&] {
    std::ifstream f(target, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  };
  auto picture = [](uint32_t w, uint32_t h) {
    // Three channels of two bytes make 6 per pixel. Starting the product with size_t keeps it from
    // being computed in 32 bits.
    std::vector<uint8_t> bytes(size_t{w} * h * 6);
    // i * 7 alone repeats every 256 bytes; i / 4099 shifts the pattern by one every 4099 bytes, so
    // strips written in the wrong order or twice do not look alike.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 4099);
    return *codecs::new_decoded_image(w, h, codecs::ImageColorType::Rgb, codecs::ImageSampleType::U16,
                                      std::move(bytes));
  };
  const auto original = picture(333, 211);
  const auto small = import_flat_image("small", original);
  ASSERT_TRUE(small);
  // An 8-bit grey picture across several tile columns and rows, and one with a pixel below opaque.
  std::vector<uint8_t> grey_bytes(size_t{600} * 300);
  for (size_t i = 0; i < grey_bytes.size(); ++i) grey_bytes[i] = uint8_t(i * 13 + i / 601);
  const auto grey = *codecs::new_decoded_image(600, 300, codecs::ImageColorType::Gray, codecs::ImageSampleType::U8,
                                               std::move(grey_bytes));
  std::vector<uint8_t> clear_bytes(size_t{90} * 70 * 4, 0xFF);
  // Clears the alpha of pixel 2000 (row 22, column 20), the byte at 8003. One such pixel makes the
  // picture not opaque, so its alpha has to be kept and it takes the path for other documents.
  clear_bytes[4 * 2000 + 3] = 0;
  const auto clear = *codecs::new_decoded_image(90, 70, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8,
                                                std::move(clear_bytes));
  for (const codecs::DecodedImage* image : {&original, &grey, &clear}) {
    const auto imported = import_flat_image("picture", *image);
    ASSERT_TRUE(imported);
    for (const auto compression : codecs::kTiffCompressions) {
      SCOPED_TRACE(std::string(codecs::tiff_compression_name(compression)) + " " + std::to_string(image->width));
      FlatExportOptions o;
      o.encode.tiff_compression = compression;
      auto notes = save_document_to_file(imported->document, target, o);
      ASSERT_TRUE(notes) << notes.error().text();
      auto memory = save_document(imported->document, "picture.tif", o);
      ASSERT_TRUE(memory);
      EXPECT_TRUE(read_all() == memory->bytes);
      // Both ways of saving must also report the same notes, not just produce the same bytes.
      EXPECT_EQ(*notes, memory->notes);
      const auto back = codecs::decode_image(codecs::ImageFormat::Tiff, read_all(), codecs::DecodeLimits{});
      ASSERT_TRUE(back);
      EXPECT_TRUE(back->pixels == image->pixels) << "the layer's samples, alpha dropped when opaque";
    }
  }

  // 700 * 500 * 6 is 2100000 bytes of samples, far more than the 65536 the limit below allows.
  const auto big = import_flat_image("big", picture(700, 500));
  ASSERT_TRUE(big);
  // The file left by the last round above, the picture with the clear pixel, is the one the failed
  // saves must not touch.
  const auto before = read_all();
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  limited.rlim_cur = 65536;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  // Outcomes are gathered as text while the limit is on and checked after it is lifted, so no
  // assertion can leave the test with the limit still set.
  std::vector<std::string> failures;
  // Neighbouring bytes of the picture differ by 7 or 8, which leaves PackBits no runs to shorten,
  // so both files stay well over the limit.
  for (const auto compression : {codecs::TiffCompression::None, codecs::TiffCompression::PackBits}) {
    FlatExportOptions o;
    o.encode.tiff_compression = compression;
    auto failed = save_document_to_file(big->document, target, o);
    // A save that wrongly succeeds is recorded as "saved", which lacks the expected words and so
    // fails the check below.
    failures.push_back(failed ? std::string("saved") : failed.error().text());
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  for (const std::string& failure : failures)
    EXPECT_NE(failure.find("the original file was not changed"), std::string::npos) << failure;
  EXPECT_TRUE(read_all() == before);
  // Lists the folder after both failures, so a temporary file left by either of them would show.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"picture.tif"});
}

}  // namespace
}  // namespace qv::io::open_save_test
