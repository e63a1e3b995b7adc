/*
 * Lenient readers built on one member lookup: a missing or unsuitable value gives null, nullopt or
 * the caller's fallback, not an error.
 */
#include "commands/correct/correct_params.hpp"

#include <cmath>

namespace qv::commands {

const nlohmann::json* param_member(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  // The pointer handed back points into `params`, so it is valid only while that object lives
  // unchanged.
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

double finite_number_or(const nlohmann::json& params, std::string_view key, double fallback) {
  const nlohmann::json* v = param_member(params, key);
  return v && v->is_number() && std::isfinite(v->get<double>()) ? v->get<double>() : fallback;
}

std::optional<uint64_t> non_negative_integer(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* v = param_member(params, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Unsigned values are read first, since one above the int64_t maximum would turn negative
  // through the signed read below and be rejected.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  const int64_t n = v->get<int64_t>();
  return n >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(n)) : std::nullopt;
}

std::optional<algo::ExifInfo> document_exif(const doc::Document& document) {
  if (!document.metadata.exif || document.metadata.exif->empty()) return std::nullopt;
  return algo::parse_exif_info(*document.metadata.exif);
}

}  // namespace qv::commands
