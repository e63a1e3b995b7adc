// What a user reads in each interface language: frames drawn with every tool active, the tools
// panel's tooltips, the dock's groups on each of their tabs and the tooltips of the brush's options
// and the panels' controls, every text the frames hand to the draw lists
// collected, and then no text shown in a translated language that is still the English of a text its
// catalogue translates, no English word left in the scripts that use none, and no English text drawn that no
// catalogue entry (or entry with placeholders) accounts for.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "support/english_words.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"
#include "ui/shell/router.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::drawn_languages_test {
namespace {

using testing::HeadlessFrames;

// Texts that read the same in every language: the program's name, units, names of formats, colour
// models and standards, devices, and the document's own names.
const std::set<std::string, std::less<>> kSameEverywhere = {
    "VESKA",      "RGB",  "CMYK", "Lab",  "HSB", "HSL", "PSD",    "PNG",   "JPEG",    "TIFF",
    "GIF",        "WebP", "px",   "pt",   "mm",  "cm",  "in",     "sRGB",  "Layer 1", "t",
    "L1",         "L2",   "X",    "Y",    "W",   "H",   "A",      "R",     "G",       "B",
    "C",          "M",    "K",    "a",    "b",   "OK",  "GPU",    "CPU",   "ICC",     "EXIF",
    "IPTC",       "XMP",  "DPI",  "ppi",  "dpi", "JPG", "TGA",    "Targa", "OpenEXR", "Dorarezoz",
    "Rizovuzeda", "BMP",  "WBMP", "HDTV", "UHD", "DCI", "Vulkan", "Metal", "OpenGL",  "DirectX",
    // Artboard presets named after devices.
    "iPhone 14", "iPhone 14 Pro Max", "Android 1080p", "iPad Pro 12.9"};

// A key chord ("Ctrl+2", "Shift+Alt") names keys, which keep their names in every language.
bool key_chord(const std::string& t) {
  static const std::regex chord(
      "((Ctrl|Cmd|Shift|Alt|Option)\\+)*(Ctrl|Cmd|Shift|Alt|Option|Enter|Esc|Tab|Space|Backspace|Delete|Home|"
      "End|PageUp|PageDown|F[0-9]+|[0-9A-Z])");
  return std::regex_match(t, chord);
}

// What the fixture's document and the presets bring: its title and layer name, the interface face's
// family, the swatch group's and the default custom shape's names and colour readouts are the user's,
// a font's or numbers, never the program's texts.
bool document_or_preset_text(const std::string& t) {
  // A colour readout ("#FFFF82", its channel values) is numbers.
  if (t.starts_with("#") && t.size() >= 7 && std::all_of(t.begin() + 1, t.begin() + 7, [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      }))
    return true;
  // The document "t", its copies and its files, the layers and groups the dialogs' commands made.
  static const std::regex names(
      "(\\./)?t([ .].*)?|(Layer|Group) [0-9]+( copy)?( [0-9]+)?(\\.[a-z]+)?|\\.?/.*");
  // A language is offered under its own name.
  const auto langs = i18n::languages();
  if (std::any_of(langs.begin(), langs.end(), [&](const i18n::Language& l) { return l.native_name == t; }))
    return true;
  return t.find("Layer 1") != std::string::npos || std::regex_match(t, names) || t == "Inter" ||
         t == "Basics" || t == "Heart";
}

bool has_letter(std::string_view t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

std::vector<std::string> english_words(std::string_view t) {
  return qv::test::english_words(t, kSameEverywhere);
}

// Where each text was first seen in one language's pass.
using Seen = std::map<std::string, std::string>;

// Draws frames and takes the texts of the last one, noting where they were seen.
using Take = std::function<void(const std::string& where)>;
// The frames of one language's pass.
using Pass = std::function<void(HeadlessFrames&, const i18n::Language&, const Take&)>;

// Every tool, with the options bar's tooltips where `bar_tooltips`, the tools' tooltips, a status
// message and every dock tab with its controls' tooltips.
void tools_and_panels(HeadlessFrames& h, bool bar_tooltips, const Take& take) {
  float bar_bottom = std::numeric_limits<float>::infinity();  // controls below it are not rested on
  // The pointer rests past the tooltip delay on each control the last frame placed whose name `pick`
  // takes; `least` of them at the least.
  const auto rest_on_controls = [&](bool (*pick)(const std::string&), size_t least) {
    std::vector<std::pair<std::string, CanvasRect>> controls;
    for (const auto& entry : h.state->widget_rects)
      if (pick(entry.first) && entry.second.right > entry.second.left && entry.second.bottom <= bar_bottom)
        controls.push_back(entry);
    EXPECT_GE(controls.size(), least) << "the frame drew its controls";
    for (const auto& [id, rect] : controls) {
      ImGui::GetIO().MousePos = ImVec2((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      for (int i = 0; i < 30; ++i) h.frame();
      take("tooltip of " + id);
    }
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
  };
  for (size_t tool = 0; tool < kToolCount; ++tool) {
    h.state->ui.active_tool = static_cast<uint8_t>(tool);
    take("tool " + std::string(kToolTable[tool].name));
    // The options bar's tooltips of each tool, in the languages the callers ask for.
    if (bar_tooltips) {
      bar_bottom = h.state->canvas_area.top;
      rest_on_controls(
          [](const std::string& id) { return id.starts_with("qv-") && !id.starts_with("qv-tool-slot."); }, 0);
    }
  }
  // The Pen's kinds and modes, each with its own hint.
  h.state->ui.active_tool = static_cast<uint8_t>(Tool::Pen);
  for (const char* kind : {"standard", "curvature", "add-anchor", "delete-anchor", "convert-anchor"}) {
    h.state->ui.tool_options.pen_kind = kind;
    take(std::string("pen ") + kind);
  }
  h.state->ui.tool_options.vector_mode = "shape";
  take("pen shape");
  h.state->ui.tool_options.pen_kind = "standard";
  h.state->ui.tool_options.vector_mode = "path";
  h.state->ui.active_tool = kToolBrush;
  bar_bottom = std::numeric_limits<float>::infinity();
  rest_on_controls([](const std::string& id) { return id.starts_with("qv-tool-slot."); }, 10);
  // A fixed message in the status bar.
  h.state->ui.status_message = "Could not transform: nothing is selected";
  h.state->ui.status_error = true;
  Panels& p = h.state->ui.panels;
  p.layers = p.history = p.properties = p.color = p.navigator = p.character = true;
  for (size_t g = 0; g < kDockGroupCount; ++g) {
    const auto group = static_cast<DockGroup>(g);
    for (size_t tab = 0; tab < dock_group_tabs(group).size(); ++tab) {
      dock_group_tab(h.state->ui.dock_tabs, group) = tab;
      take(std::string(dock_group_name(group)) + " tab " + std::to_string(tab));
    }
    dock_group_tab(h.state->ui.dock_tabs, group) = 0;
  }
  // The tooltips of the options bar's and the panels' controls, each rested on past the delay.
  take("panels");
  rest_on_controls(
      [](const std::string& id) { return id.starts_with("qv-") && !id.starts_with("qv-tool-slot."); }, 20);
  h.state->ui.status_message.clear();
  h.state->ui.status_error = false;
}

// An English text drawn is a catalogue text, or one of them with its placeholders filled in.
struct CatalogueTexts {
  std::set<std::string, std::less<>> plain;
  std::vector<std::regex> formats;
  explicit CatalogueTexts(const i18n::Catalog& c) {
    static const std::regex placeholder("\\\\\\{[a-zA-Z]+\\\\\\}");
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    for (const auto& [english, translation] : c.plain) {
      plain.insert(english);
      if (english.find('{') == std::string::npos) continue;
      const std::string escaped = std::regex_replace(english, special, "\\$&");
      formats.emplace_back(std::regex_replace(escaped, placeholder, ".*"));
    }
    // A count's English forms ("{n} layer|{n} layers") are texts with placeholders too.
    for (const auto& [forms, translated] : c.plural) {
      for (size_t at = 0; at <= forms.size();) {
        const size_t bar = std::min(forms.find('|', at), forms.size());
        const std::string escaped = std::regex_replace(forms.substr(at, bar - at), special, "\\$&");
        formats.emplace_back(std::regex_replace(escaped, placeholder, ".*"));
        at = bar + 1;
      }
    }
  }
  bool accounts_for(const std::string& text) const {
    if (plain.contains(text)) return true;
    // A dialog's title is its menu row's text without the "…".
    if (plain.contains(text + "\u2026")) return true;
    // A label with its key after it ("Brush Tool  (B)") is the label's text.
    static const std::regex keyed("(.*[^ ]) +\\(((Ctrl|Cmd|Shift|Alt)\\+)*[A-Z]\\)");
    if (std::smatch m; std::regex_match(text, m, keyed)) return accounts_for(m[1].str());
    // A row indented by blanks is its text; a menu path ("Export › Export As…") is its titles'.
    if (const size_t from = text.find_first_not_of(' '); from > 0 && from != std::string::npos)
      return accounts_for(text.substr(from));
    static constexpr std::string_view kStep = " \u203a ";
    if (const size_t step = text.find(kStep); step != std::string::npos)
      return accounts_for(text.substr(0, step)) && accounts_for(text.substr(step + kStep.size()));
    // A tooltip of several lines (a control's purpose, then why it is unavailable) is its lines'.
    if (const size_t nl = text.find('\n'); nl != std::string::npos)
      return accounts_for(text.substr(0, nl)) && accounts_for(text.substr(nl + 1));
    return std::any_of(formats.begin(), formats.end(),
                       [&](const std::regex& r) { return std::regex_match(text, r); });
  }
};

// The brush library's presets and groups are named as the user's own, which the user may rename.
bool brush_preset_name(const AppState& state, const std::string& t) {
  const auto& presets = state.engine.brush_presets.presets;
  return std::any_of(presets.begin(), presets.end(),
                     [&](const auto& p) { return p.name == t || p.group == t; });
}

// The file dialog lists the user's own files and folders, and shows the name to save under.
bool file_dialog_name(const AppState& state, const std::string& t) {
  if (!state.file_dialog) return false;
  const FileBrowser& b = *state.file_dialog;
  if (t == b.name || t == b.folder) return true;
  const std::vector<BrowserEntry> entries = list_folder(b.folder, {});
  return std::any_of(entries.begin(), entries.end(),
                     [&](const BrowserEntry& e) { return t == e.name || t == e.name + "/"; });
}

// The texts `pass` draws in `language`, each with where it was first seen.
Seen drawn_by(HeadlessFrames& h, const i18n::Language& language, const Pass& pass) {
  h.state->engine.preferences.interface.language = std::string(language.code);
  Seen seen;
  pass(h, language, [&](const std::string& where) {
    h.frame();
    h.frame();
    for (const std::string& t : last_frame_texts())
      if (has_letter(t) && !key_chord(t) && !document_or_preset_text(t) && !kSameEverywhere.contains(t) &&
          !brush_preset_name(*h.state, t) && !file_dialog_name(*h.state, t) &&
          !qv::test::builtin_profile_name(t))
        seen.emplace(t, where);
  });
  return seen;
}

// In English every English text drawn is one the catalogues account for; in each other language no text
// drawn is the English of an entry its catalogue translates, and in the scripts without Latin letters
// no text also drawn in English keeps an English word. Returns the English pass.
Seen expect_every_language_reads(HeadlessFrames& h, const Pass& pass) {
  record_drawn_texts(true);
  const CatalogueTexts known(i18n::catalog(*i18n::language_from_code("ja")));
  Seen english = drawn_by(h, i18n::english(), pass);
  for (const auto& [text, where] : english) {
    if (!english_words(text).empty()) {
      EXPECT_TRUE(known.accounts_for(text)) << "\"" << text << "\" (" << where << ") is in no catalogue";
    }
  }
  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    const bool own_script = l.code == "ja" || l.code == "zh-hans" || l.code == "zh-hant" || l.code == "ru";
    for (const auto& [text, where] : drawn_by(h, l, pass)) {
      const auto found = c.plain.find(text);
      EXPECT_FALSE(found != c.plain.end() && found->second != text)
          << l.code << ": \"" << text << "\" (" << where << ") is drawn in English";
      if (own_script && english.contains(text)) {
        EXPECT_TRUE(english_words(text).empty())
            << l.code << ": \"" << text << "\" (" << where << ") stays English";
      }
    }
  }
  record_drawn_texts(false);
  i18n::set_language(i18n::english());
  return english;
}

TEST(DrawnLanguages, EveryToolAndPanelReadsInTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1600, 1000);
  const Seen english =
      expect_every_language_reads(h, [](HeadlessFrames& f, const i18n::Language& l, const Take& take) {
        // The options bar's tooltips are rested on in English and Japanese only: they are many.
        tools_and_panels(f, l.code == "en" || l.code == "ja", take);
      });
  EXPECT_GT(english.size(), 100u) << "the passes drew the window's texts";
  EXPECT_TRUE(english.contains("Could not transform: nothing is selected"))
      << "the status bar drew its message";
}

// The drop-down lists the last frame drew closed, by the names their boxes were noted under.
std::vector<std::string> closed_lists(const AppState& state) {
  std::vector<std::string> names;
  for (const auto& [name, rect] : state.widget_rects)
    if (name.starts_with("qv-combo.") && rect.right > rect.left) names.push_back(name);
  return names;
}

// Each drop-down list the last frame drew closed, opened by a click on its box and its texts taken.
void open_each_list(HeadlessFrames& h, const Take& take, const std::string& where) {
  for (const std::string& list : closed_lists(*h.state)) {
    const auto it = h.state->widget_rects.find(list);
    if (it == h.state->widget_rects.end()) continue;
    const int open_before = ImGui::GetCurrentContext()->OpenPopupStack.Size;
    h.click(it->second);
    take(where + ", list " + list);
    // Closed as a click outside it would, without reaching what lies under the list.
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > open_before)
      ImGui::ClosePopupToLevel(open_before, false);
  }
}

// Every window the last frame drew that scrolls is scrolled to its end for the next frame, as a wheel
// would; whether any scrolls.
bool scroll_to_ends() {
  bool any = false;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && w->ScrollMax.y > 0) {
      ImGui::SetScrollY(w, w->ScrollMax.y);
      any = true;
    }
  return any;
}

// Every dialog a menu row opens ("…"), then each of its drop-down lists opened in turn by a click.
void menu_dialogs(HeadlessFrames& h, const Take& take) {
  const std::string language = h.state->engine.preferences.interface.language;
  std::vector<MenuRecord> rows(static_menu_table().begin(), static_menu_table().end());
  rows.insert(rows.end(), core_menu_table().begin(), core_menu_table().end());
  for (const MenuRecord& row : rows) {
    if (row.is_separator() || !row.label.ends_with("\u2026"))
      continue;
    // Each dialog opens over the fixture's document in a state of its own, with no popup left open: a
    // command that runs without a dialog leaves nothing behind for the next dialog to show.
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
    h.state = testing::painted_editor(64, 64, {0, 0, 16, 16});
    h.state->engine.preferences.interface.language = language;
    h.frame();
    const bool opened = run_menu_command(*h.state, row.id, nlohmann::json::object()).has_value() &&
                        (!h.state->dialogs.empty() || h.state->file_dialog);
    if (!opened) continue;
    const std::string where = "dialog of " + std::string(row.id);
    take(where);
    // What a scrolling body holds below its fold is drawn only once it is scrolled to.
    if (scroll_to_ends()) take(where + ", scrolled");
    open_each_list(h, take, where);
  }
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
  h.state = testing::painted_editor(64, 64, {0, 0, 16, 16});
}

TEST(DrawnLanguages, EveryDialogAndItsListsReadInTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1600, 1000);
  const Seen english = expect_every_language_reads(
      h, [](HeadlessFrames& f, const i18n::Language&, const Take& take) { menu_dialogs(f, take); });
  std::set<std::string> dialogs, lists;
  for (const auto& [text, where] : english) {
    dialogs.insert(where.substr(0, where.find(',')));
    if (where.find(", list ") != std::string::npos) lists.insert(where);
  }
  EXPECT_GE(dialogs.size(), 20u) << "the menus opened their dialogs";
  EXPECT_GE(lists.size(), 10u) << "the dialogs' lists opened";
}

// The Brush Settings window on each of its sections and on its Brushes tab.
TEST(DrawnLanguages, TheBrushSettingsWindowReadsInTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1600, 1000);
  const Seen english =
      expect_every_language_reads(h, [](HeadlessFrames& f, const i18n::Language&, const Take& take) {
        UiState& ui = f.state->ui;
        ui.active_tool = kToolBrush;
        ui.panels.brush_settings = true;
        ui.brush_tab = 0;
        for (size_t section = 0; section < kBrushSectionCount; ++section) {
          ui.brush_section = static_cast<uint8_t>(section);
          const std::string where = "brush settings section " + std::to_string(section);
          take(where);
          open_each_list(f, take, where);
        }
        ui.brush_tab = 1;
        take("brushes tab");
        ui.brush_tab = 0;
        ui.brush_section = 0;
        ui.panels.brush_settings = false;
      });
  EXPECT_GT(english.size(), 40u) << "the window drew its sections";
}

// The status line after the Pen's and the other canvas tools' own messages, the plain ones and those with
// a name or numbers in them, in every interface language; in Japanese each reads as its catalogue has it.
TEST(DrawnLanguages, TheToolsStatusMessagesReadInTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1600, 1000);
  using Phase = CanvasPointerEvent::Phase;
  std::set<std::string> japanese;
  const Seen english =
      expect_every_language_reads(h, [&](HeadlessFrames& f, const i18n::Language& l, const Take& take) {
        AppState& s = *f.state;
        // The pass's language is the toolkit's from its first frame: messages made with their
        // numbers are made in it.
        f.frame();
        const auto drag = [&](Tool tool, std::array<double, 2> from, std::array<double, 2> to,
                              PointerModifiers mods) {
          s.ui.active_tool = static_cast<uint8_t>(tool);
          handle_canvas_pointer(s, {Phase::Press, 1, from[0], from[1]}, mods);
          if (from != to) handle_canvas_pointer(s, {Phase::Drag, 1, to[0], to[1]}, mods);
          handle_canvas_pointer(s, {Phase::Release, 1, to[0], to[1]}, mods);
        };
        const auto noted = [&](const std::string& where) {
          take(where);
          if (l.code != "ja") return;
          for (const std::string& t : last_frame_texts()) japanese.insert(t);
        };
        // Backspace with no pen anchor placed.
        s.ui.active_tool = static_cast<uint8_t>(Tool::Pen);
        std::vector<KeyEvent> keys{{Key::Backspace, {}, true}};
        EXPECT_TRUE(pen_path_keys(s, keys));
        noted("pen backspace");
        // A press of the Path Selection tool with no path to move.
        drag(Tool::PathSelection, {20, 20}, {30, 30}, {});
        noted("path selection without a path");
        // A shape drag of no size, and a custom shape that is gone.
        drag(Tool::Rectangle, {20, 20}, {20, 20}, {});
        noted("empty shape drag");
        const std::string shape = s.preset_panels.current_shape;
        s.preset_panels.current_shape = "Gone";
        drag(Tool::CustomShape, {10, 10}, {40, 40}, {});
        noted("missing custom shape");
        // The clone source set with an Alt-click, where it lands.
        drag(Tool::CloneStamp, {5.2, 6.4}, {5.2, 6.4}, {.alt = true});
        noted("clone source");
        s.preset_panels.current_shape = shape;
        s.ui.status_message.clear();
        s.ui.status_error = false;
        s.ui.active_tool = kToolBrush;
      });
  for (const char* message : {"No pen anchor to remove", "Select a shape, vector mask, or Work Path first",
                              "Drag at least one pixel wide and tall to draw a shape",
                              "No custom shape \"Gone\": pick one in the options bar or Window \u203a Shapes",
                              "Clone source set at 5, 6"})
    EXPECT_TRUE(english.contains(message)) << "the status line drew \"" << message << "\"";
  for (const char* message : {"削除するペンのアンカーがありません",
                              "先にシェイプ、ベクトルマスクまたは作業用パスを選択してください",
                              "シェイプを描くには幅と高さが 1 pixel 以上になるようにドラッグしてください",
                              "カスタムシェイプ「Gone」がありません: オプションバーまたはウィンドウ \u203a "
                              "シェイプで選択してください",
                              "コピーソースを 5, 6 に設定しました"})
    EXPECT_TRUE(japanese.contains(message)) << "the status line drew \"" << message << "\" in Japanese";
}

}  // namespace
}  // namespace qv::ui::drawn_languages_test
