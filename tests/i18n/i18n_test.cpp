// Catalogue parsing, lookups, plural rules and the choice of language.
#include "i18n/i18n.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/messages.hpp"
#include "i18n/messages.hpp"

namespace qv::i18n::i18n_test {
namespace {

const Language& lang(std::string_view code) { return *language_from_code(code); }

TEST(ParseCatalog, TablesEscapesAndSkippedLines) {
  const std::string text =
      "# comment\r\n"
      "\r\n"
      "   \t \r\n"
      "\tOpen\tÖffnen\r\n"
      "  #\tHash\tnot a comment\r\n"
      "@id\tedit.purge.undo\tUndo history\r\n"
      "@plural\t{n} item|{n} items\ta|b|c\r\n"
      "menu\tFile\tcontextual\r\n"
      "\tTwo\\nlines\tx\\ty\\\\z\\q\\\r\n"
      "\tfour\tcolumns\there\r\n"
      "\t\tempty source\r\n"
      "\tempty translation\t\r\n"
      "only one column\r\n"
      "\tOpen\tlater wins\r\n"
      "\tlast\tno line end\r";
  const ParsedCatalog parsed = parse_catalog(text);
  const Catalog& c = parsed.catalog;
  EXPECT_EQ(c.plain.at("Open"), "later wins");
  EXPECT_EQ(c.context.at("  #\x01Hash"), "not a comment");
  EXPECT_EQ(c.by_id.at("edit.purge.undo"), "Undo history");
  EXPECT_EQ(c.plural.at("{n} item|{n} items"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.context.at("menu\x01" "File"), "contextual");
  EXPECT_EQ(c.plain.at("Two\nlines"), "x\ty\\z\\q\\");
  EXPECT_EQ(c.plain.at("last"), "no line end");
  EXPECT_EQ(c.plain.size(), 3u);
  EXPECT_EQ(parsed.problems, (std::vector<std::string>{
                                 "line 10: expected `context<TAB>source<TAB>translation`",
                                 "line 11: expected `context<TAB>source<TAB>translation`",
                                 "line 12: expected `context<TAB>source<TAB>translation`",
                                 "line 13: expected `context<TAB>source<TAB>translation`",
                             }));
  // LF and CRLF give the same tables.
  std::string lf = text;
  std::erase(lf, '\r');
  const Catalog& l = parse_catalog(lf).catalog;
  EXPECT_EQ(l.plain, c.plain);
  EXPECT_EQ(l.by_id, c.by_id);
  EXPECT_EQ(l.plural, c.plural);
}

TEST(PluralRules, Table) {
  struct Case {
    std::string_view code;
    std::uint64_t n;
    std::size_t category;
  };
  const Case cases[] = {
      {"en", 1, 0}, {"en", 0, 1},   {"en", 2, 1},   {"es", 0, 1},   {"ja", 5, 0},   {"ru", 1, 0},
      {"ru", 21, 0}, {"ru", 101, 0}, {"ru", 2, 1},  {"ru", 22, 1},  {"ru", 34, 1},  {"ru", 0, 2},
      {"ru", 5, 2}, {"ru", 11, 2},  {"ru", 12, 2},  {"ru", 14, 2},  {"ru", 111, 2}, {"ru", 112, 2},
      {"cs", 1, 0}, {"cs", 4, 1},   {"cs", 0, 2},   {"cs", 5, 2},   {"cs", 22, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(lang(c.code).plural(c.n), c.category) << c.code << " " << c.n;
}

TEST(Lookups, EnglishPassesThroughAndPluralsFallBack) {
  set_language(english());
  const std::string_view text = "Not in any catalogue";
  EXPECT_EQ(tr(text).data(), text.data());
  EXPECT_EQ(tr_plural(english(), 0, "{n} item", "{n} items"), "0 items");
  EXPECT_EQ(tr_plural(english(), 1, "{n} item", "{n} items"), "1 item");
  EXPECT_EQ(tr_id(english(), "file.open", "Open…"), "Open…");
  // A missing entry uses the English rule in any language.
  EXPECT_EQ(tr_plural(lang("ru"), 1, "{n} thing nobody wrote", "{n} things"), "1 thing nobody wrote");
  EXPECT_EQ(tr_plural(lang("ru"), 18446744073709551615ull, "{n} x", "{n} xs"), "18446744073709551615 xs");
}

TEST(Lookups, ShippedPluralsAndIds) {
  // Russian picks one, few and many; Czech "other" for 0 and 5; Spanish 0 is plural.
  const Language& ru = lang("ru");
  const std::string one = tr_plural(ru, 1, "{n} layer", "{n} layers");
  EXPECT_EQ(tr_plural(ru, 21, "{n} layer", "{n} layers"), std::string("21") + one.substr(1));
  const std::string few = tr_plural(ru, 2, "{n} layer", "{n} layers");
  const std::string many = tr_plural(ru, 5, "{n} layer", "{n} layers");
  EXPECT_NE(one.substr(1), few.substr(1));
  EXPECT_NE(few.substr(1), many.substr(1));
  for (std::uint64_t n : {11, 12, 111})
    EXPECT_EQ(tr_plural(ru, n, "{n} layer", "{n} layers"), std::to_string(n) + many.substr(1));
  const Language& cs = lang("cs");
  EXPECT_EQ(tr_plural(cs, 0, "{n} layer", "{n} layers").substr(1), tr_plural(cs, 5, "{n} layer", "{n} layers").substr(1));
  EXPECT_EQ(tr_plural(lang("es"), 0, "{n} layer", "{n} layers"), "0 capas");
  EXPECT_EQ(tr_plural(lang("ja"), 3, "{n} layer", "{n} layers"), "3 個のレイヤー");

  // An "@id" entry wins over the label's plain translation; other ids use the plain one.
  const Language& es = lang("es");
  const std::string_view purge = tr_id(es, "edit.purge.undo", "Undo");
  const std::string_view plain = tr_id(es, "edit.undo", "Undo");
  EXPECT_EQ(plain, "Deshacer");
  EXPECT_NE(purge, plain);
}

// The lookup index answers exactly what the tables hold, for keys of every length class the
// comparison treats apart (under 4, 4 to 7, 8 to 16 and longer bytes): each key finds its own
// translation, and a key with one byte changed at its start or end, or one byte shorter, finds only
// what the table has under that text.
TEST(Lookups, IndexAgreesWithTheTables) {
  for (const Language& l : languages()) {
    const Catalog& c = catalog(l);
    set_language(l);
    for (const auto& [key, value] : c.plain) {
      EXPECT_EQ(tr(key), value) << l.code << ": " << key;
      std::string first = key, last = key;
      first.front() ^= 0x20;
      last.back() ^= 0x01;
      for (const std::string& other : {first, last, key.substr(0, key.size() - 1), key + " "}) {
        const auto it = c.plain.find(other);
        const auto dotted = c.plain.find(other + "…");
        std::string expected = other;
        if (it != c.plain.end()) expected = it->second;
        else if (dotted != c.plain.end() && dotted->second.ends_with("…"))
          expected = dotted->second.substr(0, dotted->second.size() - std::string_view("…").size());
        EXPECT_EQ(tr(other), expected) << l.code << ": " << other;
      }
    }
    for (const auto& [id, label] : c.by_id) EXPECT_EQ(tr_id(l, id, "no such label"), label) << l.code << ": " << id;
  }
  set_language(english());
}

// A History step and a "done" line name a command as its menu row does less the "…" ("Duplicate Layer"
// for "Duplicate Layer…"): such a text reads as the row's translation less its "…", while a text the
// catalogue has in its own right keeps its own translation.
TEST(Lookups, ATextLessItsEllipsisReadsAsTheRowsTranslation) {
  for (const Language& l : languages()) {
    if (l.index == 0) continue;
    const Catalog& c = catalog(l);
    ASSERT_TRUE(c.plain.contains("Duplicate Layer…")) << l.code;
    ASSERT_FALSE(c.plain.contains("Duplicate Layer")) << l.code;
    set_language(l);
    std::string row(tr("Duplicate Layer…"));
    ASSERT_TRUE(row.ends_with("…")) << l.code;
    row.resize(row.size() - std::string_view("…").size());
    EXPECT_EQ(tr("Duplicate Layer"), row) << l.code;
    EXPECT_NE(tr("Duplicate Layer"), "Duplicate Layer") << l.code;
    // "New…" and "New" are both in the catalogue: each keeps its own.
    if (c.plain.contains("New")) {
      EXPECT_EQ(tr("New"), c.plain.at("New")) << l.code;
    }
    // A text with no row of that name stays as it is.
    EXPECT_EQ(tr("Duplicate Layer Twice"), "Duplicate Layer Twice") << l.code;
  }
  set_language(english());
}

TEST(Lookups, PluralEntryWithFewerFormsUsesItsLast) {
  // Built by hand: a Czech-style entry with two forms for a count in category 2.
  const Catalog c = parse_catalog("@plural\t{n} a|{n} b\tjedna|dvě\n").catalog;
  const auto& forms = c.plural.at("{n} a|{n} b");
  EXPECT_EQ(forms[std::min(lang("cs").plural(5), forms.size() - 1)], "dvě");
}

TEST(TrFormat, OnePassAndUnknownPlaceholders) {
  set_language(english());
  // A value is not searched again: a layer named "{size}" stays as typed.
  EXPECT_EQ(tr_format("{name}", {{"name", "{size}"}, {"size", "3"}}), "{size}");
  EXPECT_EQ(tr_format("Scratch: {size} of {total}", {{"size", "2 GB"}}), "Scratch: 2 GB of {total}");
  EXPECT_EQ(tr_format("{w}×{h} {w}", {{"w", "10"}, {"h", "20"}, {"w", "99"}}), "10×20 10");
  EXPECT_EQ(tr_format("{{n}} {n", {{"n", "5"}}), "{5} {n");
  set_language(lang("es"));
  EXPECT_EQ(tr_format("Opened {name}", {{"name", "a.png"}}), "Abierto a.png");
  // Into a string kept from call to call: its text is replaced and its storage kept.
  std::string out = "a longer text that was there before, long enough to be on the heap";
  const char* storage = out.data();
  EXPECT_EQ(tr_format_into(out, "Opened {name}", {{"name", "b.png"}}), "Abierto b.png");
  EXPECT_EQ(out, "Abierto b.png");
  EXPECT_EQ(out.data(), storage) << "the text was written in the storage it had";
  set_language(english());
}

// Messages composed below the interface are recognised by their templates when shown: the words read
// in the language, names and numbers stay as they were inserted (a name that looks like a placeholder
// or holds the template's own words included), a message inside a message reads translated in its
// turn, and a text no template or entry knows stays as it is.
TEST(TrMessage, TemplatesReadTranslatedWithTheirValuesKept) {
  using base::compose;
  namespace msg = base::msg;
  const std::string locked = compose(msg::kRequestLayerLocked, {{"name", "背景 {size} Ébauche"}});
  const std::string tricky = compose(msg::kLayerLocked, {{"name", "a\" is locked"}});
  const std::string nested =
      compose(msg::kInvalidParams,
              {{"id", "image.canvasSize"},
               {"error", compose(msg::kUnsupportedFile,
                                 {{"reason", compose(msg::kNotEnoughMemoryForImage, {{"size", "512"}})}})}});
  const std::string memory =
      compose(msg::kNeedsMemory, {{"what", "Free Transform"}, {"size", "3.2 GB"}, {"available", "1.5 GB"}});
  const std::string kind = compose(msg::kNotPixelLayer, {{"what", "Shape"}});
  const std::string unknown = "the disk said no: E42";
  struct Case {
    const char* language;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"en", locked, "Could not complete your request because the layer \"背景 {size} Ébauche\" is locked"},
      {"en", nested, nested},
      {"ja", locked, "レイヤー「背景 {size} Ébauche」がロックされているため、要求を完了できませんでした"},
      {"ru", locked, "Не удалось выполнить запрос: слой «背景 {size} Ébauche» заблокирован"},
      {"ja", tricky, "レイヤー「a\" is locked」はロックされています"},
      {"ru", tricky, "слой «a\" is locked» заблокирован"},
      {"ja", nested,
       "`image.canvasSize` のパラメーターが無効です: サポートされていません: 512 MB "
       "の画像に必要なメモリが足りません"},
      {"ru", nested,
       "недопустимые параметры для `image.canvasSize`: не поддерживается: недостаточно памяти для "
       "изображения размером 512 МБ"},
      {"ja", memory, "自由変形 には約 3.2 GB のメモリが必要ですが、使用できるのは 1.5 GB だけです"},
      {"ru", memory, "Свободное трансформирование: нужно около 3.2 GB памяти, а доступно только 1.5 GB"},
      {"ja", kind, "作業中のレイヤーはシェイプレイヤーで、ピクセルレイヤーではありません"},
      {"ru", kind, "активный слой — слой типа «Фигура», а не пиксельный слой"},
      {"ja", "nothing to undo", "取り消す操作がありません"},
      {"ja", unknown, unknown},
      {"ru", unknown, unknown},
      {"ja", "unknown command ``", "unknown command ``"},  // an empty value is no value
  };
  for (const Case& c : cases) {
    set_language(lang(c.language));
    EXPECT_EQ(tr_message(c.text), c.shown) << c.language << ": " << c.text;
  }
  // The kept form follows the message and the language.
  ShownMessage shown;
  set_language(lang("ja"));
  EXPECT_EQ(shown(kind), "作業中のレイヤーはシェイプレイヤーで、ピクセルレイヤーではありません");
  EXPECT_EQ(shown(unknown), unknown);
  set_language(lang("ru"));
  EXPECT_EQ(shown(unknown), unknown);
  EXPECT_EQ(shown(kind), "активный слой — слой типа «Фигура», а не пиксельный слой");
  set_language(english());
  EXPECT_EQ(shown(kind), kind);
}

TEST(TrMessage, SamePlaceholders) {
  EXPECT_TRUE(same_placeholders("layer \"{name}\" is locked", "слой «{name}» заблокирован"));
  EXPECT_TRUE(same_placeholders("{a} {b} {a}", "{b}{a}{a}"));
  EXPECT_FALSE(same_placeholders("layer \"{name}\" is locked", "слой заблокирован"));
  EXPECT_FALSE(same_placeholders("{what} needs {size}", "{what} needs {size} {size}"));
  EXPECT_FALSE(same_placeholders("Couldn't open {name}", "{nombre} no se pudo abrir"));
}

TEST(Languages, CodesAndLocales) {
  EXPECT_EQ(language_from_code("JA"), &lang("ja"));
  EXPECT_EQ(language_from_code("ZH-HANS"), &lang("zh-hans"));
  EXPECT_EQ(language_from_code("ja-JP"), nullptr);
  EXPECT_EQ(language_from_code(""), nullptr);
  struct Case {
    std::string_view locale, code;  // "" for nothing
  };
  const Case cases[] = {
      {"C", "en"},          {"C.UTF-8", "en"},      {"POSIX", "en"},       {"en_US", "en"},
      {"ja_JP.UTF-8", "ja"}, {"JA_jp", "ja"},       {"zh_TW.UTF-8", "zh-hant"}, {"zh-Hant-HK", "zh-hant"},
      {"zh_HK", "zh-hant"}, {"zh_SG", "zh-hans"},   {"zh_CN", "zh-hans"},   {"zh", "zh-hans"},
      {"zh-Hans-TW", "zh-hans"}, {"pt_BR", ""},     {"ru_RU@euro", "ru"},   {"cs_CZ.ISO-8859-2", "cs"},
      {"", ""},             {"es-419", "es"},
  };
  for (const Case& c : cases) {
    const Language* l = detect_language(c.locale);
    EXPECT_EQ(l ? l->code : "", c.code) << c.locale;
  }
}

TEST(Languages, DefaultFromVariablesThenSystem) {
  using Env = std::map<std::string, std::string>;
  const auto choose = [](Env env, std::optional<std::string_view> system) {
    return choose_default_language(
               [&](const char* name) -> std::optional<std::string> {
                 auto it = env.find(name);
                 return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
               },
               system)
        .code;
  };
  EXPECT_EQ(choose({{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "ja_JP"}}, {}), "ru");
  EXPECT_EQ(choose({{"LC_ALL", ""}, {"LANG", "cs_CZ"}}, {}), "cs");
  EXPECT_EQ(choose({{"LC_ALL", "\xff\xfe"}, {"LANG", "pt_BR"}}, "es_ES"), "es");
  EXPECT_EQ(choose({{"LANG", "C.UTF-8"}}, "ja_JP"), "en");  // C is a choice, not a miss
  EXPECT_EQ(choose({}, std::nullopt), "en");
  // The preference names a code or falls back to the detected default.
  for (std::string_view value : {"auto", "", "de"}) EXPECT_EQ(&language_for_preference(value), &default_language());
  EXPECT_EQ(&language_for_preference("ZH-HANS"), &lang("zh-hans"));
}

TEST(Languages, SetLanguageByCode) {
  set_language(lang("cs"));
  EXPECT_EQ(current_language().code, "cs");
  set_language(Language{3, "xx", "", nullptr});
  EXPECT_EQ(current_language().code, "en");
}

}  // namespace
}  // namespace qv::i18n::i18n_test
