/*
 * Tests the crash recovery store: the JSON record of an entry, the keys that name entries, their
 * listing, locking and removal. An entry is a pair in one folder, <key>.json and <key>.qvdoc
 * holding manifest.json, and it is listed when both are usable and no lock is held on the key. A
 * session claims a key first, which reserves it and hides its entry, and releasing the lock makes
 * the entry visible again. The tests work on real files in temporary folders, and the helpers
 * write entries and read back the order of the listing.
 */
#include "format/recovery.hpp"

#include <gtest/gtest.h>

#include "format/temp_folder.hpp"

namespace qv::format::recovery_test {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;
using test::write_text;

TEST(RecoveryInfo, WrittenText) {
  const RecoveryInfo with{"doc-1-7", "Photo \"A\"", "C:\\pics\\a.qvdoc", 1700000000, 42};
  EXPECT_EQ(write_recovery_info_json(with),
            "{\n  \"key\": \"doc-1-7\",\n  \"document_name\": \"Photo \\\"A\\\"\",\n"
            "  \"original_path\": \"C:\\\\pics\\\\a.qvdoc\",\n  \"saved_at\": 1700000000,\n  \"revision\": 42\n}");
  // An absent path is written as null rather than left out, and the revision is the largest 64-bit
  // unsigned value, which must not pass through a double and lose digits.
  const RecoveryInfo without{"k", "Untitled-1", std::nullopt, 0, 18446744073709551615ull};
  const std::string text = write_recovery_info_json(without);
  EXPECT_EQ(text,
            "{\n  \"key\": \"k\",\n  \"document_name\": \"Untitled-1\",\n  \"original_path\": null,\n"
            "  \"saved_at\": 0,\n  \"revision\": 18446744073709551615\n}");
  for (const auto& info : {with, without}) EXPECT_EQ(recovery_info_from_json_text(write_recovery_info_json(info)), info);
}

TEST(RecoveryInfo, ReadingRules) {
  // The four fields without which a record is refused, left without braces so that each case can
  // wrap them or append to them.
  const std::string base = R"("key": "k", "document_name": "d", "saved_at": 5, "revision": 6)";
  // A negative integer is an invalid value, while anything parsed as floating point is an invalid
  // type, even a whole number such as 1e3. 18446744073709551616 is 2^64, one past the u64 range,
  // so the parser turns it into a double and it fails the same way. In the array form the path
  // keeps its place as null, since dropping it leaves 4 elements of 5.
  struct Case {
    std::string text;
    std::string result;  // "ok" or the error
  } cases[] = {
      {"{" + base + "}", "ok"},
      {"{" + base + R"(, "original_path": null})", "ok"},
      {"{" + base + R"(, "note": [{"a": [1, {"b": null}]}], "x": 1.5})", "ok"},
      {"  {" + base + "}\n\t \r\n", "ok"},
      {R"(["k", "d", null, 5, 6])", "ok"},
      {R"(["k", "d", "/p", 5, 6])", "ok"},
      {R"(["k", "d", null, 5])", "invalid length 4, expected struct RecoveryInfo with 5 elements"},
      {R"(["k", "d", null, 5, 6, 7])", "invalid length 6, expected fewer elements in array"},
      {R"({"key": "k", "document_name": "d", "saved_at": 5})", "missing field `revision`"},
      {R"({"key": "k", "document_name": "d", "saved_at": -5, "revision": 1})", "invalid value: integer `-5`, expected u64"},
      {R"({"key": "k", "document_name": "d", "saved_at": 1.5, "revision": 1})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"key": "k", "document_name": "d", "saved_at": 1e3, "revision": 1})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"key": "k", "document_name": "d", "saved_at": 18446744073709551616, "revision": 1})",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"key": "k", "document_name": "d", "saved_at": "5", "revision": 1})", "invalid type: string \"5\", expected u64"},
      {R"({"key": 3, "document_name": "d", "saved_at": 5, "revision": 1})", "invalid type: integer `3`, expected a string"},
      {R"({"key": "k", "key": "j", "document_name": "d", "saved_at": 5, "revision": 1})", "duplicate field `key`"},
      {R"("just a string")", "invalid type: string \"just a string\", expected struct RecoveryInfo"},
  };
  for (const auto& c : cases) {
    const auto r = recovery_info_from_json_text(c.text);
    EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.text;
  }
  EXPECT_EQ(recovery_info_from_json_text(R"(["k", "d", "/p", 5, 6])")->original_path, "/p");
  // Trailing text, empty input and a byte that is not valid UTF-8 must fail, but the wording of
  // these errors is left open.
  EXPECT_FALSE(recovery_info_from_json_text(R"({"key": "k", "document_name": "d", "saved_at": 5, "revision": 6} x)"));
  EXPECT_FALSE(recovery_info_from_json_text(""));
  EXPECT_FALSE(recovery_info_from_json_text("{\"key\": \"\xFF\", \"document_name\": \"d\", \"saved_at\": 5, \"revision\": 6}"));
  const auto syntax = recovery_info_from_json_text("{\n  \"key\": }");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().find(" at line 2 column "), std::string::npos) << syntax.error();
}

TEST(RecoveryKeys, Sanitised) {
  // Each character outside ASCII becomes one underscore however many bytes it has: the 2, 3 and 4
  // byte sequences here give "___". An empty name gets a fixed word, so a key is not empty.
  const std::pair<std::string, std::string> cases[] = {
      {"My photo (1)", "My_photo__1_"}, {"doc-12_3", "doc-12_3"}, {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "___"},
      {"", "untitled"},                 {"holiday.qvdoc", "holiday_qvdoc"}, {"a/b\\c", "a_b_c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_recovery_key(in), out) << in;
}

// Writes a complete entry: info file and bundle folder with its manifest.
void put_entry(const fs::path& folder, const RecoveryInfo& info, const std::string& file_stem = "") {
  // A file_stem stores the record under a name that differs from its key, while the bundle folder
  // still follows the key.
  write_text(folder / ((file_stem.empty() ? info.key : file_stem) + ".json"), write_recovery_info_json(info));
  write_text(folder / (info.key + ".qvdoc/manifest.json"), "{}");
}

// Returns the keys in listing order and checks on the way that each bundle path is built from the
// key in the record.
std::vector<std::string> listed_keys(const fs::path& folder) {
  std::vector<std::string> keys;
  for (const auto& e : list_recovery_entries(folder)) {
    EXPECT_EQ(e.bundle, folder / (e.info.key + ".qvdoc"));
    keys.push_back(e.info.key);
  }
  return keys;
}

TEST(RecoveryListing, OrderAndWhatCounts) {
  TempFolder dir;
  const fs::path& f = dir.path();
  // A folder that doesn't exist gives an empty list, not an error.
  EXPECT_TRUE(list_recovery_entries(f / "absent").empty());
  put_entry(f, {"doc-10", "a", std::nullopt, 10, 1});
  put_entry(f, {"doc-30", "b", "/x/b.qvdoc", 30, 1});
  put_entry(f, {"doc-20", "c", std::nullopt, 20, 1});
  put_entry(f, {"doc-a", "d", std::nullopt, 25, 1});
  put_entry(f, {"doc-B", "e", std::nullopt, 25, 1});
  // Left out: no bundle; bundle without a manifest file; a folder named manifest.json; a copy under
  // another name; keys that are not sanitised; capital extension; unreadable record.
  write_text(f / "lone.json", write_recovery_info_json({"lone", "n", std::nullopt, 99, 1}));
  // A saved_at of 99 is newer than that of the valid entries, so a wrongly listed one would show
  // up at the front.
  write_text(f / "empty.json", write_recovery_info_json({"empty", "n", std::nullopt, 99, 1}));
  fs::create_directories(f / "empty.qvdoc");
  write_text(f / "dirm.json", write_recovery_info_json({"dirm", "n", std::nullopt, 99, 1}));
  fs::create_directories(f / "dirm.qvdoc/manifest.json");
  // The bundle doc-10.qvdoc is complete here, so the mismatch between the file name and the key is
  // the sole reason to leave this record out.
  put_entry(f, {"doc-10", "a", std::nullopt, 99, 1}, "copy");
  put_entry(f, {"has space", "n", std::nullopt, 99, 1});
  put_entry(f, {"has.dot", "n", std::nullopt, 99, 1});
  put_entry(f, {"", "n", std::nullopt, 99, 1});
  write_text(f / "CAPS.JSON", write_recovery_info_json({"CAPS", "n", std::nullopt, 99, 1}));
  fs::create_directories(f / "CAPS.qvdoc");
  write_text(f / "CAPS.qvdoc/manifest.json", "{}");
  write_text(f / "bad.json", R"({"key": "bad", "document_name": "n", "saved_at": -1, "revision": 1})");
  write_text(f / "bad.qvdoc/manifest.json", "{}");
  // Listed: an array-form record.
  write_text(f / "arr.json", R"(["arr", "n", null, 5, 1])");
  write_text(f / "arr.qvdoc/manifest.json", "{}");
  // Newest first by saved_at: 30, 25, 25, 20, 10, 5. The tie at 25 is settled by the key in byte
  // order, where 'B' comes before 'a'.
  EXPECT_EQ(listed_keys(f), (std::vector<std::string>{"doc-30", "doc-B", "doc-a", "doc-20", "doc-10", "arr"}));
  EXPECT_EQ(list_recovery_entries(f)[0].info.original_path, "/x/b.qvdoc");
}

TEST(RecoveryListing, LockedEntriesBelongToARunningInstance) {
  TempFolder dir;
  const fs::path& f = dir.path();
  // The claim works before any file of the entry exists, and the entry stays hidden for as long as
  // this lock object lives.
  auto lock = claim_recovery_key(f, "doc-1");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->key(), "doc-1");
  put_entry(f, {"doc-1", "live", std::nullopt, 5, 1});
  put_entry(f, {"doc-2", "crashed", std::nullopt, 4, 1});
  EXPECT_TRUE(recovery_entry_locked(f, "doc-1"));
  EXPECT_EQ(listed_keys(f), std::vector<std::string>{"doc-2"});
  { RecoveryLock released = std::move(*lock); }
  // The lock was moved into an inner scope and destroyed there, which frees the key, so doc-1 is
  // now listed ahead of doc-2 (saved at 5 against 4).
  EXPECT_FALSE(recovery_entry_locked(f, "doc-1"));
  EXPECT_EQ(listed_keys(f), (std::vector<std::string>{"doc-1", "doc-2"}));
}

TEST(RecoveryListing, KeysNeverCollideInAnyCase) {
  TempFolder dir;
  const fs::path& f = dir.path();
  write_text(f / "DOC.json", "{}");         // used by an entry of another session
  fs::create_directories(f / "Doc-2.qvdoc");  // likewise
  // DOC.json takes "doc" and Doc-2.qvdoc takes "doc-2", as names are compared without regard to
  // case, so the first claim gets doc-3. The second finds that one locked and gets doc-4. All
  // three locks stay alive to the end, or a later claim could reuse a key.
  auto a = claim_recovery_key(f, "doc");
  auto b = claim_recovery_key(f, "doc");
  auto c = claim_recovery_key(f, "d o");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->key(), "doc-3");
  EXPECT_EQ(b->key(), "doc-4");
  EXPECT_EQ(c->key(), "d_o");
  EXPECT_TRUE(recovery_entry_locked(f, "doc-3"));
}

TEST(RecoveryFiles, Removal) {
  TempFolder dir;
  const fs::path& f = dir.path();
  put_entry(f, {"full", "n", std::nullopt, 1, 1});
  // Files in nested folders show that removal takes the whole bundle tree, not just its manifest.
  write_text(f / "full.qvdoc/tiles/a.zst", "t");
  write_text(f / "full.qvdoc/blobs/b.zst", "b");
  write_text(f / "full.qvdoc/composite/deep/x", "x");
  write_text(f / "info-only.json", "{}");
  write_text(f / "stuck.qvdoc", "a file where the bundle folder should be");
  write_text(f / "stuck.json", "{}");
  write_text(f / "other.json", "{}");
  ASSERT_TRUE(remove_recovery_files(f, "full"));
  // Removal also succeeds when the bundle is absent, and when neither part exists, so it can be
  // repeated.
  ASSERT_TRUE(remove_recovery_files(f, "info-only"));
  ASSERT_TRUE(remove_recovery_files(f, "nothing"));
  // A plain file in the bundle's place makes removal fail with an Io error, and both the file and
  // its record stay on disk.
  const auto stuck = remove_recovery_files(f, "stuck");
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().kind(), BundleError::Kind::Io);
  EXPECT_EQ(test::folder_names(f), (std::vector<std::string>{"other.json", "stuck.json", "stuck.qvdoc"}));
}

}  // namespace
}  // namespace qv::format::recovery_test
