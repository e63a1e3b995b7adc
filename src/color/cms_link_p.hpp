// Every call this module makes into colour management goes through these four functions, so the
// conversions, the slot and the cache above them never name the colour engine directly.
#pragma once

#include <span>

#include "color/display_transform.hpp"

namespace qv::color::cms_link {

// The default transforms between the built-in "coated-cmyk" and "srgb" profiles, each built once per
// process on first use (concurrent first users wait for the builder). Null when the build failed; a
// failed build is never retried and the fixed formulas serve from then on.
const cms::Transform* default_cmyk_to_rgb();
const cms::Transform* default_rgb_to_cmyk();

// One colour through a transform: the source channels in, the destination channels out. Takes no
// lock and allocates nothing.
void apply(const cms::Transform& transform, std::span<const float> in, std::span<float> out);

// The pair for a document's ICC bytes, or none when the bytes do not parse, are not a CMYK profile,
// are the built-in coated CMYK profile, or either transform cannot be created.
DisplayTransformRef build_display_transform(const IccBytes& icc);

}  // namespace qv::color::cms_link
