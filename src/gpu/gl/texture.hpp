// A 2-D RGBA8 texture owned by a shared handle: the texture is deleted when the last handle goes, on the
// thread whose context made it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qv::gpu::gl {

class Texture {
 public:
  Texture(uint32_t id, uint32_t width, uint32_t height) : id_(id), width_(width), height_(height) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  uint32_t id() const { return id_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  uint32_t id_;
  uint32_t width_, height_;
};

using TextureHandle = std::shared_ptr<const Texture>;

// A thread that holds the window's state without its context (a control request's command thread)
// lets textures go inside this scope: they are deleted by the context's thread at its next
// delete_released_textures(), never through a context that is not current here.
class ContextlessScope {
 public:
  ContextlessScope();
  ~ContextlessScope();
  ContextlessScope(const ContextlessScope&) = delete;
  ContextlessScope& operator=(const ContextlessScope&) = delete;

 private:
  bool previous_;
};
// On the context's thread: deletes the textures let go inside a ContextlessScope.
void delete_released_textures();

// How a texture is sampled: linear or nearest filtering, clamped or repeated edges; never mipmapped.
struct Sampling {
  bool nearest = false;
  bool repeat = false;
  friend bool operator==(const Sampling&, const Sampling&) = default;
};

// Uploads premultiplied RGBA8 rows (width × height × 4 bytes), labelled for debuggers; null when the byte
// count does not match the size.
TextureHandle upload_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, std::string_view label,
                           Sampling sampling = {});

// Replaces the part of the texture at (x, y) with the image (width × height RGBA8); false when the
// bytes do not match the size or the part does not fit inside the texture.
bool update_rgba8(const Texture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                  std::span<const uint8_t> rgba);

}  // namespace qv::gpu::gl
