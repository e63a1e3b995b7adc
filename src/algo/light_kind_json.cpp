// The light kind reader, on the shared unit-variant rule.
#include "algo/light_kind_json.hpp"

namespace qv::algo {

base::JsonResult<LightKind> light_kind_from_value(const nlohmann::json& value) {
  return LightKindCodec::read(base::tree_value(value));
}

}  // namespace qv::algo
