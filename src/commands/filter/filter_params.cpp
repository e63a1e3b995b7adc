// The filter parameter readers and the JSON form of a filter with its parameters, side by side so the round
// trip is visible.
#include "commands/filter/filter_params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/filter/extended_params.hpp"
#include "commands/filter/param_access.hpp"

namespace qv::commands {

using nlohmann::json;
namespace f = algo::filters;

namespace {

using namespace param_access;

bool boolean(const json& p, std::string_view key) {
  const json* v = value_at(p, key);
  return v && v->is_boolean() && v->get<bool>();
}

uint32_t seed(const json& p) {
  return static_cast<uint32_t>(param_int(p, "seed", 0));
}

struct CoreFilter {
  std::string_view id;
  algo::FilterParams (*build)(const json&);
};

constexpr CoreFilter kCoreFilters[] = {
    {"filter.blur.gaussianBlur",
     [](const json& p) -> algo::FilterParams { return f::GaussianBlur{number(p, "radius", 1, 0.1f, 1000)}; }},
    {"filter.blur.boxBlur",
     [](const json& p) -> algo::FilterParams { return f::BoxBlur{number(p, "radius", 1, 1, 2000)}; }},
    {"filter.blur.motionBlur",
     [](const json& p) -> algo::FilterParams {
       return f::MotionBlur{param_f32(p, "angle", 0), number(p, "distance", 10, 1, 2000)};
     }},
    {"filter.blur.radialBlur",
     [](const json& p) -> algo::FilterParams {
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
       algo::SpherizeMode mode = algo::SpherizeMode::Normal;
       if (text_is(p, "mode", "horizontalOnly")) mode = algo::SpherizeMode::HorizontalOnly;
       if (text_is(p, "mode", "verticalOnly")) mode = algo::SpherizeMode::VerticalOnly;
       return f::Spherize{number(p, "amount", 100, -100, 100), mode};
     }},
    {"filter.distort.wave",
     [](const json& p) -> algo::FilterParams {
       algo::WaveParams w;
       w.generators = static_cast<uint32_t>(std::clamp(param_int(p, "generators", 5), 1, 999));
       w.wavelength_min = number(p, "wavelengthMin", 10, 1, 998);
       w.wavelength_max = number(p, "wavelengthMax", 120, 2, 999);
       w.amplitude_min = number(p, "amplitudeMin", 5, 1, 998);
       w.amplitude_max = number(p, "amplitudeMax", 35, 1, 999);
       w.type = text_is(p, "type", "triangle") ? algo::WaveType::Triangle
                : text_is(p, "type", "square") ? algo::WaveType::Square
                                               : algo::WaveType::Sine;
       w.undefined = param_undefined_areas(p);
       w.seed = seed(p);
       return f::Wave{w};
     }},
    {"filter.distort.ripple",
     [](const json& p) -> algo::FilterParams {
       const algo::RippleSize size = text_is(p, "size", "small")   ? algo::RippleSize::Small
                                     : text_is(p, "size", "large") ? algo::RippleSize::Large
                                                                   : algo::RippleSize::Medium;
       return f::Ripple{number(p, "amount", 100, -999, 999), size};
     }},
    {"filter.distort.polarCoordinates",
     [](const json& p) -> algo::FilterParams {
       return f::PolarCoordinates{text_is(p, "mode", "polarToRectangular")};
     }},
};

struct FixedRow {
  std::string_view id;
  std::string_view label;
  algo::FilterParams params;
};

const FixedRow kFixedFilters[] = {
    {"filter.blur.blur", "Blur", f::GaussianBlur{0.6f}},
    {"filter.blur.blurMore", "Blur More", f::GaussianBlur{1.4f}},
    {"filter.sharpen.sharpen", "Sharpen", f::UnsharpMask{60, 0.5f, 0}},
    {"filter.sharpen.sharpenMore", "Sharpen More", f::UnsharpMask{150, 0.6f, 0}},
    {"filter.sharpen.sharpenEdges", "Sharpen Edges", f::UnsharpMask{100, 0.8f, 6}},
    {"filter.noise.despeckle", "Despeckle", f::SurfaceBlur{2, 12}},
};

// The f32 as the shortest decimal that reads back to it, so 0.6f shows as 0.6; non-finite as null.
json f32_value(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return static_cast<double>(v);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

const char* undefined_text(algo::UndefinedAreas u) {
  switch (u) {
    case algo::UndefinedAreas::Repeat:
      return "repeat";
    case algo::UndefinedAreas::Transparent:
      return "transparent";
    default:
      return "wrap";
  }
}

struct ToJson {
  json& o;
  void operator()(const f::GaussianBlur& p) const { o["radius"] = f32_value(p.radius); }
  void operator()(const f::BoxBlur& p) const { o["radius"] = f32_value(p.radius); }
  void operator()(const f::MotionBlur& p) const {
    o["angle"] = f32_value(p.angle);
    o["distance"] = f32_value(p.distance);
  }
  void operator()(const f::RadialBlur& p) const {
    o["amount"] = f32_value(p.amount);
    o["method"] = p.zoom ? "zoom" : "spin";
    o["centerX"] = f32_value(p.center_x);
    o["centerY"] = f32_value(p.center_y);
  }
  void operator()(const f::SurfaceBlur& p) const {
    o["radius"] = f32_value(p.radius);
    o["threshold"] = f32_value(p.threshold);
  }
  void operator()(const f::UnsharpMask& p) const {
    o["amount"] = f32_value(p.amount);
    o["radius"] = f32_value(p.radius);
    o["threshold"] = f32_value(p.threshold);
  }
  void operator()(const f::SmartSharpen& p) const {
    o["amount"] = f32_value(p.amount);
    o["radius"] = f32_value(p.radius);
    o["reduceNoise"] = f32_value(p.reduce_noise);
  }
  void operator()(const f::HighPass& p) const { o["radius"] = f32_value(p.radius); }
  void operator()(const f::AddNoise& p) const {
    o["amount"] = f32_value(p.amount);
    o["distribution"] = p.gaussian ? "gaussian" : "uniform";
    o["monochromatic"] = p.monochromatic;
    o["seed"] = p.seed;
  }
  void operator()(const f::Median& p) const { o["radius"] = f32_value(p.radius); }
  void operator()(const f::DustAndScratches& p) const {
    o["radius"] = f32_value(p.radius);
    o["threshold"] = f32_value(p.threshold);
  }
  void operator()(const f::Minimum& p) const {
    o["radius"] = f32_value(p.radius);
    o["preserve"] = p.roundness ? "roundness" : "squareness";
  }
  void operator()(const f::Maximum& p) const {
    o["radius"] = f32_value(p.radius);
    o["preserve"] = p.roundness ? "roundness" : "squareness";
  }
  void operator()(const f::Offset& p) const {
    o["horizontal"] = p.horizontal;
    o["vertical"] = p.vertical;
    o["undefined"] = undefined_text(p.undefined);
  }
  void operator()(const f::Mosaic& p) const { o["cellSize"] = f32_value(p.cell_size); }
  void operator()(const f::Emboss& p) const {
    o["angle"] = f32_value(p.angle);
    o["height"] = f32_value(p.height);
    o["amount"] = f32_value(p.amount);
  }
  void operator()(const f::FindEdges&) const {}
  void operator()(const f::Solarize&) const {}
  void operator()(const f::Invert&) const {}
  void operator()(const f::Desaturate&) const {}
  void operator()(const f::Twirl& p) const { o["angle"] = f32_value(p.angle); }
  void operator()(const f::Pinch& p) const { o["amount"] = f32_value(p.amount); }
  void operator()(const f::Spherize& p) const {
    static constexpr const char* kModes[] = {"normal", "horizontalOnly", "verticalOnly"};
    o["amount"] = f32_value(p.amount);
    o["mode"] = kModes[static_cast<size_t>(p.mode) % 3];
  }
  void operator()(const f::Wave& p) const {
    static constexpr const char* kTypes[] = {"sine", "triangle", "square"};
    const algo::WaveParams& w = p.wave;
    o["generators"] = w.generators;
    o["wavelengthMin"] = f32_value(w.wavelength_min);
    o["wavelengthMax"] = f32_value(w.wavelength_max);
    o["amplitudeMin"] = f32_value(w.amplitude_min);
    o["amplitudeMax"] = f32_value(w.amplitude_max);
    o["waveType"] = kTypes[static_cast<size_t>(w.type) % 3];
    o["undefined"] = undefined_text(w.undefined);
    o["seed"] = w.seed;
  }
  void operator()(const f::Ripple& p) const {
    static constexpr const char* kSizes[] = {"small", "medium", "large"};
    o["amount"] = f32_value(p.amount);
    o["size"] = kSizes[static_cast<size_t>(p.size) % 3];
  }
  void operator()(const f::PolarCoordinates& p) const {
    o["mode"] = p.polar_to_rectangular ? "polarToRectangular" : "rectangularToPolar";
  }
  // Kinds that no command builds yet record their tag alone; their rows add their keys here.
  template <class Other>
  void operator()(const Other&) const {}
};

}  // namespace

float param_f32(const json& params, std::string_view key, float def) {
  const json* v = value_at(params, key);
  if (!v || !v->is_number()) return def;
  return static_cast<float>(v->get<double>());
}

int64_t param_i64(const json& params, std::string_view key, int64_t def) {
  const json* v = value_at(params, key);
  if (!v || !v->is_number()) return def;
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  const double d = std::round(v->get<double>());  // halves away from zero
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

int32_t param_int(const json& params, std::string_view key, int32_t def) {
  const json* v = value_at(params, key);
  if (!v || !v->is_number()) return def;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(param_i64(params, key, 0))));
}

algo::UndefinedAreas param_undefined_areas(const json& params) {
  if (text_is(params, "undefinedAreas", "repeat")) return algo::UndefinedAreas::Repeat;
  if (text_is(params, "undefinedAreas", "transparent")) return algo::UndefinedAreas::Transparent;
  return algo::UndefinedAreas::Wrap;
}

bool param_preserve_roundness(const json& params) {
  return text_is(params, "preserve", "roundness");
}

std::optional<FixedFilter> fixed_filter_spec(std::string_view id) {
  for (const FixedRow& row : kFixedFilters)
    if (row.id == id) return FixedFilter{row.label, algo::FilterSpec{row.params}};
  return std::nullopt;
}

std::optional<algo::FilterSpec> parse_filter_spec(std::string_view id, const json& params) {
  if (auto fixed = fixed_filter_spec(id)) return fixed->spec;
  for (const CoreFilter& row : kCoreFilters)
    if (row.id == id) return algo::FilterSpec{row.build(params)};
  return parse_extended_filter_spec(id, params);
}

json filter_spec_to_json(const algo::FilterSpec& spec) {
  json o = json::object();
  o["filter"] = std::string(algo::filter_tag(spec.kind()));
  std::visit(ToJson{o}, spec.params);
  return o;
}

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
  std::array<float, 25> k{};
  k[12] = 1.0f;
  return k;
}

}  // namespace qv::commands
