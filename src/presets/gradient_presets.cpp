// The gradient preset constructors, the listing form and the built-in table.
#include "presets/gradient_presets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/hex.hpp"
#include "base/json.hpp"

namespace qv::presets {

namespace {

using Ref = doc::PresetStop::Ref;

// Inverse of `hex_to_rgb` for whole bytes: a byte divided by 255 there comes back as the same byte
// here. The buffer holds exactly "#", six digits and the terminator.
std::string hex_color(const std::array<float, 3>& rgb) {
  char buf[8];
  int bytes[3];
  for (size_t c = 0; c < 3; ++c) {
    // NaN has to be caught first, because `clamp` would let it through and converting it to an
    // integer is undefined.
    const float v = std::isnan(rgb[c]) ? 0.0f : std::clamp(rgb[c], 0.0f, 1.0f);
    bytes[c] = std::clamp(static_cast<int>(std::round(v * 255.0f)), 0, 255);
  }
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
  return buf;
}

// Preset k of a colour group is "{prefix} 0k".
doc::GradientPresetGroup numbered_gradient_presets(std::string group, std::string_view prefix,
                                                  std::initializer_list<std::initializer_list<std::string_view>> rows) {
  doc::GradientPresetGroup out{std::move(group), {}};
  int k = 1;
  for (const auto& colors : rows) {
    char name[64];
    // The prefix is a view that may lack a terminator, so its length is passed along. The number
    // is padded to two digits: "Blue 01", and a tenth row would be "Blue 10".
    std::snprintf(name, sizeof name, "%.*s %02d", static_cast<int>(prefix.size()), prefix.data(), k++);
    const std::vector<std::string_view> list(colors);
    out.presets.push_back(gradient_preset_from_hex(name, list));
  }
  return out;
}

}  // namespace

// Never fails: a channel with a missing or invalid digit becomes 0, and characters after the sixth
// are ignored. Three-digit shorthand is not expanded, so "#ff8" reads "ff" as red 1 and leaves
// green and blue at 0.
std::array<float, 3> hex_to_rgb(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::array<float, 3> out{};
  for (size_t c = 0; c < 3; ++c) {
    // The length is tested before each access, so short or empty texts are not read past their
    // end; -1 marks a missing digit.
    const int hi = 2 * c < text.size() ? base::hex_digit(text[2 * c]) : -1;
    const int lo = 2 * c + 1 < text.size() ? base::hex_digit(text[2 * c + 1]) : -1;
    // Both digits must be valid for the channel to count: "4f" is 4 × 16 + 15 = 79, or about 0.31.
    out[c] = hi < 0 || lo < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return out;
}

doc::GradientPreset gradient_preset_from_hex(std::string name, std::span<const std::string_view> colors) {
  // The opacity stops stay empty, so presets made here come out with an empty "transparency" list
  // in JSON.
  doc::GradientPreset preset{std::move(name), {}, {}};
  const size_t n = colors.size();
  // Spreads the colours evenly from 0 to 1: three land at 0, 0.5 and 1. Below three the divisor is
  // 1, which gives two colours 0 and 1 and keeps a single colour from dividing by zero.
  const float divisor = n < 3 ? 1.0f : static_cast<float>(n - 1);
  for (size_t i = 0; i < n; ++i)
    preset.stops.push_back({static_cast<float>(i) / divisor, Ref::Rgb, hex_to_rgb(colors[i])});
  return preset;
}

// Colours and opacities become separate lists of [location, value] pairs. "Foreground to
// Transparent" has "foreground" at both 0 and 1, with transparency 100 at 0 and 0 at 1.
nlohmann::json gradient_preset_to_json(const doc::GradientPreset& preset) {
  nlohmann::json stops = nlohmann::json::array();
  for (const doc::PresetStop& s : preset.stops) {
    // A stop tied to the foreground or background colour is written as that word, and its `rgb` is
    // ignored.
    std::string color = s.ref == Ref::Foreground ? "foreground" : s.ref == Ref::Background ? "background" : hex_color(s.rgb);
    // The braces make a two-element array, location first.
    stops.push_back({base::json_f32(s.location), std::move(color)});
  }
  nlohmann::json transparency = nlohmann::json::array();
  // Opacity is written as a whole percentage, rounded so that float error disappears: 0.55f gives
  // 55.
  for (const vector::OpacityStop& o : preset.opacity_stops)
    transparency.push_back({base::json_f32(o.location), base::json_f64(std::round(static_cast<double>(o.opacity) * 100))});
  nlohmann::json out = nlohmann::json::object();
  out["name"] = preset.name;
  out["stops"] = std::move(stops);
  out["transparency"] = std::move(transparency);
  return out;
}

// Gives nine groups with 51 presets: three basics, then eight colour groups of six.
std::vector<doc::GradientPresetGroup> builtin_gradient_groups() {
  std::vector<doc::GradientPresetGroup> out;
  // The basics are assembled one by one, because stops that follow the current colours can't be
  // written as hex rows.
  doc::GradientPresetGroup basics{"Basics", {doc::default_gradient_preset()}};
  // Both stops have the same colour, so the fade comes entirely from opacity falling from 1 to 0.
  basics.presets.push_back({"Foreground to Transparent",
                            {{0, Ref::Foreground, {}}, {1, Ref::Foreground, {}}},
                            {{0.0f, 1.0f}, {1.0f, 0.0f}}});
  const std::vector<std::string_view> black_white{"#000000", "#ffffff"};
  basics.presets.push_back(gradient_preset_from_hex("Black, White", black_white));
  out.push_back(std::move(basics));
  // Names follow row position, so a row inserted in the middle renames all those after it. New
  // rows belong at the end if existing names are to stay.
  out.push_back(numbered_gradient_presets("Blues", "Blue",
                                          {{"#0b3d91", "#4fa3e0"},
                                           {"#1c2a5a", "#3f6fd8", "#a8d4ff"},
                                           {"#00b4d8", "#03045e"},
                                           {"#5ec8f2", "#e6f6ff"},
                                           {"#253b80", "#20b2aa"},
                                           {"#89c2ff", "#1d4ed8", "#0a1a40"}}));
  // Rows may differ in length, and spacing follows from the count: "Purple 01" has stops at 0 and
  // 1, "Purple 03" at 0, 0.5 and 1.
  out.push_back(numbered_gradient_presets("Purples", "Purple",
                                          {{"#3c096c", "#c77dff"},
                                           {"#5a189a", "#e0aaff"},
                                           {"#240046", "#7b2cbf", "#f3d9ff"},
                                           {"#9d4edd", "#4361ee"},
                                           {"#6a0572", "#ab83a1"},
                                           {"#2d0b59", "#ff6fd8"}}));
  out.push_back(numbered_gradient_presets("Pinks", "Pink",
                                          {{"#ff4d8d", "#ffd1e1"},
                                           {"#c9184a", "#ff8fab"},
                                           {"#ff70a6", "#ffd670"},
                                           {"#8e2c5a", "#f7a1c4", "#fff0f5"},
                                           {"#ff5fa2", "#a855f7"},
                                           {"#ffc2d6", "#ff2e63"}}));
  out.push_back(numbered_gradient_presets("Reds", "Red",
                                          {{"#7f0000", "#ff3b30"},
                                           {"#d00000", "#ffba08"},
                                           {"#370617", "#9d0208", "#f48c06"},
                                           {"#e5383b", "#f5f3f4"},
                                           {"#a4161a", "#0b090a"},
                                           {"#ff595e", "#ffca3a"}}));
  out.push_back(numbered_gradient_presets("Oranges", "Orange",
                                          {{"#ff6d00", "#ffd60a"},
                                           {"#e85d04", "#ffba08"},
                                           {"#9c3d0b", "#ff9e40", "#fff1d6"},
                                           {"#ff7b00", "#ff0054"},
                                           {"#fb8500", "#023047"},
                                           {"#ffb703", "#fb5607"}}));
  out.push_back(numbered_gradient_presets("Greens", "Green",
                                          {{"#004b23", "#70e000"},
                                           {"#2d6a4f", "#b7e4c7"},
                                           {"#1b4332", "#40916c", "#d8f3dc"},
                                           {"#38b000", "#ccff33"},
                                           {"#0b6e4f", "#08a0a8"},
                                           {"#606c38", "#dda15e"}}));
  out.push_back(numbered_gradient_presets("Browns", "Brown",
                                          {{"#3e2412", "#a47148"},
                                           {"#6f4518", "#e6ccb2"},
                                           {"#2b1708", "#7f5539", "#ddb892"},
                                           {"#8b5e34", "#ffd8a8"},
                                           {"#582f0e", "#b6ad90"},
                                           {"#4a3728", "#c08552", "#f3e9dc"}}));
  // The fourth row starts and ends with the same colour, so "Gray 04" brightens up to 0.5 and
  // darkens again symmetrically.
  out.push_back(numbered_gradient_presets("Grays", "Gray",
                                          {{"#212529", "#f8f9fa"},
                                           {"#495057", "#dee2e6"},
                                           {"#000000", "#6c757d", "#ffffff"},
                                           {"#343a40", "#adb5bd", "#343a40"},
                                           {"#8d99ae", "#2b2d42"},
                                           {"#e9ecef", "#ced4da", "#868e96"}}));
  return out;
}

}  // namespace qv::presets
