#include "ui/tools/layer_fingerprint.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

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

// A tile's record: column and row as signed 32-bit, then its id, little-endian; as words, the key's and
// the id.
constexpr size_t kRecordBytes = 16;

uint64_t key_word(raster::TileKey key) {
  return uint64_t{static_cast<uint32_t>(key.tx)} | uint64_t{static_cast<uint32_t>(key.ty)} << 32;
}

void store_le64(uint8_t* out, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(out, &v, 8);
}

// Every tile's record into the hasher, and into `out` (kRecordBytes a tile) unless null. The words go
// straight into a local copy of the hasher, whose state then stays in registers: the rounds of one tile
// run while the map's next node is still being loaded, where a buffer filled first and hashed after
// would pay for the walk and the hash one after the other.
void feed_tiles(base::SipHasher13& hasher, const raster::TileMap& tiles, uint8_t* out) {
  base::SipHasher13 h = hasher;
  for (const auto& [key, tile] : tiles) {
    const uint64_t place = key_word(key), id = raster::tile_id(tile);
    h.write_u64(place);
    h.write_u64(id);
    if (out) {
      store_le64(out, place);
      store_le64(out + 8, id);
      out += kRecordBytes;
    }
  }
  hasher = h;
}

// A large surface's records are kept by its map's version, which never comes back and changes with
// every change to the entries (edit() included), so a layer fingerprinted again before it changes is
// hashed from one buffer instead of walked node by node: the walk of a std::map is a chain of dependent
// loads, and over 50,000 tiles it alone costs about twice the hash. Small surfaces are walked each time:
// they cost less than the lookup. Entries go all at once when the table passes its bounds.
constexpr size_t kCachedRecordsMinTiles = 512;
constexpr size_t kCachedRecordsLimit = 256;
constexpr size_t kCachedRecordsBytes = size_t{32} << 20;
std::mutex g_records_lock;
std::unordered_map<uint64_t, std::shared_ptr<const std::vector<uint8_t>>> g_records;
size_t g_record_bytes = 0;

}  // namespace

void surface_tile_fingerprint(base::SipHasher13& hasher, const raster::Surface& surface) {
  const raster::TileMap& tiles = surface.tiles;
  if (tiles.empty()) return;
  if (tiles.size() < kCachedRecordsMinTiles) {
    feed_tiles(hasher, tiles, nullptr);
    return;
  }
  const uint64_t version = tiles.version();
  std::shared_ptr<const std::vector<uint8_t>> records;
  {
    const std::lock_guard hold(g_records_lock);
    if (const auto it = g_records.find(version); it != g_records.end()) records = it->second;
  }
  if (records) {
    hasher.write(records->data(), records->size());
    return;
  }
  // Walked outside the lock: another thread fingerprinting another surface need not wait.
  auto made = std::make_shared<std::vector<uint8_t>>(tiles.size() * kRecordBytes);
  feed_tiles(hasher, tiles, made->data());
  const size_t bytes = made->size();
  if (bytes > kCachedRecordsBytes) return;
  const std::lock_guard hold(g_records_lock);
  if (g_records.size() >= kCachedRecordsLimit || g_record_bytes + bytes > kCachedRecordsBytes) {
    g_records.clear();
    g_record_bytes = 0;
  }
  if (g_records.try_emplace(version, std::move(made)).second) g_record_bytes += bytes;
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
