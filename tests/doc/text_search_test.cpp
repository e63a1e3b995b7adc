// Text layer occurrences, keyword splitting and mode name spelling.
#include "doc/text_search.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::doc::text_search_test {
namespace {

// Words as runs of ASCII letters, standing in for the spell checker's boundaries.
std::vector<ByteRange> letter_words(std::string_view t) {
  // Returns half-open byte ranges in ascending order, without overlap.
  std::vector<ByteRange> out;
  for (size_t i = 0; i < t.size();) {
    // Setting bit 32 folds ASCII upper case onto lower case. Bytes of multi-byte characters fall
    // outside a to z whether char is signed or not, so they end a word.
    auto letter = [&](size_t k) { return (t[k] | 32) >= 'a' && (t[k] | 32) <= 'z'; };
    if (!letter(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < t.size() && letter(j)) ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

doc::Layer text_layer(const char* name, const char* text) {
  doc::TextContent c;
  c.text = text;
  return doc::new_layer(name, c);
}

// The group's child "inner" also contains "teh" but is not listed in ids, so it must not be
// reported through its parent.
TEST(TextSearch, SpellingOccurrencesMatchWholeWordsExactly) {
  doc::Document d = testing::document_with({"pixels"});
  d.layers.push_back(text_layer("one", "teh cat"));
  d.layers.push_back(text_layer("two", "the"));
  d.layers.push_back(text_layer("three", "Teh teh"));
  doc::GroupContent g;
  g.children.push_back(text_layer("inner", "teh"));
  d.layers.push_back(doc::new_layer("group", std::move(g)));
  const doc::LayerId one = testing::layer_id(d, "one"), three = testing::layer_id(d, "three");
  const std::vector<doc::LayerId> ids{one,
                                      testing::layer_id(d, "two"),
                                      three,
                                      testing::layer_id(d, "group"),
                                      testing::layer_id(d, "pixels"),
                                      424242};
  // "Teh" differs in case and "the" in letters, so neither matches. The group, the pixel layer and
  // the unknown id 424242 are skipped without error, and layers without a match get no entry.
  EXPECT_EQ(spelling_occurrences(d, ids, "teh", letter_words),
            (std::vector<LayerOccurrences>{{one, {{0, 3}}}, {three, {{4, 7}}}}));
  const auto found = text_layer_occurrences(d, ids, [](std::string_view t) {
    std::vector<ByteRange> r;
    if (auto p = t.find("cat"); p != std::string_view::npos) r.emplace_back(p, p + 3);
    return r;
  });
  EXPECT_EQ(found, (std::vector<LayerOccurrences>{{one, {{4, 7}}}}));
}

TEST(TextSearch, KeywordsAndModeNames) {
  // Both separators split, and pieces left empty after trimming are dropped. Trimming covers
  // Unicode spaces too: the no-break space before "north" and the ideographic space after it.
  EXPECT_EQ(split_keywords("sky;  sea , ,sand;", ';', ','), (std::vector<std::string>{"sky", "sea", "sand"}));
  EXPECT_EQ(split_keywords("\u00a0north\u3000;;", ';', ','), (std::vector<std::string>{"north"}));
  EXPECT_TRUE(split_keywords("", ';', ',').empty());
  // "Gray" is rewritten to "grayscale", the non-string 3 is dropped, and the resulting duplicate
  // is kept.
  EXPECT_EQ(normalise_mode_names(nlohmann::json::parse(R"(["Gray", "GRAYSCALE", "RGB", 3])")),
            (std::vector<std::string>{"grayscale", "grayscale", "rgb"}));
}

}  // namespace
}  // namespace qv::doc::text_search_test
