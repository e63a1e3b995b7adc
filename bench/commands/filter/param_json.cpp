// Parameter JSON readers and writers beside nlohmann-json on the same records.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "algo/camera_raw_json.hpp"
#include "commands/filter/filter_params.hpp"
#include "format/effects_m.hpp"
#include "prefs/preferences.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/prefs_read.hpp"

namespace {

using nlohmann::json;
using namespace qv;

// The index is cast without a range check, so callers must keep it below kFilterKindCount, as the
// loop in all_kinds does.
algo::FilterSpec default_spec(size_t kind) { return algo::default_filter_spec(static_cast<algo::FilterKind>(kind)); }

std::vector<algo::FilterSpec> all_kinds() {
  std::vector<algo::FilterSpec> out;
  for (size_t k = 0; k < algo::kFilterKindCount; ++k) out.push_back(default_spec(k));
  return out;
}

// The descriptors of the 58 kinds' defaults.
void BM_FilterDescriptor58(benchmark::State& state) {
  // The specs are made before the loop, so the timing holds only the writing to JSON. One
  // iteration writes every kind once, and its time is for the whole set, not for one descriptor.
  const auto specs = all_kinds();
  for (auto _ : state)
    for (const auto& s : specs) benchmark::DoNotOptimize(commands::filter_spec_to_json(s));
}
BENCHMARK(BM_FilterDescriptor58);

// The same objects built by hand from their members, the values already made.
void BM_FilterDescriptor58_HandBuilt(benchmark::State& state) {
  // Keys and finished values are stored flat, so the timed loop pays for building objects and
  // copying values but not for working the values out. That makes it a lower bound to set beside
  // BM_FilterDescriptor58.
  std::vector<std::vector<std::pair<std::string, json>>> members;
  for (const auto& s : all_kinds()) {
    const json d = commands::filter_spec_to_json(s);
    // The reference holds only until the next emplace_back, which may move the outer vector's
    // elements. It is used within this pass alone.
    auto& m = members.emplace_back();
    for (auto it = d.begin(); it != d.end(); ++it) m.emplace_back(it.key(), it.value());
  }
  for (auto _ : state)
    for (const auto& m : members) {
      json o = json::object();
      // Assigning from a const value makes a deep copy, so nested arrays and objects are allocated
      // anew for each object built, and the stored members stay intact for the next iteration.
      for (const auto& [k, v] : m) o[k] = v;
      benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_FilterDescriptor58_HandBuilt);

std::string camera_raw_text() {
  // Starts from the defaults and changes a few fields of different shapes: a scalar, curves of
  // five points, an eight-value list, a triple and an integer. Going through camera_raw_to_value
  // gives the reader exactly the layout the writer produces.
  algo::CameraRaw s;
  s.exposure = 0.75f;
  s.pointCurve = {{0, 0}, {64, 60}, {128, 140}, {192, 200}, {255, 255}};
  s.pointCurveRed = s.pointCurve;
  s.hslHue = {1, 2, 3, 4, 5, 6, 7, 8};
  s.gradeShadows = {200, 30, -10};
  s.seed = 12345;
  return algo::camera_raw_to_value(s).dump();
}

void BM_CameraRawRead(benchmark::State& state) {
  // Parsing happens once, outside the loop, so only the step from JSON tree to settings is timed.
  // BM_CameraRawRead_Parse times the step before it, from text to tree, on the same text; the two
  // together make up a full load.
  const json v = json::parse(camera_raw_text());
  for (auto _ : state) benchmark::DoNotOptimize(algo::camera_raw_from_value(v));
}
BENCHMARK(BM_CameraRawRead);

void BM_CameraRawRead_Parse(benchmark::State& state) {
  const std::string text = camera_raw_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
}
BENCHMARK(BM_CameraRawRead_Parse);

std::string preferences_text() { return prefs::preferences_to_value(prefs::default_preferences()).dump(); }

void BM_PreferencesRead(benchmark::State& state) {
  // Split in the same way as the camera raw pair: the tree is ready here, and
  // BM_PreferencesRead_Parse measures making it from the same default preferences.
  const json v = json::parse(preferences_text());
  for (auto _ : state) benchmark::DoNotOptimize(prefs::preferences_from_value(v));
}
BENCHMARK(BM_PreferencesRead);

void BM_PreferencesRead_Parse(benchmark::State& state) {
  const std::string text = preferences_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
}
BENCHMARK(BM_PreferencesRead_Parse);

// The peer's drop shadow: the same members read with get<> through from_json, blend and colour mode
// looked up by name, no error texts.
namespace peer {
struct Common {
  bool enabled;
  int blend;
  float opacity;
};
struct Color {
  int mode;
  std::array<float, 4> c;
  float alpha;
};
struct Shadow {
  Common common;
  Color color;
  float angle, distance, spread, size, noise;
  bool use_global_light, anti_alias, knocks_out;
  int contour;
};
// Compares the names in order and returns the position of the first match, so "Multiply" in the
// blend list gives 3. An unknown name gives -1 and is not reported, which leaves the caller to
// store -1 as the value.
int index_of(const std::string& name, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* n : names) {
    if (name == n) return i;
    ++i;
  }
  return -1;
}
// The library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the structs they fill. A missing key makes at() throw, and a value of the wrong
// type makes the get call throw.
void from_json(const json& j, Common& c) {
  j.at("enabled").get_to(c.enabled);
  c.blend = index_of(j.at("blend").get<std::string>(), {"Normal", "Dissolve", "Darken", "Multiply", "ColorBurn"});
  j.at("opacity").get_to(c.opacity);
}
void from_json(const json& j, Color& c) {
  c.mode = index_of(j.at("mode").get<std::string>(), {"Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab"});
  // Reads exactly four elements by index; a shorter array throws.
  j.at("c").get_to(c.c);
  j.at("alpha").get_to(c.alpha);
}
void from_json(const json& j, Shadow& s) {
  // Hands the nested object to the Common overload above, as the next line does for Color.
  j.at("common").get_to(s.common);
  j.at("color").get_to(s.color);
  j.at("angle").get_to(s.angle);
  j.at("use_global_light").get_to(s.use_global_light);
  j.at("distance").get_to(s.distance);
  j.at("spread").get_to(s.spread);
  j.at("size").get_to(s.size);
  s.contour = index_of(j.at("contour").get<std::string>(), {"Linear"});
  j.at("anti_alias").get_to(s.anti_alias);
  j.at("noise").get_to(s.noise);
  j.at("knocks_out").get_to(s.knocks_out);
}
}  // namespace peer

json effect_list() {
  const json shadow = json::parse(
      R"({"DropShadow":{"common":{"enabled":true,"blend":"Multiply","opacity":0.75},)"
      R"("color":{"mode":"Rgb","c":[0.0,0.0,0.0,0.0],"alpha":1.0},"angle":120.0,"use_global_light":true,)"
      R"("distance":5.0,"spread":0.0,"size":7.5,"contour":"Linear","anti_alias":false,"noise":0.0,"knocks_out":true}})");
  json list = json::array();
  for (int i = 0; i < 1000; ++i) {
    json one = shadow;
    // Replaces the 120.0 of the template, so the entries differ: angles run from 0 to 499.5 in
    // steps of 0.5.
    one["DropShadow"]["angle"] = i * 0.5;
    list.push_back(std::move(one));
  }
  return list;
}

void BM_EffectListRead(benchmark::State& state) {
  const json list = effect_list();
  for (auto _ : state) {
    std::vector<doc::Effect> out;
    // Both list benchmarks reserve first, so each pays for one allocation of the vector and the
    // difference lies in reading the elements.
    out.reserve(list.size());
    for (const json& e : list) out.push_back(*format::effect_from_value(e));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EffectListRead);

void BM_EffectListRead_FromJson(benchmark::State& state) {
  const json list = effect_list();
  for (auto _ : state) {
    std::vector<peer::Shadow> out;
    out.reserve(list.size());
    // Goes straight to the one known member, with no choice between effect kinds by key.
    for (const json& e : list) out.push_back(e.at("DropShadow").get<peer::Shadow>());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EffectListRead_FromJson);

}  // namespace

BENCHMARK_MAIN();
