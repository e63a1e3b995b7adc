// One Blend If range from any JSON: refused with a message, or four levels that never decrease, read
// back from their own four-number form unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/layer/style_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto spec = qv::base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!spec) return 0;
  for (const char* key : {"thisLayer", "underlying"}) {
    const auto range = qv::commands::blend_if_range_param(*spec, key);
    if (!range) {
      if (range.error().text().find(std::string("blendIf.") + key) == std::string::npos) std::abort();
      continue;
    }
    if (!*range) {
      if (spec->is_object() && spec->contains(key)) std::abort();
      continue;
    }
    const qv::doc::BlendRange& r = **range;
    const uint8_t q[4] = {r.black[0], r.black[1], r.white[0], r.white[1]};
    if (q[0] > q[1] || q[1] > q[2] || q[2] > q[3]) std::abort();
    const nlohmann::json again = {{key, {q[0], q[1], q[2], q[3]}}};
    const auto back = qv::commands::blend_if_range_param(again, key);
    if (!back || !*back || !(**back == r)) std::abort();
  }
  return 0;
}
