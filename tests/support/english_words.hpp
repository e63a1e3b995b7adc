// The English left in a text drawn in another language: its ASCII words of three letters or more,
// outside the names, units and key names a test lets every language keep; and the profile names that
// read the same in every language.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cms/builtin.hpp"
#include "edit/color/profile_convert.hpp"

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

// A built-in colour profile is offered under the description it gives itself, which no catalogue
// translates.
inline bool builtin_profile_name(std::string_view text) {
  const auto ids = edit::builtin_profile_ids();
  return std::any_of(ids.begin(), ids.end(), [&](std::string_view id) {
    const cms::SharedProfile p = cms::builtin_profile(id);
    return p && p->description == text;
  });
}

}  // namespace qv::test
