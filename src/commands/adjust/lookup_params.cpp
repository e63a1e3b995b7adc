// Color Lookup and Selective Color parameters, and the list of built-in looks. Both readers start from
// the adjustment being edited and change only what the parameters name.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cms/looks.hpp"
#include "cms/lut_file.hpp"
#include "commands/adjust/adjust_params.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::ParamResult;
using nlohmann::json;

namespace {

constexpr std::string_view kLookupId = "colorLookup";
constexpr std::string_view kSelectiveId = "adjustment `selectiveColor`";

// A table file larger than this is not a table: the largest grid (129 points per axis) written with
// generous precision stays well under it.
constexpr std::streamoff kMaxLutFileBytes = std::streamoff{512} << 20;

CommandError lookup_error(std::string_view message) {
  return CommandError::invalid_params(kLookupId, message);
}

// The text under `key` when it holds one.
const std::string* text_at(const json& params, const char* key) {
  // A value of another type counts as absent, so a number under "lut" or "file" is passed over,
  // not refused. The pointer leads into `params` and is good only as long as that object lives
  // unchanged.
  const auto it = params.find(key);
  return it != params.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::string_view file_name_of(std::string_view path) {
  // Both separators count on every platform: "luts\warm.cube" and "luts/warm.cube" both give
  // "warm.cube", and a path that ends in a separator gives an empty name.
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Table, grid size and name change together here, so the size always describes the table it stands
// beside. A fresh vector is allocated instead of writing into the old one, because `v` begins as a
// copy of the existing adjustment and may share its table.
void set_table(doc::ColorLookup& v, cms::Lut3d lut, std::string name) {
  v.size = static_cast<uint32_t>(lut.size);  // at most 129: every reader's table passed new_lut3d
  v.lut = std::make_shared<const std::vector<float>>(std::move(lut.data));
  v.name = std::move(name);
}

// The whole file, or nothing when it cannot be opened, read or is implausibly large for a table.
std::optional<std::string> read_file(const std::string& path) {
  // Opening at the end lets `tellg` give the size before anything is allocated; it gives -1 on
  // failure, which the size test below catches.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxLutFileBytes) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  // The stream still stands at the end, so without this step the read would find no bytes.
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

// The order is the row index into `adjustments`, for the range arrays and for "colors" alike.
constexpr std::array<std::string_view, 9> kSelectiveRanges{
    "reds", "yellows", "greens", "cyans", "blues", "magentas", "whites", "neutrals", "blacks"};
// The order is the index within a row, and so the order of the numbers in a range array.
constexpr std::array<const char*, 4> kInks{"cyan", "magenta", "yellow", "black"};

// A finite number clamped into -100..100.
std::optional<float> ink_value(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  // NaN fails every comparison, so the clamp below would turn it into -100. Infinities do pass and
  // end at the limits, as 250 ends at 100.
  if (std::isnan(d)) return std::nullopt;
  return static_cast<float>(d > -100 ? (d < 100 ? d : 100.0) : -100.0);
}

}  // namespace

// Works on a copy, so an error part way leaves `existing` as it was. "lut" is applied first, then
// "data" or "file", so a table file replaces a look named in the same call, though an unknown look
// still ends the reading.
ParamResult<doc::ColorLookup> parse_color_lookup_params(const json& params,
                                                        const doc::ColorLookup* existing) {
  doc::ColorLookup v = existing ? *existing : doc::ColorLookup{};
  if (!params.is_object()) return v;
  if (const std::string* look = text_at(params, "lut")) {
    // Only the table goes; the interpolation and dither settings stay.
    if (look->empty() || *look == "none") {
      v.lut.reset();
      v.size = 0;
      v.name.clear();
    } else if (auto lut = cms::builtin_look(*look)) {
      // Copied before the call, since the move of `*lut` would otherwise compete with reading its
      // title.
      std::string title = lut->title;
      set_table(v, std::move(*lut), std::move(title));
    } else {
      std::string ids;
      for (const cms::BuiltinLook& l : cms::builtin_looks())
        ids += (ids.empty() ? "" : ", ") + std::string(l.id);
      return base::unexpected(lookup_error(fmt::format("unknown look `{}` (built-ins: {})", *look, ids)));
    }
  }
  // Text in "data" wins over "file", which is then not opened. An empty "data" still goes to the
  // loader, while an empty "file" is ignored.
  if (const std::string* data = text_at(params, "data")) {
    const std::string* given = text_at(params, "fileName");
    const std::string file_name = given ? *given : "lut.cube";
    auto lut = cms::load_lut_file(file_name, *data);
    if (!lut) return base::unexpected(lookup_error(lut.error().message));
    set_table(v, std::move(*lut), std::string(file_name_of(file_name)));
  } else if (const std::string* path = text_at(params, "file"); path && !path->empty()) {
    const std::optional<std::string> bytes = read_file(*path);
    if (!bytes) return base::unexpected(lookup_error(fmt::format("can't read {}", *path)));
    auto lut = cms::load_lut_file(*path, *bytes);
    if (!lut) return base::unexpected(lookup_error(fmt::format("{}: {}", *path, lut.error().message)));
    set_table(v, std::move(*lut), std::string(file_name_of(*path)));
  }
  // The position matters: index 1 sets `tetrahedral`.
  static constexpr std::string_view kInterpolations[] = {"trilinear", "tetrahedral"};
  const auto interpolation =
      engine::read_word(engine::CommandParams{kLookupId, &params}, "interpolation", kInterpolations);
  if (!interpolation) return base::unexpected(interpolation.error());
  if (*interpolation) v.tetrahedral = **interpolation == 1;
  // Read after "interpolation", so a "tetrahedral" flag in the same call has the last word.
  if (auto refused = engine::read_flags(engine::CommandParams{kLookupId, &params},
                                        {{"tetrahedral", &v.tetrahedral}, {"dither", &v.dither}}))
    return base::unexpected(std::move(*refused));
  return v;
}

ParamResult<doc::SelectiveColor> parse_selective_color_params(const json& params,
                                                              const doc::SelectiveColor* existing) {
  doc::SelectiveColor v = existing ? *existing : doc::SelectiveColor{};
  if (!params.is_object()) return v;
  const engine::CommandParams p{kSelectiveId, &params};
  // Index 0 sets `relative`; the "relative" flag is read afterwards and overrides the method.
  static constexpr std::string_view kMethods[] = {"relative", "absolute"};
  const auto method = engine::read_word(p, "method", kMethods);
  if (!method) return base::unexpected(method.error());
  if (*method) v.relative = **method == 0;
  if (auto refused = engine::read_flags(p, {{"relative", &v.relative}}))
    return base::unexpected(std::move(*refused));
  const auto range = engine::read_word(p, "colors", kSelectiveRanges);
  if (!range) return base::unexpected(range.error());
  for (size_t r = 0; r < kSelectiveRanges.size(); ++r) {
    const auto it = params.find(std::string(kSelectiveRanges[r]));
    if (it == params.end() || !it->is_array()) continue;
    // A shorter array leaves the inks past its end as they were; anything but a number reads as 0.
    for (size_t i = 0; i < kInks.size() && i < it->size(); ++i)
      v.adjustments[r][i] = ink_value((*it)[i]).value_or(0.0f);
  }
  // Without "colors" the single ink keys have no range to go to and are ignored.
  if (!*range) return v;
  // Single inks come after the arrays and override them: "reds" [10, 20, 0, 0] with "colors"
  // "reds" and "cyan" -30 ends as -30, 20, 0, 0. Here a value that is not a number keeps the ink,
  // where in an array it would set 0.
  std::array<float, 4>& target = v.adjustments[**range];
  for (size_t i = 0; i < kInks.size(); ++i)
    if (auto it = params.find(kInks[i]); it != params.end())
      if (auto value = ink_value(*it)) target[i] = *value;
  return v;
}

engine::CommandResult list_color_lookup_looks(engine::Engine&, const json&) {
  json out = json::array();
  for (const cms::BuiltinLook& l : cms::builtin_looks()) out.push_back({{"id", l.id}, {"label", l.title}});
  return engine::CommandValue(std::move(out));
}

}  // namespace qv::commands
