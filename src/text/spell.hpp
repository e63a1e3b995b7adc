// Spell checking against the English word list compiled into the program: one dictionary per process,
// built on first use and read-only after. Words pass as listed, capitalised or in capitals (by the
// case rules below); suggestions come from an edit-distance search over words of nearly the same length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv::text {

// A character of a word: a letter or a digit (Unicode Alphabetic or Numeric).
bool is_word_character(char32_t c);

struct DictionaryEntry {
  std::string key;            // lower case
  std::vector<char32_t> chars;
  uint8_t level = 50;         // the lowest level of the key's forms; lower is commoner
  uint64_t mask = 0;          // which of 64 classes its characters fall in (code point mod 64)
};

struct SpellDictionary {
  std::unordered_map<std::string, uint8_t> words;                 // as listed -> level
  std::unordered_map<std::string, std::vector<std::string>> forms;  // lower case -> listed forms, in order
  std::vector<std::vector<DictionaryEntry>> buckets;              // by key length in characters, sorted
  std::vector<std::vector<uint64_t>> bucket_masks;                // each bucket's masks, in its order
};

struct Misspelling {
  std::string word;
  uint64_t start = 0, end = 0;  // bytes of the text given
  friend bool operator==(const Misspelling&, const Misspelling&) = default;
};

// The gzipped word list (generated at build time).
std::span<const uint8_t> embedded_word_list();

// Lines of words; "#<level>" lines (0..255, an optional "+") set the level of the words after them.
SpellDictionary build_spell_dictionary(std::string_view text);
// The process's dictionary, built from the embedded list on first use (empty if it cannot be read).
const SpellDictionary& load_spell_dictionary();

// The byte ranges of the words: runs of letters and digits, an apostrophe (', U+02BC, U+2019) kept
// inside when a letter follows it.
std::vector<std::pair<uint64_t, uint64_t>> split_words(std::string_view text);
// U+02BC, U+2018 and U+2019 as U+0027.
std::string normalize_apostrophes(std::string_view text);
// The first character in its full upper case, the rest unchanged.
std::string capitalize_first(std::string_view text);

// `accepted` holds lower-case words the user ignores or added.
bool is_word_correct(const SpellDictionary& dict, std::string_view word,
                     const std::unordered_set<std::string>& accepted);
std::vector<Misspelling> find_misspellings(const SpellDictionary& dict, std::string_view text,
                                           const std::unordered_set<std::string>& accepted);
// At most `max` replacements, best first: distance, anagrams first, commoner words, then by key.
std::vector<std::string> spelling_suggestions(const SpellDictionary& dict, std::string_view word, size_t max);

}  // namespace qv::text
