// The shipped catalogues: they parse cleanly, hold the same texts, keep every placeholder and the
// trailing "…" of a dialog command, and give each plural entry as many forms as the language has; and
// every text the program's sources hand to `tr`, `tr_format`, `phrase` or `deferred` as a literal, and the
// English forms of every counted one, has an entry in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "base/messages.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"

namespace qv::i18n::catalogs_test {
namespace {

std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  static const std::regex re("\\{[a-z]+\\}");
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    out.insert(it->str());
  return out;
}

std::size_t category_count(const Language& l) {
  std::size_t most = 0;
  for (std::uint64_t n = 0; n < 200; ++n) most = std::max(most, l.plural(n) + 1);
  return most;
}

std::span<const Language> translated() {
  return languages().subspan(1);
}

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
      EXPECT_EQ(source.ends_with("…"), translation.ends_with("…"))
          << l.code << " " << source << " -> " << translation;
    }
    for (const auto& [id, translation] : c.by_id)
      EXPECT_TRUE(placeholders(translation).empty()) << l.code << " " << id;
  }
}

// The messages composed below the interface are shown through their templates: each catalogue holds
// every template with the same placeholders, or the names a message carries would be lost (the
// display then keeps the English words). The check itself catches a translation that drops or renames
// one.
TEST(Catalogs, EveryMessageTemplateIsTranslatedWithItsPlaceholders) {
  const ParsedCatalog wrong = parse_catalog(
      "\tlayer \"{name}\" is locked\tla capa está bloqueada\r\n"
      "\tunknown file format: {name}\tformato de archivo desconocido: {nombre}\r\n"
      "\tunsupported: {reason}\tno compatible: {reason}\r\n");
  ASSERT_EQ(wrong.catalog.plain.size(), 3u);
  for (const auto& [source, translation] : wrong.catalog.plain)
    EXPECT_EQ(same_placeholders(source, translation), source == "unsupported: {reason}") << source;
  ASSERT_GE(base::message_templates().size(), 10u);
  for (const Language& l : translated()) {
    const Catalog& c = catalog(l);
    for (const std::string_view templ : base::message_templates()) {
      const auto found = c.plain.find(templ);
      ASSERT_NE(found, c.plain.end()) << l.code << " lacks \"" << templ << "\"";
      EXPECT_TRUE(same_placeholders(templ, found->second)) << l.code << " " << templ;
      EXPECT_EQ(placeholders(templ), placeholders(found->second)) << l.code << " " << templ;
    }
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

// The UTF-8 bytes of one code point.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool hex_digit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
std::uint32_t hex_value(char c) {
  return c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// The literal at `i` in `source` (adjacent literals joined, the escapes the sources use decoded: \xNN, \uNNNN,
// \n, \t, \", \\), with `i` moved past it; nothing when no literal starts there.
std::optional<std::string> literal_at(const std::string& source, size_t& i) {
  std::string text;
  bool literal = false;
  for (;;) {
    while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i;
    if (i >= source.size() || source[i] != '"') break;
    literal = true;
    for (++i; i < source.size() && source[i] != '"'; ++i) {
      if (source[i] != '\\' || i + 1 >= source.size()) {
        text += source[i];
        continue;
      }
      const char e = source[++i];
      if (e == 'x') {
        std::uint32_t v = 0;
        while (i + 1 < source.size() && hex_digit(source[i + 1])) v = v * 16 + hex_value(source[++i]);
        text += static_cast<char>(v);
      } else if (e == 'u' && i + 4 < source.size()) {
        append_utf8(text, static_cast<std::uint32_t>(std::stoul(source.substr(i + 1, 4), nullptr, 16)));
        i += 4;
      } else {
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
    }
    ++i;
  }
  if (!literal) return std::nullopt;
  return text;
}

bool ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a text holds words besides its placeholders: "{said}{more}" only joins texts made elsewhere.
bool has_words(const std::string& text) {
  static const std::regex placeholder("\\{[a-z_]+\\}");
  const std::string rest = std::regex_replace(text, placeholder, "");
  return std::any_of(rest.begin(), rest.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The literal texts in `source` passed first to `tr(`, `tr_format(`, `phrase(` or `deferred(` (second to
// `tr_format_into(`), or to the options bar's `option_label(` and `palette_button(`, which translate their
// captions. A call whose first argument is not a literal is not a text of its own and is skipped, as is one
// that only joins placeholders.
std::vector<std::string> literal_texts(const std::string& source) {
  std::vector<std::string> out;
  for (std::string_view name :
       {"tr(", "tr_format(", "tr_format_into(", "phrase(", "deferred(", "option_label(", "palette_button("}) {
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
      if (at > 0 && ident(source[at - 1])) continue;
      size_t i = at + name.size();
      // `tr_format_into`'s text follows the string it writes into.
      if (name == "tr_format_into(") i = std::min(source.find(',', i), source.size() - 1) + 1;
      std::optional<std::string> text = literal_at(source, i);
      if (text && has_words(*text)) out.push_back(std::move(*text));
    }
  }
  return out;
}

// The English forms "one|other" of every `plural_phrase(n, "one", "other", …)` and
// `tr_plural(language, n, "one", "other")` whose forms are literals.
std::vector<std::string> plural_literals(const std::string& source) {
  std::vector<std::string> out;
  for (std::string_view name : {"plural_phrase(", "tr_plural("}) {
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
      if (at > 0 && ident(source[at - 1])) continue;
      size_t i = at + name.size();
      for (int skipped = name == "tr_plural(" ? 2 : 1; skipped > 0 && i < source.size(); --skipped)
        i = std::min(source.find(',', i), source.size() - 1) + 1;
      std::optional<std::string> one = literal_at(source, i);
      while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i;
      if (!one || i >= source.size() || source[i] != ',') continue;
      ++i;
      if (std::optional<std::string> other = literal_at(source, i)) out.push_back(*one + "|" + *other);
    }
  }
  return out;
}

TEST(Catalogs, LiteralTextsAreInEveryCatalogue) {
  // The reader itself: joined literals, escapes, and names that only end in "tr(" or "phrase(".
  const std::string sample =
      "i18n::tr(\"\\xe2\\x80\\xa6\" \"and {count} more\"); attr(\"x\"); tr(name); "
      "tr_format(\"Doc: {w} \\u00d7 {h}\", {}); name_phrase(\"a.png\"); phrase(\"Reset {tool}\", {}); "
      "deferred(\"Feature {n}\"); phrase(\"{said}{more}\"); plural_phrase(n, \"{n} file\", \"{n} files\", {}); "
      "tr_plural(current_language(), 2, \"{n} layer\",\n \"{n} layers\"); plural_phrase(n, one, other)";
  EXPECT_EQ(literal_texts(sample), (std::vector<std::string>{"\u2026and {count} more", "Doc: {w} \u00d7 {h}",
                                                             "Reset {tool}", "Feature {n}"}));
  EXPECT_EQ(plural_literals(sample), (std::vector<std::string>{"{n} file|{n} files", "{n} layer|{n} layers"}));

  std::map<std::string, std::string> where, plural_where;
  const std::filesystem::path src = std::filesystem::path(QV_SOURCE_DIR) / "src";
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string file = entry.path().lexically_relative(src).string();
    for (std::string& text : literal_texts(buffer.str())) where.emplace(std::move(text), file);
    for (std::string& forms : plural_literals(buffer.str())) plural_where.emplace(std::move(forms), file);
  }
  EXPECT_GT(where.size(), 300u) << "the reader found the sources' texts";
  EXPECT_GT(plural_where.size(), 5u) << "the reader found the sources' plural forms";
  EXPECT_TRUE(where.contains("\u2026and {count} more"));
  for (const Language& l : translated()) {
    const Catalog& c = catalog(l);
    for (const auto& [text, file] : where)
      EXPECT_TRUE(c.plain.contains(text)) << l.code << " lacks \"" << text << "\" (" << file << ")";
    for (const auto& [forms, file] : plural_where)
      EXPECT_TRUE(c.plural.contains(forms)) << l.code << " lacks the plural \"" << forms << "\" (" << file << ")";
  }
}

}  // namespace
}  // namespace qv::i18n::catalogs_test
