// Channel view accessors and the plain-composite test.
#include "engine/channel_view.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::engine {
namespace {

TEST(ChannelView, ComponentsAlphasQuickMaskAndMaskTarget) {
  doc::Document d = testing::document_with({"a"});
  d.channels.resize(2);
  ChannelViewState view;
  EXPECT_TRUE(shows_plain_composite(view, d));

  set_component_visible(view, 1, false);
  EXPECT_FALSE(shows_plain_composite(view, d));
  set_component_visible(view, 1, true);
  EXPECT_EQ(view.hidden_components, (std::vector<bool>{false, false}));
  EXPECT_TRUE(shows_plain_composite(view, d));
  set_component_visible(view, 3, false);  // beyond the three RGB components
  EXPECT_TRUE(shows_plain_composite(view, d));

  set_alpha_visible(view, 2, true);  // no third alpha channel
  EXPECT_EQ(view.visible_alphas.size(), 3u);
  EXPECT_TRUE(shows_plain_composite(view, d));
  set_alpha_visible(view, 1, true);
  EXPECT_FALSE(shows_plain_composite(view, d));
  set_alpha_visible(view, 1, false);

  d.quick_mask = doc::Channel{};
  EXPECT_FALSE(shows_plain_composite(view, d));
  view.quick_mask_hidden = true;
  EXPECT_TRUE(shows_plain_composite(view, d));

  const doc::LayerId a = testing::layer_id(d, "a");
  view.mask_target_layer = a;
  view.mask_target = true;
  EXPECT_FALSE(targeted_mask(view, d));  // the layer has no mask
  doc::find_layer(d, a)->mask = doc::new_white_mask();
  auto m = targeted_mask(view, d);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, &*doc::find_layer(d, a)->mask);
  EXPECT_TRUE(m->second);
  EXPECT_FALSE(shows_plain_composite(view, d));
  doc::find_layer(d, a)->mask.reset();  // the mask was deleted
  EXPECT_FALSE(targeted_mask(view, d));
  EXPECT_TRUE(shows_plain_composite(view, d));
}

}  // namespace
}  // namespace qv::engine
