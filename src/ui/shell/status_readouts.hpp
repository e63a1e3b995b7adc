// What the status bar says about the active document: its memory figures, the chosen readout, the mode,
// size and layer count of the fuller layout, and which messages read as warnings. Texts only: the bar's
// drawing is the frame's (imgui_ui.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/document.hpp"

namespace qv::ui {

struct AppState;

// The document flattened (width × height × bytes per sample × colour channels, no alpha) and layered:
// the tiles of every raster layer at any depth inside the canvas, with their alpha; never less than
// flat. Reads tile keys only, never pixels.
std::pair<uint64_t, uint64_t> document_memory_sizes(const doc::Document& doc);
// One decimal and K, M or G over 1024-based units: 12288 reads "12.0K", 1048576 "1.0M".
std::string format_memory_size(uint64_t bytes);

// The readout kinds the chooser offers, in order: (kind, label).
std::span<const std::pair<std::string_view, std::string_view>> status_readout_kinds();
// The readout of `kind` for a document; an unknown kind reads as "dimensions".
std::string document_readout_text(const doc::Document& doc, std::string_view kind, std::string_view tool_label,
                                  std::string_view profile_text);
// The profile's description, or "Untagged {mode}" for a document without one.
std::string document_profile_text(const doc::Document& doc);

// The fuller layout's three readouts: "RGB Color · 8 bit", "1920 × 1080 px", "3 layers" (every layer
// at every depth, groups included).
std::string status_mode_text(const doc::Document& doc);
std::string status_size_text(const doc::Document& doc);
std::string status_layer_count_text(const doc::Document& doc);

// The status bar's texts of the functions above, each made again only when what it reads changes (the
// document's mode, depth, size, layer count or memory figures, the readout's kind and words, the
// interface language), so a bar over a document that stands makes no text. A view holds until the
// next call of the same member.
class StatusTextCache {
 public:
  std::string_view mode(const doc::Document& doc);
  std::string_view size(const doc::Document& doc);
  std::string_view layer_count(const doc::Document& doc);
  std::string_view readout(const doc::Document& doc, std::string_view kind, std::string_view tool_label,
                           std::string_view profile_text);

 private:
  struct Entry {
    std::array<uint64_t, 4> key{};
    bool made = false;
    std::string text;
  };
  Entry mode_, size_, layers_, readout_;
  std::string readout_kind_, readout_tool_, readout_profile_;
};

// An error, or a message that begins "Couldn" (set by code that reports a refusal as a note), shows in
// the warning colour; other messages show dim.
bool status_message_warns(std::string_view message, bool is_error);

// The zoom field's percentage as a stored zoom: held to 1..3200 percent (a NaN keeps `current`).
float status_zoom_from_percent(float percent, float current);

// The texts the status bar shows this frame, left to right, as the control port's snapshot reports
// them: "No document" without one.
std::vector<std::string> status_bar_texts(const AppState& state);

}  // namespace qv::ui
