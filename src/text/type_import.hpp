// PSD type layers into text layers: the type tool block's text, orientation, anti-aliasing, warp and
// box, and its engine data's character and paragraph runs (UTF-16 run lengths into bytes, sizes from
// pixels into points); then the per-run kerning modes (optical kerning among them) of the document's
// global text data. Reading never fails on damaged data: what cannot be read takes its default.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/text_content.hpp"
#include "text/engine_data.hpp"

namespace qv::text {

// A style from a run's StyleSheetData over the normal sheet's (each key from the first of the two
// dictionaries that holds it); "Font" indexes `fonts`; sizes are multiplied by `scale`.
doc::CharStyle char_style_from_style_sheet(const EngineDataValue* run, const EngineDataValue* normal,
                                           std::span<const std::string> fonts, float scale);
// A paragraph style from a run's Properties over the normal ones.
doc::ParagraphStyle paragraph_style_from_properties(const EngineDataValue* normal, const EngineDataValue* run,
                                                    float scale);
// The numbers of an array (integers widened, other elements skipped); empty for anything else.
std::vector<double> engine_data_numbers(const EngineDataValue* value);
// Run lengths in UTF-16 units over `text` as byte lengths; a run always ends on a character boundary.
std::vector<uint64_t> utf16_runs_to_byte_lengths(std::string_view text, std::span<const double> units);

// Whether the block holds a text descriptor (nothing: the caller makes its own fallback text).
std::optional<doc::TextContent> import_type_layer(std::span<const uint8_t> tysh, float resolution);

struct Txt2KerningRun {
  double length = 0;                 // UTF-16 units
  std::optional<int64_t> mode;       // 0 off, 1 metrics, 2 optical
  friend bool operator==(const Txt2KerningRun&, const Txt2KerningRun&) = default;
};
std::vector<Txt2KerningRun> txt2_kerning_runs(std::span<const EngineDataValue> runs);

// Sets the kerning modes of the text's runs from the global text data's object of the block's
// "TextIndex", only when that object's text is the layer's text.
void apply_txt2_kerning(doc::TextContent& content, std::span<const uint8_t> tysh, const EngineDataValue& txt2);

}  // namespace qv::text
