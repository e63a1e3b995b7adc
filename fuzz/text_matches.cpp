// find_text_matches on any text and pattern (split at the first NUL; the first byte picks the case
// and whole-word options): matches are ascending, disjoint, non-empty and lie on character boundaries
// of the text; case-sensitive matches equal the pattern byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "edit/type_edits.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool case_sensitive = data[0] & 1, whole_word = data[0] & 2;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\0');
  const std::string pattern = base::utf8_lossy(rest.substr(0, std::min(cut, rest.size())));
  const std::string text =
      cut == std::string_view::npos ? std::string() : base::utf8_lossy(rest.substr(cut + 1));
  uint64_t last = 0;
  for (const auto& [s, e] : edit::find_text_matches(text, pattern, case_sensitive, whole_word)) {
    if (s < last || e <= s || e > text.size()) std::abort();
    if ((s < text.size() && (static_cast<uint8_t>(text[s]) & 0xC0) == 0x80) ||
        (e < text.size() && (static_cast<uint8_t>(text[e]) & 0xC0) == 0x80))
      std::abort();
    if (case_sensitive && text.compare(s, e - s, pattern) != 0) std::abort();
    last = e;
  }
  return 0;
}
