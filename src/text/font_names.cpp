// PostScript names, collection faces by family, font files under a folder.
#include "text/font_names.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <system_error>

#include "base/text.hpp"
#include "text/sfnt.hpp"

namespace qv::text {

namespace {

// Takes off repeated suffixes too, and may leave nothing. The suffix must not be empty, or the
// loop would not end.
void strip_all(std::string_view& s, std::string_view suffix) {
  while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
}

struct WeightWords {
  std::initializer_list<std::string_view> words;
  uint16_t weight;
};

}  // namespace

// Goes through UTF-16 in ICU, where ill-formed UTF-8 turns into U+FFFD. The length is passed as an
// int32_t, which bounds the input's size.
std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The result may differ in byte length from the input, so callers that keep offsets into the text
// must check it.
std::string unicode_upper(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

PostScriptNameParts parse_postscript_name(std::string_view name) {
  // Splits at the first dash; later dashes belong to the style. Without a dash the whole name is
  // the family and the style is empty.
  const size_t dash = name.find('-');
  const std::string_view base_name = name.substr(0, dash);
  const std::string_view style = dash == std::string_view::npos ? std::string_view{} : name.substr(dash + 1);

  std::string_view stripped = base_name;
  // The order matters: "FooPSMT" loses MT and then PS, leaving "Foo", whereas "FooMTPS" loses PS
  // alone, since MT has already been tried.
  for (std::string_view suffix : {"MT", "PS", "Std", "Pro"}) strip_all(stripped, suffix);
  std::string_view edition;
  if (base_name.size() >= 3 && base_name.ends_with("Pro"))
    edition = " Pro";
  else if (base_name.ends_with("Std"))
    edition = " Std";

  // Spaces at case changes: "TimesNewRoman" -> "Times New Roman", "ABCDef" -> "ABC Def".
  std::vector<char32_t> cps;
  for (size_t i = 0; i < stripped.size();) cps.push_back(base::utf8_next(stripped, i));
  std::string family;
  for (size_t i = 0; i < cps.size(); ++i) {
    // An upper-case letter starts a word after a lower-case one, or when it ends a row of capitals
    // and a lower-case letter follows. In "PTSans" the T gets no space, as S follows it, but the S
    // does: "PT Sans". A capital after a digit gets none.
    if (i > 0 && u_isUUppercase(UChar32(cps[i]))) {
      const bool prev_lower = u_isULowercase(UChar32(cps[i - 1]));
      const bool prev_upper = u_isUUppercase(UChar32(cps[i - 1]));
      const bool next_lower = i + 1 < cps.size() && u_isULowercase(UChar32(cps[i + 1]));
      if (prev_lower || (prev_upper && next_lower)) family += ' ';
    }
    base::append_utf8(family, cps[i]);
  }
  family += edition;

  PostScriptNameParts out;
  out.family = std::string(base::trim_unicode_space(family));
  const std::string lower = unicode_lower(style);
  // The first hit wins and words are found anywhere in the style, so longer words come before
  // those they contain: "semibold" must be tried before "bold", and "extralight" before "light".
  static const WeightWords kWeights[] = {
      {{"thin", "hairline"}, 100},           {{"extralight", "ultralight"}, 200},
      {{"light"}, 300},                      {{"medium"}, 500},
      {{"semibold", "demibold", "demi"}, 600}, {{"extrabold", "ultrabold", "heavy"}, 800},
      {{"black"}, 900},                      {{"bold"}, 700},
  };
  out.weight = 400;
  for (const WeightWords& w : kWeights) {
    bool hit = false;
    for (std::string_view word : w.words) hit = hit || lower.find(word) != std::string::npos;
    if (hit) {
      out.weight = w.weight;
      break;
    }
  }
  // The short form "it" counts at the end alone, as in "BoldIt", because inside a style it may be
  // part of another word.
  out.italic = lower.find("italic") != std::string::npos || (lower.size() >= 2 && lower.ends_with("it")) ||
               lower.find("oblique") != std::string::npos;
  return out;
}

uint32_t face_index_for_family(std::span<const uint8_t> data, std::string_view family) {
  if (family.empty() || data.size() < 12) return 0;
  if (!(data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f')) return 0;
  uint64_t count = uint32_t(data[8]) << 24 | uint32_t(data[9]) << 16 | uint32_t(data[10]) << 8 | data[11];
  // The header takes 12 bytes and each face offset 4, so 40 bytes hold at most 7 faces. A larger
  // count is treated as none. The 64-bit count keeps the product from wrapping.
  if (12 + 4 * count > data.size()) count = 0;
  for (uint32_t face = 0; face < count; ++face) {
    const auto table = sfnt_table(data, face, "name");
    if (!table) continue;
    const std::vector<NameRecord> records = sfnt_name_records(*table);
    // Id 16 is tried over the face's records before id 1, whatever their order in the table. An
    // earlier face matching by id 1 still wins over a later one matching by id 16.
    for (uint16_t id : {uint16_t(16), uint16_t(1)})
      for (const NameRecord& r : records)
        if (r.name_id == id && r.text && *r.text == family) return face;
  }
  return 0;
}

void collect_font_files(const std::filesystem::path& folder, uint32_t depth, std::vector<std::filesystem::path>& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    std::error_code sec;
    // Reads the entry itself and not a link's target, which also keeps a link back to a parent
    // folder from causing a loop.
    const fs::file_status status = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(status)) {
      // A folder at depth 7 still has its sub-folders read, at depth 8; theirs are not entered.
      if (depth < 8) collect_font_files(path, depth + 1, out);
      continue;
    }
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, so ".ttf" has no extension.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (!base::is_valid_utf8(ext)) continue;
    const std::string lower = base::ascii_lower(ext);
    if (lower == "ttf" || lower == "otf" || lower == "ttc" || lower == "otc") out.push_back(path);
  }
}

}  // namespace qv::text
