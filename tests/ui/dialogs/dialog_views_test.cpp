// The dialog bodies and the home screen drawn in headless frames: what the Color Picker's mode rings
// and eyedropper pointer paint, and what their clicks change; About; the status line's colours.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "base/version.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/preferences/prefs_grid.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/links.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/shell/router.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::dialog_views_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor() {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  return s;
}

// The colours of the vertices the last frame drew inside `r`, over all draw lists.
std::set<ImU32> colours_in(const CanvasRect& r) {
  std::set<ImU32> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.pos.x >= r.left && v.pos.x <= r.right && v.pos.y >= r.top && v.pos.y <= r.bottom) out.insert(v.col);
  return out;
}

struct Headless : testing::HeadlessFrames {
  Headless() : HeadlessFrames(editor()) {}
  explicit Headless(std::unique_ptr<AppState> s) : HeadlessFrames(std::move(s)) {}
  OpenDialog& picker() { return state->dialogs.back(); }
  CanvasRect rect(const std::string& id) { return state->widget_rects.at(id); }
};

// The swap and default buttons under the colour swatches run their commands; a button whose command
// this engine cannot run is drawn unavailable and a click on it runs nothing (no error in the status
// line, the colours as they were), while its neighbour still works.
TEST(SwatchButtons, AButtonWhoseCommandCannotRunTakesNoClick) {
  std::vector<engine::CommandSpec> specs;
  for (const engine::CommandSpec& c : commands::full_catalogue()->commands)
    if (c.id != "tools.swapColors") specs.push_back(c);
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
  s->background_jobs = false;
  Headless f(std::move(s));
  ASSERT_TRUE(
      run_ui_command(*f.state, "tools.setColors", {{"foreground", "#ff0000"}, {"background", "#00ff00"}}));
  f.frame();
  f.click(f.rect("swatch.swap"));
  EXPECT_FALSE(f.state->ui.status_error) << f.state->ui.status_message;
  EXPECT_EQ(f.state->engine.foreground_color, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(f.state->engine.background_color, (std::array<float, 4>{0, 1, 0, 1}));
  f.click(f.rect("swatch.default"));
  EXPECT_EQ(f.state->engine.foreground_color, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(f.state->engine.background_color, (std::array<float, 4>{1, 1, 1, 1}));
}

// Help > About opens a dialog whose licences tell the build's own facts: its version text and the
// libraries it is built on, each with its licence; its one OK closes it.
TEST(AboutView, ShowsTheBuildsFactsAndOkClosesIt) {
  Headless h;
  ASSERT_TRUE(run_menu_command(*h.state, "help.about", json::object()));
  ASSERT_EQ(h.state->dialogs.size(), 1u);
  h.frame();
  h.frame();
  EXPECT_TRUE(h.state->widget_rects.contains("about.version"));
  EXPECT_FALSE(h.state->widget_rects.contains("dialog." + std::to_string(h.state->dialogs[0].id) + ".cancel"));
  const AboutFacts facts = about_facts();
  EXPECT_EQ(facts.version, base::kVersionText);
  ASSERT_GE(facts.libraries.size(), 20u);
  for (const AboutLibrary& lib : facts.libraries) EXPECT_FALSE(lib.licence.empty()) << lib.name;
  h.click(h.rect("dialog." + std::to_string(h.state->dialogs[0].id) + ".ok"));
  EXPECT_TRUE(h.state->dialogs.empty());
  EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;
}

// The status line draws a success with notes ("Opened a.png: …") in the dim colour, and only a failure
// (or a message beginning "Couldn") in the warning colour.
TEST(StatusLine, NotesOfASuccessAreNoError) {
  Headless h;
  const CanvasRect line{0, 1000 - 30, 1600, 1000};
  const ImU32 error = toolkit_colour(theme_palette().warning);
  h.state->ui.status_error = true;  // what an earlier failure left
  report_open_notes(*h.state, i18n::name_phrase("Opened a.png"), {"the embedded colour profile can't be read and was not kept"});
  h.frame();
  EXPECT_FALSE(colours_in(line).contains(error));
  EXPECT_TRUE(colours_in(line).contains(toolkit_colour(theme_palette().text_faint)));
  report_open_failure(*h.state, "b.png", "not an image");
  h.frame();
  EXPECT_TRUE(colours_in(line).contains(error));
}

TEST(PickerView, ModeRingsAreDrawnAndClickedByLetter) {
  Headless h;
  open_color_picker(*h.state, "foreground");
  h.frame();
  h.frame();  // the window's first frame only measures it
  const ImU32 accent = toolkit_colour(theme_palette().accent), faint = toolkit_colour(theme_palette().text_faint);
  // Each letter's cell: the ring of the mode in the accent colour, the others faint.
  for (char m : std::string_view("hsvrgb")) {
    const std::set<ImU32> c = colours_in(h.rect(std::string("picker.mode.") + m));
    EXPECT_EQ(c.contains(accent), m == 'h') << m;
    EXPECT_EQ(c.contains(faint), m != 'h') << m;
  }
  h.click(h.rect("picker.mode.g"));
  EXPECT_EQ(h.picker().fields["__mode"], "g");
  h.frame();
  EXPECT_TRUE(colours_in(h.rect("picker.mode.g")).contains(accent));
  EXPECT_FALSE(colours_in(h.rect("picker.mode.h")).contains(accent));
  // A mode that is no letter draws as "h" but rings none of them.
  h.picker().fields["__mode"] = "hs";
  h.frame();
  for (char m : std::string_view("hsvrgb"))
    EXPECT_FALSE(colours_in(h.rect(std::string("picker.mode.") + m)).contains(accent)) << m;
}

TEST(PickerView, TheArmedEyedropperDrawsACrosshairPointer) {
  Headless h;
  open_color_picker(*h.state, "foreground");
  ImGui::GetIO().MousePos = ImVec2(120, 500);
  h.frame();
  const CanvasRect around{110, 490, 130, 510};
  const ImU32 light = IM_COL32(255, 255, 255, 220);
  EXPECT_FALSE(colours_in(around).contains(light));
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  h.picker().fields["__eyedropper"] = true;
  ImGui::GetIO().MousePos = ImVec2(120, 500);
  h.frame();
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  EXPECT_TRUE(colours_in(around).contains(light));
}

TEST(LayerStyleView, ColourParametersReadAsTheSwatchShowsThem) {
  using Bytes = std::array<uint8_t, 3>;
  const std::pair<json, Bytes> cases[] = {
      {"#FF8000", {255, 128, 0}}, {"FF8000", {255, 128, 0}}, {"##ff8000", {255, 128, 0}},
      {"#abc", {171, 0, 0}},  // only the first pair is complete
      {"#00zz00", {0, 0, 0}},     {"#12\u00e9456", {0x12, 0, 0x45}}, {json(), {0, 0, 0}}, {7, {0, 0, 0}}};
  for (const auto& [value, bytes] : cases) EXPECT_EQ(effect_color_bytes(value), bytes) << value.dump();
  EXPECT_TRUE(is_effect_color_key("from"));
  EXPECT_FALSE(is_effect_color_key("blend"));
}

// A colour of a Layer Style page is a swatch: a click opens the Color Picker on that colour, and its
// OK writes the colour back into the page the swatch belongs to.
TEST(LayerStyleView, TheSwatchOpensTheColorPickerAndOkStoresTheColour) {
  auto s = editor();
  doc::Document d = doc::new_document("styled", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("shape", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  const doc::LayerId layer = d.layers.back().id;
  const size_t i = engine::add_document(s->engine, std::move(d));
  s->engine.slots[i].active_layer_id = layer;
  Headless h(std::move(s));
  AppState& a = *h.state;
  const auto [opened, style] = open_layer_style_dialog(a, "colorOverlay");
  ASSERT_TRUE(opened);
  // The page's grid settles its column widths over the first frames.
  for (int i = 0; i < 6; ++i) h.frame();
  const CanvasRect swatch = a.widget_rects.at("qv-fx-color:color");
  EXPECT_TRUE(colours_in(swatch).contains(IM_COL32(255, 0, 0, 255)));  // the default overlay red
  h.click(swatch);
  ASSERT_EQ(a.dialogs.size(), 2u);
  OpenDialog& picker = a.dialogs.back();
  ASSERT_TRUE(is_color_picker_dialog(picker.fields));
  EXPECT_EQ(picker.fields["color"], "#ff0000");
  picker.fields["color"] = "#1e90ff";
  const size_t log = a.engine.command_log.size();
  ASSERT_TRUE(submit_dialog(a, picker.id));
  ASSERT_EQ(a.dialogs.size(), 1u);
  EXPECT_EQ(a.dialogs.back().fields["p:colorOverlay"]["color"], "#1e90ff");
  EXPECT_EQ(a.engine.command_log.size(), log);  // nothing ran: the colour waits for the dialog's OK
  h.frame();
  EXPECT_TRUE(colours_in(a.widget_rects.at("qv-fx-color:color")).contains(IM_COL32(0x1e, 0x90, 0xff, 255)));
  // A picker whose dialog has closed changes nothing and says so; it stays open, as every refused OK
  // does, until cancelled.
  const uint64_t orphan = open_color_picker_for_field(a, "Color Picker", {0, 1, 0}, style, "p:colorOverlay", "color");
  a.dialogs.erase(a.dialogs.begin());
  auto r = submit_dialog(a, orphan);
  EXPECT_FALSE(r);
  ASSERT_EQ(a.dialogs.size(), 1u);
  EXPECT_EQ(a.dialogs.back().id, orphan);
}

// Where the last frame drew the top-left and bottom-right corners of a glyph of `font` inside `r` (give
// or take a point: the painter snaps text to whole pixels).
std::optional<std::pair<ImVec2, ImVec2>> glyph_quad_in(const CanvasRect& r, ImFont* font, ImWchar c) {
  const ImFontGlyph* g = font->FindGlyphNoFallback(c);
  if (!g) return std::nullopt;
  std::optional<ImVec2> top_left, bottom_right;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (!(v.pos.x >= r.left - 1 && v.pos.x <= r.right + 1 && v.pos.y >= r.top - 1 && v.pos.y <= r.bottom + 1))
        continue;
      if (v.uv.x == g->U0 && v.uv.y == g->V0) top_left = v.pos;
      if (v.uv.x == g->U1 && v.uv.y == g->V1) bottom_right = v.pos;
    }
  if (!top_left || !bottom_right) return std::nullopt;
  return std::pair{*top_left, *bottom_right};
}

// Installs the interface's faces in the current context; false when the medium face is not installed.
bool install_interface_faces() {
  install_fonts(i18n::english());
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return std::string_view(interface_font(InterfaceFont::Medium)->ConfigData->Name) == "Inter-Medium" &&
         interface_font(InterfaceFont::Medium) != interface_font(InterfaceFont::Proportional);
}

// The section list names its pages in the medium face at 12.5 points.
TEST(PrefsView, SectionTitlesInTheMediumFace) {
  Headless h;
  if (!install_interface_faces()) GTEST_SKIP() << "the interface faces are not installed";
  ImFont* medium = interface_font(InterfaceFont::Medium);
  ImFont* regular = interface_font(InterfaceFont::Proportional);
  open_preferences_dialog(*h.state, "general");
  for (int i = 0; i < 3; ++i) h.frame();
  const CanvasRect row = h.rect("prefs.section.general");
  const auto quad = glyph_quad_in(row, medium, 'G');
  ASSERT_TRUE(quad) << "no medium G in the General row";
  const ImFontGlyph* g = medium->FindGlyphNoFallback('G');
  EXPECT_NEAR(quad->second.y - quad->first.y, (g->Y1 - g->Y0) * 12.5f / medium->FontSize, 0.01f);
  EXPECT_FALSE(glyph_quad_in(row, regular, 'G'));
}

// A page title longer than its row, as some languages' are, is cut with "…" inside the row, and the
// pointer over the row shows it whole; a title that fits is drawn whole.
TEST(PrefsView, ALongSectionTitleIsCutWithAnEllipsisAndShownWholeOnHover) {
  Headless h;
  if (!install_interface_faces()) GTEST_SKIP() << "the interface faces are not installed";
  // The interface language is the process's: the tests after this one read English again, however
  // this one ends.
  struct BackToEnglish {
    ~BackToEnglish() {
      record_drawn_texts(false);
      i18n::set_language(i18n::english());
    }
  } back_to_english;
  h.state->engine.preferences.interface.language = "es";
  record_drawn_texts(true);
  open_preferences_dialog(*h.state, "general");
  for (int i = 0; i < 3; ++i) h.frame();
  const i18n::Language& es = *i18n::language_from_code("es");
  const std::string full(pref_page_text(es, "Raw Develop Defaults"));
  const CanvasRect row = h.rect("prefs.section.rawDefaults");
  const float room = row.right - row.left - 12;
  ASSERT_GT(sized_text_width(InterfaceFont::Medium, 12.5f, full), room) << full << " fits its row";
  const auto drawn = [&](const std::string& t) {
    const auto& texts = last_frame_texts();
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  EXPECT_FALSE(drawn(full)) << "the whole title overflows the row";
  const auto cut = std::find_if(last_frame_texts().begin(), last_frame_texts().end(), [&](const std::string& t) {
    return t.ends_with("\u2026") && full.starts_with(t.substr(0, t.size() - 3));
  });
  ASSERT_NE(cut, last_frame_texts().end()) << "the title is cut with an ellipsis";
  EXPECT_LE(sized_text_width(InterfaceFont::Medium, 12.5f, *cut), room + 0.5f);
  EXPECT_TRUE(drawn(std::string(pref_page_text(es, "General"))));
  // The toolkit shows a tooltip once the pointer has rested over the row for its delay.
  ImGui::GetIO().MousePos = ImVec2((row.left + row.right) / 2, (row.top + row.bottom) / 2);
  for (int i = 0; i < 60 && !drawn(full); ++i) h.frame();
  EXPECT_TRUE(drawn(full)) << "the tooltip shows the whole title";
  h.state->engine.preferences.interface.language = "en";
  h.frame();
}

// The tagline is set in the medium face at 12 points and the recent list's header in the semibold one.
TEST(HomeView, TaglineAndHeaderFaces) {
  auto s = editor();
  s->engine.preferences.file_handling.recent_files = {"/nonexistent/a.png"};
  Headless h(std::move(s));
  if (!install_interface_faces()) GTEST_SKIP() << "the interface faces are not installed";
  for (int i = 0; i < 3; ++i) h.frame();
  ImFont* medium = interface_font(InterfaceFont::Medium);
  const auto quad = glyph_quad_in(h.rect("home.tagline"), medium, 'L');
  ASSERT_TRUE(quad);
  const ImFontGlyph* g = medium->FindGlyphNoFallback('L');
  EXPECT_NEAR(quad->second.y - quad->first.y, (g->Y1 - g->Y0) * 12.0f / medium->FontSize, 0.01f);
  EXPECT_TRUE(glyph_quad_in(h.rect("home.recentHeader"), interface_font(InterfaceFont::SemiBold), 'R'));
  EXPECT_FALSE(glyph_quad_in(h.rect("home.recentHeader"), interface_font(InterfaceFont::Proportional), 'R'));
}

// A file being opened hides the home screen (also one the Home button asked for), and the home screen
// comes back when the open ends without a document.
// An editor whose background opens run until they are cancelled.
std::unique_ptr<AppState> slow_opening_editor() {
  auto s = editor();
  s->background_jobs = true;
  s->services.document_opener = [](std::string_view, std::span<const uint8_t>, const engine::OpenCallbacks& c)
      -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    while (!c.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return base::unexpected(engine::OpenFailure{true, "cancelled"});
  };
  return s;
}

TEST(HomeView, HiddenWhileAFileOpens) {
  auto s = slow_opening_editor();
  s->canvas.home_requested = true;
  s->canvas.home_document_count = 0;
  Headless h(std::move(s));
  AppState& a = *h.state;
  h.frame();
  EXPECT_TRUE(home_screen_shown(a));
  EXPECT_TRUE(a.widget_rects.contains("home.new"));
  a.widget_rects.clear();
  ASSERT_TRUE(open_document_bytes(a, "slow.png", {1, 2, 3}));
  EXPECT_FALSE(a.canvas.home_requested);
  EXPECT_FALSE(home_screen_shown(a));
  h.frame();
  h.frame();
  EXPECT_FALSE(a.widget_rects.contains("home.new"));
  ASSERT_EQ(a.engine.jobs.running_jobs.size(), 1u);
  ASSERT_TRUE(request_job_cancel(a, a.engine.jobs.running_jobs[0].id));
  h.frame();
  EXPECT_TRUE(a.open_jobs.empty());
  EXPECT_TRUE(home_screen_shown(a));  // no document open and the preference on
  h.frame();
  EXPECT_TRUE(a.widget_rects.contains("home.new"));
}

// A file being opened has a tab of its own: a click shows that open, its cross cancels it, and once it
// has ended the canvas comes back.
TEST(HomeView, OpeningTabShowsAndCancelsTheOpen) {
  Headless h(slow_opening_editor());
  AppState& a = *h.state;
  ASSERT_TRUE(open_document_bytes(a, "slow.png", {1, 2, 3}));
  // The panels beside the strip settle their widths over the first frames.
  for (int i = 0; i < 6; ++i) h.frame();
  const auto list = opening_job_list(a);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "slow.png");
  EXPECT_TRUE(tab_strip_shown(a));
  const std::string job = std::to_string(list[0].job);
  // The new open's tab is selected from the start; a document tab takes the selection away.
  EXPECT_TRUE(a.canvas.showing_job);
  EXPECT_EQ(a.canvas.shown_job, list[0].job);
  TabStripOutcome to_document;
  to_document.activate = 0;  // none is open: only the selection goes
  apply_tab_outcome(a, to_document);
  EXPECT_FALSE(a.canvas.showing_job);
  h.click(a.widget_rects.at("tab.job." + job));
  EXPECT_TRUE(a.canvas.showing_job);
  EXPECT_EQ(a.canvas.shown_job, list[0].job);
  h.click(a.widget_rects.at("tab.jobCancel." + job));
  EXPECT_EQ(a.ui.status_message, "Cancelled Opening slow.png");
  h.frame();
  EXPECT_TRUE(a.open_jobs.empty());
  EXPECT_TRUE(a.engine.jobs.running_jobs.empty());
  EXPECT_FALSE(a.canvas.showing_job);
  EXPECT_FALSE(tab_strip_shown(a));
}

// The cancel message is the interface language's, around the job's label.
TEST(JobMessages, CancelledInTheInterfaceLanguage) {
  auto s = slow_opening_editor();
  ASSERT_TRUE(open_document_bytes(*s, "slow.png", {1, 2, 3}));
  FrameRequests fr;
  logic_pass(*s, FrameInput{}, fr);  // the pending job starts running
  ASSERT_EQ(s->engine.jobs.running_jobs.size(), 1u);
  const std::string label = s->engine.jobs.running_jobs[0].label;
  i18n::set_language(*i18n::language_from_code("es"));
  const bool cancelled = request_job_cancel(*s, s->engine.jobs.running_jobs[0].id);
  i18n::set_language(i18n::english());
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(s->ui.status_message, "Cancelado: " + label);
}

// The promotion block alone in a window of its own, with the addresses a build might set.
struct PromotionFrames {
  ImGuiContext* ctx = create_headless_context(800, 600);
  std::unique_ptr<AppState> state = editor();
  std::vector<std::string> opened;
  MakerLinks links;
  PromotionFrames() {
    state->services.open_with_os = [this](std::string_view url) -> std::optional<std::string> {
      opened.emplace_back(url);
      return std::nullopt;
    };
  }
  ~PromotionFrames() {
    state.reset();
    ImGui::DestroyContext(ctx);
  }
  void frame(bool down = false) {
    ImGui::GetIO().MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(470, 300));
    ImGui::Begin("promotion");
    promotion_block(*state, links);
    ImGui::End();
    ImGui::Render();
  }
  void click(const std::string& id) {
    const CanvasRect r = state->widget_rects.at(id);
    ImGui::GetIO().MousePos = ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    frame();
    frame(true);
    frame();
  }
};

TEST(HomeView, PromotionLinksOpenTheirAddresses) {
  PromotionFrames p;
  set_theme_palette(palette_for_theme(kThemeClassic));
  p.links = {"https://veska.example", "https://makers.example/about", "https://social.example/veska"};
  p.frame();
  const CanvasRect signup = p.state->widget_rects.at("home.promo.signup");
  EXPECT_FLOAT_EQ(signup.right - signup.left, 190);
  EXPECT_FLOAT_EQ(signup.bottom - signup.top, 32);
  EXPECT_TRUE(colours_in(signup).contains(IM_COL32(0xd4, 0xd0, 0xc8, 0xff)));
  // Under the pointer the fill is 14 lighter in each channel.
  ImGui::GetIO().MousePos = ImVec2((signup.left + signup.right) / 2, (signup.top + signup.bottom) / 2);
  p.frame();
  EXPECT_TRUE(colours_in(signup).contains(IM_COL32(0xe2, 0xde, 0xd6, 0xff)));
  p.click("home.promo.signup");
  p.click("home.promo.social");
  p.click("home.footer.product");
  p.click("home.footer.maker");
  EXPECT_EQ(p.opened, (std::vector<std::string>{"https://veska.example/?waitlist=early", "https://social.example/veska",
                                                "https://veska.example", "https://makers.example/about"}));
  EXPECT_EQ(p.state->ui.status_message, "Opened https://makers.example/about");
  set_theme_palette(palette_for_theme(kThemePro));
}

// A build without addresses shows the block but opens nothing, and never reports an address it did not open.
TEST(HomeView, PromotionWithoutAddressesOpensNothing) {
  PromotionFrames p;
  p.frame();
  p.click("home.promo.signup");
  p.click("home.promo.social");
  p.click("home.footer.product");
  EXPECT_TRUE(p.opened.empty());
  EXPECT_EQ(p.state->ui.status_message, "");
  EXPECT_FALSE(p.state->widget_rects.contains("home.footer.maker"));  // no maker's page: no domain shown
}

TEST(HomeView, AddressHost) {
  const std::pair<const char*, const char*> cases[] = {{"https://makers.example/about", "makers.example"},
                                                        {"http://user@host.example:8080/x?y", "host.example"},
                                                        {"https://bare.example", "bare.example"},
                                                        {"mailto:a@b.example", ""},
                                                        {"", ""}};
  for (const auto& [url, host] : cases) EXPECT_EQ(address_host(url), host) << url;
  EXPECT_EQ(waitlist_address("https://example.org", "early"), "https://example.org/?waitlist=early");
}

}  // namespace
}  // namespace qv::ui::dialog_views_test
