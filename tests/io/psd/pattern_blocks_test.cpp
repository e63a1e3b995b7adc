/*
 * Checks which global blocks an export writes when a document came with pattern blocks of its own.
 * imported() stands in for opening a file: it keeps the blocks and fills the document's patterns
 * from them. A test then edits the patterns or leaves them alone, and global_blocks_for_export()
 * must either hand back the kept blocks or put one new pattern block in their place. The changed
 * cases are read again to prove that the new block holds the edited patterns.
 */
#include "io/psd/pattern_blocks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/psd/pattern_map.hpp"
#include "psd/patterns.hpp"

namespace qv::io::psd_pattern_blocks_test {
namespace {

using raster::ColorMode;
using raster::SampleType;
using Bytes = std::vector<uint8_t>;

// Twelve bytes are 2 x 2 pixels of three 8-bit channels. The surface is dereferenced unchecked, so
// size and format have to agree.
doc::Pattern pattern(std::string name, uint8_t shade) {
  auto s = raster::surface_from_raw({ColorMode::Rgb, SampleType::U8, false}, {0, 0, 2, 2}, Bytes(12, shade));
  return {"id-" + name, name, 2, 2, std::move(*s)};
}

doc::PsdGlobalBlock global(std::string_view key, Bytes bytes) {
  doc::PsdGlobalBlock b;
  b.signature = {'8', 'B', 'I', 'M'};
  std::copy_n(key.begin(), 4, b.key.begin());
  b.data = std::make_shared<const Bytes>(std::move(bytes));
  return b;
}

doc::PsdGlobalBlock pattern_block(std::string_view key, const std::vector<doc::Pattern>& patterns) {
  std::vector<psd::PsdPattern> records;
  for (const auto& p : patterns) records.push_back(pattern_to_psd(p));
  return global(key, *psd::write_pattern_block(records));
}

// The key is four characters without a terminator, so the length is passed explicitly.
std::vector<std::string> keys(const std::vector<doc::PsdGlobalBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.emplace_back(b.key.data(), 4);
  return out;
}

doc::Document imported(SampleType depth, std::vector<doc::PsdGlobalBlock> blocks) {
  doc::Document d = doc::new_document("d", 8, 8, ColorMode::Rgb, depth);
  // The blocks must be in place before the next line, which reads the patterns out of the document
  // itself.
  d.metadata.psd_global_blocks = std::move(blocks);
  d.patterns = patterns_from_kept_blocks(d);
  return d;
}

TEST(PsdPatternBlocks, UnchangedPatternsKeepEveryBlock) {
  const std::vector<doc::Pattern> patterns{pattern("a", 10), pattern("b", 200)};
  const doc::Document d = imported(SampleType::U8, {global("Txt2", {1, 2, 3}), pattern_block("Patt", patterns),
                                                     global("Lr16", {})});
  ASSERT_EQ(d.patterns.size(), 2u);
  EXPECT_EQ(d.patterns[1].name, "b");
  // The kept list comes back whole and in order, the empty "Lr16" block included.
  EXPECT_EQ(global_blocks_for_export(d), d.metadata.psd_global_blocks);  // the same shared buffers
}

TEST(PsdPatternBlocks, ChangedPatternsReplaceTheFirstPatternBlock) {
  const std::vector<doc::Pattern> patterns{pattern("a", 10), pattern("b", 200)};
  // kept is what the file brought, edit is the user's change, and the last two fields are the
  // block keys and the pattern count expected after export.
  struct Case {
    const char* what;
    SampleType depth;
    std::vector<doc::PsdGlobalBlock> kept;
    std::function<void(doc::Document&)> edit;
    std::vector<std::string> want_keys;
    size_t want_patterns;
  };
  // The depth picks the key, "Patt" for 8 bits and "Pat2" for 16, whatever the old block was
  // called. In the second case the new block takes the place of the first pattern block and the
  // later one disappears, so Patt, Txt2, Pat2 becomes Pat2, Txt2. Deleting all patterns leaves an
  // empty block behind, but a document that had none gets none.
  const Case cases[] = {
      {"rename", SampleType::U8, {global("Txt2", {1}), pattern_block("Patt", patterns), global("Lr16", {})},
       [](doc::Document& d) { d.patterns[0].name = "renamed"; }, {"Txt2", "Patt", "Lr16"}, 2},
      {"two pattern blocks in a 16-bit document", SampleType::U16,
       {pattern_block("Patt", {patterns[0]}), global("Txt2", {1}), pattern_block("Pat2", {patterns[1]})},
       [](doc::Document& d) { d.patterns.pop_back(); }, {"Pat2", "Txt2"}, 1},
      {"all deleted", SampleType::U8, {global("Txt2", {1}), pattern_block("Patt", patterns)},
       [](doc::Document& d) { d.patterns.clear(); }, {"Txt2", "Patt"}, 0},
      {"new 16-bit document", SampleType::U16, {},
       [&patterns](doc::Document& d) { d.patterns = patterns; }, {"Pat2"}, 2},
      {"new document without patterns", SampleType::F32, {global("Txt2", {1})}, [](doc::Document&) {}, {"Txt2"}, 0},
  };
  for (const Case& k : cases) {
    doc::Document d = imported(k.depth, k.kept);
    k.edit(d);
    const auto out = global_blocks_for_export(d);
    EXPECT_EQ(keys(out), k.want_keys) << k.what;
    doc::Document again = d;
    // The exported blocks go into a copy and are read as if from a file, while d keeps the edited
    // patterns to compare with.
    again.metadata.psd_global_blocks = out;
    const auto read = patterns_from_kept_blocks(again);
    // Has to be an ASSERT, since the loop below indexes d.patterns by the number of patterns read.
    ASSERT_EQ(read.size(), k.want_patterns) << k.what;
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].name, d.patterns[i].name) << k.what;
    // Blocks other than patterns are the kept ones, shared.
    for (const auto& b : out) {
      // Three characters match both "Patt" and "Pat2", the blocks that may have been written anew.
      if (std::string_view(b.key.data(), 3) == "Pat") continue;
      EXPECT_TRUE(std::any_of(k.kept.begin(), k.kept.end(), [&b](const auto& kept) { return kept == b; })) << k.what;
    }
  }
}

}  // namespace
}  // namespace qv::io::psd_pattern_blocks_test
