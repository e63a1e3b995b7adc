// Fixed knowledge behind font fallback for Chinese, Japanese and Korean text: the order of the four CJK
// languages for a locale, the candidate fallback family names built from it, the CJK font files the
// interface loads for its own widgets, and the CJK class of a character. Plain functions, no state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

enum class CjkLanguage : uint8_t { Japanese = 0, SimplifiedChinese = 1, TraditionalChinese = 2, Korean = 3 };
// The four languages, most preferred first.
using CjkOrder = std::array<CjkLanguage, 4>;

enum class CjkClass : uint8_t { Han = 0, Kana = 1, Hangul = 2, Bopomofo = 3, None = 255 };

// A font file and the family of the face to take from it; an empty family means the file's first face.
struct FallbackFontFile {
  std::string path;
  std::string family;
  friend bool operator==(const FallbackFontFile&, const FallbackFontFile&) = default;
};

// The language order for a POSIX or BCP 47 locale (ja_JP.UTF-8, zh-Hant-TW); absent or unknown locales
// give Simplified, Traditional, Japanese, Korean.
CjkOrder cjk_order_for_locale(std::optional<std::string_view> locale);

// The 38 candidate fallback families in preference order: base names, the four language lists in
// `order`, the final names.
std::vector<std::string_view> fallback_family_names(CjkOrder order);

// The CJK faces of a language. This system takes them from the Noto Sans CJK collection files, which
// hold all four languages; each entry names the language's face. Listed whether or not they exist.
std::vector<FallbackFontFile> cjk_font_files(CjkLanguage language);
// The one file of last resort, with an empty family name.
std::vector<FallbackFontFile> universal_fallback_font_files();

// A fixed sequence of range tests: no table, no allocation.
CjkClass cjk_class_of(char32_t c);

}  // namespace qv::text
