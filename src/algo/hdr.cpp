// Exposure factors and relative exposure values.
#include "algo/hdr.hpp"

#include <cmath>

namespace qv::algo {

std::vector<double> exposure_factors(const nlohmann::json& exposures) {
  std::vector<double> out;
  if (!exposures.is_array()) return out;
  out.reserve(exposures.size());
  for (const auto& e : exposures) out.push_back(e.is_number() ? std::exp2(e.get<double>()) : 1.0);
  return out;
}

std::vector<double> relative_ev(std::span<const double> values, double reference) {
  std::vector<double> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = std::log2(values[i] / reference);
  return out;
}

}  // namespace qv::algo
