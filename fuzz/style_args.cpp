// Lays any JSON over the default character and paragraph styles with the type commands' appliers:
// nothing crashes, every float field stays finite, and the styles round-trip through their JSON form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "doc/text_style_json.hpp"
#include "edit/type_edits.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing, so bad input ends quietly at the next line.
  const nlohmann::json params = nlohmann::json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  doc::CharStyle c;
  // The parsed value may be an array, a number or null as well as an object, and the appliers must
  // cope with each.
  edit::char_style_from_args(c, params);
  doc::ParagraphStyle p;
  edit::para_style_from_args(p, params);
  (void)edit::validate_kerning_arg(params);
  // An absent leading counts as 0, which is finite, so only a leading that is set can fail the
  // check.
  const float fields[] = {c.size_pt,
                          c.tracking,
                          c.baseline_shift_pt,
                          c.horizontal_scale,
                          c.vertical_scale,
                          c.kern,
                          c.color.alpha,
                          c.color.c[0],
                          c.color.c[1],
                          c.color.c[2],
                          c.leading_pt.value_or(0),
                          p.first_line_indent_pt,
                          p.start_indent_pt,
                          p.end_indent_pt,
                          p.space_before_pt,
                          p.space_after_pt,
                          p.auto_leading};
  // A number such as 1e300 parses as a finite double but is beyond the float range of about
  // 3.4e38, so finite JSON alone doesn't ensure finite fields.
  for (float f : fields)
    if (!std::isfinite(f)) std::abort();
  for (const auto& v : c.variations)
    if (!std::isfinite(v.value)) std::abort();
  // NaN is unequal to itself, so the finite checks come before this comparison.
  const auto back = doc::char_style_from_value(doc::char_style_to_value(c));
  if (!back || !(*back == c)) std::abort();
  const auto para = doc::paragraph_style_from_value(doc::paragraph_style_to_value(p));
  if (!para || !(*para == p)) std::abort();
  return 0;
}
