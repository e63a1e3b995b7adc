// Listing families and faces, and resolving PostScript names against the collection.
#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "text/font_collection.hpp"
#include "text/font_names.hpp"
#include "text/sfnt.hpp"

namespace qv::text {

namespace {

// Drops U+0020 alone; tabs and no-break spaces stay in the text.
std::string without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

std::vector<std::string> list_font_families(const FontCollection& fonts) {
  std::vector<std::pair<std::string, std::string>> keyed;  // lower-case form, name
  // The lower-case form is computed once per name here, not again in each comparison of the sort.
  for (const auto& [name, id] : fonts.family_index)
    if (!name.starts_with('.')) keyed.emplace_back(unicode_lower(name), name);
  // Names that differ in letter case alone have equal keys, and the stable sort leaves them in the
  // order of `family_index`.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  // Compares the names themselves, so "Foo" and "foo" both stay while neighbouring exact repeats
  // collapse to one.
  for (auto& [lower, name] : keyed)
    if (out.empty() || out.back() != name) out.push_back(std::move(name));
  return out;
}

std::vector<FontFaceInfo> font_faces_of_family(const FontCollection& fonts, std::string_view family) {
  std::vector<FontFaceInfo> out;
  const FontFamily* f = find_family(fonts, family);
  if (!f) return out;
  // Carries the collection's own spelling of the family, which may differ from the one asked for.
  for (const FontFace& face : f->faces) out.push_back({f->name, face.axes, face.weight, face.italic});
  return out;
}

std::vector<char32_t> font_face_chars(FontCollection& fonts, std::string_view family_name, uint16_t weight,
                                      bool italic) {
  std::vector<char32_t> out;
  const FontFamily* family = find_family(fonts, family_name);
  if (!family) return out;
  const FontFace* face = best_face(*family, weight, italic);
  if (!face) return out;
  const FontBytes bytes = font_source_bytes(fonts, face->source);
  if (!bytes) return out;
  const auto cmap = sfnt_table(*bytes, face->index, "cmap");
  // A cmap header takes 4 bytes. Leaving here, before a HarfBuzz object exists, means there is
  // nothing to release.
  if (!cmap || cmap->size() < 4) return out;
  // The blob refers to the font bytes without copying them, so `bytes` has to stay alive until the
  // blob is destroyed below.
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!blob) return out;
  hb_face_t* hb_face = hb_face_create(blob, face->index);
  hb_font_t* font = hb_font_create(hb_face);
  hb_set_t* codes = hb_set_create();
  hb_face_collect_unicodes(hb_face, codes);
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(codes, &c);) {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the font's missing-glyph shape, so a code mapped to it counts as not covered.
    if (!hb_font_get_nominal_glyph(font, c, &glyph) || glyph == 0) continue;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    // The plain space is kept; other white space would show as an empty cell.
    if (c != 0x20 && u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE)) continue;
    if (c >= 0xFE00 && c <= 0xFE0F) continue;
    out.push_back(char32_t(c));
  }
  hb_set_destroy(codes);
  hb_font_destroy(font);
  hb_face_destroy(hb_face);
  hb_blob_destroy(blob);
  return out;  // the set walks in ascending order, each code once
}

ResolvedFontName resolve_postscript_name(FontCollection& fonts, std::string_view postscript_name) {
  // Guesses are remembered as well as exact matches, so a name that failed once is not searched
  // for again while its entry stays.
  if (auto it = fonts.postscript_names.find(postscript_name); it != fonts.postscript_names.end()) return it->second;

  const PostScriptNameParts guess = parse_postscript_name(postscript_name);
  // Opening font files is the slow part, so the first word of the guess narrows the candidates:
  // "TimesNewRomanPS-BoldMT" gives "times", and families starting with it are read. An empty guess
  // lets every listed family through.
  const std::string first_word = unicode_lower(guess.family.substr(0, guess.family.find(' ')));
  const std::vector<std::string> families = list_font_families(fonts);

  std::optional<ResolvedFontName> found;
  for (const std::string& name : families) {
    if (!without_spaces(unicode_lower(name)).starts_with(first_word)) continue;
    const FontFamily* family = find_family(fonts, name);
    if (!family) continue;
    for (const FontFace& face : family->faces) {
      const FontBytes bytes = font_source_bytes(fonts, face.source);
      if (!bytes) continue;
      const auto table = sfnt_table(*bytes, face.index, "name");
      if (!table) continue;
      // Name id 6 is the PostScript name; it must match the request exactly, letter case included.
      const std::optional<std::string> ps = sfnt_name(sfnt_name_records(*table), 6);
      if (ps && *ps == postscript_name) {
        // Clamped before the cast, because converting a float outside the range of uint16_t is
        // undefined.
        const double w = std::clamp(std::round(double(face.weight)), 0.0, 65535.0);
        found = ResolvedFontName{family->name, uint16_t(w), face.italic, true};
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    found = ResolvedFontName{guess.family, guess.weight, guess.italic, false};
    // The guess puts spaces at case changes, which may not be where the family has them:
    // "DejaVuSans" becomes "Deja Vu Sans", and comparing without spaces still finds "DejaVu Sans".
    // Letter case counts here.
    if (!find_family(fonts, guess.family)) {
      const std::string bare = without_spaces(guess.family);
      for (const std::string& name : families)
        if (without_spaces(name) == bare) {
          found->family = name;
          break;
        }
    }
  }
  fonts.postscript_names.emplace(std::string(postscript_name), *found);
  return *found;
}

}  // namespace qv::text
