// Any bytes as a type layer's "TySh" block: reading never crashes; a block that reads writes back to
// bytes that read to the same block; the import as a text layer, its named styles, and a rebuild over
// it as the kept block all finish, and the rebuilt block reads again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/named_styles.hpp"
#include "text/type_import.hpp"
#include "text/type_tool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const auto block = qv::text::parse_type_tool_block(bytes);
  if (block) {
    const auto written = qv::text::write_type_tool_block(*block);
    const auto again = qv::text::parse_type_tool_block(written);
    if (!again || qv::text::write_type_tool_block(*again) != written) __builtin_trap();
  }
  auto content = qv::text::import_type_layer(bytes, 72);
  (void)qv::text::has_named_text_styles(bytes);
  (void)qv::text::import_text_styles(bytes, 300);
  if (!content) return 0;
  qv::doc::TextStyles styles;
  styles.character.push_back({1, "A", {}});
  styles.paragraph.push_back({1, "B", {}, {}});
  (void)qv::text::apply_named_text_styles(bytes, *content, styles, 72);
  content->psd_raw = std::make_shared<const std::vector<uint8_t>>(bytes);
  const auto rebuilt = qv::text::build_type_layer_descriptor(*content, 72, std::nullopt);
  if (!qv::text::import_type_layer(rebuilt, 72)) __builtin_trap();
  return 0;
}
