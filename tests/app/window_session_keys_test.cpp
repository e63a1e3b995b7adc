// Enter and Escape in the session windows drawn with the toolkit's own controls (Liquify's canvas, the
// Filter Gallery's sliders), pressed with the real keys on an Xvfb screen straight after a drag or while
// its button is still held, on a window whose frames are slower than the hand. Before, the keys of the
// frame after a control was let go were read as typed into it (the toolkit's flag of a held control is
// worked out as a frame begins, so it still counted the control the last frame let go of), and a held
// control took every plain key: a stroke and its Return made no step and left Liquify open, a Return with
// the stroke held did the same, and a slider dragged then Return or Escape left the gallery open.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_session_keys_test {
namespace {

using nlohmann::json;
using test::call;

std::string at_words(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

// xdotool's words for a press at `from` and moves in 12 steps to `to`, the button still down.
std::string press_and_drag(std::array<double, 2> from, std::array<double, 2> to) {
  std::string words = "mousemove " + at_words(from[0], from[1]) + " mousedown 1 ";
  for (int i = 1; i <= 12; ++i)
    words += "mousemove " + at_words(from[0] + (to[0] - from[0]) * i / 12, from[1] + (to[1] - from[1]) * i / 12) + " ";
  return words;
}

bool succeeded(test::WindowSession& s, const std::string& what, const json& r) {
  return s.expect(r["ok"] == true, what + ": " + r.dump());
}

constexpr std::chrono::seconds kPatience{30};

TEST(WindowSessionKeys, EnterAndEscapeRightAfterOrDuringADragEndTheSessionWithWhatTheDragMade) {
  struct Ended {
    std::string what;
    json history;     // the steps after the session's start
    json still_open;  // the session's state, null once it closed
    json probes;      // document pixels
  };
  std::vector<Ended> ended;
  json gallery_param_before, gallery_param_after;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = [&](const std::string& what, const json& r) { return succeeded(s, what, r); };
        // A white layer with a red band from x = 160 to 240 over the white background.
        if (!run("new", test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}}))) return;
        (void)run("layer", test::execute_command(c, "layer.new.layer", {{"name", "Band"}}));
        (void)run("white", test::execute_command(c, "edit.fill", {{"color", "#ffffff"}}));
        (void)run("band", test::execute_command(c, "select.rect", {{"x", 160}, {"y", 0}, {"width", 80}, {"height", 300}}));
        (void)run("red", test::execute_command(c, "edit.fill", {{"color", "#ff0000"}}));
        (void)run("deselect", test::execute_command(c, "select.deselect", json::object()));
        const auto pixel = [&](int px, int py) {
          return test::execute_command(c, "document.pixel", {{"x", px}, {"y", py}})["result"];
        };
        const auto steps = [&] { return s.inspect()["document"]["history"].size(); };
        // Runs `words` at once and waits for the session `kind` to close; what it left is kept.
        const auto end_with = [&](const std::string& what, const char* kind, const std::string& words,
                                  const std::vector<std::array<int, 2>>& probes) {
          const size_t before = steps();
          if (!s.expect(x.run(words), "xdotool " + what)) return;
          const json j = s.inspect_until([&](const json& i) { return i["distort"][kind].is_null(); }, kPatience);
          // The release after an Enter with the button held lands in the frames after it.
          for (int frames = 0; frames < 6; ++frames) (void)s.inspect();
          const json history = s.inspect()["document"]["history"];
          Ended e{what, json::array(), j["distort"][kind], json::array()};
          for (size_t i = before; i < history.size(); ++i) e.history.push_back(history[i]);
          for (const auto& p : probes) e.probes.push_back(pixel(p[0], p[1])[1]);
          ended.push_back(std::move(e));
        };

        // Liquify: a Forward Warp stroke across the band's left edge pushes white into it along the row.
        const auto open_liquify = [&]() -> std::optional<std::function<std::array<double, 2>(double, double)>> {
          if (!run("liquify", call(c, "ui.menu.invoke", {{"command", "filter.liquify"}}))) return std::nullopt;
          const json r = s.widget_rect("qv-liquify-canvas");
          if (r.is_null()) return std::nullopt;
          const json l = s.inspect()["distort"]["liquify"];
          const double cx = (r[0].get<double>() + r[2].get<double>()) / 2,
                       cy = (r[1].get<double>() + r[3].get<double>()) / 2, z = l["zoom"].get<double>(),
                       vx = l["viewCenter"][0].get<double>(), vy = l["viewCenter"][1].get<double>();
          return [=](double dx, double dy) { return std::array<double, 2>{cx + z * (dx - vx), cy + z * (dy - vy)}; };
        };
        if (const auto at = open_liquify())
          end_with("Liquify: a stroke, then Return at once", "liquify",
                   press_and_drag((*at)(150, 60), (*at)(260, 60)) + "mouseup 1 key Return", {{185, 60}, {185, 280}});
        if (const auto at = open_liquify())
          end_with("Liquify: Return with the stroke held", "liquify",
                   press_and_drag((*at)(150, 150), (*at)(260, 150)) + "key Return mouseup 1",
                   {{185, 150}, {185, 280}});
        if (const auto at = open_liquify())
          end_with("Liquify: Escape with the stroke held", "liquify",
                   press_and_drag((*at)(150, 230), (*at)(260, 230)) + "key Escape mouseup 1",
                   {{185, 230}, {185, 280}});

        // The Filter Gallery: the first slider of its effect dragged most of its way.
        const auto gallery_slider = [&]() -> std::optional<std::pair<std::string, json>> {
          if (!run("gallery", call(c, "ui.menu.invoke", {{"command", "filter.filterGallery"}}))) return std::nullopt;
          const json j = s.inspect_until([](const json& i) { return i["distort"]["gallery"].is_object(); }, kPatience);
          const json& effect = j["distort"]["gallery"]["effects"][0];
          if (!s.expect(effect["params"].is_object() && !effect["params"].empty(), "no gallery params: " + j.dump()))
            return std::nullopt;
          const std::string name = effect["params"].begin().key();
          const json r = s.widget_rect("qv-gallery-param." + name);
          if (r.is_null()) return std::nullopt;
          return std::pair{name, r};
        };
        const auto slide = [](const json& r) {
          const double y = (r[1].get<double>() + r[3].get<double>()) / 2, x0 = r[0].get<double>(),
                       x1 = r[2].get<double>();
          return press_and_drag({x0 + 4, y}, {x0 + (x1 - x0) * 0.85, y});
        };
        if (const auto slider = gallery_slider()) {
          gallery_param_before = s.inspect()["distort"]["gallery"]["effects"][0]["params"][slider->first];
          end_with("Filter Gallery: a slider dragged, then Return at once", "gallery",
                   slide(slider->second) + "mouseup 1 key Return", {});
          // The gallery opens again with what it last applied.
          if (run("gallery again", call(c, "ui.menu.invoke", {{"command", "filter.filterGallery"}}))) {
            const json j = s.inspect_until([](const json& i) { return i["distort"]["gallery"].is_object(); }, kPatience);
            gallery_param_after = j["distort"]["gallery"]["effects"][0]["params"][slider->first];
            (void)x.run("key Escape");
            (void)s.inspect_until([](const json& i) { return i["distort"]["gallery"].is_null(); }, kPatience);
          }
        }
        if (const auto slider = gallery_slider())
          end_with("Filter Gallery: a slider dragged, then Escape at once", "gallery",
                   slide(slider->second) + "mouseup 1 key Escape", {});
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  struct Expected {
    size_t steps;
    std::optional<std::string> label;  // the step's, where the session names it alike for every kind
    std::vector<bool> white;           // each probe: pushed white (true) or still red
  };
  const std::vector<Expected> expected{
      {1, "Liquify", {true, false}},
      {1, "Liquify", {true, false}},
      {0, {}, {false, false}},
      {1, {}, {}},  // the gallery's step is named for its effect
      {0, {}, {}},
  };
  ASSERT_EQ(ended.size(), expected.size());
  for (size_t k = 0; k < ended.size(); ++k) {
    const Ended& e = ended[k];
    SCOPED_TRACE(e.what);
    EXPECT_TRUE(e.still_open.is_null()) << "the session is still open: " << e.still_open;
    ASSERT_EQ(e.history.size(), expected[k].steps) << e.history;
    if (expected[k].label) {
      EXPECT_EQ(e.history[0], *expected[k].label);
    }
    ASSERT_EQ(e.probes.size(), expected[k].white.size()) << e.probes;
    for (size_t p = 0; p < e.probes.size(); ++p)
      EXPECT_EQ(e.probes[p].get<double>() > 0.5, expected[k].white[p]) << "probe " << p << ": green " << e.probes[p];
  }
  // The slider's drag reached the effect before the Return applied it.
  ASSERT_TRUE(gallery_param_before.is_number()) << gallery_param_before;
  ASSERT_TRUE(gallery_param_after.is_number()) << gallery_param_after;
  EXPECT_GT(gallery_param_after.get<double>(), gallery_param_before.get<double>());
}

}  // namespace
}  // namespace qv::app::window_session_keys_test
