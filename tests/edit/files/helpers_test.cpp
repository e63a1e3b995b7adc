// The shared file routines: path texts, the quality mapping, parameters, the batch input list, and
// writing documents to disk.
#include "edit/files/helpers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/doc_fixture.hpp"
#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace qv::edit::file_helpers_test {
namespace {

using nlohmann::json;

// Both slashes separate folders, and only the last dot of the last component starts an extension.
// A leading dot belongs to the name, and a trailing dot is dropped from the stem but gives no
// extension.
TEST(FileHelpers, PathTexts) {
  EXPECT_EQ(file_stem("a/b/photo.final.jpg"), "photo.final");
  EXPECT_EQ(file_stem("x\\.hidden"), ".hidden");
  EXPECT_EQ(file_stem("archive.tar.gz"), "archive.tar");
  // The dot in "dir.v2" belongs to the folder, so it must not cut the stem short.
  EXPECT_EQ(file_stem("dir.v2/readme"), "readme");
  EXPECT_EQ(file_stem("name."), "name");
  EXPECT_EQ(lowercase_extension("a/Photo.JPG"), "jpg");
  EXPECT_EQ(lowercase_extension("name."), std::nullopt);
  EXPECT_EQ(lowercase_extension(".hidden"), std::nullopt);
  EXPECT_EQ(lowercase_extension("a.b/c"), std::nullopt);
  // An empty folder adds no separator: "/n.png" would point at the root instead of the working
  // folder. A folder that already ends in either slash gets no second one.
  EXPECT_EQ(join_output_path("", "n.png"), "n.png");
  EXPECT_EQ(join_output_path("out\\", "n.png"), "out\\n.png");
  EXPECT_EQ(join_output_path("out", "n.png"), "out/n.png");
  EXPECT_TRUE(is_layered_document_path("X.PSB"));
  EXPECT_FALSE(is_layered_document_path("a.tif"));
  // A bare "psd" is a name without a dot, so it has no extension to match.
  EXPECT_FALSE(is_layered_document_path("psd"));
}

TEST(FileHelpers, SanitizedNamesStayOneComponent) {
  // Spaces and dots are trimmed from both ends, while the colon and question mark inside become
  // "_". The single space after the colon stays.
  EXPECT_EQ(sanitize_file_name("  ..Layer 1: copy?..  "), "Layer 1_ copy_");
  EXPECT_EQ(sanitize_file_name("////"), "____");
  // Trimming leaves nothing here, so the fallback name steps in; a file name is never empty.
  EXPECT_EQ(sanitize_file_name(" ... "), "layer");
  EXPECT_EQ(sanitize_file_name(".."), "layer");
  // The two dots are trimmed and the slash becomes "_", which leaves one component that cannot
  // climb out of its folder.
  EXPECT_EQ(sanitize_file_name("../x.png"), "_x.png");
  EXPECT_EQ(sanitize_file_name("日本語 ×²Ⅻ"), "日本語 _²Ⅻ");  // letters, No and Nl numbers stay
  // The literal is split because a hex escape takes every hex digit after it: joined, "\x00b"
  // would be the single character 0x0B and not a NUL followed by b.
  EXPECT_EQ(sanitize_file_name("a\xFF\x00"
                               "b"),
            "a_");  // invalid UTF-8 becomes "_", the text ends at the NUL of the literal
  // The explicit length carries the NUL into the string, where it is replaced like other refused
  // characters.
  EXPECT_EQ(sanitize_file_name(std::string("a\0b", 3)), "a_b");
  // A no-break space is not trimmed as the plain space is; each two-byte character turns into one
  // "_".
  EXPECT_EQ(sanitize_file_name("\xC2\xA0x\xC2\xA0"), "_x_");
}

TEST(FileHelpers, QualityAndParameters) {
  // The values fit 1 + 99 * q / 12 rounded to the nearest whole, halves up: 6 gives 50.5 and so
  // 51, 10 gives 83.5 and so 84. Input outside 0 to 12 is held to the ends.
  EXPECT_EQ(encoder_quality(0), 1);
  EXPECT_EQ(encoder_quality(6), 51);
  EXPECT_EQ(encoder_quality(8), 67);
  EXPECT_EQ(encoder_quality(10), 84);
  EXPECT_EQ(encoder_quality(12), 100);
  EXPECT_EQ(encoder_quality(-5), 1);
  EXPECT_EQ(encoder_quality(13), 100);
  EXPECT_EQ(quality_param({{"quality", 7}}), 7.0);
  // Text is not converted to a number, and parameters that are not an object count as having no
  // quality.
  EXPECT_EQ(quality_param({{"quality", "7"}}), std::nullopt);
  EXPECT_EQ(quality_param(json::array()), std::nullopt);

  // Absent, empty, of the wrong type, or no object to look in: the four cases share one message,
  // so a caller cannot tell them apart.
  for (const json& params : {json::object(), json{{"path", ""}}, json{{"path", 3}}, json::array()}) {
    auto r = required_str_param(params, "path", "file.x");
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), "invalid parameters for `file.x`: missing \"path\"");
  }
  EXPECT_EQ(required_str_param({{"path", "p"}}, "path", "file.x"), "p");
}

TEST(FileHelpers, BatchInputs) {
  // "input" is looked at first: when its type is wrong the call fails, even with a usable "files"
  // beside it.
  EXPECT_FALSE(batch_input_files({{"input", 3}, {"files", {"a"}}}, "file.batch"));
  EXPECT_EQ(batch_input_files({{"files", {"a", 1, "b"}}}, "file.batch"), (std::vector<std::string>{"a", "b"}));
  // An empty array is a valid request for no files, unlike a missing "input".
  EXPECT_EQ(batch_input_files({{"input", json::array()}}, "file.batch"), std::vector<std::string>{});
  auto missing = batch_input_files(json::object(), "file.batch");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "invalid parameters for `file.batch`: missing \"input\" (folder or array of files)");

  // A folder lists its image files sorted; folders, links, FIFOs and other files are left out.
  const test::TempDir dir;
  for (const char* name : {"b.PNG", "a.jpg", "notes.txt"}) std::ofstream(dir / name) << "x";
  // The folder, the link and the FIFO carry image extensions, and the link leads to a real image,
  // so only the type of the entry itself can keep them out.
  std::filesystem::create_directory(dir / "sub.png");
  std::filesystem::create_symlink(dir / "a.jpg", dir / "link.jpg");
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  auto listed = batch_input_files({{"input", dir.path.string()}}, "file.batch");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::string>{dir / "a.jpg", dir / "b.PNG"}));
  auto gone = batch_input_files({{"input", dir / "missing"}}, "file.batch");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().text().starts_with(dir / "missing" + ": "));
  // Reading a FIFO would block: it is refused as not a regular file.
  auto fifo = read_file_bytes(dir / "pipe.png");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text(), dir / "pipe.png" + ": not a regular file");
}

// Files are read in blocks sized by their length: every byte comes back, for lengths around the first
// block's and the empty file.
TEST(FileHelpers, ReadFileBytesReturnsEveryByte) {
  const test::TempDir dir;
  for (const size_t n : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300001}}) {
    std::vector<uint8_t> data(n);
    // The term i / 251 keeps the pattern from repeating every 256 bytes. Byte 65536 is 5 (0 + 261,
    // modulo 256) while byte 0 is 0, so a block read twice or put in the wrong place shows up.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 251);
    const std::string path = (dir.path / ("f" + std::to_string(n))).string();
    // The temporary stream closes at the end of this statement, so the data is on disk before the
    // read below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(n));
    auto bytes = read_file_bytes(path);
    ASSERT_TRUE(bytes) << n;
    EXPECT_TRUE(*bytes == data) << n;
  }
}

TEST(FileHelpers, SaveThenOpenRoundTripsAndFailuresWriteNothing) {
  const test::TempDir dir;
  const doc::Document d = doc::testing::document_with({"Background"});
  // Neither "new" nor "sub" exists yet; saving has to create both.
  const std::string path = dir / "new/sub/out.png";
  auto saved = save_document_to_path(d, path, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().text();
  auto bytes = read_file_bytes(path);
  ASSERT_TRUE(bytes);
  auto opened = open_document_file(path, *bytes);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->width, d.width);
  EXPECT_EQ(opened->height, d.height);

  // An extension without a writer names the path first and writes nothing.
  auto bad = save_document_to_path(d, dir / "out.unknownext", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with(dir / "out.unknownext" + ": "));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.unknownext"));
  // The bytes come with the call, so no g.png needs to exist; the path only has to lead the error
  // text.
  auto garbage = open_document_file("g.png", std::vector<uint8_t>{1, 2, 3});
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().text().starts_with("g.png: "));
}

TEST(FileHelpers, DocumentMadeNamesStayInTheirFolder) {
  const test::TempDir dir;
  const std::string out = dir / "assets";
  EXPECT_EQ(contained_output_path(out, "icons/a.png"), out + "/icons/a.png");
  // Two dots inside a longer name are ordinary characters; only a whole ".." component climbs.
  EXPECT_EQ(contained_output_path(out, "a..b.png"), out + "/a..b.png");
  // The second name goes down one folder and up two, ending above the output folder. Backslashes
  // count as separators, and absolute paths, drive prefixes and the empty name are refused too.
  for (const char* bad : {"../x.png", "icons/../../x.png", "a\\..\\..\\x.png", "/etc/x.png", "\\x.png", "C:x.png", ""}) {
    auto r = contained_output_path(out, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), std::string(bad) + ": the name leaves the output folder");
  }
  // A link inside the folder could lead anywhere: writing through it is refused.
  std::filesystem::create_directories(out);
  std::filesystem::create_directory_symlink(dir.path, out + "/up");
  EXPECT_FALSE(contained_output_path(out, "up/x.png"));
  // "upx.png" merely begins like the link "up", so components must be compared whole.
  EXPECT_TRUE(contained_output_path(out, "upx.png"));
}

// The function returns the reason a filter cannot run; an empty optional means it can.
TEST(FileHelpers, FilterableLayer) {
  engine::Engine none = engine::new_engine();
  EXPECT_EQ(require_filterable_layer(none), "no document open");
  doc::Document d = doc::testing::document_with({"Background"});
  d.layers.push_back(doc::new_layer("G", doc::GroupContent{}));
  engine::Engine e = engine::new_engine();
  engine::add_document(e, std::move(d));
  auto& slot = e.slots[0];
  // The document was moved into the engine, so ids are looked up in the slot's copy and no longer
  // in d.
  slot.active_layer_id = doc::testing::layer_id(*slot.document, "Background");
  EXPECT_EQ(require_filterable_layer(e), std::nullopt);
  slot.active_layer_id = doc::testing::layer_id(*slot.document, "G");
  EXPECT_EQ(require_filterable_layer(e), "filters need a pixel layer (active layer is a Group layer)");
  // An id that no layer has must give a message, just as a missing layer would.
  slot.active_layer_id = 999999;
  EXPECT_EQ(require_filterable_layer(e), "no active layer");
}

}  // namespace
}  // namespace qv::edit::file_helpers_test
