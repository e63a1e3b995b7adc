// The textures the canvas draws from: an 8-bit RGBA image the window's GL context holds, or only its
// pixels in memory for headless frames, tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gl/texture.hpp"

namespace qv::ui {

// An 8-bit RGBA texture of the canvas: the window's GL texture when one is made, or only the pixels
// (the texture store of tests and benchmarks keeps them).
struct CanvasTexture {
  std::string name;
  uint32_t width = 0, height = 0;
  std::shared_ptr<const void> native;  // the toolkit's texture; null in memory stores
  std::vector<uint8_t> pixels;         // kept by memory stores only
  gpu::gl::Sampling sampling;
  uint64_t native_id = 0;              // the id the painter draws with; 0 when none
};
using CanvasTextureRef = std::shared_ptr<CanvasTexture>;

// Where the CPU canvas puts its images.
class CanvasTextureStore {
 public:
  virtual ~CanvasTextureStore() = default;
  // A new texture holding the image (width × height × 4 bytes); null when it cannot be made.
  virtual CanvasTextureRef create(std::string_view name, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                                  gpu::gl::Sampling sampling = {}) = 0;
  // Replaces the part at (x, y); false when it does not fit or the bytes do not match.
  virtual bool update(CanvasTexture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                      std::span<const uint8_t> rgba) = 0;
  // The longest side a texture of this store may have.
  virtual uint32_t max_texture_side() const { return 4096; }
};

// Keeps every texture's pixels in memory: the store of headless frames, tests and benchmarks.
class MemoryTextureStore final : public CanvasTextureStore {
 public:
  CanvasTextureRef create(std::string_view name, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                          gpu::gl::Sampling sampling = {}) override;
  bool update(CanvasTexture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
              std::span<const uint8_t> rgba) override;
  uint32_t max_texture_side() const override { return max_side; }
  uint64_t creates = 0, updates = 0;
  uint32_t max_side = 8192;
};

}  // namespace qv::ui
