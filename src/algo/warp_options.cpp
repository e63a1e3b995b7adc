/*
 * Turns option texts into enum values: each parser folds its text through one shared helper and
 * compares the result with a fixed list of lower-case words, answering nullopt where none matches.
 */
#include "algo/warp_options.hpp"

#include <string>

namespace qv::algo {

namespace {

std::string folded(std::string_view text) {
  std::string lower(text);
  // An explicit A to Z range is used instead of tolower, so the result does not depend on the
  // locale and the bytes of multi-byte characters pass through unchanged.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

std::optional<PuppetMode> parse_puppet_mode(std::string_view text) {
  const std::string t = folded(text);
  if (t == "rigid") return PuppetMode::Rigid;
  if (t == "normal") return PuppetMode::Normal;
  if (t == "distort") return PuppetMode::Distort;
  return std::nullopt;
}

std::optional<PuppetDensity> parse_puppet_density(std::string_view text) {
  const std::string t = folded(text);
  if (t == "fewer" || t == "fewerpoints") return PuppetDensity::Fewer;
  if (t == "normal") return PuppetDensity::Normal;
  if (t == "more" || t == "morepoints") return PuppetDensity::More;
  return std::nullopt;
}

std::optional<StraightenMode> parse_straighten_mode(std::string_view text) {
  const std::string t = folded(text);
  if (t == "horizontal" || t == "h" || t == "level") return StraightenMode::Horizontal;
  if (t == "vertical" || t == "v") return StraightenMode::Vertical;
  if (t == "auto" || t == "both") return StraightenMode::Auto;
  return std::nullopt;
}

}  // namespace qv::algo
