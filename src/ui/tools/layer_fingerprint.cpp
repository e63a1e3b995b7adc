#include "ui/tools/layer_fingerprint.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <variant>

#include "color/blend.hpp"

namespace qv::ui {

namespace {

template <class T>
void put_le(uint8_t* out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

const raster::Surface* content_surface(const doc::Layer& layer) {
  if (const auto* s = std::get_if<raster::Surface>(&layer.content)) return s;
  if (const auto* t = std::get_if<doc::TextContent>(&layer.content)) return t->cache ? &*t->cache : nullptr;
  if (const auto* s = std::get_if<vector::ShapeContent>(&layer.content)) return s->cache ? &*s->cache : nullptr;
  if (const auto* o = std::get_if<doc::SmartObject>(&layer.content)) return o->cache ? &*o->cache : nullptr;
  return nullptr;
}

}  // namespace

void surface_tile_fingerprint(base::SipHasher13& hasher, const raster::Surface& surface) {
  // Tiles go in blocks, so the hash runs over longer writes than one per field.
  constexpr size_t kBlock = 64;
  std::array<uint8_t, kBlock * 16> buffer;
  size_t n = 0;
  for (const auto& [key, tile] : surface.tiles) {
    uint8_t* at = buffer.data() + n * 16;
    put_le(at, static_cast<uint32_t>(key.tx));
    put_le(at + 4, static_cast<uint32_t>(key.ty));
    put_le(at + 8, raster::tile_id(tile));
    if (++n == kBlock) {
      hasher.write(buffer.data(), buffer.size());
      n = 0;
    }
  }
  if (n) hasher.write(buffer.data(), n * 16);
}

void layer_pixel_fingerprint(base::SipHasher13& hasher, const doc::Layer& layer) {
  std::array<uint8_t, 17> head;
  put_le(head.data(), static_cast<uint64_t>(layer.id));
  head[8] = layer.visible ? 1 : 0;
  put_le(head.data() + 9, std::bit_cast<uint32_t>(layer.opacity));
  put_le(head.data() + 13, std::bit_cast<uint32_t>(layer.fill_opacity));
  hasher.write(head.data(), head.size());
  const std::string_view blend = color::blend_mode_display_name(static_cast<size_t>(layer.blend));
  hasher.write(blend.data(), blend.size());
  const uint8_t end = 0xFF;
  hasher.write(&end, 1);
  if (const raster::Surface* s = content_surface(layer)) surface_tile_fingerprint(hasher, *s);
  if (layer.mask) surface_tile_fingerprint(hasher, layer.mask->surface);
}

}  // namespace qv::ui
