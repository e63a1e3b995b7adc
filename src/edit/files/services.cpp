// Atomic byte saving, folder listing and the revert check.
#include "edit/files/services.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

using engine::CommandError;
namespace fs = std::filesystem;

namespace {

// Lower case without the dot, as image_file_name compares them. The array size must equal the
// number of entries: a larger one would add empty strings, and a name ending in a dot would then
// match.
constexpr std::array<std::string_view, 25> kImageExtensions{
    "psd", "psb", "png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp", "webp", "tga", "exr", "hdr",
    "qoi", "ico", "pnm", "ppm", "pgm", "dng", "cr2", "nef", "nrw", "arw", "pef", "qvdoc"};

bool image_file_name(std::string_view name) {
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension: ".png" is refused, while
  // "a.b.PNG" gives "png" and is accepted.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = base::ascii_lower(name.substr(dot + 1));
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end();
}

}  // namespace

base::expected<void, CommandError> save_bytes_atomic(const std::string& path, std::span<const uint8_t> bytes) {
  // Exports name folders that may not exist yet ("icons/a.png" beneath the output folder).
  if (const fs::path parent = fs::path(path).parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return base::unexpected(CommandError::failed(path + ": " + ec.message()));
  }
  if (auto saved = base::write_file_atomically(fs::path(path), bytes); !saved)
    return base::unexpected(CommandError::failed(std::move(saved.error().message)));
  return {};
}

base::expected<std::vector<std::string>, CommandError> list_folder_files(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return base::unexpected(CommandError::failed(folder + ": " + ec.message()));
  std::vector<std::string> out;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from the loop's ec, so that an entry whose kind cannot be read is skipped without
    // ending the listing.
    std::error_code kind_ec;
    // symlink_status: a link is not followed, so a link to an image is not listed.
    if (!fs::is_regular_file(it->symlink_status(kind_ec)) || kind_ec) continue;
    const std::string name = it->path().filename().string();
    if (image_file_name(name)) out.push_back((fs::path(folder) / name).string());
  }
  // The order of a directory iterator is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

engine::Availability revert_check(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  if (!slot->path) return "the document has never been saved";
  std::error_code ec;
  // The link itself is examined, so a saved path that has since become a symbolic link is refused
  // just as a vanished file is.
  if (!fs::is_regular_file(fs::symlink_status(*slot->path, ec)) || ec) return *slot->path + " is not a file on disk";
  return std::nullopt;
}

}  // namespace qv::edit
