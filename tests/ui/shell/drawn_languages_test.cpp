// What a user reads in each interface language: frames drawn with every tool active, the tools
// panel's tooltips, the dock's groups on each of their tabs and the tooltips of the brush's options
// and the panels' controls, every text the frames hand to the draw lists
// collected, and then no text shown in a translated language that is still the English of a text its
// catalogue translates, no English word left in the scripts that use none, and no English text drawn that no
// catalogue entry (or entry with placeholders) accounts for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "support/english_words.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::drawn_languages_test {
namespace {

using testing::HeadlessFrames;

// Texts that read the same in every language: the program's name, units, names of formats, colour
// models and standards, and the document's own names.
const std::set<std::string, std::less<>> kSameEverywhere = {
    "VESKA", "RGB", "CMYK", "Lab",  "HSB",  "HSL",  "PSD",     "PNG", "JPEG", "TIFF", "GIF", "WebP",
    "px",    "pt",  "mm",   "cm",   "in",   "sRGB", "Layer 1", "t",   "L1",   "L2",   "X",   "Y",
    "W",     "H",   "A",    "R",    "G",    "B",    "C",       "M",   "K",    "a",    "b",   "OK",
    "GPU",   "CPU", "ICC",  "EXIF", "IPTC", "XMP",  "DPI",     "ppi", "dpi"};

// A key chord ("Ctrl+2", "Shift+Alt") names keys, which keep their names in every language.
bool key_chord(const std::string& t) {
  static const std::regex chord(
      "((Ctrl|Cmd|Shift|Alt|Option)\\+)*(Ctrl|Cmd|Shift|Alt|Option|Enter|Esc|F[0-9]+|[0-9A-Z])");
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
  return t.find("Layer 1") != std::string::npos || t == "Inter" || t == "Basics" || t == "Heart";
}

bool has_letter(std::string_view t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

std::vector<std::string> english_words(std::string_view t) {
  return qv::test::english_words(t, kSameEverywhere);
}

// Where each text was first seen in one language's pass.
using Seen = std::map<std::string, std::string>;

Seen drawn_in(HeadlessFrames& h, const i18n::Language& language, bool bar_tooltips) {
  h.state->engine.preferences.interface.language = std::string(language.code);
  Seen seen;
  float bar_bottom = std::numeric_limits<float>::infinity();  // controls below it are not rested on
  const auto take = [&](const std::string& where) {
    h.frame();
    h.frame();
    for (const std::string& t : last_frame_texts())
      if (has_letter(t) && !key_chord(t) && !document_or_preset_text(t) && !kSameEverywhere.contains(t))
        seen.emplace(t, where);
  };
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
  return seen;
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
  }
  bool accounts_for(const std::string& text) const {
    if (plain.contains(text)) return true;
    // A label with its key after it ("Brush Tool  (B)") is the label's text.
    static const std::regex keyed("(.*[^ ]) +\\(((Ctrl|Cmd|Shift|Alt)\\+)*[A-Z]\\)");
    if (std::smatch m; std::regex_match(text, m, keyed)) return accounts_for(m[1].str());
    // A tooltip of several lines (a control's purpose, then why it is unavailable) is its lines'.
    if (const size_t nl = text.find('\n'); nl != std::string::npos)
      return accounts_for(text.substr(0, nl)) && accounts_for(text.substr(nl + 1));
    return std::any_of(formats.begin(), formats.end(),
                       [&](const std::regex& r) { return std::regex_match(text, r); });
  }
};

TEST(DrawnLanguages, EveryToolAndPanelReadsInTheInterfaceLanguage) {
  HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1600, 1000);
  record_drawn_texts(true);
  const i18n::Language& ja = *i18n::language_from_code("ja");
  const CatalogueTexts known(i18n::catalog(ja));

  const Seen english = drawn_in(h, i18n::english(), true);
  EXPECT_GT(english.size(), 100u) << "the passes drew the window's texts";
  EXPECT_TRUE(english.contains("Could not transform: nothing is selected"))
      << "the status bar drew its message";
  for (const auto& [text, where] : english) {
    if (!english_words(text).empty()) {
      EXPECT_TRUE(known.accounts_for(text)) << "\"" << text << "\" (" << where << ") is in no catalogue";
    }
  }

  for (const i18n::Language& l : i18n::languages().subspan(1)) {
    const i18n::Catalog& c = i18n::catalog(l);
    const bool own_script = l.code == "ja" || l.code == "zh-hans" || l.code == "zh-hant" || l.code == "ru";
    for (const auto& [text, where] : drawn_in(h, l, l.code == "ja")) {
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
}

}  // namespace
}  // namespace qv::ui::drawn_languages_test
