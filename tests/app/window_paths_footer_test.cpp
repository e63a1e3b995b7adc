// The Paths panel's footer in the window on SDL's offscreen driver, driven over the control port as a
// user would: over a new document's Background layer, Add vector mask is greyed as Layer › Vector Mask is,
// says why under the pointer and takes no click; on a plain layer the same button is live and its click
// gives the layer the work path as its vector mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_paths_footer_test {
namespace {

using nlohmann::json;
using test::call;

constexpr const char* kMask = "qv-paths-action.mask";
constexpr const char* kGreyedTip = "Add vector mask\nnot available on the Background layer";

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

// The pointer moved onto the middle of `rect`, where it rests until `tip` has been drawn; the texts drawn.
json rest_on(test::ControlClient& c, test::WindowSession& s, const json& rect, std::string_view tip) {
  (void)call(c, "ui.move", {{"x", (rect[0].get<double>() + rect[2].get<double>()) / 2},
                            {"y", (rect[1].get<double>() + rect[3].get<double>()) / 2}});
  return test::texts_once_drawn(c, s, tip);
}

TEST(WindowPathsFooter, AddVectorMaskIsGreyedOnTheBackgroundAndLiveOnALayer) {
  test::TempDir dir;
  json background, greyed_texts, after_greyed_click, greyed_info, plain_texts, after_click, masked_info;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(execute(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new")) return false;
    const json triangle{{"subpaths", {{{"closed", true}, {"knots", {{4, 4}, {40, 4}, {20, 30}}}}}}};
    if (!s.expect(execute(c, "path.set", {{"name", "work"}, {"path", triangle}})["ok"] == true, "path.set"))
      return false;
    if (!s.click_widget("qv-dock-tab.layers.2")) return false;
    background = test::settled(c);
    const json rect = s.widget_rect(kMask);
    if (rect.is_null()) return false;
    // The pointer rests on the greyed button until its tooltip shows, then clicks it.
    greyed_texts = rest_on(c, s, rect, kGreyedTip);
    (void)test::click_middle(c, rect);
    after_greyed_click = test::settled(c);
    greyed_info = execute(c, "layer.vectorMask.info");

    // A plain layer over the Background, active: the same button is live.
    if (!s.expect(execute(c, "layer.new.layer")["ok"] == true, "layer.new.layer")) return false;
    (void)test::settled(c);
    plain_texts = rest_on(c, s, rect, "Add vector mask");
    (void)test::click_middle(c, rect);
    after_click = test::settled(c);
    masked_info = execute(c, "layer.vectorMask.info");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(background["document"]["layers"].size(), 1u) << background["document"];
  EXPECT_EQ(background["document"]["layers"][0]["name"], "Background");

  EXPECT_NE(std::find(greyed_texts.begin(), greyed_texts.end(), json(kGreyedTip)), greyed_texts.end())
      << "the greyed button says the menu row's reason: " << greyed_texts;
  EXPECT_EQ(after_greyed_click["document"]["revision"], background["document"]["revision"])
      << "the greyed button ran something: " << after_greyed_click["status"];
  EXPECT_EQ(after_greyed_click["statusError"], false) << after_greyed_click["status"];
  EXPECT_TRUE(greyed_info["result"]["vectorMask"].is_null()) << greyed_info;

  EXPECT_NE(std::find(plain_texts.begin(), plain_texts.end(), json("Add vector mask")), plain_texts.end())
      << "the live button's tooltip alone: " << plain_texts;
  EXPECT_EQ(std::find(plain_texts.begin(), plain_texts.end(), json(kGreyedTip)), plain_texts.end());
  EXPECT_EQ(after_click["statusError"], false) << after_click["status"];
  ASSERT_EQ(masked_info["ok"], true) << masked_info;
  EXPECT_TRUE(masked_info["result"]["path"].is_object()) << "the click gave the layer its vector mask: " << masked_info;
}

}  // namespace
}  // namespace qv::app::window_paths_footer_test
