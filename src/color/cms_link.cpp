// The colour-management side of display conversion.
//
// Not wired yet: the colour engine (profiles, create_transform, transform_color) is being written in
// the cms module. Until it lands, no transform object can exist, so the defaults count as failed
// builds and every document profile gives no pair: all CMYK conversions take the fixed formulas.
// Wiring it means filling in the three marked bodies below; nothing else in this module changes.
#include "color/cms_link_p.hpp"

#include "base/fault.hpp"

namespace qv::color::cms_link {

namespace {

struct Defaults {
  std::shared_ptr<const cms::Transform> cmyk_to_rgb;
  std::shared_ptr<const cms::Transform> rgb_to_cmyk;
};

// cms wiring: create_transform(builtin_profile("coated-cmyk"), builtin_profile("srgb"),
// kDisplayTransformFlags) and the reverse; an error leaves that side null.
Defaults build_defaults() { return {}; }

const Defaults& defaults() {
  static const Defaults built = build_defaults();
  return built;
}

}  // namespace

const cms::Transform* default_cmyk_to_rgb() { return defaults().cmyk_to_rgb.get(); }

const cms::Transform* default_rgb_to_cmyk() { return defaults().rgb_to_cmyk.get(); }

// cms wiring: transform_color(transform, in, out).
void apply(const cms::Transform&, std::span<const float>, std::span<float>) {
  QV_ASSERT(false, "colour transform applied before colour management is linked");
}

// cms wiring: parse_icc_profile(icc) (any error: none); a colour space other than CMYK: none;
// profile_fingerprint equal to that of builtin_profile("coated-cmyk"): none; else to_display =
// create_transform(profile, srgb, kDisplayTransformFlags) then from_display = create_transform(srgb,
// profile, kDisplayTransformFlags), either failing: none; else the pair with the fingerprint.
DisplayTransformRef build_display_transform(const IccBytes&) { return nullptr; }

}  // namespace qv::color::cms_link
