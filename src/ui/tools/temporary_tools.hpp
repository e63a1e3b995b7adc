// Tools in force while a key chord is held: Space gives the Hand, Cmd+Space zooms in, Cmd+Alt+Space
// zooms out (each rebindable, or switched off by an empty override). The canvas asks once per frame and
// treats the answer as the tool of that frame; the chosen tool itself never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "ui/menus/shortcuts.hpp"

namespace qv::ui {

void track_held_keys(HeldKeys& held, const std::vector<KeyEvent>& events);

// The temporary tool the held keys select: a chord matches when its key is held with every modifier it
// asks for (more held do not hurt: Shift+Space is still the Hand); of several, the one asking for more
// modifiers wins, and at a tie the earlier of hand, zoom in, zoom out. None while typing.
TemporaryTool temporary_tool_from_keys(const ShortcutOverrides& overrides, const HeldKeys& held, const KeyMods& mods,
                                       bool typing);
// Whether the Hand's key is held, whatever the modifiers (false while typing or when switched off).
bool temporary_hand_held(const ShortcutOverrides& overrides, const HeldKeys& held, bool typing);

}  // namespace qv::ui
