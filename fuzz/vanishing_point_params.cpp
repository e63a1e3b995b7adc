// Vanishing Point parameters of any JSON text: the plane reader answers a model or its error; a model
// has planes that map from the unit square and a positive focal length, and a paste and a clone dab on
// every plane of a small surface end within the clone budget.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "algo/vanishing.hpp"
#include "commands/correct/vanishing_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json params = nlohmann::json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  auto model = qv::commands::build_vp_planes(params, {0, 0, 64, 48});
  if (!model) {
    if (model.error().text().empty()) std::abort();
    return 0;
  }
  if (model->planes.empty() || !(model->focal > 0)) std::abort();
  qv::raster::Surface s = qv::raster::new_surface({qv::raster::ColorMode::Rgb, qv::raster::SampleType::U8, true});
  const float px[4] = {0.5f, 0.25f, 0.75f, 1};
  if (!qv::raster::fill_region(s, {0, 0, 16, 16}, px)) std::abort();
  for (size_t i = 0; i < model->planes.size() && i < 8; ++i) {
    if (!qv::geom::rect_to_quad_homography({0, 0, 1, 1}, model->planes[i])) std::abort();
    (void)qv::algo::paste_into_vanishing_plane(*model, i, s, {0, 0, 16, 16}, {0.25, 0.25}, 0.5);
    const qv::geom::Point c = model->planes[i][0];
    const std::vector<qv::geom::Point> points{c, {c.x + 1, c.y + 1}};
    uint64_t budget = uint64_t{1} << 16;
    const auto done = qv::algo::clone_in_vanishing_planes(*model, s, c, points, 40, 0.5, 1, budget);
    if (done.dabs > points.size()) std::abort();
  }
  return 0;
}
