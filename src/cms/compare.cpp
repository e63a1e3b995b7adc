// Profile comparison, the gray-to-RGB derivation and RGB profiles under other curves.
#include "cms/compare.hpp"

#include <cmath>

#include "cms/builtin.hpp"
#include "cms/transform.hpp"

namespace qv::cms {

// Goes from cheap to costly: fingerprints first, then the colour spaces, then both profiles
// converted to the built-in Lab profile and compared node by node, stopping at the first node that
// differs too much.
bool profiles_equivalent(const Profile& a, const Profile& b) {
  if (profile_fingerprint(a) == profile_fingerprint(b)) return true;
  if (a.color_space != b.color_space) return false;
  const uint32_t c = channel_count(a.color_space);
  // The input array below has four slots, and the node count grows with the power of the channel
  // count.
  if (c == 0 || c >= 5) return false;
  const SharedProfile lab = shared_default_profile({IccColorSpace::Kind::Lab});
  const auto options = TransformOptions::from_word(0x10100);
  const auto ta = create_transform(a, *lab, options);
  if (!ta) return false;
  const auto tb = create_transform(b, *lab, options);
  if (!tb) return false;
  const Pipeline& pa = (*ta)->pipeline;
  const Pipeline& pb = (*tb)->pipeline;
  if (pa.outputs < 3 || pb.outputs < 3) return false;
  // The coarser grid keeps four channels affordable: 9^4 is 6561 nodes against 17^3, or 4913, for
  // three channels.
  const uint64_t d = c < 4 ? 17 : 9;
  uint64_t nodes = 1;
  for (uint32_t k = 0; k < c; ++k) nodes *= d;
  float in[4] = {}, oa[kMaxPipelineChannels], ob[kMaxPipelineChannels];
  for (uint64_t i = 0; i < nodes; ++i) {
    uint64_t rest = i;
    // The node number is read as digits in base d, one per channel. With three channels, node 20
    // has digits 3, 1, 0 and so the input 3/16, 1/16, 0.
    for (uint32_t j = 0; j < c; ++j) {
      in[j] = float(rest % d) / float(d - 1);
      rest /= d;
    }
    eval_pipeline(pa, std::span<const float>(in, c), oa);
    eval_pipeline(pb, std::span<const float>(in, c), ob);
    // The outputs are scaled Lab values, so differences are brought back to Lab units before the
    // distance is taken; a constant offset in the a and b encoding cancels out.
    const double dl = (double(oa[0]) - ob[0]) * 100.0;
    const double da = (double(oa[1]) - ob[1]) * 255.0;
    const double db = (double(oa[2]) - ob[2]) * 255.0;
    if (!(std::sqrt(dl * dl + da * da + db * db) <= 0.5)) return false;  // NaN differs too
  }
  return true;
}

namespace {

// A matrix/TRC RGB profile with `src`'s header, white and adaptation and the given curves and colorants.
Profile rgb_matrix_profile(const Profile& src, const Matrix3& colorants, const ToneCurve& curve, std::string description) {
  Profile p;
  p.version_major = src.version_major;
  p.version_minor = src.version_minor;
  p.device_class = src.device_class;
  p.rendering_intent = src.rendering_intent;
  p.white_point = src.white_point;
  p.black_point = src.black_point;
  p.chromatic_adaptation = src.chromatic_adaptation;
  p.copyright = src.copyright;
  p.color_space = {IccColorSpace::Kind::Rgb};
  p.pcs_is_lab = false;
  p.description = std::move(description);
  p.colorant_matrix = colorants;
  p.rgb_trc = std::array<ToneCurve, 3>{curve, curve, curve};
  return p;
}

}  // namespace

std::optional<Profile> gray_profile_as_rgb(const Profile& src) {
  // The result is built with an XYZ connection space, so a curve that leads into Lab cannot be
  // carried over.
  if (!src.gray_trc || src.pcs_is_lab) return std::nullopt;
  // Three equal columns add up to the D50 white 0.9642, 1, 0.8249. Equal channels whose curve
  // gives 0.5 therefore land on 0.4821, 0.5, 0.41245, which is half the white.
  const double x = 0.3214, y = 1.0 / 3.0, z = 0.8249 / 3.0;
  return rgb_matrix_profile(src, Matrix3{x, x, x, y, y, y, z, z, z}, *src.gray_trc, src.description + " (as RGB)");
}

std::optional<Profile> rgb_profile_with_curve(const Profile& src, const ToneCurve& curve, std::string description) {
  // The colorants are reused as they stand, so the source must already be a matrix profile over
  // XYZ.
  if (src.color_space.kind != IccColorSpace::Kind::Rgb || !src.colorant_matrix || !src.rgb_trc || src.pcs_is_lab)
    return std::nullopt;
  return rgb_matrix_profile(src, *src.colorant_matrix, curve, std::move(description));
}

}  // namespace qv::cms
