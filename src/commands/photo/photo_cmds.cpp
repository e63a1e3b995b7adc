// Job documents, panorama inverse mapping, block luminance and parameter readers of the photo merges.
#include "commands/photo/photo_cmds.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace qv::commands {

// Small steps the photo merges share: adding a result document to the engine and reporting its
// index, building the position callback of a warp, averaging luminance over blocks and reading
// optional numbers and sizes. The functions don't call each other and keep nothing between calls;
// only open_job_document changes the engine, and it swaps a summary that isn't an object for an
// empty one so that the index can be set.
nlohmann::json open_job_document(engine::Engine& engine, std::pair<doc::Document, nlohmann::json> result) {
  const size_t index = engine::add_document(engine, std::move(result.first));
  nlohmann::json out = std::move(result.second);
  if (!out.is_object()) out = nlohmann::json::object();
  out["document"] = index;
  return out;
}

std::function<std::optional<std::array<double, 2>>(double, double)> panorama_source_position(
    const algo::PanoramaTransform& transform, double ox, double oy) {
  // The transform is captured by value, so the callback stays valid after the caller's transform
  // is gone.
  return [transform, ox, oy](double x, double y) -> std::optional<std::array<double, 2>> {
    if (transform.projection == algo::kNotPlaced) return std::nullopt;
    return algo::panorama_to_camera(transform, x - ox, y - oy);
  };
}

LuminanceGrid block_luminance_grid(uint32_t width, uint32_t height, uint32_t block, std::span<const float> rgba) {
  LuminanceGrid grid;
  if (block == 0) return grid;
  // Rounds up so that a partial block at the edge gets its own cell: width 10 with block 4 gives 3
  // columns.
  grid.width = (width + block - 1) / block;
  grid.height = (height + block - 1) / block;
  const size_t cells = size_t{grid.width} * grid.height;
  std::vector<float> sums(cells, 0.0f), counts(cells, 0.0f);
  // A short buffer counts only the whole pixels it holds. With width 0 the count is 0, so the
  // divisions by width below aren't reached.
  const size_t pixels = std::min(size_t{width} * height, rgba.size() / 4);
  for (size_t i = 0; i < pixels; ++i) {
    const size_t col = i % width, row = i / width;
    const size_t cell = size_t{grid.width} * (row / block) + col / block;
    const float* p = rgba.data() + 4 * i;
    // The weights add up to 256, so a grey pixel of 0.5 gives 0.5.
    sums[cell] += (54.0f * p[0] + 183.0f * p[1] + 19.0f * p[2]) / 256.0f;
    counts[cell] += 1.0f;
  }
  grid.values.resize(cells);
  // A cell that got no pixels divides 0 by 1 and stays 0, where 0 / 0 would give NaN.
  for (size_t c = 0; c < cells; ++c) grid.values[c] = sums[c] / std::max(counts[c], 1.0f);
  return grid;
}

float json_number_or(const nlohmann::json& value, std::string_view key, double fallback) {
  if (value.is_object()) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_number()) return it->get<float>();
  }
  return static_cast<float>(fallback);
}

std::optional<uint64_t> largest_input_side(std::span<const InputSize> inputs) {
  if (inputs.empty()) return std::nullopt;
  uint64_t best = std::max(inputs[0].width, inputs[0].height);
  for (const InputSize& s : inputs.subspan(1)) best = std::max(best, std::max(s.width, s.height));
  return best;
}

}  // namespace qv::commands
