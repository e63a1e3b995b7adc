// Building the stage list between two profiles.
#include "cms/pipeline_build.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::cms {
namespace {

using K = Stage::Kind;
using base::unexpected;

// Gives the slot in a2b and b2a to read for an intent. The parser fills slots 0, 1 and 2 from tags
// A2B0 to A2B2 and B2A0 to B2A2, so this order and the one in parse_icc_profile must stay the
// same.
size_t tag_index(RenderingIntent intent) {
  switch (intent) {
    case RenderingIntent::Perceptual:
      return 0;
    case RenderingIntent::Saturation:
      return 2;
    default:
      return 1;  // relative and absolute colorimetric share the colorimetric tables
  }
}

// Falls back from the intent's own slot to slot 0. A profile whose only table sits in another slot
// gives null, and the callers then go on to the matrix, curve or plain PCS cases. The pointer
// refers into the profile, so it lasts no longer than the profile does.
const LutPipeline* pick_lut(const std::array<std::optional<LutPipeline>, 3>& luts, RenderingIntent intent) {
  if (const auto& l = luts[tag_index(intent)]) return &*l;
  if (luts[0]) return &*luts[0];
  return nullptr;
}

bool has_any(const std::array<std::optional<LutPipeline>, 3>& luts) {
  return luts[0] || luts[1] || luts[2];
}

bool is(const Profile& p, IccColorSpace::Kind k) {
  return p.color_space.kind == k;
}

// Reads rgb_trc without a check, so callers must have tested it first.
std::vector<ToneCurve> rgb_curves(const Profile& p) {
  return {(*p.rgb_trc)[0], (*p.rgb_trc)[1], (*p.rgb_trc)[2]};
}

// Inverts a row-major matrix as its adjugate divided by the determinant. A diagonal of 2, 4, 5 has
// determinant 40 and adjugate diagonal 20, 10, 8, which gives 0.5, 0.25, 0.2.
std::optional<Matrix3> invert3(const Matrix3& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A NaN, infinite or nearly zero determinant counts as singular, so the division below never
  // produces unusable entries from it.
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const Matrix3 adj{e * i - f * h, c * h - b * i, b * f - c * e,  //
                    f * g - d * i, a * i - c * g, c * d - a * f,  //
                    d * h - e * g, b * g - a * h, a * e - b * d};
  Matrix3 out;
  for (int k = 0; k < 9; ++k) out[k] = adj[k] / det;
  return out;
}

// The white a profile contributes to absolute-intent scaling. Version 2 display profiles store the
// adapted white, so they count as D50; so does a white that cannot be divided by.
XyzValue effective_white(const Profile& p) {
  if (p.version_major < 4 && p.device_class.kind == ProfileClass::Kind::Display) return kD50;
  const XyzValue& w = p.white_point;
  // The comparison is negated so that a NaN component fails it too; infinities pass it and need
  // the separate tests.
  if (!(w.x > 0 && w.y > 0 && w.z > 0) || !std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z))
    return kD50;
  return w;
}

// Turns the first PCS value (Lab) or the second (XYZ) into a luminance within 0..0.5. L* 50 takes
// the cube branch and gives about 0.184; L* 5 falls below the threshold and takes the linear
// branch, 5 / 903.3 or about 0.0055.
double y_of_pcs(const std::array<float, 16>& v, bool pcs_is_lab) {
  double y;
  if (pcs_is_lab) {
    const double l = v[0];
    const double t = std::pow((l + 16.0) / 116.0, 3.0);
    y = t > 0.008856451679035631 ? t : l / 903.2962962962963;
  } else {
    y = v[1];
  }
  if (!(y > 0)) return 0.0;  // also NaN from a broken table
  // The cap keeps 1 - Y at 0.5 or more, so the black-point scale in build_transform_pipeline never
  // divides by something near zero.
  return y > 0.5 ? 0.5 : y;
}

// Runs one half on a single colour. Outputs beyond the stage list's own count stay 0, and that
// count must not exceed 16.
std::array<float, 16> eval_half(const std::vector<Stage>& stages, uint64_t inputs,
                                std::span<const float> in) {
  const Pipeline p{stages, inputs, stage_list_outputs(stages, inputs)};
  std::array<float, 16> out{};
  eval_pipeline(p, in, std::span<float>(out.data(), p.outputs));
  return out;
}

}  // namespace

// Prefers a lookup table and otherwise builds the half from the colour space: a plain decode for
// XYZ and Lab, curves and a matrix for RGB, one curve for gray. The caller must read pcs_is_lab
// from the result rather than from the profile, because the two can differ for RGB.
base::expected<PcsHalf, IccError> device_to_pcs_stages(const Profile& p, RenderingIntent intent) {
  using S = IccColorSpace::Kind;
  if (const LutPipeline* lut = pick_lut(p.a2b, intent)) {
    PcsHalf h{lut->stages, p.pcs_is_lab};
    // The table's stages end in encoded PCS values, so a decode stage has to follow them. Lab from
    // a lut16 table uses the version 2 encoding whatever the profile's version is.
    h.stages.push_back(Stage::make(!p.pcs_is_lab                      ? K::DecodeXyz
                                   : lut->kind == LutPipeline::kLut16 ? K::DecodeLabV2
                                                                      : K::DecodeLab));
    return h;
  }
  if (is(p, S::Xyz)) return PcsHalf{{Stage::make(K::DecodeXyz)}, false};
  if (is(p, S::Lab)) return PcsHalf{{Stage::make(K::DecodeLab)}, true};
  if (is(p, S::Rgb)) {
    if (!p.colorant_matrix || !p.rgb_trc)
      return unexpected(IccError::unsupported("RGB profile without matrix/TRC or AToB tags"));
    const Matrix3& m = *p.colorant_matrix;
    // Colorants are XYZ values, so this half reports XYZ even if the header names Lab. The curves
    // must come first because the matrix works on linear light.
    return PcsHalf{
        {Stage::make_curves(rgb_curves(p)), Stage::make_matrix(3, 3, {m.begin(), m.end()}, {0, 0, 0})},
        false};
  }
  if (is(p, S::Gray)) {
    if (!p.gray_trc) return unexpected(IccError::unsupported("gray profile without kTRC"));
    // Spreads one linear gray value along the neutral axis. Gray 0.5 becomes Lab 50, 0, 0 or half
    // of D50, which is XYZ 0.4821, 0.5, 0.41245.
    std::vector<double> column =
        p.pcs_is_lab ? std::vector<double>{100, 0, 0} : std::vector<double>{kD50.x, kD50.y, kD50.z};
    return PcsHalf{
        {Stage::make_curves({*p.gray_trc}), Stage::make_matrix(3, 1, std::move(column), {0, 0, 0})},
        p.pcs_is_lab};
  }
  return unexpected(IccError::unsupported(debug_text(p.color_space) + " profile without AToB tags"));
}

// Mirrors device_to_pcs_stages with the steps reversed: the encode stage precedes the table, and
// the inverse matrix precedes the inverse curves. It can also fail where the forward direction
// succeeds, when the colorant matrix has no inverse.
base::expected<PcsHalf, IccError> pcs_to_device_stages(const Profile& p, RenderingIntent intent) {
  using S = IccColorSpace::Kind;
  if (const LutPipeline* lut = pick_lut(p.b2a, intent)) {
    PcsHalf h{{}, p.pcs_is_lab};
    h.stages.reserve(lut->stages.size() + 1);
    h.stages.push_back(Stage::make(!p.pcs_is_lab                      ? K::EncodeXyz
                                   : lut->kind == LutPipeline::kLut16 ? K::EncodeLabV2
                                                                      : K::EncodeLab));
    h.stages.insert(h.stages.end(), lut->stages.begin(), lut->stages.end());
    return h;
  }
  if (is(p, S::Xyz)) return PcsHalf{{Stage::make(K::EncodeXyz)}, false};
  if (is(p, S::Lab)) return PcsHalf{{Stage::make(K::EncodeLab)}, true};
  if (is(p, S::Rgb)) {
    if (!p.colorant_matrix || !p.rgb_trc)
      return unexpected(IccError::unsupported("RGB profile without matrix/TRC or BToA tags"));
    const auto inv = invert3(*p.colorant_matrix);
    if (!inv) return unexpected(IccError::invalid("singular colorant matrix"));
    return PcsHalf{{Stage::make_matrix(3, 3, {inv->begin(), inv->end()}, {0, 0, 0}),
                    Stage::make_inverse_curves(rgb_curves(p))},
                   false};
  }
  if (is(p, S::Gray)) {
    if (!p.gray_trc) return unexpected(IccError::unsupported("gray profile without kTRC"));
    // Reads only the lightness axis and drops the rest: L* 50 times 0.01 gives 0.5, while an XYZ
    // input passes on its Y.
    std::vector<double> row = p.pcs_is_lab ? std::vector<double>{0.01, 0, 0} : std::vector<double>{0, 1, 0};
    return PcsHalf{{Stage::make_matrix(1, 3, std::move(row), {0}), Stage::make_inverse_curves({*p.gray_trc})},
                   p.pcs_is_lab};
  }
  return unexpected(IccError::unsupported(debug_text(p.color_space) + " profile without BToA tags"));
}

// Finds the black by evaluating the device-to-PCS half at the device values taken to be darkest.
// XYZ and Lab spaces are given a black of 0 without evaluation.
base::expected<double, IccError> detect_black_point(const Profile& p, RenderingIntent intent) {
  using S = IccColorSpace::Kind;
  if (is(p, S::Xyz) || is(p, S::Lab)) return 0.0;
  if (has_any(p.a2b) && p.version_major >= 4 &&
      (intent == RenderingIntent::Perceptual || intent == RenderingIntent::Saturation))
    return 0.0034731;  // the black of the v4 perceptual reference medium
  auto half = device_to_pcs_stages(p, intent);
  if (!half) return unexpected(half.error());
  const uint64_t channels = channel_count(p.color_space);
  std::array<float, 16> device{};
  // For these profiles the darkest device value is all channels at zero, which device already
  // holds.
  if (!has_any(p.a2b) || is(p, S::Rgb) || is(p, S::Gray)) {
    return y_of_pcs(eval_half(half->stages, channels, device), half->pcs_is_lab);
  }
  // Devices with lookup tables: ask the profile which device values give its darkest Lab, then see
  // where those land.
  const auto back =
      pcs_to_device_stages(p, intent == RenderingIntent::Saturation ? RenderingIntent::Saturation
                                                                    : RenderingIntent::RelativeColorimetric);
  if (back) {
    std::vector<Stage> stages;
    // The probe colour is given in Lab, so a half that starts from XYZ needs the conversion in
    // front.
    if (!back->pcs_is_lab) stages.push_back(Stage::make(K::LabToXyz));
    stages.insert(stages.end(), back->stages.begin(), back->stages.end());
    const std::array<float, 3> lab_black{0, 0, 0};
    const auto found = eval_half(stages, 3, lab_black);
    std::copy_n(found.begin(), std::min<uint64_t>(channels, 16), device.begin());
  } else {
    // With no way back from the PCS, full ink on all channels stands for the darkest colour.
    device.fill(1.0f);
  }
  return y_of_pcs(eval_half(half->stages, channels, device), half->pcs_is_lab);
}

// Builds both halves first, then an optional XYZ correction between them, then joins the three
// with the PCS conversions they need. The first error from either half or black point is returned
// unchanged.
base::expected<std::vector<Stage>, IccError> build_transform_pipeline(const Profile& src, const Profile& dst,
                                                                      RenderingIntent intent, bool bpc) {
  for (const Profile* p : {&src, &dst}) {
    const auto k = p->device_class.kind;
    if ((k == ProfileClass::Kind::DeviceLink || k == ProfileClass::Kind::Abstract ||
         k == ProfileClass::Kind::NamedColor) &&
        !is(*p, IccColorSpace::Kind::Lab))
      return unexpected(IccError::unsupported(debug_text(p->device_class) +
                                              " profiles cannot be used as a source or destination"));
  }
  auto in = device_to_pcs_stages(src, intent);
  if (!in) return unexpected(in.error());
  auto out = pcs_to_device_stages(dst, intent);
  if (!out) return unexpected(out.error());

  // The correction is a matrix in XYZ. It stays empty when it would change nothing, which saves a
  // stage and possibly two Lab conversions.
  std::optional<Stage> connect;
  if (intent == RenderingIntent::AbsoluteColorimetric) {
    const XyzValue sw = effective_white(src), dw = effective_white(dst);
    // Each axis is scaled by source white over destination white. A source Y of 0.9 against a
    // destination Y of 1 gives 0.9, so the source's darker paper shows in the result.
    // effective_white keeps the divisors above zero.
    const double r[3] = {sw.x / dw.x, sw.y / dw.y, sw.z / dw.z};
    if (std::abs(r[0] - 1) >= 1e-6 || std::abs(r[1] - 1) >= 1e-6 || std::abs(r[2] - 1) >= 1e-6)
      connect = Stage::make_matrix(3, 3, {r[0], 0, 0, 0, r[1], 0, 0, 0, r[2]}, {0, 0, 0});
  } else if (bpc) {
    const auto ys = detect_black_point(src, intent);
    if (!ys) return unexpected(ys.error());
    const auto yd = detect_black_point(dst, intent);
    if (!yd) return unexpected(yd.error());
    if (std::abs(*ys - *yd) >= 1e-6) {
      const double w[3] = {kD50.x, kD50.y, kD50.z};
      std::vector<double> m(9, 0.0), off(3);
      for (int c = 0; c < 3; ++c) {
        // Scale and offset keep D50 white fixed and move the source black onto the destination
        // black. With source 0.02 and destination 0, s is 1 / 0.98 or about 1.0204 and the Y
        // offset about -0.0204, so Y 0.02 lands on 0 and Y 1 stays 1.
        const double s = (w[c] - *yd * w[c]) / (w[c] - *ys * w[c]);
        // Indices 0, 4 and 8 are the diagonal of the row-major matrix.
        m[c * 4] = s;
        off[c] = (1 - s) * w[c];
      }
      connect = Stage::make_matrix(3, 3, std::move(m), std::move(off));
    }
  }

  std::vector<Stage> stages = std::move(in->stages);
  stages.reserve(stages.size() + out->stages.size() + 3);
  // With a correction present, Lab halves must pass through XYZ even if both sides use Lab.
  // Without one, a conversion is needed only where the two sides differ.
  if (connect) {
    if (in->pcs_is_lab) stages.push_back(Stage::make(K::LabToXyz));
    stages.push_back(std::move(*connect));
    if (out->pcs_is_lab) stages.push_back(Stage::make(K::XyzToLab));
  } else if (in->pcs_is_lab && !out->pcs_is_lab) {
    stages.push_back(Stage::make(K::LabToXyz));
  } else if (!in->pcs_is_lab && out->pcs_is_lab) {
    stages.push_back(Stage::make(K::XyzToLab));
  }
  for (auto& s : out->stages) stages.push_back(std::move(s));
  return stages;
}

}  // namespace qv::cms
