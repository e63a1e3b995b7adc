// State that panels keep from one frame to the next without a field of their own: a store keyed by
// widget id and value type that lives as long as the window, and the records kept in it, among them the
// shared cache of preview textures that keeps each preview on the GPU until its inputs change.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hash.hpp"
#include "gpu/gl/texture.hpp"

namespace qv::ui {

// Values of different types under one id never meet; storing replaces (and releases) the old value.
class WidgetMemory {
 public:
  template <typename T>
  void store(uint64_t id, T value) {
    values_[{id, std::type_index(typeid(T))}] = std::move(value);
  }
  template <typename T>
  std::optional<T> read(uint64_t id) const {
    auto it = values_.find({id, std::type_index(typeid(T))});
    if (it == values_.end()) return std::nullopt;
    return std::any_cast<T>(it->second);
  }
  template <typename T>
  T& get_or_default(uint64_t id) {
    std::any& slot = values_[{id, std::type_index(typeid(T))}];
    if (!slot.has_value()) slot = T{};
    return std::any_cast<T&>(slot);
  }
  // The value in place, or null: for values read every frame, which a copy would cost an allocation.
  template <typename T>
  T* find(uint64_t id) {
    auto it = values_.find({id, std::type_index(typeid(T))});
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  const T* find(uint64_t id) const {
    auto it = values_.find({id, std::type_index(typeid(T))});
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  void remove(uint64_t id) {
    values_.erase({id, std::type_index(typeid(T))});
  }
  size_t size() const { return values_.size(); }

 private:
  std::map<std::pair<uint64_t, std::type_index>, std::any> values_;
};

// A widget id derived from its parent's and a salt, so every instance of a widget has its own state.
uint64_t child_widget_id(uint64_t parent, std::string_view salt);

// The inputs of a preview, hashed with SipHash-1-3 under the key (0, 0) in the order they are given.
class PreviewSignature {
 public:
  PreviewSignature& add(uint64_t v) {
    h_.write_u64(v);
    return *this;
  }
  // A byte string or a colour: its length first.
  PreviewSignature& add_bytes(std::span<const uint8_t> bytes);
  PreviewSignature& add_text(std::string_view s) {
    return add_bytes(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  uint64_t finish() const { return h_.finish(); }

 private:
  base::SipHasher13 h_{0, 0};
};

struct PreviewImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
using TextureUploader = std::function<gpu::gl::TextureHandle(std::string_view name, const PreviewImage&)>;

struct PreviewTextureEntry {
  uint64_t signature = 0;
  gpu::gl::TextureHandle texture;
};
// Names are looked up as views: a steady frame finds its previews without making a string.
struct PreviewNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct PreviewTextureCache {
  std::unordered_map<std::string, PreviewTextureEntry, PreviewNameHash, std::equal_to<>> entries;
};
inline constexpr uint64_t kPreviewCacheId = 0x7072657669657773ull;  // one cache per window

// The texture of a named preview: reused while the signature holds, otherwise built and uploaded anew
// (the old texture goes with its last handle). An upload that gave no texture (a frame without a
// window context) is not tried again until the signature changes. The cache is taken out of the store
// while a preview is built, so a build may use the store itself. A template, so that a preview found
// costs no copy of `build` or `upload` (nor any allocation): only a remake turns them into functions.
const gpu::gl::TextureHandle* cached_preview_hit(WidgetMemory& memory, std::string_view name, uint64_t signature);
gpu::gl::TextureHandle remake_preview_texture(WidgetMemory& memory, std::string_view name, uint64_t signature,
                                              const std::function<PreviewImage()>& build,
                                              const TextureUploader& upload);
template <class Build, class Upload>
gpu::gl::TextureHandle cached_preview_texture(WidgetMemory& memory, std::string_view name, uint64_t signature,
                                              Build&& build, Upload&& upload) {
  if (const gpu::gl::TextureHandle* hit = cached_preview_hit(memory, name, signature)) return *hit;
  return remake_preview_texture(memory, name, signature, build, upload);
}
// The window's uploader: the image as a texture of the current window's context, none without one.
gpu::gl::TextureHandle upload_window_texture(std::string_view name, const PreviewImage& image);
// Whether a window's context is current, so textures can be made (never in a headless frame).
bool window_context_current();
// Drops the previews of brush presets that are gone: names with a colon are kept only when the text
// after the first colon is one of `keys`; names without one stay.
void prune_preset_previews(WidgetMemory& memory, std::span<const std::string> keys);

// The Make Selection dialog of the paths panel, while it is open.
struct MakeSelectionState {
  uint8_t mode = 0;  // replace, add, subtract, intersect
  float feather = 0;
  bool anti_alias = true;
  // The parameters of the selection it makes; a radius that is not finite goes as null.
  nlohmann::json to_params() const;
};

// One pointer gesture on the brush's controls is one undo step: every change sent while it lasts
// carries the coalesce key "brush-ui:" and n. A press advances n at most once a frame, however many
// panels apply their edits in it; a change sent with no button held advances it again, so the next
// change (a second click, a typed value) gets a key of its own. A value typed into a field is one
// change however many keystrokes it takes: focusing another field starts the next.
struct BrushGestureCounter {
  uint64_t n = 0;
  uint64_t last_press_frame = 0;
  uint64_t last_typing = 0;  // the text field being typed into (0: none)
  void on_frame(uint64_t frame, bool pressed, uint64_t typing = 0) {
    if (typing != last_typing) {
      if (typing != 0) ++n;
      last_typing = typing;
    }
    if (!pressed || frame == last_press_frame) return;
    ++n;
    last_press_frame = frame;
  }
  void after_change(bool button_held) {
    if (!button_held) ++n;
  }
  std::string coalesce_key() const { return "brush-ui:" + std::to_string(n); }
};

struct ZoomDragGesture {
  std::array<double, 2> anchor{};
  std::array<float, 2> press_pos{};
  float start_zoom = 1;
  uint8_t mode = 0;  // 0 zooms with the drag, 1 only follows the pointer
  std::array<float, 2> last_pos{};
  // The zoom for a pointer at x: e^(dx / 100) times the start, the exponent within ±40, the zoom within
  // 0.01 … 64.
  float zoom_at(float x) const;
};

struct LevelsSliderDrag {
  bool dragging = false;
  uint8_t handle = 0;
};

}  // namespace qv::ui
