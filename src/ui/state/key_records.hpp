// The keys and modifiers of the keyboard as the interface sees them, the stored shortcut overrides and
// the keys held for the temporary tools: plain records the application state keeps. Parsing, matching
// and the on-screen forms are the menus' (ui/menus/shortcuts.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace qv::ui {

// The keys shortcuts and menu navigation use. Punctuation keys that keyboards report as the shifted
// character (Plus, Colon, Pipe, ...) are keys of their own.
enum class Key : std::uint8_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22,
  F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
  Space, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Quote, Minus, Semicolon, Equals, OpenBracket, CloseBracket, Backslash, Slash, Comma, Period, Backtick,
  Plus, Colon, Pipe, Questionmark, Exclamationmark, OpenCurlyBracket, CloseCurlyBracket,
  Copy, Cut, Paste, BrowserBack,
  // The modifier keys themselves: pressed alone they are never a shortcut, but a key-chord capture has
  // to tell them from keys it does not know.
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight,
};

// The modifier state of a key press.
struct KeyMods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  friend bool operator==(const KeyMods&, const KeyMods&) = default;
};

// The Modifier Keys window's on-screen keys: each stays held for the canvas until clicked again.
struct LatchedModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const LatchedModifiers&, const LatchedModifiers&) = default;
};

struct ParsedShortcut {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;  // never set by parsing, only honoured when matching
  bool command = false;
  Key key = Key::None;
  friend bool operator==(const ParsedShortcut&, const ParsedShortcut&) = default;
};

// One key event of a frame's input, in event order.
struct KeyEvent {
  Key key = Key::None;
  KeyMods mods;
  bool pressed = true;  // false for a release; auto-repeats are presses
  bool repeat = false;  // a press the window system made while the key stayed down
};

using ShortcutOverrides = std::map<std::string, std::string>;

// The first digit of a possible two-digit opacity entry: the Shift state it was typed with, the digit
// and when it was typed (milliseconds on the interface's monotonic clock).
struct OpacityKeyPending {
  bool shift = false;
  uint8_t digit = 0;
  double time_ms = 0;
};

enum class TemporaryTool : uint8_t { None, Hand, ZoomIn, ZoomOut };

// The keys held down now, kept from the frame's presses and releases.
using HeldKeys = std::set<Key>;

}  // namespace qv::ui
