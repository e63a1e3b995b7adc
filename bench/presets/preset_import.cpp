// A brush file of 1,000 brush descriptors (every section switched on, 20 sampled tips of 64 x 64) and a
// gradient file of 2,000 gradients of 8 colour and 4 opacity stops, imported as presets; the peer is
// nlohmann::json::parse of the same content as JSON text (keys, numbers, texts, base64 samples).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "paint/gray_tile.hpp"
#include "presets/abr_import.hpp"
#include "presets/grd_import.hpp"
#include "presets/preset_files.hpp"

namespace {

using namespace qv;
using namespace qv::psd;
using namespace qv::presets;
using namespace qv::presets::test;

// Declared ahead because the two overloads call each other: a descriptor holds values, and a value
// can hold a descriptor or a list of values.
nlohmann::json json_of(const DescValue& v);

// Builds one JSON object per descriptor. Assigning by key means that a repeated key keeps its last
// value, and nlohmann's default object sorts its keys, so the order of the items is not kept.
nlohmann::json json_of(const Descriptor& d) {
  nlohmann::json o = nlohmann::json::object();
  for (const DescItem& item : d.items) o[item.key.bytes] = json_of(item.value);
  return o;
}

// Tries each alternative of the variant in turn; only one can match. The JSON keeps the payload
// and drops the rest: the unit of a unit float, the type of an enum and the class of an object. An
// alternative not tested here becomes null.
nlohmann::json json_of(const DescValue& v) {
  if (const auto* x = std::get_if<double>(&v.v)) return *x;
  if (const auto* u = std::get_if<DescUnitFloat>(&v.v)) return u->value;
  if (const auto* i = std::get_if<int32_t>(&v.v)) return *i;
  if (const auto* b = std::get_if<bool>(&v.v)) return *b;
  if (const auto* t = std::get_if<DescText>(&v.v)) return psd_unicode_to_string(t->units);
  if (const auto* e = std::get_if<DescEnum>(&v.v)) return e->value.bytes;
  if (const auto* o = std::get_if<DescObject>(&v.v)) return json_of(o->descriptor);
  if (const auto* l = std::get_if<DescList>(&v.v)) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : l->values) a.push_back(json_of(e));
    return a;
  }
  return nullptr;
}

// Fills n bytes as rows of 64: each row is 4 brighter than the last, its right half is 9 brighter
// than its left, and the seed shifts the whole tip by 13. Sums wrap at 256. With seed 1, byte 100
// lies in row 1, column 36, and gets 4 + 13 + 9 = 26.
Bytes ramp(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i / 64) * 4 + seed * 13 + (i % 64 < 32 ? 0 : 9));
  return b;
}

// The same content twice: as the binary file for the importer and as JSON text for the peer.
struct Fixture {
  Bytes file;
  std::string json;
};

// Built on the first call and kept for the rest of the process, so both brush rows share one
// fixture and neither times its making.
const Fixture& abr_fixture() {
  static const Fixture f = [] {
    Bytes tips;
    nlohmann::json samples = nlohmann::json::array();
    for (int t = 0; t < 20; ++t) {
      const Bytes px = ramp(64 * 64, t);
      append(tips, abr_tip("tip-" + std::to_string(t), 1, abr_sample(64, 64, 8, px, true)));
      // The braces become a JSON object because every element is a pair that starts with a string.
      // The pixels are the bytes that went into the tip above.
      samples.push_back({{"id", "tip-" + std::to_string(t)}, {"width", 64}, {"height", 64}, {"pixels", paint::base64_encode(px)}});
    }
    // Varies the controls from brush to brush. Brush 10 passes 10 for szVr, giving bVTy 3 and
    // jitter 10, and 16 for prVr, giving 2 and 16.
    const auto control = [](int n) { return d_obj(desc("brVr", {{"bVTy", d_num(n % 7)}, {"jitter", d_num(n % 100)}, {"fStp", d_num(25)}, {"Mnm ", d_num(5)}})); };
    std::vector<Descriptor> brushes;
    for (int i = 0; i < 1000; ++i) {
      // Every fourth brush names a sampled tip, the other 750 are computed. As i is then a
      // multiple of 4, the names used are tip-0, 4, 8, 12 and 16. Brush 401 is computed, with Dmtr
      // 6, Hrdn 1 and Angl 41.
      auto tip = i % 4 == 0 ? d_obj(desc("sampledBrush", {{"sampledData", d_text("tip-" + std::to_string(i % 20))},
                                                          {"Spcn", d_unit(25)}, {"Intr", d_bool(true)}}))
                            : d_obj(desc("computedBrush", {{"Dmtr", d_unit(5 + i % 200, "#Pxl")}, {"Hrdn", d_unit(i % 100)},
                                                           {"Angl", d_unit(i % 360, "#Ang")}, {"Rndn", d_unit(100)},
                                                           {"Spcn", d_unit(25)}, {"Intr", d_bool(true)}}));
      // The spaces in keys such as "Nm  " and "H   " belong to the key, padding it to four
      // characters.
      brushes.push_back(desc("brushPreset",
                             {{"Nm  ", d_text("Brush number " + std::to_string(i))}, {"Brsh", tip},
                              {"useTipDynamics", d_bool(true)}, {"szVr", control(i)}, {"angleDynamics", control(i + 1)},
                              {"roundnessDynamics", control(i + 2)}, {"minimumDiameter", d_unit(10)},
                              {"useScatter", d_bool(true)}, {"Cnt ", d_num(2)}, {"scatterDynamics", control(i + 3)},
                              {"useColorDynamics", d_bool(true)}, {"clVr", control(i + 4)}, {"H   ", d_unit(5)},
                              {"usePaintDynamics", d_bool(true)}, {"opVr", control(i + 5)}, {"prVr", control(i + 6)},
                              {"Wtdg", d_bool(i % 2 == 0)}, {"Rpt ", d_bool(false)},
                              {"toolOptions", d_obj(desc("null", {{"Opct", d_unit(100)}, {"flow", d_unit(80)},
                                                                  {"smoothingValue", d_num(10)}}))}}));
    }
    nlohmann::json list = nlohmann::json::array();
    // Must run before the brushes are moved into the file section below, which leaves the vector
    // without its content.
    for (const auto& b : brushes) list.push_back(json_of(b));
    Fixture out;
    out.file = abr_v6(1, {abr_section("samp", tips), abr_desc_section(std::move(brushes))});
    out.json = nlohmann::json{{"samples", samples}, {"brushes", list}}.dump();
    return out;
  }();
  return f;
}

const Fixture& grd_fixture() {
  static const Fixture f = [] {
    std::vector<Descriptor> gradients;
    for (int g = 0; g < 2000; ++g) {
      std::vector<Descriptor> colors, opacities;
      // Stop positions are spread so that both lists end at the same place: 7 * 585 = 4095 here
      // and 3 * 1365 = 4095 for the opacities, which fall from 100 to 40 in steps of 20.
      for (int s = 0; s < 8; ++s) colors.push_back(grd_rgb_stop((g * 7 + s * 31) % 256, (s * 50) % 256, g % 256, s * 585, 50));
      for (int s = 0; s < 4; ++s) opacities.push_back(grd_opacity_stop(100 - s * 20, s * 1365));
      gradients.push_back(grd_gradient("Gradient " + std::to_string(g), std::move(colors), std::move(opacities)));
    }
    const Descriptor top = grd_library(std::move(gradients));
    // Both forms are made from the one finished descriptor, so they cannot drift apart.
    return Fixture{grd_file(top), json_of(top).dump()};
  }();
  return f;
}

void BM_AbrImport1000(benchmark::State& state) {
  const Fixture& f = abr_fixture();
  for (auto _ : state) {
    auto r = presets::import_abr_brushes(f.file, "Bench", nullptr, nullptr);
    // The count is checked too, so an import that drops brushes is reported as an error and not as
    // a fast run.
    if (!r || r->presets.size() != 1000) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(r);
  }
  // Each row counts the bytes of its own input, and the file and the text differ in size. Compare
  // the times of the two rows, not their bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}
BENCHMARK(BM_AbrImport1000)->Unit(benchmark::kMillisecond);

// Parsing stops at the JSON tree: the base64 pixels stay text and no preset is built.
void BM_AbrSameContentJsonParse(benchmark::State& state) {
  const Fixture& f = abr_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(f.json));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.json.size()));
}
BENCHMARK(BM_AbrSameContentJsonParse)->Unit(benchmark::kMillisecond);

void BM_GrdImport2000(benchmark::State& state) {
  const Fixture& f = grd_fixture();
  for (auto _ : state) {
    auto g = read_grd_file(f.file);
    if (!g) state.SkipWithError("read failed");
    // Timed together with the read above, since an import needs both the parsed file and the
    // presets made from it.
    auto r = presets::gradient_presets_from_grd(*g);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}
BENCHMARK(BM_GrdImport2000)->Unit(benchmark::kMillisecond);

void BM_GrdSameContentJsonParse(benchmark::State& state) {
  const Fixture& f = grd_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(f.json));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.json.size()));
}
BENCHMARK(BM_GrdSameContentJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be at global scope.
BENCHMARK_MAIN();
