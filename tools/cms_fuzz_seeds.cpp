// Writes the seed corpora of the ICC fuzz targets: our own built-ins and writer output, profiles
// written by lcms2 (v2 and v4; matrix/shaper, lut16, lutAtoB, Lab), and hand-made hostile cases.
// Build and run from the repository root after building qv_cms:
//   g++ -std=c++2b -O1 -Isrc tools/cms_fuzz_seeds.cpp build/<dir>/src/libqv_cms.a \
//       build/<dir>/src/libqv_base.a build/<dir>/libqv_blake3.a -ltbb -llcms2 -o /tmp/seeds && /tmp/seeds
#include <lcms2.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cms/builtin.hpp"
#include "cms/write.hpp"

using namespace qv::cms;
namespace fs = std::filesystem;

// Creates the directory on first use and truncates a file of the same name, so a second run
// replaces the seeds in place.
static void put(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Takes ownership of h: the handle is closed here, so callers must not use it afterwards. The
// first save call has no buffer and only reports the size; the second fills a vector of that size.
static std::vector<uint8_t> save(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  std::vector<uint8_t> v(n);
  cmsSaveProfileToMem(h, v.data(), &n);
  cmsCloseProfile(h);
  return v;
}

// Overwrites four existing bytes, most significant first as ICC files store numbers, so v must
// already reach at + 4. For example, 1025 becomes 00 00 04 01.
static void be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int k = 0; k < 4; ++k) v[at + k] = uint8_t(x >> (24 - 8 * k));
}

// Gives the CLUT varying Lab values that stay within 16 bits. With all inputs at 65535, out[0] is
// 65535 - 32767 - 32767 = 1; the divisions by 3 and 4 keep the other two within 21845 and 16383 of
// the midpoint 32768. A zero return would stop the sampling.
static cmsInt32Number sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  out[0] = cmsUInt16Number(65535 - in[0] / 2 - in[3] / 2);
  out[1] = cmsUInt16Number(32768 + (in[1] - in[0]) / 3);
  out[2] = cmsUInt16Number(32768 + (in[2] - in[1]) / 4);
  return 1;
}

static std::vector<uint8_t> lcms_cmyk(double version) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  // The version must be set before the tag is written, because lcms2 picks the type of the AToB0
  // tag by it: lut16 below version 4, lutAtoB from 4 on.
  cmsSetProfileVersion(h, version);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* in[4] = {g, g, g, g};
  cmsToneCurve* out[3] = {g, g, g};
  // Three grid points on each of four inputs make 81 nodes. No table is passed, so the sampler has
  // to fill them.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 3, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, nullptr, 0);
  // The stage copies its curves, which is why one gamma curve can fill every slot and be freed
  // once at the end. Inserted stages belong to the pipeline and go with it.
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, in));
  cmsPipelineInsertStage(pipe, cmsAT_END, clut);
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, out));
  // cmsWriteTag keeps its own copy of the pipeline, so ours can be freed before the profile is
  // saved.
  cmsWriteTag(h, cmsSigAToB0Tag, pipe);
  cmsPipelineFree(pipe);
  cmsFreeToneCurve(g);
  return save(h);
}

int main() {
  const fs::path prof = "fuzz/corpus/cms_profile", tags = "fuzz/corpus/cms_tags";
  for (auto [id, name] : {std::pair{BuiltinProfile::Srgb, "builtin_srgb"},
                          {BuiltinProfile::SGray, "builtin_sgray"},
                          {BuiltinProfile::LabD50, "builtin_lab"}})
    put(prof, std::string(name) + ".icc", *build_builtin_profile(id)->icc_bytes);
  for (double v : {2.1, 4.3}) {
    const std::string ver = v < 4 ? "v2" : "v4";
    cmsHPROFILE s = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(s, v);
    put(prof, "lcms_srgb_" + ver + ".icc", save(s));
    put(prof, "lcms_cmyk_" + ver + ".icc", lcms_cmyk(v));
  }
  put(prof, "lcms_lab_v2.icc", save(cmsCreateLab2Profile(nullptr)));
  put(prof, "lcms_lab_v4.icc", save(cmsCreateLab4Profile(nullptr)));

  // Hostile: a tag offset that wraps 32 bits, a declared size below the header, too many tags.
  auto srgb = *build_builtin_profile(BuiltinProfile::Srgb)->icc_bytes;
  // The tag count sits at byte 128, after the header, and the first tag entry at 132, with its
  // offset field four bytes in. Adding a size of 20 to 0xFFFFFFF0 in 32 bits gives 4, which looks
  // like a valid end.
  auto wrap = srgb;
  be32(wrap, 132 + 4, 0xFFFFFFF0u);
  put(prof, "hostile_wrapping_offset.icc", wrap);
  auto small = srgb;
  // Bytes 0 to 3 hold the declared profile size, and 100 is less than the 128-byte header.
  be32(small, 0, 100);
  put(prof, "hostile_small_declared_size.icc", small);
  auto many = srgb;
  // At 12 bytes an entry, 1025 tags would need a table of 12300 bytes.
  be32(many, 128, 1025);
  put(prof, "hostile_tag_count.icc", many);

  // A profile with one axis of one grid point inside a lutAtoB CLUT.
  Profile p;
  p.color_space = {IccColorSpace::Kind::Cmyk, 0, 0};
  p.pcs_is_lab = true;
  LutPipeline l;
  l.inputs = 4;
  l.outputs = 3;
  // The float count must be the product of the grid sizes times the outputs: 2 * 1 * 2 * 2 * 3 =
  // 24.
  l.stages = {Stage::make_curves(std::vector<ToneCurve>(4, ToneCurve::gamma(2.0))),
              Stage::make_clut(new_clut({2, 1, 2, 2}, 3, std::vector<float>(24, 0.5f))),
              Stage::make_curves(std::vector<ToneCurve>(3, ToneCurve::identity()))};
  // Copied, not moved, since the single-tag seeds below use l again.
  p.a2b[0] = l;
  const auto one_point = write_icc_profile(p);
  put(prof, "ours_clut_single_point_axis.icc", one_point);

  // Single tags, prefixed with the byte that picks the reader (0 curve, 1/2 lut, 3 text, 4 XYZ).
  auto with = [](uint8_t which, std::vector<uint8_t> b) {
    b.insert(b.begin(), which);
    return b;
  };
  put(tags, "curve_para_srgb", with(0, write_curve_tag(srgb_tone_curve())));
  put(tags, "curve_table", with(0, write_curve_tag(ToneCurve::table({0, 0.2f, 0.7f, 1}))));
  put(tags, "lut_mab_single_point_axis", with(1, *write_lutab_tag(l, true)));
  // A lut16 tag stores one grid size for all inputs, so the uneven CLUT is swapped for a 2-point
  // grid with 16 * 3 = 48 values.
  LutPipeline l16 = l;
  l16.kind = LutPipeline::kLut16;
  l16.stages[1] = Stage::make_clut(new_clut({2, 2, 2, 2}, 3, std::vector<float>(48, 0.25f)));
  put(tags, "lut_mft2", with(1, *write_lut_tag(l16)));
  LutPipeline b2a;
  b2a.inputs = 3;
  b2a.outputs = 4;
  b2a.kind = LutPipeline::kLutAB;
  // The channel count has to agree from stage to stage: three through the matrix and both curve
  // sets around it, then four after the CLUT, whose 27 nodes hold 4 values each, 108 in all.
  b2a.stages = {Stage::make_curves(std::vector<ToneCurve>(3)),
                Stage::make_matrix(3, 3, {1, 0.5, 0, 0, 1, 0, 0, 0, 1}, {0, 0.1, 0}),
                Stage::make_curves(std::vector<ToneCurve>(3, ToneCurve::gamma(1.2))),
                Stage::make_clut(new_clut({3, 3, 3}, 4, std::vector<float>(108, 0.5f))),
                Stage::make_curves(std::vector<ToneCurve>(4))};
  put(tags, "lut_mba_full", with(2, *write_lutab_tag(b2a, false)));
  put(tags, "text_mluc", with(3, write_mluc_tag("Colour \u00e9t\u00e9")));
  put(tags, "xyz", with(4, write_xyz_tag({0.9642, 1.0, 0.8249})));
  return 0;
}
