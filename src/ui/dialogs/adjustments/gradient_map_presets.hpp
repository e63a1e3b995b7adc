// The Gradient Map editor's "Preset:" row: a drop-down of ready-made gradients ("Custom" first) that
// replaces the editor's colour stops with the chosen preset's and asks the editor to apply them, the
// table of the five presets it offers, and the stop list's reading, sampling and writing.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "doc/adjustment.hpp"

namespace qv::ui {

struct GradientMapPreset {
  std::string_view name;  // English; translated where it is drawn
  std::vector<doc::GradientMapStop> stops;
};

// The presets in their order (values 0 to 4): "Black, White", "Foreground to Background" (from the
// current foreground and background colours, alpha ignored), "Violet, Orange", "Blue, Red, Yellow",
// "Copper".
std::vector<GradientMapPreset> gradient_map_presets(const std::array<float, 4>& foreground,
                                                    const std::array<float, 4>& background);

// The stop writer of the adjustment's parameters: `stops` as the parameter object's "stops", ordered by
// position (ties in their given order), each position rounded to 0.001 and each colour as "#rrggbb",
// in the form the Gradient Map's parameter reader takes.
void write_gradient_stops(nlohmann::json& params, std::span<const doc::GradientMapStop> stops);

// The colour of the stops at `t`: they are taken in position order (ties as given); before the first
// its colour, after the last the last one's, between two a straight blend (none between two at one
// place); (t, t, t) without stops.
std::array<float, 3> gradient_sample_rgb(std::span<const doc::GradientMapStop> stops, float t);

// The stops the editor shows for a "stops" value, in their stored order: each [position, colour, ...]
// whose position is a number, clamped into 0..1, its colour read as the editor reads colours (black
// when it does not read); black to white when the value is not an array or fewer than two stops read.
std::vector<doc::GradientMapStop> gradient_stops_from_json(const nlohmann::json& stops);
// The same stops into `out`, which keeps its storage from frame to frame.
void gradient_stops_from_json_into(std::vector<doc::GradientMapStop>& out, const nlohmann::json& stops);

// What the row reads and writes of the editor that hosts it. `selected` is the preset the stops are
// (−1: "Custom", none of them).
struct GradientMapPresetEditor {
  std::string_view id_prefix;
  std::span<const GradientMapPreset> presets;
  int64_t& selected;
  std::vector<doc::GradientMapStop>& stops;
  nlohmann::json& params;
  bool& changed;
  bool& apply;
};

// "Preset:" as a caption, then the drop-down "{id_prefix}-gm-preset", 190 points wide, over "Custom"
// (−1) and the presets (0 to 4). Picking a preset copies its stops into the editor's list, writes them
// into its parameters and sets both flags; picking "Custom" changes nothing. Noted as
// "qv-{id_prefix}-gm-preset".
void gradient_map_preset_row(GradientMapPresetEditor& editor);

}  // namespace qv::ui
