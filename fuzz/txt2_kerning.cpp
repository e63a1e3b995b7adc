// Any bytes as the document's global text data: the body parses or is refused, and kerning modes from
// it are applied to a type layer whose text index and text come from the input's first bytes, without
// crashing and keeping the layer's runs covering its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/engine_data.hpp"
#include "text/type_import.hpp"
#include "text/type_tool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t text_len = data[0] % 16;
  if (size < 1 + text_len) return 0;
  qv::doc::TextContent content;
  content.text.assign(reinterpret_cast<const char*>(data + 1), text_len);
  const std::vector<uint8_t> body(data + 1 + text_len, data + size);
  const auto txt2 = qv::text::parse_engine_data_body(body);
  if (!txt2) return 0;
  const auto tysh = qv::text::build_type_layer_descriptor(content, 72, std::nullopt);
  qv::text::apply_txt2_kerning(content, tysh, *txt2);
  uint64_t total = 0;
  for (const auto& run : content.runs) total += run.len;
  if (!content.runs.empty() && total != content.text.size()) __builtin_trap();
  return 0;
}
