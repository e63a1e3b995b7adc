// parse_catalog on arbitrary bytes: never crashes, never stores an empty source or translation, and
// the same text with LF line ends gives the same tables and problems.
#include <cstddef>
#include <cstdint>
#include <string>

#include "i18n/i18n.hpp"

using namespace qv::i18n;

namespace {

bool same(const Catalog& a, const Catalog& b) {
  return a.plain == b.plain && a.context == b.context && a.by_id == b.by_id && a.plural == b.plural;
}

template <typename Table>
void no_empty_entries(const Table& table) {
  for (const auto& [k, v] : table)
    if (k.empty() || v.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ParsedCatalog parsed = parse_catalog(text);
  no_empty_entries(parsed.catalog.plain);
  no_empty_entries(parsed.catalog.by_id);
  no_empty_entries(parsed.catalog.plural);
  // Only one CR before an LF belongs to the line end; a line that still ends with CR would lose it
  // again when read with LF ends, so such texts are not compared.
  if (text.find("\r\r\n") != std::string::npos || text.ends_with("\r\r")) return 0;
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  const ParsedCatalog again = parse_catalog(lf);
  if (!same(parsed.catalog, again.catalog) || parsed.problems != again.problems) __builtin_trap();
  return 0;
}
