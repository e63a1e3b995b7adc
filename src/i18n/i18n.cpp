// Catalogue parsing, lookups, plural rules and the choice of language.
#include "i18n/i18n.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "i18n/catalog_data.hpp"

namespace qv::i18n {

namespace {

std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }
std::size_t plural_single(std::uint64_t) { return 0; }
std::size_t plural_russian(std::uint64_t n) {
  const std::uint64_t m10 = n % 10, m100 = n % 100;
  const bool teen = m100 >= 11 && m100 <= 19;
  if (m10 == 1 && !teen) return 0;
  if (m10 >= 2 && m10 <= 4 && !teen) return 1;
  return 2;
}
std::size_t plural_czech(std::uint64_t n) {
  if (n == 1) return 0;
  if (n >= 2 && n <= 4) return 1;
  return 2;
}

constexpr std::array<Language, 7> kLanguages{{
    {0, "en", "English", plural_one_other},
    {1, "ja", "日本語", plural_single},
    {2, "zh-hans", "简体中文", plural_single},
    {3, "zh-hant", "繁體中文", plural_single},
    {4, "es", "Español", plural_one_other},
    {5, "ru", "Русский", plural_russian},
    {6, "cs", "Čeština", plural_czech},
}};

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The bytes of a text of at most eight bytes as one word, reading none past its end: two overlapping
// halves from four bytes up, the first, middle and last byte below. Not a packing of the text, but a
// function of it and its length, which is all a hash needs.
std::uint64_t short_word(const char* p, std::size_t n) {
  if (n >= 4) return load4(p) | std::uint64_t{load4(p + n - 4)} << 32;
  if (n == 0) return 0;
  return std::uint64_t{static_cast<unsigned char>(p[0])} | std::uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8 |
         std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
}

// A hash of a short text eight bytes at a time, the last word overlapping the one before it, so a
// text of up to sixteen bytes costs two loads and two multiplications; catalogue keys are mostly under
// thirty bytes. Used within one run only, so its values are free to change.
std::uint64_t text_hash(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  if (n <= 8) {
    h = (h ^ short_word(p, n)) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    h = (h ^ load8(p + i)) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  h = (h ^ load8(p + n - 8)) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

// Equal texts of the same length `n`: up to sixteen bytes in two overlapping word compares, longer
// ones by memcmp.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  if (n >= 4 && n < 8) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  return std::memcmp(a, b, n) == 0;
}

// The lookup side of a language's plain and id tables: open addressing over a power-of-two array of
// 32-byte entries pointing into the tables, so a hit is one hash, one entry read and one comparison of
// the bytes, and a miss stops at the first empty slot (an empty key: catalogue keys never are).
class FlatIndex {
 public:
  void build(const TextTable& table) {
    std::size_t capacity = 16;
    while (capacity < table.size() * 2) capacity *= 2;
    slots_.assign(capacity, Entry{});
    mask_ = capacity - 1;
    for (const auto& [key, value] : table) {
      if (key.empty() || key.size() > UINT32_MAX || value.size() > UINT32_MAX) continue;
      const std::uint64_t h = text_hash(key);
      std::size_t i = h & mask_;
      while (slots_[i].key_size) i = (i + 1) & mask_;
      slots_[i] = {h, key.data(), value.data(), static_cast<std::uint32_t>(key.size()),
                   static_cast<std::uint32_t>(value.size())};
    }
  }
  std::optional<std::string_view> find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t h = text_hash(text);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Entry& e = slots_[i];
      if (!e.key_size) return std::nullopt;
      if (e.hash == h && e.key_size == text.size() && same_bytes(e.key, text.data(), text.size()))
        return std::string_view(e.value, e.value_size);
    }
  }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    const char* key = nullptr;
    const char* value = nullptr;
    std::uint32_t key_size = 0;  // 0: an empty slot
    std::uint32_t value_size = 0;
  };
  static_assert(sizeof(Entry) == 32);
  std::vector<Entry> slots_;
  std::size_t mask_ = 0;
};

// A language's tables, built once on first use; `ready` lets every later lookup skip the lock.
struct Slot {
  std::once_flag once;
  std::atomic<bool> ready{false};
  Catalog catalog;
  // The plain texts looked up: the catalogue's, and for each of its texts ending in "…" the same text
  // without it, where the catalogue has no entry of its own. A command's menu row reads "Duplicate
  // Layer…" while its History step and its "done" line say "Duplicate Layer": one translation serves both.
  TextTable plain_texts;
  FlatIndex plain, by_id;
};

TextTable plain_texts_of(const TextTable& plain) {
  static constexpr std::string_view kEllipsis = "…";
  TextTable out = plain;
  for (const auto& [key, value] : plain)
    if (key.size() > kEllipsis.size() && key.ends_with(kEllipsis) && value.ends_with(kEllipsis))
      out.try_emplace(key.substr(0, key.size() - kEllipsis.size()), value.substr(0, value.size() - kEllipsis.size()));
  return out;
}
std::array<Slot, kLanguages.size()> g_slots;

Slot& built_slot(const Language& language) {
  Slot& slot = g_slots[language.index];
  if (!slot.ready.load(std::memory_order_acquire))
    std::call_once(slot.once, [&] {
      slot.catalog = std::move(parse_catalog(embedded_catalog(language.code)).catalog);
      slot.plain_texts = plain_texts_of(slot.catalog.plain);
      slot.plain.build(slot.plain_texts);
      slot.by_id.build(slot.catalog.by_id);
      slot.ready.store(true, std::memory_order_release);
    });
  return slot;
}
std::atomic<std::size_t> g_current{0};

std::string unescape(std::string_view column) {
  std::string out;
  out.reserve(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    const char c = column[i];
    if (c != '\\' || i + 1 == column.size()) {
      out += c;
      continue;
    }
    const char next = column[i + 1];
    if (next == 'n') out += '\n';
    else if (next == 't') out += '\t';
    else if (next == '\\') out += '\\';
    else {
      out += c;
      out += next;
    }
    ++i;
  }
  return out;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\v\f\r") == std::string_view::npos;
}

void put(TextTable& table, std::string key, std::string value) { table.insert_or_assign(std::move(key), std::move(value)); }

std::vector<std::string> split_forms(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t bar = text.find('|');
    out.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return out;
    text.remove_prefix(bar + 1);
  }
}

void replace_count(std::string& text, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const std::string_view value(digits, static_cast<std::size_t>(end - digits));
  for (std::size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + value.size()))
    text.replace(at, 3, value);
}

}  // namespace

ParsedCatalog parse_catalog(std::string_view text) {
  ParsedCatalog out;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || blank(line)) continue;
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    const bool three = t2 != std::string_view::npos && line.find('\t', t2 + 1) == std::string_view::npos;
    if (!three || t2 == t1 + 1 || t2 + 1 == line.size()) {
      out.problems.push_back("line " + std::to_string(number) +
                             ": expected `context<TAB>source<TAB>translation`");
      continue;
    }
    const std::string_view context = line.substr(0, t1);
    std::string source = unescape(line.substr(t1 + 1, t2 - t1 - 1));
    std::string translation = unescape(line.substr(t2 + 1));
    Catalog& c = out.catalog;
    if (context.empty()) put(c.plain, std::move(source), std::move(translation));
    else if (context == "@id") put(c.by_id, std::move(source), std::move(translation));
    else if (context == "@plural") c.plural.insert_or_assign(std::move(source), split_forms(translation));
    else put(c.context, unescape(context) + '\x01' + source, std::move(translation));
  }
  return out;
}

std::span<const Language> languages() { return kLanguages; }
const Language& english() { return kLanguages[0]; }

std::string_view catalog_text(const Language& language) { return embedded_catalog(language.code); }

const Catalog& catalog(const Language& language) { return built_slot(language).catalog; }

const Language& current_language() { return kLanguages[g_current.load(std::memory_order_relaxed)]; }

void set_language(const Language& language) {
  std::size_t index = 0;
  for (const Language& l : kLanguages)
    if (l.code == language.code) index = l.index;
  g_current.store(index, std::memory_order_relaxed);
}

std::optional<std::string_view> catalog_lookup(const TextTable& table, std::string_view text) {
  if (table.empty()) return std::nullopt;
  const auto it = table.find(text);
  if (it == table.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view tr(std::string_view text) {
  const Language& language = current_language();
  if (language.index == 0) return text;
  return built_slot(language).plain.find(text).value_or(text);
}

std::string tr_format(std::string_view templ, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(tr(templ).size() + 16);
  tr_format_into(out, templ, args);
  return out;
}

std::string_view tr_format_into(std::string& out, std::string_view templ, std::span<const FormatArg> args) {
  base::compose_into(out, tr(templ), args);
  return out;
}

std::string_view tr_format_into(std::string& out, std::string_view templ,
                                std::initializer_list<FormatArg> args) {
  return tr_format_into(out, templ, std::span<const FormatArg>(args.begin(), args.size()));
}

std::string tr_format(std::string_view templ, std::initializer_list<FormatArg> args) {
  return tr_format(templ, std::span<const FormatArg>(args.begin(), args.size()));
}

std::string tr_plural(const Language& language, std::uint64_t n, std::string_view one, std::string_view other) {
  std::string key;
  key.reserve(one.size() + other.size() + 1);
  key.append(one).append(1, '|').append(other);
  const FormsTable& table = catalog(language).plural;
  std::string out;
  if (const auto it = table.empty() ? table.end() : table.find(key); it != table.end() && !it->second.empty())
    out = it->second[std::min(language.plural(n), it->second.size() - 1)];
  else
    out = std::string(n == 1 ? one : other);
  replace_count(out, n);
  return out;
}

std::string_view tr_id(const Language& language, std::string_view id, std::string_view label) {
  const Slot& slot = built_slot(language);
  if (auto t = slot.by_id.find(id)) return *t;
  return slot.plain.find(label).value_or(label);
}

const Language* language_from_code(std::string_view code) {
  for (const Language& l : kLanguages)
    if (base::ascii_iequal(l.code, code)) return &l;
  return nullptr;
}

const Language* detect_language(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of("@."));
  std::string name = base::ascii_lower(locale);
  std::replace(name.begin(), name.end(), '_', '-');
  std::vector<std::string_view> subtags;
  for (std::string_view rest = name;;) {
    const std::size_t dash = rest.find('-');
    subtags.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  std::vector<std::string> candidates;
  for (std::size_t k = subtags.size(); k >= 1; --k) {
    std::string c(subtags[0]);
    for (std::size_t j = 1; j < k; ++j) c.append(1, '-').append(subtags[j]);
    candidates.push_back(std::move(c));
  }
  const auto has = [&](std::initializer_list<std::string_view> any) {
    for (std::string_view s : subtags)
      for (std::string_view a : any)
        if (s == a) return true;
    return false;
  };
  if (subtags[0] == "zh" && !has({"hans", "hant"}))
    candidates.insert(candidates.end() - 1, has({"tw", "hk", "mo"}) ? "zh-hant" : "zh-hans");
  if (candidates[0] == "c" || candidates[0] == "posix") return &english();
  for (const std::string& c : candidates)
    if (const Language* l = language_from_code(c)) return l;
  return nullptr;
}

const Language& choose_default_language(const std::function<std::optional<std::string>(const char*)>& env,
                                        std::optional<std::string_view> system_locale) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = env(name);
    if (!value || value->empty() || !base::is_valid_utf8(*value)) continue;
    if (const Language* l = detect_language(*value)) return *l;
  }
  if (system_locale)
    if (const Language* l = detect_language(*system_locale)) return *l;
  return english();
}

const Language& default_language() {
  // Linux keeps no locale apart from the process's locale variables, so there is no system name to ask.
  static const Language& chosen = choose_default_language(
      [](const char* name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name)) return std::string(v);
        return std::nullopt;
      },
      std::nullopt);
  return chosen;
}

const Language& language_for_preference(std::string_view value) {
  if (const Language* l = language_from_code(value)) return *l;
  return default_language();
}

}  // namespace qv::i18n
