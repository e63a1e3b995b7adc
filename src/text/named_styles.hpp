// Named character and paragraph styles in a type layer's engine data: the style sheets of its resource
// dictionary read as styles with the links of its runs (import), and the document's named styles written
// back as those sheets with every run linked to its style through "Parent" (export).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/text_content.hpp"
#include "doc/text_style.hpp"
#include "text/engine_data.hpp"

namespace qv::text {

struct ImportedCharSheet {
  std::string name;
  size_t position = 0;
  doc::CharStyle style;
};

struct ImportedParagraphSheet {
  std::string name;
  size_t position = 0;
  doc::ParagraphStyle style;
  std::optional<doc::CharStyle> char_style;  // the sheet's default character sheet, unless the normal one
};

struct ImportedTextStyles {
  doc::CharStyle normal_char;
  doc::ParagraphStyle normal_paragraph;
  std::vector<ImportedCharSheet> char_sheets;        // every sheet but the normal one, in set order
  std::vector<ImportedParagraphSheet> paragraph_sheets;
  std::vector<std::optional<size_t>> style_run_sheets;  // per style run: the named sheet it follows
  std::vector<uint64_t> style_run_lengths;              // bytes of the editor text
  std::vector<std::optional<size_t>> paragraph_run_sheets;
};

// Whether the block's "ResourceDict" has more than the normal style sheet or paragraph sheet.
bool has_named_text_styles(std::span<const uint8_t> tysh);
std::optional<ImportedTextStyles> import_text_styles(std::span<const uint8_t> tysh, float resolution);
// The named sheet a run's "StyleSheet" or "ParagraphSheet" follows ("Parent", else "Name"), other than
// the normal one at `normal`.
std::optional<size_t> sheet_reference(const EngineDataValue* sheet, std::span<const std::string> names,
                                      int64_t normal);

// Removes every entry with `key` from a dictionary, keeping the others' order.
void engine_dict_remove(EngineDataValue& target, std::string_view key);

// The block with its sheet sets rewritten to the document's styles and its runs linked to them; nothing
// when the block or its engine data cannot be read.
std::optional<std::vector<uint8_t>> apply_named_text_styles(std::span<const uint8_t> tysh,
                                                           const doc::TextContent& content,
                                                           const doc::TextStyles& styles, float resolution);

}  // namespace qv::text
