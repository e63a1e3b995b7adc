// Filler text of a given length for the long-text benchmarks and window tests: words from a short list,
// a paragraph break after every 32 words, so that layout has paragraphs and lines to break. The words
// follow a fixed pseudo-random order, so that no two paragraphs are alike: a layout shapes each of them,
// as it does a real text, instead of finding the first one's shaping again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::bench {

inline std::string words_of(size_t count) {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "type", "layer", "caret"};
  std::string out;
  uint32_t state = 0x9e3779b9u;
  for (size_t i = 0; out.size() < count; ++i) {
    if (!out.empty()) out += (i % 32 == 0) ? "\n" : " ";
    state = state * 1664525u + 1013904223u;
    out += words[state >> 29];
  }
  out.resize(count);
  return out;
}

}  // namespace qv::bench
