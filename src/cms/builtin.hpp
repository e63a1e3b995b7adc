// The built-in profiles (six RGB matrix/TRC, two gray, Lab identity and the synthetic coated CMYK),
// name resolution, default profiles per colour space, and the profile fingerprint.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "cms/profile.hpp"

namespace qv::cms {

enum class BuiltinProfile : uint8_t {
  Srgb = 0,
  DisplayP3 = 1,
  OpRgb = 2,
  ProPhoto = 3,
  LinearSrgb = 4,
  Bt2020 = 5,
  GrayGamma22 = 6,
  SGray = 7,
  LabD50 = 8,
  CoatedCmyk = 9,
};

using SharedProfile = std::shared_ptr<const Profile>;

// Built once per process on first request; later requests share it.
SharedProfile build_builtin_profile(BuiltinProfile id);
std::optional<BuiltinProfile> builtin_from_name(std::string_view name);
// A built-in's colour-space family and description, known without building it: the coated CMYK one is
// generated from an ink model, which takes a second the first time, and a settings reply needs only these.
IccColorSpace::Kind builtin_kind(BuiltinProfile id);
std::string_view builtin_description(BuiltinProfile id);
// A built-in by the ids other subsystems use ("srgb", "coated-cmyk", or any name builtin_from_name
// knows); null when there is none.
SharedProfile builtin_profile(std::string_view id);
// The default profile of a colour space (Rgb, Gray, Lab, Cmyk); null for the others.
SharedProfile shared_default_profile(IccColorSpace space);

using Chromaticity = std::array<double, 2>;  // x, y

std::optional<Matrix3> primaries_to_xyz_matrix(const Chromaticity& red, const Chromaticity& green,
                                               const Chromaticity& blue, const XyzValue& white);
Matrix3 bradford_adaptation(const XyzValue& source_white, const XyzValue& destination_white);
Profile build_matrix_trc_profile(std::string description, const std::array<Chromaticity, 3>& primaries,
                                 const XyzValue& white, const ToneCurve& curve);
Profile build_gray_profile(std::string description, const ToneCurve& curve);

// SipHash-1-3 (zero keys) over the byte count (u64, little-endian) and the profile's ICC bytes;
// computed once and kept in the profile.
uint64_t profile_fingerprint(const Profile& profile);

// The tone curves of the built-ins.
ToneCurve srgb_tone_curve();
ToneCurve bt2020_tone_curve();

}  // namespace qv::cms
