// The adjustment dialog's live preview: its hashes and result key, which targets take a preview, the
// base with its clipped preview layer and dirty rectangle, the two-level cache as dialogs open, change
// and close, and the zoomed-out proxy made from the base.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::adjust_dialog_preview_test {
namespace {

using json = nlohmann::json;

// Takes one value per stored channel, with alpha last when there is one. Pixels outside the block
// are left as new_surface made them. A refused fill fails the test but still returns the surface.
raster::Surface painted(raster::ColorMode mode, bool alpha, geom::Rect block, std::vector<float> value) {
  raster::Surface s = raster::new_surface({mode, raster::SampleType::U8, alpha});
  EXPECT_TRUE(raster::fill_region(s, block, value));
  return s;
}

// The painted block is 40 × 30 whatever the canvas size, so dirty rectangles in these tests can be
// worked out from it alone. Each channel and the alpha hold 0.5, hence one value more than the
// mode's channel count.
doc::Document one_layer(uint32_t w, uint32_t h, raster::ColorMode mode = raster::ColorMode::Rgb) {
  doc::Document d = doc::new_document("t", w, h, mode, raster::SampleType::U8);
  const size_t n = raster::channel_count(mode) + 1;
  d.layers.push_back(doc::new_layer("pixels", painted(mode, true, {0, 0, 40, 30}, std::vector<float>(n, 0.5f))));
  return d;
}

// The document lands in slot 0 and its topmost layer is made active by hand, because the dialog
// preview takes the slot's active layer as its target and yields nothing without one.
std::unique_ptr<AppState> editor(doc::Document d) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = s->engine.slots[0].document->layers.back().id;
  return s;
}

// Dialogs are appended, so the order of these calls decides which one drives the preview.
void open_adjust(AppState& s, json fields) {
  s.dialogs.push_back(OpenDialog{s.next_dialog_id++, DialogKind::Command, std::move(fields)});
}

TEST(AdjustPreviewHashes, FnvOverTheirBytesWithBitZeroSet) {
  std::vector<uint8_t> bytes;
  // Each number is spelled out as eight bytes, lowest first, so 7 becomes 07 followed by seven
  // zeros. The flag follows as a single byte, which makes 25 bytes in all.
  for (const uint64_t v : {uint64_t{7}, uint64_t{3}, uint64_t{42}})
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  bytes.push_back(1);
  // Setting bit 0 keeps a hash from ever being 0, at the price that two hashes differing in that
  // bit alone become equal.
  EXPECT_EQ(preview_base_hash(7, 3, 42, true), base::fnv1a64(bytes) | 1);
  bytes.back() = 0;
  EXPECT_EQ(preview_base_hash(7, 3, 42, false), base::fnv1a64(bytes) | 1);

  // The hashed text is the kind, the parameters as compact JSON and the flag byte, with nothing
  // between them. The JSON object sorts its keys, so gamma given before a below still hashes as a
  // before gamma.
  const std::string text = std::string("levels") + R"({"a":1,"gamma":2.0})" + '\x01';
  EXPECT_EQ(preview_adjustment_hash("levels", json{{"gamma", 2.0}, {"a", 1}}, true),
            base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) | 1);
  EXPECT_NE(preview_adjustment_hash("levels", json::object(), true), preview_adjustment_hash("levels", json::object(), false));

  // The key carries a fixed bit 59, the low bits of the base hash from bit 40 up (0x12345) and the
  // low 40 bits of the adjustment hash (0x4455667788). The higher digits of both inputs are
  // dropped.
  const uint64_t key = preview_result_key(0xABCDE12345ull, 0x1122334455667788ull);
  EXPECT_EQ(key, (uint64_t{1} << 59) | (uint64_t{0x12345} << 40) | 0x4455667788ull);
}

TEST(AdjustPreviewTarget, OnlyAPlainRasterLayerOfAnRgbOrGreyDocument) {
  // Each case starts from a fresh document that is allowed as it stands, so a refusal comes from
  // the one change made to it.
  const auto allowed = [](const std::function<void(doc::Document&)>& change) {
    doc::Document d = one_layer(64, 48);
    change(d);
    return preview_target_allowed(d, d.layers.back().id);
  };
  EXPECT_TRUE(allowed([](doc::Document&) {})) << "transparent default: whatever the tiles cover";
  EXPECT_FALSE(allowed([](doc::Document& d) { d.mode = raster::ColorMode::Cmyk; }));
  EXPECT_FALSE(allowed([](doc::Document& d) { d.mode = raster::ColorMode::Lab; }));
  EXPECT_FALSE(allowed([](doc::Document& d) { d.layers.back().clipped = true; }));
  EXPECT_FALSE(allowed([](doc::Document& d) { d.layers.back().content = doc::Adjustment{doc::Invert{}}; }));
  EXPECT_FALSE(allowed([](doc::Document& d) { d.layers.back().content = doc::GroupContent{}; }));
  // Narrowing the layer's own black point to 10 on a single channel is enough to refuse the
  // target.
  EXPECT_FALSE(allowed([](doc::Document& d) {
    doc::BlendIfChannel narrowed;
    narrowed.this_layer.black = {10, 10};
    doc::set_blend_if_channel(d.layers.back().blend_if, 0, narrowed);
  }));
  // An opaque background: its pixels must cover the canvas.
  EXPECT_TRUE(allowed([](doc::Document& d) {
    d.layers.back().content = painted(raster::ColorMode::Rgb, false, {0, 0, 64, 48}, {0.2f, 0.3f, 0.4f});
  }));
  // The block ends at row 40 of 48, so the last eight rows of a layer without alpha have no
  // pixels.
  EXPECT_FALSE(allowed([](doc::Document& d) {
    d.layers.back().content = painted(raster::ColorMode::Rgb, false, {0, 0, 64, 40}, {0.2f, 0.3f, 0.4f});
  }));
  doc::Document d = one_layer(64, 48);
  EXPECT_FALSE(preview_target_allowed(d, 12345)) << "no such layer";
}

TEST(AdjustPreviewBase, AClippedInvertAboveTheTargetMaskedByTheSelection) {
  doc::Document d = one_layer(64, 48);
  // A layer above the target shows that the preview goes in directly over the target, at index 1,
  // and not on top of the stack.
  d.layers.push_back(doc::new_layer("top", painted(raster::ColorMode::Rgb, true, {0, 0, 8, 8}, {1, 1, 1, 1})));
  const doc::LayerId target = d.layers[0].id;
  d.selection = painted(raster::ColorMode::Grayscale, false, {20, 10, 60, 48}, {1});
  const auto base = build_preview_base(d, target);
  ASSERT_TRUE(base);
  ASSERT_EQ(base->layers.size(), 3u);
  const doc::Layer& preview = base->layers[1];
  EXPECT_EQ(preview.id, kAdjustPreviewLayerId);
  EXPECT_EQ(preview.name, "Adjustment Preview");
  EXPECT_TRUE(preview.clipped);
  EXPECT_TRUE(std::holds_alternative<doc::Invert>(std::get<doc::Adjustment>(preview.content)));
  ASSERT_TRUE(preview.mask);
  // The selection becomes the preview layer's mask, which confines the adjustment to the selected
  // pixels.
  EXPECT_EQ(preview.mask->surface, *d.selection);
  EXPECT_FALSE(preview.mask->linked);
  EXPECT_EQ(d.layers.size(), 2u) << "the document itself is untouched";

  // The target's stored pixels cut to the selection's, then grown by the largest effect reach.
  EXPECT_EQ(preview_dirty_rect(d, target), (geom::Rect{20, 10, 40, 30}));
  doc::DropShadow shadow;
  shadow.size = 5;
  shadow.distance = 3;
  // The shadow sits on the layer above, not on the target: the reach of other layers' effects
  // widens the rectangle too.
  d.layers[1].effects.items.emplace_back(shadow);
  const geom::Rect grown = preview_dirty_rect(d, target);
  EXPECT_LT(grown.x0, 20);
  EXPECT_GT(grown.x1, 40);
  // The selection now starts at x 50 while the pixels end at 40. The emptiness has to be settled
  // before the growth, or the shadow would turn nothing into a rectangle.
  d.selection = painted(raster::ColorMode::Grayscale, false, {50, 40, 60, 48}, {1});
  EXPECT_EQ(preview_dirty_rect(d, target), geom::Rect{}) << "no overlap: empty, however far effects reach";
}

TEST(AdjustPreviewStep, AGreyDocumentTakesOnlyGreyAdjustments) {
  doc::Document d = one_layer(16, 16, raster::ColorMode::Grayscale);
  const auto base = build_preview_base(d, d.layers[0].id);
  ASSERT_TRUE(base);
  // Empty parameters are accepted for these kinds, so a dialog that has not written its fields yet
  // can already be previewed.
  for (const std::string kind : {"levels", "curves", "brightnessContrast", "exposure", "invert", "posterize", "threshold", "hueSaturation"})
    EXPECT_TRUE(set_preview_adjustment(*base, kAdjustPreviewLayerId, kind, json::object())) << kind;
  for (const std::string kind : {"vibrance", "channelMixer", "colorBalance", "photoFilter", "noSuchKind"})
    EXPECT_FALSE(set_preview_adjustment(*base, kAdjustPreviewLayerId, kind, json::object())) << kind;
  // The kind alone does not decide: hueSaturation passed above with no fields and is refused once
  // colorize is set.
  EXPECT_FALSE(set_preview_adjustment(*base, kAdjustPreviewLayerId, "hueSaturation", json{{"colorize", true}}));
  // A parameter of the wrong type refuses the adjustment instead of falling back to a default.
  EXPECT_FALSE(set_preview_adjustment(*base, kAdjustPreviewLayerId, "levels", json{{"gamma", "x"}}));
  EXPECT_FALSE(set_preview_adjustment(*base, 999, "levels", json::object())) << "no preview layer";
}

TEST(AdjustDialogPreviewCache, BaseOncePerRevisionResultOncePerSetting) {
  auto s = editor(one_layer(64, 48));
  EXPECT_FALSE(adjust_dialog_preview(*s, 0)) << "no dialog";
  open_adjust(*s, {{"__adjust", "levels"}, {"__command", "image.adjustments.levels"}, {"gamma", 2.0}});
  open_adjust(*s, {{"__adjust", "threshold"}, {"level", 10}});
  const AdjustDialogPreview* p = adjust_dialog_preview(*s, 0);
  ASSERT_TRUE(p && p->document && p->available);
  EXPECT_EQ(p->kind, "levels") << "the first dialog opened drives the preview";
  // Fields with a leading double underscore belong to the dialog and are stripped, so they are not
  // passed on as parameters of the adjustment.
  EXPECT_EQ(p->params, (json{{"gamma", 2.0}}));
  EXPECT_TRUE(std::holds_alternative<doc::Levels>(
      std::get<doc::Adjustment>(doc::find_layer(*p->document, kAdjustPreviewLayerId)->content)));
  // The checks below compare pointers, not contents: an equal pointer means the cached document
  // was handed back, a different one that it was made again.
  const engine::DocumentPtr base = p->base, result = p->document;
  const uint64_t key = p->display_key;
  EXPECT_EQ(adjust_dialog_preview(*s, 0)->document, result) << "nothing changed: nothing made";

  // A setting: the same base and base bits of the key, a new result.
  s->dialogs[0].fields["gamma"] = 1.5;
  p = adjust_dialog_preview(*s, 0);
  EXPECT_EQ(p->base, base);
  EXPECT_NE(p->document, result);
  // The bits from 40 up come from the base and the 40 below them from the adjustment, so a new
  // gamma may change only the lower part.
  EXPECT_EQ(p->display_key >> 40, key >> 40);
  EXPECT_NE(p->display_key & 0xFFFFFFFFFFull, key & 0xFFFFFFFFFFull);

  // Switched off: still available, nothing shown.
  s->dialogs[0].fields["__preview"] = false;
  p = adjust_dialog_preview(*s, 0);
  EXPECT_TRUE(p->available);
  EXPECT_FALSE(p->document);
  s->dialogs[0].fields["__preview"] = "no";  // not a flag: on
  EXPECT_TRUE(adjust_dialog_preview(*s, 0)->document);

  // A new revision rebuilds the base.
  engine::DocumentSlot& slot = s->engine.slots[0];
  // The copy has the same contents, so what triggers the rebuild is the slot's new document and
  // revision and not a difference in pixels.
  slot.document = std::make_shared<const doc::Document>(*slot.document);
  ++slot.revision;
  p = adjust_dialog_preview(*s, 0);
  EXPECT_NE(p->base, base);
  EXPECT_EQ(p->revision, slot.revision);

  // A kind that is no text reads as no dialog: the result goes, the base stays for a later dialog.
  s->dialogs[0].fields["__adjust"] = 5;
  // The call returns null, yet the cache entry stays in the state with its base. That is what lets
  // the next dialog skip building it.
  EXPECT_FALSE(adjust_dialog_preview(*s, 0));
  ASSERT_TRUE(s->adjust_preview);
  EXPECT_FALSE(s->adjust_preview->available);
  EXPECT_FALSE(s->adjust_preview->document);
  const engine::DocumentPtr kept = s->adjust_preview->base;
  EXPECT_TRUE(kept);
  s->dialogs[0].fields["__adjust"] = "levels";
  EXPECT_EQ(adjust_dialog_preview(*s, 0)->base, kept);

  // A channel as the target blocks the preview.
  slot.channel_view.target_channel = {engine::ChannelTarget::Kind::Component, 0};
  // Unlike a missing dialog, a blocked target still returns an entry, marked unavailable, and the
  // base kept until now is dropped.
  p = adjust_dialog_preview(*s, 0);
  EXPECT_FALSE(p->base);
  EXPECT_FALSE(p->available);
}

TEST(AdjustDialogPreviewCache, NothingForCmykAnotherSlotOrNoActiveLayer) {
  auto cmyk = editor(one_layer(32, 32, raster::ColorMode::Cmyk));
  open_adjust(*cmyk, {{"__adjust", "levels"}});
  const AdjustDialogPreview* p = adjust_dialog_preview(*cmyk, 0);
  // A dialog is open on an active layer, so there is an entry even though the CMYK mode rules the
  // preview out.
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->available);
  EXPECT_FALSE(p->document);

  auto s = editor(one_layer(32, 32));
  open_adjust(*s, {{"__adjust", "levels"}});
  EXPECT_FALSE(adjust_dialog_preview(*s, 1));
  s->engine.slots[0].active_layer_id.reset();
  EXPECT_FALSE(adjust_dialog_preview(*s, 0));
  // Without an active layer the state holds no cache entry at all, not even an unavailable one.
  EXPECT_FALSE(s->adjust_preview);
}

TEST(AdjustDialogProxyFromBase, SizeZoomAndEffectsDecide) {
  // The editor is destroyed when this returns, so the request has to own its proxy document, which
  // is read afterwards.
  const auto offer = [](uint32_t w, uint32_t h, float zoom, bool shadow = false) {
    doc::Document d = one_layer(w, h);
    if (shadow) d.layers[0].effects.items.emplace_back(doc::DropShadow{});
    auto s = editor(std::move(d));
    open_adjust(*s, {{"__adjust", "invert"}});
    return adjust_proxy_request(*s, 0, zoom);
  };
  EXPECT_FALSE(offer(2000, 2000, 0.25f)) << "4,000,000 pixels and not more";
  const auto four = offer(2001, 2000, 0.25f);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->factor, 4u);
  // 2001 / 4 is 500.25, and the proxy rounds up so that the last column is still covered.
  EXPECT_EQ(four->proxy->width, 501u);
  EXPECT_EQ(four->rect, (geom::Rect{0, 0, 11, 8})) << "(0, 0, 40, 30) over 4, far sides one pixel out";
  EXPECT_EQ(offer(2001, 2000, 0.5f)->factor, 2u);
  // The far sides are divided, rounded down and moved out by one: 40 / 2 + 1 is 21 and 30 / 2 + 1
  // is 16. At factor 4, 30 / 4 gives 7 and so 8.
  EXPECT_EQ(offer(2001, 2000, 0.5f)->rect, (geom::Rect{0, 0, 21, 16}));
  // 1 / 0.01 would be 100, but the factor stays at 64.
  EXPECT_EQ(offer(2001, 2000, 0.01f)->factor, 64u);
  // 1 / 0.6 is below 2, so no reduction fits. A zoom of 0 gets no proxy either, rather than an
  // endless factor.
  EXPECT_FALSE(offer(2001, 2000, 0.6f));
  EXPECT_FALSE(offer(2001, 2000, 0.0f));
  EXPECT_FALSE(offer(2001, 2000, 0.25f, true)) << "a drop shadow anywhere";
}

}  // namespace
}  // namespace qv::ui::adjust_dialog_preview_test
