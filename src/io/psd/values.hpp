// Small value readers the block mappings share: the brightness/contrast descriptor, the blue output row
// of a channel-mixer block, the name of a colour-lookup adjustment and the padded Latin-1 strings of
// notes. Each answers nothing for a missing or malformed value and leaves the decision to its caller.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "doc/adjustment.hpp"
#include "psd/descriptor.hpp"
#include "psd/stream.hpp"

namespace qv::io {

// "Brgh" and "Cntr" as "doub", "UntF" or "long"; "useLegacy" when it is a "bool", else false.
std::optional<doc::BrightnessContrast> brightness_contrast_from_descriptor(psd::Descriptor descriptor);

// The blue output row of a "mixr" block (its third 10-byte row): four values, each clamped to ±200 and
// divided by 100. Nothing for a block under 34 bytes.
std::optional<std::array<float, 4>> read_mixer_row(std::span<const uint8_t> block);

// The file name when given, else the text of the first "NM  " item without its trailing NULs.
std::optional<std::string> color_lookup_name(std::optional<std::string> file_name,
                                             std::span<const psd::DescItem> items);

// A length byte, that many ISO 8859-1 bytes, and a pad byte when the length is even. Nothing at the end
// of the data or when the string or its pad runs past it.
std::optional<std::string> read_padded_pascal_latin1(psd::PsdCursor& c);

}  // namespace qv::io
