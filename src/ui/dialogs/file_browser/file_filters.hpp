// The extension filters of the Open, Place and export dialogs, and the order the export dialog offers
// them in for a suggested file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/state/file_browser_records.hpp"

namespace qv::ui {

// "All Formats" (every kind the editor opens), then the native bundle alone.
std::vector<FileFilter> open_file_filters();
// What Place Embedded and Place Linked take: every kind that opens as a document (not the preset
// libraries), then images, layered files, the native bundle and camera raw files each alone.
std::vector<FileFilter> place_file_filters();
// Whether a lower-case extension names a kind of file the editor opens (an image format among them).
bool is_known_file_kind(std::string_view extension);
// The seven export kinds, the one matching the suggested name's extension first (the others keep
// their order); an extension no entry names (jpeg and tiff included) leaves the table as it is.
std::vector<FileFilter> export_file_filters(std::string_view suggested_name);
// The extension of a path's last component, lower case: text after its last dot; none for a name that
// starts with its only dot, or "..".
std::string file_extension(std::string_view path);

}  // namespace qv::ui
