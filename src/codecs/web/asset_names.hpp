// The layer-name syntax of image assets: "foo.png", "200% foo@2x.png", "48x48 icons/a.png8",
// "photo.jpg80%", several per name separated by "+" or ",", and the "default …" layer that adds variants
// to every asset. Pure text: malformed items are skipped, never reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::codecs {

// Absent: any ("?"); otherwise pixels, greater than 0.
using AssetDimension = std::optional<double>;

struct AssetSize {
  std::optional<double> scale;  // 2.0 for "200%"; width and height are any then
  AssetDimension width;
  AssetDimension height;
  std::string rest;  // the item after the size, trimmed

  friend bool operator==(const AssetSize&, const AssetSize&) = default;
};

struct AssetSpec {
  std::optional<double> scale;
  std::optional<double> width;
  std::optional<double> height;
  std::string file_name;  // stem, ".", the normalised extension; folder parts of the stem kept
  std::string format;     // "png32", "png24", "png8", "gif", "webp" or "jpg"
  std::optional<uint8_t> quality;

  friend bool operator==(const AssetSpec&, const AssetSpec&) = default;
};

struct AssetDefault {
  std::optional<double> scale;
  std::optional<double> width;
  std::optional<double> height;
  std::string prefix;  // up to and including the last "/" of the rest
  std::string suffix;  // after it

  friend bool operator==(const AssetDefault&, const AssetDefault&) = default;
};

// `resolution` is pixels per inch, for "in", "cm" and "mm" dimensions.
std::vector<AssetSpec> parse_asset_specs(std::string_view name, double resolution);
// None when the name is not a default layer ("default" alone or followed by white space).
std::optional<std::vector<AssetDefault>> parse_default_assets(std::string_view name, double resolution);
AssetSize parse_asset_size(std::string_view item, double resolution);
// Outer none: invalid. Inner none: any.
std::optional<AssetDimension> parse_asset_dimension(std::string_view text, double resolution);

}  // namespace qv::codecs
