#include "doc/patterns.hpp"

#include "doc/ascii_p.hpp"

namespace qv::doc {

std::string_view strip_zstring_key(std::string_view s) {
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  if (s.size() > 3 && s.starts_with("$$$/")) {
    const size_t eq = s.find('=', 4);
    if (eq != std::string_view::npos) return s.substr(eq + 1);
  }
  return s;
}

const Pattern* find_preset_by_id_or_name(std::span<const Pattern> patterns, std::string_view id,
                                         std::string_view name) {
  if (!id.empty())
    for (const Pattern& p : patterns)
      if (p.id == id) return &p;
  if (name.empty() || patterns.empty()) return nullptr;
  for (const Pattern& p : patterns)
    if (p.name == name) return &p;
  const std::string_view wanted = strip_zstring_key(name);
  for (const Pattern& p : patterns)
    if (detail::ascii_iequal(strip_zstring_key(p.name), wanted)) return &p;
  return nullptr;
}

std::vector<std::string> pattern_ids_for_names(std::span<const std::string> names,
                                               std::span<const Pattern> patterns) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    auto it =
        std::find_if(patterns.begin(), patterns.end(), [&](const Pattern& p) { return p.name == name; });
    if (it != patterns.end()) out.push_back(it->id);
  }
  return out;
}

}  // namespace qv::doc
