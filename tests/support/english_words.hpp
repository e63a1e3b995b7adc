// The English left in a text drawn in another language: its ASCII words of three letters or more,
// outside the names, units and key names a test lets every language keep.
#pragma once

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

inline std::vector<std::string> english_words(std::string_view text,
                                              const std::set<std::string, std::less<>>& kept) {
  std::vector<std::string> out;
  std::string word;
  const auto flush = [&] {
    if (word.size() >= 3 && !kept.contains(word)) out.push_back(word);
    word.clear();
  };
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      word += c;
    else
      flush();
  }
  flush();
  return out;
}

}  // namespace qv::test
