// The AI selections in the real window with the AI service running the project's tiny stand-in models.
// Select Subject: the request goes to the service's thread and the window keeps drawing frames while
// the service works (the worker is held at its runtime's load until the test has seen the frames go
// by), then the answer commits one undo step that one undo takes back. Quick Selection: strokes go to
// the point-prompt stand-ins and their answers commit. Object Finder: a resting pointer is highlighted
// without an undo step, the highlight goes once the pointer leaves the document, and a click selects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "ai_test_runtime.hpp"
#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"
#include "tiny_onnx.hpp"

namespace qv::app::window_ai_selection_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// The undo steps' names of the window's active document.
json document_history(test::ControlClient& c) {
  return test::execute_command(c, "document.inspect")["result"]["history"];
}

// A white square on black: the stand-in model's mask is the mean brightness, so the square is the subject.
doc::Document square_document() {
  doc::Document d = doc::new_document("Subject", 200, 150, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 200, 150}, std::vector<float>{0, 0, 0, 1});
  (void)raster::fill_region(px, {60, 40, 140, 110}, std::vector<float>{1, 1, 1, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

TEST(WindowAiSelection, SelectSubjectKeepsFramesComingAndCommitsOneUndoStep) {
  QV_NEED_AI_RUNTIME();
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  fs::create_directories(dir.path / "ai" / "models");
  test::write_model((dir.path / "ai" / "models" / "isnet-general-use.onnx").string(), test::tiny_isnet());
  {
    auto saved = io::save_document(square_document(), "subject.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "subject.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()),
               static_cast<std::streamsize>(saved->bytes.size()));
  }
  // The worker loads its runtime at its first request and waits here until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool released_once = false;
  const auto let_go = [&] {
    if (!released_once) release.set_value();
    released_once = true;
  };
  AiEnvironment env;
  env.runtime = [released]() -> base::expected<const AiRuntime*, std::string> {
    released.wait();
    return test::test_ai_runtime();
  };
  env.find_file = [folder = (dir.path / "ai").string()](const std::string& name) {
    return find_ai_file({folder, std::nullopt}, name);
  };

  json asked, waiting, done, undone, history_waiting, history_done, history_undone;
  uint64_t frame_asked = 0, frame_waiting = 0;
  json history_before;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        (void)call(c, "app.open", {{"path", "subject.qvdoc"}});
        (void)call(c, "ui.set", {{"tool", "QuickSelection"}});
        const auto history = [&] { return document_history(c); };
        (void)s.inspect_until([](const json& j) { return j["document"].is_object(); });
        history_before = history();
        // The options bar's Select Subject button, as a hand would press it.
        if (!s.click_widget("qv-select-subject")) {
          let_go();
          faults = s.faults;
          return false;
        }
        asked = s.inspect();
        frame_asked = asked["frame"].get<uint64_t>();
        // Frames go on while the worker is held: the window answers and draws, the request stays out.
        waiting =
            s.inspect_until([&](const json& j) { return j["frame"].get<uint64_t>() >= frame_asked + 5; });
        frame_waiting = waiting["frame"].get<uint64_t>();
        history_waiting = history();
        let_go();
        for (int i = 0; i < 3000; ++i) {
          done = s.inspect();
          if (done["status"] != "VESKA AI: finding the subject…") break;
        }
        history_done = history();
        (void)call(c, "engine.execute", {{"command", "edit.undo"}});
        undone = s.inspect_until([](const json& j) { return j["document"]["hasSelection"] == false; });
        history_undone = history();
        faults = s.faults;
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.ai_environment = env; });
  let_go();
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  EXPECT_EQ(asked["status"], "VESKA AI: finding the subject…") << asked["status"];
  EXPECT_GE(frame_waiting, frame_asked + 5) << "frames kept coming while the service worked";
  EXPECT_EQ(waiting["status"], "VESKA AI: finding the subject…");
  EXPECT_EQ(history_waiting, history_before) << "nothing committed before the answer";
  EXPECT_EQ(waiting["document"]["hasSelection"], false);

  EXPECT_EQ(done["status"], "VESKA AI: subject selected") << done["status"];
  EXPECT_EQ(done["statusError"], false);
  EXPECT_EQ(done["document"]["hasSelection"], true);
  ASSERT_TRUE(history_done.is_array() && history_before.is_array()) << history_done;
  ASSERT_EQ(history_done.size(), history_before.size() + 1) << history_done;
  EXPECT_EQ(history_done.back(), "Select Subject") << history_done;
  EXPECT_EQ(undone["document"]["hasSelection"], false) << "one undo takes the whole selection back";
  EXPECT_EQ(history_undone, history_before);
}

// Quick Selection strokes through the point-prompt stand-ins: the tool's image is encoded when the tool
// is chosen, each stroke's answer commits one "Quick Selection" step, and the second stroke sends the
// first answer back (the stand-in decoder answers the mask it was given plus one, so the first answer is
// all 0 and selects nothing, the second all 1 and selects the image).
// The point-prompt stand-ins (the tiny encoder and `decoder`) in the folder's models, the square
// document as "subject.qvdoc", and the AI environment that finds them.
AiEnvironment prompt_environment(const test::TempDir& dir, const test::TinyModel& decoder) {
  fs::create_directories(dir.path / "files");
  fs::create_directories(dir.path / "ai" / "models");
  test::write_model((dir.path / "ai" / "models" / "mobile_sam_image_encoder.onnx").string(),
                    test::tiny_encoder());
  test::write_model((dir.path / "ai" / "models" / "sam_mask_decoder_multi.onnx").string(), decoder);
  test::write_document(dir.path / "files" / "subject.qvdoc", square_document());
  AiEnvironment env;
  env.runtime = []() -> base::expected<const AiRuntime*, std::string> { return test::test_ai_runtime(); };
  env.find_file = [folder = (dir.path / "ai").string()](const std::string& name) {
    return find_ai_file({folder, std::nullopt}, name);
  };
  return env;
}

TEST(WindowAiSelection, QuickSelectionStrokesCommitTheSegmentersAnswers) {
  QV_NEED_AI_RUNTIME();
  test::TempDir dir;
  const AiEnvironment env = prompt_environment(dir, test::tiny_decoder());
  const auto stroke = [](double y) {
    json out = json::array();
    out.push_back({{"kind", "down"}, {"x", 70}, {"y", y}});
    for (double x = 80; x <= 120; x += 10) out.push_back({{"kind", "move"}, {"x", x}, {"y", y}});
    out.push_back({{"kind", "up"}, {"x", 120}, {"y", y}});
    return out;
  };
  json encoded, first, second, history_first, history_second;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        const auto history = [&] { return document_history(c); };
        const auto settled_ai = [&] {
          json j;
          for (int i = 0; i < 3000; ++i) {
            j = s.inspect();
            const std::string status = j["status"].get<std::string>();
            if (status != "VESKA AI: analyzing the image…" && status != "VESKA AI: selecting…") break;
          }
          return j;
        };
        (void)call(c, "app.open", {{"path", "subject.qvdoc"}});
        (void)s.inspect_until([](const json& j) { return j["document"].is_object(); });
        (void)call(c, "ui.set", {{"tool", "QuickSelection"}});
        // The tool's image is encoded once chosen: the line ends empty once that is done (right after
        // the choice it may still show what the open said, before the encoding has begun).
        for (int i = 0; i < 3000; ++i) {
          encoded = s.inspect();
          if (encoded["status"] == "") break;
        }
        const size_t steps_encoded = history().size();
        s.expect(call(c, "ui.pointer", {{"tool", "QuickSelection"}, {"events", stroke(60)}})["ok"] == true,
                 "stroke");
        // The answer is in once its step is: the status may still be the idle one when the stroke's
        // reply comes back, before the request has gone out.
        const auto answered = [&](size_t steps_before) {
          for (int i = 0; i < 3000; ++i) {
            const json h = history();
            if (h.is_array() && h.size() > steps_before) break;
            (void)s.inspect();
          }
          return settled_ai();
        };
        first = answered(steps_encoded);
        history_first = history();
        s.expect(call(c, "ui.pointer", {{"tool", "QuickSelection"}, {"events", stroke(80)}})["ok"] == true,
                 "stroke");
        second = answered(history_first.size());
        history_second = history();
        faults = s.faults;
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.ai_environment = env; });
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  EXPECT_EQ(encoded["status"], "") << "the tool's image is encoded and the line says so no longer";
  EXPECT_EQ(first["status"], "VESKA AI selection") << first["status"];
  ASSERT_TRUE(history_first.is_array() && !history_first.empty()) << history_first;
  EXPECT_EQ(history_first.back(), "Quick Selection") << history_first;
  EXPECT_EQ(first["document"]["hasSelection"], false) << "an all-0 answer selects nothing";
  EXPECT_EQ(second["status"], "VESKA AI selection") << second["status"];
  ASSERT_EQ(history_second.size(), history_first.size() + 1) << history_second;
  EXPECT_EQ(history_second.back(), "Quick Selection");
  EXPECT_EQ(second["document"]["hasSelection"], true) << "the answer to the mask sent back selects";
}

// A decoder whose every logit is the sum of the prompt's coordinates: any point inside the image gives
// a mask that covers it all, so the highlight's tint shows on every document pixel.
test::TinyModel covering_decoder() {
  test::TinyModel m = test::tiny_decoder();
  m.nodes.back() = {"Add", {"mask_input", "c"}, {"low_res_masks"}, {}};
  return m;
}

TEST(WindowAiSelection, ObjectFinderHighlightsTheHoveredObjectUntilThePointerLeavesAndAClickSelects) {
  QV_NEED_AI_RUNTIME();
  test::TempDir dir;
  const AiEnvironment env = prompt_environment(dir, covering_decoder());
  json plain, hovered, left, clicked;
  size_t steps_before = 0, steps_hovered = 0;
  std::array<double, 2> black{};
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        const auto history = [&] { return document_history(c); };
        const auto until = [&](const auto& holds) {
          json j = s.inspect();
          for (int i = 0; i < 3000 && !holds(j); ++i) j = s.inspect();
          return j;
        };
        (void)call(c, "app.open", {{"path", "subject.qvdoc"}});
        (void)until([](const json& j) { return j["document"].is_object(); });
        (void)call(c, "ui.set", {{"tool", "ObjectSelection"}});
        const auto points = s.canvas_points();
        if (!points) return false;
        scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
        black = points->at(20, 20);
        // The screen as it is, pointer and all (no focus request: the pointer stays where it is).
        const auto grab = [&](const std::string& name) {
          (void)call(c, "ui.screenshot", {{"path", name}, {"focus", false}});
          return s.inspect();
        };
        (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
        plain = grab("plain.png");
        (void)until([](const json& j) { return j["status"] == ""; });  // the tool's image is encoded
        steps_before = history().size();
        const auto subject = points->at(100, 75);
        (void)call(c, "ui.move", {{"x", subject[0]}, {"y", subject[1]}});
        (void)until([](const json& j) {
          return j["objectFinder"].is_object() && j["objectFinder"]["drawn"] == true;
        });
        hovered = grab("hovered.png");
        steps_hovered = history().size();
        const auto off = points->at(-30, 75);
        (void)call(c, "ui.move", {{"x", off[0]}, {"y", off[1]}});
        left = until([](const json& j) { return j["objectFinder"].is_null(); });
        (void)grab("left.png");
        (void)call(c, "ui.click", {{"x", subject[0]}, {"y", subject[1]}});
        (void)until([&](const json&) { return history().size() > steps_before; });
        clicked = test::execute_command(c, "document.inspect")["result"];
        faults = s.faults;
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.ai_environment = env; });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  EXPECT_TRUE(plain["objectFinder"].is_null()) << "no highlight before the pointer is over the document";
  ASSERT_TRUE(hovered["objectFinder"].is_object()) << hovered["objectFinder"];
  EXPECT_EQ(hovered["objectFinder"]["extent"], 1024.0);
  EXPECT_EQ(hovered["objectFinder"]["tinted"], 50 * 38) << "the 200 x 150 image's cells, 4 model pixels each";
  EXPECT_EQ(steps_hovered, steps_before) << "hovering makes no undo step";
  EXPECT_TRUE(left["objectFinder"].is_null()) << "leaving the document removes the highlight";
  const auto pixel = [&](const char* name) {
    return test::screenshot_pixel(dir.path / "files" / name, black[0], black[1], scale);
  };
  const auto before = pixel("plain.png"), tinted = pixel("hovered.png"), after = pixel("left.png");
  ASSERT_TRUE(before && tinted && after);
  EXPECT_LT((*before)[2], 10) << "the black part of the document";
  EXPECT_GT(int((*tinted)[2]), int((*tinted)[0]) + 60) << "blue over black where the highlight lies";
  EXPECT_LT((*after)[2], 10) << "black again once the pointer has left";
  ASSERT_TRUE(clicked["history"].is_array());
  EXPECT_EQ(clicked["history"].size(), steps_before + 1);
  EXPECT_EQ(clicked["history"].back(), "Object Selection") << "a click still selects the object under it";
}

}  // namespace
}  // namespace qv::app::window_ai_selection_test
