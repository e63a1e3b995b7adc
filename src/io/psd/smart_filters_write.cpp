// Smart filters to the "filterFX" descriptor.
#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "io/psd/filter_table.hpp"
#include "io/psd/smart_filters.hpp"
#include "base/hex.hpp"

namespace qv::io {
namespace {

// The blend options name every mode by its long text id, unlike layer records and effects.
constexpr std::array<std::string_view, color::kBlendModeCount> kFilterBlendNames{
    "passThrough", "normal",      "dissolve",    "darken",       "multiply",         "colorBurn",   "linearBurn",
    "darkerColor", "lighten",     "screen",      "colorDodge",   "linearDodge",      "lighterColor", "overlay",
    "softLight",   "hardLight",   "vividLight",  "linearLight",  "pinLight",         "hardMix",     "difference",
    "exclusion",   "blendSubtraction", "blendDivide", "hue",      "saturation",       "color",       "luminosity"};

// Builds a grey: the one value goes into red, green and blue alike. The callers pass 0 for the
// foreground and 255 for the background, so the components run 0..255, not 0..1.
psd::DescValue rgb(double v) {
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("RGBC");
  d = psd::descriptor_with(std::move(d), "Rd  ", {v});
  d = psd::descriptor_with(std::move(d), "Grn ", {v});
  return {psd::DescObject{psd::descriptor_with(std::move(d), "Bl  ", {v})}};
}

// Decodes the hex text under "psd" in the filter's params, two digits to a byte. Params that are
// no object, a missing or non-string value, an odd length or one bad digit give nothing, so a
// half-decoded block cannot reach the parser.
std::optional<std::vector<uint8_t>> stored_bytes(const nlohmann::json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find("psd");
  if (it == params.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = base::hex_digit(text[i]), lo = base::hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit of a pair is the high half: "1f" gives 1 << 4 | 15 = 31.
    bytes.push_back(uint8_t(hi << 4 | lo));
  }
  return bytes;
}

// Writes back a filter the model cannot edit from the descriptor bytes kept in its params. Both
// failures, undecodable hex and bytes that do not parse, come back as text for the export note.
base::expected<psd::Descriptor, std::string> stored_entry(const doc::SmartFilter& filter) {
  const auto bytes = stored_bytes(filter.params.get());
  if (!bytes) return base::unexpected<std::string>("its Dorarezoz data is missing");
  auto entry = psd::parse_descriptor(*bytes);
  if (!entry) return base::unexpected<std::string>(unreadable_data_message(entry.error()));
  // Opacity, blend mode and visibility belong to the model and may have changed since the bytes
  // were kept, so they overwrite the stored values. The rest of the entry goes out as it was
  // parsed.
  psd::descriptor_set(*entry, "blendOptions", write_blend_options(filter.opacity, filter.blend));
  psd::descriptor_set(*entry, "enab", {filter.visible});
  return std::move(*entry);
}

}  // namespace

psd::DescValue write_blend_options(float opacity, color::BlendMode blend) {
  // The clamp does not help with a NaN, so a non-finite opacity is caught first and written as
  // 100. Otherwise 0.25 becomes 25 and 1.7 is cut to 100.
  const double percent = std::isfinite(opacity) ? double(std::clamp(opacity, 0.0f, 1.0f)) * 100.0 : 100.0;
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes("blendOptions");
  d = psd::descriptor_with(std::move(d), "Opct", {psd::DescUnitFloat{psd::os_type("#Prc"), percent}});
  // The mode's numeric value is the index into kFilterBlendNames, so that table must keep the
  // order of color::BlendMode; a mode added in the middle of the enum shifts the names after it.
  d = psd::descriptor_with(std::move(d), "Md  ",
                           {psd::DescEnum{psd::DescKey::char_id("BlnM"),
                                          psd::desc_key_from_bytes(kFilterBlendNames[size_t(blend)])}});
  return {psd::DescObject{std::move(d)}};
}

std::string unreadable_data_message(const psd::PsdError& error) {
  return "its PSD data is unreadable (" + error.text() + ")";
}

// Builds one list entry, or gives the reason it cannot be written. Kept filters take the
// stored_entry path before the table lookup; the others need both a table row and params the row
// can turn into options.
base::expected<psd::Descriptor, std::string> write_smart_filter_entry(const doc::SmartFilter& filter) {
  if (filter.command == kUnsupportedFilterCommand) return stored_entry(filter);
  const SmartFilterRow* row = smart_filter_row_by_command(filter.command);
  if (!row) return base::unexpected<std::string>("Dorarezoz has no equivalent filter");
  // The result has two levels: an error means the filter cannot be written, while a success
  // holding no descriptor means a filter without options, which is still written.
  auto options = build_filter_descriptor(*row, filter.params.get());
  if (!options) return base::unexpected<std::string>(std::move(options.error()));
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes("filterFX");
  d = psd::descriptor_with(std::move(d), "Nm  ", {psd::DescText{psd::encode_utf16_nul(row->display_name)}});
  d = psd::descriptor_with(std::move(d), "blendOptions", write_blend_options(filter.opacity, filter.blend));
  d = psd::descriptor_with(std::move(d), "enab", {filter.visible});
  // "hasoptions" has to agree with the presence of "Fltr" below. It is read before the options are
  // moved out.
  d = psd::descriptor_with(std::move(d), "hasoptions", {options->has_value()});
  d = psd::descriptor_with(std::move(d), "FrgC", rgb(0));
  d = psd::descriptor_with(std::move(d), "BckC", rgb(255));
  if (*options) d = psd::descriptor_with(std::move(d), "Fltr", {psd::DescObject{std::move(**options)}});
  return psd::descriptor_with(std::move(d), "filterID", {row->filter_id});
}

psd::Descriptor write_smart_filter_list(const SmartFilterStack& stack, std::string_view layer_name,
                                        std::vector<std::string>& notes) {
  psd::DescList list;
  // A filter that fails costs only its own entry: the reason goes to the notes and the loop goes
  // on, so the entries written keep the stack's order.
  for (const doc::SmartFilter& filter : stack.filters) {
    auto entry = write_smart_filter_entry(filter);
    if (entry)
      list.values.push_back({psd::DescObject{std::move(*entry)}});
    else
      notes.push_back("layer \"" + std::string(layer_name) + "\": smart filter " + filter.command +
                      " was not written to PSD: " + entry.error());
  }
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes("filterFXStyle");
  d = psd::descriptor_with(std::move(d), "enab", {stack.enabled});
  // The flag is true for the single value 255 of cache_attempt; any other value writes false.
  d = psd::descriptor_with(std::move(d), "validAtPosition", {stack.cache_attempt == 255});
  d = psd::descriptor_with(std::move(d), "filterMaskEnable", {stack.mask_enabled});
  d = psd::descriptor_with(std::move(d), "filterMaskLinked", {stack.mask_linked});
  d = psd::descriptor_with(std::move(d), "filterMaskExtendWithWhite", {true});
  return psd::descriptor_with(std::move(d), "filterFXList", {std::move(list)});
}

}  // namespace qv::io
