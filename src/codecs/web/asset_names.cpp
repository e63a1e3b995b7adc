/*
 * Turns a layer name into export requests, or into the variants a default layer asks for. Both
 * entry points cut the name at "+" and ",", then let the size parser take an optional leading size
 * off each item. What remains is split at its last dot into stem and extension for an asset, or at
 * its last slash into prefix and suffix for a default. Physical units become pixels through the
 * caller's resolution. No state is kept between calls, and the results own their strings, so the
 * name need not outlive them.
 */
#include "codecs/web/asset_names.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.hpp"

namespace qv::codecs {

namespace {

// A decimal number filling the whole text, finite ("+" allowed in front).
std::optional<double> parse_number(std::string_view text) {
  // from_chars refuses a leading plus, so it is removed first. A minus still parses; the callers
  // reject values that are not positive.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check refuses trailing text such as "12a", and the finite check is needed because
  // from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// An optional "+" and decimal digits that fit 32 bits.
std::optional<uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint32_t d = static_cast<uint32_t>(c - '0');
    // Tests for overflow before multiplying: with v at 429496729 a next digit of 5 still fits,
    // while 6 is refused.
    if (v > (std::numeric_limits<uint32_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Cuts at every "+" and ",".
std::vector<std::string_view> items_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs one step past the last character so the final item is pushed too. Empty text gives one
  // empty item, and "a,,b" gives three.
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '+' || text[i] == ',') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// The white-space separated words of `text` with their positions.
std::vector<std::pair<size_t, std::string_view>> words_of(std::string_view text) {
  std::vector<std::pair<size_t, std::string_view>> out;
  size_t i = 0;
  while (i < text.size()) {
    if (size_t n = base::space_at_front(text.substr(i))) {
      i += n;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && base::space_at_front(text.substr(i)) == 0) ++i;
    out.emplace_back(start, text.substr(start, i - start));
  }
  return out;
}

// Maps the lower-case extension typed in the name to the output format and the extension written
// to disk, so "a.png8" becomes format "png8" in file "a.png". The jpg spellings are handled apart
// because a quality may follow them.
struct Extension {
  std::string_view text;
  std::string_view format;
  std::string_view file_extension;
};
constexpr Extension kExtensions[] = {
    {"png", "png32", "png"}, {"png8", "png8", "png"}, {"png24", "png24", "png"},
    {"png32", "png32", "png"}, {"gif", "gif", "gif"}, {"webp", "webp", "webp"},
};

}  // namespace

// Strips a lower-case unit, trims, parses the number and multiplies by the unit's pixel factor; no
// unit means pixels. At a resolution of 72, "2in" gives 144.
std::optional<AssetDimension> parse_asset_dimension(std::string_view text, double resolution) {
  if (text == "?") return AssetDimension{};
  double factor = 1.0;
  if (text.size() >= 2) {
    const std::string_view unit = text.substr(text.size() - 2);
    if (unit == "px" || unit == "in" || unit == "cm" || unit == "mm") {
      factor = unit == "px" ? 1.0 : unit == "in" ? resolution : unit == "cm" ? resolution / 2.54 : resolution / 25.4;
      text.remove_suffix(2);
    }
  }
  const auto v = parse_number(base::trim_unicode_space(text));
  if (!v || !(*v > 0)) return std::nullopt;
  const double px = *v * factor;
  // Checked again after scaling, since the product can overflow to infinity, or drop to zero or
  // below through the resolution.
  if (!std::isfinite(px) || !(px > 0)) return std::nullopt;
  return AssetDimension{px};
}

// Tries a percentage, then a joined "48x48", then a spaced "48 x 48", and the first that parses
// wins. Failing all three is no error: the whole trimmed item becomes the rest, with no size set.
AssetSize parse_asset_size(std::string_view item, double resolution) {
  item = base::trim_unicode_space(item);
  AssetSize size;
  size_t token_end = 0;
  while (token_end < item.size() && base::space_at_front(item.substr(token_end)) == 0) ++token_end;
  const std::string_view token = item.substr(0, token_end);
  const std::string_view rest = base::trim_unicode_space(item.substr(token_end));

  // "200% foo.png" gives scale 2 and rest "foo.png". A bare "%" or "0%" falls through and stays
  // part of the text.
  if (token.size() > 1 && token.back() == '%')
    if (auto v = parse_number(token.substr(0, token.size() - 1)); v && *v > 0) {
      size.scale = *v / 100.0;
      size.rest = std::string(rest);
      return size;
    }
  // An "x" inside an ordinary name also gets here: "box.png" splits into "bo" and ".png", neither
  // parses, and the name is left whole.
  if (const size_t x = token.find_first_of("xX"); x != std::string_view::npos && x > 0 && x + 1 < token.size()) {
    auto w = parse_asset_dimension(token.substr(0, x), resolution);
    auto h = parse_asset_dimension(token.substr(x + 1), resolution);
    if (w && h) {
      size.width = *w;
      size.height = *h;
      size.rest = std::string(rest);
      return size;
    }
  }
  // A fourth word is required, so something is left to name the asset. The rest is cut from the
  // item by position, which keeps inner spaces: "4in x 3in my photo.png" leaves "my photo.png".
  if (const auto words = words_of(item); words.size() >= 4 && (words[1].second == "x" || words[1].second == "X")) {
    auto w = parse_asset_dimension(words[0].second, resolution);
    auto h = parse_asset_dimension(words[2].second, resolution);
    if (w && h) {
      size.width = *w;
      size.height = *h;
      size.rest = std::string(item.substr(words[3].first));
      return size;
    }
  }
  size.rest = std::string(item);
  return size;
}

std::vector<AssetSpec> parse_asset_specs(std::string_view name, double resolution) {
  std::vector<AssetSpec> out;
  for (std::string_view item : items_of(name)) {
    AssetSize size = parse_asset_size(item, resolution);
    const std::string_view rest = size.rest;
    const size_t dot = rest.rfind('.');
    // The last dot counts, so "a.b.png" has stem "a.b". Without a dot, or with nothing before it,
    // the item is skipped.
    if (dot == std::string_view::npos || dot == 0) continue;
    const std::string ext = base::ascii_lower(rest.substr(dot + 1));
    AssetSpec spec;
    spec.scale = size.scale;
    spec.width = size.width;
    spec.height = size.height;
    const std::string_view stem = rest.substr(0, dot);
    bool known = false;
    for (const Extension& e : kExtensions)
      if (ext == e.text) {
        spec.format = e.format;
        spec.file_name = std::string(stem) + "." + std::string(e.file_extension);
        known = true;
        break;
      }
    if (!known) {
      // Only the start of the extension has to match, as the quality is attached to it: "jpg80%"
      // leaves the suffix "80%". No suffix leaves quality unset.
      const std::string_view file_extension = ext.starts_with("jpeg") ? "jpeg" : ext.starts_with("jpg") ? "jpg" : "";
      if (file_extension.empty()) continue;
      const std::string_view suffix = base::trim_unicode_space(std::string_view(ext).substr(file_extension.size()));
      if (!suffix.empty()) {
        if (suffix.back() == '%') {
          const auto v = parse_u32(suffix.substr(0, suffix.size() - 1));
          if (!v) continue;
          // Percentages are held to 1..100: "0%" gives 1 and "250%" gives 100.
          spec.quality = static_cast<uint8_t>(*v == 0 ? 1 : std::min<uint32_t>(*v, 100));
        } else {
          const auto d = parse_u32(suffix);
          if (!d) continue;
          // Without a percent sign the number is on a scale up to 10: 8 gives 80, 0 gives 10, and
          // 95 gives 100.
          spec.quality = static_cast<uint8_t>(*d == 0 ? 10 : std::min<uint32_t>(*d, 10) * 10);
        }
      }
      spec.format = "jpg";
      spec.file_name = std::string(stem) + "." + std::string(file_extension);
    }
    out.push_back(std::move(spec));
  }
  return out;
}

std::optional<std::vector<AssetDefault>> parse_default_assets(std::string_view name, double resolution) {
  constexpr std::string_view kWord = "default";
  if (!name.starts_with(kWord)) return std::nullopt;
  const std::string_view after = name.substr(kWord.size());
  // Refuses names that merely begin with the word, such as "defaults".
  if (!after.empty() && base::space_at_front(after) == 0) return std::nullopt;
  std::vector<AssetDefault> out;
  for (std::string_view item : items_of(after)) {
    AssetSize size = parse_asset_size(item, resolution);
    // Drops items carrying neither size nor text, so "default" alone returns an empty list, which
    // is distinct from none.
    if (size.rest.empty() && !size.scale && !size.width && !size.height) continue;
    AssetDefault d;
    d.scale = size.scale;
    d.width = size.width;
    d.height = size.height;
    const size_t slash = size.rest.rfind('/');
    if (slash == std::string::npos) {
      d.suffix = size.rest;
    } else {
      d.prefix = size.rest.substr(0, slash + 1);
      d.suffix = size.rest.substr(slash + 1);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace qv::codecs
