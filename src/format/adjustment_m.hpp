// Adjustments in the manifest: the document model's Adjustment written as a one-key object naming its
// kind over an object of the kind's members (the bare string "Invert" for the kind without members),
// with the sub-records the kinds share. A kind's members are also read from an array in member order;
// trailing defaulted members may be left out there.
#pragma once

#include "base/json_codec.hpp"
#include "doc/adjustment.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 3> kChannelSpaceNames{"Rgb", "Cmyk", "Lab"};
using ChannelSpaceCodec = base::EnumCodec<doc::ChannelSpace, kChannelSpaceNames>;

QV_JSON_CODEC(LevelsChannelCodec, doc::LevelsChannel);      // five f32, all required
QV_JSON_CODEC(HueRangeCodec, doc::HueRange);                // hue, saturation, lightness, bounds
QV_JSON_CODEC(GradientMapStopCodec, doc::GradientMapStop);  // [location, [r, g, b]]
// A list of bytes, never null; compares the bytes.
QV_JSON_CODEC(BytesCodec, doc::SharedBytes);
QV_JSON_CODEC(AdjustmentCodec, doc::Adjustment);

}  // namespace qv::format
