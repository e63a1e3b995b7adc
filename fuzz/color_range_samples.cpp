// The Color Range preview's parameters from outside JSON: the dialog's parameter object and its key
// are made from any field map, and the samples brought onto a proxy of any size stay inside it and
// finite, while every element that is no pair of numbers comes back as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/color_range/color_range_preview.hpp"

using namespace qv;

namespace {

bool number_pair(const nlohmann::json& e) { return e.is_array() && e.size() == 2 && e[0].is_number() && e[1].is_number(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first four bytes: the proxy's size (0..255 each way) and the factor (1..16).
  const uint32_t pw = data[0], ph = data[1], factor = 1u + (data[2] & 15u);
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
  if (!parsed) return 0;
  const nlohmann::json params = ui::color_range_params(*parsed);
  if (!params.is_object() || !params["select"].is_string() || ui::color_range_parameter_key(params) == 0) std::abort();
  // The samples as a client sent them, not only as the dialog's reader keeps them.
  const nlohmann::json& raw = parsed->is_object() ? *parsed : params;
  const nlohmann::json out = ui::proxy_color_range_params(raw, factor, pw, ph);
  if (out.is_object() != raw.is_object()) std::abort();
  if (!raw.is_object()) return 0;
  for (const char* key : {"points", "subtractPoints"}) {
    if (!raw.contains(key)) continue;
    const nlohmann::json& a = raw[key];
    const nlohmann::json& b = out[key];
    if (!a.is_array()) {
      if (a != b) std::abort();
      continue;
    }
    if (!b.is_array() || a.size() != b.size()) std::abort();
    for (size_t i = 0; i < a.size(); ++i) {
      if (!number_pair(a[i])) {
        if (a[i] != b[i]) std::abort();
        continue;
      }
      for (int k = 0; k < 2; ++k) {
        const double v = b[i][k].get<double>();
        const uint32_t limit = k == 0 ? pw : ph;
        if (!std::isfinite(v) || v < 0 || v > (limit == 0 ? 0 : limit - 1.0)) std::abort();
      }
    }
  }
  return 0;
}
