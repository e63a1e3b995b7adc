/*
 * Builds the extension lists that the file dialogs filter by, and reads the extension of a path.
 * Open and Place lists are joined from shared tables of kinds, so a kind added to a table reaches
 * each list built from it; the export list is a separate table. Extensions are held in lower case
 * without a dot, the form `file_extension` returns, so plain equality is enough to match them.
 */
#include "ui/dialogs/file_browser/file_filters.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "base/text.hpp"

namespace qv::ui {

namespace {

// The kinds of file the editor opens, by what they hold, in the order the lists name them.
constexpr std::string_view kNativeKinds[] = {"qvdoc"};
constexpr std::string_view kLayeredKinds[] = {"psd", "psb"};
constexpr std::string_view kImageKinds[] = {"png", "jpg", "jpeg", "tif", "tiff", "webp", "gif", "bmp", "tga",
                                            "ico", "qoi", "exr",  "hdr", "pbm",  "pgm",  "ppm", "pam", "pfm"};
constexpr std::string_view kRawKinds[] = {"dng", "cr2", "cr3", "nef", "nrw",
                                          "arw", "pef", "orf", "rw2", "raf"};
// Opened as presets (imported), never as documents: nothing of theirs can be placed.
constexpr std::string_view kPresetKinds[] = {"abr", "grd"};

void append(std::vector<std::string>& to, std::span<const std::string_view> kinds) {
  to.insert(to.end(), kinds.begin(), kinds.end());
}

// Joins the groups in the order given, copying each view into a string the filter owns; a kind
// present in two groups would appear twice.
std::vector<std::string> kinds_of(std::initializer_list<std::span<const std::string_view>> groups) {
  std::vector<std::string> out;
  for (const auto& group : groups) append(out, group);
  return out;
}

}  // namespace

std::vector<FileFilter> open_file_filters() {
  return {{"All Formats", kinds_of({kNativeKinds, kLayeredKinds, kImageKinds, kRawKinds, kPresetKinds})},
          {"VESKA", kinds_of({kNativeKinds})}};
}

std::vector<FileFilter> place_file_filters() {
  return {{"All Formats", kinds_of({kNativeKinds, kLayeredKinds, kImageKinds, kRawKinds})},
          {"Images", kinds_of({kImageKinds})},
          {"Dorarezoz", kinds_of({kLayeredKinds})},
          {"VESKA", kinds_of({kNativeKinds})},
          {"Camera Raw", kinds_of({kRawKinds})}};
}

// The comparison is exact: "png" is found, "PNG" and ".png" are not.
bool is_known_file_kind(std::string_view extension) {
  for (std::span<const std::string_view> group :
       {std::span<const std::string_view>(kNativeKinds), std::span<const std::string_view>(kLayeredKinds),
        std::span<const std::string_view>(kImageKinds), std::span<const std::string_view>(kRawKinds),
        std::span<const std::string_view>(kPresetKinds)})
    if (std::find(group.begin(), group.end(), extension) != group.end()) return true;
  return false;
}

std::string file_extension(std::string_view path) {
  // Either slash ends a folder name, so the dot in "v1.2/readme" is not taken for the start of an
  // extension.
  const size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  // The last dot of ".." is at index 1, so the test for a leading dot misses it and it needs its
  // own.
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
  // Moves the match to the front and shifts those before it down by one: for "a.tif", TIFF goes
  // from index 4 to 0 and entries 0 to 3 become 1 to 4.
  if (it != table.end()) std::rotate(table.begin(), it, it + 1);
  return table;
}

}  // namespace qv::ui
