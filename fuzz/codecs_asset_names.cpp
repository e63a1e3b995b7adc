// Layer names through the asset name parsers: nothing crashes, and what they accept is well formed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codecs/web/asset_names.hpp"

using namespace qv::codecs;

namespace {

// Reads the input as a layer name at two resolutions and aborts when a size, quality, file name or
// suffix that comes back breaks its rule. Sizes are optional: an absent one passes, but a present
// one must be finite and above zero, so NaN, infinity and 0 all abort.
void check_size(const std::optional<double>& v) {
  if (v && !(std::isfinite(*v) && *v > 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  for (double resolution : {1.0, 300.0}) {
    for (const AssetSpec& s : parse_asset_specs(name, resolution)) {
      check_size(s.scale);
      check_size(s.width);
      check_size(s.height);
      if (s.quality && (*s.quality < 1 || *s.quality > 100)) std::abort();
      const size_t dot = s.file_name.rfind('.');
      // A dot at index 0 means an empty stem: "a.png" passes, ".png" aborts.
      if (dot == std::string::npos || dot == 0) std::abort();
      const std::string_view ext = std::string_view(s.file_name).substr(dot + 1);
      if (ext != "png" && ext != "gif" && ext != "webp" && ext != "jpg" && ext != "jpeg") std::abort();
      // Holds both ways: either spelling must report the format "jpg", and no other extension may.
      if ((ext == "jpg" || ext == "jpeg") != (s.format == "jpg")) std::abort();
    }
    if (auto defaults = parse_default_assets(name, resolution))
      for (const AssetDefault& d : *defaults) {
        check_size(d.scale);
        check_size(d.width);
        check_size(d.height);
        if (d.suffix.find('/') != std::string::npos) std::abort();
      }
  }
  return 0;
}
