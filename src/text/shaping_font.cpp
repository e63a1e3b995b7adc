// Faces opened for shaping, cached in the layout context.
#include "text/shaping_font.hpp"

#include <cmath>
#include <algorithm>

namespace qv::text {

// Opens font bytes with HarfBuzz at a chosen set of variation settings. open_shaping_font takes
// normalised coordinates and opens anew on each call; shaping_font takes axis settings and looks
// them up in the context's cache. On a miss it opens the default location through the former,
// applies the settings, reads back the resulting coordinates and weight, and stores the face.
// Failed opens are not stored.
std::shared_ptr<ShapingFont> open_shaping_font(const FontBytes& bytes, uint32_t index, std::span<const int16_t> coords) {
  if (!bytes) return nullptr;
  auto sf = std::make_shared<ShapingFont>();
  sf->bytes = bytes;
  sf->face_index = index;
  // The blob points at the bytes without copying them, so sf->bytes must keep them alive as long
  // as the blob.
  sf->blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes->data()), unsigned(bytes->size()),
                                    HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!sf->blob) return nullptr;
  sf->face = hb_face_create(sf->blob, index);
  sf->upem = float(std::max(1u, hb_face_get_upem(sf->face)));
  sf->font = hb_font_create(sf->face);
  hb_font_set_scale(sf->font, int(sf->upem), int(sf->upem));
  if (std::any_of(coords.begin(), coords.end(), [](int16_t c) { return c != 0; })) {
    const std::vector<int> wide(coords.begin(), coords.end());
    hb_font_set_var_coords_normalized(sf->font, wide.data(), unsigned(wide.size()));
    sf->coords.assign(coords.begin(), coords.end());
  }
  return sf;
}

std::shared_ptr<ShapingFont> shaping_font(LayoutContext& context, const FontBytes& bytes, uint32_t index,
                                          const std::vector<doc::FontVariation>& variations) {
  if (!bytes) return nullptr;
  // The address can stand for the font because the cached face holds on to its bytes, so no other
  // font can take that address while the entry exists.
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(bytes.get())) + ":" + std::to_string(index);
  std::vector<hb_variation_t> settings;
  for (const doc::FontVariation& v : variations) {
    if (v.axis.size() != 4) continue;
    bool ascii = true;
    for (char c : v.axis) ascii = ascii && uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F;
    if (!ascii || !std::isfinite(v.value)) continue;
    settings.push_back({hb_tag_from_string(v.axis.data(), 4), v.value});
    key += ";" + v.axis + "=" + std::to_string(v.value);
  }
  if (auto it = context.shaping_fonts.find(key); it != context.shaping_fonts.end()) return it->second;

  auto sf = open_shaping_font(bytes, index, {});
  if (!sf) return nullptr;
  if (!settings.empty()) hb_font_set_variations(sf->font, settings.data(), unsigned(settings.size()));
  // Normalised coordinates count in 1/16384, so the clamp holds them to -1…1 and within int16_t.
  unsigned n = 0;
  if (const int* c = hb_font_get_var_coords_normalized(sf->font, &n))
    for (unsigned i = 0; i < n; ++i) sf->coords.push_back(int16_t(std::clamp(c[i], -16384, 16384)));
  sf->weight = hb_style_get_value(sf->font, HB_STYLE_TAG_WEIGHT);
  context.shaping_fonts.emplace(std::move(key), sf);
  return sf;
}

}  // namespace qv::text
