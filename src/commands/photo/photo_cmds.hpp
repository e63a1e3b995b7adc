// Shared steps of the photo merge commands (panorama, merge to HDR, auto-align): opening a job's
// result document, the inverse panorama mapping the warp resamples through, the block luminance grid
// of the exposure merge and the small readers their parameters and results need.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/panorama.hpp"
#include "doc/document.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Opens the job's document (a fresh id while an open document has its id; history limits from the
// preferences), makes it active and returns the result with "document" set to its index.
nlohmann::json open_job_document(engine::Engine& engine, std::pair<doc::Document, nlohmann::json> result);

// Canvas position -> source-image position of an image placed by `transform`, the canvas origin at
// (ox, oy) of the panorama; nothing where the inverse mapping has none.
std::function<std::optional<std::array<double, 2>>(double, double)> panorama_source_position(
    const algo::PanoramaTransform& transform, double ox, double oy);

// Mean (54 R + 183 G + 19 B) / 256 per block of `block` x `block` pixels of an RGBA f32 image, blocks
// row-major; the grid is ceil(W / B) x ceil(H / B).
struct LuminanceGrid {
  uint32_t width = 0, height = 0;
  std::vector<float> values;
};
LuminanceGrid block_luminance_grid(uint32_t width, uint32_t height, uint32_t block, std::span<const float> rgba);

// The member `key` of an object when it is a number, else `fallback`, as f32.
float json_number_or(const nlohmann::json& value, std::string_view key, double fallback);

// The greatest of max(width, height) over the inputs; nothing without inputs.
struct InputSize {
  uint64_t width = 0, height = 0;
};
std::optional<uint64_t> largest_input_side(std::span<const InputSize> inputs);

}  // namespace qv::commands
