// Text walks several commands share: the occurrences of a word or a search text in the text layers a
// command names, File Info keywords split into single keywords, and colour mode names in one spelling.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/document.hpp"

namespace qv::doc {

using ByteRange = std::pair<size_t, size_t>;  // half-open, on character boundaries

struct LayerOccurrences {
  doc::LayerId layer = 0;
  std::vector<ByteRange> ranges;  // ascending, never empty
  friend bool operator==(const LayerOccurrences&, const LayerOccurrences&) = default;
};

// The ranges to report in one layer's text.
using TextMatcher = std::function<std::vector<ByteRange>(std::string_view text)>;

// For each id in order that names a text layer, the matcher's ranges when there are any. Ids that name
// nothing, groups and other kinds of layer are skipped.
std::vector<LayerOccurrences> text_layer_occurrences(const doc::Document& document,
                                                     std::span<const doc::LayerId> ids,
                                                     const TextMatcher& matcher);

// The words (by `word_ranges`, the spell checker's boundaries) whose bytes equal `word` exactly.
std::vector<LayerOccurrences> spelling_occurrences(const doc::Document& document,
                                                   std::span<const doc::LayerId> ids, std::string_view word,
                                                   const TextMatcher& word_ranges);

// Pieces between either separator, trimmed of Unicode white space, empty pieces dropped.
std::vector<std::string> split_keywords(std::string_view text, char32_t first, char32_t second);

// The strings of the array, ASCII lower-cased, with "gray" and "grayscale" both spelt "grayscale".
std::vector<std::string> normalise_mode_names(const nlohmann::json& names);

}  // namespace qv::doc
