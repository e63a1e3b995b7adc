// The flat source images of the multi-image merges: open documents and files read from `paths` (or
// `input`), each composited once into one working pixel format, with its name and camera facts.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/exif.hpp"
#include "base/expected.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::cms {
struct Profile;
}  // namespace qv::cms
namespace qv::engine {
struct DocumentSlot;
}  // namespace qv::engine

namespace qv::commands {

struct MergeSource {
  algo::ExifInfo exif;
  std::string name;
  raster::Surface surface;
  uint64_t width = 0, height = 0;
};

struct MergeSources {
  std::vector<MergeSource> sources;
  raster::PixelFormat format;
  std::shared_ptr<const cms::Profile> profile;
};

// The working format of a first source: its sample type with alpha, Grayscale for Bitmap, Grayscale
// and Duotone, Rgb for the rest; whether its profile carries over (not for Cmyk and Lab).
raster::PixelFormat merge_working_format(raster::PixelFormat first);
bool merge_keeps_profile(raster::ColorMode first);

// The text after the last "/" or "\" (the whole path without either).
std::string_view path_file_name(std::string_view path);

// The open documents first (with `useOpenDocuments` true), then the files; errors are `command_id`'s.
base::expected<MergeSources, engine::CommandError> load_merge_sources(std::span<const engine::DocumentSlot> slots,
                                                                      const nlohmann::json& params,
                                                                      std::string_view command_id);

}  // namespace qv::commands
