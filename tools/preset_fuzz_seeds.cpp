// Writes the seed corpora of the brush and gradient file fuzz targets with the test builders: brush
// files of every layout and a rich brush descriptor, gradient files of every colour model.
// Build and run from the repository root after building qv_psd:
//   g++ -std=c++2b -O1 -Isrc -Itests tools/preset_fuzz_seeds.cpp build/<dir>/src/libqv_psd.a \
//       build/<dir>/src/libqv_cms.a build/<dir>/src/libqv_base.a -lfmt -lz -ldeflate -ltbb -o /tmp/seeds && /tmp/seeds
#include <filesystem>
#include <fstream>
#include <string>

#include "presets/preset_files.hpp"
#include "psd/patterns.hpp"

using namespace qv::psd;
using namespace qv::presets::test;
namespace fs = std::filesystem;

static void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Repeatable sample bytes that differ from their neighbours. The product wraps at 256, so index 37
// gives 259 - 256 = 3. Callers choose n to match width * height * bytes per sample.
static Bytes ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7);
  return b;
}

int main() {
  const fs::path abr = "fuzz/corpus/presets_abr", grd = "fuzz/corpus/presets_grd";
  // The second record has type 3, neither the 1 used with computed brushes nor the 2 used with
  // sampled ones, and a body of just two bytes.
  put(abr, "v1_computed", abr_v12(1, 2, {abr_record(1, abr_computed(25, 19, 100, -30, 50)), abr_record(3, Bytes(2))}));
  // The two tips differ in depth as well as in name: 6 * 5 pixels at 8 bits take 30 bytes, while 3
  // * 2 at 16 bits take 12.
  put(abr, "v2_sampled_rle",
      abr_v12(2, 2, {abr_record(2, abr_sampled(2, 10, "Leaf", true, abr_sample(6, 5, 8, ramp(30), true))),
                     abr_record(2, abr_sampled(2, 0, "", false, abr_sample(3, 2, 16, ramp(12))))}));
  PsdPattern pattern;
  pattern.name = "Paper";
  // The texture entry of the rich brush refers to this id, so change both together.
  pattern.id = "p1";
  pattern.mode = 3;
  pattern.width = 4;
  pattern.height = 2;
  // One byte per pixel, so each of the three planes holds 4 * 2 = 8 bytes.
  pattern.planes = {ramp(8), ramp(8), ramp(8)};
  const auto block = write_pattern_block(std::span<const PsdPattern>(&pattern, 1));
  // Shared by the size, scatter, colour and opacity entries below, so an edit here changes all
  // four. Keys shorter than four characters are padded with spaces, which are part of the key.
  const auto control = d_obj(desc("brVr", {{"bVTy", d_num(2)}, {"jitter", d_num(30)}, {"fStp", d_num(25)}, {"Mnm ", d_num(10)}}));
  // The sampledData text must equal the tip id in the samp section of v6_sections, or the brush
  // would name a tip the file doesn't hold. The dual brush nests a second, computed brush, and
  // unknownKey adds an entry with no counterpart among the settings.
  const Descriptor rich = desc(
      "brushPreset",
      {{"Nm  ", d_text("Rich")},
       {"Brsh", d_obj(desc("sampledBrush", {{"sampledData", d_text("tip-1")}, {"Dmtr", d_unit(40, "#Pxl")},
                                            {"Spcn", d_unit(25)}, {"Intr", d_bool(true)}, {"Angl", d_num(15)}}))},
       {"useTipDynamics", d_bool(true)}, {"szVr", control}, {"minimumDiameter", d_num(20)},
       {"useScatter", d_bool(true)}, {"Cnt ", d_num(3)}, {"scatterDynamics", control},
       {"useTexture", d_bool(true)}, {"Txtr", d_obj(desc("Ptrn", {{"Nm  ", d_text("Paper")}, {"Idnt", d_text("p1")}}))},
       {"textureBlendMode", d_enum("BlnM", "Mltp")},
       {"dualBrush", d_obj(desc("dualBrush", {{"useDualBrush", d_bool(true)}, {"Brsh", d_obj(desc("computedBrush", {{"Dmtr", d_num(9)}}))}}))},
       {"useColorDynamics", d_bool(true)}, {"clVr", control}, {"usePaintDynamics", d_bool(true)}, {"opVr", control},
       {"useBrushPose", d_bool(true)}, {"brushPoseAngle", d_num(-30)},
       {"toolOptions", d_obj(desc("null", {{"flow", d_num(50)}, {"wetness", d_num(80)}, {"Md  ", d_enum("BlnM", "Mltp")}}))},
       {"unknownKey", d_long(1)}});
  // Keeps the tip, the descriptors and the pattern in one file so that the references of the rich
  // brush resolve. The second preset carries only a name, which leaves every other setting absent.
  put(abr, "v6_sections",
      abr_v6(1, {abr_section("samp", abr_tip("tip-1", 1, abr_sample(8, 8, 8, ramp(64), true))),
                 abr_desc_section({rich, desc("brushPreset", {{"Nm  ", d_text("Round")}})}), abr_section("patt", *block),
                 abr_section("phry", Bytes(6), false)}));
  // A tip with no descriptor section beside it, so no preset refers to it. At 16 bits, 4 * 3
  // pixels take 24 bytes.
  put(abr, "v10_tips_only", abr_v6(2, {abr_section("samp", abr_tip("a", 2, abr_sample(4, 3, 16, ramp(24))))}, 10));

  // Builds a user colour stop in whichever colour class is passed; only the class, its components
  // and the location vary, and the midpoint stays at 50.
  const auto stop = [](std::string_view cls, std::vector<std::pair<std::string_view, DescValue>> c, double at) {
    return desc("Clrt", {{"Clr ", d_obj(desc(cls, std::move(c)))}, {"Type", d_enum("Clry", "UsrS")},
                         {"Lctn", d_long(int32_t(at))}, {"Mdpn", d_long(50)}});
  };
  // One gradient mixes four colour classes at even steps of 1024 up to 4096. Its last stop is
  // built by hand because the FrgC type carries no colour of its own, and the lambda would add
  // one. The Noise gradient has no stops at all.
  put(grd, "models",
      grd_file(grd_library(
          {grd_gradient("Models",
                        {stop("HSBC", {{"H   ", d_unit(200, "#Ang")}, {"Strt", d_num(50)}, {"Brgh", d_num(80)}}, 0),
                         stop("CMYC", {{"Cyn ", d_num(10)}, {"Mgnt", d_num(20)}, {"Ylw ", d_num(30)}, {"Blck", d_num(5)}}, 1024),
                         stop("LbCl", {{"Lmnc", d_num(60)}, {"A   ", d_num(20)}, {"B   ", d_num(-30)}}, 2048),
                         stop("Grsc", {{"Gry ", d_num(40)}}, 3072),
                         desc("Clrt", {{"Type", d_enum("Clry", "FrgC")}, {"Lctn", d_long(4096)}})},
                        {grd_opacity_stop(100, 0), grd_opacity_stop(30, 4096, 70)}),
           grd_gradient("Noise", {}, {}, true)})));
  // The smallest plain case: two RGB stops at the ends of the 0 to 4096 range and an empty list of
  // opacity stops.
  put(grd, "rgb", grd_file(grd_library({grd_gradient("Two", {grd_rgb_stop(255, 0, 0, 0), grd_rgb_stop(0, 0, 255, 4096, 25)}, {})})));
  return 0;
}
