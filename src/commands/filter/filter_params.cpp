// The filter parameter readers and the JSON form of a filter with its parameters, side by side so the round
// trip is visible.
#include "commands/filter/filter_params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "algo/gallery_effects.hpp"
#include "algo/light_kind_json.hpp"
#include "base/fault.hpp"
#include "base/json.hpp"
#include "commands/filter/extended_params.hpp"
#include "commands/filter/gallery_commands.hpp"
#include "commands/filter/param_access.hpp"

namespace qv::commands {

using nlohmann::json;
namespace f = algo::filters;

namespace {

using namespace param_access;

// Absent keys, nulls, the number 1 and the text "true" all read as false; only a JSON true turns
// the option on. There is no default argument, so an option that should start on cannot use this
// reader as it stands.
bool boolean(const json& p, std::string_view key) {
  const json* v = value_at(p, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The trip through a signed int loses nothing: 3000000000 becomes -1294967296 in param_int and the
// cast here turns the same 32 bits back into 3000000000. An absent seed is 0, so a run without one
// is repeatable as far as the seed goes.
uint32_t seed(const json& p) {
  return static_cast<uint32_t>(param_int(p, "seed", 0));
}

// One command id with the function that turns its parameter object into a filter. Lambdas without
// captures convert to the plain function pointer, which lets the whole table be constexpr.
struct CoreFilter {
  std::string_view id;
  algo::FilterParams (*build)(const json&);
};

// parse_filter_spec scans this by id and takes the first match, so an id must appear once. The
// braces in each builder fill the filter's fields by position, not by name: reordering fields of
// the same type in a filter struct would still compile and silently swap values here.
constexpr CoreFilter kCoreFilters[] = {
    {"filter.blur.gaussianBlur",
     [](const json& p) -> algo::FilterParams { return f::GaussianBlur{number(p, "radius", 1, 0.1f, 1000)}; }},
    {"filter.blur.boxBlur",
     [](const json& p) -> algo::FilterParams { return f::BoxBlur{number(p, "radius", 1, 1, 2000)}; }},
    {"filter.blur.motionBlur",
     [](const json& p) -> algo::FilterParams {
       // The angle has no limits applied, since param_f32 returns whatever number was given; only
       // the distance is read with bounds.
       return f::MotionBlur{param_f32(p, "angle", 0), number(p, "distance", 10, 1, 2000)};
     }},
    {"filter.blur.radialBlur",
     [](const json& p) -> algo::FilterParams {
       // The second field is a flag, true for "zoom"; an absent or unknown method therefore means
       // spin. ToJson turns the flag back into text through kSpinZoom. The centre defaults to 0.5,
       // 0.5 and is taken without limits.
       return f::RadialBlur{number(p, "amount", 10, 1, 100), text_is(p, "method", "zoom"),
                            param_f32(p, "centerX", 0.5f), param_f32(p, "centerY", 0.5f)};
     }},
    {"filter.blur.surfaceBlur",
     [](const json& p) -> algo::FilterParams {
       return f::SurfaceBlur{number(p, "radius", 5, 1, 100), number(p, "threshold", 15, 2, 255)};
     }},
    {"filter.sharpen.unsharpMask",
     [](const json& p) -> algo::FilterParams {
       return f::UnsharpMask{number(p, "amount", 50, 1, 500), number(p, "radius", 1, 0.1f, 1000),
                             number(p, "threshold", 0, 0, 255)};
     }},
    {"filter.sharpen.smartSharpen",
     [](const json& p) -> algo::FilterParams {
       return f::SmartSharpen{number(p, "amount", 100, 1, 500), number(p, "radius", 1, 0.1f, 64),
                              number(p, "reduceNoise", 10, 0, 100)};
     }},
    {"filter.other.highPass",
     [](const json& p) -> algo::FilterParams { return f::HighPass{number(p, "radius", 10, 0.1f, 1000)}; }},
    {"filter.noise.addNoise",
     [](const json& p) -> algo::FilterParams {
       // Anything but "gaussian" selects the uniform distribution, the first entry of
       // kDistributions.
       return f::AddNoise{number(p, "amount", 12.5f, 0.1f, 400), text_is(p, "distribution", "gaussian"),
                          boolean(p, "monochromatic"), seed(p)};
     }},
    {"filter.noise.median",
     [](const json& p) -> algo::FilterParams { return f::Median{number(p, "radius", 1, 1, 500)}; }},
    {"filter.noise.dustAndScratches",
     [](const json& p) -> algo::FilterParams {
       return f::DustAndScratches{number(p, "radius", 1, 1, 500), number(p, "threshold", 0, 0, 255)};
     }},
    {"filter.other.minimum",
     [](const json& p) -> algo::FilterParams {
       return f::Minimum{number(p, "radius", 1, 0.2f, 500), param_preserve_roundness(p)};
     }},
    {"filter.other.maximum",
     [](const json& p) -> algo::FilterParams {
       return f::Maximum{number(p, "radius", 1, 0.2f, 500), param_preserve_roundness(p)};
     }},
    {"filter.other.offset",
     [](const json& p) -> algo::FilterParams {
       // Both distances are whole and signed. A fractional value is rounded by param_i64, halves
       // away from zero, so 2.5 gives 3 and -2.5 gives -3.
       return f::Offset{param_int(p, "horizontal", 0), param_int(p, "vertical", 0), param_undefined_areas(p)};
     }},
    {"filter.pixelate.mosaic",
     [](const json& p) -> algo::FilterParams { return f::Mosaic{number(p, "cellSize", 10, 2, 200)}; }},
    {"filter.stylize.emboss",
     [](const json& p) -> algo::FilterParams {
       return f::Emboss{param_f32(p, "angle", 135), number(p, "height", 3, 1, 100),
                        number(p, "amount", 100, 1, 500)};
     }},
    {"filter.stylize.findEdges", [](const json&) -> algo::FilterParams { return f::FindEdges{}; }},
    {"filter.stylize.solarize", [](const json&) -> algo::FilterParams { return f::Solarize{}; }},
    {"filter.distort.twirl",
     [](const json& p) -> algo::FilterParams { return f::Twirl{number(p, "angle", 50, -999, 999)}; }},
    {"filter.distort.pinch",
     [](const json& p) -> algo::FilterParams { return f::Pinch{number(p, "amount", 50, -100, 100)}; }},
    {"filter.distort.spherize",
     [](const json& p) -> algo::FilterParams {
       // Normal stands unless one of the two texts below matches, so a misspelt mode is accepted
       // as Normal and not reported.
       algo::SpherizeMode mode = algo::SpherizeMode::Normal;
       if (text_is(p, "mode", "horizontalOnly")) mode = algo::SpherizeMode::HorizontalOnly;
       if (text_is(p, "mode", "verticalOnly")) mode = algo::SpherizeMode::VerticalOnly;
       return f::Spherize{number(p, "amount", 100, -100, 100), mode};
     }},
    {"filter.distort.wave",
     [](const json& p) -> algo::FilterParams {
       algo::WaveParams w;
       // The clamp runs while the value is still signed. Casting first would turn -3 into
       // 4294967293 and then 999; this way -3 becomes 1, while 5000 becomes 999.
       w.generators = static_cast<uint32_t>(std::clamp(param_int(p, "generators", 5), 1, 999));
       w.wavelength_min = number(p, "wavelengthMin", 10, 1, 998);
       w.wavelength_max = number(p, "wavelengthMax", 120, 2, 999);
       w.amplitude_min = number(p, "amplitudeMin", 5, 1, 998);
       w.amplitude_max = number(p, "amplitudeMax", 35, 1, 999);
       // Sine is the fallback for an absent or unknown type, so a new wave type needs its own test
       // here as well as a name in kWaveTypes.
       w.type = text_is(p, "type", "triangle") ? algo::WaveType::Triangle
                : text_is(p, "type", "square") ? algo::WaveType::Square
                                               : algo::WaveType::Sine;
       w.undefined = param_undefined_areas(p);
       w.seed = seed(p);
       return f::Wave{w};
     }},
    {"filter.distort.ripple",
     [](const json& p) -> algo::FilterParams {
       // Medium is the fallback, although it is neither the first nor the last name in
       // kRippleSizes.
       const algo::RippleSize size = text_is(p, "size", "small")   ? algo::RippleSize::Small
                                     : text_is(p, "size", "large") ? algo::RippleSize::Large
                                                                   : algo::RippleSize::Medium;
       return f::Ripple{number(p, "amount", 100, -999, 999), size};
     }},
    {"filter.distort.polarCoordinates",
     [](const json& p) -> algo::FilterParams {
       // The flag is true only for "polarToRectangular"; an absent or unknown mode gives the
       // rectangular-to-polar direction.
       return f::PolarCoordinates{text_is(p, "mode", "polarToRectangular")};
     }},
};

// A command without settings: it holds finished parameters where CoreFilter holds a builder, plus
// the label that fixed_filter_spec hands back with them.
struct FixedRow {
  std::string_view id;
  std::string_view label;
  algo::FilterParams params;
};

// These reuse the adjustable filters with set numbers, again by position: Sharpen is an unsharp
// mask of amount 60, radius 0.5 and threshold 0, and Despeckle a surface blur of radius 2 and
// threshold 12. No bounds are applied to these values, so an edit here goes straight to the
// filter.
const FixedRow kFixedFilters[] = {
    {"filter.blur.blur", "Blur", f::GaussianBlur{0.6f}},
    {"filter.blur.blurMore", "Blur More", f::GaussianBlur{1.4f}},
    {"filter.sharpen.sharpen", "Sharpen", f::UnsharpMask{60, 0.5f, 0}},
    {"filter.sharpen.sharpenMore", "Sharpen More", f::UnsharpMask{150, 0.6f, 0}},
    {"filter.sharpen.sharpenEdges", "Sharpen Edges", f::UnsharpMask{100, 0.8f, 6}},
    {"filter.noise.despeckle", "Despeckle", f::SurfaceBlur{2, 12}},
};

// Members go straight into the object: assigning through [] would make a null first and swap it out.
void put(json& o, const char* key, json&& value) {
  // The object must already be a JSON object, as get_ref throws on another type. emplace keeps an
  // existing member, so a second put under the same key is dropped and does not overwrite the
  // first.
  o.get_ref<json::object_t&>().emplace(key, std::move(value));
}

// Every f32 is widened exactly (0.1f prints as 0.10000000149011612); a value that is not finite is null.
json f32_value(float v) {
  return base::json_f32(v);
}

// Members that are all f32s, in the order the kind lists them.
void put_numbers(json& o, std::initializer_list<std::pair<const char*, float>> members) {
  for (const auto& [key, v] : members) put(o, key, f32_value(v));
}

// The result has four elements even when a component is not finite, because f32_value puts a null
// in its place; positions stay meaningful to a reader.
json quad_value(const std::array<float, 4>& q) {
  json a = json::array();
  a.get_ref<json::array_t&>().reserve(4);
  for (float v : q) a.push_back(f32_value(v));
  return a;
}

// Point order is kept, each point becoming one nested element. Having no points gives an empty
// array, not null.
json points_value(const std::vector<std::array<float, 2>>& points) {
  json a = json::array();
  for (const auto& p : points) a.push_back(base::json_from_f32_pair(p));
  return a;
}

// The choice texts of each enumeration member, in stored order: the stored value is the position.
template <class E, size_t N>
json choice(const std::array<std::string_view, N>& names, E v) {
  // Accepts an enum, an integer or a flag written as 0 or 1. A negative integer turns into a huge
  // size_t, so the single upper check below catches both ends.
  const auto i = static_cast<size_t>(v);
  QV_ASSERT(i < N, "filter choice out of range");
  return std::string(names[i]);
}

// Two-name tables are indexed by a flag: the first name is false and the second true. Swapping the
// names would invert what is reported without any compile error.
constexpr std::array<std::string_view, 2> kSpinZoom{"spin", "zoom"};
constexpr std::array<std::string_view, 2> kDistributions{"uniform", "gaussian"};
constexpr std::array<std::string_view, 2> kPreserve{"squareness", "roundness"};
// Shared by each kind with an undefined-areas setting. The order has to equal the numeric order of
// the stored values; a new member belongs at the matching position, since the assert in choice
// notices a value past the end but not a wrong name.
constexpr std::array<std::string_view, 3> kUndefined{"wrap", "repeat", "transparent"};
// Matches the numeric order of algo::SpherizeMode, not the order in which the parser tests the
// texts.
constexpr std::array<std::string_view, 3> kSpherizeModes{"normal", "horizontalOnly", "verticalOnly"};
constexpr std::array<std::string_view, 3> kWaveTypes{"sine", "triangle", "square"};
constexpr std::array<std::string_view, 3> kRippleSizes{"small", "medium", "large"};
constexpr std::array<std::string_view, 2> kPolarModes{"rectangularToPolar", "polarToRectangular"};
// The declared size is checked in one direction only: an eleventh name would not compile, but
// leaving one out would make the last entry an empty text that choice would return without
// complaint.
constexpr std::array<std::string_view, 10> kMezzotintKinds{
    "fineDots",    "mediumDots", "grainyDots",   "coarseDots",    "shortLines",
    "mediumLines", "longLines",  "shortStrokes", "mediumStrokes", "longStrokes"};
constexpr std::array<std::string_view, 4> kDiffuseModes{"normal", "darkenOnly", "lightenOnly", "anisotropic"};
constexpr std::array<std::string_view, 2> kExtrudeKinds{"blocks", "pyramids"};
constexpr std::array<std::string_view, 4> kTilesFills{"background", "foreground", "inverse", "unaltered"};
constexpr std::array<std::string_view, 3> kWindMethods{"wind", "blast", "stagger"};
constexpr std::array<std::string_view, 3> kZigZagStyles{"aroundCenter", "outFromCenter", "pondRipples"};
constexpr std::array<std::string_view, 4> kFlareLenses{"zoom", "prime35", "prime105", "moviePrime"};
constexpr std::array<std::string_view, 6> kTextures{"none", "red", "green", "blue", "alpha", "luminance"};
constexpr std::array<std::string_view, 3> kQualities{"low", "medium", "high"};
constexpr std::array<std::string_view, 3> kSmartBlurModes{"normal", "edgeOnly", "overlayEdge"};
constexpr std::array<std::string_view, 3> kDepthSources{"none", "transparency", "layerMask"};
constexpr std::array<std::string_view, 9> kShapes{"circle",  "ring", "square", "diamond", "triangle",
                                                  "hexagon", "star", "heart",  "cross"};
// One table serves both the input and the output side of HsbHsl, so a change here affects both
// members.
constexpr std::array<std::string_view, 3> kHueModels{"rgb", "hsb", "hsl"};

// A count held signed by the kernels (tiles, blades): the parser keeps it positive.
json count_value(int32_t v) {
  // The floor at 0 comes before the cast, otherwise -1 would be written as 4294967295. The
  // unsigned type also makes the JSON number an unsigned integer.
  return static_cast<uint32_t>(std::max<int32_t>(v, 0));
}

// The colour array is finished first and then moved into the object, so its elements are not
// copied.
json light_value(const algo::Light& l) {
  json c = json::array();
  for (float v : l.color) c.push_back(f32_value(v));
  // Member by member: an initializer list would build every pair as an array first.
  json o = json::object();
  // The names come from the algo header and not from a local table, so the light kinds' texts are
  // kept in one place and must stay in the order of the kind values.
  put(o, "kind", choice(algo::kLightKindNames, l.kind));
  put_numbers(o, {{"x", l.x},
                  {"y", l.y},
                  {"z", l.z},
                  {"targetX", l.target_x},
                  {"targetY", l.target_y},
                  {"angle", l.angle},
                  {"elevation", l.elevation}});
  put(o, "color", std::move(c));
  put_numbers(o,
              {{"intensity", l.intensity}, {"cone", l.cone}, {"hotspot", l.hotspot}, {"radius", l.radius}});
  return o;
}

// The stored effect refers to its kind by position in the spec list. The JSON carries the spec's
// text id instead, so the output does not depend on that position.
json gallery_entry_value(const algo::GalleryEffect& e) {
  const auto specs = algo::gallery_effect_specs();
  QV_ASSERT(e.kind < specs.size(), "gallery effect out of range");
  json values = json::object();
  // Assigning through [] means the last of two equal names would win, unlike put, which keeps the
  // first. The parameters sit in their own "values" object, so their names cannot collide with
  // "filter" or the colours.
  for (const auto& [name, v] : e.params) values[name] = f32_value(v);
  json o = json::object();
  put(o, "filter", std::string(specs[e.kind].id));
  put(o, "values", std::move(values));
  put(o, "foreground", quad_value(e.foreground));
  put(o, "background", quad_value(e.background));
  // The field is called glow but its JSON member is "color"; renaming either side alone must leave
  // this mapping intact.
  put(o, "color", quad_value(e.glow));
  return o;
}

// This and the other pin and path writers take one item and return one object, which is the shape
// list_value needs to call them for each element.
json iris_pin_value(const algo::IrisPin& q) {
  json o = json::object();
  put_numbers(o, {{"x", q.x},
                  {"y", q.y},
                  {"radiusX", q.radius_x},
                  {"radiusY", q.radius_y},
                  {"angle", q.angle},
                  {"roundness", q.roundness},
                  {"feather", q.feather},
                  {"blur", q.blur}});
  return o;
}

json field_pin_value(const algo::FieldPin& q) {
  json o = json::object();
  put_numbers(o, {{"x", q.x}, {"y", q.y}, {"blur", q.blur}});
  return o;
}

json spin_pin_value(const algo::SpinPin& q) {
  json o = json::object();
  put_numbers(o, {{"x", q.x},
                  {"y", q.y},
                  {"radiusX", q.radius_x},
                  {"radiusY", q.radius_y},
                  {"angle", q.angle},
                  {"blurAngle", q.blur_angle}});
  return o;
}

// A path nests its own point list, so "paths" is an array of objects that each hold an array of
// points.
json blur_path_value(const algo::BlurPath& q) {
  json o = json::object();
  put(o, "points", points_value(q.points));
  put_numbers(o, {{"speed", q.speed}, {"taper", q.taper}});
  return o;
}

// Starts from json::array(), so an empty vector is written as [] and not as null. The items keep
// their stored order, and the callback returns the finished JSON for one item.
template <class T, class F>
json list_value(const std::vector<T>& items, F&& one) {
  json a = json::array();
  a.get_ref<json::array_t&>().reserve(items.size());
  for (const T& item : items) a.push_back(one(item));
  return a;
}

// One overload per kind, so a kind added to the table without its members does not compile.
struct ToJson {
  // A reference to the caller's object, which must outlive the visitor. It is also why the const
  // call operators can add members. The object already holds "filter" by then, so no kind may use
  // that key for a member of its own: put would drop it.
  json& o;
  void operator()(const f::GaussianBlur& p) const { put(o, "radius", f32_value(p.radius)); }
  void operator()(const f::BoxBlur& p) const { put(o, "radius", f32_value(p.radius)); }
  void operator()(const f::MotionBlur& p) const {
    put_numbers(o, {{"angle", p.angle}, {"distance", p.distance}});
  }
  void operator()(const f::RadialBlur& p) const {
    put(o, "amount", f32_value(p.amount));
    // The flag is passed as 0 or 1, the position in kSpinZoom.
    put(o, "method", choice(kSpinZoom, p.zoom ? 1 : 0));
    put_numbers(o, {{"centerX", p.center_x}, {"centerY", p.center_y}});
  }
  void operator()(const f::SurfaceBlur& p) const {
    put_numbers(o, {{"radius", p.radius}, {"threshold", p.threshold}});
  }
  // The fixed Sharpen commands end up here too, so they report real numbers: Sharpen gives amount
  // 60, radius 0.5 and threshold 0, though its caller supplied none.
  void operator()(const f::UnsharpMask& p) const {
    put_numbers(o, {{"amount", p.amount}, {"radius", p.radius}, {"threshold", p.threshold}});
  }
  void operator()(const f::SmartSharpen& p) const {
    put_numbers(o, {{"amount", p.amount}, {"radius", p.radius}, {"reduceNoise", p.reduce_noise}});
  }
  void operator()(const f::HighPass& p) const { put(o, "radius", f32_value(p.radius)); }
  void operator()(const f::AddNoise& p) const {
    put(o, "amount", f32_value(p.amount));
    put(o, "distribution", choice(kDistributions, p.gaussian ? 1 : 0));
    put(o, "monochromatic", p.monochromatic);
    // Integers and flags go in directly; f32_value is only for floats. Routing a seed through a
    // float would lose digits above 16777216, and a noise pattern could not be reproduced.
    put(o, "seed", p.seed);
  }
  void operator()(const f::Median& p) const { put(o, "radius", f32_value(p.radius)); }
  void operator()(const f::DustAndScratches& p) const {
    put_numbers(o, {{"radius", p.radius}, {"threshold", p.threshold}});
  }
  void operator()(const f::Minimum& p) const {
    put(o, "radius", f32_value(p.radius));
    put(o, "preserve", choice(kPreserve, p.roundness ? 1 : 0));
  }
  void operator()(const f::Maximum& p) const {
    put(o, "radius", f32_value(p.radius));
    put(o, "preserve", choice(kPreserve, p.roundness ? 1 : 0));
  }
  // The two distances stay signed integers, so a shift to the other side is written as a negative
  // number.
  void operator()(const f::Offset& p) const {
    put(o, "horizontal", p.horizontal);
    put(o, "vertical", p.vertical);
    put(o, "undefined", choice(kUndefined, p.undefined));
  }
  void operator()(const f::Mosaic& p) const { put(o, "cellSize", f32_value(p.cell_size)); }
  void operator()(const f::Emboss& p) const {
    put_numbers(o, {{"angle", p.angle}, {"height", p.height}, {"amount", p.amount}});
  }
  // Kinds without settings still need an overload, as std::visit requires the visitor to accept
  // every alternative. Their JSON is just the "filter" tag.
  void operator()(const f::FindEdges&) const {}
  void operator()(const f::Solarize&) const {}
  void operator()(const f::Invert&) const {}
  void operator()(const f::Desaturate&) const {}
  void operator()(const f::Twirl& p) const { put(o, "angle", f32_value(p.angle)); }
  void operator()(const f::Pinch& p) const { put(o, "amount", f32_value(p.amount)); }
  void operator()(const f::Spherize& p) const {
    put(o, "amount", f32_value(p.amount));
    put(o, "mode", choice(kSpherizeModes, p.mode));
  }
  // The parameters live in a nested struct but are written flat, beside "filter"; the same is done
  // for the other kinds that wrap a parameter struct, such as Extrude and LensBlur.
  void operator()(const f::Wave& p) const {
    const algo::WaveParams& w = p.wave;
    put(o, "generators", w.generators);
    put_numbers(o, {{"wavelengthMin", w.wavelength_min},
                    {"wavelengthMax", w.wavelength_max},
                    {"amplitudeMin", w.amplitude_min},
                    {"amplitudeMax", w.amplitude_max}});
    put(o, "waveType", choice(kWaveTypes, w.type));
    put(o, "undefined", choice(kUndefined, w.undefined));
    put(o, "seed", w.seed);
  }
  void operator()(const f::Ripple& p) const {
    put(o, "amount", f32_value(p.amount));
    put(o, "size", choice(kRippleSizes, p.size));
  }
  void operator()(const f::PolarCoordinates& p) const {
    put(o, "mode", choice(kPolarModes, p.polar_to_rectangular ? 1 : 0));
  }
  // The angles are four plain floats, so the colour writer quad_value serves for them as well.
  void operator()(const f::ColorHalftone& p) const {
    put(o, "maxRadius", f32_value(p.max_radius));
    put(o, "angles", quad_value(p.angles));
  }
  void operator()(const f::Crystallize& p) const {
    put(o, "cellSize", f32_value(p.cell_size));
    put(o, "seed", p.seed);
  }
  void operator()(const f::Facet&) const {}
  void operator()(const f::Fragment&) const {}
  void operator()(const f::Mezzotint& p) const {
    // The stored type goes out as "kind", a member name that Extrude also uses but with its own
    // set of texts.
    put(o, "kind", choice(kMezzotintKinds, p.type));
    put(o, "seed", p.seed);
  }
  void operator()(const f::Pointillize& p) const {
    put(o, "cellSize", f32_value(p.cell_size));
    put(o, "seed", p.seed);
    put(o, "background", quad_value(p.background));
  }
  void operator()(const f::Diffuse& p) const {
    put(o, "mode", choice(kDiffuseModes, p.mode));
    put(o, "seed", p.seed);
  }
  void operator()(const f::Extrude& p) const {
    const algo::ExtrudeParams& e = p.extrude;
    // The boolean becomes a text choice: false is "blocks" and true is "pyramids".
    put(o, "kind", choice(kExtrudeKinds, e.pyramids ? 1 : 0));
    put_numbers(o, {{"size", e.size}, {"depth", e.depth}});
    put(o, "levelBased", e.level_based);
    put(o, "solidFront", e.solid_front_faces);
    put(o, "maskIncomplete", e.mask_incomplete_blocks);
    put(o, "seed", e.seed);
  }
  void operator()(const f::OilPaint& p) const {
    const algo::OilPaintParams& e = p.oil;
    put_numbers(o, {{"stylization", e.stylization},
                    {"cleanliness", e.cleanliness},
                    {"scale", e.scale},
                    {"bristleDetail", e.bristle_detail}});
    put(o, "lighting", e.lighting);
    put_numbers(o, {{"angle", e.angle}, {"shine", e.shine}});
  }
  void operator()(const f::Tiles& p) const {
    // The count is held signed, hence count_value; a direct put would write a negative number as
    // it is.
    put(o, "count", count_value(p.count));
    put(o, "maxOffset", f32_value(p.max_offset));
    put(o, "fill", choice(kTilesFills, p.fill));
    put(o, "foreground", quad_value(p.foreground));
    put(o, "background", quad_value(p.background));
    put(o, "seed", p.seed);
  }
  void operator()(const f::TraceContour& p) const {
    put(o, "level", f32_value(p.level));
    put(o, "upper", p.upper);
  }
  void operator()(const f::Wind& p) const {
    put(o, "method", choice(kWindMethods, p.method));
    put(o, "fromRight", p.from_right);
    put(o, "seed", p.seed);
  }
  void operator()(const f::Displace& p) const {
    put_numbers(o, {{"horizontal", p.horizontal}, {"vertical", p.vertical}});
    put(o, "stretch", p.stretch);
    put(o, "undefined", choice(kUndefined, p.undefined));
  }
  // The curve is written as its control points in stored order, with no resampling or sorting.
  void operator()(const f::Shear& p) const {
    put(o, "points", points_value(p.points));
    put(o, "undefined", choice(kUndefined, p.undefined));
  }
  void operator()(const f::ZigZag& p) const {
    put_numbers(o, {{"amount", p.amount}, {"ridges", p.ridges}});
    put(o, "style", choice(kZigZagStyles, p.style));
  }
  void operator()(const f::Fibers& p) const {
    put_numbers(o, {{"variance", p.variance}, {"strength", p.strength}});
    put(o, "seed", p.seed);
    put(o, "foreground", quad_value(p.foreground));
    put(o, "background", quad_value(p.background));
  }
  void operator()(const f::LensFlare& p) const {
    put_numbers(o, {{"brightness", p.brightness}, {"centerX", p.center_x}, {"centerY", p.center_y}});
    put(o, "lens", choice(kFlareLenses, p.lens));
  }
  // Each light becomes a complete object through light_value, while the settings shared by the
  // whole scene are members beside the "lights" array.
  void operator()(const f::LightingEffects& p) const {
    const algo::LightingParams& l = p.lighting;
    put(o, "lights", list_value(l.lights, light_value));
    put_numbers(
        o,
        {{"gloss", l.gloss}, {"metallic", l.metallic}, {"exposure", l.exposure}, {"ambience", l.ambience}});
    put(o, "texture", choice(kTextures, l.texture));
    put(o, "height", f32_value(l.height));
    put(o, "whiteIsHigh", l.white_is_high);
  }
  void operator()(const f::ReduceNoise& p) const {
    const algo::ReduceNoiseParams& r = p.reduce;
    put_numbers(o, {{"strength", r.strength},
                    {"preserveDetails", r.preserve_details},
                    {"reduceColorNoise", r.reduce_color_noise},
                    {"sharpenDetails", r.sharpen_details}});
    put(o, "removeJpegArtifact", r.remove_jpeg_artifact);
  }
  void operator()(const f::SmartBlur& p) const {
    put_numbers(o, {{"radius", p.radius}, {"threshold", p.threshold}});
    put(o, "quality", choice(kQualities, p.quality));
    put(o, "mode", choice(kSmartBlurModes, p.mode));
  }
  void operator()(const f::LensBlur& p) const {
    // Blades take the count route like the tile count, and the distribution reuses the AddNoise
    // names, so an edit to kDistributions changes both filters.
    const algo::LensBlurParams& l = p.lens;
    put(o, "radius", f32_value(l.radius));
    put(o, "blades", count_value(l.blades));
    put_numbers(o, {{"curvature", l.blade_curvature}, {"rotation", l.rotation}});
    put(o, "depth", choice(kDepthSources, l.depth_source));
    put(o, "focalDistance", f32_value(l.focal_distance));
    put(o, "invertDepth", l.invert);
    put_numbers(o, {{"brightness", l.brightness}, {"threshold", l.threshold}, {"noise", l.noise}});
    put(o, "distribution", choice(kDistributions, l.gaussian ? 1 : 0));
    put(o, "monochromatic", l.monochromatic);
    put(o, "seed", l.seed);
  }
  void operator()(const f::ShapeBlur& p) const {
    put(o, "radius", f32_value(p.radius));
    put(o, "shape", choice(kShapes, p.shape));
  }
  void operator()(const f::TiltShift& p) const {
    put_numbers(o, {{"blur", p.blur},
                    {"centerX", p.center_x},
                    {"centerY", p.center_y},
                    {"angle", p.angle},
                    {"focus", p.focus},
                    {"transition", p.transition}});
  }
  // The pin kinds share the "pins" key but not its contents: iris pins have radii and a feather,
  // field pins only a position and a blur. A reader has to look at the "filter" tag first.
  void operator()(const f::IrisBlur& p) const { put(o, "pins", list_value(p.pins, iris_pin_value)); }
  void operator()(const f::FieldBlur& p) const { put(o, "pins", list_value(p.pins, field_pin_value)); }
  void operator()(const f::SpinBlur& p) const { put(o, "pins", list_value(p.pins, spin_pin_value)); }
  void operator()(const f::PathBlur& p) const { put(o, "paths", list_value(p.paths, blur_path_value)); }
  void operator()(const f::Custom& p) const {
    // The weights come out as one flat array of whatever length is stored; rows are not marked and
    // short kernels are not padded.
    put(o, "kernel", list_value(p.weights, f32_value));
    put_numbers(o, {{"scale", p.scale}, {"offset", p.offset}});
  }
  void operator()(const f::HsbHsl& p) const {
    put(o, "input", choice(kHueModels, p.input));
    put(o, "output", choice(kHueModels, p.output));
  }
  void operator()(const f::DeInterlace& p) const {
    put(o, "eliminateEven", p.even_fields);
    put(o, "interpolate", p.interpolation);
  }
  void operator()(const f::NtscColors&) const {}
  void operator()(const f::FilterGallery& p) const {
    // The effects keep their stored order, and two entries of the same effect stay separate
    // because they are array elements and not keyed members.
    put(o, "effects", list_value(p.effects, gallery_entry_value));
  }
};

}  // namespace

// The default covers an absent key and a value of another type, such as the text "12". A number
// that is present is narrowed to float with no limits, so a caller that needs a range must apply
// it.
float param_f32(const json& params, std::string_view key, float def) {
  const json* v = value_at(params, key);
  if (!v || !v->is_number()) return def;
  return static_cast<float>(v->get<double>());
}

// Reads a number of any JSON kind as a whole one. Out-of-range values stop at the nearest end
// instead of wrapping; the default applies only when there is no number at all.
int64_t param_i64(const json& params, std::string_view key, int64_t def) {
  const json* v = value_at(params, key);
  if (!v || !v->is_number()) return def;
  // This test must come before is_number_integer, which is also true for unsigned numbers. Without
  // it 18446744073709551615 would be read as -1; here it becomes INT64_MAX.
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  const double d = std::round(v->get<double>());  // halves away from zero
  // NaN fails both comparisons below and would reach the cast, whose result is then undefined. It
  // gives 0, not the default.
  if (std::isnan(d)) return 0;
  // The bound is 2^63, which a double holds exactly, while INT64_MAX would round up to it; hence
  // >= here. The lower end, -2^63, is itself a valid int64, so the next test is a strict <.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Unlike param_i64, this one wraps: only the low 32 bits survive, so 4294967296 gives 0 and
// 3000000000 gives -1294967296. seed depends on that, so clamping here would change large seeds.
int32_t param_int(const json& params, std::string_view key, int32_t def) {
  const json* v = value_at(params, key);
  if (!v || !v->is_number()) return def;
  // The 0 passed as default is never returned, because the check above has already established
  // that the key holds a number.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(param_i64(params, key, 0))));
}

// Wrap covers an absent key as well as an unknown text. The parameter key is "undefinedAreas".
algo::UndefinedAreas param_undefined_areas(const json& params) {
  if (text_is(params, "undefinedAreas", "repeat")) return algo::UndefinedAreas::Repeat;
  if (text_is(params, "undefinedAreas", "transparent")) return algo::UndefinedAreas::Transparent;
  return algo::UndefinedAreas::Wrap;
}

// False means squareness, which is also the answer for an absent or unknown text; minimum and
// maximum share this reading.
bool param_preserve_roundness(const json& params) {
  return text_is(params, "preserve", "roundness");
}

// Returns a copy of the row's parameters, so a caller may alter its spec without touching the
// table. nullopt just means that the id is not one of the fixed commands, and parse_filter_spec
// relies on that to go on looking.
std::optional<FixedFilter> fixed_filter_spec(std::string_view id) {
  for (const FixedRow& row : kFixedFilters)
    if (row.id == id) return FixedFilter{row.label, algo::FilterSpec{row.params}};
  return std::nullopt;
}

// Tries four sources in turn and stops at the first that knows the id. For a fixed command the
// parameters are not even looked at, so a "radius" sent with "filter.blur.blur" has no effect and
// 0.6 is used.
std::optional<algo::FilterSpec> parse_filter_spec(std::string_view id, const json& params) {
  if (auto fixed = fixed_filter_spec(id)) return fixed->spec;
  for (const CoreFilter& row : kCoreFilters)
    if (row.id == id) return algo::FilterSpec{row.build(params)};
  if (auto extended = parse_extended_filter_spec(id, params)) return extended;
  // The gallery lookup comes last and its answer is returned unchanged, so it decides what the
  // caller gets for an id that no earlier source recognised.
  return gallery_filter_spec(id, params);
}

// The tag comes from the kind held by the spec, not from the command id, so a fixed command is
// reported as the filter it is built on: "Blur" appears as a Gaussian blur with its radius.
json filter_spec_to_json(const algo::FilterSpec& spec) {
  json o = json::object();
  put(o, "filter", std::string(algo::filter_tag(spec.kind())));
  std::visit(ToJson{o}, spec.params);
  return o;
}

// Takes at most n weights and adds none, so the caller must handle a shorter result; anything but
// an array gives an empty vector. With n = 25, [1, "x", 5000] yields 1, 0 and 999: a non-number
// keeps its place as 0, so later weights do not shift.
std::vector<float> kernel_from_json(const nlohmann::json& list, size_t n) {
  std::vector<float> out;
  if (!list.is_array()) return out;
  const size_t count = std::min(n, list.size());
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto& e = list[i];
    // Clamped in double first, so a huge number never turns into an infinite float.
    out.push_back(e.is_number() ? static_cast<float>(std::clamp(e.get<double>(), -999.0, 999.0)) : 0.0f);
  }
  return out;
}

std::array<float, 25> identity_kernel() {
  // The braces zero all 25 weights. Seen as five rows of five, index 12 is row 2, column 2 counted
  // from 0 (2 * 5 + 2), the centre, so only the pixel itself contributes.
  std::array<float, 25> k{};
  k[12] = 1.0f;
  return k;
}

}  // namespace qv::commands
