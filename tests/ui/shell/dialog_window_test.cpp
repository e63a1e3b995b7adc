// The dialogs and the home screen in the real frame loop on SDL's offscreen video driver: each is
// opened by its menu row or its swatch, pressed by the widget ids the window recorded, and confirmed.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <functional>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "prefs/preferences.hpp"
#include "raster/surface.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::ui::dialog_window_test {
namespace {

using nlohmann::json;

// Steps run one after another between frames, each once the events of the one before were taken and
// the window had two frames to draw what it changed. A step that returns false is tried again.
using Step = std::function<bool(AppState&)>;

struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  uint64_t ready_at = 0;
  bool finished() const { return next == steps.size(); }
};

// A press and a release on the widget's centre, then a move there so the release is seen over it.
bool click(AppState& a, const std::string& id) {
  auto it = a.widget_rects.find(id);
  if (it == a.widget_rects.end()) return false;
  const float x = (it->second.left + it->second.right) / 2, y = (it->second.top + it->second.bottom) / 2;
  a.injected_events = {PointerMove{x, y}, PointerButton{0, true, x, y}, PointerButton{0, false, x, y}, PointerMove{x, y}};
  return true;
}

std::string dialog_key(const AppState& a, const char* what) {
  return a.dialogs.empty() ? std::string() : "dialog." + std::to_string(a.dialogs.back().id) + "." + what;
}

// Runs the script in a window; `setup` prepares the state, `check` reads it before it is released.
void run_script(Script& script, const std::function<void(AppState&)>& setup, const std::function<void(AppState&)>& check,
                int width = 1280, int height = 800) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = width;
  o.height = height;
  o.max_frames = 200;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    setup(*s);
    s->after_frame = [&](AppState& a) {
      if (script.finished() || a.frame_count < 4 || !a.injected_events.empty() || a.frame_count < script.ready_at) return;
      if (script.steps[script.next](a)) {
        ++script.next;
        script.ready_at = a.frame_count + 3;
      }
      if (script.finished()) a.quit_requested = true;
    };
    s->before_release = check;
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.next;
}

// A document of one active layer painted `colour` inside [x0, x1) × [y0, y1).
void add_painted_document(AppState& s, uint32_t width, uint32_t height, std::array<int32_t, 4> box,
                          std::array<float, 4> colour) {
  doc::Document d = doc::new_document("painted", width, height, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = box[1]; y < box[3]; ++y)
    for (int32_t x = box[0]; x < box[2]; ++x) raster::write_pixel(px, x, y, colour);
  d.layers.push_back(doc::new_layer("shape", std::move(px)));
  const doc::LayerId id = d.layers.back().id;
  const size_t i = engine::add_document(s.engine, std::move(d));
  s.engine.slots[i].active_layer_id = id;
}

TEST(DialogWindow, PreferencesPageApplyAndOk) {
  bool before = false, applied = false, after = false, still_open = false;
  std::string section;
  Script script{{
      [](AppState& a) {
        run_chosen_menu_row(a, "edit.preferences.performance", false);
        return true;
      },
      [](AppState& a) { return click(a, "prefs.section.general"); },
      [&](AppState& a) {
        section = a.dialogs.back().fields["section"];
        before = a.engine.preferences.general.auto_show_home_screen;
        a.dialogs.back().fields["values"]["general"]["autoShowHomeScreen"] = !before;  // as the checkbox does
        return true;
      },
      [&](AppState& a) { return click(a, dialog_key(a, "apply")); },
      [&](AppState& a) {
        applied = a.engine.preferences.general.auto_show_home_screen;
        still_open = a.dialogs.size() == 1;
        a.dialogs.back().fields["values"]["general"]["autoShowHomeScreen"] = before;
        return click(a, dialog_key(a, "ok"));
      },
      [](AppState&) { return true; },
  }};
  size_t left = 99;
  run_script(script, [](AppState&) {}, [&](AppState& a) {
    after = a.engine.preferences.general.auto_show_home_screen;
    left = a.dialogs.size();
  });
  EXPECT_EQ(section, "general");
  EXPECT_EQ(applied, !before);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(after, before);
  EXPECT_EQ(left, 0u);
}

TEST(DialogWindow, KeyboardShortcutsFromItsMenuRow) {
  std::string idle_message = "?", message;
  bool hidden_tab_kept = false, capturing = false, escape_kept_dialog = false;
  Script script{{
      [](AppState& a) {
        run_chosen_menu_row(a, "edit.keyboardShortcuts", false);
        return true;
      },
      // Nothing is selected yet: the buttons that need a row do nothing.
      [](AppState& a) { return click(a, "shortcuts.useDefault"); },
      [&](AppState& a) {
        idle_message = a.dialogs.back().fields["message"];
        return click(a, "shortcuts.row.file.saveAs");
      },
      [](AppState& a) { return click(a, "shortcuts.delete"); },
      [&](AppState& a) {
        message = a.dialogs.back().fields["message"];
        return click(a, "shortcuts.key.file.close");
      },
      // The chord becomes the shortcut; Escape then ends a capture without closing the dialog.
      [&](AppState& a) {
        capturing = a.dialogs.back().fields["capture"] == true;
        a.injected_events = {WindowKeyEvent{'k', true, kModCtrl | kModAlt, false}, WindowKeyEvent{'k', false, kModCtrl | kModAlt, false}};
        return true;
      },
      [](AppState& a) { return click(a, "shortcuts.key.file.open"); },
      [](AppState& a) {
        a.injected_events = {WindowKeyEvent{kKeyEscape, true, 0, false}, WindowKeyEvent{kKeyEscape, false, 0, false}};
        return true;
      },
      [&](AppState& a) {
        escape_kept_dialog = a.dialogs.size() == 1 && a.dialogs.back().fields["capture"] == false;
        return click(a, "shortcuts.tab.2");
      },
      [](AppState& a) { return click(a, "shortcuts.tool.Ruler"); },
      [&](AppState& a) {
        hidden_tab_kept = a.dialogs.back().fields["overrides"] == json{{"file.close", "Cmd+Alt+K"}, {"file.saveAs", ""}};
        return click(a, dialog_key(a, "ok"));
      },
      [](AppState&) { return true; },
  }};
  std::map<std::string, std::string> shortcuts;
  std::vector<std::string> tools;
  size_t left = 99;
  run_script(script, [](AppState&) {}, [&](AppState& a) {
    shortcuts = a.engine.preferences.shortcuts;
    tools = a.engine.preferences.toolbar.hidden;
    left = a.dialogs.size();
  });
  EXPECT_EQ(idle_message, "");
  EXPECT_EQ(message, "Shortcut removed.");
  EXPECT_TRUE(hidden_tab_kept);
  EXPECT_TRUE(capturing);
  EXPECT_TRUE(escape_kept_dialog);
  EXPECT_EQ(shortcuts, (std::map<std::string, std::string>{{"file.close", "Cmd+Alt+K"}, {"file.saveAs", ""}}));
  EXPECT_EQ(tools, (std::vector<std::string>{"Ruler"}));
  EXPECT_EQ(left, 0u);
}

TEST(DialogWindow, MenusTabShowAllAndCancel) {
  json after_untick, after_show_all;
  Script script{{
      [](AppState& a) {
        run_chosen_menu_row(a, "edit.menus", false);
        return true;
      },
      [](AppState& a) { return click(a, "shortcuts.visible.file.new"); },
      [&](AppState& a) {
        after_untick = a.dialogs.back().fields;
        return click(a, "shortcuts.showAll");
      },
      [&](AppState& a) {
        after_show_all = a.dialogs.back().fields;
        return click(a, dialog_key(a, "cancel"));
      },
      [](AppState&) { return true; },
  }};
  prefs::MenuCustomization menus;
  std::vector<std::string> tools;
  size_t left = 99;
  run_script(
      script,
      [](AppState& a) {
        a.engine.preferences.menus.hidden = {"file.open"};
        a.engine.preferences.menus.colors = {{"file.close", "red"}};
        a.engine.preferences.toolbar.hidden = {"Ruler"};
      },
      [&](AppState& a) {
        menus = a.engine.preferences.menus;
        tools = a.engine.preferences.toolbar.hidden;
        left = a.dialogs.size();
      });
  EXPECT_EQ(after_untick["tab"], 1);
  EXPECT_EQ(after_untick["hidden"], json::array({"file.open", "file.new"}));
  EXPECT_EQ(after_show_all["hidden"], json::array());
  EXPECT_EQ(after_show_all["colors"], json::object());
  EXPECT_EQ(after_show_all["toolbarHidden"], json::array({"Ruler"}));
  // Cancel puts nothing into force.
  EXPECT_EQ(menus.hidden, (std::vector<std::string>{"file.open"}));
  EXPECT_EQ(menus.colors.size(), 1u);
  EXPECT_EQ(tools, (std::vector<std::string>{"Ruler"}));
  EXPECT_EQ(left, 0u);
}

TEST(DialogWindow, ColorPickerFromTheSwatch) {
  std::array<float, 4> colour{};
  std::string label;
  size_t left = 99;
  Script script{{
      [](AppState& a) { return click(a, "swatch.foreground"); },
      [&](AppState& a) {
        if (a.dialogs.empty()) return false;
        label = a.dialogs.back().fields["__label"];
        a.dialogs.back().fields["__mode"] = "h";
        // The field's top-right corner in mode "h": full saturation and value at the slider's hue 0.
        auto it = a.widget_rects.find("picker.field");
        if (it == a.widget_rects.end()) return false;
        const float x = it->second.right - 1, y = it->second.top + 1;
        a.injected_events = {PointerMove{x, y}, PointerButton{0, true, x, y}, PointerButton{0, false, x, y}, PointerMove{x, y}};
        return true;
      },
      [](AppState& a) { return click(a, dialog_key(a, "ok")); },
      [](AppState&) { return true; },
  }};
  run_script(script, [](AppState& s) { s.engine.foreground_color = {0.2f, 0.2f, 0.2f, 1}; },
             [&](AppState& a) {
               colour = a.engine.foreground_color;
               left = a.dialogs.size();
             });
  EXPECT_EQ(label, "Color Picker (Foreground Color)");
  EXPECT_EQ(left, 0u);
  EXPECT_NEAR(colour[0], 1.0f, 0.01f);
  EXPECT_NEAR(colour[1], 0.0f, 0.02f);
  EXPECT_NEAR(colour[2], 0.0f, 0.02f);
}

// The eyedropper samples the canvas under a press outside the dialog, and the painting tool does not
// paint with that press.
TEST(DialogWindow, ColorPickerEyedropperSamplesTheCanvas) {
  std::string colour;
  bool armed_after = true, painted = true, on_document = false;
  engine::DocumentPtr before;
  Script script{{
      [](AppState& a) {
        open_color_picker(a, "foreground");
        return true;
      },
      [](AppState& a) { return click(a, "picker.eyedropper"); },
      [&](AppState& a) {
        // A point of the canvas left of the dialog that shows the document.
        const CanvasRect dialog = a.widget_rects.at(dialog_key(a, "ok").substr(0, dialog_key(a, "ok").size() - 3));
        std::optional<std::array<float, 2>> at;
        for (float x = a.canvas_area.left + 60; x < dialog.left && !at; x += 8) {
          const float y = (a.canvas_area.top + a.canvas_area.bottom) / 2;
          const auto p = canvas_document_point(a, x, y);
          if (p && p->at(0) >= 0 && p->at(0) < 2048 && p->at(1) >= 0 && p->at(1) < 64) at = std::array{x, y};
        }
        on_document = at.has_value();
        if (!at) return true;
        before = engine::active_slot(a.engine)->document;
        const float x = (*at)[0], y = (*at)[1];
        a.injected_events = {PointerMove{x, y}, PointerButton{0, true, x, y}, PointerButton{0, false, x, y}, PointerMove{x, y}};
        return true;
      },
      [&](AppState& a) {
        colour = a.dialogs.back().fields["color"];
        armed_after = a.dialogs.back().fields["__eyedropper"] == true;
        painted = engine::active_slot(a.engine)->document != before;
        return true;
      },
  }};
  run_script(script, [](AppState& s) { add_painted_document(s, 2048, 64, {0, 0, 2048, 64}, {1, 0, 0, 1}); },
             [](AppState&) {});
  ASSERT_TRUE(on_document);
  EXPECT_EQ(colour, "#ff0000");
  EXPECT_FALSE(armed_after);
  EXPECT_FALSE(painted);
}

TEST(DialogWindow, LayerStyleFromItsMenuRowPreviewsAndApplies) {
  bool previewed = false, untouched = false;
  size_t effects = 0, steps_added = 99;
  size_t steps_before = 0;
  Script script{{
      [&](AppState& a) {
        steps_before = engine::active_slot(a.engine)->history.undo.size();
        run_chosen_menu_row(a, "layer.layerStyle.dropShadow", false);
        return !a.dialogs.empty();
      },
      [&](AppState& a) {
        const auto& p = a.layer_style_preview;
        previewed = p.document && !doc::find_layer(*p.document, a.dialogs.back().fields["layer"].get<uint64_t>())
                                       ->effects.items.empty();
        const auto& d = *engine::active_slot(a.engine)->document;
        untouched = d.layers.back().effects.items.empty();
        return click(a, dialog_key(a, "ok"));
      },
      [](AppState&) { return true; },
  }};
  run_script(script, [](AppState& s) { add_painted_document(s, 64, 64, {16, 16, 48, 48}, {1, 1, 1, 1}); }, [&](AppState& a) {
    const engine::DocumentSlot& slot = *engine::active_slot(a.engine);
    effects = slot.document->layers.back().effects.items.size();
    steps_added = slot.history.undo.size() - steps_before;
  });
  EXPECT_TRUE(previewed);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(effects, 1u);
  EXPECT_EQ(steps_added, 1u);
}

TEST(DialogWindow, HomeScreenRowsAndButtons) {
  bool new_document_dialog = false;
  std::string status, open_status;
  Script script{{
      [](AppState& a) { return click(a, "home.recent.1"); },
      [&](AppState& a) {
        status = a.ui.status_message;
        return click(a, "home.open");
      },
      [&](AppState& a) {
        open_status = a.ui.status_message;
        return click(a, "home.new");
      },
      [&](AppState& a) {
        new_document_dialog = !a.dialogs.empty() && a.dialogs.back().kind == DialogKind::NewDocument;
        return true;
      },
  }};
  size_t rows = 0;
  run_script(script,
             [](AppState& s) {
               s.engine.preferences.file_handling.recent_files = {"/nonexistent/a.png", "/nonexistent/gone.png"};
               for (int i = 0; i < 8; ++i) s.engine.preferences.file_handling.recent_files.push_back("/nonexistent/more" + std::to_string(i) + ".png");
               // The Open button goes to the shell's Open dialog: the picked file's bytes are no image.
               s.services.pick_place_file = []() -> std::optional<std::pair<std::string, std::vector<uint8_t>>> {
                 return std::pair<std::string, std::vector<uint8_t>>{"/nonexistent/picked.png", {1, 2, 3}};
               };
             },
             [&](AppState& a) {
               for (size_t i = 0; i < 10; ++i) rows += a.widget_rects.contains("home.recent." + std::to_string(i));
             },
             1280, 1000);
  EXPECT_EQ(rows, 6u);  // the first six only
  EXPECT_NE(status.find("Couldn't open gone.png"), std::string::npos) << status;
  EXPECT_NE(open_status.find("Couldn't open picked.png"), std::string::npos) << open_status;
  EXPECT_TRUE(new_document_dialog);
}

// The bounds of every textured quad of the last frame (icons, not glyphs: the font atlas is left out)
// that lies inside `r`.
std::vector<CanvasRect> images_in(const CanvasRect& r) {
  std::vector<CanvasRect> out;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImTextureID glyphs = ImGui::GetIO().Fonts->TexID;
  for (int i = 0; data && i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId == glyphs || cmd.ElemCount == 0) continue;
      CanvasRect box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
      for (unsigned k = 0; k < cmd.ElemCount; ++k) {
        const ImVec2 p = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + k)])].pos;
        box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
               std::max(box.bottom, p.y)};
      }
      if (box.left >= r.left && box.right <= r.right && box.top >= r.top && box.bottom <= r.bottom)
        out.push_back(box);
    }
  }
  return out;
}

// The drop hint and the recent rows draw the icons of the built-in set: "image" at 15 points in the
// hint's 18-point square, "file" at 14 points centred 16 points into each row.
TEST(DialogWindow, HomeScreenIconsComeFromTheIconSet) {
  Script script{{[](AppState&) { return true; }}};
  std::vector<CanvasRect> hint, row;
  CanvasRect hint_rect, row_rect;
  run_script(
      script, [](AppState& s) { s.engine.preferences.file_handling.recent_files = {"/nonexistent/a.png"}; },
      [&](AppState& a) {
        hint_rect = a.widget_rects.at("home.dropHint");
        row_rect = a.widget_rects.at("home.recent.0");
        hint = images_in(hint_rect);
        row = images_in(row_rect);
      });
  ASSERT_EQ(hint.size(), 1u);
  EXPECT_FLOAT_EQ(hint[0].right - hint[0].left, 15);
  EXPECT_FLOAT_EQ(hint[0].bottom - hint[0].top, 15);
  EXPECT_FLOAT_EQ(hint[0].left - hint_rect.left, 1.5f);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_FLOAT_EQ(row[0].right - row[0].left, 14);
  EXPECT_FLOAT_EQ((row[0].left + row[0].right) / 2 - row_rect.left, 16);
  EXPECT_FLOAT_EQ((row[0].top + row[0].bottom) / 2, (row_rect.top + row_rect.bottom) / 2);
}

// The icons' textures belong to the window that drew them: a second window in the same process makes
// its own instead of binding names of a context that is gone, which the GPU canvas would take for a
// GPU error and leave for the CPU renderer.
// The close prompt's Save on a document the GPU canvas has drawn: the document is written and closed
// by a frame that had already queued its canvas, and the frames after it draw on.
TEST(DialogWindow, TheClosePromptsSaveWritesAndClosesADocumentTheCanvasDrew) {
  bool installed = false, kept = false, changed = false;
  test::TempDir dir;
  const std::string file = dir / "painted.qvdoc";
  size_t open_after = 1;
  uint64_t frame_closed = 0, frames = 0;
  Script script{{
      [&](AppState& a) {
        a.ui.active_tool = *tool_from_name("Brush");
        for (uint8_t phase : {0, 1, 2}) canvas_pointer_sample(a, phase, 1.0f, 8.0 + 20.0 * phase, 10.0, KeyMods{});
        changed = a.engine.slots.size() == 1 && a.engine.slots[0].modified();
        return true;
      },
      [&](AppState& a) {
        (void)activate_menu_command(a, "file.close", json::object());
        return a.pending_close.has_value();
      },
      [](AppState& a) { return click(a, "closeGuard.save"); },
      [&](AppState& a) {
        open_after = a.engine.slots.size();
        frame_closed = a.frame_count;
        return true;
      },
      [&](AppState& a) {
        frames = a.frame_count - frame_closed;
        return true;
      },
  }};
  run_script(
      script,
      [&](AppState& s) {
        installed = install_gpu_canvas(s);
        add_painted_document(s, 64, 48, {0, 0, 32, 48}, {1, 0, 0, 1});
        s.engine.slots[0].path = file;
      },
      [&](AppState& a) { kept = a.gpu_canvas != nullptr; });
  if (!installed) GTEST_SKIP() << "no GPU canvas on this system";
  EXPECT_TRUE(changed);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(open_after, 0u);
  EXPECT_GE(frames, 3u);
  EXPECT_TRUE(kept);  // no device fault on the way
}

TEST(DialogWindow, ASecondWindowDrawsIconsWithoutAGpuError) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  for (int window = 0; window < 2; ++window) {
    bool installed = false, kept = false;
    WindowOptions o;
    o.max_frames = 6;
    auto run = run_window(o, [&](const gpu::AdapterInfo&) {
      auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
      s->engine.preferences.file_handling.recent_files = {"/nonexistent/a.png"};  // the home screen's rows draw the "file" icon
      installed = install_gpu_canvas(*s);
      s->before_release = [&](AppState& a) { kept = a.gpu_canvas != nullptr; };
      return s;
    });
    ASSERT_TRUE(run) << run.error();
    if (!installed) GTEST_SKIP() << "no GPU canvas on this system";
    EXPECT_TRUE(kept) << "window " << window;
  }
}

}  // namespace
}  // namespace qv::ui::dialog_window_test
