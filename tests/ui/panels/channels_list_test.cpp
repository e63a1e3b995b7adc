// The Channels panel's list in a toolkit context without a window: the shortcut digits, what the eye,
// a click, a Ctrl-click and a finished rename queue, the thumbnail of a document without size; then
// the whole panel over an editor, short and tall.
#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/channels/channels.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::channels_list_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

doc::Channel channel(std::string name) {
  doc::Channel c;
  c.name = std::move(name);
  return c;
}

// One document's list drawn frame after frame with the inputs a panel would prepare.
struct ListHarness {
  BareFrames h{ImVec2(320, 500)};
  std::shared_ptr<const doc::Document> document;
  std::vector<ChannelListRow> rows;
  ChannelListInputs in;
  WidgetMemory memory;
  ChannelListOutput out;  // the last frame's
  ChannelCommandQueue all;

  explicit ListHarness(doc::Document d, std::optional<doc::LayerId> active = std::nullopt) {
    document = std::make_shared<const doc::Document>(std::move(d));
    rows = channel_list_rows(*document, active);
    in.rows = rows;
    in.mode = document->mode;
    in.colours = channel_list_colours(document->mode);
    in.colour_rows = channel_list_colour_rows(document->mode);
    in.document = document;
    if (const doc::Layer* l = active ? doc::find_layer(*document, *active) : nullptr)
      in.layer = ChannelListLayer{l->id, l->name, l->mask.has_value()};
    in.colors = channel_list_colors(theme_palette(), false);
    in.catalogue = commands::full_catalogue().get();
    in.memory = &memory;
  }
  void body() {
    out = {};
    channels_list(in, out);
    all.insert(all.end(), out.commands.begin(), out.commands.end());
  }
  void frame(ImVec2 at = ImVec2(-10, -10), bool down = false) {
    h.frame(at, down, [&] { body(); });
  }
  void click(const std::string& salt, float dx = 0) {
    const RectF r = BareFrames::rect(salt);
    ImVec2 at = BareFrames::middle(r);
    if (dx) at.x = r.x0 + dx;
    for (bool down : {false, true, false}) frame(at, down);
  }
  size_t row_of(std::string_view name) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) return i;
    return rows.size();
  }
  std::string row(std::string_view name) const { return "qv-channels-row." + std::to_string(row_of(name)); }
};

doc::Document rgb_with(std::initializer_list<const char*> alphas) {
  doc::Document d = doc::new_document("t", 40, 20, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const char* n : alphas) d.channels.push_back(channel(n));
  return d;
}

TEST(ChannelsList, ShortcutDigitsRunFromTwoToNine) {
  struct Case {
    raster::ColorMode mode;
    size_t alphas;
    std::vector<std::optional<uint32_t>> digits;  // row by row
  };
  const Case cases[] = {
      {raster::ColorMode::Rgb, 5, {2, 3, 4, 5, 6, 7, 8, 9, std::nullopt}},
      {raster::ColorMode::Grayscale, 1, {2, 3}},
      {raster::ColorMode::Cmyk, 0, {2, 3, 4, 5, 6}},
      {raster::ColorMode::Multichannel, 2, {6, 7}},  // numbered after three colour channels it does not list
  };
  for (const Case& c : cases) {
    doc::Document d = doc::new_document("t", 8, 8, c.mode, raster::SampleType::U8);
    for (size_t i = 0; i < c.alphas; ++i) d.channels.push_back(channel("A" + std::to_string(i)));
    d.quick_mask = channel("qm");
    const std::vector<ChannelListRow> rows = channel_list_rows(d, std::nullopt);
    ASSERT_EQ(rows.size(), c.digits.size() + 1) << static_cast<int>(c.mode);
    const uint32_t m = channel_list_colour_rows(c.mode);
    for (size_t i = 0; i < c.digits.size(); ++i)
      EXPECT_EQ(channel_shortcut_digit(rows[i].row, m), c.digits[i]) << static_cast<int>(c.mode) << " row " << i;
    EXPECT_EQ(channel_shortcut_digit(rows.back().row, m), std::nullopt) << "the quick mask has none";
  }
  EXPECT_EQ(channel_shortcut_digit(ChannelRow::layer_mask(), 3), std::nullopt);
}

TEST(ChannelsList, ClicksAndEyesQueueTheirCommands) {
  doc::Document d = rgb_with({"Alpha 1", "Alpha 2"});
  doc::Layer l = doc::new_layer("Sky", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  l.mask = doc::new_white_mask();
  const doc::LayerId id = l.id;
  d.layers.push_back(std::move(l));
  ListHarness t(std::move(d), id);
  t.in.view.hidden_components = {false, true};
  t.frame();

  t.click(t.row("Green"), 17);
  t.click(t.row("Red"), 17);
  t.click(t.row("RGB"), 17);
  t.click(t.row("Alpha 2"), 17);
  t.click(t.row("Sky Mask"), 17);
  EXPECT_EQ(t.all, (ChannelCommandQueue{
                       {"channel.setVisible", {{"channel", {{"color", 1}}}, {"visible", true}}},
                       {"channel.setVisible", {{"channel", {{"color", 0}}}, {"visible", false}}},
                       {"channel.setVisible", {{"channel", "composite"}, {"visible", true}}},
                       {"channel.setVisible", {{"channel", 1}, {"visible", true}}},
                       {"view.layerMask", {{"layer", id}, {"mode", "overlay"}}},
                   }));
  t.all.clear();
  // While the mask is viewed alone, the composite's eye goes back to the overlay and the mask's turns it off.
  t.in.mask_view = MaskView::Alone;
  t.frame();
  t.click(t.row("RGB"), 17);
  t.click(t.row("Sky Mask"), 17);
  EXPECT_EQ(t.all, (ChannelCommandQueue{{"view.layerMask", {{"layer", id}, {"mode", "overlay"}}},
                                        {"view.layerMask", {{"layer", id}, {"mode", "off"}}}}));
  t.all.clear();

  t.click(t.row("Green"));
  EXPECT_EQ(t.out.mask_target, 0);
  t.click(t.row("Sky Mask"));
  EXPECT_EQ(t.out.mask_target, 1);
  t.click(t.row("Alpha 1"));
  EXPECT_EQ(t.out.mask_target, 2) << "an alpha channel leaves the flag alone";
  EXPECT_EQ(t.all, (ChannelCommandQueue{{"channel.target", {{"channel", {{"color", 1}}}}},
                                        {"channel.target", {{"channel", "composite"}}},
                                        {"channel.target", {{"channel", 0}}}}));
  t.all.clear();

  // Ctrl loads the channel as a selection; Alt subtracts, Shift adds, both intersect.
  ImGuiIO& io = ImGui::GetIO();
  const auto with_mods = [&](bool shift, bool alt, const std::string& salt) {
    io.KeyCtrl = true;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    t.click(salt);
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
  };
  with_mods(true, true, t.row("Alpha 2"));
  with_mods(false, true, t.row("Red"));
  with_mods(true, false, t.row("Sky Mask"));
  with_mods(false, false, t.row("RGB"));
  EXPECT_EQ(t.all, (ChannelCommandQueue{
                       {"select.loadSelection", {{"channel", 1}, {"operation", "intersect"}}},
                       {"select.loadSelection", {{"channel", {{"color", 0}}}, {"operation", "subtract"}}},
                       {"select.loadSelection", {{"channel", "mask"}, {"layer", id}, {"operation", "add"}}},
                       {"select.loadSelection", {{"channel", "composite"}, {"operation", "new"}}},
                   }));
}

// A rename sends the trimmed text, and only when it names the channel anew.
TEST(ChannelsList, ARenameSendsTheTrimmedNewName) {
  struct Case {
    std::string typed;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"Sky", "Sky"},
      {"  Sky  ", "Sky"},
      {"Alpha 1", std::nullopt},
      {"  Alpha 1 ", std::nullopt},  // the old name with spaces around it renames nothing
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const PendingCommand got = channel_rename_command(0, c.typed, "Alpha 1");
    if (!c.sent) {
      EXPECT_FALSE(got) << '"' << c.typed << '"';
      continue;
    }
    ASSERT_TRUE(got) << c.typed;
    EXPECT_EQ(got->first, "channel.rename");
    EXPECT_EQ(got->second, (json{{"channel", 0}, {"name", *c.sent}}));
  }

  // In the list: a double-click opens the field, Enter sends what it holds, Escape drops it.
  ListHarness t(rgb_with({"Alpha 1", "Alpha 2"}));
  t.frame();
  const RectF r = BareFrames::rect(t.row("Alpha 2"));
  const ImVec2 at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  for (bool down : {false, true, false, true, false}) t.frame(at, down);
  const uint64_t id = channel_rename_id(t.document->id, ChannelRow::alpha(1));
  ASSERT_TRUE(t.memory.read<ChannelRename>(id)) << "the double-click opened the field";
  t.frame();
  EXPECT_NE(BareFrames::rect("qv-channels-rename"), RectF{});
  ASSERT_TRUE(t.memory.read<ChannelRename>(id)) << "the field stays open while it has the keyboard";
  // The field took the keyboard with its text selected: typing replaces it.
  ImGui::GetIO().AddInputCharactersUTF8(" Clouds ");
  t.frame();
  ASSERT_TRUE(t.memory.read<ChannelRename>(id));
  EXPECT_EQ(t.memory.read<ChannelRename>(id)->edit.text, " Clouds ");
  t.in.enter_pressed = true;
  t.all.clear();
  t.frame();
  t.in.enter_pressed = false;
  EXPECT_EQ(t.all, (ChannelCommandQueue{{"channel.rename", {{"channel", 1}, {"name", "Clouds"}}}}));
  EXPECT_FALSE(t.memory.read<ChannelRename>(id));
  begin_channel_rename(t.memory, *t.document, 1);
  t.frame();
  t.in.escape_pressed = true;
  t.all.clear();
  t.frame();
  t.in.escape_pressed = false;
  EXPECT_TRUE(t.all.empty());
  EXPECT_FALSE(t.memory.read<ChannelRename>(id));
  // Another document with the same channel numbers has a field of its own.
  doc::Document other = rgb_with({"Alpha 1", "Alpha 2"});
  EXPECT_NE(channel_rename_id(other.id, ChannelRow::alpha(1)), id);
}

TEST(ChannelsList, ThumbnailsKeepTheDocumentsShapeAndNeverVanish) {
  struct Case {
    uint32_t w, h;
    float pw, ph;
  };
  for (const Case& c : {Case{40, 20, 30, 15}, Case{20, 40, 15, 30}, Case{0, 0, 30, 30}, Case{1, 100000, 1, 30}}) {
    doc::Document d = doc::new_document("t", c.w, c.h, raster::ColorMode::Rgb, raster::SampleType::U8);
    ListHarness t(std::move(d));
    t.frame();
    ASSERT_EQ(t.out.thumbnails.size(), t.rows.size());
    const RectF pic = t.out.thumbnails[0].rect;
    EXPECT_EQ(t.out.thumbnails[0].name, "RGB");
    EXPECT_NEAR(pic.x1 - pic.x0, c.pw, 0.01) << c.w << " x " << c.h;
    EXPECT_NEAR(pic.y1 - pic.y0, c.ph, 0.01) << c.w << " x " << c.h;
  }
}

// Names that are empty, very long, control characters or right to left are drawn cut to the row.
TEST(ChannelsList, AnyNameIsDrawnWithinItsRow) {
  const std::string names[] = {"", std::string(10000, 'W'), "\x01\x02\x1b[0m\t", "\u05e9\u05dc\u05d5\u05dd \u202e\u0645\u0631\u062d\u0628\u0627"};
  doc::Document d = rgb_with({});
  for (const std::string& n : names) d.channels.push_back(channel(n));
  ListHarness t(std::move(d));
  t.frame();
  t.frame();
  ASSERT_EQ(t.out.thumbnails.size(), t.rows.size());
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(t.out.thumbnails[4 + i].name, names[i]);
  const RectF last = BareFrames::rect("qv-channels-row." + std::to_string(t.rows.size() - 1));
  EXPECT_NEAR(last.y1 - last.y0, 40, 0.01);
  EXPECT_TRUE(t.all.empty());
}

// The panel over an editor: rows in a list area that leaves 34 points for the footer, or at their own
// height in a short panel with the footer right under them.
TEST(ChannelsPanel, TheListLeavesRoomForTheFooterOrShrinksToItsRows) {
  auto s = testing::painted_editor(16, 16, {0, 0, 4, 4});
  s->background_jobs = true;  // as the window runs
  {
    BareFrames h(ImVec2(300, 400));
    h.frame(ImVec2(-10, -10), false, [&] { channels_panel(*s); });
    ASSERT_NE(BareFrames::rect("qv-channels-row.3"), RectF{});
    const RectF plus = BareFrames::rect("qv-channels-plus");
    ASSERT_NE(plus, RectF{});
    EXPECT_GT(plus.y0, 400 - 40) << "the footer at the bottom";
    // The composite and its three colour channels have pictures of their own, from a composite made off
    // the window's thread: none in the frame that asked for it, all four once a later frame takes it.
    const auto pictures = [&] {
      size_t n = 0;
      for (const auto& [key, entry] : s->thumbnails.entries)
        if (key.second == ThumbKind::Content && (key.first >> 63) == 1) ++n;
      return n;
    };
    EXPECT_EQ(pictures(), 0u);
    EXPECT_TRUE(s->channel_composite.running());
    s->channel_composite.wait();
    h.frame(ImVec2(-10, -10), false, [&] { channels_panel(*s); });
    EXPECT_EQ(pictures(), 4u);
    EXPECT_FALSE(s->channel_composite.running());
  }
  {
    // A grey document's one row in a panel 90 points high: the list at its own height, the footer under it.
    s->engine.slots[0].document = std::make_shared<const doc::Document>(
        doc::new_document("g", 16, 16, raster::ColorMode::Grayscale, raster::SampleType::U8));
    BareFrames h(ImVec2(300, 90));
    h.frame(ImVec2(-10, -10), false, [&] { channels_panel(*s); });
    const RectF gray = BareFrames::rect("qv-channels-row.0"), plus = BareFrames::rect("qv-channels-plus");
    ASSERT_NE(gray, RectF{});
    ASSERT_NE(plus, RectF{});
    EXPECT_EQ(BareFrames::rect("qv-channels-row.1"), RectF{});
    EXPECT_GT(plus.y0, gray.y1);
    EXPECT_LT(plus.y0, gray.y1 + 20) << "the footer right under the row";
  }
  // Without a document: "No document" and no rows.
  auto empty = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  BareFrames h(ImVec2(300, 200));
  h.frame(ImVec2(-10, -10), false, [&] { channels_panel(*empty); });
  EXPECT_EQ(BareFrames::rect("qv-channels-row.0"), RectF{});
}

}  // namespace
}  // namespace qv::ui::channels_list_test
