#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "text/fallbacks.hpp"
#include "text/locale.hpp"

namespace qv::text::locale_fallbacks_test {
namespace {

// The closure owns the map, so the reader stays valid after the argument is gone. A name that is
// not in the map reads as unset, which differs from set but blank.
EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    if (auto it = vars.find(name); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

// Runs canned output through the real parser, so the error text in the cases below also proves
// that unparsable output counts as no answer. nullopt stands for a query that gave no output at
// all.
std::function<std::optional<std::string>()> registry_says(std::optional<std::string> output) {
  return [output] { return output ? locale_from_registry_output(*output) : std::nullopt; };
}

// The cases fix the precedence: QUORVANE_LOCALE, then the registry, then the POSIX variables. A
// blank, "C" or "POSIX" value passes the choice on, as does "C.UTF-8", but an encoding suffix on a
// real locale is kept. With LANG=en_US and a registry of de-DE the result is de-DE; once the
// registry yields nothing, it is en_US.
TEST(SystemLocale, SourcesInOrder) {
  const std::string reg_de = "\r\nHKEY_CURRENT_USER\\Control Panel\\International\r\n    LocaleName    REG_SZ    de-DE\r\n\r\n";
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> registry;
    std::optional<std::string> want;
  } cases[] = {
      {{{"QUORVANE_LOCALE", " \u3000ja-JP\t"}}, reg_de, "ja-JP"},
      {{{"QUORVANE_LOCALE", "C.UTF-8"}}, reg_de, "de-DE"},
      {{{"QUORVANE_LOCALE", "C"}, {"LANG", "en_GB"}}, std::nullopt, "en_GB"},
      {{{"QUORVANE_LOCALE", "POSIX"}}, std::nullopt, std::nullopt},
      {{{"QUORVANE_LOCALE", "c"}}, reg_de, "c"},  // case matters: only "C" is the C locale
      {{{"QUORVANE_LOCALE", "fr:de"}}, std::nullopt, "fr:de"},  // the colon cut is for POSIX variables
      {{{"LANG", "en_US"}}, reg_de, "de-DE"},
      {{{"LANG", "en_US"}}, "ERROR: The system was unable to find the specified registry key or value.\r\n",
       "en_US"},
      {{{"LC_ALL", "C"}, {"LANG", "en_GB.UTF-8"}}, std::nullopt, "en_GB.UTF-8"},
      {{{"LC_MESSAGES", "sv_SE"}, {"LANG", "en_GB"}}, std::nullopt, "sv_SE"},
      {{{"LANGUAGE", "pt_BR:pt"}}, std::nullopt, "pt_BR"},
      {{{"LANG", "   "}, {"LANGUAGE", "fr_FR:en"}}, std::nullopt, "fr_FR"},
      {{{"LANG", "\xff\xfe"}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_system_locale(env_of(c.env), registry_says(c.registry)), c.want)
        << (c.want ? *c.want : "(absent)");
  }
}

// The value name must match in full, the first matching line wins, and the last line needs no line
// break.
TEST(SystemLocale, RegistryOutputLines) {
  EXPECT_EQ(locale_from_registry_output("LocaleName    REG_SZ    en-US"), "en-US");
  EXPECT_EQ(locale_from_registry_output("x\nLocaleName REG_SZ ko-KR\r\nLocaleName REG_SZ ja-JP\n"), "ko-KR");
  EXPECT_EQ(locale_from_registry_output("Locale REG_SZ en-US\r\n"), std::nullopt);
  EXPECT_EQ(locale_from_registry_output(""), std::nullopt);
}

// Each thread writes its own slot, and both joins come before the reads, so the test itself has no
// data race.
TEST(SystemLocale, ComputedOnceForAllThreads) {
  const std::optional<std::string>* seen[2] = {};
  std::thread a([&] { seen[0] = &system_locale(); });
  std::thread b([&] { seen[1] = &system_locale(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &system_locale());
}

using L = CjkLanguage;
// Each order holds all four languages, with the preferred one first. kSc doubles as the default
// for locales that are not CJK.
constexpr CjkOrder kSc{L::SimplifiedChinese, L::TraditionalChinese, L::Japanese, L::Korean};
constexpr CjkOrder kTc{L::TraditionalChinese, L::SimplifiedChinese, L::Japanese, L::Korean};
constexpr CjkOrder kJa{L::Japanese, L::SimplifiedChinese, L::TraditionalChinese, L::Korean};
constexpr CjkOrder kKo{L::Korean, L::TraditionalChinese, L::SimplifiedChinese, L::Japanese};

// Subtags are compared whole and without regard to case, so "zh-twn" does not count as "tw". A
// simplified marker beats a traditional one, whether it is the script (zh-Hans-HK) or the region
// (zh-Hant-CN). With no marker, "zh" falls to simplified and "yue" to traditional.
TEST(CjkOrderForLocale, Table) {
  struct Case {
    std::optional<std::string_view> locale;
    CjkOrder want;
  } cases[] = {
      {std::nullopt, kSc}, {"C", kSc},           {"en_US.UTF-8", kSc}, {"de-DE", kSc},      {"ja_JP.UTF-8", kJa},
      {"JA", kJa},         {"ja-Latn", kJa},     {"ko_KR.eucKR", kKo}, {"zh_TW.UTF-8", kTc}, {"zh-Hant", kTc},
      {"zh_HK", kTc},      {"zh-MO", kTc},       {"zh-Hans-HK", kSc},  {"zh-Hant-CN", kSc}, {"zh", kSc},
      {"yue", kTc},        {"yue-HK", kTc},      {"yue-Hans", kSc},    {"yue_CN", kSc},     {"zh@tw", kSc},
      {"zh-twn", kSc},     {"jpn", kSc},         {"zh--tw", kTc},      {"", kSc},
  };
  for (const Case& c : cases) EXPECT_EQ(cjk_order_for_locale(c.locale), c.want) << c.locale.value_or("(absent)");
}

// The list is 7 leading names, 27 in the language blocks (indexes 7 to 33) and 4 in the tail, 38
// in all. Only the blocks move with the order, so adding a name shifts the indexes checked here.
TEST(FallbackFamilyNames, BlocksInLanguageOrder) {
  const auto names = fallback_family_names(kKo);
  ASSERT_EQ(names.size(), 38u);
  EXPECT_EQ(names[0], "Noto Sans");
  EXPECT_EQ(names[6], "Noto Sans Hebrew");
  EXPECT_EQ(names[7], "Apple SD Gothic Neo");
  EXPECT_EQ(names[33], "IPAexGothic");  // Japanese comes last, just before the tail
  EXPECT_EQ(names[34], "Arial Unicode MS");
  EXPECT_EQ(names[37], "Noto Color Emoji");
  EXPECT_EQ(fallback_family_names(kJa)[7], "Hiragino Sans");
}

TEST(CjkFontFiles, NamedFacesOfTheCollectionFiles) {
  // kSc serves only as a list of all four languages; its order does not matter here.
  for (CjkLanguage l : kSc) {
    const auto files = cjk_font_files(l);
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(files[0].path.ends_with(".ttc"));
    EXPECT_TRUE(files[0].family.starts_with("Noto Sans CJK "));
  }
  EXPECT_EQ(cjk_font_files(L::Korean)[0].family, "Noto Sans CJK KR");
  ASSERT_EQ(universal_fallback_font_files().size(), 1u);
  EXPECT_EQ(universal_fallback_font_files()[0].family, "");
}

// Neighbouring code points pin the borders: 0xFF64 is Han while 0xFF65 is Kana. Ideographic space
// and fullwidth forms such as 0xFF01 count as Han too.
TEST(CjkClassOf, RangesAndBorders) {
  struct Case {
    char32_t c;
    CjkClass want;
  } cases[] = {
      {0x41, CjkClass::None},     {0xE9, CjkClass::None},      {0x3042, CjkClass::Kana},   {0x30FC, CjkClass::Kana},
      {0xFF71, CjkClass::Kana},   {0xAC00, CjkClass::Hangul},  {0x3131, CjkClass::Hangul}, {0xFFA1, CjkClass::Hangul},
      {0x3105, CjkClass::Bopomofo}, {0x4E00, CjkClass::Han},   {0x3000, CjkClass::Han},    {0xFF01, CjkClass::Han},
      {0xFFE5, CjkClass::Han},    {0x20000, CjkClass::Han},    {0xFF65, CjkClass::Kana},   {0xFF64, CjkClass::Han},
      {0xFFDD, CjkClass::None},   {0x40000, CjkClass::None},   {0x1B16F, CjkClass::Kana},  {0x318F, CjkClass::Hangul},
  };
  for (const Case& c : cases) EXPECT_EQ(cjk_class_of(c.c), c.want) << std::hex << uint32_t(c.c);
}

}  // namespace
}  // namespace qv::text::locale_fallbacks_test
