// Whole-profile operations: whether two profiles convert colours alike, the RGB profile that renders a
// gray profile's greys exactly as the gray profile does, and an RGB profile's partner under other curves.
#pragma once

#include <optional>
#include <string>

#include "cms/profile.hpp"

namespace qv::cms {

// Equal fingerprints, or the same colour space of at most four channels whose Lab results agree within
// ΔE 0.5 on a grid (17 points per channel, 9 for four channels). Any failure to build the comparison
// transforms answers false. May compute and store the fingerprints.
bool profiles_equivalent(const Profile& a, const Profile& b);

// Three copies of the gray TRC under a matrix whose columns are each a third of the D50 white; nothing
// when the source has no gray TRC or a Lab PCS. The result carries no bytes yet (finish_profile).
std::optional<Profile> gray_profile_as_rgb(const Profile& profile);

// A matrix/TRC RGB profile's colorants, white and adaptation under `curve` on every channel (its
// linear-light partner with the identity curve), named `description`; nothing for a profile without a
// colorant matrix and RGB curves. Lookup tables are left out: they would still encode the old curves.
// The result carries no bytes yet (finish_profile).
std::optional<Profile> rgb_profile_with_curve(const Profile& profile, const ToneCurve& curve, std::string description);

}  // namespace qv::cms
