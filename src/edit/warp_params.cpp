// Reading a warp from command parameters; the decoding of whole warps and meshes is the bundle's own
// codec, so a warp a reply printed reads back as the same warp.
#include "edit/warp_params.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "format/content_m.hpp"

namespace qv::edit {

namespace {

using nlohmann::json;

constexpr std::string_view kMalformedMesh = "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)";
constexpr std::string_view kNoWarp = "pass `style` (arc, flag, …, custom), `mesh` or `warp`";

// A finite JSON number under `key`; the default for anything else. Infinities cannot be written back
// into a reply (they print as null), so they read as if the key were absent.
double percent_or(const json& params, const char* key, double fallback) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : fallback;
}

// One "grid" count: a non-negative integer up to 64, 0 meaning 1; 1 for anything else.
uint32_t grid_count(const json& grid, size_t index) {
  if (!grid.is_array() || grid.size() <= index) return 1;
  const json& v = grid[index];
  uint64_t n = 1;
  if (v.is_number_unsigned())
    n = v.get<uint64_t>();
  else if (v.is_number_integer() && v.get<int64_t>() >= 0)
    n = static_cast<uint64_t>(v.get<int64_t>());
  if (n == 0) n = 1;
  return static_cast<uint32_t>(std::min<uint64_t>(n, 64));
}

}  // namespace

base::expected<geom::Warp, engine::CommandError> parse_warp_params(std::string_view id, const json& raw,
                                                                   const std::array<double, 4>& bounds) {
  static const json kEmpty = json::object();
  const json& params = raw.is_object() ? raw : kEmpty;
  const auto invalid = [&](std::string_view msg) {
    return base::unexpected(engine::CommandError::invalid_params(id, msg));
  };

  if (auto it = params.find("warp"); it != params.end()) {
    auto warp = format::WarpCodec::read(base::tree_value(*it));
    if (!warp) return invalid("bad `warp`: " + warp.error());
    if (warp->mesh && !geom::is_valid_mesh(*warp->mesh)) return invalid("malformed warp mesh");
    return std::move(*warp);
  }

  geom::Warp warp;
  if (auto it = params.find("style"); it != params.end() && it->is_string()) {
    const std::string& name = it->get_ref<const std::string&>();
    const auto style = geom::parse_warp_style(name);
    if (!style) return invalid("unknown warp style \"" + name + "\"");
    warp.style = *style;
  } else if (params.contains("mesh") || params.contains("grid")) {
    warp.style = geom::WarpStyle::Custom;
  } else {
    return invalid(kNoWarp);
  }
  warp.bend = percent_or(params, "bend", 50);
  warp.hDistort = percent_or(params, "hDistort", 0);
  warp.vDistort = percent_or(params, "vDistort", 0);
  if (auto it = params.find("vertical"); it != params.end()) warp.vertical = it->is_boolean() && it->get<bool>();
  warp.bounds = bounds;
  if (warp.style != geom::WarpStyle::Custom) return warp;

  if (auto it = params.find("mesh"); it != params.end()) {
    auto mesh = format::bezier_mesh_from_value(*it);
    if (!mesh) return invalid("bad `mesh`: " + mesh.error());
    if (!geom::is_valid_mesh(*mesh)) return invalid(kMalformedMesh);
    warp.mesh = std::move(*mesh);
    return warp;
  }
  static const json kNoGrid;
  auto grid = params.find("grid");
  const json& g = grid != params.end() ? *grid : kNoGrid;
  warp.mesh = geom::warp_grid(bounds, grid_count(g, 0), grid_count(g, 1));
  return warp;
}

}  // namespace qv::edit
