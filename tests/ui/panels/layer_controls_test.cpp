// The Layers panel's fields and its new fill or adjustment layer menu in a toolkit context without a
// window: pointer and text input fed frame by frame, and the commands each frame queued compared.
#include "ui/panels/layers/layer_controls.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::layer_controls_test {
namespace {

using nlohmann::json;

using testing::BareFrames;

// What the frames queued, one after another, and what the last frame queued alone.
struct Queues {
  PendingCommands all, last;
  void add(PendingCommands frame) {
    all.insert(all.end(), frame.begin(), frame.end());
    last = std::move(frame);
  }
};

engine::CommandSpec command(std::string id, std::string label) {
  engine::CommandSpec spec;
  spec.id = std::move(id);
  spec.label = std::move(label);
  return spec;
}

using FieldFn = void (*)(const ActiveLayerValues&, PendingCommands&, std::string_view);
struct FieldCase {
  FieldFn draw;
  const char* key;
  const char* salt;
};
constexpr FieldCase kFields[] = {{layer_opacity_field, "opacity", "qv-layers-opacity"},
                                 {layer_fill_field, "fill", "qv-layers-fill"}};

TEST(LayerFields, TypingANumberQueuesOneChangeOfThatFieldAlone) {
  for (const FieldCase& c : kFields) {
    BareFrames h(ImVec2(300, 400));
    Queues q;
    // The layer does not take the value (its command failed, say): the text entry still asks once.
    const ActiveLayerValues layer{7, 1.0f, 1.0f};
    const auto body = [&] {
      PendingCommands p;
      c.draw(layer, p, "Caption:");
      q.add(std::move(p));
    };
    h.frame(ImVec2(-100, -100), false, body);
    const RectF r = BareFrames::rect(c.salt);
    // The field stands at the row's right end, 66 points wide.
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 66) << c.key;
    EXPECT_FLOAT_EQ(r.x1, 300 - ImGui::GetStyle().WindowPadding.x) << c.key;
    // A double click turns the field into a text entry whose text is selected; the typed number replaces it.
    const ImVec2 at = BareFrames::middle(r);
    h.click(at, body);
    h.frame(at, true, body);
    h.frame(at, false, body);
    EXPECT_TRUE(q.all.empty()) << c.key << ": " << json(q.all).dump();
    ImGui::GetIO().AddInputCharactersUTF8("50");
    h.frame(at, false, body);
    h.frame(at, false, body);
    ASSERT_EQ(q.all.size(), 1u) << c.key << ": " << json(q.all).dump();
    EXPECT_EQ(q.all[0].first, "layer.setProps");
    json params = q.all[0].second;
    ASSERT_TRUE(params.contains("coalesce") && params["coalesce"].is_string()) << params;
    params.erase("coalesce");
    EXPECT_EQ(params, (json{{"layer", 7}, {c.key, 0.5}})) << c.key;
    EXPECT_TRUE(params[c.key].is_number_float());
  }
}

TEST(LayerFields, OneDragIsOneCoalesceKeyAndTheNextDragAnother) {
  for (const FieldCase& c : kFields) {
    BareFrames h(ImVec2(300, 400));
    Queues q;
    ActiveLayerValues layer{3, 0.8f, 0.8f};
    float& shown = std::string_view(c.key) == "opacity" ? layer.opacity : layer.fill_opacity;
    // The panel runs what was queued before the next frame, so the field shows the value it sent.
    const auto body = [&] {
      PendingCommands p;
      c.draw(layer, p, "Caption:");
      for (const auto& [id, params] : p) shown = static_cast<float>(params[c.key].get<double>());
      q.add(std::move(p));
    };
    h.frame(ImVec2(-100, -100), false, body);
    const ImVec2 at = BareFrames::middle(BareFrames::rect(c.salt));
    std::vector<std::string> keys;
    for (int drag = 0; drag < 2; ++drag) {
      const size_t before = q.all.size();
      // The second press lands away from the first, or the two would make a double click.
      const ImVec2 from(at.x + 12.0f * static_cast<float>(drag), at.y);
      h.frame(from, false, body);
      h.frame(from, true, body);
      for (float dx : {10.0f, 20.0f, 30.0f}) h.frame(ImVec2(from.x - dx, from.y), true, body);
      h.frame(ImVec2(from.x - 30, from.y), true, body);
      EXPECT_TRUE(q.last.empty()) << "a held pointer that does not move changes nothing";
      h.frame(ImVec2(from.x - 30, from.y), false, body);
      ASSERT_EQ(q.all.size(), before + 3) << c.key << ": " << json(q.all).dump();
      std::set<std::string> drag_keys;
      for (size_t i = before; i < q.all.size(); ++i) {
        const json& p = q.all[i].second;
        EXPECT_EQ(p.size(), 3u) << p;
        EXPECT_EQ(p["layer"], 3);
        drag_keys.insert(p["coalesce"].get<std::string>());
        if (i > before) {
          EXPECT_LT(p[c.key].get<double>(), q.all[i - 1].second[c.key].get<double>()) << p;
        }
      }
      EXPECT_EQ(drag_keys.size(), 1u) << c.key;
      keys.push_back(*drag_keys.begin());
    }
    EXPECT_NE(keys[0], keys[1]) << c.key;
  }
}

TEST(NewFillAdjustmentMenu, ListsTheCatalogueAdjustmentsInOrderWithoutTrailingEllipses) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const std::string p = "layer.newAdjustmentLayer.";
  const Entries expected = {
      {p + "brightnessContrast", "Brightness/Contrast"}, {p + "levels", "Levels"},
      {p + "curves", "Curves"},                         {p + "exposure", "Exposure"},
      {p + "vibrance", "Vibrance"},                     {p + "hueSaturation", "Hue/Saturation"},
      {p + "colorBalance", "Color Balance"},            {p + "blackWhite", "Black & White"},
      {p + "photoFilter", "Photo Filter"},              {p + "channelMixer", "Channel Mixer"},
      {p + "invert", "Invert"},                         {p + "posterize", "Posterize"},
      {p + "threshold", "Threshold"},                   {p + "gradientMap", "Gradient Map"},
      {p + "selectiveColor", "Selective Color"},        {p + "colorLookup", "Color Lookup"},
  };
  EXPECT_EQ(new_adjustment_entries(*commands::full_catalogue()), expected);
  // A command registered under the prefix is listed where the catalogue has it, every trailing ellipsis
  // gone; an id that only begins like the prefix is not.
  const auto catalogue = engine::make_catalogue({
      command(p + "levels", "Levels…"),
      command("layer.newAdjustmentLayerSet", "Not one…"),
      command(p + "halftone", "Half…tone……"),
      command("layer.newFillLayer.solidColor", "Solid Color…"),
      command(p + "invert", "Invert"),
  });
  EXPECT_EQ(new_adjustment_entries(*catalogue),
            (Entries{{p + "levels", "Levels"}, {p + "halftone", "Half…tone"}, {p + "invert", "Invert"}}));
}

TEST(NewFillAdjustmentMenu, AChosenEntryIsQueuedAndClosesTheMenuAMissingCommandIsUnavailable) {
  // The catalogue lacks the gradient fill: its entry shows, unavailable.
  const auto catalogue = engine::make_catalogue({
      command("layer.newAdjustmentLayer.levels", "Levels…"),
      command("layer.newFillLayer.solidColor", "Solid Color…"),
      command("layer.newAdjustmentLayer.invert", "Invert"),
  });
  BareFrames h(ImVec2(300, 400));
  Queues q;
  bool open = true, shown = false;
  const auto body = [&] {
    if (open) ImGui::OpenPopup("menu");
    open = false;
    shown = ImGui::BeginPopup("menu");
    if (!shown) return;
    PendingCommands p;
    new_fill_adjustment_menu(*catalogue, p);
    ImGui::EndPopup();
    q.add(std::move(p));
  };
  h.frame(ImVec2(20, 20), false, body);
  h.frame(ImVec2(20, 20), false, body);
  const std::string e = "qv-new-fill:";
  const RectF levels = BareFrames::rect(e + "layer.newAdjustmentLayer.levels"),
              invert = BareFrames::rect(e + "layer.newAdjustmentLayer.invert"),
              solid = BareFrames::rect(e + "layer.newFillLayer.solidColor"),
              gradient = BareFrames::rect(e + "layer.newFillLayer.gradient");
  EXPECT_GE(levels.x1 - levels.x0, 190);
  // The adjustments in catalogue order, then the fills below the separator.
  EXPECT_LT(levels.y0, invert.y0);
  EXPECT_LT(invert.y1, solid.y0);
  EXPECT_LT(solid.y0, gradient.y0);
  h.click(BareFrames::middle(gradient), body);
  EXPECT_TRUE(q.all.empty()) << json(q.all).dump();
  EXPECT_TRUE(shown) << "a click on an unavailable entry left the menu open";
  h.click(BareFrames::middle(invert), body);
  EXPECT_EQ(q.all, (PendingCommands{{"layer.newAdjustmentLayer.invert", json::object()}}));
  h.frame(ImVec2(20, 20), false, body);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace qv::ui::layer_controls_test
