// Packaging: linked files copied once each into Links (a clashing name numbered), missing ones
// listed per layer, the saved copy relinked to the copies, the user's document untouched.
#include "edit/files/package.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "io/open_save.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::package_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
using edit::package_document;

// The layer holds just the path and nothing is read here, so it can also be built for a file that
// does not exist.
doc::Layer linked_layer(std::string name, std::string path) {
  doc::SmartObject so;
  so.source = doc::SmartSource::Linked{std::move(path)};
  return doc::new_layer(std::move(name), std::move(so));
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, not the
// test that called it.
void write_png(const std::filesystem::path& path) {
  doc::Document d = document_with({"P"});
  auto bytes = io::save_document(d, "p.png");
  ASSERT_TRUE(bytes) << bytes.error().text();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->bytes.data()),
                                              std::streamsize(bytes->bytes.size()));
}

TEST(Package, CopiesLinksOnceAndRelinksTheSavedCopy) {
  test::TempDir dir;
  // Two different files share the name a.png, so copying both into one Links folder has to clash.
  // The first is also used by two layers, which must still give a single copy.
  const auto a = dir.path / "one" / "a.png", b = dir.path / "two" / "a.png";
  write_png(a);
  write_png(b);
  doc::Document d = doc::new_document("Poster.psd", 512, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(linked_layer("First", a.string()));
  d.layers.push_back(linked_layer("Again", a.string()));
  d.layers.push_back(linked_layer("Other", b.string()));
  d.layers.push_back(linked_layer("Gone", (dir.path / "gone.png").string()));
  Engine e = engine_with(std::move(d));
  // Keeping the shared pointer makes the later comparison one of identity: the slot must hold the
  // very same document object, not just an equal one.
  const DocumentPtr before = slot_of(e).document;
  const uint64_t revision = slot_of(e).revision;
  const std::string out = (dir.path / "out").string();
  // The output folder has not been created beforehand, and no format is given, so the qvdoc result
  // below is the default. The package folder takes the document's name without its .psd ending.
  auto r = package_document(e, {{"dir", out}});
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_value(r);
  EXPECT_EQ(v["folder"], out + "/Poster");
  EXPECT_EQ(v["document"], out + "/Poster/Poster.qvdoc");
  // Four linked layers give two copies, in layer order: the second a.png is numbered 1-a.png, and
  // the repeated link adds nothing.
  EXPECT_EQ(v["links"], json({out + "/Poster/Links/a.png", out + "/Poster/Links/1-a.png"}));
  // A link whose file is gone does not fail the packaging; its path is reported instead.
  EXPECT_EQ(v["missing"], json({(dir.path / "gone.png").string()}));
  EXPECT_TRUE(std::filesystem::exists(out + "/Poster/Links/1-a.png"));
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).revision, revision);

  // The saved document points at the copies.
  std::ifstream in(v["document"].get<std::string>(), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto opened = io::open_document("Poster.qvdoc", bytes);
  ASSERT_TRUE(opened) << opened.error().text();
  const auto& layers = opened->document.layers;
  ASSERT_EQ(layers.size(), 4u);
  auto link_of = [](const doc::Layer& l) {
    return std::get<doc::SmartSource::Linked>(std::get<doc::SmartObject>(l.content).source.value).path;
  };
  // This is the second layer on the first file, so it shows that the layers sharing a source also
  // share its copy.
  EXPECT_EQ(link_of(layers[1]), out + "/Poster/Links/a.png");
  EXPECT_EQ(link_of(layers[2]), out + "/Poster/Links/1-a.png");
  // With no copy to point at, the missing link keeps its old path in the saved document.
  EXPECT_EQ(link_of(layers[3]), (dir.path / "gone.png").string());
}

TEST(Package, RefusesBadParameters) {
  Engine e = engine_with(document_with({"A"}));
  // An absent, an empty and a non-string folder all count as missing and give one and the same
  // message.
  for (json bad : {json::object(), json{{"dir", ""}}, json{{"dir", 3}}})
    EXPECT_EQ(package_document(e, bad).error().text(),
              "invalid parameters for `file.package`: missing \"dir\" (where to create the package folder)");
  // The complaint is about the format although the folder does not exist either, so the parameters
  // are judged before the folder is used.
  EXPECT_EQ(package_document(e, {{"dir", "/nonexistent"}, {"format", "tiff"}}).error().text(),
            "invalid parameters for `file.package`: unknown package format `tiff` (qvdoc|psd|psb)");
}

}  // namespace
}  // namespace qv::commands::package_test
