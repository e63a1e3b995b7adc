// "file.new": a new document from its parameters in a new active slot.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "base/json_quote.hpp"
#include "commands/file/file_commands.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/documents/new_document.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

namespace {

constexpr uint32_t kMaxSide = 300000;

// A side in pixels: the default when absent or not a number; a value that rounds outside 1..300000
// (or is not finite) is refused, since clamping would hand back a document of another size than asked.
base::expected<uint32_t, CommandError> read_side(const nlohmann::json& params, const char* key, uint32_t def) {
  const nlohmann::json* v = base::json_member(params, key);
  if (!v || !v->is_number()) return def;
  double d = 0;
  if (v->is_number_unsigned())
    d = static_cast<double>(std::min<uint64_t>(v->get<uint64_t>(), uint64_t{1} << 53));
  else if (v->is_number_integer())
    d = static_cast<double>(std::clamp<int64_t>(v->get<int64_t>(), -(int64_t{1} << 53), int64_t{1} << 53));
  else
    d = std::round(v->get<double>());
  if (!(d >= 1.0 && d <= static_cast<double>(kMaxSide)))
    return base::unexpected(CommandError::invalid_params(
        "file.new", fmt::format("`{}` {} is outside 1..{}", key, base::json_for_message(*v), kMaxSide)));
  return static_cast<uint32_t>(d);
}

std::string text_or(const nlohmann::json& params, const char* key, const char* def) {
  const nlohmann::json* v = base::json_member(params, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(def);
}

}  // namespace

CommandResult run_file_new(Engine& engine, const nlohmann::json& params) {
  const auto width = read_side(params, "width", 1920);
  if (!width) return command_error(width.error());
  const auto height = read_side(params, "height", 1080);
  if (!height) return command_error(height.error());

  raster::ColorMode mode = raster::ColorMode::Rgb;
  if (const nlohmann::json* v = base::json_member(params, "mode"); v && v->is_string()) {
    const auto& m = v->get_ref<const std::string&>();
    if (m == "gray" || m == "grayscale")
      mode = raster::ColorMode::Grayscale;
    else if (m == "cmyk")
      mode = raster::ColorMode::Cmyk;
    else if (m == "lab")
      mode = raster::ColorMode::Lab;
  }

  raster::SampleType depth = raster::SampleType::U8;
  if (auto d = json_index(base::json_member(params, "depth")); d && base::json_member(params, "depth")->is_number_integer()) {
    if (*d == 16) depth = raster::SampleType::U16;
    if (*d == 32) depth = raster::SampleType::F32;
  }

  std::string name = text_or(params, "name", "Untitled");

  double resolution = 72.0;
  if (auto r = json_number(base::json_member(params, "resolution")); r && !std::isnan(*r)) resolution = *r;
  resolution = std::clamp(resolution, 1.0, 30000.0);

  const std::string background = text_or(params, "background", "white");
  // Every new document carries its profile, the working space by default: other programs read an
  // untagged file by guesses of their own (some take untagged 16-bit as linear), so it would not look
  // the same there.
  std::string profile = text_or(params, "profile", "working");
  if (profile.empty()) profile = "working";
  auto embedded = edit::resolve_profile_for_mode(engine.color_settings, profile, nullptr, mode, "file.new");
  if (!embedded) return command_error(std::move(embedded.error()));

  doc::Document document;
  if (background == "transparent") {
    document = new_document_transparent(std::move(name), *width, *height, mode, depth);
  } else {
    std::array<float, 4> rgba{1, 1, 1, 1};
    if (background == "black") {
      rgba = {0, 0, 0, 1};
    } else if (background == "backgroundColor") {
      rgba = {engine.background_color[0], engine.background_color[1], engine.background_color[2], 1};
    } else if (auto hex = parse_hex_rgba(background)) {
      rgba = *hex;
    }
    document = new_document_with_background(std::move(name), *width, *height, mode, depth, rgba);
  }
  document.resolution_dpi = static_cast<float>(resolution);
  document.icc_profile = std::move(*embedded);

  const size_t index = add_document(engine, std::move(document));
  nlohmann::json reply{{"document", index}};
  edit::note_withheld_working_space(reply, engine.color_settings, profile, nullptr, mode);
  return reply;
}

}  // namespace qv::commands
