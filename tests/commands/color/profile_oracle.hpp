// An independent ICC implementation as the reference for converted pixels and colours: values in this
// system's normalised encoding (Lab as L/100, (a+128)/255, (b+128)/255; CMYK ink 0..1) go through it
// and come back in the same encoding, and results are compared as ΔE in the destination's Lab.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "cms/profile.hpp"
#include "raster/pixel_format.hpp"

namespace qv::color_oracle {

class OracleProfile {
 public:
  explicit OracleProfile(const cms::Profile& p)
      : h_(cmsOpenProfileFromMem(p.icc_bytes->data(), cmsUInt32Number(p.icc_bytes->size()))) {}
  OracleProfile() : h_(cmsCreateLab4Profile(nullptr)) {}
  OracleProfile(const OracleProfile&) = delete;
  ~OracleProfile() { cmsCloseProfile(h_); }
  cmsHPROFILE get() const { return h_; }

 private:
  cmsHPROFILE h_;
};

inline cmsUInt32Number oracle_type(raster::ColorMode m) {
  switch (m) {
    case raster::ColorMode::Grayscale: return TYPE_GRAY_FLT;
    case raster::ColorMode::Cmyk: return TYPE_CMYK_FLT;
    case raster::ColorMode::Lab: return TYPE_Lab_FLT;
    default: return TYPE_RGB_FLT;
  }
}

// Our encoding to the oracle's float units and back.
inline float to_oracle(raster::ColorMode m, size_t i, float v) {
  if (m == raster::ColorMode::Cmyk) return v * 100.0f;
  if (m == raster::ColorMode::Lab) return i == 0 ? v * 100.0f : v * 255.0f - 128.0f;
  return v;
}
inline float from_oracle(raster::ColorMode m, size_t i, float v) {
  if (m == raster::ColorMode::Cmyk) return v / 100.0f;
  if (m == raster::ColorMode::Lab) return i == 0 ? v / 100.0f : (v + 128.0f) / 255.0f;
  return v;
}

// `pixels` colours of channel_count(sm) values each, converted as the oracle does.
inline std::vector<float> oracle_convert(const cms::Profile& src, raster::ColorMode sm, const cms::Profile& dst,
                                         raster::ColorMode dm, std::span<const float> in, size_t pixels,
                                         cmsUInt32Number intent, bool bpc) {
  const size_t k = raster::channel_count(sm), n = raster::channel_count(dm);
  OracleProfile a(src), b(dst);
  cmsHTRANSFORM t = cmsCreateTransform(a.get(), oracle_type(sm), b.get(), oracle_type(dm), intent,
                                       cmsFLAGS_NOCACHE | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
  std::vector<float> src_units(pixels * k), out(pixels * n);
  for (size_t i = 0; i < pixels * k; ++i) src_units[i] = to_oracle(sm, i % k, in[i]);
  cmsDoTransform(t, src_units.data(), out.data(), cmsUInt32Number(pixels));
  cmsDeleteTransform(t);
  for (size_t i = 0; i < pixels * n; ++i) out[i] = from_oracle(dm, i % n, out[i]);
  return out;
}

// RGB to a table-based CMYK profile as the oracle's Lab followed by its evaluation of the raw B2A1 tag:
// its own transforms switch a Lab-indexed table to trilinear interpolation, ours interpolate every
// three-input table tetrahedrally, so this compares like with like (relative intent, no compensation).
inline std::vector<float> oracle_rgb_to_cmyk(const cms::Profile& rgb, const cms::Profile& cmyk,
                                             std::span<const float> in, size_t pixels) {
  OracleProfile a(rgb), c(cmyk), lab;
  cmsHTRANSFORM to_lab = cmsCreateTransform(a.get(), TYPE_RGB_FLT, lab.get(), TYPE_Lab_FLT,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  auto* b2a = static_cast<cmsPipeline*>(cmsReadTag(c.get(), cmsSigBToA1Tag));
  std::vector<float> out(pixels * 4);
  for (size_t p = 0; b2a && p < pixels; ++p) {
    float l[3];
    cmsDoTransform(to_lab, &in[p * 3], l, 1);
    // The lut16 legacy Lab encoding.
    const float enc[3] = {std::clamp(l[0] / 100.390625f, 0.0f, 1.0f),
                          std::clamp((l[1] + 128) / 255.99609375f, 0.0f, 1.0f),
                          std::clamp((l[2] + 128) / 255.99609375f, 0.0f, 1.0f)};
    cmsPipelineEvalFloat(enc, &out[p * 4], b2a);
  }
  cmsDeleteTransform(to_lab);
  return out;
}

// The largest ΔE between two lists of colours in `mode` of `profile`, both measured by the oracle.
inline double worst_delta_e(const cms::Profile& profile, raster::ColorMode mode, std::span<const float> a,
                            std::span<const float> b, size_t pixels) {
  OracleProfile p(profile), lab;
  cmsHTRANSFORM t = cmsCreateTransform(p.get(), oracle_type(mode), lab.get(), TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  const size_t n = raster::channel_count(mode);
  double worst = 0;
  for (size_t px = 0; px < pixels; ++px) {
    float ua[4], ub[4];
    for (size_t i = 0; i < n; ++i) {
      ua[i] = to_oracle(mode, i, a[px * n + i]);
      ub[i] = to_oracle(mode, i, b[px * n + i]);
    }
    cmsCIELab la, lb;
    cmsDoTransform(t, ua, &la, 1);
    cmsDoTransform(t, ub, &lb, 1);
    worst = std::max(worst, cmsDeltaE(&la, &lb));
  }
  cmsDeleteTransform(t);
  return worst;
}

}  // namespace qv::color_oracle
