/*
 * Holds the shared state behind the widgets: derived ids, the preview texture cache kept in the
 * widget memory, and the values of the selection and zoom gestures. A preview is looked up by name
 * and signature first; only a miss needs the remake, which builds the image, uploads it and stores
 * the new signature. Pruning later drops the entries whose preset is gone.
 */
#include "ui/toolkit/widget_state.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include <SDL.h>

namespace qv::ui {

// The id depends only on the parent and the salt, so a widget keeps it from frame to frame while
// both stay the same.
uint64_t child_widget_id(uint64_t parent, std::string_view salt) {
  base::SipHasher13 h(0, 0);
  h.write_u64(parent);
  h.write(salt.data(), salt.size());
  return h.finish();
}

// The length goes in first so that adding "ab" then "c" differs from adding "a" then "bc".
PreviewSignature& PreviewSignature::add_bytes(std::span<const uint8_t> bytes) {
  h_.write_u64(bytes.size());
  h_.write(bytes.data(), bytes.size());
  return *this;
}

// The pointer leads into the stored cache: copy the handle before a remake or a prune, which may
// erase the entry. A hit can still hold a null texture.
const gpu::gl::TextureHandle* cached_preview_hit(WidgetMemory& memory, std::string_view name, uint64_t signature) {
  // Looked at in place: taking the cache out of the store, as a remake must, costs allocations.
  const PreviewTextureCache* cache = memory.find<PreviewTextureCache>(kPreviewCacheId);
  if (!cache) return nullptr;
  const auto it = cache->entries.find(name);
  return it != cache->entries.end() && it->second.signature == signature ? &it->second.texture : nullptr;
}

gpu::gl::TextureHandle remake_preview_texture(WidgetMemory& memory, std::string_view name, uint64_t signature,
                                              const std::function<PreviewImage()>& build,
                                              const TextureUploader& upload) {
  PreviewTextureCache cache = std::move(memory.get_or_default<PreviewTextureCache>(kPreviewCacheId));
  memory.store(kPreviewCacheId, PreviewTextureCache{});
  gpu::gl::TextureHandle result;
  auto it = cache.entries.find(name);
  if (it != cache.entries.end() && it->second.signature == signature) {
    result = it->second.texture;
  } else {
    // The old texture goes before the new one is made, unless a panel still holds it this frame.
    if (it != cache.entries.end()) cache.entries.erase(it);
    // A null upload is cached like any other result, so it is not tried again until the signature
    // changes.
    result = upload(name, build());
    cache.entries[std::string(name)] = PreviewTextureEntry{signature, result};
  }
  memory.store(kPreviewCacheId, std::move(cache));
  return result;
}

gpu::gl::TextureHandle upload_window_texture(std::string_view name, const PreviewImage& image) {
  // Texture names belong to the window's context; a headless frame has none to upload into.
  if (!SDL_GL_GetCurrentContext() || image.width == 0 || image.height == 0) return nullptr;
  return gpu::gl::upload_rgba8(image.width, image.height, image.rgba, name);
}

bool window_context_current() { return SDL_GL_GetCurrentContext() != nullptr; }

void prune_preset_previews(WidgetMemory& memory, std::span<const std::string> keys) {
  const std::unordered_set<std::string_view> current(keys.begin(), keys.end());
  PreviewTextureCache cache = std::move(memory.get_or_default<PreviewTextureCache>(kPreviewCacheId));
  memory.store(kPreviewCacheId, PreviewTextureCache{});
  std::erase_if(cache.entries, [&](const auto& e) {
    // Names are split at the first colon: "a:b:c" stays only while "b:c" is among the keys, and a
    // name without a colon always stays.
    const size_t colon = e.first.find(':');
    return colon != std::string::npos && !current.contains(std::string_view(e.first).substr(colon + 1));
  });
  memory.store(kPreviewCacheId, std::move(cache));
}

nlohmann::json MakeSelectionState::to_params() const {
  static constexpr const char* kModes[] = {"replace", "add", "subtract", "intersect"};
  // JSON has no infinity or NaN, so a feather that is not finite is written as null. A mode above
  // 3 counts as "intersect".
  nlohmann::json feather_value = std::isfinite(feather) ? nlohmann::json(static_cast<double>(feather)) : nlohmann::json();
  return {{"feather", std::move(feather_value)}, {"antiAlias", anti_alias}, {"mode", kModes[std::min<uint8_t>(mode, 3)]}};
}

// Measured from the press position rather than the last move, so dragging back restores the
// starting zoom. 100 units right multiply it by e: 1 becomes about 2.72, and 100 left about 0.37.
// Limiting the exponent to 40 keeps the exponential finite.
float ZoomDragGesture::zoom_at(float x) const {
  const float e = std::clamp((x - press_pos[0]) / 100.0f, -40.0f, 40.0f);
  const float z = start_zoom * std::exp(e);
  return std::isnan(z) ? start_zoom : std::clamp(z, 0.01f, 64.0f);
}

}  // namespace qv::ui
