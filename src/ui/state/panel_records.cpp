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

bool json_value_eq(const nlohmann::json& a, const nlohmann::json& b) {
  // Signed and unsigned integers are one kind: the reader stores a non-negative literal as unsigned.
  if (a.is_number() && b.is_number()) return a.is_number_float() == b.is_number_float() && a == b;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!json_value_eq(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !json_value_eq(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace qv::ui
