// A text layer as the EngineData document of a PSD type layer: the style-sheet and paragraph-property
// dictionaries of its styles, the font set, and the whole tree (editor text, style and paragraph runs in
// UTF-16 units, anti-aliasing, shape geometry, resources), merged into a kept tree when there is one so
// that every key not written here passes through.
#pragma once

#include <optional>
#include <string>

#include "doc/text_content.hpp"
#include "text/engine_data.hpp"

namespace qv::text {

// Points to document pixels divide by this: 72 / resolution, or 1 when the resolution is not positive.
float engine_data_scale(float resolution);

// "Font", "FontSize" ... "FillColor", then one true entry per feature that is on among calt, swsh, onum,
// salt, titl, ornm, ordn, frac.
EngineDataValue style_sheet_data(const doc::CharStyle& style, int64_t font_index, float scale);
// "Justification" ... "LeadingType".
EngineDataValue paragraph_properties(const doc::ParagraphStyle& style, float scale);
// The PostScript name, else the family without spaces (Inter when empty), "-" and the weight's style
// word: Inter-Regular, JetBrainsMono-BoldItalic.
std::string font_name_for_style(const doc::CharStyle& style);
// "Name", "Script" 0, "FontType" 1, "Synthetic" 0.
EngineDataValue font_set_entry(const std::string& name);

// The EngineData tree of a text layer over `base` (a kept tree, or nothing).
EngineDataValue build_text_engine_data(const doc::TextContent& content, std::optional<EngineDataValue> base,
                                       float resolution);

}  // namespace qv::text
