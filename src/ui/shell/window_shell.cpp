#include "ui/shell/window_shell.hpp"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/color/display_state.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/gl/texture.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/dialogs/close_prompt/close_guard.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/cjk_font_hooks.hpp"
#include "ui/shell/frame_pacing.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/key_releases.hpp"
#include "ui/shell/pointer_frames.hpp"
#include "ui/shell/title_drag.hpp"
#include "ui/shell/window_bodies.hpp"
#include "ui/shell/window_extent.hpp"
#include "ui/state/off_thread.hpp"
#include "ui/toolkit/cjk_fonts.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/field_keys.hpp"
#include "ui/toolkit/font_warmup.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/tooltips.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// Whether a window loop runs, so that wake-ups from other threads never reach a shut-down SDL.
std::mutex g_wake_mutex;
bool g_loop_running = false;
// Set by every wake-up, for the loop's own wait (below).
std::condition_variable g_wake_cv;
bool g_woken = false;
// The running loop's window, which the keys put into its queue name.
Uint32 g_window_id = 0;

void set_loop_running(bool running, Uint32 window_id = 0) {
  std::lock_guard lock(g_wake_mutex);
  g_loop_running = running;
  g_window_id = window_id;
}

// Sleeps until the next event, or at most `timeout_ms`. Where the video driver has a wait of the window
// system (X11, Wayland), SDL sleeps in it and a wake-up's pushed event ends it. The offscreen and dummy
// drivers have neither that wait nor input of their own, and SDL would poll every millisecond: there the
// loop sleeps on its own wake-up, which every event from outside (control requests, jobs) goes through.
bool wait_piece(SDL_Event& e, int timeout_ms, bool own_wait) {
  if (!own_wait) return SDL_WaitEventTimeout(&e, timeout_ms) != 0;
  {
    std::lock_guard lock(g_wake_mutex);
    g_woken = false;
  }
  if (SDL_PollEvent(&e) != 0) return true;
  {
    std::unique_lock lock(g_wake_mutex);
    g_wake_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_woken; });
  }
  return SDL_PollEvent(&e) != 0;
}

// A long wait is cut into pieces that look at the queue without drawing anything, so that an event
// pushed without the wake-up (SDL's own, from another thread) is still seen.
constexpr int kQueueLookMs = 250;

bool wait_event(SDL_Event& e, std::optional<int> timeout_ms, bool own_wait) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> end =
      timeout_ms ? std::optional(Clock::now() + std::chrono::milliseconds(*timeout_ms)) : std::nullopt;
  for (;;) {
    int piece = kQueueLookMs;
    if (end) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()).count();
      if (left <= 0) return false;
      piece = static_cast<int>(std::min<int64_t>(left, piece));
    }
    if (wait_piece(e, piece, own_wait)) return true;
  }
}

// The caret of the text field being edited blinks (on for 0.8 s, off for 0.4 s, and on without blinking
// for a moment after each key): the milliseconds until it next turns on or off, just past the turn,
// or none while no caret blinks.
std::optional<double> caret_blink_due_ms() {
  const ImGuiContext& g = *GImGui;
  if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId) return std::nullopt;
  const double a = g.InputTextState.CursorAnim;
  const double p = a <= 0 ? a : std::fmod(a, 1.2);
  const double seconds = p <= 0.8 ? 0.8 - p : 1.2 - p;
  return seconds * 1000.0 + 1.0;
}

bool driver_without_wait() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy");
}

// How long the loop may sleep before the next frame: not at all (0) while a frame asked to be drawn
// now or the toolkit settles, until the sooner of what the last frame and the services asked for, or
// (none) until something happens.
std::optional<int> idle_wait_ms(bool busy, std::optional<double> repaint_after_ms, std::optional<double> services_ms) {
  if (busy) return 0;
  std::optional<double> due = repaint_after_ms;
  if (services_ms) due = due ? std::min(*due, *services_ms) : *services_ms;
  if (!due) return std::nullopt;
  // A due time that has passed still waits a millisecond rather than spinning; a far one is held to
  // what SDL takes.
  return static_cast<int>(std::clamp(std::ceil(*due), 1.0, 2.0e9));
}

struct Sdl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  ~Sdl() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

base::expected<std::unique_ptr<Sdl>, std::string> open_window(const WindowOptions& o, bool software) {
  // The driver is chosen when the library loads, so the variable has to be in place first.
  // The font warm-up thread may be reading the environment meanwhile, which a change must not race.
  if (software) {
    wait_for_font_warmup();
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }
  // Closing the window is the interface's decision (unsaved documents ask first); only a stop signal
  // quits on its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The stop signals are the program's (WindowOptions::stop_requested): SDL's handlers would be dropped
  // with SDL itself, before the work is kept, and would hear no hang-up.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A composition longer than SDL's 32-byte event (a line of CJK text) comes whole, not cut short.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return base::unexpected(std::string(SDL_GetError()));
  auto sdl = std::make_unique<Sdl>();
  hear_key_releases();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  sdl->window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdl->window) return base::unexpected(std::string(SDL_GetError()));
  sdl->context = SDL_GL_CreateContext(sdl->window);
  if (!sdl->context) return base::unexpected("no OpenGL 4.3 core context: " + std::string(SDL_GetError()));
  SDL_GL_MakeCurrent(sdl->window, sdl->context);
  SDL_GL_SetSwapInterval(1);
  return sdl;
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

uint8_t mods_of(uint16_t m) {
  uint8_t out = 0;
  if (m & KMOD_SHIFT) out |= kModShift;
  if (m & KMOD_CTRL) out |= kModCtrl;
  if (m & KMOD_ALT) out |= kModAlt;
  if (m & KMOD_GUI) out |= kModSuper;
  return out;
}

uint16_t sdl_mods(uint8_t m) {
  uint16_t out = 0;
  if (m & kModShift) out |= KMOD_LSHIFT;
  if (m & kModCtrl) out |= KMOD_LCTRL;
  if (m & kModAlt) out |= KMOD_LALT;
  if (m & kModSuper) out |= KMOD_LGUI;
  return out;
}

// The monitor profile the platform reports for the window's display, handed to the display colour
// state (a new buffer each time, which the state compares by identity); none when the platform has
// none (X11 without the profile atom, the offscreen driver) or reports more than a profile can be.
void read_monitor_profile(SDL_Window* window, const engine::Engine& engine) {
  constexpr size_t kMaxMonitorProfileBytes = size_t{64} << 20;
  size_t size = 0;
  void* data = SDL_GetWindowICCProfile(window, &size);
  cms::IccBytes bytes;
  if (data && size > 0 && size <= kMaxMonitorProfileBytes) {
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes = std::make_shared<const std::vector<uint8_t>>(begin, begin + size);
  }
  SDL_free(data);
  if (bytes || edit::platform_monitor_icc(engine)) edit::set_platform_monitor_icc(engine, std::move(bytes));
}

// Our events of the window's input; SDL's own kinds the interface does not look at stay SDL's.
std::optional<InputEvent> to_input(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION: return PointerMove{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
    // A finger's press comes as the pointer's too, marked as made from a touch.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return PointerButton{static_cast<uint8_t>(e.button.button - 1), e.type == SDL_MOUSEBUTTONDOWN,
                           static_cast<float>(e.button.x), static_cast<float>(e.button.y), 0,
                           e.button.which == SDL_TOUCH_MOUSEID};
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return WindowKeyEvent{e.key.keysym.sym, e.type == SDL_KEYDOWN, mods_of(e.key.keysym.mod), e.key.repeat != 0};
    case SDL_TEXTINPUT: return TextEvent{e.text.text};
    // The input method's composition so far (an empty one: it was given up); the toolkit's widgets
    // have no use for it, the type tool shows it in the text.
    case SDL_TEXTEDITING: return TextEvent{e.edit.text, true};
    case SDL_TEXTEDITING_EXT: return TextEvent{e.editExt.text ? e.editExt.text : "", true};
    case SDL_MOUSEWHEEL: return WheelEvent{static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)};
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION: return TouchEvent{false, e.tfinger.pressure};
    case SDL_FINGERUP: return TouchEvent{true, std::nullopt};
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) return FocusEvent{true};
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) return FocusEvent{false};
      return std::nullopt;
    default: return std::nullopt;
  }
}

// `text` in pieces of at most `limit` bytes, each ending at a character boundary (a byte that does not
// continue a UTF-8 sequence); a piece never splits a character unless one alone is longer than `limit`.
std::vector<std::string_view> utf8_chunks(std::string_view text, size_t limit) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t n = std::min(text.size(), limit);
    while (n < text.size() && n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = std::min(text.size(), limit);
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

// The toolkit's back end reads SDL events; ours (injected ones too) are turned back into them.
void forward(const InputEvent& e, Uint32 window_id) {
  SDL_Event s{};
  if (auto* m = std::get_if<PointerMove>(&e)) {
    s.type = SDL_MOUSEMOTION;
    s.motion.windowID = window_id;
    s.motion.x = static_cast<int>(m->x);
    s.motion.y = static_cast<int>(m->y);
    ImGui::GetIO().MousePos = ImVec2(m->x, m->y);
  } else if (auto* b = std::get_if<PointerButton>(&e)) {
    s.type = b->pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    s.button.windowID = window_id;
    s.button.button = static_cast<Uint8>(b->button + 1);
    s.button.state = b->pressed ? SDL_PRESSED : SDL_RELEASED;
    s.button.x = static_cast<int>(b->x);
    s.button.y = static_cast<int>(b->y);
  } else if (auto* k = std::get_if<WindowKeyEvent>(&e)) {
    s.type = k->pressed ? SDL_KEYDOWN : SDL_KEYUP;
    s.key.windowID = window_id;
    s.key.state = k->pressed ? SDL_PRESSED : SDL_RELEASED;
    s.key.repeat = k->repeat;
    s.key.keysym.sym = k->key;
    s.key.keysym.scancode = SDL_GetScancodeFromKey(k->key);
    s.key.keysym.mod = sdl_mods(k->mods);
    ImGui_ImplSDL2_ProcessEvent(&s);
    // The toolkit's back end reads the modifiers from SDL's present state, which is that of the last
    // event SDL queued, not of this one: a key carried to a later frame would be read with the keys typed
    // after it. The toolkit holds this event's own modifiers instead. SDL's state itself is never
    // written: SDL stamps each key it queues from that state, so a stale one (Ctrl kept after a chord
    // that was let go) would turn the letters typed next into Ctrl chords, dropped by text fields.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = (k->mods & kModShift) != 0;
    io.KeyCtrl = (k->mods & kModCtrl) != 0;
    io.KeyAlt = (k->mods & kModAlt) != 0;
    io.KeySuper = (k->mods & kModSuper) != 0;
    return;
  } else if (auto* t = std::get_if<TextEvent>(&e)) {
    if (t->composition) return;
    // SDL's text event holds 31 bytes: a longer text (a typed path, say) goes as several events, each
    // cut at a character boundary, so nothing past the 31st byte is lost.
    s.type = SDL_TEXTINPUT;
    s.text.windowID = window_id;
    for (const std::string_view chunk : utf8_chunks(t->text, sizeof(s.text.text) - 1)) {
      std::memcpy(s.text.text, chunk.data(), chunk.size());
      s.text.text[chunk.size()] = '\0';
      ImGui_ImplSDL2_ProcessEvent(&s);
    }
    return;
  } else if (auto* w = std::get_if<WheelEvent>(&e)) {
    s.type = SDL_MOUSEWHEEL;
    s.wheel.windowID = window_id;
    s.wheel.x = static_cast<Sint32>(w->dx);
    s.wheel.y = static_cast<Sint32>(w->dy);
  } else if (auto* f = std::get_if<FocusEvent>(&e)) {
    s.type = SDL_WINDOWEVENT;
    s.window.windowID = window_id;
    s.window.event = f->gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  } else {
    return;
  }
  ImGui_ImplSDL2_ProcessEvent(&s);
}

// The code of the wake-up a finished background job pushes: the frame it wakes shows the result and
// needs none of the settling frames that input is given.
constexpr Sint32 kBackgroundResultWake = 1;

// Wakes the loop for a finished background job's result (defined below).
void wake_for_result();

}  // namespace

namespace {

// What the frames asked of the window: full screen, focus, a new size, and maximizing a window that
// started larger than its monitor (checked once its geometry is known).
// The title bar's free space as the last frame drew it, for the window system's hit test, which asks
// while events are read (on this thread) and must answer from the place alone.
struct TitleHitArea {
  CanvasRect area{};
  float zoom = 1.0f;
};

SDL_HitTestResult title_hit_test(SDL_Window*, const SDL_Point* point, void* data) {
  const auto* hit = static_cast<const TitleHitArea*>(data);
  return hit && point && title_drag_contains(hit->area, hit->zoom, static_cast<float>(point->x), static_cast<float>(point->y))
             ? SDL_HITTEST_DRAGGABLE
             : SDL_HITTEST_NORMAL;
}

// The window's native pixels per point and its monitor's size, which the interface's scale follows.
void window_scale_facts(SDL_Window* window, const WindowExtent& extent, FrameInput& input) {
  if (extent.width > 0 && extent.drawable_width > 0)
    input.native_scale = static_cast<float>(extent.drawable_width) / static_cast<float>(extent.width);
  SDL_DisplayMode mode{};
  if (const int display = SDL_GetWindowDisplayIndex(window); display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
    input.monitor_pixels = std::array<float, 2>{static_cast<float>(mode.w), static_cast<float>(mode.h)};
}

// The input method's candidate window goes beside the type tool's caret (window pixels, `ui_zoom` to a
// point); told only when the place changes.
struct TextInputPlace {
  bool told = false;
  SDL_Rect rect{0, 0, 0, 0};
};
void place_text_input(const AppState& state, TextInputPlace& place) {
  if (!state.text_input_rect) {
    place.told = false;
    return;
  }
  const CanvasRect& r = *state.text_input_rect;
  const float z = state.ui.ui_zoom;
  const auto px = [&](float v) { return std::isfinite(v * z) ? static_cast<int>(std::clamp(v * z, -1e6f, 1e6f)) : 0; };
  const SDL_Rect rect{px(r.left), px(r.top), std::max(px(r.right) - px(r.left), 1), std::max(px(r.bottom) - px(r.top), 1)};
  if (place.told && place.rect.x == rect.x && place.rect.y == rect.y && place.rect.w == rect.w && place.rect.h == rect.h)
    return;
  SDL_Rect given = rect;
  SDL_SetTextInputRect(&given);
  place.told = true;
  place.rect = rect;
}

void apply_window_wishes(AppState& state, SDL_Window* window, bool& fit_checked) {
  if (state.fullscreen_request) {
    SDL_SetWindowFullscreen(window, *state.fullscreen_request ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    state.fullscreen_request.reset();
  }
  if (state.focus_request) {
    SDL_ShowWindow(window);
    SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
    state.focus_request = false;
  }
  if (std::exchange(state.maximize_toggle_request, false)) {
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED)
      SDL_RestoreWindow(window);
    else
      SDL_MaximizeWindow(window);
  }
  if (state.resize_request) {
    const auto [rw, rh] = *state.resize_request;
    if (std::isfinite(rw) && std::isfinite(rh) && rw >= 1 && rh >= 1 && rw < 65536 && rh < 65536)
      SDL_SetWindowSize(window, static_cast<int>(rw), static_cast<int>(rh));
    state.resize_request.reset();
  }
  if (fit_checked) return;
  WindowGeometry g;
  SDL_Rect bounds;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0)
    g.monitor = std::pair{static_cast<float>(bounds.w), static_cast<float>(bounds.h)};
  int x = 0, y = 0, ww = 0, wh = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &ww, &wh);
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  g.outer = CanvasRect{static_cast<float>(x - left), static_cast<float>(y - top), static_cast<float>(x + ww + right),
                 static_cast<float>(y + wh + bottom)};
  const Uint32 flags = SDL_GetWindowFlags(window);
  g.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  g.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  if (maximize_oversized_window(fit_checked, g)) SDL_MaximizeWindow(window);
}

// The frame just drawn, read back from the framebuffer, tagged with the request it answers.
ScreenshotEvent read_back_frame(uint64_t tag, int fb_w, int fb_h) {
  auto rgba = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(fb_w) * static_cast<size_t>(fb_h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
  // Rows come bottom-up from the driver.
  const size_t row = static_cast<size_t>(fb_w) * 4;
  for (int y = 0; y < fb_h / 2; ++y)
    std::swap_ranges(rgba->begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y)),
                     rgba->begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y + 1)),
                     rgba->begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(fb_h - 1 - y)));
  const WithheldTextCount withheld = frame_withheld_texts();
  return ScreenshotEvent{tag,
                         static_cast<uint32_t>(fb_w),
                         static_cast<uint32_t>(fb_h),
                         std::move(rgba),
                         withheld.left_out,
                         withheld.shown > 0};
}

// The picture of the last frame before the state was lent: the back buffer copied into a texture of the
// loop's own, drawn under the busy window while the frames can read nothing of the state.
struct FrozenFrame {
  GLuint texture = 0;
  int width = 0, height = 0;
  bool shows_withheld = false;  // the frame drew texts that control clients must not see
  ~FrozenFrame() {
    if (texture) glDeleteTextures(1, &texture);
  }
  void take(int w, int h) {
    if (w <= 0 || h <= 0) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (!texture) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, w, h, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    width = w;
    height = h;
    shows_withheld = frame_withheld_texts().shown > 0;
  }
};

// A frame while a control request's command thread holds the state: the last picture, dimmed, and the
// busy window naming the command in its middle. Nothing of the state is read; the menus, panels and
// tools under the dimming take no input until the command ends, and the busy window says why.
void draw_lent_frame(const FrozenFrame& frozen, const LentWork& work) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImDrawList* back = ImGui::GetBackgroundDrawList();
  if (frozen.texture) {
    // The copy's rows run bottom-up, as the framebuffer's do.
    back->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(frozen.texture)), ImVec2(0, 0),
                   ImVec2(static_cast<float>(frozen.width) / ImGui::GetIO().DisplayFramebufferScale.x,
                          static_cast<float>(frozen.height) / ImGui::GetIO().DisplayFramebufferScale.y),
                   ImVec2(0, 1), ImVec2(1, 0));
  }
  back->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, 110));
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.45f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##qv-busy", nullptr, kFlags)) {
    (void)busy_window_body(window_frame_style(theme_palette()), work.label);
  }
  ImGui::End();
}

}  // namespace

base::expected<WindowRun, std::string> run_window(const WindowOptions& options, const CreateApp& create_app) {
  const auto t0 = std::chrono::steady_clock::now();
  auto sdl = open_window(options, options.software_gl);
  // A failed attempt has shut SDL down again; the software rasteriser gets a fresh start.
  if (!sdl && !options.software_gl && options.software_fallback) sdl = open_window(options, true);
  if (!sdl) return base::unexpected(sdl.error());
  Sdl& w = **sdl;

  WindowRun run;
  const gpu::gl::GlInfo info = gpu::gl::current_gl_info();
  run.adapter.name = info.renderer;
  run.adapter.driver = info.vendor;
  run.adapter.driver_info = info.version;
  run.adapter.backend = gpu::AdapterBackend::Gl;
  run.adapter.software = info.software();
  run.adapter.device_type = info.software() ? gpu::DeviceType::Cpu : gpu::DeviceType::Other;
  if (auto* create = std::get_if<gpu::CreateDevice>(&options.gpu); create && create->device_descriptor)
    (void)(*create->device_descriptor)(run.adapter);
  (void)gpu::gl::install_debug_output([](gpu::gl::GlMessageLevel, std::string_view) {});

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  configure_toolkit_input();
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit keeps the string, not a copy.
  const std::string ini = options.ini_path;
  io.IniFilename = ini.empty() ? nullptr : ini.c_str();
  ImGui_ImplSDL2_InitForOpenGL(w.window, w.context);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  set_loop_running(true, SDL_GetWindowID(w.window));
  // Work finished beside the frames wakes the loop for the frame that takes it.
  set_background_wake(&wake_for_result);
  std::unique_ptr<AppState> state = create_app(run.adapter);
  read_monitor_profile(w.window, state->engine);
  ImGuiDrawUi draw_ui;
  draw_ui.use_gl_textures();
  // Screenshots taken after the last frame, and the events that a chord's cut or a new window's
  // settling held back for this one.
  CarriedInput carried;
  KeysDown keys_down;  // for `restore_lost_releases`
  KeyReleaseMend key_releases;
  FrameRequests last;
  last.repaint_now = true;
  FramePacer pacer;
  const bool own_wait = driver_without_wait();
  bool running = true;
  // A stop from outside (a signal) ends the loop as the window system's quit does: nobody is asked.
  const auto stop_from_outside = [&] {
    if (!options.stop_requested || !options.stop_requested->load()) return;
    running = false;
    state->stopped_unasked = true;
  };
  double cpu_total = 0;
  std::optional<size_t> atlas_language;
  float atlas_scale = 1.0f;
  size_t applied_theme = SIZE_MAX;  // none yet: the first frame applies the state's theme
  const Uint32 window_id = SDL_GetWindowID(w.window);
  bool window_fit_checked = false;
  TextInputPlace ime_at;  // where the input method was last told the caret is
  // Where the last pointer move or button put the pointer, until it leaves the window.
  std::optional<ImVec2> pointer_at;
  // Buttons whose last press, real or injected, has not been released, as the frames' events have
  // them: the toolkit reads the buttons from these, never from the window system's present state, which
  // injected presses never reach (a drag over the control port would see its button let go a frame
  // after the press) and which runs ahead of the events a frame holds back (a release held for the
  // next frame would read as already made, a press held back as the button never let go).
  std::array<bool, 3> held{};
  // The window system's presses in their series, by the events' own times: at a slow frame rate the
  // two clicks of a double click come frames apart, which the toolkit's count would take for two.
  PressSeries press_series;
  // When each press and release was made, by the server's notes (SDL stamps them as it reads them), and
  // when each button's last press was, for how long its release held it.
  ButtonTimes button_times;
  std::array<std::optional<uint32_t>, 3> pressed_at_ms{};
  // Times SDL's press or release `b` (read as `e`) by its note: a press takes its place in its series, a
  // release ends its press's series and carries how long it held the button. Both poll loops time their
  // buttons here, so a release read while the state is lent tells its hold as one read in a frame does.
  const auto time_button = [&](const SDL_Event& e, PointerButton& b) {
    // A finger's press or release has no note of its own: the last note is another event's.
    if (e.button.which == SDL_TOUCH_MOUSEID) button_times.forget();
    const uint32_t made_ms = button_times.made_ms(e.button.button, b.pressed, e.button.timestamp);
    if (b.pressed) {
      const double at_s = static_cast<double>(made_ms) / 1000.0;
      b.series = press_series.press(b.button, at_s, b.x, b.y, io.MouseDoubleClickTime, io.MouseDoubleClickMaxDist);
      if (b.button < pressed_at_ms.size()) pressed_at_ms[b.button] = made_ms;
      return;
    }
    press_series.release(b.button, b.x, b.y, io.MouseDragThreshold);
    if (b.button < pressed_at_ms.size())
      if (const std::optional<uint32_t> at = std::exchange(pressed_at_ms[b.button], std::nullopt))
        b.held_s = static_cast<float>(std::max<int32_t>(static_cast<int32_t>(made_ms - *at), 0)) / 1000.0f;
  };
  // Every press as the frames take them, injected ones too, for those that come without their place.
  PressSeries unnumbered_presses;
  // Keys let go in the frame that pressed them (an injected tap, a very fast real one) would never read
  // as down: the toolkit keeps only whether a key is down, not its presses. Such a key stays down for
  // that frame and is let go at the start of the next (scancodes).
  std::vector<int> tapped_keys;
  // A chord pressed and let go within one frame (the control port's keys) had its modifiers down only
  // around its key: the toolkit sees them held for that frame, as it sees the key, and then the
  // modifiers of the last key event it was given.
  bool tapped_mods = false;
  uint8_t held_mods = 0;
  FrozenFrame frozen;
  // Drivers without a hit test (the offscreen one) leave the title bar to the frame's double click.
  TitleHitArea title_hit;
  const bool hit_test = SDL_SetWindowHitTest(w.window, title_hit_test, &title_hit) == 0;
  TitleClickSeries title_clicks;
  // The frame's draw data onto the cleared window, at the drawable's size, which it answers.
  // What the toolkit's back end took from SDL for the frame, made the window's real size (see
  // window_extent), which the frame then lays out for and draws into.
  WindowExtent extent;
  const auto fit_frame_to_window = [&] {
    extent = window_extent(w.window);
    if (extent.width <= 0 || extent.height <= 0 || io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0) return;
    io.DisplaySize = ImVec2(static_cast<float>(extent.width), static_cast<float>(extent.height));
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(extent.drawable_width) / static_cast<float>(extent.width),
               static_cast<float>(extent.drawable_height) / static_cast<float>(extent.height));
  };
  const auto present_draw_data = [&] {
    const int fb_w = extent.drawable_width, fb_h = extent.drawable_height;
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(8.0f / 255, 8.0f / 255, 8.0f / 255, 180.0f / 255);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return std::pair{fb_w, fb_h};
  };
  // A close asked for while the state was lent is judged once it is back.
  bool close_after_lent = false;
  float event_zoom = 1.0f;  // the last frame's window pixels per point, for events read while lent
  ControlRequestSource* port = state->control_requests.get();
  // A stop (the close, a signal, "app.quit") waits for the request that holds the state, which nothing
  // can stop, but for nothing after it.
  while (running || (port && port->lent())) {
    if (port && port->lent()) {
      // Once the state is back, a frame follows at once: requests that came meanwhile wait for it.
      last.repaint_now = true;
      const LentWork work = port->serve_lent();
      SDL_Event e;
      bool got = wait_event(e, static_cast<int>(std::clamp(work.next_due_ms, 1.0, 100.0)), own_wait);
      while (got) {
        if (e.type == SDL_QUIT) {
          running = false;
          state->stopped_unasked = true;
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) close_after_lent = true;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) held = {};
        if (e.type == SDL_DROPFILE && e.drop.file) SDL_free(e.drop.file);
        if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
        // A button or key let go meanwhile ends what its press began (a stroke, a held Space) once the
        // state is back, where it was let go; presses, moves and typing go to the busy window, which
        // says why nothing under it takes them.
        if (const auto note = key_note(e)) key_releases.note(*note);
        if (const auto note = button_note(e))
          button_times.note(note->button, note->pressed, note->time_ms, e.common.timestamp);
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
          std::vector<InputEvent> keys;
          if (auto ev = to_input(e)) key_releases.key(std::get<WindowKeyEvent>(*ev), keys);
          for (InputEvent& k : keys)
            if (is_release(k)) carried.push(std::move(k), false);
        } else if (e.type == SDL_MOUSEBUTTONUP) {
          if (auto ev = to_input(e)) {
            if (auto* b = std::get_if<PointerButton>(&*ev)) {
              b->x /= event_zoom;
              b->y /= event_zoom;
              time_button(e, *b);
            }
            carried.push(std::move(*ev), false);
          }
        }
        got = SDL_PollEvent(&e) != 0;
      }
      stop_from_outside();
      if (!port->lent()) continue;
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      fit_frame_to_window();
      // The buttons stay as the state's frames left them: what is let go meanwhile is seen after.
      for (size_t b = 0; b < held.size(); ++b) io.MouseDown[toolkit_button(b)] = held[b];
      ImGui::NewFrame();
      begin_withholding_frame(false);
      draw_lent_frame(frozen, port->serve_lent());
      ImGui::Render();
      const auto [fb_w, fb_h] = present_draw_data();
      if (port->lent_screenshot_due()) {
        // The frozen picture is of a frame drawn for the person at the window, whatever it showed.
        ScreenshotEvent shot = read_back_frame(0, fb_w, fb_h);
        shot.shows_withheld = shot.shows_withheld || frozen.shows_withheld;
        port->lent_screenshot(shot);
      }
      SDL_GL_SwapWindow(w.window);
      ++run.frames;
      continue;
    }
    if (std::exchange(close_after_lent, false) && window_close_requested(*state)) running = false;
    if (!running) break;
    // What the command thread let go while it held the state goes here, where the context is current.
    gpu::gl::delete_released_textures();
    FrameInput input;
    // Sleep until input or a request arrives, or a frame or a service asked for a time.
    const bool busy = pacer.busy(last.repaint_now, !carried.empty()) || options.max_frames != 0;
    std::optional<double> services_ms = state->services_due_ms;
    const std::optional<double> work = std::exchange(state->background_due_ms, std::nullopt);
    if (work) services_ms = std::min(services_ms.value_or(*work), *work);
    const std::optional<int> wait_ms = idle_wait_ms(busy, last.repaint_after_ms, services_ms);
    if (wait_ms != 0 && options.before_wait) options.before_wait();
    const auto wait_began = std::chrono::steady_clock::now();
    SDL_Event e;
    bool got = wait_ms == 0 ? SDL_PollEvent(&e) != 0 : wait_event(e, wait_ms, own_wait);
    // Woken for a paced wish alone: the due ones start here, and the window draws nothing, since
    // nothing it shows has changed; their results wake the frame that shows them.
    if (!got && !busy && work && carried.empty() && state->injected_events.empty() &&
        *work <= std::min(last.repaint_after_ms.value_or(*work), state->services_due_ms.value_or(*work))) {
      const DueWishes due = start_due_paced_wishes(state->work_clock());
      if (!due.in_frame) {
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wait_began).count();
        if (last.repaint_after_ms) last.repaint_after_ms = std::max(0.0, *last.repaint_after_ms - waited);
        if (state->services_due_ms) state->services_due_ms = std::max(0.0, *state->services_due_ms - waited);
        state->background_due_ms = due.next_due_ms;
        ++run.paced_starts_without_frame;
        continue;
      }
    }
    bool woken = !carried.empty() || !state->injected_events.empty();
    // The window system's places are in window pixels; the frame works in points, `ui_zoom` pixels each
    // (the control port's events come in points already).
    const float zoom = state->ui.ui_zoom;
    event_zoom = zoom;
    std::vector<InputEvent> polled;
    while (got) {
      if (e.type != SDL_USEREVENT || e.user.code != kBackgroundResultWake) woken = true;
      // The close button with unsaved documents opens the prompt and keeps the window.
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && window_close_requested(*state))
        running = false;
      if (e.type == SDL_QUIT) {
        running = false;
        state->stopped_unasked = true;
      }
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) pointer_at.reset();
      // Moved to another display, or the display's profile was changed.
      if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_ICCPROF_CHANGED ||
                                        e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED))
        read_monitor_profile(w.window, state->engine);
      // A release the window never sees (another window took the pointer) must not keep a button held.
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) held = {};
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_MOVED) title_clicks.window_moved();
      // A press on the title bar's free space went to the window system as a move.
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_HIT_TEST) button_times.forget();
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_HIT_TEST &&
          title_clicks.press(static_cast<double>(SDL_GetTicks64()) / 1000.0, io.MouseDoubleClickTime))
        state->maximize_toggle_request = true;
      if (const auto note = key_note(e)) {
        key_releases.note(*note);
      } else if (const auto note = button_note(e)) {
        button_times.note(note->button, note->pressed, note->time_ms, e.common.timestamp);
      } else if (e.type == SDL_DROPFILE && e.drop.file) {
        input.dropped_files.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      } else if (auto ev = to_input(e)) {
        if (auto* m = std::get_if<PointerMove>(&*ev)) {
          m->x /= zoom;
          m->y /= zoom;
          press_series.move(m->x, m->y, io.MouseDragThreshold);
        } else if (auto* b = std::get_if<PointerButton>(&*ev)) {
          b->x /= zoom;
          b->y /= zoom;
          time_button(e, *b);
        }
        if (const auto* k = std::get_if<WindowKeyEvent>(&*ev)) {
          if (k->pressed) ++state->window_key_presses;
          // A key let go and a key pressed straight after: SDL dropped the release (the first key would
          // look held, and two taps of one key would be counted by how long it looked held).
          key_releases.key(*k, polled);
        } else {
          polled.push_back(std::move(*ev));
        }
        if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);  // the event owns its text
      } else {
        ImGui_ImplSDL2_ProcessEvent(&e);
      }
      got = SDL_PollEvent(&e) != 0;
    }
    stop_from_outside();
    pacer.begin(woken);
    restore_lost_releases(polled, keys_down);
    // The control client's keys are cut and held as the window system's are, in one order.
    take_frame_events(*state, carried, std::move(polled), input);
    input.time_s = static_cast<double>(SDL_GetTicks64()) / 1000.0;
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    for (int b = 0; b < 5; ++b) input.pointer_down[static_cast<size_t>(b)] = (buttons & SDL_BUTTON(b + 1)) != 0;
    // Read as the last frame left the toolkit, not from its own flag, worked out as that frame began: a
    // field clicked into during that frame owns the keys from now on, so its editing keys (Ctrl+A, C, V,
    // X, Z) stay the field's, and a control that frame let go of holds nothing (a Return polled with a
    // Liquify stroke's or a slider's release is the session's, not typed into the control).
    const ToolkitKeyHolder holder = toolkit_key_holder();
    input.wants_keyboard = holder == ToolkitKeyHolder::Text;
    input.item_held = holder == ToolkitKeyHolder::HeldItem;
    input.animation_time_s = 1.0f / 12.0f;

    const double c0 = cpu_ms();
    raw_input_hook(*state, input);
    for (const int scancode : tapped_keys) io.KeysDown[scancode] = false;
    // Keys let go since the toolkit last looked: pressed again now, each is a new press, though the
    // toolkit, which only compares whether a key is down from frame to frame, would see it held.
    std::vector<int> let_go = std::exchange(tapped_keys, {});
    std::vector<int> pressed_again;
    if (tapped_mods) {
      io.KeyShift = (held_mods & kModShift) != 0;
      io.KeyCtrl = (held_mods & kModCtrl) != 0;
      io.KeyAlt = (held_mods & kModAlt) != 0;
      io.KeySuper = (held_mods & kModSuper) != 0;
      tapped_mods = false;
    }
    std::vector<std::pair<int, uint8_t>> pressed_keys;  // with the modifiers of the press
    uint8_t chord_mods = 0;
    std::array<bool, 3> pressed_now{};  // a press let go in its own frame is down for that frame
    for (const InputEvent& ev : input.events) {
      forward(ev, window_id);
      if (const auto* b = std::get_if<PointerButton>(&ev); b && b->button < held.size()) {
        held[b->button] = b->pressed;
        pressed_now[b->button] = pressed_now[b->button] || b->pressed;
      }
      if (const auto* k = std::get_if<WindowKeyEvent>(&ev)) {
        held_mods = k->mods;
        const int scancode = static_cast<int>(SDL_GetScancodeFromKey(k->key));
        if (scancode <= 0 || scancode >= static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) continue;
        if (k->pressed) {
          if (!k->repeat && std::ranges::find(let_go, scancode) != let_go.end()) pressed_again.push_back(scancode);
          // The frame's presses share their Ctrl, Alt and system keys (the rest waits for the next
          // frame): the toolkit reads them held for the frame even when they were let go after the key
          // and before its release (Ctrl up, then A up).
          if (!k->repeat && !is_modifier_key(key_from_symbol(k->key))) chord_mods |= k->mods;
          pressed_keys.emplace_back(scancode, k->mods);
          std::erase(tapped_keys, scancode);  // down again: held, not a tap
        } else if (auto at = std::find_if(pressed_keys.begin(), pressed_keys.end(),
                                          [&](const auto& p) { return p.first == scancode; });
                   at != pressed_keys.end()) {
          tapped_keys.push_back(scancode);
          chord_mods |= at->second;
        }
        if (!k->pressed) let_go.push_back(scancode);
      }
    }
    for (const int scancode : tapped_keys) io.KeysDown[scancode] = true;
    for (const int scancode : pressed_again)
      if (io.KeysDown[scancode]) io.KeysDownDuration[scancode] = -1.0f;  // up until now: pressed this frame
    // The toolkit acts on a caret or editing key once a frame at most, however many of its repeats a slow
    // frame gathered: the focused field takes every press of them once the frame's widgets have run.
    const FieldKeys field_keys = take_field_keys(field_key_presses(state->frame_keys));
    if (chord_mods) {
      io.KeyShift = io.KeyShift || (chord_mods & kModShift);
      io.KeyCtrl = io.KeyCtrl || (chord_mods & kModCtrl);
      io.KeyAlt = io.KeyAlt || (chord_mods & kModAlt);
      io.KeySuper = io.KeySuper || (chord_mods & kModSuper);
      tapped_mods = true;
    }
    // A series of clicks sent as one counts as exactly that many, whatever time the frames between took
    // (a loaded machine can take longer than the toolkit's double-click time) and however soon after
    // another series it comes (the toolkit would count on from that one's clicks).
    // The presses whose place in a series nobody gave (the control port's halves of a click) the toolkit
    // counts by itself, by time and place alone: one that follows a drag starts a series of its own here.
    const PointerButton* series_press = nullptr;
    uint8_t series_of_press = 0;
    for (const InputEvent& ev : input.events) {
      if (const auto* m = std::get_if<PointerMove>(&ev))
        unnumbered_presses.move(m->x, m->y, io.MouseDragThreshold);
      const auto* b = std::get_if<PointerButton>(&ev);
      if (!b || b->button >= 5) continue;
      if (!b->pressed) {
        unnumbered_presses.release(b->button, b->x, b->y, io.MouseDragThreshold);
        if (b->button == 0 && b->held_s) note_frame_primary_release_hold(*b->held_s);
        continue;
      }
      const uint8_t counted = unnumbered_presses.press(b->button, input.time_s, b->x, b->y,
                                                       io.MouseDoubleClickTime, io.MouseDoubleClickMaxDist);
      if (b->series >= 1 || counted == 1) {
        series_press = b;
        series_of_press = b->series >= 1 ? b->series : 1;
      }
    }
    for (size_t b = 0; b < held.size(); ++b) input.pointer_down[b] = input.pointer_down[b] || held[b];
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    fit_frame_to_window();
    if (zoom != 1.0f) {
      io.DisplaySize = ImVec2(io.DisplaySize.x / zoom, io.DisplaySize.y / zoom);
      io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * zoom, io.DisplayFramebufferScale.y * zoom);
      if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);
    }
    // Our buttons count as SDL's (primary, middle, secondary); the toolkit's as its own (primary,
    // secondary, middle): a held secondary button read as the middle one would pan the view instead of
    // opening the canvas's menu at its release.
    for (size_t b = 0; b < held.size(); ++b) io.MouseDown[toolkit_button(b)] = held[b] || pressed_now[b];
    const float double_click_time = io.MouseDoubleClickTime;
    if (series_press) {
      const size_t b = toolkit_button(series_press->button);
      if (series_of_press == 1) {
        io.MouseClickedTime[b] = -static_cast<double>(double_click_time) * 2.0 - 1.0;  // long ago: this click starts a count of its own
      } else {
        io.MouseClickedTime[b] = ImGui::GetTime();
        io.MouseClickedPos[b] = ImVec2(series_press->x, series_press->y);
        io.MouseClickedLastCount[b] = static_cast<ImU16>(series_of_press - 1);
        io.MouseDoubleClickTime = std::max(double_click_time, io.DeltaTime + 0.1f);
      }
    }
    // The back end polls the window system for the pointer, which injected moves never reach and which
    // can lag behind the moves it reported (a pointer that hovers with no button held is then left
    // where it was) or run ahead of the events a frame holds back; the last move or button, real or
    // injected, is where the pointer is, in this frame and in the frames after it until the pointer
    // moves again or leaves the window.
    for (auto it = input.events.rbegin(); it != input.events.rend(); ++it) {
      if (const auto* m = std::get_if<PointerMove>(&*it)) {
        pointer_at = ImVec2(m->x, m->y);
        break;
      }
      if (const auto* b = std::get_if<PointerButton>(&*it)) {
        pointer_at = ImVec2(b->x, b->y);
        break;
      }
    }
    if (pointer_at) io.MousePos = *pointer_at;
    ImGui::NewFrame();
    io.MouseDoubleClickTime = double_click_time;
    FrameRequests requests;
    draw_ui.begin_frame(*state, input);
    window_scale_facts(w.window, extent, input);
    logic_pass(*state, input, requests);
    draw_pass(*state, input, requests, draw_ui);
    if (press_field_keys(field_keys)) requests.repaint_now = true;
    if (const auto caret = caret_blink_due_ms()) requests.repaint_within(*caret);
    finish_frame_tooltips();
    ImGui::Render();
    // The CJK font watcher ran inside Render and may want the frame again with a font it found.
    if (take_cjk_repaint_due()) requests.repaint_now = true;
    cpu_total += cpu_ms() - c0;

    const auto [fb_w, fb_h] = present_draw_data();
    // The frame's picture stays on the screen while the request it handed over runs.
    if (port && port->hand_over_due()) frozen.take(fb_w, fb_h);
    for (uint64_t tag : requests.screenshot_tags) carried.push(read_back_frame(tag, fb_w, fb_h), false);
    SDL_GL_SwapWindow(w.window);
    ++run.frames;
    if (run.frames == 2)
      run.to_second_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Between frames, with no draw list pending: the atlas follows the interface language, font size and
    // scale and the style follows the theme that the frame's preference step put in force, so the next
    // frame is drawn in full with them.
    // The atlas is baked at the zoomed size and drawn at 1/zoom, so scaled text stays sharp.
    const float font_scale =
        interface_font_scale(state->engine.preferences.interface.ui_font_size) * state->ui.ui_zoom;
    if (take_cjk_atlas_due() || requests.install_fonts ||
        (atlas_language &&
         (*atlas_language != i18n::current_language().index || atlas_scale != font_scale))) {
      install_fonts(i18n::current_language(), font_scale);
      (void)register_cjk_font_plugin(ImGui::GetCurrentContext(), interface_cjk_font_hooks());
      io.FontGlobalScale = 1.0f / state->ui.ui_zoom;
      atlas_language = i18n::current_language().index;
      atlas_scale = font_scale;
      // Only the atlas's texture is made again: the renderer keeps its buffers, whose recorded sizes
      // its back end would otherwise trust for buffers made anew at size 0.
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    if (state->ui.theme != applied_theme) {
      apply_theme(state->ui.theme);
      applied_theme = state->ui.theme;
    }
    apply_window_wishes(*state, w.window, window_fit_checked);
    place_text_input(*state, ime_at);
    if (hit_test) {
      const auto it = state->widget_rects.find(kTitleDragWidget);
      title_hit.area = it == state->widget_rects.end() ? CanvasRect{} : it->second;
      title_hit.zoom = state->ui.ui_zoom;
    }
    if (state->after_frame) state->after_frame(*state);
    if (!carried.empty()) requests.repaint_now = true;
    // What the frame itself changed (a dialog a click opened, a notice, an edit) is drawn until it has
    // settled, without waiting for the next input.
    state->popups_settling = popups_settling() || state->menu_levels_settling;
    pacer.drawn(interface_stamp(*state), toolkit_windows_settling() || state->popups_settling);
    if (options.between_frames) options.between_frames();
    if (options.frame_shown) options.frame_shown(*state);
    last = std::move(requests);
    if (options.max_frames && run.frames >= options.max_frames) running = false;
    if (state->quit_requested) running = false;
    // Nothing of the state is touched after this until the request it goes to has ended.
    if (port && port->hand_over_due()) port->hand_over(*state);
  }
  // No frame comes for the answers still owed to one: a command's answer held for the frame that would
  // have drawn its result goes out as it is, the rest hear that the editor stops.
  for (ReplyFn& reply : std::exchange(state->after_frame_replies, {}))
    if (reply) (void)reply({{"error", "the editor is stopping"}, {"ok", false}});
  if (port) port->close();
  run.logic_draw_cpu_ms = run.frames ? cpu_total / static_cast<double>(run.frames) : 0;
  // The state goes while the context still exists, so textures it holds can be freed.
  set_background_wake(nullptr);
  set_loop_running(false);
  if (state->before_release) state->before_release(*state);
  state.reset();
  release_icon_textures();
  if (hit_test) (void)SDL_SetWindowHitTest(w.window, nullptr, nullptr);  // its area goes with this frame loop
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  return run;
}

namespace {

void push_wake(Sint32 code) {
  std::lock_guard lock(g_wake_mutex);
  if (!g_loop_running) return;
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  e.user.code = code;
  (void)SDL_PushEvent(&e);
  g_woken = true;
  g_wake_cv.notify_all();
}

void wake_for_result() { push_wake(kBackgroundResultWake); }

}  // namespace

void wake_window_loop() { push_wake(0); }

bool post_window_key(int32_t key, std::string_view text) {
  std::lock_guard lock(g_wake_mutex);
  if (!g_loop_running) return false;
  std::array<SDL_Event, 3> events{};
  size_t n = 0;
  const Uint32 now = SDL_GetTicks();
  for (const bool down : {true, false}) {
    SDL_Event& e = events[n++];
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = now;
    e.key.windowID = g_window_id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    if (down && !text.empty()) {
      SDL_Event& t = events[n++];
      t.type = SDL_TEXTINPUT;
      t.text.timestamp = now;
      t.text.windowID = g_window_id;
      std::memcpy(t.text.text, text.data(), std::min(text.size(), sizeof t.text.text - 1));
    }
  }
  // All at once, as the window system's queue holds a key's events once it has read them: a loop that
  // wakes between them would take the press in one frame and its text in the next.
  const bool queued = SDL_PeepEvents(events.data(), static_cast<int>(n), SDL_ADDEVENT, 0, 0) == static_cast<int>(n);
  g_woken = true;
  g_wake_cv.notify_all();
  return queued;
}

WindowMetrics toolkit_window_metrics() {
  if (!ImGui::GetCurrentContext()) return {};
  const ImGuiIO& io = ImGui::GetIO();
  return {io.DisplaySize.x, io.DisplaySize.y, io.DisplayFramebufferScale.x};
}

}  // namespace qv::ui
