// The extra tone and colour adjustments of Image > Adjustments: Shadows/Highlights, Replace Color,
// Match Color and HDR Toning, with their lenient parameter readers (wrong types give the defaults,
// numbers are pulled into range; nothing here refuses parameters).
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "algo/tone.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/params.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

algo::ShadowsHighlightsParams parse_shadows_highlights_params(const nlohmann::json& params);
// "curve" keeps the points that are arrays starting with two numbers, as (in / 255, out / 255), in the
// order given.
algo::HdrToningParams parse_hdr_toning_params(const nlohmann::json& params);

struct MatchColorParams {
  algo::MatchColorOptions options;
  std::optional<uint64_t> source;        // document index; a JSON integer >= 0 only
  std::optional<uint64_t> source_layer;  // layer id; a JSON integer >= 0 only
  bool use_selection_in_source = false;
  bool use_selection_in_target = false;
};
// A flag ("neutralize", "useSelectionInSource", "useSelectionInTarget") that is not a boolean is refused.
engine::ParamResult<MatchColorParams> parse_match_color_params(const nlohmann::json& params);

struct ReplaceColorParams {
  std::array<float, 3> color{0, 0, 0};
  float fuzziness = 40, hue = 0, saturation = 0, lightness = 0;
};
// `foreground` stands in for a missing "color"; one that is no colour is refused.
engine::ParamResult<ReplaceColorParams> parse_replace_color_params(const nlohmann::json& params,
                                                                   const std::array<float, 4>& foreground);

// The run functions.
engine::CommandResult shadows_highlights_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult replace_color_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult match_color_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult hdr_toning_command(engine::Engine& engine, const nlohmann::json& params);

// The four rows, in their catalogue order. Shadows/Highlights, Replace Color and Match Color edit what a
// fill edits (require_fill_target); HDR Toning needs only a document.
std::vector<engine::CommandSpec> tone_command_specs();

}  // namespace qv::commands
