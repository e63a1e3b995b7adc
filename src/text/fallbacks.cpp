// Fallback families by locale and script.
#include "text/fallbacks.hpp"

#include "base/text.hpp"

namespace qv::text {

namespace {

// Turns a locale into an order of the four CJK languages, that order into a list of fallback
// family names, and a code point into a CJK class. Data runs one way: the order from
// cjk_order_for_locale is passed to fallback_family_names, which puts the language lists between
// the fixed head and tail lists. The names are views of string constants, so they stay valid for
// the whole run. No function changes shared state, so calls need no order and no lock.
constexpr std::string_view kBase[] = {"Noto Sans",   "Segoe UI",         "DejaVu Sans",     "Geeza Pro",
                                      "Arial Hebrew", "Noto Sans Arabic", "Noto Sans Hebrew"};
constexpr std::string_view kJapanese[] = {"Hiragino Sans",    "Hiragino Kaku Gothic ProN", "Yu Gothic", "Meiryo",
                                          "Noto Sans CJK JP", "Noto Sans JP",              "IPAexGothic"};
constexpr std::string_view kSimplified[] = {"PingFang SC",  "Hiragino Sans GB",    "Microsoft YaHei",
                                            "Noto Sans CJK SC", "Noto Sans SC",    "WenQuanYi Micro Hei",
                                            "WenQuanYi Zen Hei", "Heiti SC"};
constexpr std::string_view kTraditional[] = {"PingFang TC",  "Microsoft JhengHei", "Noto Sans CJK TC",
                                             "Noto Sans TC", "Hiragino Sans CNS",  "Heiti TC"};
constexpr std::string_view kKorean[] = {"Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans CJK KR",
                                        "Noto Sans KR",        "NanumGothic",   "UnDotum"};
constexpr std::string_view kTail[] = {"Arial Unicode MS", "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji"};

constexpr CjkOrder kDefaultOrder{CjkLanguage::SimplifiedChinese, CjkLanguage::TraditionalChinese,
                                 CjkLanguage::Japanese, CjkLanguage::Korean};
constexpr CjkOrder kTraditionalOrder{CjkLanguage::TraditionalChinese, CjkLanguage::SimplifiedChinese,
                                     CjkLanguage::Japanese, CjkLanguage::Korean};

// Debian's fonts-noto-cjk: one collection file carries the JP, KR, SC and TC faces.
constexpr std::string_view kCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::string_view kCjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

}  // namespace

CjkOrder cjk_order_for_locale(std::optional<std::string_view> locale) {
  std::string_view text = locale.value_or("");
  // Drops the encoding and modifier, whichever comes first: "ja_JP.UTF-8" becomes "ja_JP". With
  // neither sign both finds give npos, the largest value, and the whole text is kept.
  text = text.substr(0, std::min(text.find('.'), text.find('@')));
  std::string lower = base::ascii_lower(text);
  for (char& c : lower)
    if (c == '_') c = '-';
  // The pieces are views into `lower`, which must stay unchanged while they are used. Even an
  // empty text yields one empty piece, so `pieces[0]` below is valid.
  std::vector<std::string_view> pieces;
  std::string_view rest = lower;
  for (;;) {
    const size_t dash = rest.find('-');
    pieces.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // Looks from the second piece on, so the language itself is not taken for a script or region
  // marker. Markers must be lower case, as the text already is.
  const auto has = [&](std::initializer_list<std::string_view> markers) {
    for (size_t i = 1; i < pieces.size(); ++i)
      for (std::string_view m : markers)
        if (pieces[i] == m) return true;
    return false;
  };
  const std::string_view language = pieces[0];
  // Simplified markers outweigh traditional ones: "zh-Hans-HK" has both "hans" and "hk" and gets
  // the default order, while "zh_TW" gets the traditional one.
  const bool simplified = has({"hans", "cn", "sg"});
  if (language == "ja")
    return {CjkLanguage::Japanese, CjkLanguage::SimplifiedChinese, CjkLanguage::TraditionalChinese,
            CjkLanguage::Korean};
  if (language == "ko")
    return {CjkLanguage::Korean, CjkLanguage::TraditionalChinese, CjkLanguage::SimplifiedChinese,
            CjkLanguage::Japanese};
  if (language == "zh" && !simplified && has({"hant", "tw", "hk", "mo"})) return kTraditionalOrder;
  // Cantonese needs no region to count as traditional: "yue" alone is enough, but "yue-Hans" falls
  // through to the default.
  if (language == "yue" && !simplified) return kTraditionalOrder;
  return kDefaultOrder;
}

// With each language once in `order` this gives 7 base names, 7 + 8 + 6 + 6 language names and 4
// final ones, 38 in all. A language repeated in `order` would repeat its list.
std::vector<std::string_view> fallback_family_names(CjkOrder order) {
  std::vector<std::string_view> out(std::begin(kBase), std::end(kBase));
  for (CjkLanguage language : order) {
    switch (language) {
      case CjkLanguage::Japanese: out.insert(out.end(), std::begin(kJapanese), std::end(kJapanese)); break;
      case CjkLanguage::SimplifiedChinese:
        out.insert(out.end(), std::begin(kSimplified), std::end(kSimplified));
        break;
      case CjkLanguage::TraditionalChinese:
        out.insert(out.end(), std::begin(kTraditional), std::end(kTraditional));
        break;
      case CjkLanguage::Korean: out.insert(out.end(), std::begin(kKorean), std::end(kKorean)); break;
    }
  }
  out.insert(out.end(), std::begin(kTail), std::end(kTail));
  return out;
}

std::vector<FallbackFontFile> cjk_font_files(CjkLanguage language) {
  std::string family;
  switch (language) {
    case CjkLanguage::Japanese: family = "Noto Sans CJK JP"; break;
    case CjkLanguage::SimplifiedChinese: family = "Noto Sans CJK SC"; break;
    case CjkLanguage::TraditionalChinese: family = "Noto Sans CJK TC"; break;
    case CjkLanguage::Korean: family = "Noto Sans CJK KR"; break;
  }
  // Regular comes before bold. Both collection files hold the faces of all four languages, so only
  // the family name picks the right one.
  return {{std::string(kCjkRegular), family}, {std::string(kCjkBold), family}};
}

std::vector<FallbackFontFile> universal_fallback_font_files() {
  return {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", ""}};
}

// The ranges of the classes do not overlap, so the tests could run in another order with the same
// result. Halfwidth forms are split between classes: U+FF71 is Kana, U+FFA1 Hangul. CJK
// punctuation counts as Han, as U+3002 does.
CjkClass cjk_class_of(char32_t c) {
  const auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  if (in(0x1100, 0x11FF) || in(0x3130, 0x318F) || in(0xA960, 0xA97F) || in(0xAC00, 0xD7AF) || in(0xD7B0, 0xD7FF) ||
      in(0xFFA0, 0xFFDC))
    return CjkClass::Hangul;
  if (in(0x3040, 0x30FF) || in(0x31F0, 0x31FF) || in(0xFF65, 0xFF9F) || in(0x1B000, 0x1B16F)) return CjkClass::Kana;
  if (in(0x3100, 0x312F) || in(0x31A0, 0x31BF)) return CjkClass::Bopomofo;
  if (in(0x2E80, 0x2FDF) || in(0x3000, 0x303F) || in(0x3190, 0x319F) || in(0x31C0, 0x31EF) || in(0x3200, 0x33FF) ||
      in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF64) ||
      in(0xFFE0, 0xFFEF) || in(0x20000, 0x3FFFF))
    return CjkClass::Han;
  return CjkClass::None;
}

}  // namespace qv::text
