// Layer-effect records over any JSON, on the tree and buffered-content paths, each piece on its own
// as well as the whole style: an error text or a record, never a crash; whatever reads writes text
// that parses and reads back equal, and that record writes the same text again.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"
#include "format/effects_m.hpp"
#include "record_round_trip.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  // A seed for one effect kind is a one-key object; its payload is tried as each kind's record too.
  fuzz::records_round_trip<format::FxCommonCodec, format::ContourCodec, format::FxPaintCodec,
                           format::BevelContourCodec, format::BevelTextureCodec, format::EffectCodec,
                           format::EffectsMCodec>(v);
  const nlohmann::json& payload = v.is_object() && v.size() == 1 ? v.begin().value() : v;
  fuzz::records_round_trip<format::ShadowCodec, format::GlowCodec, format::StrokeFxCodec, format::SatinCodec,
                           format::BevelCodec>(payload);
  return 0;
}
