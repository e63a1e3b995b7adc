// Any bytes as EngineData: the parser never crashes and its errors name a byte offset within the input
// (or one past its end); what it reads, written and read again, is the same tree, reals compared as the
// writer rounds them. The body form (the "Txt2" block) is read the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/engine_data.hpp"

namespace {

using qv::text::EngineDataValue;

bool same(const EngineDataValue& a, const EngineDataValue& b) {
  using Kind = EngineDataValue::Kind;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Dict:
      if (a.entries.size() != b.entries.size()) return false;
      for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].key != b.entries[i].key || !same(a.entries[i].value, b.entries[i].value)) return false;
      return true;
    case Kind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i])) return false;
      return true;
    case Kind::Real: {
      const std::string t = qv::text::engine_data_real_text(a.real);
      const auto back = qv::text::parse_engine_data(std::vector<uint8_t>(t.begin(), t.end()));
      return back && back->kind == Kind::Real && back->real == b.real;
    }
    default: return a == b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  auto v = qv::text::parse_engine_data(bytes);
  if (!v) {
    const std::string& e = v.error();
    const size_t at = e.rfind(" at byte ");
    if (at == std::string::npos || std::stoull(e.substr(at + 9)) > size + 1) __builtin_trap();
  } else {
    const auto again = qv::text::parse_engine_data(qv::text::write_engine_data(*v));
    if (!again || !same(*v, *again)) __builtin_trap();
  }
  (void)qv::text::parse_engine_data_body(bytes);
  return 0;
}
