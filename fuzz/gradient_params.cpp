// Gradient presets from command parameters: any JSON either fails with a message or gives stops in 0..1,
// sorted, finite, and a listing form that reads back into the same listing form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "edit/gradients/gradient_presets.hpp"
#include "presets/gradient_presets.hpp"

using namespace qv;

namespace {

// NaN and infinities fail here, so the order tests in check only ever compare finite locations.
bool unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// Aborts on the first broken rule, which the fuzzer reports as a crash. Colour stops need at least
// two entries, while an empty opacity list passes.
void check(const doc::GradientPreset& preset) {
  if (preset.stops.size() < 2) std::abort();
  for (size_t i = 0; i < preset.stops.size(); ++i) {
    const doc::PresetStop& s = preset.stops[i];
    // Equal neighbours pass: 0.5 then 0.5 is accepted, 0.5 then 0.4 aborts.
    if (!unit(s.location) || (i > 0 && s.location < preset.stops[i - 1].location)) std::abort();
    for (float c : s.rgb)
      if (!unit(c)) std::abort();
  }
  for (size_t i = 0; i < preset.opacity_stops.size(); ++i) {
    const vector::OpacityStop& o = preset.opacity_stops[i];
    if (!unit(o.location) || !unit(o.opacity)) std::abort();
    if (i > 0 && o.location < preset.opacity_stops[i - 1].location) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // With exceptions off, malformed text yields a discarded value instead of throwing, so the run
  // can end quietly below.
  const nlohmann::json params = nlohmann::json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  auto preset = edit::gradient_from_params("Fuzz", params, "gradient.presets.new");
  if (!preset) {
    if (preset.error().message.empty()) std::abort();
    return 0;
  }
  check(*preset);
  const nlohmann::json listed = presets::gradient_preset_to_json(*preset);
  auto again = edit::gradient_from_params("Fuzz", listed, "gradient.presets.new");
  if (!again) std::abort();
  check(*again);
  // Compares listing with listing, not with params, because accepted input need not already be in
  // listing form.
  if (presets::gradient_preset_to_json(*again) != listed) std::abort();
  return 0;
}
