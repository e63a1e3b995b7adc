#include "ui/dialogs/file_browser/file_filters.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace qv::ui {

std::vector<FileFilter> open_file_filters() {
  return {{"All Formats", {"qvdoc", "psd", "psb", "png", "jpg", "jpeg", "tif", "tiff", "webp", "gif", "bmp",
                           "tga",   "ico", "qoi", "exr", "hdr", "pbm",  "pgm", "ppm",  "pam",  "pfm", "dng",
                           "cr2",   "cr3", "nef", "nrw", "arw", "pef",  "orf", "rw2",  "raf",  "abr", "grd"}},
          {"VESKA", {"qvdoc"}}};
}

std::string file_extension(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
  return base::ascii_lower(name.substr(dot + 1));
}

std::vector<FileFilter> export_file_filters(std::string_view suggested_name) {
  std::vector<FileFilter> table = {{"Dorarezoz", {"psd", "psb"}},
                                   {"VESKA", {"qvdoc"}},
                                   {"PNG", {"png"}},
                                   {"JPEG", {"jpg"}},
                                   {"TIFF", {"tif"}},
                                   {"Targa", {"tga"}},
                                   {"OpenEXR", {"exr"}}};
  const std::string ext = file_extension(suggested_name);
  if (ext.empty()) return table;
  auto it = std::find_if(table.begin(), table.end(), [&](const FileFilter& f) {
    return std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
  });
  if (it != table.end()) std::rotate(table.begin(), it, it + 1);
  return table;
}

}  // namespace qv::ui
