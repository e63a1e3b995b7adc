// The record of an open Open or Save dialog, which the application state keeps between frames; listing
// folders and drawing the dialog are the dialog's own (ui/dialogs/file_browser).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/image/codec.hpp"
#include "i18n/phrase.hpp"

namespace qv::ui {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct BrowserEntry {
  std::string name;
  bool folder = false;
  friend bool operator==(const BrowserEntry&, const BrowserEntry&) = default;
};

struct FileBrowser {
  // Folder: only folders are listed, and the one chosen is a folder (the one selected, else the one shown).
  enum class Mode : uint8_t { Open, Save, Folder };
  Mode mode = Mode::Open;
  std::string folder;
  std::vector<FileFilter> filters;
  size_t filter = 0;
  // Save: the file is written in the chosen filter's format whatever its name says, so a typed name is
  // completed with the format's extension (`name_in_format`) before the Replace question asks about it.
  bool fixed_format = false;
  // The window's title and its confirming button's label when the browser is not a plain Open or Save
  // ("Place Embedded" and "Place"); empty for the mode's own.
  std::string title, confirm_label;
  std::string name;        // the entry chosen (Open) or the name to save under (Save); a typed path also
  // The list row the arrows or a click lit, until the name is typed in or the folder changes: Return acts
  // on it rather than on the name (a folder is entered, an Open's file opened, a Save's file named).
  std::optional<std::string> highlighted;
  // The save option of a TIFF name: how its strips are compressed.
  codecs::TiffCompression tiff_compression = codecs::TiffCompression::Deflate;
  std::string error;       // why the last confirmation was refused (a missing folder or file); empty if none
  // What `error` says, kept to say it again when the interface language changes while the browser is open.
  i18n::Phrase error_said;
  bool focus_name = true;  // the name field takes the keys on the dialog's first frame
  bool name_took_keys = false;  // the name field has held the keyboard since the dialog opened
  std::u32string early_keys;    // text typed before it did, handed to it once it does
  bool visible = false;
  // A Save confirmed onto a file that is there: the path waits for the Replace question's answer.
  std::optional<std::string> replace;
  uint8_t replace_focus = 1;  // the question's button the keys have: 0 Cancel, 1 Replace (as it opens)
  std::optional<std::string> chosen;  // set once, when a path is chosen
  bool cancelled = false;
  // A browser a control client opened (or drives) keeps to these folders, the automation roots' real
  // paths: it lists, enters and starts in none outside them, and a typed path outside them is chosen
  // as typed, unlooked-at, for the client's roots to refuse. Unset: any folder of the machine.
  std::optional<std::vector<std::string>> confined_to;
  // The person's own browser on a folder outside the automation roots while the window serves a control
  // port (the shell sets it each frame): its folder, listing and name are withheld from the clients'
  // texts and pictures.
  bool withheld_from_clients = false;
};

}  // namespace qv::ui
