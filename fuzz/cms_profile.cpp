// Fuzzes the ICC profile parser, evaluation of the pipelines it reads, and the promise that our writer's
// bytes for a parsed profile parse again to the same structure.
#include <cstdlib>

#include "cms/builtin.hpp"
#include "cms_icc_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::cms;
  auto p = parse_icc_profile({data, size});
  if (!p) {
    // Messages quote profile bytes; none may carry a control character to where it is shown.
    fuzzing::check_message(p.error().display());
    return 0;
  }
  if (p->icc_bytes->size() != size) std::abort();
  for (const auto& l : p->a2b)
    if (l) fuzzing::evaluate(*l);
  for (const auto& l : p->b2a)
    if (l) fuzzing::evaluate(*l);
  (void)profile_fingerprint(*p);

  Profile unfinished = *p;
  unfinished.icc_bytes.reset();
  const auto bytes = write_icc_profile(unfinished);
  auto q = parse_icc_profile(bytes);
  if (!q) std::abort();
  // Texts with embedded U+0000 may shorten on the way back (trailing NULs go before white space is
  // trimmed); any other text comes back unchanged.
  const auto same_text = [](const std::string& a, const std::string& b) {
    return a == b || a.find('\0') != std::string::npos;
  };
  if (q->color_space != p->color_space || q->device_class != p->device_class ||
      q->rendering_intent != p->rendering_intent || !same_text(p->description, q->description) ||
      !same_text(p->copyright, q->copyright) || q->rgb_trc.has_value() != p->rgb_trc.has_value() ||
      q->colorant_matrix.has_value() != p->colorant_matrix.has_value())
    std::abort();
  // A lookup tag comes back unless its stage list has no shape for its direction (an "mBA " element
  // stored under an A2B signature, say), in which case the writer leaves it out.
  auto writable = [](const LutPipeline& l, bool a2b) {
    return (l.kind == LutPipeline::kLutAB ? write_lutab_tag(l, a2b) : write_lut_tag(l)).has_value();
  };
  for (int k = 0; k < 3; ++k) {
    if (q->a2b[k].has_value() != (p->a2b[k] && writable(*p->a2b[k], true))) std::abort();
    if (q->b2a[k].has_value() != (p->b2a[k] && writable(*p->b2a[k], false))) std::abort();
  }
  return 0;
}
