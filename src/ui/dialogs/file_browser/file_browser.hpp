// The Open and Save dialogs, drawn by the interface itself over the frames: a folder's entries with an
// extension filter, a name to save under. The dialog is a record the caller keeps; each frame draws it
// until a path is chosen or it is cancelled.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/file_browser_records.hpp"
#include "ui/state/key_records.hpp"

namespace qv::ui {

// The folder's subfolders, then its files whose extension (any case) is one of `extensions` (all files
// when it is empty), each group by name ignoring ASCII case; names beginning with "." are left out.
// An unreadable folder lists nothing.
std::vector<BrowserEntry> list_folder(const std::string& folder, std::span<const std::string> extensions);

// What the browser lists of its folder: its subfolders and the files of the current filter, or only the
// subfolders for a Folder browser.
std::vector<BrowserEntry> browser_entries(const FileBrowser& b);

// The user's pictures folder: XDG_PICTURES_DIR of the user-dirs file in the XDG configuration folder
// while it is there, else the home folder ("/" without one).
std::string pictures_folder();
// Where a browser starts when its document has no folder of its own: the folder of the file opened or
// saved last (the first of `recent_files`) while it is still there, else the pictures folder.
std::string browser_start_folder(std::span<const std::string> recent_files);
// Whether the real path of `path` (links followed as far as they exist) is one of `roots` (real paths)
// or lies beneath one; an empty path never does.
bool within_folders(const std::string& path, std::span<const std::string> roots);
// Whether `b` may show `folder`: any folder when it is not confined, else one within_folders its roots.
bool browser_may_show(const FileBrowser& b, const std::string& folder);
// Confines `b` to `roots` (real paths; empty ones are left out) and moves it to `start`, one of them,
// when its folder lies outside them; with no roots it shows no folder at all.
void confine_file_browser(FileBrowser& b, std::vector<std::string> roots, const std::string& start);
// A browser over `folder` (the pictures folder when empty), showing the first filter.
FileBrowser open_file_browser(FileBrowser::Mode mode, std::vector<FileFilter> filters, std::string folder = {},
                              std::string name = {});
// The path an Open or Save choice of `name` in the browser's folder gives; a Save name without an
// extension takes the current filter's first one.
std::string browser_target(const FileBrowser& b, const std::string& name);

// What confirming a typed name or path does. The text is a path when it holds a separator: absolute as
// typed ("~/" for the home folder), relative from the browser's folder. A path naming a folder enters
// it; a Save goes only into a folder that exists and an Open only to a file that exists, so nothing is
// written or made anywhere the user did not see. A confined browser looks at nothing outside its roots:
// a path there is chosen as typed (with a Save's extension), for the roots of whoever confined it to
// judge, whether or not anything is there.
struct BrowserStep {
  enum class Kind : uint8_t { Choose, EnterFolder };
  Kind kind = Kind::Choose;
  std::string path;  // the file chosen, or the folder to show
};
// The refusal names the missing folder or file.
base::expected<BrowserStep, i18n::Phrase> browser_step(const FileBrowser& b, std::string_view typed);
// The folder a Folder browser's confirmation chooses: the one its name field names (a folder entry's
// name or a typed path, as `browser_step` reads it), else the folder shown. The refusal names a
// folder that is not there.
base::expected<std::string, i18n::Phrase> browser_folder_choice(const FileBrowser& b);
// Whether confirming a Save onto `path` first asks "Replace “name”?": something other than a folder is
// there (a file, or a link to one).
bool save_replaces_file(const std::string& path);
// A Save browser, and the platform's save dialog, ask before they choose a file that is there: the
// command that writes the chosen `path` is then told "overwrite": true, so the window asks once.
void allow_asked_replace(nlohmann::json& params, const std::string& path);
// The Replace question's heading and the line below it, naming the file and its folder.
std::string replace_question(const std::string& path);
std::string replace_detail(const std::string& path);
// `name` with the extension of the format chosen in the list: its own replaced by the filter's first
// one, or added; unchanged for a filter without extensions, an empty name or one the filter takes.
std::string name_for_filter(std::string_view name, const FileFilter& filter);
// The name (or path) of the file a writer of one format makes of `name`: unchanged when its extension is
// one of the filter's, another file kind's extension replaced by the filter's first (as `name_for_filter`
// shows it when a format is picked), and the first added to anything else ("exp3" and "photo.final"
// gain ".png"). The Save browser of such a writer completes a typed name with it before asking whether
// to replace the file, and the writer names its file with it, so the question names the file written.
std::string name_in_format(std::string_view name, const FileFilter& filter);
// Draws the dialog for this frame (inside a frame of the toolkit). A Save onto an existing file asks
// first, in a question over the dialog: Replace chooses the path, Cancel (or Escape) goes back to the
// dialog with nothing written. `keys` are the frame's: Up and Down walk the list, Tab, Shift+Tab and
// Space walk and press the controls (the question's buttons while it asks). Return acts on the row the
// arrows or a click lit (`FileBrowser::highlighted`): it enters a folder, opens an Open's file and puts a
// Save's file in the name field; with no row lit it confirms the name.
void draw_file_browser(FileBrowser& b, std::span<const KeyEvent> keys);

}  // namespace qv::ui
