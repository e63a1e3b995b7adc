/*
 * Exercises the spelling code from parsing a word list to ranking suggestions. The early tests
 * share the dictionary from small(), so a word added there can alter bucket contents or the
 * leading suggestion in several tests. The edit-limit test builds its own list, and the last test
 * uses the embedded one.
 */
#include <gtest/gtest.h>

#include "text/spell.hpp"

namespace qv::text::spell_test {
namespace {

// The level in force is 10 for "the", "cat" and "hello", 20 from "English" to "receive" and 35
// from "ten" on, since "#+35" parses while "#x comment", "#-3" and "#300" do not.
const SpellDictionary& small() {
  static const SpellDictionary d = build_spell_dictionary(
      "#10\r\nthe\n  cat  \nhello\n#20\nEnglish\nTVs\n#x comment\n#-3\n#300\nreceive\n#+35\nten\nnet\n\nteen\n");
  return d;
}

TEST(SpellDictionary, LevelsFormsAndBuckets) {
  const SpellDictionary& d = small();
  EXPECT_EQ(d.words.at("the"), 10);
  EXPECT_EQ(d.words.at("cat"), 10);  // trimmed
  EXPECT_EQ(d.words.at("English"), 20);
  EXPECT_EQ(d.words.at("receive"), 20);  // the lines that do not parse leave the level
  EXPECT_EQ(d.words.at("ten"), 35);
  EXPECT_EQ(d.forms.at("english"), (std::vector<std::string>{"English"}));
  ASSERT_GT(d.buckets.size(), 3u);
  std::vector<std::string> three;
  // Buckets are indexed by key length and sorted by the lower-cased key, so "TVs" shows up as
  // "tvs" at the end although it precedes "ten" in the list.
  for (const DictionaryEntry& e : d.buckets[3]) three.push_back(e.key);
  EXPECT_EQ(three, (std::vector<std::string>{"cat", "net", "ten", "the", "tvs"}));
  EXPECT_EQ(build_spell_dictionary("").words.size(), 0u);
}

// A lower-case entry also matches capitalised or in full capitals. An entry with capitals of its
// own needs its exact form or full capitals: "TVS" passes, "Tvs" does not.
TEST(IsWordCorrect, CaseRulesAndShapes) {
  const SpellDictionary& d = small();
  const std::unordered_set<std::string> none;
  struct Case {
    const char* word;
    bool ok;
  } cases[] = {
      {"cat", true},       {"cat's", true},      {"cat\xE2\x80\x99s", true}, {"'hello'", true},
      {"Hello", true},     {"HELLO", true},      {"hELLO", false},           {"English", true},
      {"ENGLISH", true},   {"english", false},   {"TVs", true},              {"TVS", true},
      {"Tvs", false},      {"tvs", false},       {"4th", true},              {"MP3", true},
      {"---", true},       {"\xE2\x80\xA6", true}, {"", true},               {"'s", false},
      {"dgo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_word_correct(d, c.word, none), c.ok) << c.word;
  // The extra set holds the word in lower case, and the upper-case spelling still matches it.
  EXPECT_TRUE(is_word_correct(d, "DGO", {"dgo"}));
}

TEST(SplitWords, Apostrophes) {
  const std::string text = "rock'n'roll and dogs' bones, don\xE2\x80\x99t";
  std::vector<std::string> words;
  for (const auto& [s, e] : split_words(text)) words.push_back(text.substr(s, e - s));
  EXPECT_EQ(words, (std::vector<std::string>{"rock'n'roll", "and", "dogs", "bones", "don\xE2\x80\x99t"}));
  EXPECT_TRUE(split_words("").empty());
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \x98 escape.
  EXPECT_EQ(normalize_apostrophes("a\xE2\x80\x98" "b\xCA\xBC"), "a'b'");
  EXPECT_EQ(capitalize_first("\xC3\x9F" "x"), "SSx");
  EXPECT_EQ(capitalize_first(""), "");
}

TEST(FindMisspellings, Positions) {
  const auto m = find_misspellings(small(), "The cat hellp, ten4 teh.", {});
  ASSERT_EQ(m.size(), 2u);
  // Positions are byte offsets with an exclusive end: "hellp" fills 8 to 12. "ten4" at 15 is
  // passed over for its digit.
  EXPECT_EQ(m[0], (Misspelling{"hellp", 8, 13}));
  EXPECT_EQ(m[1], (Misspelling{"teh", 20, 23}));
}

TEST(SpellingSuggestions, RankingAndCase) {
  const SpellDictionary& d = small();
  EXPECT_EQ(spelling_suggestions(d, "teh", 5).front(), "the");  // an anagram at distance 1 comes first
  EXPECT_EQ(spelling_suggestions(d, "Teh", 5).front(), "The");
  EXPECT_EQ(spelling_suggestions(d, "TEH", 5).front(), "THE");
  EXPECT_EQ(spelling_suggestions(d, "english", 5).front(), "English");
  EXPECT_EQ(spelling_suggestions(d, "recieve", 5).front(), "receive");
  EXPECT_TRUE(spelling_suggestions(d, "teh", 0).empty());
  // A correctly spelled word must not be offered as its own replacement.
  for (const std::string& s : spelling_suggestions(d, "ten", 5)) EXPECT_NE(s, "ten");
  EXPECT_LE(spelling_suggestions(d, "tex", 2).size(), 2u);
}

// Edits at either end, transpositions and length changes right at the limit of two edits.
TEST(SpellingSuggestions, EditsAtTheEdgesOfTheLimit) {
  // "abcdefgh" is two letters longer than "abcdef" and still reaches it, but is three edits from
  // "abcdex" and so is missing there.
  const SpellDictionary d = build_spell_dictionary("abcdef\nabcdeg\nabdcef\nabcdefgh\nabcdefghi\nbcdef\nxbcdez\nzzzzzz\n");
  struct Case {
    std::string_view typed;
    std::vector<std::string> want;
  } cases[] = {
      {"abcdex", {"abcdef", "abcdeg", "abdcef", "bcdef", "xbcdez"}},
      {"abcdefgh", {"abcdefghi", "abcdef", "abcdeg"}},
      {"bacdef", {"abcdef", "bcdef", "abdcef", "abcdeg"}},  // anagrams first at each distance
      {"qqqqqq", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spelling_suggestions(d, c.typed, 10), c.want) << c.typed;
}

TEST(EmbeddedWordList, CommonWordsAndSuggestions) {
  const SpellDictionary& d = load_spell_dictionary();
  EXPECT_GT(d.words.size(), 1000u);
  // Equal addresses show that repeated calls hand out one dictionary.
  EXPECT_EQ(&d, &load_spell_dictionary());
  const std::unordered_set<std::string> none;
  for (const char* w : {"the", "house", "English", "don't", "I"}) EXPECT_TRUE(is_word_correct(d, w, none)) << w;
  EXPECT_FALSE(is_word_correct(d, "teh", none));
  EXPECT_EQ(spelling_suggestions(d, "Teh", 5).front(), "The");
  EXPECT_EQ(spelling_suggestions(d, "recieve", 5).front(), "receive");
}

}  // namespace
}  // namespace qv::text::spell_test
