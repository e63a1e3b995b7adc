// The interface languages and their translation catalogues. Every text the user interface shows is
// English in the code and translated when drawn: the English text is the key, and a text a catalogue
// does not know shows in English. Catalogues are compiled into the program and parsed once, on the
// first lookup of their language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::i18n {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
using FormsTable = std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>;

// The lookup tables of one catalogue text, keyed by exact text (case and white space count).
struct Catalog {
  TextTable plain;    // English source text -> translation
  TextTable context;  // context, U+0001, source -> translation (no lookup reads it)
  TextTable by_id;    // command id -> that command's menu label
  FormsTable plural;  // "one|other" English forms -> the language's forms by plural category
};

struct ParsedCatalog {
  Catalog catalog;
  std::vector<std::string> problems;  // one per skipped line
};

// Lines split at LF (a CR before it belongs to the line end); blank lines and lines starting with "#"
// are skipped; every other line is context TAB source TAB translation with source and translation not
// empty, each column unescaped (\n, \t, \\). The context picks the table: empty plain, "@id", "@plural"
// (forms split at "|"), anything else the context table. A later duplicate wins. Never fails.
ParsedCatalog parse_catalog(std::string_view text);

using PluralRule = std::size_t (*)(std::uint64_t n);

// One of the seven interface languages; `index` is its place in `languages()` and its identity.
struct Language {
  std::size_t index;
  std::string_view code;         // lower case: "en", "zh-hant"
  std::string_view native_name;  // shown where the language is picked
  PluralRule plural;
};

// English, Japanese, Simplified and Traditional Chinese, Spanish, Russian, Czech, in that order.
std::span<const Language> languages();
const Language& english();

// The language's tables, parsed from its compiled-in text on first use (safe across threads); English
// has empty tables.
const Catalog& catalog(const Language& language);
// The compiled-in catalogue text of a language; empty for English.
std::string_view catalog_text(const Language& language);

// The current language: English until `set_language`. One process-wide value the UI thread writes.
const Language& current_language();
void set_language(const Language& language);

// An English catalogue text kept in English where it is made (an error handed on, a notice's line) and
// translated where the window shows it, so that it follows a later change of language. It returns its
// argument: the name marks the text for the check that every catalogue holds it.
constexpr std::string_view deferred(std::string_view english) { return english; }

// One probe; an empty table answers nothing without hashing.
std::optional<std::string_view> catalog_lookup(const TextTable& table, std::string_view text);

// The current language's translation of `text`, or `text` itself. Borrowed: catalogues live for the
// whole run and `text` must outlive the result when it is not translated. Allocates nothing.
std::string_view tr(std::string_view text);

using FormatArg = std::pair<std::string_view, std::string_view>;
// `tr` of the template, then each "{name}" of it replaced by the value of the first pair of that name,
// in one pass: a value is never searched for placeholders again, so a layer named "{size}" stays as
// typed. A placeholder no pair names stays unchanged.
std::string tr_format(std::string_view templ, std::span<const FormatArg> args);
std::string tr_format(std::string_view templ, std::initializer_list<FormatArg> args);
// The same into `out`, replacing what it held and keeping its storage, so a text drawn every frame is
// made without allocating once `out` has grown to it. Returns `out`'s text.
std::string_view tr_format_into(std::string& out, std::string_view templ, std::span<const FormatArg> args);
std::string_view tr_format_into(std::string& out, std::string_view templ,
                                std::initializer_list<FormatArg> args);

// The form of `language` for count n of the English forms `one` and `other` (its last form for higher
// categories; English's rule when the catalogue has no entry), with "{n}" replaced by n in decimal.
std::string tr_plural(const Language& language, std::uint64_t n, std::string_view one, std::string_view other);

// A menu label: the catalogue's entry for the command id when it has one, else `tr` of the label.
std::string_view tr_id(const Language& language, std::string_view id, std::string_view label);

// The language whose code equals `code` ignoring ASCII case ("JA"); nothing for "ja-JP" or "".
const Language* language_from_code(std::string_view code);
// The language of an operating-system locale name ("ja_JP.UTF-8", "zh-Hant-HK", "C"), or nothing.
const Language* detect_language(std::string_view locale);

// The automatic choice from the variables LC_ALL, LC_MESSAGES and LANG in this order (each set, valid
// UTF-8, not empty and naming a language), then the system locale name, then English. `env` answers
// a variable's value.
const Language& choose_default_language(
    const std::function<std::optional<std::string>(const char*)>& env,
    std::optional<std::string_view> system_locale);
// `choose_default_language` of this process's environment, computed once and kept for the run.
const Language& default_language();
// The language the preference `interface.language` selects: its code when it names one, otherwise
// ("auto", empty, unknown) `default_language`.
const Language& language_for_preference(std::string_view value);

}  // namespace qv::i18n
