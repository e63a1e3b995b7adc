#include "presets/builtin_presets.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace qv::presets {

nlohmann::json brush_size_hardness_options(float size, float hardness) {
  return {{"brush", {{"size", static_cast<double>(size)}, {"hardness", static_cast<double>(hardness)}}}};
}

std::vector<ToolPreset> builtin_tool_presets() {
  return {
      {"Soft Round 100 px", "brush", brush_size_hardness_options(100.0f, 0.0f)},
      {"Hard Round 12 px", "brush", brush_size_hardness_options(12.0f, 1.0f)},
      {"Soft Eraser 60 px", "eraser", brush_size_hardness_options(60.0f, 0.0f)},
      {"Radial Gradient", "gradient", nlohmann::json{{"toolOptions", {{"gradient_style", "radial"}}}}},
      {"Clone Soft 40 px", "cloneStamp", brush_size_hardness_options(40.0f, 0.2f)},
  };
}

std::string canonical_tool_key(std::string_view tool) {
  std::string out;
  out.reserve(tool.size());
  for (char c : tool) {
    if (c == ' ' || c == '_' || c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  while (out.ends_with("tool")) out.resize(out.size() - 4);
  return out;
}

bool is_painting_tool(std::string_view tool) {
  static constexpr std::array<std::string_view, 15> kPainting{
      "blur",    "burn",       "brush",      "dodge",       "pencil",       "eraser", "smudge", "sponge",
      "healing", "sharpen",    "clonestamp", "mixerbrush",  "spothealing",  "historybrush", "colorreplacement"};
  const std::string key = canonical_tool_key(tool);
  return std::find(kPainting.begin(), kPainting.end(), key) != kPainting.end();
}

}  // namespace qv::presets
