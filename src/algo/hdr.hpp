// Exposure arithmetic of merging bracketed exposures: the linear factor of each exposure value and the
// exposure of values relative to a reference.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <vector>

namespace qv::algo {

// 2^ev per entry of an "exposures" list; 1.0 for an entry that is not a number (or not a list).
std::vector<double> exposure_factors(const nlohmann::json& exposures);
// log2(entry / reference) per entry.
std::vector<double> relative_ev(std::span<const double> values, double reference);

}  // namespace qv::algo
