// Attribute maps of text styles as the style commands use them: a whole style's map, a style's
// overrides against a reference style, and the check of a map a command was given. The maps, the
// application of a map and the comparison live with the styles (style_sheets.hpp).
#pragma once

#include <optional>
#include <string>

#include "doc/style_sheets.hpp"

namespace qv::doc {

// The attributes in which `style` differs from `reference` (1 and 1.0 differ), by name.
doc::StyleAttrs paragraph_attr_overrides(const doc::ParagraphStyle& style,
                                         const doc::ParagraphStyle& reference);
doc::StyleAttrs char_attr_overrides(const doc::CharStyle& style, const doc::CharStyle& reference);

// The first problem of a map applied to the default style (an unknown name in name order, or the
// conversion's message for a value of the wrong kind); nothing when the map is valid. `style_sheet` is
// never an attribute and is skipped.
std::optional<std::string> check_paragraph_attrs(const doc::StyleAttrs& attrs);
std::optional<std::string> check_char_attrs(const doc::StyleAttrs& attrs);

}  // namespace qv::doc
