// Content-Aware Fill and Content-Aware Scale as jobs: what the command hands the worker, the worker's
// compute step over the document snapshot, and the apply step that installs the result on the job's
// own document as one undo step.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "algo/content_aware.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/jobs.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Element n as an i32 when it is a number: floats rounded half away from zero, saturated, NaN 0.
std::optional<int32_t> json_array_int_at(const nlohmann::json& array, size_t n);
// An alpha channel by exact name or by a non-negative integer index; nothing for anything else.
const raster::Surface* find_alpha_channel(const std::vector<doc::Channel>& channels, const nlohmann::json& value);

struct ContentAwareFillJob {
  std::string sampling = "auto";
  algo::ContentAwareFillOptions options;
  raster::Surface selection;
  std::optional<raster::Surface> sampling_channel;
  std::string label = "Content-Aware Fill";
  std::shared_ptr<const doc::Document> document;
  doc::LayerId layer_id = 0;
  geom::Rect window;
  uint64_t width = 0, height = 0, channels = 0;
  std::optional<geom::Rect> sampling_area;
};

struct ContentAwareFillTarget {
  std::string output = "current";
  std::string label = "Content-Aware Fill";
  doc::LayerId layer_id = 0;
  geom::Rect window;
  raster::PixelFormat format;
};

struct ContentAwareFillOutput {
  std::vector<float> pixels, coverage;
  std::vector<uint8_t> hole;
  std::vector<float> filled;
};

base::expected<ContentAwareFillOutput, engine::CommandError> compute_content_aware_fill(
    const ContentAwareFillJob& job, engine::JobProgress& progress);
// Writes into the source layer ("current"), a copy above it ("duplicate") or a new layer above it
// ("new") of the active document; {"layer", "filled", "window"}.
engine::CommandResult apply_content_aware_fill(engine::Engine& engine, const ContentAwareFillTarget& target,
                                               ContentAwareFillOutput output);

struct ContentAwareScaleJob {
  geom::Rect rect;
  std::string label = "Content-Aware Scale";
  std::optional<raster::Surface> protect;
  doc::LayerId layer_id = 0;
  uint64_t width = 0, height = 0, channels = 0;
  uint64_t new_width = 0, new_height = 0;
  std::shared_ptr<const doc::Document> document;
  float amount = 1;
  raster::PixelFormat format;
  bool protect_skin_tones = false;
};

struct ContentAwareScaleTarget {
  std::string label = "Content-Aware Scale";
  doc::LayerId layer_id = 0;
  geom::Rect old_bounds, new_rect;
  uint64_t width = 0, height = 0, new_width = 0, new_height = 0;
};

// The size from the absolute key (which wins) or the percent key of `current`; InvalidParams
// "`{key}` must be 1..60000 px" outside 1..60000 before rounding.
base::expected<uint64_t, engine::CommandError> scale_target_size(const nlohmann::json& params,
                                                                 std::string_view command_id,
                                                                 std::string_view key, std::string_view percent_key,
                                                                 uint64_t current);
// New bytes the scale needs: the source, the protect list, both resizes and the written surface.
uint64_t content_aware_scale_bytes(uint64_t width, uint64_t height, uint64_t new_width, uint64_t new_height,
                                   uint64_t channels);

base::expected<std::vector<float>, engine::CommandError> compute_content_aware_scale(const ContentAwareScaleJob& job,
                                                                                     engine::JobProgress& progress);
engine::CommandResult apply_content_aware_scale(engine::Engine& engine, const ContentAwareScaleTarget& target,
                                                std::vector<float> scaled);

// Start the job (the document's own job: its result applies only while that document is unchanged) or,
// when the command may not start one, compute and apply at once.
engine::CommandResult start_content_aware_fill_job(engine::Engine& engine, ContentAwareFillJob job,
                                                   ContentAwareFillTarget target, nlohmann::json params);
engine::CommandResult start_content_aware_scale_job(engine::Engine& engine, ContentAwareScaleJob job,
                                                    ContentAwareScaleTarget target, nlohmann::json params);

}  // namespace qv::edit
