// The small parameter readers the correction commands share: an object's member, a finite number with
// its default, a non-negative integer (a layer id or an index), and the document's EXIF facts.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "algo/exif.hpp"
#include "doc/document.hpp"

namespace qv::commands {

// The member `key` of an object; null for another value or a missing key.
const nlohmann::json* param_member(const nlohmann::json& params, std::string_view key);
// The member when it is a finite number (a number past the f64 range reads as an infinity and holds
// no setting), else `fallback`.
double finite_number_or(const nlohmann::json& params, std::string_view key, double fallback);
// The member when it is an integer of at least 0 (a float such as 0.0 is not one).
std::optional<uint64_t> non_negative_integer(const nlohmann::json& params, std::string_view key);
// The facts of the document's EXIF block; none without one.
std::optional<algo::ExifInfo> document_exif(const doc::Document& document);

}  // namespace qv::commands
