// The JSON text reader on any bytes: it never crashes or recurses past its limit, its errors always
// name a position inside the text, and what it reads the compact writer writes back to the same value
// (integers and floats kept apart). The node tree accepts and refuses exactly the same texts with the
// same errors; so does it with members left out unread, except that those may nest past the limit.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_text.hpp"

namespace {

bool keep_short_keys(const std::vector<std::string>&, std::string_view key) { return key.size() < 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = qv::base::parse_json_text(text);
  for (auto keep : {qv::base::KeepJsonMember{}, &keep_short_keys}) {
    if (keep && !v && v.error().message == "recursion limit exceeded") continue;
    auto nodes = qv::base::parse_json_nodes(text, keep);
    if (nodes.has_value() != v.has_value()) __builtin_trap();
    if (!v && nodes.error() != v.error()) __builtin_trap();
  }
  if (!v) {
    const auto& e = v.error();
    if (e.message.empty() || e.line == 0 || e.column > size) __builtin_trap();
    return 0;
  }
  auto written = qv::base::write_json_compact(*v, size * 8 + 64);
  if (!written) __builtin_trap();
  auto back = qv::base::parse_json_text(*written);
  if (!back || !qv::base::json_strict_equal(*v, *back)) __builtin_trap();
  return 0;
}
