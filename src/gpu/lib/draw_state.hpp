// What every kernel draw of the compositor relies on, shared by the chunk renderer and the effect-map
// builder: the GL state set afresh (the window's toolkit draws with the same context between frames)
// and the textures the kernels fetch from.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::gpu {

// No blending, depth, stencil, scissor, culling or sRGB writes, all channels written; the full-screen
// triangle's vertex array, a viewport of w × h and the Chunk record at the start of `ubo` bound.
void begin_kernel_draws(uint32_t vao, uint32_t ubo, int32_t w, int32_t h);

// A w × h texture (each side at least 1) of the GL internal format, one level, nearest filtering, labelled.
uint32_t kernel_texture(uint32_t internal_format, int32_t w, int32_t h, std::string_view label);

}  // namespace qv::gpu
