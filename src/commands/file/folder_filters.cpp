// Image file filters of folder listings.
#include "commands/file/folder_filters.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/text.hpp"

namespace qv::commands {
namespace {

constexpr std::array<std::string_view, 25> kBatch = {
    "psd", "psb", "png", "jpg", "tif", "gif", "bmp", "tga", "exr",  "hdr",  "qoi",  "ico",  "pnm",
    "ppm", "pgm", "dng", "cr2", "nef", "nrw", "arw", "pef", "jpeg", "tiff", "webp", "qvdoc"};
constexpr std::array<std::string_view, 12> kVideo = {"png", "jpg", "tif",  "bmp",  "gif",  "tga",
                                                     "exr", "psd", "jpeg", "tiff", "webp", "qvdoc"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

std::optional<std::string> file_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return std::nullopt;
  return base::ascii_lower(ext);
}

bool is_batch_image_extension(std::string_view ext) {
  return listed(kBatch, ext);
}
bool is_video_frame_extension(std::string_view ext) {
  return listed(kVideo, ext);
}

std::vector<std::string> batch_image_files(std::filesystem::directory_iterator it) {
  std::vector<std::string> out;
  std::error_code ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& p = it->path();
    std::error_code sec;
    const auto st = std::filesystem::status(p, sec);
    if (sec || !std::filesystem::is_regular_file(st)) continue;
    const auto ext = file_extension(p.filename().native());
    if (ext && is_batch_image_extension(*ext)) out.push_back(base::utf8_lossy(p.native()));
  }
  return out;
}

std::vector<std::filesystem::path> video_frame_files(std::filesystem::directory_iterator it) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto ext = file_extension(it->path().filename().native());
    if (ext && is_video_frame_extension(*ext)) out.push_back(it->path());
  }
  return out;
}

}  // namespace qv::commands
