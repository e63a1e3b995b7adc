/*
 * Treats a style as a JSON object so that sheets, which hold only some attributes, can be laid
 * over it one at a time. Resolving stacks the sheets from weakest to strongest; an override is
 * what still differs from that stack. Rebasing joins the two: it takes the overrides against the
 * old sheets, resolves against the new ones and lays the overrides on top.
 */
#include "doc/style_sheets.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::doc {

using nlohmann::json;

namespace {

// Writes the base, replaces members from the map, reads back with `read`.
template <typename S, typename W, typename R>
JsonResult<S> apply_attrs(const S& base, const StyleAttrs& attrs, W&& write, R&& read) {
  // Works on a copy, so a failure at any attribute leaves the base as it was and none of the map
  // is applied.
  json v = write(base);
  if (!v.is_object()) return base::unexpected(std::string("style is not an object"));
  for (const auto& [key, value] : attrs) {
    if (key == "style_sheet") continue;
    auto it = v.find(key);
    // The style's own JSON is the list of known names; a key is replaced, never added.
    if (it == v.end()) return base::unexpected("unknown style attribute " + quote_for_message(key));
    *it = value.get();
  }
  // Values are checked only here, after all names have passed.
  return read(v);
}

}  // namespace

JsonResult<ParagraphStyle> apply_paragraph_attrs(const ParagraphStyle& base, const StyleAttrs& attrs) {
  return apply_attrs(base, attrs, paragraph_style_to_value, paragraph_style_from_value);
}

JsonResult<CharStyle> apply_char_attrs(const CharStyle& base, const StyleAttrs& attrs) {
  return apply_attrs(base, attrs, char_style_to_value, char_style_from_value);
}

ParagraphStyle resolve_paragraph_style(const TextStyles& styles, std::optional<uint32_t> para_ref) {
  ParagraphStyle s;
  // A sheet that fails to apply is skipped whole and the style so far is kept; resolving itself
  // reports no error.
  if (auto r = apply_paragraph_attrs(s, styles.basic.para_attrs)) s = std::move(*r);
  const ParagraphStyleDef* def = para_ref && *para_ref != 0 ? find_paragraph_style(styles, *para_ref) : nullptr;
  if (def)
    if (auto r = apply_paragraph_attrs(s, def->para_attrs)) s = std::move(*r);
  // A reference to a missing sheet, or to 0, is dropped rather than carried along.
  s.style_sheet = def ? para_ref : std::nullopt;
  return s;
}

CharStyle resolve_char_style(const TextStyles& styles, std::string_view family,
                             std::optional<uint32_t> para_ref, std::optional<uint32_t> char_ref) {
  CharStyle s;
  // Set before the sheets are applied, so a sheet that names a font replaces it.
  s.font_family = std::string(family);
  if (auto r = apply_char_attrs(s, styles.basic.char_attrs)) s = std::move(*r);
  if (para_ref && *para_ref != 0)
    if (const auto* def = find_paragraph_style(styles, *para_ref))
      if (auto r = apply_char_attrs(s, def->char_attrs)) s = std::move(*r);
  // Unlike a paragraph reference, 0 gets no special treatment here and is looked up like other
  // ids.
  const CharacterStyleDef* cdef = char_ref ? find_character_style(styles, *char_ref) : nullptr;
  if (cdef)
    if (auto r = apply_char_attrs(s, cdef->attrs)) s = std::move(*r);
  s.style_sheet = cdef ? char_ref : std::nullopt;
  return s;
}

// Works on its own copy of the map: {a: 1, b: 2} against {a: 1, c: 3} leaves {b: 2}.
StyleAttrs style_attribute_differences(StyleAttrs text, const StyleAttrs& base) {
  for (auto it = text.begin(); it != text.end();) {
    auto b = base.find(it->first);
    if (b != base.end() && base::json_strict_equal(b->second.get(), it->second.get()))
      it = text.erase(it);
    else
      ++it;
  }
  return text;
}

// Compares the style with what its own sheet reference alone would give.
StyleAttrs paragraph_style_overrides(const TextStyles& styles, const ParagraphStyle& style) {
  const ParagraphStyle resolved = resolve_paragraph_style(styles, style.style_sheet);
  return style_attribute_differences(paragraph_style_attrs(style), paragraph_style_attrs(resolved));
}

// The paragraph reference and family come from the caller and must be those the text was set with;
// others would make inherited values look like overrides.
StyleAttrs char_style_overrides(const TextStyles& styles, const CharStyle& style,
                                std::optional<uint32_t> para_ref, std::string_view family) {
  const CharStyle resolved = resolve_char_style(styles, family, para_ref, style.style_sheet);
  return style_attribute_differences(char_style_attrs(style), char_style_attrs(resolved));
}

// An attribute at 12 where the old sheets give 12 follows the new sheets to 10; one at 14 is an
// override and stays 14.
ParagraphStyle rebase_paragraph_style(const TextStyles& target, const TextStyles& previous,
                                      const ParagraphStyle& style, std::optional<uint32_t> new_para_ref) {
  const StyleAttrs overrides = paragraph_style_overrides(previous, style);
  ParagraphStyle out = resolve_paragraph_style(target, new_para_ref);
  // If the overrides cannot be applied, the plain style of the new sheets is returned.
  if (auto r = apply_paragraph_attrs(out, overrides)) out = std::move(*r);
  const bool defined = new_para_ref && *new_para_ref != 0 && find_paragraph_style(target, *new_para_ref);
  out.style_sheet = defined ? new_para_ref : std::nullopt;
  return out;
}

// The old paragraph reference serves only to find the overrides, and the new references only to
// build the result, so swapping them would keep or lose the wrong attributes.
CharStyle rebase_char_style(const TextStyles& target, const TextStyles& previous, const CharStyle& style,
                            std::optional<uint32_t> prev_para_ref, std::optional<uint32_t> new_para_ref,
                            std::optional<uint32_t> new_char_ref, std::string_view family) {
  const StyleAttrs overrides = char_style_overrides(previous, style, prev_para_ref, family);
  CharStyle out = resolve_char_style(target, family, new_para_ref, new_char_ref);
  if (auto r = apply_char_attrs(out, overrides)) out = std::move(*r);
  return out;
}

// Only the chosen list is searched, by exact name: with "Body 1" and "Body 3" taken, the base
// "Body" gives "Body 2".
std::string unique_style_name(const TextStyles& styles, bool paragraph, std::string_view base) {
  auto taken = [&](const std::string& name) {
    if (paragraph) {
      for (const auto& d : styles.paragraph)
        if (d.name == name) return true;
    } else {
      for (const auto& d : styles.character)
        if (d.name == name) return true;
    }
    return false;
  };
  // At most list-size names can be taken, so this ends by n = size + 1.
  for (uint64_t n = 1;; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace qv::doc
