// The colour-management side of display conversion: the default transforms between the built-in
// coated CMYK and sRGB profiles, one colour through a transform, and the pair for a document profile.
#include "cms/builtin.hpp"
#include "cms/convert.hpp"
#include "cms/transform.hpp"
#include "color/cms_link_p.hpp"

namespace qv::color::cms_link {

namespace {

// Each direction is built separately, so one may be null while the other works.
struct Defaults {
  std::shared_ptr<const cms::Transform> cmyk_to_rgb;
  std::shared_ptr<const cms::Transform> rgb_to_cmyk;
};

cms::TransformOptions display_options() {
  return cms::TransformOptions::from_word(kDisplayTransformFlags);
}

// Folds a missing profile and a failed creation into null; the error itself is dropped, so callers
// can only test for a transform.
std::shared_ptr<const cms::Transform> create_or_null(const cms::Profile* from, const cms::Profile* to) {
  if (!from || !to) return nullptr;
  auto t = cms::create_transform(*from, *to, display_options());
  return t ? *t : nullptr;
}

Defaults build_defaults() {
  const auto cmyk = cms::builtin_profile("coated-cmyk");
  const auto srgb = cms::builtin_profile("srgb");
  return {create_or_null(cmyk.get(), srgb.get()), create_or_null(srgb.get(), cmyk.get())};
}

const Defaults& defaults() {
  // The static lives until the process exits, so the raw pointers handed out by the two accessors
  // below stay valid without the caller owning them.
  static const Defaults built = build_defaults();
  return built;
}

}  // namespace

const cms::Transform* default_cmyk_to_rgb() {
  return defaults().cmyk_to_rgb.get();
}

const cms::Transform* default_rgb_to_cmyk() {
  return defaults().rgb_to_cmyk.get();
}

void apply(const cms::Transform& transform, std::span<const float> in, std::span<float> out) {
  cms::transform_pixel(transform, in, out);
}

DisplayTransformRef build_display_transform(const IccBytes& icc) {
  auto profile = cms::parse_icc_profile(icc);
  // The parse result is tested first because the colour space is read through it.
  if (!profile || profile->color_space.kind != cms::IccColorSpace::Kind::Cmyk) return nullptr;
  const auto coated = cms::builtin_profile("coated-cmyk");
  const auto srgb = cms::builtin_profile("srgb");
  if (!coated || !srgb) return nullptr;
  // Identity is judged by fingerprint, not by comparing the ICC bytes. The same value is stored
  // with the finished pair.
  const uint64_t fingerprint = cms::profile_fingerprint(*profile);
  // The defaults already convert the built-in profile.
  if (fingerprint == cms::profile_fingerprint(*coated)) return nullptr;
  // The document's profile is the source here and the destination below. The pair is all or
  // nothing: if either direction fails, none is returned, so display and its inverse cannot come
  // from different profiles.
  auto to_display = create_or_null(&*profile, srgb.get());
  if (!to_display) return nullptr;
  auto from_display = create_or_null(srgb.get(), &*profile);
  if (!from_display) return nullptr;
  return std::make_shared<const DisplayTransform>(
      DisplayTransform{std::move(to_display), std::move(from_display), fingerprint});
}

}  // namespace qv::color::cms_link
