// Merge to HDR Pro: exposure factors from the parameters, EXIF or the pixels, the shift of every
// exposure onto the reference, the radiance merge and the optional tone mapping.
#include "commands/photo/hdr_merge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cmath>
#include <numeric>

#include "algo/hdr.hpp"
#include "base/memory.hpp"
#include "cms/builtin.hpp"
#include "cms/compare.hpp"
#include "cms/convert.hpp"
#include "cms/profile.hpp"
#include "cms/transform.hpp"
#include "cms/write.hpp"
#include "color/display_convert.hpp"
#include "commands/photo/merge_sources.hpp"
#include "commands/photo/photo_cmds.hpp"
#include "doc/layer.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kId = "file.automate.mergeToHdrPro";

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

CommandError invalid(std::string_view message) { return CommandError::invalid_params(kId, message); }

// Output pixel (x, y) takes input (x - dx, y - dy), the edges repeated.
std::vector<float> shifted_rgba(const std::vector<float>& in, uint32_t w, uint32_t h, int64_t dx, int64_t dy) {
  std::vector<float> out(in.size());
  for (int64_t y = 0; y < h; ++y) {
    const int64_t sy = std::clamp<int64_t>(y - dy, 0, int64_t{h} - 1);
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = std::clamp<int64_t>(x - dx, 0, int64_t{w} - 1);
      std::copy_n(in.begin() + (sy * w + sx) * 4, 4, out.begin() + (y * w + x) * 4);
    }
  }
  return out;
}

float clamped(const json& params, std::string_view key, double def, float low, float high) {
  const float v = json_number_or(params, key, def);
  return std::isfinite(v) ? std::clamp(v, low, high) : static_cast<float>(def);
}

// What the sources' values are: the light their tone curves give, and the RGB space their colours are
// in. Values in a profile without primaries (lookup tables only) are converted into sRGB first and read
// as sRGB from there; so are they when that conversion cannot be built.
struct SourceSpace {
  cms::SharedProfile profile;  // the first source's RGB profile (a grey or duotone one describes no colours)
  bool has_primaries = false;  // colorants and curves: the merge works in the profile's own primaries
  cms::TransformRef to_srgb;   // an RGB profile without them: its values into sRGB before the merge
  algo::LightCurves light;

  // What a tone-mapped result is tagged with: the sources' profile, which its values are encoded into,
  // unless they could be read as sRGB only.
  cms::SharedProfile tone_mapped_profile() const { return has_primaries || to_srgb ? profile : nullptr; }
};

SourceSpace source_space(const cms::SharedProfile& profile) {
  SourceSpace out;
  if (!profile) return out;
  using Kind = cms::IccColorSpace::Kind;
  if (profile->color_space.kind == Kind::Gray && profile->gray_trc) {
    const cms::ToneCurve& g = *profile->gray_trc;
    out.light = algo::light_curves({g, g, g});
  }
  if (profile->color_space.kind != Kind::Rgb) return out;
  out.profile = profile;
  out.has_primaries = profile->colorant_matrix && profile->rgb_trc && !profile->pcs_is_lab;
  if (out.has_primaries) {
    out.light = algo::light_curves(*profile->rgb_trc);
  } else if (auto t = cms::create_transform(*profile, *cms::build_builtin_profile(cms::BuiltinProfile::Srgb), {})) {
    out.to_srgb = std::move(*t);
  }
  return out;
}

// The 32-bit result's profile: the sources' primaries in linear light, which is what the merged
// radiance is (the built-in Linear sRGB for sRGB primaries and for sources without primaries).
cms::SharedProfile linear_result_profile(const SourceSpace& space) {
  const cms::SharedProfile linear_srgb = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  if (!space.has_primaries) return linear_srgb;
  const cms::Profile& p = *space.profile;
  if (std::all_of(p.rgb_trc->begin(), p.rgb_trc->end(), [](const cms::ToneCurve& c) { return cms::is_identity_curve(c); }))
    return space.profile;
  auto linear = cms::rgb_profile_with_curve(p, cms::ToneCurve::identity(), "Linear " + p.description);
  if (!linear) return linear_srgb;
  cms::Profile made = cms::finish_profile(std::move(*linear));
  if (cms::profiles_equivalent(made, *linear_srgb)) return linear_srgb;
  return std::make_shared<const cms::Profile>(std::move(made));
}

// Tone mapping encodes with the sRGB curve, in the primaries the merge worked in: the values are
// re-encoded into the profile the result carries, whose own curve may be another (a gamma of 1.8, or
// linear light). Nothing to do for sRGB's curve or an untagged result, which reads as sRGB.
std::optional<CommandError> encode_tone_mapped(const SourceSpace& space, std::span<float> pixels) {
  if (!space.profile) return std::nullopt;
  const cms::ToneCurve srgb = cms::srgb_tone_curve();
  cms::SharedProfile encoded = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  if (space.has_primaries) {
    const auto& curves = *space.profile->rgb_trc;
    if (std::all_of(curves.begin(), curves.end(), [&](const cms::ToneCurve& c) { return c == srgb; }))
      return std::nullopt;
    auto partner = cms::rgb_profile_with_curve(*space.profile, srgb, space.profile->description + " (sRGB curve)");
    if (!partner) return std::nullopt;
    encoded = std::make_shared<const cms::Profile>(cms::finish_profile(std::move(*partner)));
  } else if (!space.to_srgb) {
    return std::nullopt;  // read as sRGB throughout: nothing converts into the profile either
  }
  cms::TransformOptions options;
  options.precise_float = true;
  auto t = cms::create_transform(*encoded, *space.profile, options);
  if (!t) return CommandError::failed(fmt::format("the result cannot take the sources' colour profile: {}", t.error().display()));
  cms::convert_f32_in_place(**t, pixels, 4);
  return std::nullopt;
}

}  // namespace

CommandResult run_merge_to_hdr(Engine& engine, const json& params) {
  const auto started = std::chrono::steady_clock::now();
  bool align = true, remove_ghosts = false;
  if (auto refused = read_flags({kId, &params}, {{"align", &align}, {"removeGhosts", &remove_ghosts}}))
    return command_error(std::move(*refused));
  auto loaded = load_merge_sources(engine.slots, params, kId);
  if (!loaded) return command_error(std::move(loaded.error()));
  const std::vector<MergeSource>& sources = loaded->sources;
  const size_t n = sources.size();
  if (n < 2) return command_error(invalid("Merge to HDR Pro needs two or more exposures"));
  const uint64_t w64 = sources[0].width, h64 = sources[0].height;
  for (const MergeSource& s : sources)
    if (s.width != w64 || s.height != h64)
      return command_error(CommandError::failed("the exposures must have the same pixel dimensions"));
  const uint32_t w = static_cast<uint32_t>(w64), h = static_cast<uint32_t>(h64);
  const geom::Rect whole{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  // One RGBA f32 buffer per exposure, the merged radiance and a tone-mapped copy.
  if (auto short_of = base::memory_shortfall("Merge to HDR Pro", uint64_t{whole.area()} * 16 * (n + 3)))
    return command_error(CommandError::failed(*short_of));

  const SourceSpace space = source_space(loaded->profile);
  std::vector<std::vector<float>> buffers(n);
  for (size_t i = 0; i < n; ++i) {
    buffers[i].assign(whole.area() * 4, 0.0f);
    color::read_region_rgba(sources[i].surface, whole, buffers[i]);
    if (space.to_srgb) cms::convert_f32_in_place(*space.to_srgb, buffers[i], 4);
  }

  // Exposure factors.
  std::vector<double> factors;
  std::string source_label;
  const json* given = params.is_object() && params.contains("exposures") ? &params["exposures"] : nullptr;
  if (given && given->is_array()) {
    if (given->size() != n) return command_error(invalid("`exposures` needs one EV value per image"));
    factors = algo::exposure_factors(*given);
    source_label = "params";
  } else if (sources[0].exif.exposure_time) {
    for (const MergeSource& s : sources) {
      if (!s.exif.exposure_time) {
        factors.clear();
        break;
      }
      const double iso = s.exif.iso.value_or(100.0);
      const double f_number = s.exif.f_number ? std::max(*s.exif.f_number, 0.1) : 1.0;
      factors.push_back(*s.exif.exposure_time * (iso / 100.0) / (f_number * f_number));
    }
    if (!factors.empty()) source_label = "exif";
  }
  if (factors.empty()) {
    factors = algo::estimate_relative_exposures(buffers, space.light);
    source_label = "estimated";
  }
  if (factors.size() != n ||
      !std::all_of(factors.begin(), factors.end(), [](double f) { return std::isfinite(f) && f > 0; }))
    return command_error(invalid("exposures must be positive"));

  std::vector<size_t> by_factor(n);
  std::iota(by_factor.begin(), by_factor.end(), size_t{0});
  std::stable_sort(by_factor.begin(), by_factor.end(),
                   [&](size_t a, size_t b) { return std::strong_order(factors[a], factors[b]) < 0; });
  const size_t darkest = by_factor.front(), reference = by_factor[n / 2];

  // Alignment by whole-pixel shifts onto the reference.
  std::vector<std::array<int64_t, 2>> offsets(n, {0, 0});
  if (align) {
    const uint32_t s = std::max<uint32_t>(1, (std::max(w, h) + 1535) / 1536);
    const LuminanceGrid ref = block_luminance_grid(w, h, s, buffers[reference]);
    for (size_t i = 0; i < n; ++i) {
      if (i == reference) continue;
      const LuminanceGrid other = block_luminance_grid(w, h, s, buffers[i]);
      const auto d = algo::align_exposure_pair(ref.width, ref.height, ref.values, other.values, 5);
      offsets[i] = {int64_t{d[0]} * s, int64_t{d[1]} * s};
      if (offsets[i][0] != 0 || offsets[i][1] != 0)
        buffers[i] = shifted_rgba(buffers[i], w, h, offsets[i][0], offsets[i][1]);
    }
  }

  algo::HdrMergeOptions options;
  options.exposures = factors;
  // Brackets whose values follow their exposures (linear light, as a raw converter's linear output) have
  // a linear response: recovering a curve from their 8-bit steps would bend it and move the scene.
  options.linear = algo::exposures_respond_linearly(buffers, factors);
  options.light = space.light;
  if (params.is_object())
    if (auto it = params.find("ghostBase"); it != params.end() && it->is_number_integer()) {
      const bool negative = it->is_number_integer() && !it->is_number_unsigned() && it->get<int64_t>() < 0;
      if (!negative) {
        const uint64_t base = it->get<uint64_t>();
        if (base >= n) return command_error(invalid("`ghostBase` is an image index"));
        options.ghost_base = static_cast<size_t>(base);
      }
    }
  options.remove_ghosts = remove_ghosts;

  // The mode is checked before the merge so a bad one costs nothing.
  std::string mode = "32";
  if (params.is_object())
    if (auto it = params.find("mode"); it != params.end()) {
      if (it->is_string()) {
        mode = it->get<std::string>();
      } else if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)) {
        mode = std::to_string(it->get<uint64_t>());
      }
    }
  if (mode != "32" && mode != "16" && mode != "8")
    return command_error(invalid(fmt::format("`mode` must be 32|16|8, not {}", mode)));
  algo::ToneMethod method;
  if (mode != "32") {
    std::string name = "localAdaptation";
    if (params.is_object())
      if (auto it = params.find("method"); it != params.end() && it->is_string()) name = it->get<std::string>();
    const auto kind = algo::parse_tone_kind(name);
    if (!kind)
      return command_error(invalid(fmt::format(
          "unknown method `{}` (localAdaptation|exposureGamma|highlightCompression|equalizeHistogram)", name)));
    method.kind = *kind;
    if (*kind == algo::ToneKind::LocalAdaptation) {
      algo::LocalAdaptationParams& l = method.local;
      l.radius = clamped(params, "radius", 7, 1, 500);
      l.strength = clamped(params, "strength", 0.52, 0.1f, 4);
      l.gamma = clamped(params, "gamma", 1, 0.1f, 2);
      l.exposure = clamped(params, "exposure", 0, -5, 5);
      l.detail = clamped(params, "detail", 30, -100, 300);
      l.shadow = clamped(params, "shadow", 0, -100, 100);
      l.highlight = clamped(params, "highlight", 0, -100, 100);
      l.vibrance = clamped(params, "vibrance", 0, -100, 100);
      l.saturation = clamped(params, "saturation", 20, -100, 100);
    } else if (*kind == algo::ToneKind::ExposureGamma) {
      method.exposure = json_number_or(params, "exposure", 0);
      method.gamma = json_number_or(params, "gamma", 1);
    }
  }

  algo::HdrMergeResult merged = algo::merge_exposures(w, h, buffers, options);
  buffers.clear();
  auto& pixels = merged.radiance;
  raster::SampleType sample = raster::SampleType::F32;
  if (mode != "32") {
    algo::tone_map_hdr(pixels, w, h, method);
    if (auto refused = encode_tone_mapped(space, pixels)) return command_error(std::move(*refused));
    sample = mode == "16" ? raster::SampleType::U16 : raster::SampleType::U8;
  }
  for (size_t p = 0; p + 3 < pixels.size(); p += 4) pixels[p + 3] = 1.0f;

  doc::Document d = doc::new_document(fmt::format("Untitled_HDR{}", engine.slots.size() + 1), w, h,
                                      raster::ColorMode::Rgb, sample);
  // Each result is tagged with the space its values are in: the radiance is linear light in the
  // sources' primaries, the tone-mapped values are encoded into the sources' own profile above.
  d.icc_profile = mode == "32" ? linear_result_profile(space) : space.tone_mapped_profile();
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, sample, true});
  if (auto written = raster::write_region(surface, whole, pixels); !written)
    return command_error(CommandError::failed(written.error().message));
  raster::drop_default_tiles(surface);
  d.layers.push_back(doc::new_layer("Background", std::move(surface)));
  const size_t index = add_document(engine, std::move(d));

  json ev = json::array(), shifts = json::array();
  for (size_t i = 0; i < n; ++i) {
    ev.push_back(std::log2(factors[i] / factors[darkest]));
    shifts.push_back({offsets[i][0], offsets[i][1]});
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return json{{"document", index},
              {"mode", mode},
              {"exposureSource", source_label},
              {"ev", std::move(ev)},
              {"offsets", std::move(shifts)},
              {"ghostBase", merged.reference},
              {"ghostFraction", finite_or_null(merged.ghost_fraction)},
              {"stops", finite_or_null(merged.stops)},
              {"ms", finite_or_null(ms)}};
}

}  // namespace qv::commands
