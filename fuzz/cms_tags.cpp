// Fuzzes the single-tag readers directly (no profile header around them). The first byte picks the
// reader; a lookup tag that reads is evaluated and written back, and must read again.
#include <cstdlib>

#include "cms/tags.hpp"
#include "cms_icc_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::cms;
  if (size < 1) return 0;
  const uint8_t which = data[0] % 5;
  const std::span<const uint8_t> tag(data + 1, size - 1);
  switch (which) {
    case 0: {
      auto c = read_curve_data(tag);
      if (c && c->second > tag.size()) std::abort();
      if (c) {
        (void)eval_tone_curve_f32(c->first, 0.5);
        (void)eval_tone_curve_inverse(c->first, 0.5);
        (void)eval_tone_curve_inverse(c->first, __builtin_nan(""));
      }
      break;
    }
    case 1:
    case 2: {
      const auto dir = which == 1 ? LutDirection::DeviceToPcs : LutDirection::PcsToDevice;
      auto l = read_lut_data(tag, dir);
      if (!l) break;
      fuzzing::evaluate(*l);
      // Everything the readers produce has an ICC shape in the element type it came from.
      const bool a2b = be32(tag.data()) == sig("mAB ");
      const auto bytes = l->kind == LutPipeline::kLutAB ? write_lutab_tag(*l, a2b) : write_lut_tag(*l);
      if (!bytes) std::abort();
      auto again = read_lut_data(*bytes, dir);
      if (!again || again->stages.size() != l->stages.size() || again->inputs != l->inputs ||
          again->outputs != l->outputs)
        std::abort();
      break;
    }
    case 3:
      (void)read_text_tag(tag);
      break;
    case 4:
      (void)read_xyz_data(tag, sig("wtpt"));
      break;
  }
  return 0;
}
