// The Channels panel's row menu and footer buttons in a toolkit context without a window: the entries
// each kind of row offers, in order, and the one pair a click queues; then the panel's queue run over
// a real engine.
#include "ui/panels/channels/channel_menu.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "ui/dock/panels.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/panels/channels/channels.hpp"
#include "support/ui_fixture.hpp"

namespace qv::ui::channel_menu_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Draws the channel menus and footer buttons for real, with a scripted pointer, and compares the
// command queue they fill with the one expected. Widgets are found by the rectangles noted under
// their salts while a frame is drawn, so a frame has to run before a rectangle is looked up or
// clicked. The menu tests build a fresh harness for each case and gather the pairs of all its
// frames, which makes a stray or doubled command show up. The queue test feeds pairs straight to
// the panel's runner and reads the result from the editor's widget memory, status line and
// document.
const engine::Catalogue& catalogue() { return *commands::full_catalogue(); }

doc::Channel channel(std::string name) {
  doc::Channel c;
  c.name = std::move(name);
  return c;
}

// The indices matter to the tests below: 0 keeps the default indication, which the menu shows as
// masked areas, 1 indicates selected areas, 2 is another plain alpha channel and 3 is the spot
// channel. Index 9 is used as one that does not exist.
doc::Document three_alphas_one_spot() {
  doc::Document d = doc::new_document("t", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const char* n : {"Alpha 1", "Alpha 2", "Alpha 3"}) d.channels.push_back(channel(n));
  d.channels[1].indicates = doc::ChannelIndicates::SelectedAreas;
  d.channels.push_back(channel("Spot"));
  d.channels[3].spot = doc::SpotColor{};
  return d;
}

// The menu of one row, opened in a popup on the first frame.
struct MenuHarness {
  BareFrames h{ImVec2(400, 300)};
  doc::Document doc = three_alphas_one_spot();
  ChannelRow row;
  LayerMaskState mask;
  const MenuState* menus = nullptr;  // the menus' state the rows ask, if any
  ChannelCommandQueue all;
  // True until the first body() call uses it up.
  bool open = true;
  bool shown = false;
  void body() {
    // The exchange opens the popup once only. Opening it in every frame would bring it back after
    // a click had closed it, and the checks that the menu closed could not pass.
    if (std::exchange(open, false)) ImGui::OpenPopup("row-menu");
    shown = ImGui::BeginPopup("row-menu");
    if (shown) {
      // A new queue for each frame, added to `all` afterwards, so `all` holds what every frame
      // since the harness was made has queued.
      ChannelCommandQueue q;
      channel_context_menu(menus ? ChannelMenuRows(catalogue(), *menus) : ChannelMenuRows(catalogue()), q, row, doc,
                           mask);
      all.insert(all.end(), q.begin(), q.end());
      // ImGui wants EndPopup only when BeginPopup returned true, hence its place inside the
      // branch.
      ImGui::EndPopup();
    }
  }
  // The default position lies outside the 400 by 300 display, so a plain frame() hovers and
  // presses nothing.
  void frame(ImVec2 at = ImVec2(-10, -10), bool down = false) {
    h.frame(at, down, [&] { body(); });
  }
  // The entries the last frame drew, top to bottom.
  static std::vector<std::string> entries() {
    // Each label is paired with its top edge, so sorting the pairs gives the order on screen
    // whatever order the rectangles were noted in.
    std::vector<std::pair<float, std::string>> found;
    constexpr std::string_view kPrefix = "qv-channel-menu:";
    for (const auto& [salt, r] : noted_widget_rects())
      if (salt.starts_with(kPrefix)) found.emplace_back(r.y0, salt.substr(kPrefix.size()));
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [y, label] : found) out.push_back(std::move(label));
    return out;
  }
  // Takes the label exactly as drawn, check mark included. The position is read once from the last
  // frame, then three frames move the pointer there, press and release; the release completes the
  // click.
  void click(const std::string& label) {
    const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-channel-menu:" + label));
    for (bool down : {false, true, false}) frame(at, down);
  }
};

// The entries that end every row's menu. They are also the whole menu of a row whose channel is
// missing.
const std::vector<std::string> kCommon = {"New Channel\u2026", "New Spot Channel\u2026", "Split Channels",
                                          "Merge Channels\u2026"};

// Takes its list by value, so it extends its own copy and leaves kCommon as it is.
std::vector<std::string> with_common(std::vector<std::string> v) {
  v.insert(v.end(), kCommon.begin(), kCommon.end());
  return v;
}

TEST(ChannelRowMenu, EachKindOfRowOffersItsEntriesThenTheCommonOnes) {
  const std::vector<std::string> alpha = {"Duplicate Channel", "Delete Channel", "Rename Channel\u2026"};
  struct Case {
    ChannelRow row;
    LayerMaskState mask;
    std::vector<std::string> entries;
  };
  // The four layer mask cases differ only in their state: {true, true, false} is the one that
  // offers Enable, while the other three, the default state among them, offer Disable. The check
  // mark is part of the label, so it moves with the channel's indication.
  const Case cases[] = {
      {ChannelRow::composite(), {}, with_common({"Duplicate Channel"})},
      {ChannelRow::component(0), {}, with_common({"Duplicate Channel"})},
      {ChannelRow::alpha(0), {},
       with_common({"Duplicate Channel", "Delete Channel", "Rename Channel\u2026", "\u2713 Color Indicates Masked Areas",
                    "Color Indicates Selected Areas", "Overlay Color", "Overlay Opacity"})},
      {ChannelRow::alpha(3), {},
       with_common({"Duplicate Channel", "Delete Channel", "Rename Channel\u2026", "Merge Spot Channel",
                    "Convert to Alpha Channel"})},
      {ChannelRow::alpha(9), {}, kCommon},  // a channel the document no longer has
      {ChannelRow::quick_mask(), {},
       with_common({"Exit Quick Mask", "\u2713 Color Indicates Masked Areas", "Color Indicates Selected Areas",
                    "Overlay Color", "Overlay Opacity"})},
      {ChannelRow::layer_mask(), {true, true, true}, with_common({"Disable Layer Mask", "Delete Layer Mask"})},
      {ChannelRow::layer_mask(), {true, true, false}, with_common({"Enable Layer Mask", "Delete Layer Mask"})},
      {ChannelRow::layer_mask(), {true, false, true}, with_common({"Disable Layer Mask", "Delete Layer Mask"})},
      {ChannelRow::layer_mask(), {}, with_common({"Disable Layer Mask", "Delete Layer Mask"})},
  };
  for (const Case& c : cases) {
    MenuHarness m;
    m.row = c.row;
    m.mask = c.mask;
    // Two frames, because ImGui sizes a popup to its contents from what the previous frame
    // measured; the rectangles are read from the second.
    m.frame();
    m.frame();
    ASSERT_TRUE(m.shown);
    // Comparing whole lists checks the order too, and fails on an extra entry as well as on a
    // missing one.
    EXPECT_EQ(MenuHarness::entries(), c.entries) << json(channel_ref_json(c.row)).dump();
    const RectF first = BareFrames::rect("qv-channel-menu:" + c.entries.front());
    EXPECT_GE(first.x1 - first.x0, 210.0f) << "the menu is at least 210 points wide";
    EXPECT_TRUE(m.all.empty()) << "nothing is queued without a click";
  }
}

TEST(ChannelRowMenu, OneClickQueuesExactlyOnePairAndClosesTheMenu) {
  struct Case {
    ChannelRow row;
    LayerMaskState mask;
    std::string entry;
    std::string id;
    json params;
  };
  // The expected parameters cover each form of channel reference: "composite", {"color": 0} for a
  // component, a bare index for an alpha channel and "quickMask". Picking the indication that is
  // already checked still queues its command. Enable and Disable Layer Mask queue the same id with
  // an empty object, so the label is all that differs.
  const Case cases[] = {
      {ChannelRow::composite(), {}, "Duplicate Channel", "channel.duplicate", {{"channel", "composite"}}},
      {ChannelRow::component(0), {}, "Duplicate Channel", "channel.duplicate", {{"channel", {{"color", 0}}}}},
      // The third alpha channel's rename is the panel's own: the bare index, not an object.
      {ChannelRow::alpha(2), {}, "Rename Channel\u2026", "ui.renameChannel", json(2)},
      {ChannelRow::alpha(2), {}, "Delete Channel", "channel.delete", {{"channel", 2}}},
      {ChannelRow::alpha(1), {}, "Color Indicates Masked Areas", "channel.options", {{"channel", 1}, {"indicates", "masked"}}},
      {ChannelRow::alpha(1), {}, "\u2713 Color Indicates Selected Areas", "channel.options",
       {{"channel", 1}, {"indicates", "selected"}}},
      {ChannelRow::alpha(3), {}, "Merge Spot Channel", "channel.mergeSpot", {{"channel", 3}}},
      {ChannelRow::alpha(3), {}, "Convert to Alpha Channel", "channel.options", {{"channel", 3}, {"indicates", "masked"}}},
      {ChannelRow::quick_mask(), {}, "Exit Quick Mask", "select.editInQuickMaskMode", {{"on", false}}},
      {ChannelRow::quick_mask(), {}, "Color Indicates Selected Areas", "channel.options",
       {{"channel", "quickMask"}, {"indicates", "selected"}}},
      {ChannelRow::layer_mask(), {true, true, false}, "Enable Layer Mask", "layer.layerMask.enabled", json::object()},
      {ChannelRow::layer_mask(), {true, true, true}, "Disable Layer Mask", "layer.layerMask.enabled", json::object()},
      {ChannelRow::layer_mask(), {true, true, true}, "Delete Layer Mask", "layer.layerMask.delete", json::object()},
      {ChannelRow::alpha(0), {}, "New Spot Channel\u2026", "channel.newSpot", json::object()},
      {ChannelRow::composite(), {}, "Merge Channels\u2026", "channel.merge", json::object()},
  };
  for (const Case& c : cases) {
    MenuHarness m;
    m.row = c.row;
    m.mask = c.mask;
    m.frame();
    m.frame();
    m.click(c.entry);
    // Counts the pairs of all five frames, not just those of the release. It has to be an ASSERT,
    // since the next lines index the first element.
    ASSERT_EQ(m.all.size(), 1u) << c.entry << ": " << json(m.all).dump();
    EXPECT_EQ(m.all[0].first, c.id) << c.entry;
    EXPECT_EQ(m.all[0].second, c.params) << c.entry;
    EXPECT_EQ(m.all[0].second.is_number(), c.params.is_number()) << c.entry;
    // `shown` is set before the entries are drawn, so in the frame of the release it is still
    // true. Only a further frame can see the popup gone.
    m.frame();
    EXPECT_FALSE(m.shown) << c.entry << ": the menu closed";
  }
}

// Given the menus' state, a row is enabled exactly when the menu bar would run its command: Merge Channels
// needs two open grayscale documents of one size, so over one colour document its row is greyed and a
// click on it queues nothing (no "not available" once chosen), while the rows that can run still queue.
TEST(ChannelRowMenu, RowsAreEnabledAsTheMenusEnableTheirCommands) {
  auto s = testing::editor();
  ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 16}, {"height", 16}}));
  struct Case {
    const char* entry;
    bool enabled;
  };
  // An ASSERT inside this lambda returns from the lambda alone: the rest of that list is skipped,
  // but the test itself goes on.
  const auto check = [&](std::initializer_list<Case> cases) {
    // Taken anew on each call, so the second check sees the documents opened in between. The
    // harnesses keep a pointer to it, so it has to outlive the loop.
    const MenuState menus = menu_state_of(*s);
    for (const Case& c : cases) {
      MenuHarness m;
      m.menus = &menus;
      m.row = ChannelRow::composite();
      m.frame();
      m.frame();
      const std::vector<std::string> entries = MenuHarness::entries();
      // A greyed entry must still be listed, not left out; the click below also needs its
      // rectangle.
      ASSERT_NE(std::ranges::find(entries, c.entry), entries.end()) << c.entry;
      m.click(c.entry);
      EXPECT_EQ(m.all.size(), c.enabled ? 1u : 0u) << c.entry << ": " << json(m.all).dump();
      m.frame();
      EXPECT_EQ(m.shown, !c.enabled) << c.entry << ": a greyed row leaves the menu open";
    }
  };
  check({{"Merge Channels\u2026", false},
         {"Split Channels", true},
         {"Duplicate Channel", true},
         {"New Channel\u2026", true}});
  EXPECT_FALSE(unavailable_reason(s->engine, "channel.merge").empty()) << "what the greyed row's tooltip says";
  // Two grayscale documents of one size: now Merge Channels can run, and its row queues it.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 16}, {"height", 16}, {"mode", "gray"}}));
  // The same entry as in the first check, now expected to queue one pair and close the menu.
  check({{"Merge Channels\u2026", true}});
}

TEST(ChannelFooterButtons, TrashDeletesTheCurrentChannelAndPlusMakesANewOne) {
  BareFrames h(ImVec2(300, 100));
  ChannelCommandQueue all;
  const auto body = [&] {
    ChannelCommandQueue q;
    // The right edge is 290 and the row runs from 40 to 70. A button 26 wide therefore starts at
    // 290 - 26 = 264, and centred on 55 it spans 42 to 68, the rectangle expected below. The row
    // is rebuilt in each frame, so the buttons stay put between clicks.
    RightToLeftRow row{290, 40, 70};
    channel_footer_buttons(catalogue(), q, row);
    all.insert(all.end(), q.begin(), q.end());
  };
  h.frame(ImVec2(-10, -10), false, body);
  const RectF trash = BareFrames::rect("qv-channels-trash"), plus = BareFrames::rect("qv-channels-plus");
  EXPECT_EQ(trash, (RectF{264, 42, 290, 68})) << "rightmost, 26 points, centred on the row";
  EXPECT_LT(plus.x1, trash.x0);
  EXPECT_FLOAT_EQ(plus.x1 - plus.x0, 26);
  h.click(BareFrames::middle(trash), body);
  h.click(BareFrames::middle(plus), body);
  // Trash was clicked first, so the delete comes first. Both carry an empty object: the buttons
  // name no channel themselves.
  EXPECT_EQ(all, (ChannelCommandQueue{{"channel.delete", json::object()}, {"channel.new", json::object()}}));
}

// The queue as the panel runs it: the rename opens that row's field, other parameters do nothing, commands run.
TEST(ChannelQueue, RenameOpensTheRowsFieldAndCommandsRunInOrder) {
  auto s = testing::painted_editor(16, 16, {0, 0, 4, 4});
  run_channel_queue(*s, {{"ui.renameChannel", json(0)}});
  // A raw pointer into the slot. It is fetched again after the channel.new commands, since a
  // command may put another document object there.
  const doc::Document* d = s->engine.slots[0].document.get();
  EXPECT_FALSE(s->widget_memory.read<ChannelRename>(channel_rename_id(d->id, ChannelRow::alpha(0))))
      << "no alpha channel yet: nothing to rename";
  ASSERT_TRUE(run_ui_command(*s, "channel.new", {{"name", "Alpha 1"}}));
  ASSERT_TRUE(run_ui_command(*s, "channel.new", {{"name", "Alpha 2"}}));
  ASSERT_TRUE(run_ui_command(*s, "channel.new", {{"name", "Keep"}}));
  d = s->engine.slots[0].document.get();
  const uint64_t id = channel_rename_id(d->id, ChannelRow::alpha(2));
  run_channel_queue(*s, {{"ui.renameChannel", json(2)}});
  auto rename = s->widget_memory.read<ChannelRename>(id);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->channel, 2u);
  EXPECT_EQ(rename->edit.text, "Keep");
  // Cleared so that the next read can only find a field opened by the object form.
  s->widget_memory.remove<ChannelRename>(id);
  run_channel_queue(*s, {{"ui.renameChannel", {{"channel", 2}}}});
  EXPECT_TRUE(s->widget_memory.read<ChannelRename>(id)) << "the menu's {\"channel\": n} form";
  s->widget_memory.remove<ChannelRename>(id);
  // 3 is the first index past the three channels; the others are negative, fractional, a string
  // and null. Each must open no field and also leave the status line without an error.
  for (json bad : {json(3), json(-1), json(1.5), json("2"), json(nullptr)}) {
    run_channel_queue(*s, {{"ui.renameChannel", bad}});
    // Looks at the three existing channels and at index 3, so a bad value that was rounded or
    // clamped to a neighbour would be caught.
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_FALSE(s->widget_memory.read<ChannelRename>(channel_rename_id(d->id, ChannelRow::alpha(i)))) << bad;
    EXPECT_FALSE(s->ui.status_error) << bad;
  }
  // A failing command says why (until a later success clears the line), and the ones after it still run.
  run_channel_queue(*s, {{"channel.mergeSpot", {{"channel", 0}}}});
  run_pending_commands(*s);  // as the dock does once every body is drawn
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());
  // The merge fails again and removes nothing, so the delete takes "Alpha 1" and leaves "Alpha 2"
  // and "Keep", with "Alpha 2" now at index 0.
  run_channel_queue(*s, {{"channel.mergeSpot", {{"channel", 0}}}, {"channel.delete", {{"channel", 0}}}});
  run_pending_commands(*s);
  ASSERT_EQ(s->engine.slots[0].document->channels.size(), 2u);
  EXPECT_EQ(s->engine.slots[0].document->channels[0].name, "Alpha 2");
}

TEST(ChannelListRows, ThePanelsRowsInOrder) {
  doc::Document d = three_alphas_one_spot();
  d.quick_mask = channel("qm");
  doc::Layer l = doc::new_layer("Sky", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  l.mask = doc::new_white_mask();
  // Read before the layer is moved into the document, after which `l` should no longer be used.
  const doc::LayerId id = l.id;
  d.layers.push_back(std::move(l));
  const auto listed = [](const doc::Document& doc, std::optional<doc::LayerId> layer) {
    std::vector<std::string> names;
    std::vector<json> targets;
    for (const ChannelListRow& r : channel_list_rows(doc, layer)) {
      names.push_back(r.name);
      targets.push_back(channel_ref_json(r.row));
    }
    return std::pair{names, targets};
  };
  const auto [names, targets] = listed(d, id);
  // The layer's mask comes between the colour channels and the alpha channels.
  EXPECT_EQ(names, (std::vector<std::string>{"RGB", "Red", "Green", "Blue", "Sky Mask", "Alpha 1", "Alpha 2", "Alpha 3",
                                             "Spot", "Quick Mask"}));
  // Alpha and spot channels share one numbering, their index in the document's channels, so the
  // spot channel is 3. The colour rows and the mask in front do not shift it.
  EXPECT_EQ(targets, (std::vector<json>{"composite", {{"color", 0}}, {{"color", 1}}, {{"color", 2}}, "mask", 0, 1, 2, 3,
                                        "quickMask"}));
  // Four colour rows, four channels and the quick mask make 9; the mask row was the tenth.
  EXPECT_EQ(listed(d, std::nullopt).first.size(), 9u) << "no active layer, no mask row";
  // Grayscale has a single colour row and no composite above it.
  doc::Document grey = doc::new_document("g", 4, 4, raster::ColorMode::Grayscale, raster::SampleType::U8);
  grey.channels.push_back(channel("Alpha 1"));
  EXPECT_EQ(listed(grey, std::nullopt).first, (std::vector<std::string>{"Gray", "Alpha 1"}));
  doc::Document multi = doc::new_document("m", 4, 4, raster::ColorMode::Multichannel, raster::SampleType::U8);
  multi.channels.push_back(channel("Cyan"));
  multi.channels.push_back(channel("Magenta"));
  EXPECT_EQ(listed(multi, std::nullopt).first, (std::vector<std::string>{"Cyan", "Magenta"}))
      << "a Multichannel document lists only its channels";
}

// The overlay submenus' bodies: one "channel.options" per pick, the reference copied as it came.
TEST(ChannelOverlayMenus, APickQueuesTheColourOrTheWholeOpacity) {
  struct Case {
    bool colour;
    json channel;
    std::string entry;
    json params;
  };
  // The reference is passed through in whatever form it has, even {"alpha": 1}, which must not be
  // turned into a bare 1. A colour name becomes a hex string and "25%" the number 25.
  const Case cases[] = {
      {true, json(2), "Magenta", {{"channel", 2}, {"color", "#e000c0"}}},
      {true, json("quickMask"), "Green", {{"channel", "quickMask"}, {"color", "#00c000"}}},
      {true, json{{"alpha", 1}}, "Blue", {{"channel", {{"alpha", 1}}}, {"color", "#0050ff"}}},
      {false, json(0), "100%", {{"channel", 0}, {"opacity", 100}}},
      {false, json(0), "25%", {{"channel", 0}, {"opacity", 25}}},
  };
  for (const Case& c : cases) {
    BareFrames h(ImVec2(300, 300));
    ChannelCommandQueue all;
    bool open = true, shown = false;
    const auto body = [&] {
      if (std::exchange(open, false)) ImGui::OpenPopup("overlay");
      shown = ImGui::BeginPopup("overlay");
      if (shown) {
        // Both menus append straight to `all`, which outlives the frames, so the size check below
        // covers every frame of the case.
        if (c.colour) channel_overlay_color_menu(catalogue(), all, c.channel);
        else channel_overlay_opacity_menu(catalogue(), all, c.channel);
        ImGui::EndPopup();
      }
    };
    h.frame(ImVec2(-10, -10), false, body);
    h.frame(ImVec2(-10, -10), false, body);
    h.click(BareFrames::middle(BareFrames::rect("qv-channel-menu:" + c.entry)), body);
    ASSERT_EQ(all.size(), 1u) << c.entry;
    EXPECT_EQ(all[0].first, "channel.options");
    EXPECT_EQ(all[0].second, c.params) << c.entry;
    if (!c.colour) {
      // JSON equality treats 100 and 100.0 as equal, so the comparison above would accept a
      // fraction; the type needs a check of its own.
      EXPECT_TRUE(all[0].second["opacity"].is_number_integer()) << "an integer, not a fraction";
    }
    h.frame(ImVec2(-10, -10), false, body);
    EXPECT_FALSE(shown) << c.entry << ": the menu closed";
  }
}

}  // namespace
}  // namespace qv::ui::channel_menu_test
