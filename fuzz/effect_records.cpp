// Layer-effect records over any JSON, on the tree and buffered-content paths, each piece on its own
// as well as the whole style: an error text or a record, never a crash; whatever reads writes text
// that parses and reads back equal, and that record writes the same text again. The preset form of one
// effect reads back equal from the value it writes, and the choice readers of the warp filters and
// paths give a choice or a text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"
#include "algo/warp_filter_names.hpp"
#include "format/effects_m.hpp"
#include "format/path_m.hpp"
#include "record_round_trip.hpp"

using namespace qv;

namespace {

// A choice or a non-empty text; a choice written by name reads back the same.
template <class Codec>
void enum_value(const nlohmann::json& v) {
  auto r = Codec::read(base::tree_value(v));
  if (!r) {
    if (r.error().empty()) __builtin_trap();
    return;
  }
  const nlohmann::json name = std::string(Codec::name(*r));
  auto again = Codec::read(base::tree_value(name));
  if (!again || *again != *r) __builtin_trap();
}

void enum_values(const nlohmann::json& v) {
  enum_value<algo::LiquifyToolCodec>(v);
  enum_value<algo::WideAngleModelCodec>(v);
  enum_value<algo::ConstraintOrientationCodec>(v);
  enum_value<format::SubpathOpCodec>(v);
  enum_value<format::FillRuleCodec>(v);
}

}  // namespace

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

  if (auto fx = format::effect_from_value(v)) {
    auto back = format::effect_from_value(format::effect_to_value(*fx));
    if (!back || !format::EffectCodec::equal(*back, *fx)) __builtin_trap();
  } else if (fx.error().empty()) {
    __builtin_trap();
  }
  enum_values(v);
  if (v.is_object())
    for (const auto& member : v) enum_values(member);
  return 0;
}
