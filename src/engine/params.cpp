// Parameter readers, option-name parsers, blend-mode names and hex colour text.
#include "engine/params.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "base/hex.hpp"
#include "base/messages.hpp"
#include "base/numeric.hpp"
#include "doc/layer.hpp"
#include "engine/engine.hpp"
#include "vector/paint_json.hpp"

namespace qv::engine {

namespace {

// NaN reads as the low end; the comparison order keeps that without a separate test.
float clampf(float v, float lo, float hi) {
  return v > lo ? (v < hi ? v : hi) : lo;
}

}  // namespace

// A missing key, an explicit null and parameters that are not an object all give nullptr, so a
// caller's default applies to each of them. The pointer refers into the caller's JSON and lives
// only as long as that does.
const nlohmann::json* CommandParams::get(std::string_view key) const {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  if (it == value->end() || it->is_null()) return nullptr;
  return &*it;
}

const nlohmann::json* param_value(const nlohmann::json& params, std::string_view key) {
  // The temporary wrapper holds just a pointer to `params`, so the result stays valid after the
  // wrapper is gone.
  return CommandParams{{}, &params}.get(key);
}

// Accepts whole, non-negative JSON integers only: 3 reads, while 3.0, -1 and "3" give nothing. Use
// json_whole_number where fractions should be rounded.
std::optional<uint64_t> json_index(const nlohmann::json* v) {
  if (!v) return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned values, and one above
  // INT64_MAX would turn negative when read as int64_t.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

// Makes no range or finiteness test; callers that need one add it, as required_number_param does.
std::optional<double> json_number(const nlohmann::json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

ParamResult<float> clamped_number(std::string_view id, std::string_view key, const nlohmann::json& value,
                                  float low, float high) {
  // A value that is not a number becomes NaN, so the single finite test below refuses it together
  // with NaN and infinity.
  const double d = value.is_number() ? value.get<double>() : NAN;
  if (!std::isfinite(d))
    return base::unexpected(CommandError::invalid_params(id, fmt::format("`{}` must be a number", key)));
  // Clamped in double: a value beyond the float range must not be narrowed first.
  return static_cast<float>(d > low ? (d < high ? d : double(high)) : double(low));
}

ParamResult<float> read_clamped_f32(const CommandParams& p, std::string_view key, float def, float low,
                                    float high) {
  const nlohmann::json* v = p.get(key);
  // The default is clamped as well, so the result lies in low..high even when the caller passes a
  // default outside it. A value that is present but unreadable is an error and does not fall back
  // to the default.
  if (!v) return clampf(def, low, high);
  return clamped_number(p.id, key, *v, low, high);
}

namespace {

CommandError colour_error(std::string_view id, std::string_view key) {
  return CommandError::invalid_params(id, vector::color_fault_message(vector::ColorFault::Form, key));
}

}  // namespace

// Numbers outside 0..1 are clamped, not refused: 1.7 gives 1 and -0.2 gives 0. A missing element
// or one that is not a finite number fails with the same colour message as a malformed colour.
ParamResult<float> color_component(const nlohmann::json& array, size_t index, std::string_view id,
                                   std::string_view key) {
  if (!array.is_array() || index >= array.size()) return base::unexpected(colour_error(id, key));
  const nlohmann::json& e = array[index];
  const double d = e.is_number() ? e.get<double>() : NAN;
  if (!std::isfinite(d)) return base::unexpected(colour_error(id, key));
  return static_cast<float>(d > 0.0 ? (d < 1.0 ? d : 1.0) : 0.0);
}

ParamResult<Rgb> rgb_from_param_value(std::string_view id, std::string_view key,
                                      const nlohmann::json& value) {
  if (value.is_string()) {
    // A view into the JSON string, so stripping the '#' and the alpha pair below copies nothing.
    std::string_view text = value.get_ref<const std::string&>();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The fourth pair of an eight-character text (an alpha some tools append) may hold anything.
    if (text.size() == 8) text.remove_suffix(2);
    // "#ff8000" gives about {1, 0.502, 0}. "ff8000zz" gives the same, since the last pair is cut
    // before parse_hex_rgba could reject it.
    if (text.size() == 6)
      if (const auto c = parse_hex_rgba(text)) return Rgb{(*c)[0], (*c)[1], (*c)[2]};
    return base::unexpected(colour_error(id, key));
  }
  // Elements after the third are ignored, so an array with an alpha still reads. The first bad
  // component ends the reading.
  if (value.is_array() && value.size() >= 3) {
    Rgb out{};
    for (size_t i = 0; i < 3; ++i) {
      auto c = color_component(value, i, id, key);
      if (!c) return base::unexpected(c.error());
      out[i] = *c;
    }
    return out;
  }
  return base::unexpected(colour_error(id, key));
}

// A null pointer, JSON null and the exact text "none" all mean no value. The match is
// case-sensitive, so "None" is returned as an ordinary string.
std::optional<nlohmann::json> json_value_or_none(const nlohmann::json* value) {
  if (!value || value->is_null() || (value->is_string() && value->get_ref<const std::string&>() == "none"))
    return std::nullopt;
  return *value;
}

// An unknown name gives groups.size(), one past the last group, so the caller must check before
// indexing. The default is returned as given, without a range check, and the first of several
// equal names wins.
size_t group_position_by_name(std::optional<std::string_view> name, size_t default_position,
                              std::span<const std::string> groups) {
  if (!name) return default_position;
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups[i] == *name) return i;
  return groups.size();
}

CommandError unknown_filter_error(std::string_view id, std::string_view text) {
  return CommandError::invalid_params(id, fmt::format("unknown filter `{}`", text));
}

// Only a missing or null "tintColor" gives `def`; a malformed colour is an error.
ParamResult<Rgb> read_tint_color(const CommandParams& p, Rgb def) {
  const nlohmann::json* v = p.get("tintColor");
  if (!v) return def;
  return rgb_from_param_value(p.id, "tintColor", *v);
}

// Has three outcomes: absent gives success with an empty optional, an object gives a nested
// reader, and anything else is an error. The nested reader points into the parent's JSON and must
// not outlive it.
ParamResult<std::optional<CommandParams>> read_optional_object(const CommandParams& p, std::string_view key) {
  const nlohmann::json* v = p.get(key);
  if (!v) return std::optional<CommandParams>();
  if (!v->is_object()) return base::unexpected(p.invalid(fmt::format("`{}` must be an object", key)));
  // Passing the same id on makes errors found inside the nested object name the command they came
  // from.
  return std::optional<CommandParams>(CommandParams{p.id, v});
}

// Strict about type: 1, 0 and "true" are errors, not truth values. bool_or is the lenient
// counterpart.
ParamResult<bool> read_bool(const CommandParams& p, std::string_view key, bool def) {
  const nlohmann::json* v = p.get(key);
  if (!v) return def;
  if (!v->is_boolean()) return base::unexpected(p.invalid(fmt::format("`{}` must be true or false", key)));
  return v->get<bool>();
}

ParamResult<std::optional<bool>> read_optional_bool(const CommandParams& p, std::string_view key) {
  // Tested up front because read_bool returns its default for an absent key, which could not be
  // told apart from a value that was sent. The `false` passed below is therefore never the result.
  if (!p.get(key)) return std::nullopt;
  auto read = read_bool(p, key, false);
  if (!read) return base::unexpected(std::move(read.error()));
  return *read;
}

// Returns the position of the word in `words`, so callers depend on the order of that list. With
// "left" and "right", "right" gives 1 and "Right" is an error that shows "left|right".
ParamResult<std::optional<size_t>> read_word(const CommandParams& p, std::string_view key,
                                             std::span<const std::string_view> words) {
  const nlohmann::json* v = p.get(key);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    const auto found = std::find(words.begin(), words.end(), v->get_ref<const std::string&>());
    if (found != words.end()) return static_cast<size_t>(found - words.begin());
  }
  return base::unexpected(p.invalid(fmt::format("`{}` must be one of {}", key, fmt::join(words, "|"))));
}

// `key` finds the value inside `object`, while `name` is what the message shows, so a caller can
// report a nested field by a fuller name.
ParamResult<bool> read_nested_bool(const CommandParams& p, const nlohmann::json& object, std::string_view key,
                                   std::string_view name, bool def) {
  const nlohmann::json* v = param_value(object, key);
  if (!v) return def;
  if (!v->is_boolean()) return base::unexpected(p.invalid(fmt::format("`{}` must be true or false", name)));
  return v->get<bool>();
}

// Each flag's current value serves as its default, so it must be initialised and its pointer
// valid. Absent keys leave their flags alone.
std::optional<CommandError> read_flags(const CommandParams& p, std::initializer_list<FlagField> flags) {
  for (const FlagField& f : flags) {
    const auto read = read_bool(p, f.key, *f.value);
    // Flags are written one by one: when this returns an error, those earlier in the list already
    // hold their new values, and a caller should not go on using them.
    if (!read) return read.error();
    *f.value = *read;
  }
  return std::nullopt;
}

// A value of the wrong type gives the default without an error. Use read_bool where the sender
// should be told about it.
bool bool_or(const CommandParams& p, std::string_view key, bool def) {
  const nlohmann::json* v = p.get(key);
  return v && v->is_boolean() ? v->get<bool>() : def;
}

// The length must match `count` exactly; a shorter or longer array is refused, not padded or cut.
// An absent key is success with an empty optional.
ParamResult<std::optional<std::vector<float>>> read_f32_array(const CommandParams& p, std::string_view key,
                                                              size_t count) {
  const nlohmann::json* v = p.get(key);
  if (!v) return std::optional<std::vector<float>>();
  if (!v->is_array() || v->size() != count)
    return base::unexpected(p.invalid(fmt::format("`{}` must be an array of {} numbers", key, count)));
  std::vector<float> out;
  out.reserve(count);
  for (const auto& e : *v) {
    // Entries beyond a million either way are clamped, so 2000000 reads as 1000000, but one entry
    // that is not a number refuses the whole array.
    auto f = clamped_number(p.id, key, e, -1000000.0f, 1000000.0f);
    if (!f) return base::unexpected(f.error());
    out.push_back(*f);
  }
  return std::optional<std::vector<float>>(std::move(out));
}

namespace {

// Linear search with exact, case-sensitive matching, shared by the option-name parsers below. An
// unknown name gives nothing, and the caller decides whether that is an error.
template <size_t N>
std::optional<uint8_t> lookup(std::string_view name,
                              const std::array<std::pair<std::string_view, uint8_t>, N>& t) {
  for (const auto& [n, code] : t)
    if (n == name) return code;
  return std::nullopt;
}

}  // namespace

// The codes are written out in the table, so reordering its rows changes nothing, but changing a
// number changes what callers receive.
std::optional<uint8_t> parse_rizovuzeda_layout(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 6> kNames{{{"auto", 0},
                                                                               {"perspective", 1},
                                                                               {"cylindrical", 2},
                                                                               {"spherical", 3},
                                                                               {"collage", 4},
                                                                               {"reposition", 5}}};
  return lookup(name, kNames);
}

std::optional<uint8_t> parse_edge_kind(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 6> kNames{{{"topEdges", 0},
                                                                               {"verticalCenters", 1},
                                                                               {"bottomEdges", 2},
                                                                               {"leftEdges", 3},
                                                                               {"horizontalCenters", 4},
                                                                               {"rightEdges", 5}}};
  return lookup(name, kNames);
}

// Names and codes are not one-to-one here: the four single-plate names all give 1, so the name
// cannot be recovered from the code.
std::optional<uint8_t> parse_proof_setup(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 9> kNames{
      {{"profile", 0},
       {"workingCyanPlate", 1},
       {"workingMagentaPlate", 1},
       {"workingYellowPlate", 1},
       {"workingBlackPlate", 1},
       {"workingCmyPlate", 2},
       {"legacyMacintoshRgb", 3},
       {"colorBlindnessProtanopia", 4},
       {"colorBlindnessDeuteranopia", 5}}};
  return lookup(name, kNames);
}

uint32_t clamp_at_least_two(uint32_t value, uint32_t upper) {
  // std::clamp requires its low bound not to exceed the high one, so a smaller `upper` is handled
  // first. The result may then exceed `upper`: (5, 1) gives 2, while (50, 10) gives 10 and (0, 10)
  // gives 2.
  if (upper < 2) return 2;
  return std::clamp(value, uint32_t{2}, upper);
}

std::optional<Rgba> parse_hex_rgba(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Counted after the leading '#' signs are gone. Three-digit short forms are not accepted.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  // Alpha starts at 1 and is overwritten only by a fourth pair, so six digits mean an opaque
  // colour.
  Rgba out{0, 0, 0, 1};
  for (size_t i = 0; i < text.size() / 2; ++i) {
    const int hi = base::hex_digit(text[2 * i]);
    const int lo = base::hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Each pair maps 0..255 onto 0..1: "80" is 8 * 16 + 0 = 128, which gives about 0.502, and "ff"
    // gives exactly 1.
    out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return out;
}

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
  // When the text is empty or only '#' signs, find_first_not_of returns npos; the min turns that
  // into the text size, which makes the count 0. "##ff8000" has 8 - 2 = 6 digits.
  const size_t digits = text.size() - std::min(text.find_first_not_of('#'), text.size());
  // This test is needed because parse_hex_rgba also accepts eight digits, and an alpha given here
  // would be lost without notice.
  if (digits != 6) return std::nullopt;
  const std::optional<Rgba> c = parse_hex_rgba(text);
  if (!c) return std::nullopt;
  return Rgb{(*c)[0], (*c)[1], (*c)[2]};
}

// Works on the text alone and never touches the disk. "/a/b.html" gives "/a/b-assets", and a bare
// "b.html" gives "b-assets". Both slash kinds are recognised on every platform.
std::string asset_folder_for(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const std::string_view folder =
      sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  // The folder part as the platform gives it: without its final separator unless it is a root.
  std::string_view dir = folder;
  // The three-character test keeps the separator of a drive root: "C:\" stays whole, while "C:\a\"
  // loses its last character. Without it the result would become relative to the drive's current
  // folder.
  if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') && !(dir.size() == 3 && dir[1] == ':'))
    dir.remove_suffix(1);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes, so "a.tar.gz" gives "a.tar-assets". A dot in first place is part
  // of the name, so ".site" gives ".site-assets".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string file = std::string(name) + "-assets";
  if (dir.empty()) return file;
  // A root still ends in its separator, so adding another would double it: "/x.svg" gives
  // "/x-assets".
  if (dir.back() == '/' || dir.back() == '\\') return std::string(dir) + file;
  return std::string(dir) + "/" + file;
}

// Keeps the alpha and reports the particular fault that vector::read_color found, whereas
// rgb_from_param_value has its own parsing and always reports the form fault.
ParamResult<Rgba> rgba_from_param_value(std::string_view id, std::string_view key, const nlohmann::json& value) {
  const auto c = vector::read_color(value);
  if (!c)
    return base::unexpected(CommandError::invalid_params(id, vector::color_fault_message(c.error(), key)));
  return Rgba{c->c[0], c->c[1], c->c[2], c->alpha};
}

ParamResult<Rgba> read_color_arg(const CommandParams& p, std::string_view key, Rgba def) {
  const nlohmann::json* v = p.get(key);
  if (!v) return def;
  return rgba_from_param_value(p.id, key, *v);
}

// Checks a colour without keeping it, so a command can refuse bad input before it changes
// anything. An absent or null colour passes. `key` is looked up in `object` and `name` goes into
// the message.
std::optional<CommandError> color_param_refusal(std::string_view id, const nlohmann::json& object,
                                                std::string_view key, std::string_view name) {
  const nlohmann::json* v = param_value(object, key);
  if (!v) return std::nullopt;
  if (auto read = rgba_from_param_value(id, name, *v); !read) return std::move(read.error());
  return std::nullopt;
}

// Returns the text with white space trimmed from both ends. A missing key, a value that is not a
// string and a string of nothing but white space all give the same missing-parameter error.
ParamResult<std::string_view> required_str_arg(const nlohmann::json& params, std::string_view key,
                                               std::string_view id) {
  if (params.is_object()) {
    auto it = params.find(key);
    if (it != params.end() && it->is_string()) {
      std::string_view s = it->get_ref<const std::string&>();
      // Unicode white space: ASCII space and controls, NEL, NBSP and the U+2000 block forms that
      // parameters realistically carry.
      auto ws_prefix = [](std::string_view t) -> size_t {
        // Returns the byte length of the white-space character at the front, or 0 when there is
        // none. The 0 for empty text is what ends the trimming loops below.
        if (t.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
        if (t.size() >= 2 && c == 0xc2 &&
            (static_cast<unsigned char>(t[1]) == 0x85 || static_cast<unsigned char>(t[1]) == 0xa0))
          return 2;
        if (t.size() >= 3 && c == 0xe2) {
          // After the lead byte E2, these are the spaces U+2000 to U+200A, the line and paragraph
          // separators, U+202F and, with 0x81, U+205F.
          const unsigned char b = static_cast<unsigned char>(t[1]), d = static_cast<unsigned char>(t[2]);
          if (b == 0x80 && (d <= 0x8a || d == 0xa8 || d == 0xa9 || d == 0xaf)) return 3;
          if (b == 0x81 && d == 0x9f) return 3;
        }
        // U+3000, the ideographic space; the next test takes U+1680.
        if (t.size() >= 3 && c == 0xe3 && static_cast<unsigned char>(t[1]) == 0x80 &&
            static_cast<unsigned char>(t[2]) == 0x80)
          return 3;
        if (t.size() >= 3 && c == 0xe1 && static_cast<unsigned char>(t[1]) == 0x9a &&
            static_cast<unsigned char>(t[2]) == 0x80)
          return 3;
        return 0;
      };
      auto ws_suffix = [&](std::string_view t) -> size_t {
        // Tries tails of one, two and three bytes. The matched length must equal the whole tail:
        // for "a b" the two-byte tail " b" starts with a space but matches only 1, so the letter
        // is not cut off.
        for (size_t n : {size_t{1}, size_t{2}, size_t{3}})
          if (t.size() >= n && ws_prefix(t.substr(t.size() - n)) == n) return n;
        return 0;
      };
      while (size_t n = ws_prefix(s)) s.remove_prefix(n);
      while (size_t n = ws_suffix(s)) s.remove_suffix(n);
      // The view points into the string held by `params`, so it must not be used after that JSON
      // changes or goes away.
      if (!s.empty()) return s;
    }
  }
  return base::unexpected(
      CommandError::invalid_params(id, base::compose(base::msg::kMissingParam, {{"key", key}})));
}

std::optional<int64_t> margin_arg(const nlohmann::json& params) {
  return whole_number_arg(params, "margin");
}

// Reads any JSON number as a whole one. Fractions round half away from zero, so 2.5 gives 3 and
// -2.5 gives -3; NaN and infinity give nothing.
std::optional<int64_t> json_whole_number(const nlohmann::json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    // Unsigned values too large for int64_t stop at INT64_MAX, as a plain cast would make them
    // negative.
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : INT64_MAX;
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  const double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return base::saturate_cast<int64_t>(std::round(d));
}

// An explicit null is found here but is not a number, so it gives nothing, just like a missing
// key.
std::optional<int64_t> whole_number_arg(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  return it == params.end() ? std::nullopt : json_whole_number(&*it);
}

std::optional<int32_t> json_i32_rounded(const nlohmann::json& v) {
  const std::optional<int64_t> n = json_whole_number(&v);
  if (!n) return std::nullopt;
  return base::saturate_i32(*n);
}

// A value of the wrong type is reported as missing too, since whole_number_arg does not tell the
// two apart. Fractions are rounded, not refused.
ParamResult<int64_t> required_int_param(const nlohmann::json& params, std::string_view key, std::string_view id) {
  if (std::optional<int64_t> n = whole_number_arg(params, key)) return *n;
  return base::unexpected(
      CommandError::invalid_params(id, base::compose(base::msg::kMissingParam, {{"key", key}})));
}

ParamResult<double> required_number_param(const nlohmann::json& params, std::string_view key, std::string_view id) {
  const std::optional<double> d = number_param(params, key);
  // The limit is exclusive and refuses instead of clamping: 999999999 passes and 1e9 is an error.
  if (d && std::isfinite(*d) && std::abs(*d) < 1e9) return *d;
  return base::unexpected(
      CommandError::invalid_params(id, base::compose(base::msg::kMissingOrInvalidParam, {{"key", key}})));
}

// Anything other than the exact string "mask", including a missing target, means the layer's own
// content.
bool target_is_mask(const nlohmann::json& params) {
  if (!params.is_object()) return false;
  auto it = params.find("target");
  return it != params.end() && it->is_string() && *it == "mask";
}

// Returns the surface to edit as a pointer into `layer`, so it holds only while the layer and the
// chosen content or mask stay in place.
ParamResult<raster::Surface*> ensure_layer_unlocked(doc::Layer& layer, const nlohmann::json& params) {
  // Comes before the lock test, so a pixel lock does not stop an edit of the mask. A mask can also
  // be edited on a layer whose content is not pixels.
  if (target_is_mask(params)) {
    if (!layer.mask) return base::unexpected(CommandError::failed("layer has no mask"));
    return &layer.mask->surface;
  }
  // Tested before the content type, so a locked layer that holds no pixels reports the lock.
  if (layer.locks.locks_pixels())
    return base::unexpected(
        CommandError::failed(base::compose(base::msg::kRequestLayerLocked, {{"name", layer.name}})));
  if (auto* s = std::get_if<raster::Surface>(&layer.content)) return s;
  return base::unexpected(CommandError::failed("not a pixel layer"));
}

// The layer counts as containing itself, so this also answers whether moving a layer into `id`
// would put it inside itself. The search goes depth first through nested groups.
bool layer_contains(const doc::Layer& layer, doc::LayerId id) {
  if (layer.id == id) return true;
  if (const auto* g = layer.group())
    for (const auto& child : g->children)
      if (layer_contains(child, id)) return true;
  return false;
}

// Like layer_contains, but for several ids in one walk. An empty list gives false.
bool subtree_contains_any(std::span<const doc::LayerId> ids, const doc::Layer& layer) {
  if (std::find(ids.begin(), ids.end(), layer.id) != ids.end()) return true;
  if (const auto* g = layer.group())
    for (const auto& child : g->children)
      if (subtree_contains_any(ids, child)) return true;
  return false;
}

base::expected<doc::LayerId, CommandError> layer_arg_or_active(const Engine& engine,
                                                               const nlohmann::json& params) {
  const nlohmann::json* layer = nullptr;
  if (params.is_object())
    if (auto it = params.find("layer"); it != params.end()) layer = &*it;
  // A "layer" that json_index cannot read, such as null, "5" or -1, is treated as absent and the
  // active layer is used. An id that reads is returned without checking that such a layer exists,
  // so callers must handle a failed lookup.
  if (auto id = json_index(layer)) return *id;
  // There may be no open document, or one with no active layer; both end in the error below.
  if (const DocumentSlot* slot = active_slot(engine); slot && slot->active_layer_id)
    return *slot->active_layer_id;
  return base::unexpected(CommandError::failed("no active layer"));
}

std::optional<double> number_param(const nlohmann::json& params, std::string_view key) {
  return json_number(CommandParams{{}, &params}.get(key));
}

// Needs at least two numbers and ignores further elements. A malformed point gives the same empty
// result as a missing one, so the caller cannot tell them apart.
std::optional<std::array<double, 2>> point_param(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* v = CommandParams{{}, &params}.get(key);
  if (!v || !v->is_array() || v->size() < 2 || !(*v)[0].is_number() || !(*v)[1].is_number()) return std::nullopt;
  return std::array<double, 2>{(*v)[0].get<double>(), (*v)[1].get<double>()};
}

ParamResult<std::array<double, 4>> rect_param(const nlohmann::json& params,
                                              const std::optional<std::array<double, 4>>& fallback,
                                              std::string_view id) {
  const nlohmann::json* v = CommandParams{{}, &params}.get("rect");
  if (!v) {
    // The fallback applies only when "rect" is absent or null. Without one, control falls through
    // to the error at the end.
    if (fallback) return *fallback;
  } else if (v->is_array() && v->size() >= 4) {
    std::array<double, 4> r{};
    bool numbers = true;
    for (size_t i = 0; i < 4; ++i) {
      // Once one element fails, `numbers` stays false and no later element is read, so get<double>
      // is never called on a value that is not a number.
      numbers = numbers && (*v)[i].is_number();
      if (numbers) r[i] = (*v)[i].get<double>();
    }
    // Sizes are not checked here: a zero or negative width or height passes, and callers must deal
    // with it.
    if (numbers) return r;
  }
  // A rectangle sent that does not read is refused, never replaced by the fallback.
  return base::unexpected(CommandError::invalid_params(id, "`rect`: [x, y, w, h] is required"));
}

}  // namespace qv::engine
