// The one object behind the editor's window: the engine, the interface's own state and every piece of
// state that lives between frames. The window shell calls raw_input_hook, logic_pass and draw_pass on it
// every frame, on the UI thread; nothing here is locked. The toolkit stays out of this header: frames
// reach the passes as FrameInput and leave their wishes for the shell in FrameRequests.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "engine/engine.hpp"
#include "engine/open_job.hpp"
#include "gpu/gl/texture.hpp"
#include "i18n/phrase.hpp"
#include "ui/state/adjust_editor_context.hpp"
#include "ui/state/ai_records.hpp"
#include "ui/state/canvas_records.hpp"
#include "ui/state/canvas_state.hpp"
#include "ui/state/file_browser_records.hpp"
#include "ui/state/frame_records.hpp"
#include "ui/state/histogram.hpp"
#include "ui/state/history_source.hpp"
#include "ui/state/key_records.hpp"
#include "ui/state/layout_records.hpp"
#include "ui/state/menu_nav_records.hpp"
#include "ui/state/menu_state.hpp"
#include "ui/state/modal.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/state/preview_records.hpp"
#include "ui/state/session_records.hpp"
#include "ui/state/snapshots.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/state/view_records.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace qv::format {
struct StoreCache;
}
namespace qv::text {
struct TextLayout;
}

namespace qv::ui {

class GpuCanvas;
struct AppState;
struct TransformPreview;  // ui/canvas/render/transform_preview.hpp

// Milliseconds on the monotonic clock since the first call in this process.
double ui_clock_ms();

// Whether this thread holds the application state on the interface thread's behalf (a control
// request's command thread): the state is its own, but the window's graphics context is not, so what
// frees or makes textures waits for the interface thread's next frame.
bool lent_to_this_thread();
// Marks the thread as holding the lent state while it lives.
class LentStateScope {
 public:
  LentStateScope();
  ~LentStateScope();
  LentStateScope(const LentStateScope&) = delete;
  LentStateScope& operator=(const LentStateScope&) = delete;

 private:
  bool previous_;
  gpu::gl::ContextlessScope contextless_;
};

// What a command run from the interface answers: its result, or the error text shown for it.
using CommandAnswer = base::expected<nlohmann::json, std::string>;

// What opening a file on the interface's behalf answers: the open's notes, or the error text.
using OpenResult = base::expected<std::vector<std::string>, std::string>;

// The entries of the parts above that the canvas, the dock and the dialogs below them call: a menu
// command run as the menu would run it (`run_menu`) or as a click on its row, with its availability
// checked and its dialog opened (`activate_menu`), a chosen menu row (Alt for the row's Alt variant), a
// command through the interface's command entry (`run_ui`), the document an open dialog wants shown in
// place of the active document (the Layer Style dialog's preview; none without one), and the shell's
// work for the dialogs and the home screen: opening a file by its path (`open_path`), the Open dialog
// (`prompt_open_files`) and handing a web address to the system (`open_url`, answering {"url": address});
// and the body of the Layers panel's layer style menu, whose entries open the Layer Style dialog.
struct UiHooks {
  std::function<CommandAnswer(AppState&, std::string_view id, nlohmann::json params)> run_menu;
  std::function<CommandAnswer(AppState&, std::string_view id, nlohmann::json params)> activate_menu;
  std::function<void(AppState&, std::string_view id, bool alt)> run_chosen_menu_row;
  std::function<CommandAnswer(AppState&, std::string_view id, nlohmann::json params)> run_ui;
  // The document an open dialog previews on the canvas of slot `index` (Layer Style, Warp Text, each on
  // the document it was opened on) and its display key; a null document when none does.
  std::function<std::pair<std::shared_ptr<const doc::Document>, uint64_t>(AppState&, size_t index)>
      dialog_preview_document;
  std::function<OpenResult(AppState&, std::string_view path)> open_path;
  std::function<void(AppState&)> prompt_open_files;
  std::function<nlohmann::json(AppState&, std::string_view url)> open_url;
  // Whether a Help row's page has an address in this build (the addresses are build settings).
  std::function<bool(std::string_view id)> help_link_known;
  std::function<void(AppState&)> layer_style_menu;
  // The style menu of one layer row (its layer's id), drawn in the open popup.
  std::function<void(AppState&, uint64_t layer)> layer_row_style_menu;
  // The compact brush picker drawn in the current window over the current brush, its edits applied as
  // one gesture per drag (the canvas's brush popup and the options bar's drop-down hold it), and
  // carrying out what it asked for.
  std::function<std::optional<BrushPickerAction>(AppState&)> brush_picker;
  std::function<void(AppState&, const BrushPickerAction&)> brush_preset_actions;
  // The end of an Object Selection gesture (press and release points in document pixels, the keys held).
  std::function<void(AppState&, std::array<double, 2> start, std::array<double, 2> end, const KeyMods& mods)>
      object_selection_release;
  // The type tool on the canvas: a press, drag or release that its edit takes (true), and the end of a
  // press-and-release nobody took, which makes new text (press and release points in document pixels).
  std::function<bool(AppState&, const CanvasPointerEvent&, const KeyMods& mods)> type_pointer;
  std::function<void(AppState&, std::array<double, 2> start, std::array<double, 2> end)> type_tool_create;
  // The adjustment property editor of a kind over its parameters, in the current window (the
  // Properties panel's adjustment section draws it); nothing when the kind has no editor of its own.
  std::function<std::optional<AdjustEditResult>(std::string_view kind, nlohmann::json& params,
                                                const AdjustEditorContext& context)>
      adjustment_editor;
  // The parameter dialog of filter `index` of smart object `layer`'s stack (the Layers panel's smart
  // filter rows open it on a double-click).
  std::function<void(AppState&, uint64_t layer, std::span<const doc::SmartFilter> filters, size_t index)>
      open_smart_filter_dialog;
  // The window's own Save (`save`) or Open dialog for a command that takes a "path": once the user
  // chooses, `command` runs with `params` and the path.
  std::function<void(AppState&, bool save, std::string suggested, std::string command, nlohmann::json params)>
      ask_file_path;
  // A row outside the menu bar that runs command `id` (the canvas's path menu), judged as the menu bar
  // judges it: whether it is enabled and, greyed, its reason, asked only when the row shows it.
  std::function<std::pair<bool, std::function<std::string()>>(const AppState&, std::string_view id)> command_row;
};

// The dock's panel bodies that the panels draw (the dock lays out the groups and tabs, the panels fill
// them): the Navigator, the Histogram, Layer Comps, the Layers panel, the Layers panel's entries at the
// top of its group's menu, and the preset panels; History, Info, and the Color panel's two layouts (the
// colour field of the compact themes, the hue, saturation and brightness sliders of the others).
// The gradient handles on the canvas. The gesture in progress: state -2 none, -1 a new line (from the
// press to the pointer, redefining `target`'s gradient or, without one, creating a gradient fill layer),
// 0..4 a held handle (from point, to point, colour stop `index`, midpoint of segment `index`, the line
// body at `location`) of `layer`, with the command its drag previews once it has moved.
struct GradientCanvasDrag {
  int32_t state = -2;
  std::optional<uint64_t> target;
  std::array<float, 2> from{}, to{};
  uint64_t layer = 0;
  uint64_t index = 0;
  float location = 0;
  std::array<float, 2> press{};
  bool moved = false;
  std::string_view command;
  std::optional<nlohmann::json> params;
};
// The last click on a handle (kind -1 none), for double-clicks.
struct GradientHandleClick {
  int32_t kind = -1;
  float location = 0;
  uint64_t index = 0;
  double time = 0;
};
// An edit of a gradient fill layer the gradient editor holds until its drag is released.
struct PendingGradientEdit {
  std::string_view command;
  uint64_t layer = 0;
  std::optional<nlohmann::json> params;
};
// The document the canvas shows while a gradient edit is pending, under its key.
struct GradientPreviewCache {
  uint64_t key = 0;
  std::shared_ptr<const doc::Document> document;
};

struct FrameRequests;
struct DialogPictures;
struct PanelBodies {
  std::function<void(AppState&, CanvasTextureStore&)> navigator;
  std::function<void(AppState&, FrameRequests&)> histogram;
  std::function<void(AppState&)> layer_comps;
  std::function<void(AppState&)> actions;
  std::function<void(AppState&)> layers;
  std::function<void(AppState&)> layers_menu;
  // The Layers group's Channels and Paths tabs.
  std::function<void(AppState&)> channels;
  std::function<void(AppState&)> paths;
  // The Type Styles window's body (title row with its tabs and close button, the list of the current
  // tab, its footer), drawn by the window that hosts it; `close` is set when its close button is pressed.
  std::function<void(AppState&, bool& close)> type_styles;
  // The Timeline window's body (its own header with the close button, which hides the window and stops
  // playback); `play_toggled` is set when its Play or Pause button was pressed.
  std::function<void(AppState&, bool& play_toggled)> timeline;
  // The preset panels, wherever they are shown (their floating windows among them): Tool Presets, Clone
  // Source, and the preset list of "patterns", "gradients", "styles" or "shapes" (another key shows
  // nothing).
  std::function<void(AppState&)> tool_presets;
  std::function<void(AppState&)> clone_source;
  std::function<void(AppState&, std::string_view kind)> preset_list;
  std::function<void(AppState&)> history;
  std::function<void(AppState&)> info;
  std::function<void(AppState&)> color_picker;
  std::function<void(AppState&)> color_sliders;
  std::function<void(AppState&)> swatches;
  // The Properties group's two tabs: the active layer's properties (or the document's), and Adjustments.
  std::function<void(AppState&)> properties;
  std::function<void(AppState&)> adjustments;
  // The Character group's tabs: the Character panel (`paragraph` false) and the Paragraph panel.
  std::function<void(AppState&, bool paragraph)> character;
};

// ---------------------------------------------------------------- input the shell hands to a frame

// Modifier bits of key and pointer events.
enum WindowKeyMods : uint8_t { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModSuper = 8 };
// Key codes are the window system's key symbols (printable keys are their lower-case character),
// before they become the shortcut layer's `Key` and `KeyMods`.
inline constexpr int32_t kKeyTab = '\t';
inline constexpr int32_t kKeyEscape = 27;

struct PointerMove {
  float x = 0, y = 0;
};
// `series`: the press's place in a series of clicks sent as one (a double click's second press is 2); 0
// for presses the window system reports, whose series the toolkit tells by their timing. `touch`: the
// window system made it from a finger (the shell holds such a primary press back until it knows
// whether it is a click, a drag or a long touch). `held_s`: for a release the window system reports, how
// long its button was held, by the times the events were made (none for the control port's).
struct PointerButton {
  uint8_t button = 0;
  bool pressed = true;
  float x = 0, y = 0;
  uint8_t series = 0;
  bool touch = false;
  std::optional<float> held_s{};
};
struct WindowKeyEvent {
  int32_t key = 0;
  bool pressed = true;
  uint8_t mods = 0;
  bool repeat = false;
};
// Typed text; with `composition`, the input method's unfinished composition (an empty one ends it
// without text), which the window's widgets never see.
struct TextEvent {
  std::string text;
  bool composition = false;
};
struct WheelEvent {
  float dx = 0, dy = 0;
};
// A finger on a touch surface: down or moving with the force the device reports (0…1, when it does),
// or lifted (ended or cancelled).
struct TouchEvent {
  bool ended = false;
  std::optional<float> force;
};
// A captured image of the window, tagged with the request it answers.
struct ScreenshotEvent {
  uint64_t tag = 0;
  uint32_t width = 0, height = 0;
  std::shared_ptr<const std::vector<uint8_t>> rgba;
  // What the picture holds of what control clients must not see (ui/toolkit/drawn_texts.hpp): the
  // texts its frame left out, and whether it shows some all the same (a busy window's frozen picture).
  size_t withheld_left_out = 0;
  bool shows_withheld = false;
};
// The window gained or lost the keyboard focus. Key releases made while another window has the focus
// never arrive, so a loss is the end of every key held.
struct FocusEvent {
  bool gained = false;
};
using InputEvent = std::variant<PointerMove, PointerButton, WindowKeyEvent, TextEvent, WheelEvent,
                                ScreenshotEvent, TouchEvent, FocusEvent>;

bool is_release(const InputEvent& e);

struct FrameInput {
  double time_s = 0;  // the frame's input time
  std::vector<InputEvent> events;
  std::vector<std::string> dropped_files;
  std::array<bool, 5> pointer_down{};
  float animation_time_s = 1.0f / 12.0f;
  bool wants_keyboard = false;  // a text field has focus
  bool item_held = false;       // a control other than a text field is held (`ToolkitKeyHolder::HeldItem`)
  // The window's native pixels per point and its monitor's size in physical pixels, when the window
  // knows them (a headless frame does not): the interface's scale follows them.
  std::optional<float> native_scale;
  std::optional<std::array<float, 2>> monitor_pixels;
  // Whose the events are, when the shell joined the control client's to the window system's itself
  // (`take_frame_events`): whether some are the client's, whether some of the window system's are
  // presses, keys, text or wheel turns, and whether client events wait for a later frame. Unset,
  // raw_input_hook joins the client's next gesture after the window system's events.
  struct Origins {
    bool client = false;
    bool window_gestures = false;
    bool client_waiting = false;
  };
  std::optional<Origins> origins;
};

// Events a frame left for the next one, in their order, each with whether the control client sent it,
// whether a pointer button is down once the frames so far have taken theirs, and whether the frame gave
// the toolkit a Tab (the focus it moves lands in the next frame).
struct CarriedInput {
  std::vector<InputEvent> events;
  std::vector<bool> from_client;
  bool button_down = false;
  bool tab_landing = false;
  void push(InputEvent e, bool client) {
    events.push_back(std::move(e));
    from_client.push_back(client);
  }
  bool empty() const { return events.empty(); }
};

// What a frame asks of the shell before the next one.
struct FrameRequests {
  bool repaint_now = false;
  std::optional<double> repaint_after_ms;
  std::vector<uint64_t> screenshot_tags;  // capture the window after this frame, tagged
  bool install_fonts = false;             // build the font atlas and theme between frames
  void repaint_within(double ms) {
    repaint_after_ms = repaint_after_ms ? std::min(*repaint_after_ms, ms) : ms;
  }
};

// ---------------------------------------------------------------- control requests

// Sends a control request's one answer; false when the requester has gone.
using ReplyFn = std::function<bool(nlohmann::json)>;

struct ControlRequest {
  ReplyFn reply;
  std::string method;
  nlohmann::json params;
  // When the requester stops waiting (on ui_clock_ms): a request that waits for its job is answered
  // with the job's id by then.
  double deadline_ms = std::numeric_limits<double>::infinity();
};

// A control request that waits for the background job it started.
struct JobWait {
  JobWait(uint64_t job_id, ReplyFn answer, double until_ms = std::numeric_limits<double>::infinity())
      : job(job_id), reply(std::move(answer)), deadline_ms(until_ms) {}
  uint64_t job = 0;
  ReplyFn reply;
  double deadline_ms;
};

// What the window shows while the application state is lent to a request's command thread.
struct LentWork {
  std::string label;  // the running command's label (its id when it has none)
  double elapsed_ms = 0;
  double next_due_ms = 100;  // when the port next needs a look (a reply deadline)
};

// The UI thread's end of the control server's request queue: never waits. A request whose command
// would hold the interface thread (a command, a menu item, opening or saving) is run on a command
// thread instead, with the application state lent to it: from the end of the frame that took it until
// it ends, the window draws frames that read nothing of the state and hands the port's requests to
// `serve_lent`.
struct ControlRequestSource {
  virtual ~ControlRequestSource() = default;
  virtual std::optional<ControlRequest> try_pop() = 0;
  // At the end of a frame, on the interface thread: whether a request waits to be handed over.
  virtual bool hand_over_due() const { return false; }
  // Hands it over; the state is the command thread's until `lent()` turns false.
  virtual void hand_over(AppState&) {}
  virtual bool lent() const { return false; }
  // While lent: answers what needs nothing of the state (the job methods, the inspection) and keeps
  // the rest, in arrival order, for the frames after. What the busy window says.
  virtual LentWork serve_lent() { return {}; }
  // Whether a client asked for a picture of the busy window; it is given the frame just drawn.
  virtual bool lent_screenshot_due() const { return false; }
  virtual void lent_screenshot(const ScreenshotEvent&) {}
  // The window closes (the state is the interface thread's): what still waits is told so.
  virtual void close() {}
};

struct ReplyNow {
  nlohmann::json reply;
};
struct ScreenshotOutcome {
  uint64_t request_id = 0;
  std::optional<std::string> path;
};
struct AfterFrame {};
struct AfterJob {
  uint64_t job_id = 0;
};
using ControlOutcome = std::variant<ReplyNow, ScreenshotOutcome, AfterFrame, AfterJob>;

struct AppState;
using ControlHandler = std::function<ControlOutcome(AppState&, const ControlRequest&)>;
using ScreenshotReplyBuilder = std::function<nlohmann::json(AppState&, const std::optional<std::string>& path,
                                                            const ScreenshotEvent& image)>;

struct PendingScreenshot {
  std::optional<std::string> path;
  uint64_t id = 0;
  ReplyFn reply;
  double expires_ms = 0;  // answered with an error when no image came by then
};
struct ScreenshotTimer {
  uint64_t id = 0;
  double due_ms = 0;
  uint32_t frames_waited = 0;
};

// ---------------------------------------------------------------- the interface's own state

// What a document's status line says, and whether it is an error; the phrase the message was made from
// when it is a catalogue message (`say_status`), to show it again in another interface language.
struct StatusLine {
  std::string message;
  bool error = false;
  std::optional<i18n::Phrase> said;
};
// Where the status line's message came from when it was said through `say_status`: the phrase and the
// text it made. It stands while the line still holds that text: any writer that sets the line another
// way (a plug-in's text, an engine error) leaves it behind, and that message stays as it came.
struct StatusSource {
  i18n::Phrase phrase;
  std::string text;
};

// A notice's detail lines are kept as they came (a reader's English notes) and shown translated; its title
// is `said` in the current language when the interface composed it from the catalogue.
struct Notice {
  std::string title;
  std::vector<std::string> detail;
  uint64_t id = 0;
  bool flag = false;
  // When its card goes, on the frames' clock (seconds): set at the first pointer or key input after the
  // card is drawn (a card shown to nobody waits for someone to see it) and again while the pointer rests
  // on it; 0 until then.
  double expires_s = 0;
  CanvasRect drawn{};  // where its card was last drawn, in window points
  std::optional<i18n::Phrase> said = std::nullopt;
};

inline constexpr uint8_t kToolBrush = 12;
inline constexpr uint8_t kToolType = 19;
inline constexpr uint8_t kToolPen = 34;

// One shortcut run: its command, whether it was unavailable, and the error text of its result.
struct ShortcutLogRecord {
  std::string id;
  bool unavailable = false;
  std::optional<std::string> error;
};
inline constexpr size_t kShortcutLogSize = 64;

// The Measurement Log window's columns, found again only when the log's rows change (a log of
// thousands of rows is not walked every frame). `rows_key` is `measurement_rows_key` of the rows they
// were found in.
struct MeasurementLogColumns {
  uint64_t rows_key = 0;
  bool found = false;
  std::vector<std::string_view> columns;
};

struct UiState {
  std::string workspace = "Essentials";
  // While set, dock groups keep their places: they cannot be dragged, moved or floated.
  bool workspace_locked = false;
  Panels panels;
  DockTabs dock_tabs;
  DockLayout dock_layout;
  size_t theme = 0;
  // Display pixels per point over the display's own, from the "uiScale" preference: the window draws
  // at this zoom from the frame after it changes.
  float ui_zoom = 1.0f;
  // How many of the engine's command-log entries the history log has handled.
  uint64_t history_log_position = 0;
  uint8_t active_tool = kToolBrush;
  ToolOptions tool_options;
  ViewFlags view_flags;
  uint8_t brush_tab = 0;  // the Brush Settings panel's tab: 0 Brush Settings, 1 Brushes
  BrushesView brushes_view = BrushesView::List;
  uint8_t brush_section = 0;   // the Brush Settings panel's section, 0..12
  uint8_t selection_mode = 0;  // the selection tools' mode: new, add, subtract, intersect
  // Points, 250..520; no number until the dock's first frame gives it the theme's default.
  float dock_width = std::numeric_limits<float>::quiet_NaN();
  uint8_t panel_hiding = 0;  // 0 all shown, 1 all hidden (Tab), 2 dock hidden (Shift+Tab)
  bool tab_held = false;
  bool timeline_visible = false;
  bool timeline_playing = false;
  double timeline_last_tick = 0;
  uint64_t next_id = 1;
  std::vector<Notice> notices;  // the newest three
  std::string status_message;
  bool status_error = false;
  std::optional<StatusSource> status_source;
  // The refusals and messages composed for an open dialog that travel as plain text (a form's error line,
  // the shortcut editor's message), newest last, a few: `keep_said`.
  std::vector<StatusSource> dialog_said;
  // Each document keeps its own status line: the document the line above speaks of (0: none), the line
  // as it was when that was last settled, and the kept lines of the other open documents by document id
  // (`follow_active_document_status`).
  uint64_t status_document = 0;
  StatusLine status_settled;
  std::map<uint64_t, StatusLine> document_status;
  // Why the last command that changed nothing did not ("No subject was found"), as the line said it:
  // while the line still says it, the next command that succeeds takes it away, as it does an error.
  std::string unchanged_message;
  // The tool whose hint `status_message` holds, and that hint's text (`show_tool_hint`).
  std::optional<uint8_t> hint_tool;
  std::string hint_text;
  // The current brush's size in pixels and hardness (0..1), which the bracket keys step.
  double brush_size = 13;
  double brush_hardness = 1;
  bool use_shift_for_tool_switch = false;
  MenuChoiceState menu_choice = menu_choice_state_default();
  std::deque<ShortcutLogRecord> shortcut_log;  // the newest kShortcutLogSize runs, oldest first
  std::string status_info = "dimensions";      // what the status bar's field shows
  std::vector<std::string> recent_files;       // the first entries of the preferences' list
  // The floating windows of the Window menu's rows (the Timeline's flag is `timeline_visible`) and
  // what their bodies keep between frames and openings: the selected note and measurement rows (keys,
  // compared with the document every frame), the glyph cell size in points (0: the default 32) and
  // the selected glyph, and the Modifier Keys window's latched keys, which the canvas adds to the
  // keyboard's.
  ExtraPanels extra;
  std::optional<size_t> selected_note;
  // The analysis and slice tools' options: whether the ruler reads in the measurement scale's units,
  // the author and colour new notes get, the slice table's selected number and whether auto slices
  // are left out of the canvas's slice display.
  bool use_measurement_scale = false;
  std::string note_author;
  std::array<float, 3> note_color{1.0f, 1.0f, 0.51f};
  std::optional<uint64_t> selected_slice;
  bool hide_auto_slices = false;
  std::vector<uint64_t> selected_measurement_rows;
  MeasurementLogColumns measurement_log_columns;
  float glyph_cell_size = 0;
  std::optional<std::string> selected_glyph;
  // The Glyphs window's face (an empty family follows the text layer in focus), its range filter by
  // English name (empty: "Entire Font") and the glyphs inserted last, newest first, at most 12.
  std::string glyph_family, glyph_style, glyph_category;
  std::vector<std::string> glyph_recent;
  LatchedModifiers latched;
  // The one option window of a view or workspace command while it is open: its kind ("newWorkspace",
  // "deleteWorkspace", "customPar", "preview32", "extrasOptions") and the values it collects.
  struct OptionWindow {
    std::string kind;
    nlohmann::json fields = nlohmann::json::object();
  };
  std::optional<OptionWindow> option_window;
};

UiState default_ui_state();

// The system clipboard's image as width, height and RGBA8 pixels, or why there is none: an empty text
// when it holds no image, else the text to show (the tool did not answer, the image was unreadable).
using ClipboardPicture = std::pair<std::array<uint32_t, 2>, std::vector<uint8_t>>;
using ClipboardRead = base::expected<ClipboardPicture, std::string>;

// The platform services the shell gives the interface: files, preferences and automation checks.
// Absent members are services this platform or this start does not offer.
struct PlatformServices {
  std::function<std::optional<std::vector<uint8_t>>()> read_preferences;
  std::function<std::optional<std::string>(std::span<const uint8_t>)> write_preferences;
  std::function<std::optional<std::string>(std::string_view)> open_with_os;
  // Present with a control port: refuses what an injected frame may not run.
  std::function<std::optional<std::string>(std::string_view id, const nlohmann::json& params)>
      automation_check_method;
  // Present with a control port: the parameters a client's own command runs with, every file parameter
  // resolved beneath the automation roots by the port's one resolver, or the refusal.
  std::function<base::expected<nlohmann::json, std::string>(std::string_view id, nlohmann::json params)>
      automation_admit_method;
  // Present with a control port: the path a client names for a file the window's own browser chose
  // (absolute, as it shows it), relative to the write root (`write`) or the read root, or the refusal
  // when it lies outside.
  std::function<base::expected<std::string, std::string>(std::string_view path, bool write)>
      automation_client_path;
  // The system clipboard's image (RGBA8): setting gives nothing or the text to show; getting gives
  // width, height and the pixels, or why there is none (see `ClipboardRead`). Getting may block for as
  // long as the desktop's tool takes, within the service's own limits: a paste calls it off the
  // interface thread.
  std::function<std::optional<std::string>(uint32_t, uint32_t, std::span<const uint8_t>)> clipboard_set_image;
  std::function<ClipboardRead()> clipboard_get_image;
  // Documents from file bytes, by name or extension (a camera raw file as the raw defaults say): the
  // document and its notes, or the text. (The window's saves are the catalogue's save commands, which
  // write the files themselves.)
  std::function<base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string>(
      std::string_view name, std::span<const uint8_t> bytes, const prefs::RawDefaults& raw)>
      import_document;
  // A document as the bytes of the file type a file name's extension names, at an optional JPEG quality
  // (1..100; 90 when absent): the bytes and the encoder's notes, or the text.
  std::function<base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string>(
      const doc::Document&, std::string_view name, std::optional<uint8_t> jpeg_quality)>
      encode_document;
  // The opener of background open jobs; without it files open on the UI thread.
  engine::DocumentOpener document_opener;
  std::function<std::optional<std::string>(std::string_view path, std::span<const uint8_t>)> write_file;
  // Appends to the history log's file (made when missing): nothing, or the text.
  std::function<std::optional<std::string>(std::string_view path, std::span<const uint8_t>)>
      append_history_log;
  // Writes only beneath the automation write root (present with a control port).
  std::function<std::optional<std::string>(std::string_view path, std::span<const uint8_t>)>
      automation_write_file;
  // Saves a document as the file kind of `path` beneath the automation write root (present with a
  // control port), layered PSD and PSB files by bands, a TIFF with the compression given, a .qvdoc
  // through the document's kept cache: the notes, or the text.
  std::function<base::expected<std::vector<std::string>, std::string>(
      const doc::Document&, std::string_view path, codecs::TiffCompression tiff_compression,
      format::StoreCache* bundle_cache)>
      automation_save_document;
  // Reads beneath the automation read root (present with a control port): the file's name and bytes.
  std::function<base::expected<std::pair<std::string, std::vector<uint8_t>>, std::string>(
      std::string_view path)>
      automation_read_file;
  // The read root's open folder, beneath which a control request's commands may read linked files;
  // -1 (none) lets them read nothing.
  int automation_read_dir = -1;
  // The real paths of the automation read and write roots (empty: no such root), the only folders a
  // file browser that a control client opened shows (see `FileBrowser::confined_to`).
  std::string automation_read_root;
  std::string automation_write_root;
  // PNG bytes of an RGBA8 image, or the encoder's text.
  std::function<base::expected<std::vector<uint8_t>, std::string>(uint32_t, uint32_t, std::vector<uint8_t>)>
      encode_png;
  // The Save dialog (the chosen path) and the Open dialog (the chosen path and its bytes).
  std::function<std::optional<std::string>(std::string_view suggested)> pick_save_path;
  std::function<std::optional<std::pair<std::string, std::vector<uint8_t>>>()> pick_place_file;
};

struct GpuReadout {
  std::string adapter_name, driver, driver_info;
  std::string requested_backend_name;
  std::string backend_label;
  std::string canvas_kind;
  std::optional<std::string> gpu_notice;
  std::map<std::string, double> startup_timings;  // ms, rounded to hundredths
};

// The type tool's edit of a text layer on the canvas: the caret and the selection's other end are
// character indices; the coalesce key merges the edit's changes into one undo step.
// The type tool's edit of one text layer. It holds no text: every change goes to the document as a
// "type.edit" carrying `coalesce_key`, so the whole edit is one undo step. Positions are character
// indices (Unicode scalar values) of the layer's text; the selection runs from the smaller of `caret`
// and `anchor` to the larger. `document` is the id of the document the edit began on: the edit never
// acts on another one.
struct ActiveTextEdit {
  uint64_t layer = 0;
  uint64_t caret = 0;
  uint64_t anchor = 0;
  std::string coalesce_key;
  bool created = false;  // the edit began by making the text layer
  uint64_t document = 0;
  // The characters holding the input method's composition while one is under way (start, length).
  std::optional<std::pair<uint64_t, uint64_t>> preedit{};
  bool selecting = false;    // a pointer drag moves the caret, the anchor stays
  // What the press that began the selection took: 0 characters, 1 a word (a double click), 2 a paragraph
  // (a triple click), and that unit's range: a drag after it grows the selection by whole units from it.
  uint8_t select_unit = 0;
  uint64_t unit_start = 0, unit_end = 0;
  bool handle_drag = false;  // a handle of the text box is held
  // The held handle: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, then the middles of the
  // top, right, bottom and left edges.
  uint8_t handle = 0;
};

// Laid-out text of the type tool's layers, by (document id, slot revision, layer id): a key names one
// exact state of one layer, so an entry never goes stale. A few entries, so the press's hit test over
// several text layers and the edit's own layout do not push each other out.
struct TypeLayoutEntry {
  std::array<uint64_t, 3> key{};
  std::shared_ptr<const text::TextLayout> layout{};
};
struct TypeLayoutCache {
  static constexpr size_t kEntries = 4;
  std::vector<TypeLayoutEntry> entries;  // most recently used last
  uint64_t layouts_made = 0;  // how many times the window had text laid out afresh (tests read it)
};

// A recorded action of the Actions panel: its name, its steps (command id, parameters) and whether
// the list shows them.
struct RecordedAction {
  std::string name;
  std::vector<std::pair<std::string, nlohmann::json>> steps;
  bool expanded = false;
};

// A recording into the Actions panel's action at `action`: the engine's command log held `log_start`
// entries when it began, so the commands logged since are the ones recorded so far.
struct ActionRecording {
  size_t action = 0;
  size_t log_start = 0;
};

// An action playing back: a copy of its steps (a step may change the list), the next one to run, and the
// job the last step started, which playback waits for before it runs the next; or the question it asks
// before a save step replaces a file (a dialog), and whether its Replace was pressed. A playback a
// control client started has every step judged as the client's gestures are, in whichever frame it runs.
struct ActionPlayback {
  std::string name;
  std::vector<std::pair<std::string, nlohmann::json>> steps;
  size_t next = 0;
  std::optional<uint64_t> job;
  std::optional<uint64_t> question;
  bool replace_agreed = false;
  bool client = false;
};

enum class DialogKind : uint8_t { NewDocument, About, Command, Error, LayerStyle };

// A close, revert or exit waiting for the unsaved-changes prompt: the command and the documents
// (by id) whose changes it would drop.
// A closing command waiting for the unsaved-changes prompt: it asks about `documents` one by one (the
// first is the one asked about) and runs the command once each is saved or let go.
struct PendingClose {
  std::string command;
  nlohmann::json params;
  std::vector<uint64_t> documents;
  std::optional<uint64_t> target;  // the document the command names (or the active one), by id
  // The prompt's button that has the keyboard, counted along its row from the left; past the row's end:
  // the emphasised one (Save or Revert), which has it as the prompt opens.
  uint8_t button_focus = 0xff;
};
// A dialog open over the window. A Command dialog's fields are the command's parameters; a form's
// also hold "__command", "__label", "__form" and "__choices".
struct OpenDialog {
  uint64_t id = 0;
  DialogKind kind = DialogKind::Command;
  nlohmann::json fields = nlohmann::json::object();
  // A control client has opened or driven the dialog: its path fields have started beneath the
  // automation roots once (ui/shell/client_reach.hpp), and what is set in them since stays as set.
  bool client_confined = false;
};
// The control of a dialog that the keys focused, ringed where the last frame drew it.
struct DialogFocusRing {
  uint64_t dialog = 0;
  CanvasRect rect{};
};

// The canvas's picture of the first Layer Style dialog: the document as the dialog would leave it,
// kept for one field map (by hash) and one revision of one document. Absent document: no preview.
struct LayerStylePreviewCache {
  uint64_t fields_hash = 0, document_id = 0, revision = 0;
  uint64_t key = 0;  // the display key the canvas refreshes by
  bool built = false;
  std::shared_ptr<const doc::Document> document;
};

// The canvas's picture of an open Warp Text dialog: the document with "type.warpText" run on a copy
// for one set of parameters and one revision of one document. Absent document: no preview.
struct WarpTextPreviewCache {
  nlohmann::json params;
  uint64_t document_id = 0, revision = 0;
  uint64_t key = 0;  // the display key the canvas refreshes by
  bool built = false;
  std::shared_ptr<const doc::Document> document;
};

// What the window's own file dialog was shown for, carried out once a file is chosen.
// Command: the chosen path is the `file_dialog_key` parameter ("path" unless said) of `file_dialog_command`.
// Export: the chosen path is where the Export As settings in `file_dialog_export` are written.
// FormField: the chosen path fills the `file_dialog_key` field of the form dialog `file_dialog_form`.
enum class FileDialogPurpose : uint8_t {
  Open,
  Save,
  SaveCopy,
  PlaceEmbedded,
  PlaceLinked,
  Command,
  Export,
  QuickExport,
  FormField
};

struct AppState {
  explicit AppState(engine::Engine e) : engine(std::move(e)) {}

  std::unique_ptr<ControlRequestSource> control_requests;
  ControlHandler handle_control_request;
  ScreenshotReplyBuilder build_screenshot_reply;
  std::vector<ReplyFn> after_frame_replies;
  std::vector<JobWait> job_waits;  // in arrival order
  std::vector<PendingScreenshot> screenshot_waits;
  std::vector<ScreenshotTimer> screenshot_timers;
  std::vector<InputEvent> injected_events;
  // The touch whose primary press the shell holds back until it is a click, a drag or a long touch, and
  // the events from the one that decided it on, which wait for the frame after the press it let out.
  TouchHold touch_hold;
  std::vector<InputEvent> touch_carried;
  // The last frame left a pop-up or a level of the open menu not yet as the next frame shows it
  // (`popups_settling`, `menu_levels_settling`, which the menu bar sets each frame): the toolkit
  // hit-tests a frame's press against the windows of the frame before, so a press or release waits for
  // the frame that shows them (`take_frame_events`), at most `kPointerSettleWaits` frames in a row;
  // `pointer_settle_waits` counts them.
  bool popups_settling = false;
  bool menu_levels_settling = false;
  uint8_t pointer_settle_waits = 0;
  // The frame's key presses and releases that the shortcuts left, in event order, for the menus.
  std::vector<KeyEvent> frame_keys;
  // The frame's Tabs less its Shift+Tabs for the walk of the panel whose control has the focus, and for
  // that of the pop-up open over the window (the brush pop-up): none where the other holds the keys.
  int panel_tab_steps = 0;
  // A Space that presses the control the ring is on in that panel (kept from the temporary Hand).
  bool panel_space_press = false;
  int popup_tab_steps = 0;
  // The key of a press the shortcuts took whose typed text has not come yet (`keep_key_events`).
  std::optional<int32_t> taken_press;
  // The number keys' opacity entry waiting for its second digit.
  std::optional<OpacityKeyPending> opacity_key_pending;
  // Menu keyboard navigation between frames: the open top-level menu, the open submenus by level and
  // the frame of the last menu activity, which holds shortcuts back for two more frames.
  MenuNav menu_nav;
  std::optional<size_t> menu_open_top;
  std::vector<std::string> menu_open_path;
  std::optional<uint64_t> menu_marker;
  std::vector<CanvasRect> menu_titles;         // where the menu bar drew its titles, in title order
  std::vector<std::string> menu_title_labels;  // and their texts, in the language they were drawn in
  bool quit_requested = false;
  // The window system asked the program to end (a stop signal, which SDL turns into its quit event; the
  // close button comes as a window event and asks first): nobody was asked about unsaved work.
  bool stopped_unasked = false;

  GpuReadout gpu;
  GpuStatus gpu_status;
  // Present while the canvas draws on the GPU; dropped at the first device fault, for good unless the
  // fault was graphics memory running out or GPU work not finishing in time (`gpu_retry_pixels`).
  std::shared_ptr<GpuCanvas> gpu_canvas;
  // How the GPU canvas was put in, to put it in again the same way.
  bool gpu_canvas_software = false;
  // Set while the CPU canvas stands in because graphics memory ran out or GPU work timed out: the open
  // documents' pixels at that moment. The GPU canvas is tried again, once, when closing documents halves
  // them.
  std::optional<uint64_t> gpu_retry_pixels;
  // What the frame's draw lists point at (the GPU canvas and its views' records, canvas textures),
  // held until the next frame's draw begins, after the renderer has run them: a command of the frame
  // (a close from the prompt, a tab's cross, a menu row) may let go of a document or the canvas
  // between the draw lists being built and being drawn.
  std::vector<std::shared_ptr<const void>> frame_keep;
  std::optional<TransformSession> transform_edit;
  // The active tool as the canvas sessions last saw it: another tool chosen since applies the running
  // session first (`apply_session_for_tool_change`).
  uint8_t tool_under_sessions = kToolBrush;
  // Undo, Redo and Toggle Last State asked for while a drag was held (a control, a canvas stroke, a
  // transform handle), in order, each with its parameters: they run once the drag has ended and made
  // its own step, so that none acts on a step under the drag (`run_waiting_history_steps`).
  std::vector<std::pair<std::string, nlohmann::json>> waiting_history_steps;
  // What the canvas draws while `transform_edit` runs; installed by every begin, dropped by commit and
  // cancel.
  std::shared_ptr<TransformPreview> transform_preview;
  // Numbers the free-transform (and type) sessions: every start takes the next.
  uint64_t gesture_counter = 0;
  std::optional<CameraRawEditor> camera_raw;  // Filter › Raw Develop while it is open
  std::optional<WideAngleSession> wide_angle;  // the Adaptive Wide Angle window
  ModalSessions modal_sessions;               // Liquify, Puppet Warp, Perspective Warp, Filter Gallery
  std::vector<CanvasView> views;              // one per open document, in the engine's order
  CanvasState canvas;
  std::vector<DocumentWindow> extra_windows;
  std::optional<ActiveTextEdit> text_edit;
  TypeLayoutCache type_layouts;
  // Where the type tool's caret is on screen (grown by a point), for the input method's candidate
  // window; none while no edit shows a caret.
  std::optional<CanvasRect> text_input_rect;
  std::vector<RecordedAction> actions;  // the Actions panel's recorded actions
  std::optional<size_t> selected_action;
  std::optional<ActionRecording> action_recording;
  std::optional<ActionPlayback> action_playback;
  // Counts the changes of `actions` (names, steps, order) and of `form_memory`: the store writes them
  // when it moves.
  uint64_t actions_revision = 0;
  // The last run of each form that remembers one, by command id (Batch: "input", "output", "format",
  // "action"; Image Processor: its folders, format and sizes), proposed when the form opens again and
  // kept with the actions between runs.
  nlohmann::json form_memory = nlohmann::json::object();
  std::vector<OpenDialog> dialogs;  // in the order they were opened
  uint64_t next_dialog_id = 1;
  // The open dialogs' windows as they stood in the last frame, back to front: a click brings a dialog's
  // window to the front, and the one in front is the one the keys answer (top_dialog).
  std::vector<uint64_t> dialog_order;
  std::optional<DialogFocusRing> dialog_focus;
  // The highest n of the "Untitled-n" documents the New Document dialog made this session: the next
  // dialog proposes the one after it.
  uint32_t untitled_made = 0;
  LayerStylePreviewCache layer_style_preview;
  WarpTextPreviewCache warp_text_preview;
  std::optional<ColorRangePreview> color_range_preview;
  // The adjustment editor's live edit, shown on the canvas until it is committed or dropped.
  std::optional<PendingAdjustmentEdit> pending_adjustment_edit;
  // The open adjustment dialog's live preview (see adjust_dialog_preview).
  std::optional<AdjustDialogPreview> adjust_preview;
  // Where the dialogs drew their buttons and fields in the last frame, by widget id (and the widgets
  // salted "qv-" by their salt), so a test or a script can press them the way a person does.
  NamedRectMap<CanvasRect> widget_rects;
  SpareRectNodes<CanvasRect> spare_widget_rects;  // forgotten entries, kept for the next marks
  std::optional<PendingClose> pending_close;
  ModalKeyGate modal_gate;
  std::optional<SpellCheckState> spell_check;  // the Check Spelling window while it is open
  ThumbnailCache thumbnails;                   // the panels' layer and mask pictures
  LayerIndexCache layer_index;                 // the active snapshot's layers by id, for the panels' lists
  // Panel state without a field of its own, among them the preview textures (brush tips and strokes).
  WidgetMemory widget_memory;
  BrushPanelsState brush_panels;
  // The stylus values of the pointer event being handled: the control port writes them for the events it
  // injects, the canvas reads them.
  std::shared_ptr<StylusCell> stylus = std::make_shared<StylusCell>();
  // Full screen on or off, for the shell to apply before the next frame.
  std::optional<bool> fullscreen_request;
  // Window wishes of the control port, for the shell before the next frame.
  bool focus_request = false;
  std::optional<std::pair<float, float>> resize_request;
  // A double click on the title bar's free space: maximise the window, or restore a maximised one.
  bool maximize_toggle_request = false;
  uint64_t next_screenshot_id = 1;
  // Space held: set by the canvas every frame and by an injected pointer stroke; a crop box being drawn
  // moves instead of growing while it is.
  bool space_held = false;
  // Hands an injected pointer sample (document pixels) to the canvas's tool handling.
  std::function<void(AppState&, uint8_t phase, float pressure, double x, double y, KeyMods mods)>
      canvas_pointer_sample;
  // The entries of the parts above the canvas that the canvas calls into: `new_app_state` installs them.
  UiHooks hooks;
  // The bodies of the dock's panels, which the panels above the dock draw: `new_app_state` installs them.
  PanelBodies panel_bodies;
  // What the panel bodies asked for while the frame drew them, in order: (command id, parameters, or
  // null for a menu choice). The dock runs the list once its groups are drawn (`run_pending_commands`).
  PendingCommands pending_commands;
  std::vector<uint64_t> view_documents;  // the document id each view belongs to, beside `views`
  // The documents as the last view synchronisation saw them, slot by slot.
  std::vector<std::pair<uint64_t, std::weak_ptr<const doc::Document>>> synced_documents;
  // The Layers panel's kind filter: the kind names switched on ("pixel", "adjustment", "type", "shape",
  // "smart"); while it holds one, the list shows only layers of those kinds, every group opened.
  std::vector<std::string> layer_kind_filter;
  // The active layer's vector mask is being edited. Whether painting goes into its pixel mask is the
  // slot's (`layer_mask_targeted`), where every tool and command reads it.
  bool vector_mask_target = false;
  // Run after every view synchronisation; `documents_changed` when a slot's snapshot differs.
  std::function<void(AppState&, bool documents_changed)> after_document_sync;
  // The system clipboard exchange: the hash of the image last exported or imported, whether the
  // engine's clipboard came from another program, and the router's import before a paste.
  std::optional<uint64_t> clipboard_fingerprint;
  bool clipboard_external = false;
  bool clipboard_refreshed = false;
  // A paste waiting for the system clipboard's image, read on a thread of its own: the command and its
  // parameters run once the answer is in `answer` (the reader fills it under `mutex`), or the paste
  // gives up at `deadline_ms` on the interface's clock.
  struct PendingPaste {
    struct Answer {
      std::mutex mutex;
      std::optional<ClipboardRead> read;
    };
    std::string id;
    nlohmann::json params;
    std::shared_ptr<Answer> answer;
    double deadline_ms = 0;
  };
  std::optional<PendingPaste> pending_paste;
  // The interface's last command and its wall time; the job the last command started.
  std::string last_command;
  double last_command_ms = 0;
  std::optional<uint64_t> started_job;
  // The files being opened by background jobs, by job id: the name shown, the path the slot takes
  // once the job is applied (none for bytes without a file) and whether a control port client asked.
  struct OpenJobFile {
    std::string name;
    std::optional<std::string> path;
    bool automation = false;
  };
  std::map<uint64_t, OpenJobFile> open_jobs;
  // The window's own Open or Save dialog while it is up (where the platform offers no dialog service).
  std::optional<FileBrowser> file_dialog;
  FileDialogPurpose file_dialog_purpose = FileDialogPurpose::Open;
  std::string file_dialog_command;    // the command a Command-purpose dialog runs
  nlohmann::json file_dialog_params;  // and the parameters that go with its path
  std::string file_dialog_key = "path";  // the parameter the chosen path goes in (Print's is "output")
  nlohmann::json file_dialog_export;  // the Export As settings an Export-purpose dialog writes
  uint64_t file_dialog_form = 0;      // the form dialog a FormField-purpose dialog fills
  // The dialog whose OK opened a Command- or Export-purpose Save dialog: it stays open under it until the
  // command ran or the export was written (settle_browser_owner); 0 for none.
  uint64_t file_dialog_owner = 0;
  // The Export As dialogs' previews, one record per open dialog (by dialog id).
  std::map<uint64_t, ExportPreviewCache> export_previews;
  // The Print and Save for Web dialogs' pictures (ui/dialogs/dialog_pictures.hpp), kept while one is open.
  std::shared_ptr<DialogPictures> dialog_pictures;
  HistogramCache dialog_histogram;  // the adjustment dialogs'
  // The Properties panel's adjustment editor: apart from the dialogs', so that both showing at once do not
  // recount each other's every frame.
  HistogramCache properties_histogram;
  HistogramCache panel_histogram;  // the Histogram panel's
  // A toolkit pop-up (a drop-down list, a colour popup, a context menu) was open as the last frame
  // ended: it holds the keys of the frame that follows, as a modal window does (see top_modal).
  bool toolkit_popup_open = false;
  // The command palette: open or not, its query and its highlighted row (kept while it is closed).
  bool palette_open = false;
  std::string palette_query;
  size_t palette_selection = 0;
  // The layer comp last picked in the Layer Comps panel; a deleted comp's id is simply not honoured.
  std::optional<uint32_t> selected_layer_comp;
  // Each document's History Brush source, chosen in the History panel (ui/state/history_source.hpp).
  HistoryBrushSources history_brush_sources;
  // The Paths panel's chosen row (the Layers panel and the pen's commits set it too); none: the path
  // buttons and the canvas's path menu act on the work path.
  std::optional<PathKey> selected_path;
  // The Type Styles window: its tab (0 character, 1 paragraph styles), the chosen style of each tab and
  // the style the Style Options editor edits.
  size_t styles_tab = 0;
  std::array<std::optional<uint32_t>, 2> selected_text_style;
  StyleOptionsTarget style_options;
  NavigatorThumbnails navigator_thumbnails;
  // The Channels panel's reduced composite, made off the window's thread, by its thumbnails' key.
  OffThreadWork<compose::RgbaBuffer> channel_composite;
  InfoSampleCache info_sample;  // the Info panel's composite colour under the pointer
  OffThreadWork<InfoRead> info_read;  // the read of the next one
  DockFrame dock_frame;
  PresetPanels preset_panels;  // Tool Presets, Clone Source, Patterns, Gradients, Styles, Shapes
  // Hands Select Subject to the AI segmenter; true when it took the request (the selection arrives
  // with the segmenter's result). Set where the segmenter is available.
  std::function<bool(AppState&, const nlohmann::json& params)> start_ai_subject_selection;
  // Offers a Quick Selection stroke to the AI segmenter: its [x, y] points, whether it subtracts, Sample
  // All Layers and the "select.quick" parameters; true when the segmenter took the stroke over (it then
  // makes the selection itself). Set where the segmenter runs; otherwise "select.quick" runs.
  std::function<bool(AppState&, std::span<const std::array<double, 2>> points, bool subtract,
                     bool sample_all_layers, const nlohmann::json& params)>
      quick_selection_run;
  // An AI segmentation request is out (the Object Finder option waits for its answer).
  bool ai_segmentation_pending = false;
  // The AI model service's port and the requests it is answering.
  AiSelectionState ai_selection;
  // Commits the free transform being edited on the canvas (set by the transform tool); a refused commit
  // leaves the session running, its refusal on the status line.
  std::function<void(AppState&)> commit_transform;
  // What a Perspective or Puppet Warp session makes of command `id` before it runs (set by the shell,
  // `warp_session_before_command`): nothing, or the answer that stands for the command's own.
  std::function<std::optional<base::expected<nlohmann::json, std::string>>(AppState&, std::string_view id)>
      warp_session_before_command;
  // Starts a free transform of the active layer or selection (set by the transform tool): the new
  // session, or the text of why none could start.
  std::function<base::expected<TransformSession, std::string>(AppState&)> begin_transform;
  GradientCanvasDrag gradient_drag;
  GradientHandleClick gradient_click;
  PendingGradientEdit pending_gradient_edit;
  GradientPreviewCache gradient_preview;
  // Opens the colour picker of a gradient fill layer's colour stop (the gradient editor installs it);
  // a double-click on a stop handle asks for it.
  std::function<void(AppState&, uint64_t layer, uint64_t stop)> open_stop_color_picker;
  uint64_t frame_count = 0;
  // The key presses and repeats the window system has reported, for a client checking what got through.
  uint64_t window_key_presses = 0;
  double last_frame_time = 0;
  float fps_estimate = 0;
  double frame_time_avg_ms = 0;
  double frame_time_peak_ms = 0;
  uint32_t frames_since_peak = 0;
  CanvasRect canvas_area{0, 0, 800, 600};
  bool fonts_installed = false;
  bool past_first_frame = false;
  // The Interface preference's theme the interface last took on: a change of the preference switches
  // the theme, a theme chosen otherwise (the control port's ui.set) stays until it changes again.
  std::optional<prefs::Theme> followed_theme;
  bool injected_input_frame = false;
  // The input the toolkit acts on is a control client's: its injected events came last and no event of
  // the window system's own has come since. The toolkit takes a key's press, text and release over
  // frames of their own, so the frame that acts on a client's key is often not the one it came in.
  bool client_gestures = false;
  // A control client's request runs on the interface now (ui::execute_control_request): what it opens is
  // the client's.
  bool client_request = false;
  // The commands the interface runs now are a control client's own (its "engine.execute", or what a
  // dialog it confirmed submits): each is admitted as the port admits a client's command, its file
  // parameters resolved beneath the automation roots (see `CommandAdmission`).
  bool client_commands = false;
  bool close_confirmed = false;
  bool background_jobs = true;
  // The clock the panels' background work is paced on (milliseconds; tests set their own), and the
  // soonest a wish held back by its pace falls due, from this frame's end (the idle window wakes for
  // it; cleared once the wait is taken).
  std::function<double()> work_clock = &ui_clock_ms;
  std::optional<double> background_due_ms;
  std::function<void(AppState&)> deferred_startup_action;
  // Run by the shell after every frame, and once before the state is released.
  std::function<void(AppState&)> after_frame;
  // Set by `after_frame`: milliseconds from its end until its services next have work of their own (an
  // autosave, a retried preference save); an idle window sleeps no longer than that. None: nothing
  // falls due before something else changes.
  std::optional<double> services_due_ms;
  // In how many milliseconds the next notice card expires, for the frame to ask for a frame then.
  std::optional<double> notices_due_ms;
  // The frame being drawn came with a pointer or key event: someone is at the window.
  bool user_input_frame = false;
  // The preference file's saver and the autosave, each run once per frame at its place in
  // sync_preferences_frame; absent, nothing is saved (headless frames, tests).
  std::function<void(AppState&)> save_preferences_step;
  std::function<void(AppState&)> autosave_step;
  // What the application's services bring in from other threads (the stored brushes once read), run
  // where the frame takes the other arrivals: never in a frame that carries a press or a release.
  std::function<void(AppState&)> arrivals_step;
  std::function<void(AppState&)> before_release;
  // Run by the shell after the user saved the active document to its file (the Image Assets).
  std::function<void(AppState&)> after_save;

  // Members go in reverse order: the engine first (job threads see their cancel flags before anything
  // else goes), then the interface state, then the services, then everything above.
  PlatformServices services;
  UiState ui;
  engine::Engine engine;
};

// Whether the active document's active layer has its layer mask as the edit target.
bool layer_mask_targeted(const AppState& state);
// Targets the active layer's layer mask, or its pixels with false, and ends the vector-mask target
// when the mask is targeted: what "ui.maskTarget" does.
void set_layer_mask_target(AppState& state, bool on);
// Targets the active layer's vector mask, or not, and the layer's pixels when it is: what
// "ui.vectorMaskTarget" does.
void set_vector_mask_target(AppState& state, bool on);

// A notice of the dock (the newest three are kept).
void add_notice(UiState& ui, std::string title, std::vector<std::string> detail, bool error);
// The same with a title from the catalogue, shown again in the language chosen after it.
void add_notice(UiState& ui, i18n::Phrase title, std::vector<std::string> detail, bool error);

// The last component of a path, as the interface names files (the whole path when it ends in a
// separator).
std::string path_display_name(std::string_view path);
// "Couldn't open {name}: {error}" in the status line (as an error) and as the newest of three notices.
void report_open_failure(AppState& state, std::string_view name, std::string_view error);
// A command's failure as the status line's error; "cancelled" (the user called it off) says nothing.
void show_command_failure(AppState& state, std::string text);
// A tool's hint or complaint on the status line: it belongs to the tool active now and goes once
// another tool is chosen, unless something else has taken the line meanwhile.
void show_tool_hint(AppState& state, std::string_view text, bool error = false);
// The same of a catalogue message, kept with its phrase (`say_status`) so that it reads in the language
// chosen after it.
void show_tool_hint(AppState& state, i18n::Phrase said, bool error = false);
// Clears a hint whose tool is no longer the active one; the status bar calls it every frame.
void drop_stale_tool_hint(UiState& ui);
// Keeps the status line with its document: once another document is active, the line is kept for the one
// it spoke of and the active document's own line comes back (none for a document that has said nothing),
// unless the line was said since it was last settled, together with the change (a command that opened,
// made or chose the document speaks of it): then it stays, and the other document keeps what it said
// before. The lines of closed documents are forgotten, and what was said with no document open is not
// kept. The frame calls it before the status bar is drawn.
void follow_active_document_status(AppState& state);
// Says `text` on the status line of document `document` (0: the active one): at once when it is the
// active one, else kept for when it is. A phrase is shown in the current language and again in the
// next one when the language changes.
void set_document_status(AppState& state, uint64_t document, std::string text, bool error = false);
void set_document_status(AppState& state, uint64_t document, i18n::Phrase said, bool error = false);
// Says a catalogue message on the status line, kept with its phrase (`StatusSource`).
void say_status(UiState& ui, i18n::Phrase said, bool error = false);
// The status line as it stands, with its phrase while the message is still the one the phrase made.
StatusLine current_status_line(const UiState& ui);
// Shows the lines said through phrases in the current language: the status line (while it holds what its
// phrase made), the line as last settled, a tool's hint the line holds, the lines the other documents
// keep, and the notices' titles. The frame calls it when the interface language changes.
void restate_status(UiState& ui);
// `said` in the current language, kept beside the text it made, for a text a dialog shows as it came
// (its error line, a message field): `restate_dialog_texts` says it again in the next language.
std::string keep_said(UiState& ui, i18n::Phrase said);
// A refusal a form's error line shows as it came back from a command (an English message from below the
// interface, or a text `keep_said` made already), kept so that it too follows a change of language.
std::string keep_said_refusal(UiState& ui, std::string text);
// Shows again, in the current language, what the open dialogs show of the texts `keep_said` made: a
// dialog's error line and message, while they still hold those texts. The frame calls it when the
// interface language changes, after `restate_status`.
void restate_dialog_texts(AppState& state);

// Whether the frame's key events as the shortcuts left them (`AppState::frame_keys`) hold a press of
// `key` (repeats count), so a press and its release in one frame are not lost as they are to the
// toolkit's key state.
bool key_pressed_this_frame(const AppState& state, Key key);

// Cancels a running background job: it finishes as cancelled (its waiters hear "cancelled" when the
// jobs are next polled) and the status line says "Cancelled {label}". False when no such job runs.
bool request_job_cancel(AppState& state, uint64_t job);
// The job the interface shows and Escape cancels: the open shown in the canvas area while it runs, else
// the first running job on the active document, else the newest running job; none while none runs.
std::optional<engine::JobRecord> current_job_snapshot(const AppState& state);
// The first running job on the active document, in the engine's running order.
const engine::Job* active_document_job(const AppState& state);

// Remembers where this frame drew a widget that a control client may press, under `id` in
// `widget_rects` (the snapshot's "widgets"). The draw pass forgets them all before each frame, so a
// widget no longer drawn is no longer listed; a part that drops some of its own within the frame (a
// dialog's measuring pass) forgets them by their prefix.
void mark_widget_rect(AppState& state, std::string_view id, CanvasRect rect);
void forget_widget_rects(AppState& state, std::string_view prefix);
// The one widget `id`, for a part that stops drawing it while the rest of its widgets stay.
void forget_widget_rect(AppState& state, std::string_view id);
// The widget's place as [left, top, right, bottom] when the last frame drew it, else null.
nlohmann::json widget_rect_json(const AppState& state, std::string_view id);
// Every widget, as the draw pass forgets them before each frame, so each frame lists only the ones it drew.
void forget_all_widget_rects(AppState& state);

// A state over the engine and services; the preferences' saved layout is restored.
std::unique_ptr<AppState> new_app_state(engine::Engine engine, PlatformServices services);
// Opens a dialog on top of the stack under the next dialog id (fields that are not an object become an
// empty object); its id.
uint64_t push_dialog(AppState& state, DialogKind kind, nlohmann::json fields);

// The member of a form that holds the files its question names, while it asks before replacing them.
inline constexpr std::string_view kBatchReplace = "__replace";
// The question a playing action asks before its save step (`command`, titled `label`) writes over the
// `replaced` files: a form with the question alone, its confirm button "Replace". Replace lets the
// playback waiting on it run the step, replacing them (`ActionPlayback::replace_agreed`); Cancel or
// Escape stops the playback there. The dialog's id.
uint64_t open_playback_replace_question(AppState& state, std::string_view command, std::string_view label,
                                        std::vector<std::string> replaced);
bool is_playback_replace_question(const nlohmann::json& fields);
// Replace on the question `dialog`: it closes, and the playback that asked may go on.
nlohmann::json answer_playback_replace_question(AppState& state, uint64_t dialog);

// How long a screenshot may take to arrive before its request is answered with an error.
inline constexpr double kScreenshotExpiryMs = 5000;

// From the front of the injected events: those up to and including the first release of a key, and no
// further than a pointer button's frame ends (`pointer_frame_end`); all when neither comes.
std::vector<InputEvent> take_injected_events(AppState& state);

// Tab hides every panel (Shift+Tab only the dock) and shows them again; once per press, never while
// typing or under a modal dialog. The press is removed from the events, the release passes.
void handle_panel_toggle_keys(AppState& state, bool typing, bool blocked, std::vector<InputEvent>& events);

// A frame's events, in the order they came: those `carried` from the last frame, the window system's
// `polled` ones, then the control client's next gesture (`take_injected_events`). A chord's cut
// (`take_for_next_frame`), a new window's settling (`keys_wait_for_new_window`) and a pointer button's
// (`take_pointer_for_next_frame`) apply to all of them alike; what they hold back goes back into
// `carried`. Sets `input.events` and `input.origins`.
void take_frame_events(AppState& state, CarriedInput& carried, std::vector<InputEvent> polled, FrameInput& input);

// Before a frame runs: the panel keys, then the injected events joined to the frame's own (unless the
// shell joined them, `FrameInput::origins`).
void raw_input_hook(AppState& state, FrameInput& input);

// The deferred start-up action, once the window has drawn a few frames.
void pump_gpu_status(AppState& state);

// The interface language is applied by the translations; the rest of a frame's bookkeeping is here.
void logic_pass(AppState& state, const FrameInput& input, FrameRequests& requests);
// Answers a control request whose outcome is known, or parks it where the frames answer it (after the
// next frame, at its job's end, with its screenshot).
void settle_control_outcome(AppState& state, ReplyFn reply, ControlOutcome outcome, double deadline_ms,
                            float animation_time_s);
// The interface language and theme taken from the Interface preferences when they changed (a step of
// sync_preferences_frame); the window rebuilds its atlas for them between frames.
void follow_interface_preferences(AppState& state);

// What the draw pass has drawn by the shell; tests record the calls instead.
struct DrawUi {
  virtual ~DrawUi() = default;
  virtual void title_bar(AppState&) {}
  virtual void options_bar(AppState&) {}
  virtual void status_bar(AppState&) {}
  virtual void toolbar(AppState&) {}
  virtual void dock(AppState&, FrameRequests&) {}
  virtual void canvas_area(AppState&, std::array<uint8_t, 3> /*colour*/) {}
  virtual void floating_windows(AppState&) {}
  // The Brush Settings window (F5), while its panel flag is set.
  virtual void brush_settings_window(AppState&) {}
  // The Timeline window; true when its close button was pressed, `play_toggled` when play was.
  virtual bool timeline_window(AppState&, bool& /*play_toggled*/) { return false; }
  virtual void dialogs(AppState&) {}
  virtual void file_dialog(AppState&) {}
  virtual bool escape_pressed() { return false; }
  // The theme's own canvas background.
  virtual std::array<uint8_t, 3> theme_canvas() { return {40, 40, 40}; }
};

// Keeps the soonest due time of work a panel's wish left waiting for its pace.
inline void note_work_due(AppState& state, const WantAnswer& answer) {
  if (answer.due_ms) state.background_due_ms = std::min(state.background_due_ms.value_or(*answer.due_ms), *answer.due_ms);
}

// The canvas colour for the screen mode and the preferences (black in full screen).
std::array<uint8_t, 3> canvas_color(const prefs::Interface& prefs, std::string_view screen_mode,
                                    std::array<uint8_t, 3> theme_canvas);

void draw_pass(AppState& state, const FrameInput& input, FrameRequests& requests, DrawUi& ui);

}  // namespace qv::ui
