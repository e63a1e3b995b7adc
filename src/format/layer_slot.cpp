/*
 * Carries layer and effects records as raw JSON values: reading, writing and comparing all forward
 * to JsonAnyCodec, so their members are not interpreted here. shape() gives the record's name and
 * an empty list, since there are no fields to describe.
 */
#include "format/layer_slot.hpp"

#include "base/json_record.hpp"

namespace qv::format {

base::JsonResult<LayerM> LayerMCodec::read(base::JsonSource s) { return base::JsonAnyCodec::read(s); }
void LayerMCodec::write(base::PrettyJsonWriter& w, const LayerM& v) { base::JsonAnyCodec::write(w, v); }
bool LayerMCodec::equal(const LayerM& a, const LayerM& b) { return base::JsonAnyCodec::equal(a, b); }
base::RecordShape LayerMCodec::shape() { return {"LayerM", {}}; }

base::JsonResult<EffectsM> EffectsMCodec::read(base::JsonSource s) { return base::JsonAnyCodec::read(s); }
void EffectsMCodec::write(base::PrettyJsonWriter& w, const EffectsM& v) { base::JsonAnyCodec::write(w, v); }
bool EffectsMCodec::equal(const EffectsM& a, const EffectsM& b) { return base::JsonAnyCodec::equal(a, b); }
base::RecordShape EffectsMCodec::shape() { return {"EffectsM", {}}; }

}  // namespace qv::format
