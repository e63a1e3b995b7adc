// Text layer occurrences, keyword splitting and mode name spelling.
#include "doc/text_search.hpp"

#include "doc/tree.hpp"

namespace qv::doc {
namespace {

// Decodes one UTF-8 character; invalid bytes read as themselves, one byte long.
std::pair<char32_t, size_t> next_char(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte matches no pattern and counts as 1.
  const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (len == 1 || i + len > s.size()) return {c, 1};
  // The mask strips the length bits. For C3 A9 it is 0xFF >> 3 = 0x1F, leaving 3, and the loop
  // then makes (3 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {c, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    auto [c, n] = next_char(s, b);
    if (!is_unicode_space(c)) break;
    b += n;
  }
  // Characters decode forwards only, so the end is found by noting where the last non-space
  // character stopped. For text of spaces alone it stays at b and the result is empty.
  size_t e = b, last_non_space = b;
  while (e < s.size()) {
    auto [c, n] = next_char(s, e);
    e += n;
    if (!is_unicode_space(c)) last_non_space = e;
  }
  return s.substr(b, last_non_space - b);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched word
  // is not replaced again.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

}  // namespace

std::vector<LayerOccurrences> text_layer_occurrences(const doc::Document& document,
                                                     std::span<const doc::LayerId> ids,
                                                     const TextMatcher& matcher) {
  std::vector<LayerOccurrences> out;
  for (doc::LayerId id : ids) {
    const doc::Layer* layer = doc::find_layer(document, id);
    const auto* text = layer ? std::get_if<doc::TextContent>(&layer->content) : nullptr;
    if (!text) continue;
    std::vector<ByteRange> ranges = matcher(text->text);
    if (!ranges.empty()) out.push_back({id, std::move(ranges)});
  }
  return out;
}

std::vector<LayerOccurrences> spelling_occurrences(const doc::Document& document,
                                                   std::span<const doc::LayerId> ids, std::string_view word,
                                                   const TextMatcher& word_ranges) {
  return text_layer_occurrences(document, ids, [&](std::string_view text) {
    std::vector<ByteRange> hits;
    // The bounds are tested before the slice is taken: substr throws when the start is past the
    // end, and a reversed pair would wrap to a huge length.
    for (const ByteRange& r : word_ranges(text))
      if (r.first <= r.second && r.second <= text.size() && text.substr(r.first, r.second - r.first) == word)
        hits.push_back(r);
    return hits;
  });
}

std::vector<std::string> split_keywords(std::string_view text, char32_t first, char32_t second) {
  std::vector<std::string> out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    const std::string_view piece = trim(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
  };
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = next_char(text, i);
    // Separators are compared as whole characters, so they may be several bytes long; start skips
    // all n of them. With ';' and ',' the text "a; b,,c" gives "a", "b" and "c".
    if (c == first || c == second) {
      flush(i);
      start = i + n;
    }
    i += n;
  }
  // The last piece has no separator behind it to trigger a flush.
  flush(text.size());
  return out;
}

std::vector<std::string> normalise_mode_names(const nlohmann::json& names) {
  std::vector<std::string> out;
  if (!names.is_array()) return out;
  for (const auto& e : names) {
    if (!e.is_string()) continue;
    std::string s = e.get<std::string>();
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // This also hits the "gray" inside "grayscale" and makes "grayscalescale", which the second
    // replacement folds back, so the order of the two matters.
    replace_all(s, "gray", "grayscale");
    replace_all(s, "grayscalescale", "grayscale");
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace qv::doc
