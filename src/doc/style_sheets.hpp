// Applying attribute maps to styles, resolving the effective style of style-sheet references, a
// style's own overrides and re-basing a style onto other sheets. All pure; failures are error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc/text_style_json.hpp"

namespace qv::doc {

// The base written as JSON, the map's members put in its place, read back. `style_sheet` keys are
// skipped; a key the style does not have fails with "unknown style attribute \"key\"".
JsonResult<ParagraphStyle> apply_paragraph_attrs(const ParagraphStyle& base, const StyleAttrs& attrs);
JsonResult<CharStyle> apply_char_attrs(const CharStyle& base, const StyleAttrs& attrs);

// Default, then the basic style, then the referenced paragraph style (0 names the basic one).
ParagraphStyle resolve_paragraph_style(const TextStyles& styles, std::optional<uint32_t> para_ref);
// Sheet default with `family`, then basic, paragraph and character sheets in increasing precedence.
CharStyle resolve_char_style(const TextStyles& styles, std::string_view family,
                             std::optional<uint32_t> para_ref, std::optional<uint32_t> char_ref);

StyleAttrs paragraph_style_overrides(const TextStyles& styles, const ParagraphStyle& style);
StyleAttrs char_style_overrides(const TextStyles& styles, const CharStyle& style,
                                std::optional<uint32_t> para_ref, std::string_view family);

ParagraphStyle rebase_paragraph_style(const TextStyles& target, const TextStyles& previous,
                                      const ParagraphStyle& style, std::optional<uint32_t> new_para_ref);
CharStyle rebase_char_style(const TextStyles& target, const TextStyles& previous, const CharStyle& style,
                            std::optional<uint32_t> prev_para_ref, std::optional<uint32_t> new_para_ref,
                            std::optional<uint32_t> new_char_ref, std::string_view family);

// Entries of `text` whose key the base lacks or holds with a different value (integers and floats
// kept apart), in key order. Entries only the base has are not reported.
StyleAttrs style_attribute_differences(StyleAttrs text, const StyleAttrs& base);

// "{base} {n}" for the smallest n >= 1 that no character (paragraph false) or paragraph style bears.
std::string unique_style_name(const TextStyles& styles, bool paragraph, std::string_view base);

}  // namespace qv::doc
