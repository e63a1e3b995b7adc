// Channel view accessors and the plain-composite test.
#include "engine/channel_view.hpp"

#include <gtest/gtest.h>

#include "engine/commit.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::channel_view_test {
namespace {

// Starts from a default view, which counts as the plain composite, and changes one thing at a
// time. What breaks the plain composite is put back before the next step, so a failing or passing
// check has one cause.
TEST(ChannelView, ComponentsAlphasQuickMaskAndMaskTarget) {
  doc::Document d = testing::document_with({"a"});
  d.channels.resize(2);
  ChannelViewState view;
  EXPECT_TRUE(shows_plain_composite(view, d));

  set_component_visible(view, 1, false);
  EXPECT_FALSE(shows_plain_composite(view, d));
  set_component_visible(view, 1, true);
  // Hiding component 1 grew the list to two entries, and showing it again flips the entry without
  // shrinking the list. A list of false entries therefore has to count as nothing hidden.
  EXPECT_EQ(view.hidden_components, (std::vector<bool>{false, false}));
  EXPECT_TRUE(shows_plain_composite(view, d));
  set_component_visible(view, 3, false);  // beyond the three RGB components
  EXPECT_TRUE(shows_plain_composite(view, d));

  set_alpha_visible(view, 2, true);  // no third alpha channel
  // The setter gets no document, so it cannot refuse index 2 and grows the list to three entries.
  // The comparison with the two existing channels is left to shows_plain_composite.
  EXPECT_EQ(view.visible_alphas.size(), 3u);
  EXPECT_TRUE(shows_plain_composite(view, d));
  set_alpha_visible(view, 1, true);
  EXPECT_FALSE(shows_plain_composite(view, d));
  set_alpha_visible(view, 1, false);

  // A quick mask on the document is enough to leave the plain composite, without any change to the
  // view. The view's own flag then takes it out of the picture while the document keeps it.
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
  // The result points into the document itself and is no copy, so it must be fetched again once
  // the mask is reset below.
  EXPECT_EQ(m->first, &*doc::find_layer(d, a)->mask);
  EXPECT_TRUE(m->second);
  EXPECT_FALSE(shows_plain_composite(view, d));
  // The view still names the layer and has mask_target set. Both functions check that against the
  // document, so a stale target counts as none.
  doc::find_layer(d, a)->mask.reset();  // the mask was deleted
  EXPECT_FALSE(targeted_mask(view, d));
  EXPECT_TRUE(shows_plain_composite(view, d));
}


TEST(ChannelView, NormalisingClampsTheViewToTheDocument) {
  using K = ChannelTarget::Kind;
  struct Case {
    const char* name;
    raster::ColorMode mode;
    size_t alphas;
    ChannelViewState view;
    ChannelTarget target;
    std::vector<bool> hidden;
    std::vector<bool> alphas_shown;
  };
  // Fields not passed here keep their defaults, so no row brings a mask target into play.
  auto view = [](ChannelTarget t, std::vector<bool> hidden, std::vector<bool> shown) {
    ChannelViewState v;
    v.target_channel = t;
    v.hidden_components = std::move(hidden);
    v.visible_alphas = std::move(shown);
    return v;
  };
  // Component 3 is valid for CMYK but past the end for RGB, and a grayscale document has no
  // component to target. In "nothing shown shows every colour" the lists are first cut to three
  // components and two alphas; then no colour and no alpha is visible, so the hidden list is
  // cleared. With the second alpha visible the same three hidden colours stay. With {true, true}
  // the third colour has no entry and is shown, so nothing is cleared.
  const Case cases[] = {
      {"green stays", raster::ColorMode::Rgb, 0, view({K::Component, 1}, {}, {}), {K::Component, 1}, {}, {}},
      {"a fourth component of RGB", raster::ColorMode::Rgb, 0, view({K::Component, 3}, {}, {}), {}, {}, {}},
      {"no component of a one-channel mode", raster::ColorMode::Grayscale, 0, view({K::Component, 0}, {}, {}),
       {}, {}, {}},
      {"black of CMYK stays", raster::ColorMode::Cmyk, 0, view({K::Component, 3}, {}, {}), {K::Component, 3}, {}, {}},
      {"alpha beyond the channels", raster::ColorMode::Rgb, 2, view({K::Alpha, 2}, {}, {}), {}, {}, {}},
      {"last alpha stays", raster::ColorMode::Rgb, 2, view({K::Alpha, 1}, {}, {}), {K::Alpha, 1}, {}, {}},
      {"lists cut to the document", raster::ColorMode::Grayscale, 1,
       view({}, {false, true, true}, {true, true}), {}, {false}, {true}},
      {"nothing shown shows every colour", raster::ColorMode::Rgb, 2,
       view({}, {true, true, true, true}, {false, false, true}), {}, {}, {false, false}},
      {"an alpha shown keeps the colours hidden", raster::ColorMode::Rgb, 2,
       view({}, {true, true, true}, {false, true}), {}, {true, true, true}, {false, true}},
      {"a missing entry is a shown colour", raster::ColorMode::Rgb, 0, view({}, {true, true}, {}), {},
       {true, true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Document d = doc::new_document("T", 64, 64, c.mode, raster::SampleType::U8);
    d.channels.resize(c.alphas);
    DocumentSlot slot = new_document_slot(std::move(d), std::nullopt);
    slot.channel_view = c.view;
    normalize_channel_targets(slot);
    EXPECT_EQ(slot.channel_view.target_channel, c.target);
    EXPECT_EQ(slot.channel_view.hidden_components, c.hidden);
    EXPECT_EQ(slot.channel_view.visible_alphas, c.alphas_shown);
  }
}

TEST(ChannelView, TheMaskTargetFollowsTheActiveLayerAndItsMask) {
  doc::Document d = testing::document_with({"a", "b"});
  const doc::LayerId a = testing::layer_id(d, "a"), b = testing::layer_id(d, "b");
  doc::find_layer(d, a)->mask = doc::new_white_mask();
  doc::find_layer(d, b)->mask = doc::new_white_mask();
  Engine e = new_engine();
  add_document(e, std::move(d));
  DocumentSlot& slot = e.slots[0];
  auto target = [&](doc::LayerId id) {
    slot.channel_view.mask_target_layer = id;
    slot.channel_view.mask_target = true;
  };
  // A null `active` leaves the active layer as it is; a layer id makes that layer active along
  // with the edit.
  auto commit = [&](std::function<void(doc::Document&)> change, std::optional<doc::LayerId> active) {
    return commit_edit(e, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
      change(copy);
      return edit_result("Edit", active);
    });
  };
  // The target survives a commit only while its layer is the active one, so the layer is activated
  // before it is targeted.
  slot.active_layer_id = a;
  target(a);
  ASSERT_TRUE(commit([](doc::Document&) {}, std::nullopt));
  EXPECT_TRUE(slot.channel_view.mask_target);
  ASSERT_TRUE(commit([](doc::Document&) {}, b));  // another layer became active
  EXPECT_FALSE(slot.channel_view.mask_target);
  // The commit above made b active, so from here only the loss of its mask can end the target.
  target(b);
  ASSERT_TRUE(commit([&](doc::Document& copy) { doc::find_layer(copy, b)->mask.reset(); }, std::nullopt));
  EXPECT_FALSE(slot.channel_view.mask_target);  // the targeted mask was deleted
}

TEST(ChannelView, UndoAndRedoClampTheViewToTheRestoredDocument) {
  Engine e = new_engine();
  add_document(e, testing::document_with({"a"}));
  DocumentSlot& slot = e.slots[0];
  ASSERT_TRUE(commit_edit(e, [](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    copy.channels.push_back(doc::Channel{"Alpha 1", raster::new_surface({raster::ColorMode::Grayscale,
                                                                          raster::SampleType::U8, false})});
    return edit_result("New Channel");
  }));
  slot.channel_view.target_channel = {ChannelTarget::Kind::Alpha, 0};
  set_alpha_visible(slot.channel_view, 0, true);
  // Hiding the three colours is a valid view only as long as alpha 0 is there to be shown. Undo
  // removes that channel, which would leave an empty view, so the hidden list has to go as well.
  set_component_visible(slot.channel_view, 0, false);
  set_component_visible(slot.channel_view, 1, false);
  set_component_visible(slot.channel_view, 2, false);
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(slot.channel_view.target_channel, ChannelTarget{});
  EXPECT_TRUE(slot.channel_view.visible_alphas.empty());
  EXPECT_TRUE(slot.channel_view.hidden_components.empty());  // nothing would be shown otherwise
  ASSERT_TRUE(redo(e));
  // Redo brings the channel back but not the target that pointed at it: the default that undo put
  // in place stays.
  EXPECT_EQ(slot.channel_view.target_channel, ChannelTarget{});
}

}  // namespace
}  // namespace qv::engine::channel_view_test
