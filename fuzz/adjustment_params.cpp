// Any JSON read as the parameters of every adjustment kind and of the tone adjustments: nothing
// crashes; a parameter object that reads is written, read and written again to the same value (the
// writer's own steps are a fixed point); the lenient tone readers give numbers inside their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/adjust/adjust_params.hpp"
#include "commands/adjust/tone_commands.hpp"

using namespace qv;

namespace {

void within(float v, float lo, float hi) {
  if (!(v >= lo && v <= hi)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr raster::ColorMode kModes[] = {raster::ColorMode::Rgb, raster::ColorMode::Cmyk, raster::ColorMode::Lab,
                                          raster::ColorMode::Grayscale};
  const raster::ColorMode mode = kModes[data[0] % 4];
  const nlohmann::json params = nlohmann::json::parse(data + 1, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  for (size_t i = 0;; ++i) {
    const std::string_view kind = commands::adjustment_kind_id(i);
    if (kind.empty()) break;
    // Color Lookup's "file" names a path to open; its table readers have their own targets.
    if (kind == "colorLookup") continue;
    const auto first = commands::parse_adjustment_params(kind, params, nullptr, mode);
    if (!first) continue;
    const nlohmann::json written = commands::write_adjustment_params(*first);
    const auto again = commands::parse_adjustment_params(kind, written, nullptr, mode);
    if (!again) std::abort();  // what the writer gives must read back
    if (commands::write_adjustment_params(*again) != written) std::abort();
  }

  const auto sh = commands::parse_shadows_highlights_params(params);
  within(sh.shadow_radius, 0, 2500);
  within(sh.color, -100, 100);
  within(sh.white_clip, 0, 50);
  const auto hdr = commands::parse_hdr_toning_params(params);
  within(hdr.radius, 1, 500);
  within(hdr.gamma, 0.1f, 2);
  within(hdr.strength, 0.1f, 4);
  if (hdr.curve.size() > (params.is_object() && params.contains("curve") ? params["curve"].size() : 0)) std::abort();
  // A flag that is not a boolean is refused; what is read stays in range.
  if (const auto match = commands::parse_match_color_params(params)) {
    within(match->options.luminance, 1, 200);
    within(match->options.fade, 0, 100);
  }
  // A colour that does not read is refused; what is read stays in range.
  if (const auto replace = commands::parse_replace_color_params(params, {0, 0, 0, 1})) {
    within(replace->hue, -180, 180);
    within(replace->fuzziness, 0, 200);
    for (float c : replace->color)
      if (!std::isfinite(c)) std::abort();
  }
  return 0;
}
