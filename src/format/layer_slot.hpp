// Where the document record meets the layer records: the list of top-level layers and the layer
// style a layer comp captures. Until those records have codecs of their own, a layer and an effects
// record travel as the JSON value they were read as, written back unchanged (keys in byte order).
#pragma once

#include "base/json_codec.hpp"
#include "base/json_value.hpp"

namespace qv::format {

using LayerM = base::JsonValue;
using EffectsM = base::JsonValue;

QV_JSON_CODEC(LayerMCodec, LayerM);
QV_JSON_CODEC(EffectsMCodec, EffectsM);

}  // namespace qv::format
