// Levels and Curves smart filters as their per-channel adjustment list ("Adjs"): one channel object per
// written channel, composite first, then red, green and blue. Values pass through unclamped: what the
// engine accepts is its own business, the file gets what the parameters say.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/expected.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

// "LvlA" or "CrvA" channel objects. Fails, with the reason the export note gives, when the parameters
// are not an object, hold a top-level key the format has no place for ("layer" and "__" keys are the
// engine's own and pass), or a curve point that is not two finite numbers.
base::expected<psd::DescList, std::string> write_adjustment_list(const nlohmann::json& params, bool curves);

// The "Pnt " object of one [input, output] pair; nothing when the point is malformed.
std::optional<psd::Descriptor> next_curve_point(const nlohmann::json& point);

// The objects of the first "Adjs" list; nothing when it is missing, not a list or holds anything but
// objects.
std::optional<std::vector<const psd::Descriptor*>> adjustment_entries(std::span<const psd::DescItem> items);

// "" for the composite, else "red", "green" or "blue", from the enumerated "Chnl" reference; nothing for
// any other channel or a missing or malformed reference.
std::optional<std::string> adjustment_channel_name(std::span<const psd::DescItem> items);

}  // namespace qv::io
