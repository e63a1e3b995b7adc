/*
 * Builds linked-file blocks by hand and checks how they are split, read, searched and rebuilt. A
 * RecordSpec holds the fields of a record, including deliberately wrong ones, record() serialises
 * it, and concat() joins the results into a block. The tests then compare the views of the same
 * bytes: the readable files, the ids, and the raw slices that a rebuild copies or drops.
 */
#include "io/psd/linked_files.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "psd/descriptor.hpp"

namespace qv::io::psd_linked_files_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, most significant first, so put_be(b, 7, 4) adds 0, 0, 0, 7.
void put_be(Bytes& b, uint64_t v, int n) {
  for (int k = n - 1; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}

// The defaults make a readable record, so a test names just the field it bends. name_count
// overrides the stored count without changing the characters that follow, which is how a lying
// length is made.
struct RecordSpec {
  std::string type = "liFD";
  std::string id = "id-1";
  std::u16string name = u"a.png";
  Bytes data{1, 2, 3};
  std::optional<Bytes> descriptor{};  // the flag is set when present
  size_t trailer = 13;                // the version 7 fields after the data
  std::optional<uint32_t> name_count{};
};

// One record, length field first, padded to 4.
Bytes record(const RecordSpec& s) {
  Bytes body(s.type.begin(), s.type.end());
  put_be(body, 7, 4);
  body.push_back(uint8_t(s.id.size()));
  body.insert(body.end(), s.id.begin(), s.id.end());
  put_be(body, s.name_count.value_or(uint32_t(s.name.size())), 4);
  for (char16_t u : s.name) put_be(body, u, 2);
  body.insert(body.end(), {'p', 'n', 'g', ' ', '8', 'B', 'I', 'M'});
  put_be(body, s.data.size(), 8);
  body.push_back(s.descriptor ? 1 : 0);
  if (s.descriptor) body.insert(body.end(), s.descriptor->begin(), s.descriptor->end());
  body.insert(body.end(), s.data.begin(), s.data.end());
  body.insert(body.end(), s.trailer, 0);
  Bytes out;
  // The length covers the body alone, without its own 8 bytes or the padding. With the defaults
  // and a one-letter id the body is 57 bytes: 65 with the length field, 68 once padded.
  put_be(out, body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PsdLinkedFiles, ReadsWholeFileRecordsAndPassesOverTheRest) {
  psd::Descriptor open;
  open = psd::descriptor_with(std::move(open), "Nm  ", {1.0});
  // A complete descriptor with version 16 in front. The "broken" record starts with the same
  // version but has a single byte after it, so its data cannot be located.
  const Bytes good_descriptor = psd::write_versioned_descriptor(open, 16);
  const Bytes block = concat({
      record({.id = "first", .name = std::u16string(u"doc.psd\0\0", 9)}),
      record({.type = "liFE", .id = "external"}),
      record({.id = "broken", .descriptor = Bytes{0, 0, 0, 16, 0xFF}}),
      record({.id = "described", .data = {9, 8}, .descriptor = good_descriptor, .trailer = 1}),
      record({.id = "odd", .data = {7}, .trailer = 0}),
      record({.id = "huge name", .name_count = 0xFFFFFFFF}),
      Bytes{0xAB, 0xCD, 0xEF},
  });
  // Three of the six records come back: "external" has another type, "broken" an unreadable
  // descriptor and "huge name" a count far past its end. The two NULs that end the first name are
  // stripped.
  const auto files = linked_files_from_block(block);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], (LinkedFile{"first", "doc.psd", {1, 2, 3}}));
  EXPECT_EQ(files[1], (LinkedFile{"described", "a.png", {9, 8}}));
  EXPECT_EQ(files[2], (LinkedFile{"odd", "a.png", {7}}));
  // The id stands before the name and the descriptor, so records that yield no file still report
  // theirs.
  EXPECT_EQ(linked_file_ids(block),
            (std::vector<std::string>{"first", "external", "broken", "described", "odd", "huge name"}));

  // Six records and the 3 stray bytes, which form a last slice without an id. The sizes must add
  // up to the block, or a rebuild would lose bytes.
  const auto slices = split_linked_file_records(block);
  ASSERT_EQ(slices.size(), 7u);
  EXPECT_FALSE(slices.back().id);
  EXPECT_EQ(slices.back().bytes.size(), 3u);
  size_t total = 0;
  for (const auto& s : slices) total += s.bytes.size();
  EXPECT_EQ(total, block.size());
  // Keeping every record and adding none gives no value, as there is nothing to rewrite.
  EXPECT_FALSE(rebuild_linked_files(block, [](std::string_view) { return true; }, {}));
}

TEST(PsdLinkedFiles, RebuildDropsUnreferencedRecordsAndAppends) {
  const Bytes first = record({.id = "a"}), second = record({.id = "b", .data = {5}, .trailer = 0});
  const Bytes block = concat({first, second});
  const std::vector<Bytes> added{record({.id = "c"})};
  const auto rebuilt = rebuild_linked_files(block, [](std::string_view id) { return id != "a"; }, added);
  ASSERT_TRUE(rebuilt);
  // The kept record is copied with its padding, and the additions follow the survivors.
  EXPECT_EQ(*rebuilt, concat({second, added[0]}));
  const auto appended = rebuild_linked_files(block, [](std::string_view) { return true; }, added);
  EXPECT_EQ(*appended, concat({block, added[0]}));
}

TEST(PsdLinkedFiles, HostileLengths) {
  Bytes huge;
  // This length is 2^64 - 5: adding the 8 bytes of the length field wraps to 3, so an end computed
  // by plain addition would seem to lie inside the block. The whole 28 bytes must come back as one
  // slice without an id.
  put_be(huge, ~uint64_t{0} - 4, 8);
  huge.insert(huge.end(), 20, 0);
  EXPECT_TRUE(linked_files_from_block(huge).empty());
  const auto slices = split_linked_file_records(huge);
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_FALSE(slices[0].id);
  EXPECT_EQ(slices[0].bytes.size(), huge.size());
  // An id longer than the record.
  Bytes short_id;
  put_be(short_id, 10, 8);
  // The record length of 10 is right, but the id claims 200 bytes where one is left.
  short_id.insert(short_id.end(), {'l', 'i', 'F', 'D', 0, 0, 0, 7, 200, 'x'});
  EXPECT_TRUE(linked_file_ids(short_id).empty());
  EXPECT_TRUE(split_linked_file_records({}).empty());
}

// The key must have at least four characters, as four are copied unchecked.
doc::PsdGlobalBlock global(std::string_view key, Bytes bytes) {
  doc::PsdGlobalBlock b;
  std::copy_n(key.begin(), 4, b.key.begin());
  b.data = std::make_shared<const Bytes>(std::move(bytes));
  return b;
}

// Three blocks hold an "x". The one under "Patt" is passed over for its key, and "lnk2" wins over
// "lnkD" because it comes first. "y" shows that the search goes on to later blocks.
TEST(PsdLinkedFiles, FindTakesTheFirstBlockInOrder) {
  const std::vector<doc::PsdGlobalBlock> blocks{
      global("Patt", record({.id = "x", .data = {0}})),
      global("lnk2", record({.id = "x", .data = {2}})),
      global("lnkD", concat({record({.id = "y", .data = {3}}), record({.id = "x", .data = {4}})})),
  };
  EXPECT_EQ(find_linked_file(blocks, "x")->data, Bytes{2});
  EXPECT_EQ(find_linked_file(blocks, "y")->data, Bytes{3});
  EXPECT_FALSE(find_linked_file(blocks, "z"));
}

}  // namespace
}  // namespace qv::io::psd_linked_files_test
