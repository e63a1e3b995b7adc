#include "ui/menus/key_input.hpp"

#include <SDL_keycode.h>

#include <algorithm>

namespace qv::ui {

static_assert(kKeyEnter == SDLK_RETURN && kKeyKeypadEnter == SDLK_KP_ENTER && kKeyTab == SDLK_TAB && kKeyEscape == SDLK_ESCAPE);
static_assert(kKeyRight == SDLK_RIGHT && kKeyLeft == SDLK_LEFT && kKeyDown == SDLK_DOWN && kKeyUp == SDLK_UP);

Key key_from_symbol(int32_t s) {
  if (s >= 'a' && s <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (s - 'a'));
  if (s >= '0' && s <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (s - '0'));
  if (s >= SDLK_F1 && s <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (s - SDLK_F1));
  if (s >= SDLK_F13 && s <= SDLK_F24) return static_cast<Key>(static_cast<int>(Key::F13) + (s - SDLK_F13));
  switch (s) {
    case SDLK_SPACE: return Key::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SLASH: return Key::Slash;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_PERIOD: return Key::Period;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_COLON: return Key::Colon;
    case SDLK_QUESTION: return Key::Questionmark;
    case SDLK_EXCLAIM: return Key::Exclamationmark;
    case SDLK_COPY: return Key::Copy;
    case SDLK_CUT: return Key::Cut;
    case SDLK_PASTE: return Key::Paste;
    case SDLK_AC_BACK: return Key::BrowserBack;
    case SDLK_LSHIFT: return Key::ShiftLeft;
    case SDLK_RSHIFT: return Key::ShiftRight;
    case SDLK_LCTRL: return Key::ControlLeft;
    case SDLK_RCTRL: return Key::ControlRight;
    case SDLK_LALT: return Key::AltLeft;
    case SDLK_RALT: return Key::AltRight;
    case SDLK_LGUI: return Key::SuperLeft;
    case SDLK_RGUI: return Key::SuperRight;
    default: return Key::None;
  }
}

KeyMods key_mods_from(uint8_t m) {
  KeyMods out;
  out.alt = (m & kModAlt) != 0;
  out.ctrl = (m & kModCtrl) != 0;
  out.shift = (m & kModShift) != 0;
  out.command = out.ctrl;  // the platform command modifier is Ctrl here; the Super key is not it
  return out;
}

std::optional<int32_t> symbol_from_key(Key key) {
  if (key == Key::None) return std::nullopt;
  if (key >= Key::A && key <= Key::Z) return 'a' + (static_cast<int>(key) - static_cast<int>(Key::A));
  if (key >= Key::Num0 && key <= Key::Num9) return '0' + (static_cast<int>(key) - static_cast<int>(Key::Num0));
  if (key >= Key::F1 && key <= Key::F12) return SDLK_F1 + (static_cast<int>(key) - static_cast<int>(Key::F1));
  if (key >= Key::F13 && key <= Key::F24) return SDLK_F13 + (static_cast<int>(key) - static_cast<int>(Key::F13));
  // The rest by the same table the window's own keys go through.
  static constexpr int32_t kSymbols[] = {
      SDLK_SPACE,       SDLK_RETURN,       SDLK_ESCAPE,    SDLK_TAB,       SDLK_BACKSPACE, SDLK_DELETE,
      SDLK_INSERT,      SDLK_HOME,         SDLK_END,       SDLK_PAGEUP,    SDLK_PAGEDOWN,  SDLK_LEFT,
      SDLK_RIGHT,       SDLK_UP,           SDLK_DOWN,      SDLK_QUOTE,     SDLK_MINUS,     SDLK_SEMICOLON,
      SDLK_EQUALS,      SDLK_LEFTBRACKET,  SDLK_RIGHTBRACKET, SDLK_BACKSLASH, SDLK_SLASH,  SDLK_COMMA,
      SDLK_PERIOD,      SDLK_BACKQUOTE,    SDLK_PLUS,      SDLK_COLON,     SDLK_QUESTION,  SDLK_EXCLAIM,
      SDLK_COPY,        SDLK_CUT,          SDLK_PASTE,     SDLK_AC_BACK,   SDLK_LSHIFT,    SDLK_RSHIFT,
      SDLK_LCTRL,       SDLK_RCTRL,        SDLK_LALT,      SDLK_RALT,      SDLK_LGUI,      SDLK_RGUI};
  for (int32_t s : kSymbols)
    if (key_from_symbol(s) == key) return s;
  return std::nullopt;
}

KeyEvent key_event_from(const WindowKeyEvent& e) {
  return KeyEvent{key_from_symbol(e.key), key_mods_from(e.mods), e.pressed, e.pressed && e.repeat};
}

std::vector<KeyEvent> frame_key_events(const std::vector<InputEvent>& events) {
  std::vector<KeyEvent> out;
  for (const InputEvent& e : events)
    if (const auto* k = std::get_if<WindowKeyEvent>(&e)) out.push_back(key_event_from(*k));
  return out;
}

int plain_presses(std::span<const KeyEvent> keys, Key key) {
  return static_cast<int>(std::ranges::count_if(keys, [&](const KeyEvent& k) {
    return k.pressed && k.key == key && !k.mods.ctrl && !k.mods.alt && !k.mods.command && !k.mods.mac_cmd;
  }));
}

int list_step(std::span<const KeyEvent> keys) {
  return plain_presses(keys, Key::ArrowDown) - plain_presses(keys, Key::ArrowUp);
}

int arrow_steps(std::span<const KeyEvent> keys) {
  int steps = 0;
  for (const KeyEvent& k : keys) {
    if (!k.pressed || k.mods.ctrl || k.mods.alt || k.mods.command || k.mods.mac_cmd) continue;
    const int by = k.key == Key::ArrowRight || k.key == Key::ArrowUp   ? 1
                   : k.key == Key::ArrowLeft || k.key == Key::ArrowDown ? -1
                                                                        : 0;
    steps += k.mods.shift ? 10 * by : by;
  }
  return steps;
}

std::vector<FieldKeyPress> field_key_presses(std::span<const KeyEvent> keys) {
  using Field = FieldKeyPress::Key;
  static constexpr std::pair<Key, Field> kFieldKeys[] = {
      {Key::ArrowLeft, Field::Left}, {Key::ArrowRight, Field::Right},    {Key::ArrowUp, Field::Up},
      {Key::ArrowDown, Field::Down}, {Key::Backspace, Field::Backspace}, {Key::Delete, Field::Delete}};
  std::vector<FieldKeyPress> out;
  for (const KeyEvent& k : keys)
    for (const auto& [key, field] : kFieldKeys)
      if (k.pressed && k.key == key) out.push_back(FieldKeyPress{field, k.mods.shift, k.mods.ctrl});
  return out;
}

namespace {
bool same(const KeyEvent& a, const KeyEvent& b) {
  return a.key == b.key && a.pressed == b.pressed && a.mods.alt == b.mods.alt && a.mods.ctrl == b.mods.ctrl &&
         a.mods.shift == b.mods.shift && a.mods.command == b.mods.command && a.mods.mac_cmd == b.mods.mac_cmd;
}
}  // namespace

namespace {

bool modifier_symbol(int32_t symbol) {
  return symbol >= 0x400000e0 && symbol <= 0x400000e7;
}

// Whether `e`, seen while the text of the press of `taken` may still come, is that text (to drop); what
// it tells of the press updates `taken`.
bool taken_press_text(const InputEvent& e, std::optional<int32_t>& taken) {
  if (!taken) return false;
  if (const auto* t = std::get_if<TextEvent>(&e)) {
    if (t->composition) return false;
    taken.reset();
    return true;
  }
  const auto* k = std::get_if<WindowKeyEvent>(&e);
  if (!k || modifier_symbol(k->key)) return false;
  // Its own release: the press typed nothing (Ctrl with a letter types no character). Another key's
  // press types its own text.
  if (!k->pressed ? k->key == *taken : !(k->repeat && k->key == *taken)) taken.reset();
  return false;
}

}  // namespace

void keep_key_events(std::vector<InputEvent>& events, const std::vector<KeyEvent>& kept,
                     std::optional<int32_t>& taken) {
  // `kept` is an ordered subsequence: walking both in step, an event that is not next in it was consumed.
  // Of equal events it does not matter which one goes.
  size_t next = 0;
  std::erase_if(events, [&](const InputEvent& e) {
    if (taken_press_text(e, taken)) return true;
    const auto* k = std::get_if<WindowKeyEvent>(&e);
    if (!k) return false;
    if (next < kept.size() && same(kept[next], key_event_from(*k))) {
      ++next;
      return false;
    }
    if (k->pressed && !modifier_symbol(k->key)) taken = k->key;
    return true;
  });
}

void drop_taken_press_text(std::vector<InputEvent>& events, std::optional<int32_t>& taken) {
  std::erase_if(events, [&](const InputEvent& e) { return taken_press_text(e, taken); });
}

std::vector<InputEvent> take_for_next_frame(std::vector<InputEvent>& events) {
  constexpr uint8_t kChordMods = kModCtrl | kModAlt | kModSuper;
  const auto modifier_key = [](int32_t symbol) { return symbol >= 0x400000e0 && symbol <= 0x400000e7; };
  // A key whose press types its character (the text event that follows brings it); every other key,
  // and any key with Ctrl, Alt or the system key, acts on its own.
  const auto character_key = [](int32_t symbol) { return symbol >= ' ' && symbol < 0x7f; };
  std::optional<uint8_t> chord;
  bool acted = false;    // a key that acts on its own was pressed in this frame
  bool pressed = false;  // any key was
  uint8_t held = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    std::optional<uint8_t> mods;
    bool acts = false;
    // A modifier pressed after the frame's keys would be read as held with them: the toolkit takes the
    // modifiers as the frame's last key event left them (Ctrl+A with the Shift of the capital typed next
    // is Ctrl+Shift+A, letters typed before a Ctrl are Ctrl-held and dropped). The poll that ends a slow
    // frame can fall between that modifier and its key, so the press starts the next frame by itself.
    bool modifier_after_keys = false;
    if (const auto* k = std::get_if<WindowKeyEvent>(&events[i])) {
      held = k->mods;
      // A held key's repeats are the toolkit's to make (it counts how long the key is down).
      if (k->pressed && !k->repeat) {
        if (modifier_key(k->key)) {
          modifier_after_keys = chord.has_value();
        } else {
          mods = static_cast<uint8_t>(k->mods & kChordMods);
          acts = !character_key(k->key) || *mods != 0;
        }
      }
    } else if (std::holds_alternative<TextEvent>(events[i])) {
      mods = static_cast<uint8_t>(held & kChordMods);
    }
    if (!modifier_after_keys) {
      if (!mods) continue;
      // A key that acts on its own has its frame to itself, after typed text at most: the toolkit reads
      // it with the modifiers of that frame.
      if (!chord || (*mods == *chord && !acted && !(acts && pressed))) {
        chord = *mods;
        acted = acted || acts;
        pressed = pressed || std::holds_alternative<WindowKeyEvent>(events[i]);
        continue;
      }
    }
    // What came between the last key pressed with the frame's modifiers and this one goes with this one:
    // a Shift pressed for a capital after Ctrl+A would otherwise be held in the chord's frame, where the
    // toolkit reads Ctrl+Shift+A (no Select All); a Ctrl pressed for a chord would hold the text typed
    // before it (dropped as a Ctrl-held character). Releases may go either way: a key let go in the next
    // frame was down for the whole of this one, so its press still counts here. So may a repeat: the
    // window system takes a key let go and pressed again within a few milliseconds (the "a" typed right
    // after Ctrl+A) for one held down, and a repeat left here would let go of Ctrl in the chord's frame.
    while (i > 0) {
      const auto* k = std::get_if<WindowKeyEvent>(&events[i - 1]);
      if (!k || (k->pressed && !k->repeat && !modifier_key(k->key))) break;
      --i;
    }
    std::vector<InputEvent> rest(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)),
                                 std::make_move_iterator(events.end()));
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
    return rest;
  }
  return {};
}

void restore_lost_releases(std::vector<InputEvent>& events, KeysDown& keys) {
  std::vector<std::pair<size_t, int32_t>> releases;  // where each lost release goes, in order of place
  for (auto& [key, since] : keys.down)
    if (since) since = KeysDown::kEarlier;
  for (size_t i = 0; i < events.size(); ++i) {
    auto* k = std::get_if<WindowKeyEvent>(&events[i]);
    if (!k || modifier_symbol(k->key)) continue;
    const auto at = std::ranges::find_if(keys.down, [&](const auto& d) { return d.first == k->key; });
    if (!k->pressed) {
      if (at != keys.down.end()) keys.down.erase(at);
      continue;
    }
    if (k->repeat && at != keys.down.end() && at->second) {
      releases.emplace_back(*at->second == KeysDown::kEarlier ? i : *at->second, k->key);
      k->repeat = false;
      at->second.reset();
    } else if (k->repeat) {
      continue;
    }
    for (auto& [key, since] : keys.down)
      if (key != k->key && !since) since = i;
    if (at == keys.down.end())
      keys.down.emplace_back(k->key, std::nullopt);
    else
      at->second.reset();
  }
  if (releases.empty()) return;
  std::ranges::stable_sort(releases, {}, &std::pair<size_t, int32_t>::first);
  std::vector<InputEvent> out;
  out.reserve(events.size() + releases.size());
  size_t next = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    for (; next < releases.size() && releases[next].first == i; ++next) {
      // With the modifiers of the press it goes before, as the window system would have stamped it.
      const auto* k = std::get_if<WindowKeyEvent>(&events[i]);
      out.emplace_back(std::in_place_type<WindowKeyEvent>,
                       WindowKeyEvent{releases[next].second, false, k ? k->mods : uint8_t{0}, false});
    }
    out.push_back(std::move(events[i]));
  }
  events = std::move(out);
}

}  // namespace qv::ui
