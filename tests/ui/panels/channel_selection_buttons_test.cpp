// The Channels footer's selection buttons in a toolkit context without a window: Load sends the active
// channel in the form its target takes, Save always an empty object, each in the frame of its click.
#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/channels/channel_menu.hpp"

namespace qv::ui::channel_selection_buttons_test {
namespace {

using nlohmann::json;
using testing::BareFrames;
using Kind = engine::ChannelTarget::Kind;

TEST(ChannelSelectionButtons, LoadSendsTheActiveChannelAndSaveNothing) {
  struct Case {
    engine::ChannelTarget target;
    json channel;
  };
  const Case cases[] = {
      {{Kind::None, 0}, "composite"},
      {{Kind::Component, 2}, {{"color", 2}}},
      {{Kind::Alpha, 3}, 3},
  };
  for (const Case& c : cases) {
    BareFrames h(ImVec2(300, 100));
    ChannelCommandQueue all;
    size_t queued_in_click_frame = 0;
    const auto body = [&] {
      ChannelCommandQueue q;
      channel_selection_buttons(*commands::full_catalogue(), c.target, q);
      queued_in_click_frame = q.size();
      all.insert(all.end(), q.begin(), q.end());
    };
    h.frame(ImVec2(-10, -10), false, body);
    const RectF load = BareFrames::rect("qv-channels-circle-dashed"), save = BareFrames::rect("qv-channels-square-dashed");
    EXPECT_FLOAT_EQ(load.x1 - load.x0, 26);
    EXPECT_FLOAT_EQ(save.x0 - load.x1, 2) << "2 points apart";
    h.click(BareFrames::middle(load), body);
    EXPECT_EQ(queued_in_click_frame, 1u) << "queued in the frame of the click";
    h.click(BareFrames::middle(save), body);
    EXPECT_EQ(all, (ChannelCommandQueue{{"select.loadSelection", {{"channel", c.channel}}},
                                        {"select.saveSelection", json::object()}}))
        << c.channel;
    EXPECT_EQ(channel_target_param(c.target), c.channel);
  }
}

}  // namespace
}  // namespace qv::ui::channel_selection_buttons_test
