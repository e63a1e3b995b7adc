// Lens Correction parameters of any JSON text, with the auto scale always on: the reader answers a
// value or its error, the scale stays within 50..500 % and the angle finite, and rendering a small
// surface with what was read keeps to its rectangle.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/correct/lens_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json params = nlohmann::json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  if (params.is_object()) params["autoScale"] = true;
  const qv::geom::Rect rect{0, 0, 24, 16};
  auto settings = qv::commands::parse_lens_settings("filter.lensCorrection", params, rect, std::nullopt);
  if (!settings) {
    if (settings.error().text().empty()) std::abort();
    return 0;
  }
  if (!(settings->scale >= 50 && settings->scale <= 500) || !std::isfinite(settings->angle)) std::abort();
  qv::raster::Surface src = qv::raster::new_surface({qv::raster::ColorMode::Rgb, qv::raster::SampleType::U8, false});
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  if (!qv::raster::fill_region(src, rect, grey)) std::abort();
  const qv::raster::Surface out = qv::commands::lens_correct_surface(*settings, src, rect);
  for (const auto& [key, tile] : out.tiles)
    if (key.tx != 0 || key.ty != 0) std::abort();
  return 0;
}
