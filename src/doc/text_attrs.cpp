// Style attribute overrides and checks over the document model's attribute maps.
#include "doc/text_attrs.hpp"

namespace qv::doc {

// The reference is compared as given, with no sheet lookup; resolve it first if it should include
// its sheets.
doc::StyleAttrs paragraph_attr_overrides(const doc::ParagraphStyle& style,
                                         const doc::ParagraphStyle& reference) {
  return doc::style_attribute_differences(doc::paragraph_style_attrs(style),
                                          doc::paragraph_style_attrs(reference));
}

doc::StyleAttrs char_attr_overrides(const doc::CharStyle& style, const doc::CharStyle& reference) {
  return doc::style_attribute_differences(doc::char_style_attrs(style), doc::char_style_attrs(reference));
}

// Runs the real application and discards the style, so check and use agree. An unknown name is
// reported ahead of a bad value, wherever each stands in the map.
std::optional<std::string> check_paragraph_attrs(const doc::StyleAttrs& attrs) {
  auto r = doc::apply_paragraph_attrs(doc::ParagraphStyle{}, attrs);
  if (r) return std::nullopt;
  return r.error();
}

// Checked against the character attributes, so a name only paragraphs have is refused.
std::optional<std::string> check_char_attrs(const doc::StyleAttrs& attrs) {
  auto r = doc::apply_char_attrs(doc::CharStyle{}, attrs);
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace qv::doc
