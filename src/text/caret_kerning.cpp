// Kerning at the caret, measured by laying the text out twice.
#include <cmath>

#include "base/text.hpp"
#include "text/layout.hpp"

namespace qv::text {

namespace {

// The distance from the cluster starting at a to the one starting at b, when both are on one line and
// the first runs left to right.
std::optional<float> cluster_distance(const TextLayout& layout, uint64_t a, uint64_t b) {
  const LayoutCluster* ca = nullptr;
  const LayoutCluster* cb = nullptr;
  for (const LayoutCluster& c : layout.clusters) {
    if (!ca && c.text_start == a) ca = &c;
    if (!cb && c.text_start == b) cb = &c;
  }
  // A position inside a cluster, such as the second letter of a ligature, matches no cluster start
  // and gives nothing.
  if (!ca || !cb || ca->line != cb->line || ca->rtl) return std::nullopt;
  return cb->position - ca->position;
}

bool is_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// The second layout turns kerning off for the character at the caret alone; the change in its
// distance to the next one is the kerning, in thousandths of the font size.
std::optional<float> kerning_at_caret(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                                      float resolution, uint64_t caret) {
  const std::string& text = content.text;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so a caret there is not on a boundary.
  if (caret >= text.size() || (uint8_t(text[caret]) & 0xC0) == 0x80 || is_break(text[caret])) return std::nullopt;
  size_t next = caret;
  base::utf8_next(text, next);
  if (next >= text.size() || is_break(text[next])) return std::nullopt;

  const std::optional<float> d1 = cluster_distance(layout_text(context, fonts, content, resolution), caret, next);
  if (!d1) return std::nullopt;
  const std::vector<doc::TextRun> runs = doc::text_runs_for_text(content);
  doc::TextContent copy = content;
  copy.runs.clear();
  float size = 0;
  for (uint64_t at = 0; const doc::TextRun& r : runs) {
    const uint64_t end = at + r.len;
    // For a run 0 to 10 with caret 4 and next 5, the pieces are 4, 1 and 5 long. A run without the
    // caret's character gets an empty middle piece, which is skipped.
    const uint64_t cuts[4] = {at, std::clamp<uint64_t>(caret, at, end), std::clamp<uint64_t>(next, at, end), end};
    for (int i = 0; i < 3; ++i) {
      if (cuts[i + 1] <= cuts[i]) continue;
      doc::TextRun piece{cuts[i + 1] - cuts[i], r.style};
      if (i == 1) {
        piece.style.kerning = doc::Kerning::Off;
        piece.style.kern = 0;
        size = r.style.size_pt * (resolution > 0 ? resolution / 72.0f : 1.0f);
      }
      copy.runs.push_back(std::move(piece));
    }
    at = end;
  }
  // Still zero if no run covered the character; this also guards the division.
  if (!(size > 0)) return std::nullopt;
  const std::optional<float> d2 = cluster_distance(layout_text(context, fonts, copy, resolution), caret, next);
  if (!d2) return std::nullopt;
  // Distances of 18 and 20 at size 20 give -100: negative means drawn closer.
  const float k = (*d1 - *d2) / size * 1000.0f;
  if (!std::isfinite(k)) return std::nullopt;
  return k;
}

}  // namespace qv::text
