// Layer comps exported to image files: which comps, under which names, in which format, decoded back
// from a temporary folder; and the document left exactly as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include "codecs/image/codec.hpp"
#include "commands/comps/comp_files.hpp"
#include "commands/comps/layer_comps.hpp"
#include "doc/layer_comp.hpp"
#include "format/temp_folder.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::comp_export_test {
namespace {

using namespace engine;
using namespace engine::testing;
using format::test::TempFolder;
using nlohmann::json;

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first pixel of the decoded file, as 8-bit RGBA.
std::array<uint8_t, 4> first_pixel(const std::string& path) {
  auto image = codecs::decode_image_bytes(file_bytes(path));
  EXPECT_TRUE(image) << path;
  if (!image) return {};
  EXPECT_EQ(image->width, 64u);
  EXPECT_EQ(image->sample_type, codecs::ImageSampleType::U8);
  const auto& p = image->pixels;
  if (image->color_type == codecs::ImageColorType::Rgb) return {p[0], p[1], p[2], 255};
  return {p[0], p[1], p[2], p[3]};
}

// A 64 x 64 document "poster.qvdoc" with a red layer over a blue one and the comps A (both shown),
// B (red hidden) and C (blue hidden), ids 1, 2 and 3.
Engine poster() {
  doc::Document d = doc::new_document("poster.qvdoc", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (auto [name, r, b] : {std::tuple{"Blue", 0.0f, 1.0f}, std::tuple{"Red", 1.0f, 0.0f}}) {
    raster::Surface s = raster::new_surface(doc::testing::rgba8());
    const float px[4] = {r, 0, b, 1};
    raster::insert_tile(s, {0, 0}, raster::new_filled_tile(s, px));
    d.layers.push_back(doc::new_layer(name, std::move(s)));
  }
  std::vector<doc::CompState> states = doc::capture_layer_states(d);
  d.layer_comps.push_back(doc::LayerComp{1, "A", "", true, true, true, states});
  states[1].visible = false;
  d.layer_comps.push_back(doc::LayerComp{2, "B", "", true, true, true, states});
  states[1].visible = true;
  states[0].visible = false;
  d.layer_comps.push_back(doc::LayerComp{3, "C", "", true, true, true, states});
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

TEST(LayerCompExportTest, WritesTheChosenCompsAndLeavesTheDocument) {
  TempFolder dir;
  const std::string folder = dir.path().string();
  struct Case {
    json params;
    std::vector<std::string> names;
    std::vector<std::array<uint8_t, 4>> pixels;
  };
  const Case cases[] = {
      {{{"comps", {3}}, {"prefix", "shot"}}, {"shot_0002_C.png"}, {kRed}},
      // Every comp in list order, the prefix from the document's name.
      {json::object(), {"poster_0000_A.png", "poster_0001_B.png", "poster_0002_C.png"}, {kRed, kBlue, kRed}},
      // Repeats and unknown ids are dropped; the order is the list's, not the parameter's.
      {{{"comps", {2, 1, 2, 99, -1, 1.0, "A"}}}, {"poster_0000_A.png", "poster_0001_B.png"}, {kRed, kBlue}},
      // Without a comp applied, "selectedOnly" takes the first comp.
      {{{"selectedOnly", true}}, {"poster_0000_A.png"}, {kRed}},
  };
  for (const Case& c : cases) {
    Engine e = poster();
    const DocumentPtr before = slot_of(e).document;
    json params = c.params;
    params["dir"] = folder;
    params["overwrite"] = true;  // the cases write some names again
    CommandResult r = run(e, "file.export.layerCompsToFiles", params);
    ASSERT_TRUE(r) << params.dump() << ": " << r.error().text();
    std::vector<std::string> want;
    for (const std::string& n : c.names) want.push_back(folder + "/" + n);
    EXPECT_EQ(result_value(r), (json{{"files", want}})) << params.dump();
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(first_pixel(want[i]), c.pixels[i]) << want[i];
    // The document, its last applied comp and its history are as they were.
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_TRUE(slot_of(e).history.undo.empty());
  }

  // "selectedOnly" after applying B: only B, into "output" when "dir" is no usable folder.
  Engine e = poster();
  ASSERT_TRUE(run(e, "layerComp.apply", {{"comp", "B"}}));
  CommandResult r = run(e, "file.export.layerCompsToFiles",
                        {{"dir", ""}, {"output", folder + "/"}, {"selectedOnly", true}, {"prefix", "sel"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"files", {folder + "/sel_0001_B.png"}}}));
  EXPECT_EQ(first_pixel(folder + "/sel_0001_B.png"), kBlue);
  EXPECT_EQ(doc_of(e).last_applied_comp, 2u);
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
}

TEST(LayerCompExportTest, FormatAndQuality) {
  TempFolder dir;
  Engine e = poster();
  std::vector<size_t> sizes;
  for (int quality : {0, 12}) {
    CommandResult r = run(e, "file.export.layerCompsToFiles",
                          {{"dir", dir.path().string()},
                           {"format", "..JPG"},
                           {"comps", {1}},
                           {"prefix", "q" + std::to_string(quality)},
                           {"quality", quality}});
    ASSERT_TRUE(r) << r.error().text();
    const std::string path = result_value(r)["files"][0];
    EXPECT_EQ(path, (dir / ("q" + std::to_string(quality) + "_0000_A.jpg")).string());
    const std::vector<uint8_t> bytes = file_bytes(path);
    EXPECT_EQ(codecs::detect_format_from_bytes(bytes), codecs::ImageFormat::Jpeg);
    sizes.push_back(bytes.size());
    const std::array<uint8_t, 4> px = first_pixel(path);
    EXPECT_GT(px[0], 200);  // red survives even the lowest quality
    EXPECT_LT(px[2], 60);
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

TEST(LayerCompExportTest, Errors) {
  TempFolder dir;
  const std::string folder = dir.path().string();
  constexpr std::string_view kId = "file.export.layerCompsToFiles";
  struct Case {
    json params;
    CommandError error;
  };
  const Case cases[] = {
      {{{"output", 5}}, CommandError::invalid_params(kId, "missing \"output\"")},
      {{{"dir", ""}, {"output", ""}}, CommandError::invalid_params(kId, "missing \"output\"")},
      {{{"dir", folder}, {"comps", json::array()}},
       CommandError::invalid_params(kId, "no matching layer comps")},
      // 2^32 + 1 is no comp: cut to 32 bits it would have been comp 1.
      {{{"dir", folder}, {"comps", {uint64_t{4294967297}}}},
       CommandError::invalid_params(kId, "no matching layer comps")},
      {{{"dir", folder}, {"comps", {"A", 2.5}}},
       CommandError::invalid_params(kId, "no matching layer comps")},
      {{{"dir", folder}, {"format", "psd"}, {"comps", {2}}},
       CommandError::failed(folder +
                            "/poster_0001_B.psd: no flat image format is written for the extension `psd`")},
  };
  for (const Case& c : cases) {
    Engine e = poster();
    CommandResult r = run(e, kId, c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(r.error(), c.error) << c.params.dump();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A format that is no plain extension cannot carry a path out of the folder.
  Engine e = poster();
  CommandResult r = run(e, kId, {{"dir", folder}, {"format", "png/../../x"}, {"comps", {1}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CommandError::Kind::Failed);
  EXPECT_EQ(r.error().text().rfind(folder + "/poster_0000_A.png_.._.._x: ", 0), 0u) << r.error().text();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A canvas whose composite cannot fit in memory is refused before anything is allocated.
  Engine huge = commands::new_full_engine();
  doc::Document big =
      doc::new_document("big", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U16);
  big.layer_comps.push_back(doc::LayerComp{1, "A"});
  add_document(huge, std::move(big));
  r = run(huge, kId, {{"dir", folder}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind(folder + "/big_0000_A.png: the flat export needs about ", 0), 0u)
      << r.error().text();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  Engine none = commands::new_full_engine();
  EXPECT_EQ(run(none, kId, {{"dir", folder}}).error().text(),
            "command `file.export.layerCompsToFiles` is not available right now: no document open");
  EXPECT_EQ(export_layer_comps_to_files(none, {{"dir", folder}}).error().kind,
            CommandError::Kind::NoActiveDocument);
  add_document(none, doc::testing::document_with({"A"}));
  EXPECT_EQ(
      run(none, kId, {{"dir", folder}}).error().text(),
      "command `file.export.layerCompsToFiles` is not available right now: the document has no layer comps");
}

TEST(LayerCompExportTest, NamesAreOneSafeComponent) {
  const std::pair<std::string, std::string> names[] = {
      {"a/b:c", "a_b_c"},
      {"", "layer"},
      {"..", "layer"},
      {" . hero . ", " hero "},  // white space first, then the dots
      {"../../etc/passwd", "_.._etc_passwd"},
      {"back\\slash", "back_slash"},
      {"tab\there\x7f", "tab_here_"},
      {"caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f 42",
       "caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f 42"},  // any script's letters
      {"bad\xff", "bad_"},
      {"\xe2\x80\xae"
       "cod.exe",
       "_cod.exe"},           // a right-to-left override is no letter
      {"\xef\xbc\x8f", "_"},  // a full-width solidus neither
  };
  for (const auto& [in, want] : names) EXPECT_EQ(sanitize_file_name(in), want) << in;

  const std::pair<std::string, std::string> stems[] = {
      {"poster.qvdoc", "poster"}, {"/a/b/shot.tar.gz", "shot.tar"},
      {"C:\\x\\pic.png", "pic"},  {".hidden", ".hidden"},
      {"plain", "plain"},         {"dir.d/file", "file"},
  };
  for (const auto& [in, want] : stems) EXPECT_EQ(file_stem(in), want) << in;

  EXPECT_EQ(join_output_path("", "f.png"), "f.png");
  EXPECT_EQ(join_output_path("out", "f.png"), "out/f.png");
  EXPECT_EQ(join_output_path("out/", "f.png"), "out/f.png");
  EXPECT_EQ(join_output_path("out\\", "f.png"), "out\\f.png");

  // A comp's name and the prefix go through the same rule in the file name.
  TempFolder dir;
  Engine e = poster();
  doc::Document d = doc_of(e);
  d.layer_comps[0].name = "a/b:c";
  d.layer_comps[1].name = "..";
  e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  CommandResult r = run(e, "file.export.layerCompsToFiles",
                        {{"dir", dir.path().string()}, {"prefix", "../up"}, {"comps", {1, 2}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["files"],
            (json{(dir / "_up_0000_a_b_c.png").string(), (dir / "_up_0001_layer.png").string()}));
}

}  // namespace
}  // namespace qv::commands::comp_export_test
