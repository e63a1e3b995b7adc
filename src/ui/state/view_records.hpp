// The canvas side of the interface's records: which view extras the canvas draws, the zoom and
// centre of one document view, and the menus' choices; their JSON forms for the Show Extras Options
// dialog and the status snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace qv::ui {

struct Show {
  bool layer_edges = false;
  bool selection_edges = true;
  bool target_path = true;
  bool pixel_grid = true;
  bool smart_guides = true;
  bool brush_preview = true;
  bool slices = true;
  bool notes = true;
  bool mesh = false;
  bool edit_pins = true;
  bool count = true;
  bool canvas_guides = true;
  bool artboard_guides = true;
  friend bool operator==(const Show&, const Show&) = default;
};

nlohmann::json serialize_show(const Show& s);
// Missing keys (or trailing elements) take the defaults, not the current values.
base::expected<Show, std::string> show_from_json(const nlohmann::json& v);
// The dialog's parameters over the current record: given members replace, the rest stay. False (and
// the record unchanged) when the result does not read.
bool apply_show_params(Show& show, const nlohmann::json& params);

struct CanvasView {
  float zoom = 1.0f;
  std::pair<float, float> center{0, 0};
  std::pair<uint32_t, uint32_t> doc_size{0, 0};
  bool fit_pending = true;
  friend bool operator==(const CanvasView&, const CanvasView&) = default;
};

// Non-finite zoom or centre components are written as null.
nlohmann::json serialize_view_state(const CanvasView& v);

// What the canvas snaps to, switched from View > Snap To.
struct SnapItems {
  bool guides = true;
  bool grid = true;
  bool layers = true;
  bool slices = true;
  bool document_bounds = true;
  friend bool operator==(const SnapItems&, const SnapItems&) = default;
};

// A pixel aspect ratio the user saved under a name.
struct CustomPixelAspectRatio {
  std::string name;
  float ratio = 1.0f;
  friend bool operator==(const CustomPixelAspectRatio&, const CustomPixelAspectRatio&) = default;
};

// What the View, Window and Type menus' radio sets and on/off items currently choose. The radio sets
// are texts: the screen mode ("standard", "fullScreenWithMenuBar", "fullScreen"), the pixel aspect
// ratio, the document arrangement, the font preview size and the language options. The 24 on/off
// items are the extras switch, the 13 Show items, the 5 Snap To items and the 5 switches below.
struct MenuChoiceState {
  std::string screen_mode = "standard";
  std::string pixel_aspect_ratio = "square";  // a preset name, or "custom:{ratio}:{name}"
  std::vector<CustomPixelAspectRatio> custom_pixel_aspect_ratios;  // in the order they were saved
  std::string arrangement = "tabs";           // "tabs" or a split layout's name
  std::string font_preview_size = "medium";
  std::string language_options = "defaultFeatures";
  // While off, the canvas draws none of the Show items, whatever they say.
  bool show_extras = true;
  Show show;
  SnapItems snap;
  bool flip_horizontal = false;
  bool pixel_aspect_ratio_correction = false;
  bool pattern_preview = false;
  bool pixel_art_preview = false;
  bool middle_eastern_composer = false;
  friend bool operator==(const MenuChoiceState&, const MenuChoiceState&) = default;
};

// The choices a fresh interface starts with.
MenuChoiceState menu_choice_state_default();

}  // namespace qv::ui

#include <optional>
#include <string_view>

namespace qv::ui {

// The memory the environment declares in QUORVANE_RAM_MB (mebibytes), as bytes: none when unset, not
// a plain decimal number after trimming, or too large for 64 bits. Read once per process.
std::optional<uint64_t> ram_override_bytes_from(const std::optional<std::string>& value);
std::optional<uint64_t> ram_override_bytes();

// The Zoom tool's drag from press to release (`zoom_tool_drag`): a rectangle to fill the view with, or
// a scrub that zooms continuously.
struct ZoomDrag {
  double doc_x = 0, doc_y = 0;  // the image point under the pointer at the start
  float start_zoom = 1;
  bool scrub = false;
  std::pair<float, float> start{0, 0}, current{0, 0};
};

// A guide runs across the document (horizontal, at a y) or down it (vertical, at an x).
enum class GuideOrientation : uint8_t { Horizontal = 0, Vertical = 1 };

// Screen points, left/top inclusive, right/bottom exclusive.
struct CanvasRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  std::array<float, 2> center() const { return {(left + right) * 0.5f, (top + bottom) * 0.5f}; }
  bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

}  // namespace qv::ui
