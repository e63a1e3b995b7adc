// The shipped catalogues: they parse cleanly, hold the same texts, keep every placeholder and the
// trailing "…" of a dialog command, and give each plural entry as many forms as the language has.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "i18n/i18n.hpp"

namespace qv::i18n::catalogs_test {
namespace {

std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  static const std::regex re("\\{[a-z]+\\}");
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) out.insert(it->str());
  return out;
}

std::size_t category_count(const Language& l) {
  std::size_t most = 0;
  for (std::uint64_t n = 0; n < 200; ++n) most = std::max(most, l.plural(n) + 1);
  return most;
}

std::span<const Language> translated() { return languages().subspan(1); }

TEST(Catalogs, ParseCleanlyWithCrlfAndNoStrayCarriageReturns) {
  for (const Language& l : translated()) {
    const std::string_view text = catalog_text(l);
    ASSERT_FALSE(text.empty()) << l.code;
    EXPECT_TRUE(text.ends_with("\r\n")) << l.code;
    const ParsedCatalog parsed = parse_catalog(text);
    EXPECT_TRUE(parsed.problems.empty()) << l.code << ": " << parsed.problems.front();
    EXPECT_TRUE(parsed.catalog.context.empty()) << l.code;
    for (const auto& [source, translation] : parsed.catalog.plain) {
      EXPECT_FALSE(translation.ends_with('\r')) << l.code << " " << source;
      EXPECT_NE(translation.find_first_not_of(' '), std::string::npos) << l.code << " " << source;
    }
  }
}

TEST(Catalogs, SameTextsInEveryLanguage) {
  std::set<std::string> plain, plural;
  for (const Language& l : translated()) {
    const Catalog& c = catalog(l);
    for (const auto& [k, v] : c.plain) plain.insert(k);
    for (const auto& [k, v] : c.plural) plural.insert(k);
  }
  for (const Language& l : translated()) {
    const Catalog& c = catalog(l);
    for (const std::string& k : plain) EXPECT_TRUE(c.plain.contains(k)) << l.code << " lacks " << k;
    for (const std::string& k : plural) EXPECT_TRUE(c.plural.contains(k)) << l.code << " lacks " << k;
  }
}

TEST(Catalogs, PlaceholdersAndEllipsesKept) {
  for (const Language& l : translated()) {
    const Catalog& c = catalog(l);
    for (const auto& [source, translation] : c.plain) {
      EXPECT_EQ(placeholders(source), placeholders(translation)) << l.code << " " << source;
      EXPECT_EQ(source.ends_with("…"), translation.ends_with("…")) << l.code << " " << source << " -> " << translation;
    }
    for (const auto& [id, translation] : c.by_id) EXPECT_TRUE(placeholders(translation).empty()) << l.code << " " << id;
  }
}

TEST(Catalogs, PluralFormsPerLanguage) {
  for (const Language& l : translated()) {
    for (const auto& [source, forms] : catalog(l).plural) {
      const std::size_t bar = source.find('|');
      ASSERT_NE(bar, std::string::npos) << source;
      ASSERT_EQ(source.find('|', bar + 1), std::string::npos) << source;
      EXPECT_EQ(forms.size(), category_count(l)) << l.code << " " << source;
      const auto english = placeholders(source.substr(0, bar));
      EXPECT_EQ(english, placeholders(source.substr(bar + 1))) << source;
      for (const std::string& form : forms) EXPECT_EQ(placeholders(form), english) << l.code << " " << form;
    }
  }
}

}  // namespace
}  // namespace qv::i18n::catalogs_test
