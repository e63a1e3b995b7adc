// Adjustments in the manifest (the content of an adjustment layer).
#pragma once

#include "base/json_codec.hpp"
#include "doc/adjustment.hpp"

namespace qv::format {

QV_JSON_CODEC(AdjustmentCodec, doc::Adjustment);

}  // namespace qv::format
