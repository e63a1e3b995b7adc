// The further filters' parameter readers, one table row per command id, and the displacement map.
#include "commands/filter/extended_params.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "algo/light_kind_json.hpp"
#include "base/hex.hpp"
#include "base/memory.hpp"
#include "commands/filter/filter_params.hpp"
#include "commands/filter/param_access.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"

namespace qv::commands {

using nlohmann::json;
namespace f = algo::filters;

namespace {

using namespace param_access;

// Sets a floor and no ceiling, for radii that may grow freely. The argument order matters:
// std::max returns its first argument when the comparison fails, so a NaN also comes out as `lo`.
// A default below `lo` would be raised too.
float at_least(const json& p, std::string_view key, float def, float lo) {
  return std::max(lo, param_f32(p, key, def));
}

// Only a JSON true or false counts. A 1, a "true" in quotes or a null leaves `def` in force, and
// nothing is reported.
bool flag(const json& p, std::string_view key, bool def) {
  const json* v = value_at(p, key);
  return v && v->is_boolean() ? v->get<bool>() : def;
}

// The position of the text under `key` among `names`, else `def`.
template <class E, size_t N>
E choice(const json& p, std::string_view key, const std::string_view (&names)[N], E def) {
  const json* v = value_at(p, key);
  if (!v || !v->is_string()) return def;
  const std::string& text = v->get_ref<const std::string&>();
  // The index found is cast straight to the enum, so a name table must list its texts in the order
  // of the enumerators' values, starting at 0. The comparison is exact, case included.
  for (size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return def;
}

constexpr color::Rgba kBlack{0, 0, 0, 1};
constexpr color::Rgba kWhite{1, 1, 1, 1};

// --- list elements ------------------------------------------------------------------------------

// Reads the element's number under `key` into `out` when present; false when present but not a number.
bool element_number(const json& e, std::string_view key, float& out) {
  // An absent key leaves `out` as it was, so the default set by the element's own struct survives.
  // A key that holds null is present and not a number, so it counts as a failure.
  auto it = e.find(key);
  if (it == e.end()) return true;
  if (!it->is_number()) return false;
  out = static_cast<float>(it->get<double>());
  return true;
}

// Exactly two numbers are required: [0.2, 0.5] is read, while [0.2], [0.2, 0.5, 1] and [0.2,
// "0.5"] are refused whole. Shear points and blur path points both come through here.
std::optional<std::array<float, 2>> number_pair(const json& e) {
  if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number()) return std::nullopt;
  return std::array<float, 2>{static_cast<float>(e[0].get<double>()), static_cast<float>(e[1].get<double>())};
}

// The readable elements of the array under `key`, at most kMaxListElements of them.
template <class T, class Next>
std::optional<std::vector<T>> read_list(const json& params, std::string_view key, Next next) {
  // A result of nullopt tells the filter rows to build their list from the flat parameters
  // instead, so a present list holds at least one element.
  const json* list = value_at(params, key);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<T> out;
  for (const json& e : *list) {
    // The limit counts accepted elements, not those looked at. Unreadable ones are skipped without
    // using up a place, and once the list is full the rest are not parsed.
    if (out.size() == kMaxListElements) break;
    if (auto v = next(e)) out.push_back(std::move(*v));
  }
  // An empty array, or one in which no element could be read, is treated just like a missing key.
  if (out.empty()) return std::nullopt;
  return out;
}

// --- the kinds --------------------------------------------------------------------------------------

constexpr std::string_view kMezzotintTypes[] = {"fineDots",     "mediumDots",   "grainyDots",    "coarseDots",
                                                "shortLines",   "mediumLines",  "longLines",     "shortStrokes",
                                                "mediumStrokes", "longStrokes"};
// Like the other tables handed to choice(), this one is matched to its enum by position:
// "lightenOnly" at index 2 becomes the enumerator with value 2. Inserting or reordering a name
// means changing the enum in step.
constexpr std::string_view kDiffuseModes[] = {"normal", "darkenOnly", "lightenOnly", "anisotropic"};
constexpr std::string_view kTilesFills[] = {"background", "foreground", "inverse", "unaltered"};
constexpr std::string_view kWindMethods[] = {"wind", "blast", "stagger"};
constexpr std::string_view kFlareLenses[] = {"zoom", "prime35", "prime105", "moviePrime"};
constexpr std::string_view kShapes[] = {"circle",  "ring", "square", "diamond", "triangle",
                                        "hexagon", "star", "heart",  "cross"};
constexpr std::string_view kTextures[] = {"none", "red", "green", "blue", "alpha", "luminance"};
constexpr std::string_view kSmartQualities[] = {"low", "medium", "high"};
constexpr std::string_view kSmartModes[] = {"normal", "edgeOnly", "overlayEdge"};
constexpr std::string_view kZigZagStyles[] = {"aroundCenter", "outFromCenter", "pondRipples"};
constexpr std::string_view kDepthSources[] = {"none", "transparency", "layerMask"};

// Turns the shape's name into a blade count. "hexagon" has no entry because 6 is also the result
// for a missing, non-text or unknown shape.
int32_t lens_blades(const json& p) {
  static constexpr std::pair<std::string_view, int32_t> kBlades[] = {
      {"triangle", 3}, {"square", 4}, {"pentagon", 5}, {"heptagon", 7}, {"octagon", 8}};
  const json* v = value_at(p, "shape");
  if (v && v->is_string())
    for (const auto& [name, blades] : kBlades)
      if (v->get_ref<const std::string&>() == name) return blades;
  return 6;
}

// Pairs a command id with the function that reads its parameters. `build` is a plain function
// pointer, so the lambdas in the table can't capture anything and see only the JSON they are
// given.
struct ExtendedFilter {
  std::string_view id;
  algo::FilterParams (*build)(const json&);
};

// parse_extended_filter_spec scans these rows from the top and takes the first match, so an id
// must appear once: a second row with the same id would not be reached. A builder has no way to
// report a bad parameter; it settles on a default or a fallback and still returns a full set.
const ExtendedFilter kExtendedFilters[] = {
    {"filter.pixelate.colorHalftone",
     [](const json& p) -> algo::FilterParams {
       // The initializers are matched to the struct's fields by position, as in the other braced
       // rows. The four channel values carry a default but no range here, unlike the radius.
       return f::ColorHalftone{number(p, "maxRadius", 8, 4, 127),
                               {param_f32(p, "channel1", 108), param_f32(p, "channel2", 162),
                                param_f32(p, "channel3", 90), param_f32(p, "channel4", 45)}};
     }},
    {"filter.pixelate.crystallize",
     [](const json& p) -> algo::FilterParams {
       return f::Crystallize{number(p, "cellSize", 10, 3, 300), param_seed(p)};
     }},
    {"filter.pixelate.facet", [](const json&) -> algo::FilterParams { return f::Facet{}; }},
    {"filter.pixelate.fragment", [](const json&) -> algo::FilterParams { return f::Fragment{}; }},
    {"filter.pixelate.mezzotint",
     [](const json& p) -> algo::FilterParams {
       return f::Mezzotint{choice(p, "type", kMezzotintTypes, algo::MezzotintType::FineDots), param_seed(p)};
     }},
    {"filter.pixelate.pointillize",
     [](const json& p) -> algo::FilterParams {
       return f::Pointillize{number(p, "cellSize", 5, 3, 300), param_seed(p), param_color(p, "background", kWhite)};
     }},
    {"filter.stylize.diffuse",
     [](const json& p) -> algo::FilterParams {
       return f::Diffuse{choice(p, "mode", kDiffuseModes, algo::DiffuseMode::Normal), param_seed(p)};
     }},
    {"filter.stylize.extrude",
     [](const json& p) -> algo::FilterParams {
       algo::ExtrudeParams e;
       // True only for the exact text "pyramids"; a missing or different type leaves it false. The
       // depth mode below works the same way.
       e.pyramids = text_is(p, "type", "pyramids");
       e.size = number(p, "size", 30, 2, 255);
       e.depth = number(p, "depth", 30, 1, 255);
       e.level_based = text_is(p, "depthMode", "levelBased");
       e.solid_front_faces = flag(p, "solidFrontFaces", false);
       e.mask_incomplete_blocks = flag(p, "maskIncompleteBlocks", false);
       e.seed = param_seed(p);
       return f::Extrude{e};
     }},
    {"filter.stylize.oilPaint",
     [](const json& p) -> algo::FilterParams {
       algo::OilPaintParams o;
       o.stylization = number(p, "stylization", 4, 0.1f, 10);
       o.cleanliness = number(p, "cleanliness", 5, 0, 10);
       o.scale = number(p, "scale", 1, 0.1f, 10);
       o.bristle_detail = number(p, "bristleDetail", 5, 0, 10);
       o.lighting = flag(p, "lighting", true);
       o.angle = param_f32(p, "angle", -60);
       o.shine = number(p, "shine", 1, 0, 10);
       return f::OilPaint{o};
     }},
    {"filter.stylize.tiles",
     [](const json& p) -> algo::FilterParams {
       f::Tiles t;
       // The count is clamped while still 64 bits wide and only then narrowed. With 4294967296
       // this gives 99; narrowing first would have turned it into 0 and then 1.
       t.count = static_cast<int32_t>(std::clamp<int64_t>(param_i64(p, "count", 10), 1, 99));
       t.max_offset = number(p, "maxOffset", 10, 1, 99);
       t.fill = choice(p, "fill", kTilesFills, algo::TilesFill::Background);
       t.foreground = param_color(p, "foreground", kBlack);
       t.background = param_color(p, "background", kWhite);
       t.seed = param_seed(p);
       return t;
     }},
    {"filter.stylize.traceContour",
     [](const json& p) -> algo::FilterParams {
       return f::TraceContour{number(p, "level", 128, 0, 255), text_is(p, "edge", "upper")};
     }},
    {"filter.stylize.wind",
     [](const json& p) -> algo::FilterParams {
       // The direction test is negated, so a missing or unknown direction gives true, and only
       // "fromLeft" gives false.
       return f::Wind{choice(p, "method", kWindMethods, algo::WindMethod::Wind), !text_is(p, "direction", "fromLeft"),
                      param_seed(p)};
     }},
    {"filter.distort.displace",
     [](const json& p) -> algo::FilterParams {
       // Only the settings are read from the JSON here. The pixels that do the displacing are made
       // separately, by render_displacement_map.
       f::Displace d;
       d.horizontal = number(p, "horizontal", 10, -999, 999);
       d.vertical = number(p, "vertical", 10, -999, 999);
       // Stretching is the default: anything but the exact text "tile" selects it.
       d.stretch = !text_is(p, "fit", "tile");
       d.undefined = param_undefined_areas(p);
       return d;
     }},
    {"filter.distort.shear",
     [](const json& p) -> algo::FilterParams {
       f::Shear s;
       // A list with at least one readable point wins and `amount` is then ignored. The points
       // keep the order in which they were given; they are not sorted here.
       auto points = read_list<std::array<float, 2>>(p, "points", next_shear_point);
       s.points = points ? std::move(*points) : shear_curve_from_amount(p);
       s.undefined = param_undefined_areas(p);
       return s;
     }},
    {"filter.distort.zigZag",
     [](const json& p) -> algo::FilterParams {
       return f::ZigZag{number(p, "amount", 10, -100, 100), number(p, "ridges", 5, 0, 20),
                        choice(p, "style", kZigZagStyles, algo::ZigZagStyle::PondRipples)};
     }},
    {"filter.render.fibers",
     [](const json& p) -> algo::FilterParams {
       return f::Fibers{number(p, "variance", 16, 1, 64), number(p, "strength", 4, 1, 64), param_seed(p),
                        param_color(p, "foreground", kBlack), param_color(p, "background", kWhite)};
     }},
    {"filter.render.lensFlare",
     [](const json& p) -> algo::FilterParams {
       // The bounds of the centre reach half a unit beyond 0 and 1 on either side, so the flare
       // may sit outside that span.
       return f::LensFlare{number(p, "brightness", 100, 10, 300), number(p, "centerX", 0.5f, -0.5f, 1.5f),
                           number(p, "centerY", 0.5f, -0.5f, 1.5f),
                           choice(p, "lens", kFlareLenses, algo::FlareLens::Zoom)};
     }},
    {"filter.render.lightingEffects",
     [](const json& p) -> algo::FilterParams {
       algo::LightingParams l;
       // The light comes in two forms: a "lights" array, or a single light spelled out in flat
       // keys such as lightX and cone. The flat keys are looked at only if the array yields
       // nothing, so the two are not merged. The settings below apply to the whole filter in both
       // cases.
       auto lights = read_list<algo::Light>(p, "lights", next_light);
       l.lights = lights ? std::move(*lights) : read_light_element(p);
       l.gloss = number(p, "gloss", 0, -100, 100);
       l.metallic = number(p, "metallic", 0, -100, 100);
       l.exposure = number(p, "exposure", 0, -100, 100);
       l.ambience = number(p, "ambience", 8, -100, 100);
       l.texture = choice(p, "texture", kTextures, algo::TextureChannel::None);
       l.height = number(p, "height", 50, 0, 100);
       l.white_is_high = flag(p, "whiteIsHigh", true);
       return f::LightingEffects{std::move(l)};
     }},
    {"filter.noise.reduceNoise",
     [](const json& p) -> algo::FilterParams {
       algo::ReduceNoiseParams r;
       r.strength = number(p, "strength", 6, 0, 10);
       r.preserve_details = number(p, "preserveDetails", 60, 0, 100);
       r.reduce_color_noise = number(p, "reduceColorNoise", 45, 0, 100);
       r.sharpen_details = number(p, "sharpenDetails", 25, 0, 100);
       r.remove_jpeg_artifact = flag(p, "removeJpegArtifact", false);
       return f::ReduceNoise{r};
     }},
    {"filter.blur.smartBlur",
     [](const json& p) -> algo::FilterParams {
       return f::SmartBlur{number(p, "radius", 3, 0.1f, 100), number(p, "threshold", 25, 0.1f, 100),
                           choice(p, "quality", kSmartQualities, algo::SmartBlurQuality::High),
                           choice(p, "mode", kSmartModes, algo::SmartBlurMode::Normal)};
     }},
    {"filter.blur.lensBlur",
     [](const json& p) -> algo::FilterParams {
       algo::LensBlurParams l;
       l.radius = number(p, "radius", 15, 0, 100);
       // The "shape" key means a blade count here, while the shape blur row looks the same key up
       // in kShapes.
       l.blades = lens_blades(p);
       l.blade_curvature = number(p, "bladeCurvature", 0, 0, 100);
       l.rotation = param_f32(p, "rotation", 0);
       l.depth_source = choice(p, "depthMap", kDepthSources, algo::LensDepthSource::None);
       l.focal_distance = number(p, "focalDistance", 0, 0, 255);
       l.invert = flag(p, "invert", false);
       l.brightness = number(p, "brightness", 0, 0, 100);
       l.threshold = number(p, "threshold", 255, 0, 255);
       l.noise = number(p, "noise", 0, 0, 100);
       l.gaussian = text_is(p, "distribution", "gaussian");
       l.monochromatic = flag(p, "monochromatic", false);
       l.seed = param_seed(p);
       return f::LensBlur{std::move(l)};
     }},
    {"filter.blur.shapeBlur",
     [](const json& p) -> algo::FilterParams {
       return f::ShapeBlur{number(p, "radius", 10, 5, 1000), choice(p, "shape", kShapes, algo::ShapeKind::Circle)};
     }},
    {"filter.blurGallery.tiltShift",
     [](const json& p) -> algo::FilterParams {
       // Six floats in a row are matched by position, so swapping two of them would still compile.
       // The centre and the angle have no range, and the transition's lower bound stays above
       // zero.
       return f::TiltShift{number(p, "blur", 15, 0, 500),       param_f32(p, "centerX", 0.5f),
                           param_f32(p, "centerY", 0.5f),       param_f32(p, "angle", 0),
                           number(p, "focus", 0.1f, 0, 2),      number(p, "transition", 0.15f, 0.001f, 2)};
     }},
    {"filter.blurGallery.irisBlur",
     [](const json& p) -> algo::FilterParams {
       // As with the lights, a usable "pins" array replaces the flat keys entirely, and the flat
       // form makes a list of one pin.
       auto pins = read_list<algo::IrisPin>(p, "pins", next_iris_pin);
       return f::IrisBlur{pins ? std::move(*pins) : read_iris_element(p)};
     }},
    {"filter.blurGallery.fieldBlur",
     [](const json& p) -> algo::FilterParams {
       auto pins = read_list<algo::FieldPin>(p, "pins", next_field_pin);
       return f::FieldBlur{pins ? std::move(*pins) : read_field_pin_element(p)};
     }},
    {"filter.blurGallery.spinBlur",
     [](const json& p) -> algo::FilterParams {
       // Goes through spin_pins_param instead of calling read_list directly, so that this row and
       // any other caller of that function accept the same lists.
       auto pins = spin_pins_param(p);
       return f::SpinBlur{pins ? std::move(*pins) : read_spin_element(p)};
     }},
    {"filter.blurGallery.pathBlur",
     [](const json& p) -> algo::FilterParams {
       auto paths = blur_paths_param(p);
       return f::PathBlur{paths ? std::move(*paths) : read_path_element(p)};
     }},
    {"filter.other.custom",
     [](const json& p) -> algo::FilterParams {
       f::Custom c;
       // Without an array under "kernel" the weights stay as f::Custom sets them by default.
       if (const json* k = value_at(p, "kernel"); k && k->is_array()) c.weights = kernel_from_json(*k, 25);
       c.scale = number(p, "scale", 1, 1, 9999);
       c.offset = number(p, "offset", 0, -9999, 9999);
       return c;
     }},
    {"filter.other.hsbHsl",
     [](const json& p) -> algo::FilterParams {
       // The two keys have different defaults when missing, rgb for the input and hsb for the row
       // order, but an unknown text gives Rgb for both.
       return f::HsbHsl{read_color_mode_choice(p, "inputMode", "rgb"), read_color_mode_choice(p, "rowOrder", "hsb")};
     }},
    {"filter.video.deInterlace",
     [](const json& p) -> algo::FilterParams {
       // The two tests lean opposite ways: the first is true only for "evenFields", the second is
       // true unless the text is "duplication". With no parameters the result is false, true.
       return f::DeInterlace{text_is(p, "eliminate", "evenFields"), !text_is(p, "createBy", "duplication")};
     }},
    {"filter.video.ntscColors", [](const json&) -> algo::FilterParams { return f::NtscColors{}; }},
};

}  // namespace

// A result of nullopt means that the id has no row in this table. It says nothing about the
// parameters, whose faults are absorbed by the row's defaults.
std::optional<algo::FilterSpec> parse_extended_filter_spec(std::string_view id, const json& params) {
  for (const ExtendedFilter& row : kExtendedFilters)
    if (row.id == id) return algo::FilterSpec{row.build(params)};
  return std::nullopt;
}

// Keeps the low 32 bits of the number. Unsigned conversion wraps by definition, so -1 becomes
// 4294967295 and 4294967296 becomes 0. A missing seed is 0, which makes repeated runs start from
// the same seed.
uint32_t param_seed(const json& params) {
  return static_cast<uint32_t>(static_cast<uint64_t>(param_i64(params, "seed", 0)));
}

// Accepts two forms, "#rrggbb" text and an array of three or more entries, and returns nullopt for
// the rest, including short hex such as "#fff". Text colours have alpha 1.
std::optional<color::Rgba> filter_color(const json& v) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    color::Rgba c{0, 0, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
      const int hi = base::hex_digit(s[1 + 2 * i]), lo = base::hex_digit(s[2 + 2 * i]);
      // Two hex digits make 0 to 255, scaled to 0 to 1: "80" is 8 * 16 + 0 = 128, or about 0.502.
      // A bad digit zeroes only its own channel, so "#zz80ff" still gives a colour, with red at 0.
      c[i] = hi < 0 || lo < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return c;
  }
  if (v.is_array() && v.size() >= 3) {
    // An entry that isn't a number is replaced, not refused: 0 for a colour channel, 1 for alpha.
    // So [1, null, 0.5] reads as 1, 0, 0.5 with alpha 1. Numbers are not limited to 0 to 1, and
    // entries past the fourth are ignored.
    const auto num = [&](size_t i, float missing) {
      const json& e = v[i];
      return e.is_number() ? static_cast<float>(e.get<double>()) : missing;
    };
    return color::Rgba{num(0, 0), num(1, 0), num(2, 0), v.size() >= 4 ? num(3, 1) : 1.0f};
  }
  return std::nullopt;
}

// A missing key and an unreadable colour both end in `def`, so the caller can't tell them apart.
color::Rgba param_color(const json& params, std::string_view key, const color::Rgba& def) {
  const json* v = value_at(params, key);
  if (!v) return def;
  return filter_color(*v).value_or(def);
}

// `def` stands in only when the key is missing or not text. Text that is present but unknown falls
// through to Rgb, even if `def` is "hsb".
algo::HueModel read_color_mode_choice(const json& params, std::string_view key, std::string_view def) {
  std::string_view text = def;
  if (const json* v = value_at(params, key); v && v->is_string()) text = v->get_ref<const std::string&>();
  if (text == "hsb") return algo::HueModel::Hsb;
  if (text == "hsl") return algo::HueModel::Hsl;
  return algo::HueModel::Rgb;
}

// Gives number_pair, which is local to this source, a name with external linkage and the signature
// that read_list expects of its element readers.
std::optional<std::array<float, 2>> next_shear_point(const json& element) {
  return number_pair(element);
}

// Strict where the flat form is lenient: one field of the wrong type refuses the whole light, and
// read_list then drops it and goes on. Missing fields keep the defaults of algo::Light, so an
// empty object is a valid light.
std::optional<algo::Light> next_light(const json& e) {
  if (!e.is_object()) return std::nullopt;
  algo::Light l;
  if (auto it = e.find("kind"); it != e.end()) {
    const auto kind = algo::light_kind_from_value(*it);
    if (!kind) return std::nullopt;
    l.kind = *kind;
  }
  if (auto it = e.find("color"); it != e.end()) {
    // Needs exactly three numbers. Unlike filter_color, it takes neither hex text nor a fourth
    // entry for alpha.
    if (!it->is_array() || it->size() != 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
      if (!(*it)[i].is_number()) return std::nullopt;
      l.color[i] = static_cast<float>((*it)[i].get<double>());
    }
  }
  // The chain stops at the first bad field. The light may be half filled by then, but it is a
  // local that is thrown away. Numbers are stored as given; the ranges in read_light_element
  // belong to the flat form.
  const bool ok = element_number(e, "x", l.x) && element_number(e, "y", l.y) && element_number(e, "z", l.z) &&
                  element_number(e, "targetX", l.target_x) && element_number(e, "targetY", l.target_y) &&
                  element_number(e, "angle", l.angle) && element_number(e, "elevation", l.elevation) &&
                  element_number(e, "intensity", l.intensity) && element_number(e, "cone", l.cone) &&
                  element_number(e, "hotspot", l.hotspot) && element_number(e, "radius", l.radius);
  if (!ok) return std::nullopt;
  return l;
}

// Fields left out keep the defaults of algo::IrisPin, not those that read_iris_element passes for
// the flat keys. One field of the wrong type refuses the pin.
std::optional<algo::IrisPin> next_iris_pin(const json& e) {
  if (!e.is_object()) return std::nullopt;
  algo::IrisPin p;
  const bool ok = element_number(e, "x", p.x) && element_number(e, "y", p.y) && element_number(e, "blur", p.blur) &&
                  element_number(e, "radiusX", p.radius_x) && element_number(e, "radiusY", p.radius_y) &&
                  element_number(e, "angle", p.angle) && element_number(e, "roundness", p.roundness) &&
                  element_number(e, "feather", p.feather);
  if (!ok) return std::nullopt;
  return p;
}

// Follows the same rule as the other pins: missing fields keep the struct's defaults, and a
// present field must be a number.
std::optional<algo::FieldPin> next_field_pin(const json& e) {
  if (!e.is_object()) return std::nullopt;
  algo::FieldPin p;
  if (!(element_number(e, "x", p.x) && element_number(e, "y", p.y) && element_number(e, "blur", p.blur)))
    return std::nullopt;
  return p;
}

std::optional<algo::SpinPin> next_spin_pin(const json& e) {
  if (!e.is_object()) return std::nullopt;
  algo::SpinPin p;
  const bool ok = element_number(e, "x", p.x) && element_number(e, "y", p.y) &&
                  element_number(e, "radiusX", p.radius_x) && element_number(e, "radiusY", p.radius_y) &&
                  element_number(e, "angle", p.angle) && element_number(e, "blurAngle", p.blur_angle);
  if (!ok) return std::nullopt;
  return p;
}

// Without "points" the path keeps the points that algo::BlurPath starts with. An empty array is
// refused, whereas a single point is accepted.
std::optional<algo::BlurPath> next_blur_path(const json& e) {
  if (!e.is_object()) return std::nullopt;
  algo::BlurPath path;
  if (auto it = e.find("points"); it != e.end()) {
    if (!it->is_array() || it->empty()) return std::nullopt;
    // Drops the struct's default points, so that the given ones replace them and are not appended
    // after them.
    path.points.clear();
    for (const json& point : *it) {
      auto pair = number_pair(point);
      if (!pair) return std::nullopt;
      // Points past the limit are still checked but not stored. A malformed point therefore
      // refuses the whole path even when it comes after the last one kept.
      if (path.points.size() < kMaxPathPoints) path.points.push_back(*pair);
    }
  }
  if (!(element_number(e, "speed", path.speed) && element_number(e, "taper", path.taper))) return std::nullopt;
  return path;
}

// Returns nullopt when there is no usable pin, which the spin blur row answers with
// read_spin_element.
std::optional<std::vector<algo::SpinPin>> spin_pins_param(const json& params) {
  return read_list<algo::SpinPin>(params, "pins", next_spin_pin);
}

// Works like spin_pins_param, for the key "paths". Each element is a whole path with its own
// points, so the list limit counts paths and next_blur_path limits the points within one.
std::optional<std::vector<algo::BlurPath>> blur_paths_param(const json& params) {
  return read_list<algo::BlurPath>(params, "paths", next_blur_path);
}

// Builds the single light described by the flat keys, as a list of one so that both forms have the
// same type. It can't fail: each unreadable value gives way to a default.
std::vector<algo::Light> read_light_element(const json& p) {
  algo::Light l;
  l.x = param_f32(p, "lightX", 0.25f);
  l.y = param_f32(p, "lightY", 0.2f);
  l.z = number(p, "lightZ", 0.6f, 0, 10);
  l.target_x = param_f32(p, "targetX", 0.5f);
  l.target_y = param_f32(p, "targetY", 0.55f);
  l.angle = param_f32(p, "angle", 135);
  l.elevation = number(p, "elevation", 45, 0, 90);
  // Read with param_color, so hex text works here too. The light has three channels, so the alpha
  // is left behind.
  const color::Rgba c = param_color(p, "color", kWhite);
  l.color = {c[0], c[1], c[2]};
  l.intensity = number(p, "intensity", 75, -100, 100);
  l.cone = number(p, "cone", 45, 1, 89);
  l.hotspot = number(p, "hotspot", 50, 0, 100);
  l.radius = number(p, "radius", 0.8f, 0.01f, 10);
  // Spot is the fallback for a missing or unknown light type, so there is no test for its name.
  l.kind = text_is(p, "lightType", "point")      ? algo::LightKind::Point
           : text_is(p, "lightType", "infinite") ? algo::LightKind::Infinite
                                                 : algo::LightKind::Spot;
  return {l};
}

// The flat form of a single iris pin, used when "pins" gives nothing.
std::vector<algo::IrisPin> read_iris_element(const json& p) {
  algo::IrisPin pin;
  pin.x = param_f32(p, "centerX", 0.5f);
  pin.y = param_f32(p, "centerY", 0.5f);
  // The floor keeps both radii above zero: a radiusX of 0 or -2 becomes 0.001, while 50 stays 50.
  pin.radius_x = at_least(p, "radiusX", 0.35f, 0.001f);
  pin.radius_y = at_least(p, "radiusY", 0.25f, 0.001f);
  pin.angle = param_f32(p, "angle", 0);
  pin.roundness = number(p, "roundness", 0, 0, 100);
  pin.feather = number(p, "feather", 0.5f, 0, 0.99f);
  pin.blur = number(p, "blur", 15, 0, 500);
  return {pin};
}

// Filled by position: x, y, then blur, in the field order of algo::FieldPin.
std::vector<algo::FieldPin> read_field_pin_element(const json& p) {
  return {algo::FieldPin{param_f32(p, "centerX", 0.5f), param_f32(p, "centerY", 0.5f), number(p, "blur", 15, 0, 500)}};
}

// The flat form of a single spin pin. Its radii have the same floor as those of the iris pin, but
// their defaults are equal, so the pin starts out with a radiusX and a radiusY of 0.3.
std::vector<algo::SpinPin> read_spin_element(const json& p) {
  algo::SpinPin pin;
  pin.x = param_f32(p, "centerX", 0.5f);
  pin.y = param_f32(p, "centerY", 0.5f);
  pin.radius_x = at_least(p, "radiusX", 0.3f, 0.001f);
  pin.radius_y = at_least(p, "radiusY", 0.3f, 0.001f);
  pin.angle = param_f32(p, "angle", 0);
  pin.blur_angle = number(p, "blurAngle", 15, 0, 360);
  return {pin};
}

// The flat form knows only a start and an end, so it gives a path of two points. With no
// parameters it runs from (0.2, 0.5) to (0.8, 0.5), level at half height.
std::vector<algo::BlurPath> read_path_element(const json& p) {
  algo::BlurPath path;
  path.points = {{param_f32(p, "startX", 0.2f), param_f32(p, "startY", 0.5f)},
                 {param_f32(p, "endX", 0.8f), param_f32(p, "endY", 0.5f)}};
  path.speed = number(p, "speed", 50, 0, 500);
  path.taper = number(p, "taper", 0, 0, 100);
  return {path};
}

// Makes a three-point curve with both ends held at 0 and only the middle moved. An amount of 50
// gives (0, 0), (0.5, 0.5), (1, 0); an amount of 0 puts all three points at 0, and -100 puts the
// middle at -1.
std::vector<std::array<float, 2>> shear_curve_from_amount(const json& p) {
  const float a = number(p, "amount", 0, -100, 100) / 100.0f;
  return {{0, 0}, {0.5f, a}, {1, 0}};
}

// There are three outcomes: a filled region, a null pointer in a successful result when there is
// nothing to draw, and an error text when memory would run short. A caller must therefore test the
// pointer as well as the result.
base::expected<std::shared_ptr<const algo::SourceRegion>, std::string> render_displacement_map(
    const doc::Document& map, std::optional<doc::LayerId> layer) {
  const geom::Rect canvas = doc::canvas_rect(map);
  // Stays null both when no layer was asked for and when the id isn't in the document. In either
  // case the whole document is composited below.
  const doc::Layer* found = nullptr;
  if (layer)
    if (auto path = doc::find_layer_path(map, *layer)) found = doc::layer_at_path(map, *path);
  geom::Rect rect = canvas;
  // A video layer's frame changes with the time, so it maps over the whole canvas like the layers
  // without pixels of their own.
  if (found && !found->video)
    if (const raster::Surface* pixels = edit::layer_pixel_surface(*found)) {
      // Narrows the map to the part of the layer that has content. A layer whose pixels are all
      // empty keeps the canvas rectangle.
      const geom::Rect bounds = raster::surface_content_bounds(*pixels);
      if (!bounds.empty()) rect = bounds;
    }
  if (rect.empty()) return std::shared_ptr<const algo::SourceRegion>();
  // Four floats a pixel for the composite, and as many again for the flattened copy the filter reads.
  const uint64_t pixels = rect.area();
  // Each pixel takes 8 floats of 4 bytes, or 32 bytes, so 1000 by 1000 pixels ask for 32,000,000.
  // An area too large to multiply is passed as UINT64_MAX, since a wrapped product would look
  // small. The check has to come before the render, which allocates the first of the two buffers.
  if (auto refusal = base::memory_shortfall("The displacement map", pixels > UINT64_MAX / 32 ? UINT64_MAX : pixels * 32))
    return base::unexpected(std::move(*refusal));
  // A chosen layer is rendered on its own, without the rest of the document; otherwise the visible
  // result of the whole document is used.
  compose::RgbaBuffer buffer = found ? compose::render_layer_region(*found, rect) : compose::composite_region(map, rect);
  if (buffer.rect.empty()) return std::shared_ptr<const algo::SourceRegion>();
  auto out = std::make_shared<algo::SourceRegion>();
  // The rectangle is taken from the buffer and not from the request, so that it matches the
  // samples copied below even if the renderer returned a different area.
  out->rect = buffer.rect;
  out->channels = 4;
  out->samples.assign(buffer.pixels.begin(), buffer.pixels.end());
  return std::shared_ptr<const algo::SourceRegion>(std::move(out));
}

}  // namespace qv::commands
