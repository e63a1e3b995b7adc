// Filler text of a given length for the long-text benchmarks and window tests: words from a short list,
// a paragraph break after every 32 words, so that layout has paragraphs and lines to break.
#pragma once

#include <cstddef>
#include <string>

namespace qv::bench {

inline std::string words_of(size_t count) {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "type", "layer", "caret"};
  std::string out;
  for (size_t i = 0; out.size() < count; ++i) {
    if (!out.empty()) out += (i % 32 == 0) ? "\n" : " ";
    out += words[i % 8];
  }
  out.resize(count);
  return out;
}

}  // namespace qv::bench
