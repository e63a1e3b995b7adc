// The spell dictionary, the case rules of a word, and suggestions.
#include "text/spell.hpp"

#include <unicode/uchar.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>

#include "base/text.hpp"
#include "text/font_names.hpp"

namespace qv::text {

namespace {

// Checks spelling against a word list and proposes replacements. build_spell_dictionary fills
// linked views: exact words with their level, the spellings behind each lower-case key, and
// entries bucketed by length with a parallel array of masks. find_misspellings cuts text with
// split_words and asks is_word_correct about each piece, which uses the first two views.
// spelling_suggestions narrows the buckets by mask, measures what is left with osa_distance, ranks
// it and gives the results the typed word's case. Word ranges are byte offsets, while lengths and
// distances count code points.
bool is_upper(char32_t c) { return u_isUUppercase(UChar32(c)); }
bool is_letter(char32_t c) { return (c < 0x80 && std::isalpha(int(c))) || u_isUAlphabetic(UChar32(c)); }
bool is_numeric(char32_t c) {
  const int8_t t = int8_t(u_charType(UChar32(c)));
  return (c >= '0' && c <= '9') || t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_apostrophe(char32_t c) { return c == 0x27 || c == 0x2BC || c == 0x2019; }

std::vector<char32_t> chars_of(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(base::utf8_next(s, i));
  return out;
}

bool has_upper(std::string_view s) {
  for (char32_t c : chars_of(s))
    if (is_upper(c)) return true;
  return false;
}

// Takes gzip data only (16 + MAX_WBITS) and gives all or nothing. Input cut short ends in
// Z_BUF_ERROR once no progress is possible, and that, like damaged data, discards what was already
// unpacked.
std::string gunzip(std::span<const uint8_t> data) {
  std::string out;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return {};
    }
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// One bit per class of characters equal in their low six bits, so U+0061 and U+00E1 share bit 33.
// Sharing can only hide a difference, so the filter may let too much through but never drops a
// word within reach.
uint64_t char_mask(const std::vector<char32_t>& cs) {
  uint64_t m = 0;
  for (char32_t c : cs) m |= uint64_t(1) << (c & 63);
  return m;
}

// Optimal string alignment distance, or more than `limit`. Only the band of cells within `limit` of the
// diagonal is filled: a cell further off holds at least its distance from the diagonal, and an alignment
// within the limit never passes through it. The cells just outside the band hold `limit + 1`, which
// keeps every value read from them past the limit.
uint32_t osa_distance(const std::vector<char32_t>& q, const std::vector<char32_t>& e, uint32_t limit,
                      std::vector<uint32_t>& r0, std::vector<uint32_t>& r1, std::vector<uint32_t>& r2) {
  const size_t n = q.size(), m = e.size();
  if ((m > n ? m - n : n - m) > limit) return limit + 1;
  const uint32_t outside = limit + 1;
  // The rows are reused from entry to entry; one cell past the end takes the band's right edge.
  if (r0.size() < m + 2) {
    r0.resize(m + 2);
    r1.resize(m + 2);
    r2.resize(m + 2);
  }
  for (size_t j = 0; j <= m; ++j) r1[j] = j <= limit ? uint32_t(j) : outside;  // row 0
  r1[m + 1] = outside;
  uint32_t* prev2 = r0.data();
  uint32_t* prev = r1.data();
  uint32_t* cur = r2.data();
  for (size_t i = 1; i <= n; ++i) {
    // With a limit of 2, row 5 fills columns 3 to 7, or fewer when m is smaller. Column 2 is set
    // outside because column 3 reads its left neighbour, and column 8 because the next row reads
    // the cell above it.
    const size_t lo = i > limit ? i - limit : 1;
    const size_t hi = std::min(m, i + limit);
    uint32_t row_min = outside;
    if (lo == 1) {
      cur[0] = uint32_t(i);
      row_min = cur[0];
    } else {
      cur[lo - 1] = outside;
    }
    const char32_t qi = q[i - 1];
    for (size_t j = lo; j <= hi; ++j) {
      const uint32_t cost = qi == e[j - 1] ? 0 : 1;
      uint32_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // An exchange of two neighbours counts as one edit, taken from the cell two rows and two
      // columns back: "teh" to "the" costs 1, not 2.
      if (i > 1 && j > 1 && qi == e[j - 2] && q[i - 2] == e[j - 1]) v = std::min(v, prev2[j - 2] + 1);
      cur[j] = v;
      row_min = std::min(row_min, v);
    }
    cur[hi + 1] = outside;
    // No later row can return within the limit, even through an exchange: a cell below the limit
    // two rows back would have given this row one within it by a plain replacement.
    if (row_min > limit) return limit + 1;
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  return prev[m];
}

// Each edit changes at most two character classes (an exchange none), so a word within d edits differs
// from the query in at most 2d classes. The indices of the masks that pass go to `out`, written for every
// entry and kept by advancing past the passing ones, with no branch to mispredict on the common miss.
size_t near_classes_portable(std::span<const uint64_t> masks, uint64_t query, uint32_t max_bits, uint32_t* out) {
  size_t found = 0;
  for (size_t k = 0; k < masks.size(); ++k) {
    uint64_t x = query ^ masks[k];
    // Each step clears the lowest set bit, and zero stays zero, so x ends at 0 exactly when at
    // most max_bits bits were set: 0b1011 with max_bits 2 leaves 0b1000 and is dropped.
    for (uint32_t b = 0; b < max_bits; ++b) x &= x - 1;
    out[found] = uint32_t(k);
    found += x == 0;
  }
  return found;
}

#if defined(__x86_64__)
// Needs a processor with popcnt, so it is called only after entries_near_classes has tested for
// it.
[[gnu::target("popcnt")]] size_t near_classes_popcnt(std::span<const uint64_t> masks, uint64_t query,
                                                     uint32_t max_bits, uint32_t* out) {
  size_t found = 0;
  for (size_t k = 0; k < masks.size(); ++k) {
    out[found] = uint32_t(k);
    found += uint32_t(__builtin_popcountll(query ^ masks[k])) <= max_bits;
  }
  return found;
}
#endif

size_t entries_near_classes(std::span<const uint64_t> masks, uint64_t query, uint32_t max_bits, uint32_t* out) {
#if defined(__x86_64__)
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) return near_classes_popcnt(masks, query, max_bits, out);
#endif
  return near_classes_portable(masks, query, max_bits, out);
}

}  // namespace

bool is_word_character(char32_t c) {
  return (c < 0x80 && std::isalnum(int(c))) || (c >= 0xAA && (u_isUAlphabetic(UChar32(c)) || is_numeric(c)));
}

SpellDictionary build_spell_dictionary(std::string_view text) {
  SpellDictionary d;
  uint8_t level = 50;
  std::vector<std::string> key_order;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (!line.empty()) {
      if (line[0] == '#') {
        std::string_view rest = line.substr(1);
        if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        // Only a bare number up to 255 changes the level for the words that follow: "#35" and
        // "#+35" set 35, while "# 35", "#300" and other text are skipped as remarks.
        if (!rest.empty() && rest[0] != '-' && ec == std::errc() && end == rest.data() + rest.size() && v <= 255)
          level = uint8_t(v);
      } else {
        const std::string word(line);
        d.words[word] = level;
        const std::string key = unicode_lower(word);
        auto [it, inserted] = d.forms.try_emplace(key);
        if (inserted) key_order.push_back(key);
        it->second.push_back(word);
      }
    }
    if (nl == text.size()) break;
  }
  for (const std::string& key : key_order) {
    DictionaryEntry e;
    e.key = key;
    e.chars = chars_of(key);
    e.mask = char_mask(e.chars);
    e.level = 50;
    bool found = false;
    for (const std::string& f : d.forms[key])
      if (auto it = d.words.find(f); it != d.words.end()) {
        // The entry takes the lowest level among its spellings: with "Mark" at 20 and "mark" at
        // 35, key "mark" ranks at 20.
        e.level = found ? std::min(e.level, it->second) : it->second;
        found = true;
      }
    if (d.buckets.size() <= e.chars.size()) d.buckets.resize(e.chars.size() + 1);
    d.buckets[e.chars.size()].push_back(std::move(e));
  }
  for (auto& bucket : d.buckets)
    std::sort(bucket.begin(), bucket.end(), [](const DictionaryEntry& a, const DictionaryEntry& b) { return a.key < b.key; });
  // The masks side by side, so the search's first test reads eight bytes an entry rather than a whole
  // entry.
  d.bucket_masks.resize(d.buckets.size());
  // Runs after the sort, since mask k must belong to entry k of the same bucket.
  for (size_t i = 0; i < d.buckets.size(); ++i)
    for (const DictionaryEntry& e : d.buckets[i]) d.bucket_masks[i].push_back(e.mask);
  return d;
}

const SpellDictionary& load_spell_dictionary() {
  static const SpellDictionary dict = [] {
    std::string text = gunzip(embedded_word_list());
    // Data that does not unpack or is not UTF-8 leaves an empty dictionary.
    if (!base::is_valid_utf8(text)) text.clear();
    return build_spell_dictionary(text);
  }();
  return dict;
}

std::vector<std::pair<uint64_t, uint64_t>> split_words(std::string_view text) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  bool in_word = false;
  uint64_t start = 0, end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = base::utf8_next(text, i);
    if (is_word_character(c)) {
      if (!in_word) start = at;
      in_word = true;
      end = i;
      continue;
    }
    // An apostrophe stays inside only after a word character and before a letter: "don't" is one
    // word, while in "dogs' bowls" the range ends after the s because a space follows.
    if (in_word && is_apostrophe(c) && i < text.size()) {
      size_t j = i;
      if (is_letter(base::utf8_next(text, j))) {
        end = i;
        continue;  // inside the word
      }
    }
    if (in_word) out.push_back({start, end});
    in_word = false;
  }
  if (in_word) out.push_back({start, end});
  return out;
}

std::string normalize_apostrophes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = base::utf8_next(text, i);
    if (c == 0x2BC || c == 0x2018 || c == 0x2019)
      out += '\'';
    else
      out.append(text.substr(at, i - at));
  }
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  size_t i = 0;
  base::utf8_next(text, i);
  return unicode_upper(text.substr(0, i)) + std::string(text.substr(i));
}

bool is_word_correct(const SpellDictionary& dict, std::string_view word_in,
                     const std::unordered_set<std::string>& accepted) {
  std::string word = normalize_apostrophes(word_in);
  // Runs after normalisation so that a curly apostrophe counts too. "boss's" is looked up as
  // "boss"; a bare "'s" is too short and loses only its apostrophe.
  if (word.size() > 2 && word.ends_with("'s")) word.resize(word.size() - 2);
  size_t a = 0, b = word.size();
  while (a < b && word[a] == '\'') ++a;
  while (b > a && word[b - 1] == '\'') --b;
  word = word.substr(a, b - a);
  if (word.empty()) return true;
  const std::vector<char32_t> cs = chars_of(word);
  // Words with a digit or without a letter are not judged and pass, as does a word that is nothing
  // but apostrophes.
  if (std::any_of(cs.begin(), cs.end(), is_numeric)) return true;
  if (std::none_of(cs.begin(), cs.end(), is_letter)) return true;
  const std::string lower = unicode_lower(word);
  // The lookup uses the lower-case key alone, so accepted must hold lower-case words, and these
  // then match in any case.
  if (accepted.count(lower)) return true;
  if (dict.words.count(word)) return true;
  const auto it = dict.forms.find(lower);
  if (it == dict.forms.end()) return false;
  bool all_capital = true;
  for (char32_t c : cs)
    if (is_letter(c) && !is_upper(c)) all_capital = false;
  // From here the word is known in some other case. All capitals pass; a leading capital alone
  // passes over a lower-case form, so "Hello" matches "hello". "paris" against a lone "Paris"
  // reaches the end and fails, and so does "hELLO".
  const bool capitalised = is_upper(cs[0]) && std::none_of(cs.begin() + 1, cs.end(), is_upper);
  for (const std::string& form : it->second) {
    if (all_capital) return true;
    const bool form_upper = has_upper(form);
    if (form_upper && capitalised && capitalize_first(form) == word) return true;
    if (!form_upper && capitalised) return true;
  }
  return false;
}

std::vector<Misspelling> find_misspellings(const SpellDictionary& dict, std::string_view text,
                                           const std::unordered_set<std::string>& accepted) {
  std::vector<Misspelling> out;
  for (const auto& [s, e] : split_words(text)) {
    const std::string_view w = text.substr(size_t(s), size_t(e - s));
    if (!is_word_correct(dict, w, accepted)) out.push_back({std::string(w), s, e});
  }
  return out;
}

std::vector<std::string> spelling_suggestions(const SpellDictionary& dict, std::string_view word, size_t max) {
  std::vector<std::string> out;
  if (max == 0) return out;
  const std::string typed = normalize_apostrophes(word);
  const std::vector<char32_t> q = chars_of(unicode_lower(typed));
  const size_t n = q.size();
  // Short words allow one edit: a word of 4 searches lengths 3 to 5, while one of 5 allows two and
  // searches 3 to 7.
  const uint32_t d = n < 5 ? 1 : 2;
  std::vector<char32_t> anagram = q;
  std::sort(anagram.begin(), anagram.end());

  struct Candidate {
    uint32_t distance;
    bool not_anagram;
    uint8_t level;
    const std::string* key;
  };
  std::vector<Candidate> candidates;
  std::vector<uint32_t> r0, r1, r2;
  const uint64_t qmask = char_mask(q);
  std::vector<uint32_t> near;
  for (size_t len = n > d ? n - d : 0; len <= n + d && len < dict.buckets.size(); ++len) {
    const std::vector<DictionaryEntry>& bucket = dict.buckets[len];
    const std::vector<uint64_t>& masks = dict.bucket_masks[len];
    // Sized for every entry first, because the filter writes an index for each mask before
    // deciding to keep it; then cut to the number kept.
    near.resize(masks.size());
    near.resize(entries_near_classes(masks, qmask, 2 * d, near.data()));
    for (const uint32_t k : near) {
      const DictionaryEntry& e = bucket[k];
      const uint32_t dist = osa_distance(q, e.chars, d, r0, r1, r2);
      if (dist > d) continue;
      std::vector<char32_t> sorted = e.chars;
      std::sort(sorted.begin(), sorted.end());
      candidates.push_back({dist, sorted != anagram, e.level, &e.key});
    }
  }
  // Nearest first, then rearrangements of the same letters, then the lower level, then the key,
  // which settles any tie. For "teh", "the" and "ten" are both 1 away, and "the" leads as the
  // anagram.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.not_anagram != b.not_anagram) return !a.not_anagram;
    if (a.level != b.level) return a.level < b.level;
    return *a.key < *b.key;
  });
  const std::vector<char32_t> tc = chars_of(typed);
  size_t letters = 0;
  bool every_upper = true;
  for (char32_t c : tc)
    if (is_letter(c)) {
      ++letters;
      every_upper = every_upper && is_upper(c);
    }
  const bool all_capital = letters > 1 && every_upper;
  const bool capitalised = !tc.empty() && is_upper(tc[0]);
  for (const Candidate& c : candidates) {
    std::vector<std::string> forms = dict.forms.at(*c.key);
    // Lower-case spellings go first; the sort is stable, so the rest keep list order.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const std::string& a, const std::string& b) { return !has_upper(a) && has_upper(b); });
    for (const std::string& form : forms) {
      const std::string s = all_capital ? unicode_upper(form) : capitalised ? capitalize_first(form) : form;
      if (s == typed || base::list_contains_name(out, s)) continue;
      out.push_back(s);
    }
    // Tested once a candidate's spellings are all in, so out can run over max and is cut below.
    if (out.size() >= max) break;
  }
  if (out.size() > max) out.resize(max);
  return out;
}

}  // namespace qv::text
