// The preset store's files: keys, folder listing, group file keys, tip files, the index and group
// file records, and the folder backend's errors.
#include "presets/store_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qv::presets::store_files_test {
namespace {

TEST(StoreKeys, ValidNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The rules by example: at most 128 characters, no leading dot in either part, no parentheses or
  // non-ASCII letters, and "tips" as the one folder accepted here. "tips" alone passes because it
  // is then an ordinary file name.
  const Case cases[] = {
      {"tips/Soft 1.brush-tip_v2", true},
      {"index.json", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {".hidden", false},
      {"tips/.x", false},
      {"a(b)", false},
      {"", false},
      {"tips/", false},
      {"tips", true},
      {"x/y", false},
      {"naïve", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_store_key(c.name), c.valid) << c.name;
}

TEST(StoreListing, ListsQualifyingFilesOnly) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder; leftovers from an
  // earlier run are removed before use.
  const fs::path root = fs::temp_directory_path() / ("qv-store-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // A subfolder with an otherwise valid name, which the listing must pass over.
  fs::create_directories(root / "tips" / "valid dir");
  // The stream is a temporary and closes at the end of the statement, so the file has its full
  // size before anything is listed.
  auto write = [](const fs::path& p, size_t n) { std::ofstream(p) << std::string(n, 'x'); };
  write(root / "tips" / "Tip 1.a-b_c", 3);
  write(root / "tips" / std::string(129, 'a'), 1);
  write(root / "tips" / ".dot", 1);
  write(root / "tips" / "p(1)", 1);
  write(root / "index", 5);
  // The name is valid and the target is a real file, so the entry can be dropped only for being a
  // link.
  fs::create_symlink(root / "index", root / "tips" / "link");

  std::vector<StoreFile> out;
  // The folder is passed by pointer: with one, its files are listed under a "tips/" prefix; with
  // null, the root's own files are.
  const std::string tips = "tips";
  ASSERT_TRUE(list_store_files(root.string(), &tips, out));
  EXPECT_EQ(out, (std::vector<StoreFile>{{"tips/Tip 1.a-b_c", 3}}));
  // The listing appends to `out` and does not clear it, so the tip from the first call is still
  // there and the size below is 2.
  ASSERT_TRUE(list_store_files(root.string(), nullptr, out));
  EXPECT_EQ(out.back(), (StoreFile{"index", 5}));
  EXPECT_EQ(out.size(), 2u);  // the "tips" folder itself is not a file

  std::vector<StoreFile> none;
  // A folder that does not exist counts as empty, since a new store has none yet. A path that is a
  // file is an error, which starts with that path.
  EXPECT_TRUE(list_store_files((root / "missing").string(), nullptr, none));
  EXPECT_TRUE(none.empty());
  const auto not_a_folder = list_store_files((root / "index").string(), nullptr, none);
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(not_a_folder.error().rfind((root / "index").string() + ": ", 0), 0u);
  fs::remove_all(root);
}


TEST(StoreKeys, GroupFileKeys) {
  // A key is a readable part, a dash, eight hex digits and the extension. The full literals pin
  // the scheme: if it changed, files already written would be looked for under other names.
  EXPECT_EQ(group_file_key(""), "Ungrouped-af1349b9.qvbrushes");
  EXPECT_EQ(group_file_key("Basic Brushes"), "Basic Brushes-15854644.qvbrushes");
  // Outer spaces are dropped from the readable part.
  EXPECT_EQ(group_file_key("  My set  "), "My set-38465542.qvbrushes");
  // The two bytes of the accented letter become one "_", not two.
  EXPECT_EQ(group_file_key("Caf\xC3\xA9 brushes"), "Caf_ brushes-7a0e7e46.qvbrushes");
  const std::string sixty(60, 'q');
  // The readable part is cut to 48 characters, which puts the dash at index 48.
  EXPECT_EQ(group_file_key(sixty).substr(0, 49), std::string(48, 'q') + "-");
  // A dot at the front would make the key invalid, so it is replaced.
  EXPECT_EQ(group_file_key(".").substr(0, 2), "_-");
  EXPECT_EQ(group_file_key("   ").substr(0, 10), "Ungrouped-");
  // The digits keep apart names whose readable parts differ only in case or in characters a key
  // cannot hold.
  EXPECT_NE(group_file_key("Mine"), group_file_key("mine"));
  EXPECT_NE(group_file_key("A/B"), group_file_key("A:B"));
  // 48 characters, not bytes: a name of 60 two-byte letters keeps 48 of them, each one "_".
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(group_file_key(wide).substr(0, 49), std::string(48, '_') + "-");
  for (const std::string& name : {std::string(""), sixty, wide, std::string("\xff\xfe")})
    EXPECT_TRUE(is_valid_store_key(group_file_key(name))) << name;
}

// Widening w first makes the product a size_t, so it is not computed in 32 bits.
paint::GrayTile tile(uint32_t w, uint32_t h, uint16_t v) {
  return paint::GrayTile{w, h, std::vector<uint16_t>(size_t{w} * h, v)};
}

// Fifteen bytes: six of signature, one of depth, then width and height as 32-bit values, low byte
// first. 16385 is written as 01 40 00 00.
std::vector<uint8_t> tip_header(uint32_t w, uint32_t h, uint8_t depth) {
  std::vector<uint8_t> out{'Q', 'V', 'T', 'I', 'P', '1', depth};
  for (uint32_t v : {w, h})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// The amount of data is chosen apart from the header's size and depth, so a stream can be made too
// short or too long for the header it follows.
std::vector<uint8_t> with_stream(std::vector<uint8_t> header, size_t raw_bytes) {
  std::vector<uint8_t> raw(raw_bytes, 7);
  // compressBound gives the largest size needed. compress2 then sets `len` to the real one, and
  // only that many bytes are appended.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(len);
  EXPECT_EQ(compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
  header.insert(header.end(), z.begin(), z.begin() + static_cast<ptrdiff_t>(len));
  return header;
}

TEST(TipFiles, DepthChoiceAndRoundTrip) {
  paint::GrayTile ramp{3, 2, {0, 257, 65535, 1, 300, 40000}};
  // Large enough for many deflate blocks and more than one staging run.
  paint::GrayTile big{300, 200, std::vector<uint16_t>(60000)};
  paint::GrayTile big8 = big;
  for (size_t i = 0; i < big.data.size(); ++i) {
    // The cast keeps 16 scattered bits of the product, so these samples are not all multiples of
    // 257 and need depth 16.
    big.data[i] = static_cast<uint16_t>(i * 2654435761u >> 20);
    // Evaluated left to right: i * 7 modulo 256 gives a byte, and times 257 it spans 0 to 65535,
    // so this tile fits depth 8.
    big8.data[i] = static_cast<uint16_t>(i * 7 % 256 * 257);
  }
  for (const paint::GrayTile& t : {tile(1, 1, 0), tile(1, 1, 258), tile(7, 5, 514), ramp, big, big8}) {
    auto bytes = encode_tip_file(t);
    ASSERT_TRUE(bytes);
    // A sample fits one byte when it is that byte repeated, v = b * 257: 514 is 2 * 257 and fits,
    // 258 does not. One sample that does not fit puts the whole tile at depth 16.
    const bool multiples = std::all_of(t.data.begin(), t.data.end(), [](uint16_t v) { return v % 257 == 0; });
    EXPECT_EQ((*bytes)[6], multiples ? 8 : 16);
    auto back = decode_brush_tip(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, t);
    // The zlib stream inflates with an independent call to the same total the header implies.
    std::vector<uint8_t> raw(t.data.size() * (multiples ? 1 : 2) + 1);
    uLongf raw_len = static_cast<uLongf>(raw.size());
    // The data starts at 15, right after the header. The buffer has one spare byte, so a stream
    // one byte too long would show in raw_len instead of being cut off.
    ASSERT_EQ(uncompress(raw.data(), &raw_len, bytes->data() + 15, static_cast<uLong>(bytes->size() - 15)), Z_OK);
    EXPECT_EQ(raw_len, raw.size() - 1);
    // The stream is zlib's own level-1 stream of those bytes, byte for byte, however they were fed in.
    uLongf z_len = compressBound(static_cast<uLong>(raw_len));
    std::vector<uint8_t> z(z_len);
    ASSERT_EQ(compress2(z.data(), &z_len, raw.data(), raw_len, 1), Z_OK);
    // Both ranges have an end, so a difference in length fails as well as a difference in bytes.
    EXPECT_TRUE(std::equal(bytes->begin() + 15, bytes->end(), z.begin(), z.begin() + static_cast<ptrdiff_t>(z_len)));
  }
  // Equal bitmaps share their id whatever depth they are written at; the id is 32 hex digits.
  EXPECT_EQ(tip_id(tile(2, 2, 514)), tip_id(tile(2, 2, 514)));
  EXPECT_NE(tip_id(tile(2, 2, 514)), tip_id(tile(2, 2, 515)));
  // Both tiles hold four zero samples; only the shape differs, so the id must depend on width and
  // height too.
  EXPECT_NE(tip_id(tile(4, 1, 0)), tip_id(tile(1, 4, 0)));
  EXPECT_EQ(tip_id(tile(1, 1, 0)).size(), 32u);
  EXPECT_TRUE(is_valid_store_key(tip_key(tip_id(ramp))));
}

TEST(TipFiles, BadFilesGetTheirTexts) {
  const auto error = [](const std::vector<uint8_t>& b) {
    auto r = decode_brush_tip(b);
    return r ? std::string("(read)") : r.error();
  };
  // One byte short of the 15-byte header.
  EXPECT_EQ(error(std::vector<uint8_t>(14, 0)), "truncated tip header");
  std::vector<uint8_t> other = tip_header(1, 1, 8);
  other[0] = 'X';
  EXPECT_EQ(error(other), "not a VESKA tip");
  EXPECT_EQ(error(tip_header(0, 5, 8)), "bad tip size 0\u00d75");
  EXPECT_EQ(error(tip_header(16385, 1, 8)), "bad tip size 16385\u00d71");
  // Each side is accepted here, but the area is one row more than 8192 x 8192, the size that
  // passes at the end of this test. The refusal comes from the header alone, as no data follows
  // it.
  EXPECT_EQ(error(tip_header(8192, 8193, 8)), "tip too large (8192\u00d78193)");
  EXPECT_EQ(error(tip_header(2, 2, 12)), "unsupported tip depth 12");
  // Four samples need 4 bytes at depth 8 and 8 at depth 16. Both too much and too little data are
  // refused, with the inflated size in the text.
  EXPECT_EQ(error(with_stream(tip_header(2, 2, 8), 5)), "tip data has 5 bytes, expected 4");
  EXPECT_EQ(error(with_stream(tip_header(2, 2, 16), 7)), "tip data has 7 bytes, expected 8");
  EXPECT_EQ(error(with_stream(tip_header(2, 2, 16), 8)), "(read)");
  std::vector<uint8_t> trailing = with_stream(tip_header(2, 2, 8), 4);
  trailing.push_back(0xAB);  // after the stream's end: ignored
  EXPECT_EQ(error(trailing), "(read)");
  std::vector<uint8_t> garbage = tip_header(2, 2, 8);
  // Four bytes that are no zlib stream. Only the fixed start of the message is compared, leaving
  // the detail after it free.
  garbage.insert(garbage.end(), {1, 2, 3, 4});
  EXPECT_EQ(error(garbage).substr(0, 10), "tip data: ");
  // 8192 x 8192 passes the size checks and fails only on its (missing) data.
  EXPECT_EQ(error(tip_header(8192, 8192, 8)).substr(0, 10), "tip data: ");
}

TEST(StoreRecords, IndexAndGroupFiles) {
  // Each key of the index has a default, so an empty object is a complete index.
  auto empty = index_file_from_text("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, IndexFile{});
  // The index reader takes version 7 and keeps the number, whereas the group file reader below
  // refuses it.
  auto seven = index_file_from_text(R"({"version": 7, "groups": ["a"], "other": 1})");
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->version, 7u);
  EXPECT_EQ(seven->groups, std::vector<std::string>{"a"});
  // A repeated key is an error; neither the first nor the last value wins.
  auto twice = index_file_from_text(R"({"order": [], "order": []})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `order`");
  // The version is unsigned, so a negative number fails the read.
  EXPECT_FALSE(index_file_from_text(R"({"version": -1})"));

  const IndexFile index{1, {"G-1.qvbrushes"}, {"Hard Round"}, {"B", "A"}};
  auto text = index_file_to_text(index);
  ASSERT_TRUE(text);
  // The index is indented by two spaces and its keys have a fixed order, which the searches below
  // check.
  EXPECT_TRUE(text->starts_with("{\n  \"version\": 1,\n  \"groups\": [\n    \"G-1.qvbrushes\"\n  ],")) << *text;
  EXPECT_LT(text->find("groups"), text->find("hiddenBuiltins"));
  EXPECT_LT(text->find("hiddenBuiltins"), text->find("order"));
  // The lists are not sorted: "B" stays before "A".
  EXPECT_EQ(index_file_from_text(*text), index);

  // One preset has no tip and the other has one, so both written forms of `tips` are covered.
  std::vector<paint::StoredPreset> presets(2);
  presets[0].name = "A";
  presets[1].name = "B";
  presets[1].tips.tip = "0123";
  auto group = group_file_to_text("Mine", presets);
  ASSERT_TRUE(group) << group.error();
  // Group files are compact, unlike the index, and start with format, version and group. The
  // prefix is 59 characters long.
  EXPECT_EQ(group->substr(0, 59), R"({"format":"quorvane-brush-group","version":1,"group":"Mine")");
  EXPECT_NE(group->find(R"("tips":{})"), std::string::npos);  // written even without a bitmap
  auto back = group_file_from_text(*group);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->group, "Mine");
  EXPECT_EQ(back->presets, presets);

  const auto group_error = [](std::string_view t) {
    auto r = group_file_from_text(t);
    return r ? std::string("(read)") : r.error();
  };
  EXPECT_EQ(group_error(R"({"format":"x","version":1,"group":"","presets":[]})"), "unknown format `x`");
  EXPECT_EQ(group_error(R"({"format":"quorvane-brush-group","version":7,"group":"","presets":[]})"),
            "unsupported version 7");
  // Zero is refused like any other unknown version and is not treated as a missing one.
  EXPECT_EQ(group_error(R"({"format":"quorvane-brush-group","version":0,"group":"","presets":[]})"),
            "unsupported version 0");
  // The message goes on after the field name, so only its first 23 characters are compared. An
  // empty group name is fine in the cases above, but the key must be present.
  EXPECT_EQ(group_error(R"({"format":"quorvane-brush-group","version":1,"presets":[]})").substr(0, 23),
            "missing field `group` a");

  // The list readers of the store's text: repeated keys refused, short arrays defaulted.
  auto dup = stored_preset_list_from_text(R"([{"name": "A", "name": "B", "brush": {}}])");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `name`");
  // Name and brush are enough by position, and the tips take their default. The empty array below
  // fails because the name is missing.
  auto short_form = stored_preset_list_from_text(R"([["A", {}]])");
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_FALSE((*short_form)[0].tips.tip);
  auto none = stored_preset_list_from_text("[[]]");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "invalid length 0, expected struct StoredPreset with 3 elements");
  auto mixed = string_list_from_text(R"(["a", 1])");
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message, "invalid type: integer `1`, expected a string");
  // null is not accepted as an empty list.
  EXPECT_FALSE(string_list_from_text("null"));
}

TEST(StoreFolder, ReadWriteDeleteAndTheirErrors) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qv-backend-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // The folder is not created here; the first write has to make it, and the "tips" folder inside
  // it.
  FolderBackend backend((root / "Presets").string());
  auto listed = backend.list();
  ASSERT_TRUE(listed);  // no folder yet: an empty store
  EXPECT_TRUE(listed->empty());

  const std::vector<uint8_t> five{1, 2, 3, 4, 5};
  ASSERT_TRUE(backend.write("tips/abc.qvtip", five));
  ASSERT_TRUE(backend.write("index.json", five));
  auto files = backend.list();
  ASSERT_TRUE(files);
  // Folder entries come in no fixed order, so they are sorted before the comparison.
  std::sort(files->begin(), files->end(), [](const StoreFile& a, const StoreFile& b) { return a.name < b.name; });
  EXPECT_EQ(*files, (std::vector<StoreFile>{{"index.json", 5}, {"tips/abc.qvtip", 5}}));
  // The size limit is inclusive: five bytes pass a limit of 5, and a limit of 4 fails without
  // returning a part of the file.
  auto exact = backend.read("index.json", 5);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, five);
  auto big = backend.read("index.json", 4);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "index.json: larger than 4 bytes");
  // The key rules are applied to reads and writes alike, so "../x" cannot lead out of the store's
  // folder.
  EXPECT_EQ(backend.read("../x", 10).error(), "invalid store file name `../x`");
  EXPECT_EQ(backend.write("a/b", five).error(), "invalid store file name `a/b`");
  // Removing a file that does not exist also succeeds, so a delete can be repeated.
  EXPECT_TRUE(backend.remove("index.json"));
  EXPECT_TRUE(backend.remove("index.json"));  // already gone
  // Only the key at the front is compared, since the rest of the text describes the failure
  // itself.
  EXPECT_EQ(backend.read("index.json", 10).error().substr(0, 12), "index.json: ");
  fs::remove_all(root);
}

}  // namespace
}  // namespace qv::presets::store_files_test
