// The texts a frame draws that control clients must not see: the record keeps a withheld scope's texts as
// the scope's word and a judged text as drawn, and a frame drawn for a client's picture draws none of them.
#include "ui/toolkit/drawn_texts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/headless_frames.hpp"

namespace qv::ui::drawn_texts_test {
namespace {

using testing::BareFrames;

// The vertices the last frame's draw lists hold: what it drew.
int drawn_vertices() {
  const ImDrawData* data = ImGui::GetDrawData();
  int n = 0;
  for (int i = 0; data && i < data->CmdListsCount; ++i) n += data->CmdLists[i]->VtxBuffer.Size;
  return n;
}

TEST(WithheldTexts, AClientsPictureDrawsNoneOfThemAndTheRecordKeepsTheScopesAsItsWord) {
  BareFrames h;
  record_drawn_texts(true);
  set_withheld_text_judge(
      [](std::string_view text) { return text.find("/elsewhere") != std::string_view::npos; });
  struct Reset {
    ~Reset() {
      set_withheld_text_judge(nullptr);
      record_drawn_texts(false);
      begin_withholding_frame(false);
    }
  } reset;
  struct Drawn {
    std::vector<std::string> texts;
    WithheldTextCount count;
    int vertices = 0;
  };
  const auto frame = [&](bool picture, bool withheld) {
    h.frame(-10, -10, false, [&] {
      begin_withholding_frame(picture);
      ImGui::TextUnformatted("plain");
      if (!withheld) return;
      ImGui::TextUnformatted("Saved /elsewhere/a.png");
      const WithheldTexts listing(true, "(withheld)");
      ImGui::TextUnformatted("listed.png");
      {
        // A scope turned off inside one keeps it.
        const WithheldTexts inner(false, "(other)");
        ImGui::TextUnformatted("other.png");
      }
    });
    return Drawn{last_frame_texts(), frame_withheld_texts(), drawn_vertices()};
  };
  const Drawn shown = frame(false, true), picture = frame(true, true), plain = frame(false, false);
  // A scope's texts read as its word, once for a run of them; a judged text as drawn, for the reply
  // policy to withhold its path.
  const std::vector<std::string> recorded = {"plain", "Saved /elsewhere/a.png", "(withheld)"};
  EXPECT_EQ(shown.texts, recorded);
  EXPECT_EQ(picture.texts, recorded);
  EXPECT_EQ(plain.texts, std::vector<std::string>{"plain"});
  EXPECT_EQ(shown.count.shown, 3u);
  EXPECT_EQ(shown.count.left_out, 0u);
  EXPECT_EQ(picture.count.shown, 0u);
  EXPECT_EQ(picture.count.left_out, 3u);
  // The picture's frame draws what the plain one does and nothing of the withheld texts.
  EXPECT_GT(shown.vertices, plain.vertices);
  EXPECT_EQ(picture.vertices, plain.vertices);
  // Without a judge only the scopes are withheld.
  set_withheld_text_judge(nullptr);
  EXPECT_EQ(frame(true, true).count.left_out, 2u);
}

}  // namespace
}  // namespace qv::ui::drawn_texts_test
