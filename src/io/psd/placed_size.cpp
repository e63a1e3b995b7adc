/*
 * Looks up the size object in a placed layer's descriptor and returns its width and height only if
 * both are usable.
 */
#include "io/psd/placed_size.hpp"

#include "io/psd/descriptor_color.hpp"

namespace qv::io {

std::optional<std::pair<double, double>> placed_content_size(const psd::Descriptor& placed) {
  const psd::DescValue* size = psd::descriptor_get(placed, "Sz  ");
  if (!size) return std::nullopt;
  const psd::Descriptor* object = nullptr;
  // The object can be stored in either of two variant alternatives with the same inner descriptor.
  // A variant holds one at a time, so at most one of these lines assigns.
  if (const auto* o = std::get_if<psd::DescObject>(&size->v)) object = &o->descriptor;
  if (const auto* g = std::get_if<psd::DescGlobalObject>(&size->v)) object = &g->descriptor;
  if (!object) return std::nullopt;
  const auto width = desc_value_number(psd::descriptor_get(*object, "Wdth"));
  const auto height = desc_value_number(psd::descriptor_get(*object, "Hght"));
  if (!width || !height || !(*width > 0) || !(*height > 0)) return std::nullopt;
  return std::pair{*width, *height};
}

}  // namespace qv::io
