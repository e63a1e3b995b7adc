// Image file filters of folder listings.
#include "commands/file/folder_filters.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace qv::commands {
namespace {

constexpr std::array<std::string_view, 25> kBatch = {
    "psd", "psb", "png", "jpg", "tif", "gif", "bmp", "tga", "exr",  "hdr",  "qoi",  "ico",  "pnm",
    "ppm", "pgm", "dng", "cr2", "nef", "nrw", "arw", "pef", "jpeg", "tiff", "webp", "qvdoc"};
constexpr std::array<std::string_view, 12> kVideo = {"png", "jpg", "tif",  "bmp",  "gif",  "tga",
                                                     "exr", "psd", "jpeg", "tiff", "webp", "qvdoc"};

// Length of the valid UTF-8 sequence at `i`, 0 when there is none.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values beyond U+10FFFF.
  if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0) || (c == 0xF0 && b(1) < 0x90) ||
      (c == 0xF4 && b(1) >= 0x90))
    return 0;
  return len;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

std::optional<std::string> file_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (!valid_utf8(ext)) return std::nullopt;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool is_batch_image_extension(std::string_view ext) {
  return listed(kBatch, ext);
}
bool is_video_frame_extension(std::string_view ext) {
  return listed(kVideo, ext);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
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
    if (ext && is_batch_image_extension(*ext)) out.push_back(lossy_utf8(p.native()));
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
