// The ICC writer: profiles built in code become ICC version 4.3 bytes that our parser reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cms/profile.hpp"

namespace qv::cms {

// Cannot fail: a lookup pipeline that has no ICC shape is left out of the tag table.
std::vector<uint8_t> write_icc_profile(const Profile& profile);
// The profile's own bytes when it holds them (no copy), else a fresh serialisation.
IccBytes load_icc_profile(const Profile& profile);
// A profile built field by field, with its serialisation attached and the fingerprint cleared.
Profile finish_profile(Profile profile);

// Tag encoders.
std::vector<uint8_t> write_xyz_tag(const XyzValue& v);
std::vector<uint8_t> write_curve_tag(const ToneCurve& curve);
std::vector<uint8_t> write_curve_set(std::span<const ToneCurve> curves);
std::vector<uint8_t> write_mluc_tag(std::string_view text);
// lut8Type (kind 0) or lut16Type (kind 1); nothing when the stage list has no such shape.
std::optional<std::vector<uint8_t>> write_lut_tag(const LutPipeline& lut);
// lutAtoBType or lutBtoAType; nothing when the stage list has no such shape.
std::optional<std::vector<uint8_t>> write_lutab_tag(const LutPipeline& lut, bool a2b);

// Number encodings of the writer.
int32_t encode_s15f16(double v);
uint16_t encode_u16_sample(float v);
uint8_t encode_u8_sample(float v);

}  // namespace qv::cms
