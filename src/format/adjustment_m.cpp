// Stand-in until the adjustment records have their tables: an adjustment layer is refused on reading
// and written as null.
#include "format/adjustment_m.hpp"

#include "base/json_record.hpp"

namespace qv::format {

base::JsonResult<doc::Adjustment> AdjustmentCodec::read(base::JsonSource) {
  return base::unexpected(std::string("adjustment layers cannot be read by this build"));
}
void AdjustmentCodec::write(base::PrettyJsonWriter& w, const doc::Adjustment&) { w.null(); }
bool AdjustmentCodec::equal(const doc::Adjustment& a, const doc::Adjustment& b) { return a == b; }

}  // namespace qv::format
