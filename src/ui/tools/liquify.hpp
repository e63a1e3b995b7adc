// The Liquify session: the layer being liquified, its displacement mesh, the strokes recorded so far,
// the reduced copy the tools preview on, and the tool settings remembered from one session to the
// next. Nothing here touches the document; the commit replays the strokes in one command.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "geom/geom.hpp"

namespace qv::ui {

// How densely the mesh overlay is drawn; the mesh spacing itself is fixed at start.
enum class LiquifyMeshSize : uint8_t { Small, Medium, Large };

struct LiquifySettings {
  LiquifyMeshSize mesh_size = LiquifyMeshSize::Medium;
  float size = 100;  // brush size, document pixels
  float density = 50;
  float pressure = 100;
  float rate = 80;
  float backdrop_opacity = 50;  // percent
  float reconstruct_amount = 100;  // percent; never stored with the settings
  algo::LiquifyTool tool = algo::LiquifyTool::ForwardWarp;
  bool show_mesh = false;
  bool show_mask = true;
  bool show_backdrop = false;
};

// A proxy-pixel rectangle, half-open.
struct ProxyRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const ProxyRect&, const ProxyRect&) = default;
};

struct LiquifySession {
  std::optional<ProxyRect> dirty;               // preview pixels re-rendered and not yet uploaded
  std::optional<std::array<double, 2>> cursor;  // the pointer's last document position
  std::optional<algo::LiquifyStroke> stroke;    // the stroke whose button is still held
  std::array<double, 3> last_point{};           // x, y, pressure of its latest point
  std::string layer_name;
  algo::LiquifyMesh mesh;
  std::vector<algo::LiquifyStroke> strokes;  // finished strokes and one-shot actions, oldest first
  algo::LiquifyProxy proxy;
  std::vector<uint32_t> preview;  // one packed premultiplied RGBA8 colour per proxy pixel
  LiquifySettings settings;
  uint64_t layer = 0;
  geom::Rect region;          // the document area the mesh covers
  double mesh_spacing = 2.0;  // pixels per node, sent with the commit as "meshSize"
  std::array<double, 2> view_center{};
  double last_dab_ms = 0;  // on ui_clock_ms
  double dab_ms = 0;       // how long the last stroke step took
  float zoom = 0;          // 0 or less fits the view on the next frame
  bool mask_changed = true;
};

// {"layer", "tool", "size", "strokes" (recorded, plus one while a stroke is held), "meshSize",
// "maxDisplacement", "proxy": [width, height], "dabMs"}; numbers that are not finite are null.
nlohmann::json liquify_session_json(const LiquifySession& session);

}  // namespace qv::ui
