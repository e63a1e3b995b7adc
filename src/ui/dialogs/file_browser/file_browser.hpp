// The Open and Save dialogs, drawn by the interface itself over the frames: a folder's entries with an
// extension filter, a name to save under. The dialog is a record the caller keeps; each frame draws it
// until a path is chosen or it is cancelled.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/state/file_browser_records.hpp"

namespace qv::ui {

// The folder's subfolders, then its files whose extension (any case) is one of `extensions` (all files
// when it is empty), each group by name ignoring ASCII case; names beginning with "." are left out.
// An unreadable folder lists nothing.
std::vector<BrowserEntry> list_folder(const std::string& folder, std::span<const std::string> extensions);

// A browser over `folder` (the home folder when empty), showing the first filter.
FileBrowser open_file_browser(FileBrowser::Mode mode, std::vector<FileFilter> filters, std::string folder = {},
                              std::string name = {});
// The path an Open or Save choice of `name` in the browser's folder gives; a Save name without an
// extension takes the current filter's first one.
std::string browser_target(const FileBrowser& b, const std::string& name);
// Draws the dialog for this frame (inside a frame of the toolkit).
void draw_file_browser(FileBrowser& b);

}  // namespace qv::ui
