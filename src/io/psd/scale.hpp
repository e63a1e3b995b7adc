// The measurement scale in PSD image resource 1074: a versioned descriptor of the pixel length, the
// logical length and the units' name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"

namespace qv::io {

inline constexpr uint16_t kPsdResourceMeasurementScale = 1074;

// Nothing when the descriptor does not read or a length is missing or not a number; units default to
// "pixels". Items are found by their text or four-byte key, at the top or inside an object item.
std::optional<doc::MeasurementScale> read_measurement_scale(std::span<const uint8_t> payload);

// Padded to an even length.
std::vector<uint8_t> write_measurement_scale(const doc::MeasurementScale& scale);

// Whether the document's scale is the one its kept resource 1074 holds (the default without one), so
// that the kept bytes can be written again.
bool measurement_scale_unchanged(const doc::Document& document);

}  // namespace qv::io
