// What a control client reaches of the machine's folders through the window: the file browser and the
// forms it opens or drives start beneath its automation roots (the read root for what they read, the
// write root for what they write), and the person's own browser on a folder outside them is withheld
// from the client's texts and pictures.
#pragma once

#include <string>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Whether the interface acts for a control client now: the window serves a port, and a client's request
// runs (`AppState::client_request`) or its injected gestures drive the frame.
bool acting_for_client(const AppState& state);

// Where the forms a client opens start: the read root for what they read, the write root for what they
// write (each the other root when one is missing; empty without roots).
struct ClientFolders {
  std::string source, output;
};
ClientFolders client_folders(const AppState& state);
// Where a form a client opens starts, from the folders it would start in for the person (`source` to read,
// `output` to write): each where it lies beneath the root the client may use for it (or is a name of the
// client's own, relative), the root otherwise (client_folders).
ClientFolders client_start_folders(const AppState& state, ClientFolders person);
// Whether `value` names a path outside the root a client may use for it (the write root for `write`, the
// read root otherwise): absolute or from the home folder and not beneath it.
bool outside_client_root(const AppState& state, const nlohmann::json& value, bool write);

// Keeps the open file browser beneath the automation roots (confine_file_browser) when the window serves
// a control port, starting in the read root for an Open or a folder a form reads and in the write root
// otherwise: called for a browser a client's request opened and for one its gestures drive, so that a
// client sees no folder of the machine outside its roots. A browser confined once stays so.
void confine_client_browser(AppState& state);

// The path fields of a form (`kFormPathKinds`) that lie outside the root a client may use for them
// start beneath it: a folder the form reads at the read root, one it writes at the write root, a file
// it writes under its own name in the write root. Done once, when a client first opens or drives the
// form: a path the client sets afterwards is its own, judged when it confirms.
void confine_client_form(AppState& state, OpenDialog& dialog);
// confine_client_form for every open form, as a client's gestures drive whichever is in front.
void confine_client_forms(AppState& state);

// Whether `b` is the person's own browser on a folder outside the roots while the window serves a port:
// what it lists is then withheld from the clients (`FileBrowser::withheld_from_clients`).
bool browser_withheld_from_clients(const AppState& state, const FileBrowser& b);

}  // namespace qv::ui
