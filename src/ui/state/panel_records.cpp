#include "ui/state/panel_records.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace qv::ui {

namespace {
constexpr size_t kReserveCap = 262144;
}

base::expected<std::vector<float>, std::string> vec_f32_from_json(const nlohmann::json& value) {
  const auto refused = [] { return base::unexpected(std::string("invalid type: expected an array of numbers")); };
  if (!value.is_array()) return refused();
  std::vector<float> out;
  out.reserve(std::min(value.size(), kReserveCap));
  for (const nlohmann::json& v : value) {
    if (!v.is_number()) return refused();
    // A double beyond the float range has no float value: it saturates instead.
    const double d = v.get<double>();
    constexpr double kMax = std::numeric_limits<float>::max();
    out.push_back(d > kMax    ? std::numeric_limits<float>::infinity()
                  : d < -kMax ? -std::numeric_limits<float>::infinity()
                              : static_cast<float>(d));
  }
  return out;
}

}  // namespace qv::ui

namespace qv::ui {

const doc::LayerIndex& layer_index_of(LayerIndexCache& cache, const std::shared_ptr<const doc::Document>& document) {
  // Owner comparison: an expired entry keeps its control block, so a new snapshot at a freed address
  // is never taken for the old one.
  const bool same = document && !cache.document.expired() && !cache.document.owner_before(document) &&
                    !document.owner_before(cache.document);
  if (!same) {
    cache.document = document;
    cache.index = document ? doc::LayerIndex(*document) : doc::LayerIndex();
  }
  return cache.index;
}

}  // namespace qv::ui
