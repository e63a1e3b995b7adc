/*
 * Checks that patterns are handed out one at a time from a document's global blocks. The helpers
 * write real pattern blocks, and a state object carries the position and the conversion callback
 * from one call to the next. Blocks with other keys, damaged blocks and patterns refused by the
 * callback are skipped without ending the walk.
 */
#include "io/psd/document_patterns.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv::io::psd_document_patterns_test {
namespace {

psd::PsdPattern rgb_pattern(std::string name) {
  psd::PsdPattern p;
  p.name = name;
  p.id = "id-" + name;
  p.width = 2;
  p.height = 2;
  p.planes = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  return p;
}

// The array reference makes the compiler insist on a four-character key plus its terminator.
doc::PsdGlobalBlock global_block(const char (&key)[5], std::vector<uint8_t> data) {
  return {{'8', 'B', 'I', 'M'},
          {key[0], key[1], key[2], key[3]},
          std::make_shared<const std::vector<uint8_t>>(std::move(data)),
          std::nullopt};
}

std::vector<uint8_t> pattern_block(std::initializer_list<const char*> names) {
  std::vector<psd::PsdPattern> patterns;
  for (const char* n : names) patterns.push_back(rgb_pattern(n));
  auto bytes = psd::write_pattern_block(patterns);
  EXPECT_TRUE(bytes.has_value());
  // A failed write is reported above, and an empty block lets the caller go on.
  return bytes ? *bytes : std::vector<uint8_t>{};
}

TEST(PsdDocumentPatterns, EveryConvertiblePatternInBlockThenStoredOrder) {
  const std::vector<doc::PsdGlobalBlock> blocks{
      global_block("Pat3", pattern_block({"a", "b"})),
      global_block("Lr16", pattern_block({"not a pattern block"})),
      global_block("Pat2", {0, 0, 0, 40, 1, 2}),  // damaged: passed over without a note
      global_block("Patt", pattern_block({"c", "refused", "d"})),
  };
  // The state views the blocks through a span, so they must outlive it.
  DocumentPatternState state{blocks, [](const psd::PsdPattern& p) -> std::optional<doc::Pattern> {
                               if (p.name == "refused") return std::nullopt;
                               return doc::Pattern{p.id, p.name, p.width, p.height, {}};
                             }};
  std::vector<std::string> names;
  while (auto p = next_document_pattern(state)) {
    EXPECT_EQ(p->id, "id-" + p->name);
    names.push_back(p->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
  // A finished state stays finished when asked again.
  EXPECT_FALSE(next_document_pattern(state));

  // Takes blocks 1 and 2 only, the Lr16 one and the damaged one, so there is nothing to find.
  DocumentPatternState none{std::span<const doc::PsdGlobalBlock>(blocks).subspan(1, 2), state.convert};
  EXPECT_FALSE(next_document_pattern(none));
}

}  // namespace
}  // namespace qv::io::psd_document_patterns_test
