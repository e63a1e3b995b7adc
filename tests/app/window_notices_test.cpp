// The notices' cards in the real window on SDL's offscreen driver: a save whose file format dropped
// something posts a notice, its card is drawn over the workspace, and its Dismiss button takes it away.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_notices_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

TEST(WindowNotices, ACardShowsTheNoticeAndDismissTakesItAway) {
  test::TempDir dir;
  json saved, with_card, after;
  std::optional<std::array<uint8_t, 3>> before_px, card_px;
  std::string card_id, dismiss_id;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 300}, {"height", 200}, {"background", "transparent"}}}});
    (void)w.inspect();
    (void)call(c, "ui.screenshot", {{"path", "before.png"}});
    // JPEG holds no transparency: the save says so in a notice.
    saved = call(c, "app.save", {{"path", "flat.jpg"}});
    with_card = w.inspect();
    if (!with_card["notices"].is_array() || with_card["notices"].empty()) return false;
    const std::string id = std::to_string(with_card["notices"].back()["id"].get<uint64_t>());
    card_id = "qv-notice." + id;
    dismiss_id = "qv-notice-dismiss." + id;
    const json card = w.widget_rect(card_id);
    if (card.is_null()) return false;
    with_card = w.inspect();
    (void)call(c, "ui.screenshot", {{"path", "card.png"}});
    const double ppp = with_card["window"]["pixelsPerPoint"].get<double>();
    // A point inside the card, left of its Dismiss button and below its title.
    const double x = card[0].get<double>() + 6, y = card[3].get<double>() - 4;
    before_px = test::screenshot_pixel(dir.path / "files" / "before.png", x, y, ppp);
    card_px = test::screenshot_pixel(dir.path / "files" / "card.png", x, y, ppp);
    w.click_widget(dismiss_id);
    // The card leaves over the next frames.
    after = w.inspect();
    for (int frames = 0; frames < 30 && after["widgets"].contains(card_id); ++frames) after = w.inspect();
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << faults.front();
  ASSERT_EQ(saved["ok"], true) << saved;
  ASSERT_FALSE(card_id.empty()) << with_card.dump();
  EXPECT_EQ(with_card["notices"].back()["error"], false);
  ASSERT_TRUE(before_px && card_px);
  EXPECT_NE(*before_px, *card_px) << "the card drew nothing over the workspace";
  EXPECT_FALSE(after["widgets"].contains(card_id)) << after["widgets"].dump();
  EXPECT_TRUE(after["notices"].empty()) << after["notices"].dump();
}

}  // namespace
}  // namespace qv::app::window_notices_test
