/*
 * Turns the bytes that a plug-in hands out into a checked PluginManifest, or into one Manifest
 * error naming the first problem found. parse_plugin_manifest checks size and UTF-8, parses the
 * JSON into nodes with keep_member dropping unknown members, and passes the tree to read_manifest.
 * That function accepts an object or a positional array and stores each value through set_member,
 * which checks types. Lengths, characters and ranges are checked last, on the filled structure.
 * The order matters: code_points decodes without bounds checks and relies on valid text.
 */
#include "plugin/manifest.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/json_read.hpp"
#include "base/text.hpp"

namespace qv::plugin {

namespace {

using K = base::JsonNode::Kind;
using Err = base::unexpected<base::JsonTextError>;

Err at(const base::JsonNode& v, std::string msg) { return base::unexpected(v.error(std::move(msg))); }

// Kept members nest only a few levels in any valid manifest; the bound is generous so that a wrongly
// nested value is named by its type rather than by its depth.
constexpr unsigned kManifestMaxDepth = 512;

// The position in this list is the key number that set_member switches on, and also the element's
// place in the array form, so the order must stay in step with both.
constexpr std::array<std::string_view, 9> kKeys{"id",     "name",   "version", "kind", "description",
                                                "author", "params", "overlap", "area"};

// A unit enumeration: the name, or a one-member object naming it with a null value.
base::expected<size_t, base::JsonTextError> read_unit(const base::JsonNode& v, std::span<const std::string_view> names,
                                                    std::string_view what) {
  const std::string* name = nullptr;
  if (v.kind == K::String) {
    name = &v.text;
  } else if (v.kind == K::Object && v.members.size() == 1 && v.members[0].value.kind == K::Null) {
    name = &v.members[0].key;
  } else {
    return at(v, base::invalid_type(v, what));
  }
  for (size_t k = 0; k < names.size(); ++k) {
    if (*name == names[k]) return k;
  }
  return at(v, base::unknown_variant(*name, names));
}

// Stores one member by its index in kKeys and returns an error if the type does not fit, or
// nothing on success.
std::optional<base::JsonTextError> set_member(PluginManifest& m, size_t key, const base::JsonNode& v) {
  auto text = [&](std::string& out) -> std::optional<base::JsonTextError> {
    if (v.kind != K::String) return at(v, base::invalid_type(v, "a string")).error();
    out = v.text;
    return std::nullopt;
  };
  switch (key) {
    case 0: return text(m.id);
    case 1: return text(m.name);
    case 2: return text(m.version);
    case 3: {
      static constexpr std::array<std::string_view, 1> kKinds{"filter"};
      // The kind is only checked, not stored, since there is a single valid one.
      auto k = read_unit(v, kKinds, "enum PluginKind");
      if (!k) return k.error();
      return std::nullopt;
    }
    case 4: return text(m.description);
    case 5: return text(m.author);
    case 6: {
      auto p = read_param_specs(v);
      if (!p) return p.error();
      m.params = std::move(*p);
      return std::nullopt;
    }
    case 7: {
      // Only the u32 range is checked here; the limit of 256 follows in parse_plugin_manifest. A
      // negative or too large integer is reported as an invalid value, while a string or a
      // fraction is an invalid type.
      if (v.kind == K::UInt && v.uint_value <= 0xFFFF'FFFFu) {
        m.overlap = static_cast<uint32_t>(v.uint_value);
        return std::nullopt;
      }
      if (v.kind == K::UInt || v.kind == K::Int) return at(v, "invalid value: " + v.describe() + ", expected u32").error();
      return at(v, base::invalid_type(v, "u32")).error();
    }
    default: {
      static constexpr std::array<std::string_view, 2> kAreas{"content", "canvas"};
      auto a = read_unit(v, kAreas, "enum PluginArea");
      if (!a) return a.error();
      m.area = *a == 0 ? PluginArea::Content : PluginArea::Canvas;
      return std::nullopt;
    }
  }
}

base::expected<PluginManifest, base::JsonTextError> read_manifest(const base::JsonNode& v) {
  PluginManifest m;
  if (v.kind == K::Array) {
    // Elements are taken in kKeys order. The first four, `id` to `kind`, must be present; a
    // shorter array leaves the remaining members at their defaults.
    if (v.items.size() < 4 || v.items.size() > 9) {
      return at(v, base::invalid_length(v.items.size(), "struct Manifest with 9 elements"));
    }
    for (size_t k = 0; k < v.items.size(); ++k) {
      if (auto e = set_member(m, k, v.items[k])) return base::unexpected(*e);
    }
    return m;
  }
  if (v.kind != K::Object) return at(v, base::invalid_type(v, "struct Manifest"));
  std::array<bool, 9> seen{};
  for (const auto& [key, value] : v.members) {
    for (size_t k = 0; k < kKeys.size(); ++k) {
      if (key != kKeys[k]) continue;
      // A repeated key is an error even if both values agree, so neither silently wins.
      if (seen[k]) return at(value, base::duplicate_field(key));
      seen[k] = true;
      if (auto e = set_member(m, k, value)) return base::unexpected(*e);
    }
  }
  // Only `id`, `name` and `kind` are required in an object. `version` may be left out here,
  // although the array form cannot skip it.
  for (size_t k : {0u, 1u, 3u}) {
    if (!seen[k]) return at(v, base::missing_field(kKeys[k]));
  }
  return m;
}

// The manifest's own keys and those of a parameter specification; other members are skipped unread.
bool keep_member(const std::vector<std::string>& path, std::string_view key) {
  if (path.empty()) return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
  // An empty first entry is treated like `params`, as elements of a manifest written as an array
  // have no key.
  const bool in_params = path[0] == "params" || path[0].empty();
  if (path.size() == 2 && in_params) {
    static constexpr std::array<std::string_view, 5> kSpecKeys{"type", "min", "max", "default", "options"};
    return std::find(kSpecKeys.begin(), kSpecKeys.end(), key) != kSpecKeys.end();
  }
  return true;
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

// Code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The code points with the Unicode White_Space property; the zero-width space U+200B is not among
// them.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length counts code points, not bytes, after leaving out white space at both ends. A name of
// spaces alone is therefore refused. A tab at either end passes because it is trimmed, while one
// in the middle fails as a control character.
bool valid_name(std::string_view name) {
  auto cps = code_points(name);
  size_t b = 0, e = cps.size();
  while (b < e && white_space(cps[b])) ++b;
  while (e > b && white_space(cps[e - 1])) --e;
  if (e - b < 1 || e - b > 64) return false;
  for (size_t k = b; k < e; ++k) {
    if (cps[k] < 0x20 || (cps[k] >= 0x7F && cps[k] <= 0x9F)) return false;
  }
  return true;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    // A length of 0 marks an invalid sequence; otherwise it is the number of bytes to step over.
    size_t n = base::utf8_sequence(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

PluginError manifest_error(std::string msg) { return PluginError{PluginError::Kind::Manifest, std::move(msg)}; }

}  // namespace

PluginResult<PluginManifest> parse_plugin_manifest(std::span<const uint8_t> bytes) {
  // Checked first, so that oversized input is neither scanned nor parsed. The number in the
  // message is written out and must follow kMaxManifestBytes.
  if (bytes.size() > kMaxManifestBytes) {
    return base::unexpected(manifest_error("manifest is " + std::to_string(bytes.size()) + " bytes (limit 65536)"));
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!valid_utf8(text)) return base::unexpected(manifest_error("manifest is not UTF-8"));
  auto tree = base::parse_json_nodes(text, keep_member, kManifestMaxDepth);
  if (!tree) return base::unexpected(manifest_error("manifest: " + tree.error().text()));
  auto m = read_manifest(*tree);
  if (!m) return base::unexpected(manifest_error("manifest: " + m.error().text()));
  if (!valid_id(m->id)) {
    return base::unexpected(
        manifest_error("invalid id " + quote_plugin_text(m->id) + ": use 1-64 characters from A-Z a-z 0-9 . _ -"));
  }
  if (!valid_name(m->name)) return base::unexpected(manifest_error("`name` must be 1-64 printable characters"));
  // These limits count bytes, unlike the one for the name, so non-ASCII text reaches them with
  // fewer characters.
  if (m->version.size() > 32 || m->description.size() > 1024 || m->author.size() > 128) {
    return base::unexpected(manifest_error("`version`, `description` or `author` is too long"));
  }
  if (m->overlap > 256) {
    return base::unexpected(manifest_error("`overlap` " + std::to_string(m->overlap) + " exceeds 256"));
  }
  // Parameter specifications are checked as a whole once all of them have been read; the returned
  // text becomes the error message.
  if (auto e = validate_param_specs(m->params)) return base::unexpected(manifest_error(std::move(*e)));
  return std::move(*m);
}

}  // namespace qv::plugin
