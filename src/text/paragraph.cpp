// The paragraph engine: itemising, font matching, bidi levels, shaping, line breaking, alignment.
#include "text/paragraph.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/hash.hpp"
#include "base/text.hpp"

namespace qv::text {

namespace {

// Italic asked of a face that has none is drawn slanted by this much.
constexpr float kSyntheticSkewDeg = 14.0f;

// Turns a paragraph request into lines of positioned glyph pieces. Each character gets a font from
// its style's stack and a bidi level; stretches that agree in style, font and level become runs,
// which HarfBuzz shapes. Clusters are then the common unit: lines are broken, measured and
// justified by cluster, and the pieces of each line are put in visual order.
// shape_paragraph_cached keeps results in the layout context and reuses one for an equal request
// under the same font generation. The runs are shaped one after another in the context's single
// buffer, so two calls must not use one context at the same time.
struct FontPick {
  std::shared_ptr<ShapingFont> font;
  const FontFace* face = nullptr;
};

// The faces of a style's stack, opened once per paragraph.
struct StackFonts {
  // Kept in the order of the style's families but without those that could not be found or opened,
  // so an index into this list is not an index into `families`.
  std::vector<FontPick> picks;
};

StackFonts stack_fonts(LayoutContext& context, FontCollection& fonts, const RunStyleProperties& p) {
  StackFonts out;
  for (const std::string& name : p.families) {
    const FontFamily* family = find_family(fonts, name);
    if (!family) continue;
    const FontFace* face = best_face(*family, p.weight, p.italic);
    if (!face) continue;
    auto sf = shaping_font(context, font_source_bytes(fonts, face->source), face->index, p.variations);
    if (sf) out.picks.push_back({std::move(sf), face});
  }
  return out;
}

bool maps(const ShapingFont& f, char32_t c) {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(f.font, c, &g) != 0;
}

// Characters that go with the character before them whatever fonts map them.
bool joins_previous(char32_t c) {
  // Besides the three mark categories, these are the zero width joiner and the two ranges of
  // variation selectors. A font change between a base and its mark would split them into separate
  // runs, where they could not be shaped together.
  const int8_t gc = int8_t(u_charType(UChar32(c)));
  return gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_COMBINING_SPACING_MARK || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// One character of the paragraph: `start` and `end` are byte offsets with `end` excluded, and
// `props` indexes the request's styles. `font` stays -1 only if the style's stack is empty. An odd
// `level` means right to left.
struct CharInfo {
  uint32_t start = 0, end = 0;
  char32_t cp = 0;
  size_t props = 0;
  int font = -1;  // index into the props' stack picks
  uint8_t level = 0;
};

// The feature covers the whole buffer, which is enough because each run is shaped in its own call
// with the features of its one style.
hb_feature_t hb_feature(const doc::FontFeature& f) {
  hb_feature_t out{};
  out.tag = hb_tag_from_string(f.tag.data(), 4);
  out.value = f.value;
  out.start = HB_FEATURE_GLOBAL_START;
  out.end = HB_FEATURE_GLOBAL_END;
  return out;
}

// The result is in font units either way, so `fallback` must be in font units too and the caller
// scales what comes back.
float metric(hb_font_t* font, hb_ot_metrics_tag_t tag, float fallback) {
  hb_position_t v = 0;
  return hb_ot_metrics_get_position(font, tag, &v) ? float(v) : fallback;
}

// Fills in the run's clusters, glyphs, advances and metrics. The caller must already have set its
// byte range, font, size and direction.
void shape_run(LayoutContext& context, const ParagraphRequest& req, const RunStyleProperties& props, EngineRun& run) {
  const ShapingFont& font = *run.font;
  const float unit = font_unit_px(font, run.size_px);
  hb_buffer_t* buf = context.buffer.get();
  hb_buffer_clear_contents(buf);
  // The whole text goes in with the run as the part to shape, so letters at a run's edge, in
  // Arabic for example, still see their neighbours. It also makes the cluster values byte offsets
  // into the paragraph, not into the run.
  hb_buffer_add_utf8(buf, req.text.data(), int(req.text.size()), run.start, int(run.end - run.start));
  hb_buffer_set_direction(buf, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (props.language) hb_buffer_set_language(buf, hb_language_from_string(props.language->data(), -1));
  // Fills in only properties that are still unset, the script among them, so it has to come after
  // the direction and the language.
  hb_buffer_guess_segment_properties(buf);
  std::vector<hb_feature_t> features;
  for (const doc::FontFeature& f : props.features) features.push_back(hb_feature(f));
  hb_shape(font.font, buf, features.data(), unsigned(features.size()));

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);

  // Cluster starts: HarfBuzz's clusters, merged where a boundary falls inside a character of the layer's
  // text (an upper-case replacement of equal byte length), so no position ever splits a character.
  std::vector<uint32_t> starts{run.start};
  for (unsigned i = 0; i < n; ++i)
    if (info[i].cluster > run.start && info[i].cluster < run.end && req.is_boundary(info[i].cluster))
      starts.push_back(info[i].cluster);
  // Right-to-left runs give their clusters in falling order, and several glyphs can share one. The
  // ends computed next and the search further down both need a rising list without repeats.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (size_t c = 0; c < starts.size(); ++c) {
    EngineCluster cl;
    cl.start = starts[c];
    cl.end = c + 1 < starts.size() ? starts[c + 1] : run.end;
    // A cluster counts as space only if each of its characters is U+0020 or U+00A0. This flag
    // decides what may hang past a line's end and what justification widens.
    bool space = cl.end > cl.start;
    for (size_t i = cl.start; i < cl.end;) {
      const char32_t cp = base::utf8_next(req.text, i);
      space = space && (cp == 0x20 || cp == 0xA0);
    }
    cl.space = space;
    run.clusters.push_back(cl);
  }
  run.glyphs.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // Picks the last cluster that starts at or before the glyph's value, so glyphs of a merged
    // boundary join the cluster before it. With starts 0, 3 and 6, a glyph with value 4 goes to
    // cluster 1.
    const auto it = std::upper_bound(starts.begin(), starts.end(), info[i].cluster);
    const uint32_t ci = uint32_t(std::max<ptrdiff_t>(0, it - starts.begin() - 1));
    // HarfBuzz offsets have y upwards; the sign is turned so that they grow downwards.
    run.glyphs.push_back({info[i].codepoint, ci, float(pos[i].x_advance) * unit, float(pos[i].x_offset) * unit,
                          -float(pos[i].y_offset) * unit});
    run.clusters[ci].has_glyph = true;
  }
  // Letter spacing after each character: on the visually last glyph of each cluster.
  std::vector<int> last_glyph(run.clusters.size(), -1), first_glyph(run.clusters.size(), -1);
  // Glyphs come in visual order from the left, so reading order runs backwards in a right-to-left
  // run. A cluster with glyphs 4 and 5 has first 4 and last 5 left to right, but first 5 and last
  // 4 right to left.
  for (size_t i = 0; i < run.glyphs.size(); ++i) {
    const uint32_t ci = run.glyphs[i].cluster;
    if (last_glyph[ci] < 0 || !run.rtl) last_glyph[ci] = int(i);
    if (first_glyph[ci] < 0 || run.rtl) first_glyph[ci] = int(i);
  }
  run.first_glyph = first_glyph;
  run.last_glyph = last_glyph;
  for (size_t c = 0; c < run.clusters.size(); ++c)
    if (last_glyph[c] >= 0 && props.letter_spacing != 0) run.glyphs[size_t(last_glyph[c])].advance += props.letter_spacing;
  // Summed after the letter spacing is added, so that the widths used for line breaking include
  // it.
  for (const EngineGlyph& g : run.glyphs) run.clusters[g.cluster].advance += g.advance;

  hb_font_extents_t ext{};
  hb_font_get_h_extents(font.font, &ext);
  run.ascent = std::max(0.0f, float(ext.ascender) * unit);
  // HarfBuzz gives the descender as a negative number below the baseline; here it becomes a
  // positive depth, and never less than 0.
  run.descent = std::max(0.0f, -float(ext.descender) * unit);
  run.underline_offset = metric(font.font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -0.1f * font.upem) * unit;
  run.underline_size = metric(font.font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, 0.05f * font.upem) * unit;
  run.strike_offset = metric(font.font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, 0.3f * font.upem) * unit;
  run.strike_size = metric(font.font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, 0.05f * font.upem) * unit;
}

// Bidi embedding levels of each byte's character; the paragraph's first strong character (or a
// direction mark in front) sets its base direction.
std::vector<uint8_t> bidi_levels(const std::string& text, const std::vector<CharInfo>& chars) {
  std::vector<uint8_t> out(chars.size(), 0);
  bool any_rtl = false;
  // Without a right-to-left character or control, the levels stay at 0 and ICU is not run at all.
  // A failure in ICU has the same result.
  for (const CharInfo& c : chars) {
    const UCharDirection d = u_charDirection(UChar32(c.cp));
    any_rtl = any_rtl || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_EMBEDDING ||
              d == U_RIGHT_TO_LEFT_OVERRIDE || d == U_RIGHT_TO_LEFT_ISOLATE;
  }
  if (!any_rtl) return out;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(u.length(), 0, &status);
  if (U_FAILURE(status)) return out;
  // ICU works on the string's own buffer without copying it, so `u` must stay alive and unchanged
  // until ubidi_close.
  ubidi_setPara(bidi, u.getBuffer(), u.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
  if (U_SUCCESS(status)) {
    // ICU numbers levels by UTF-16 unit, so a second index runs beside the characters and moves by
    // two for those above U+FFFF.
    int32_t u16 = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
      out[i] = ubidi_getLevelAt(bidi, u16);
      u16 += chars[i].cp > 0xFFFF ? 2 : 1;
    }
  }
  ubidi_close(bidi);
  return out;
}

// A place where a line may end, given as the byte offset of what follows it; `hard` marks one that
// forces a new line.
struct Break {
  uint32_t at = 0;
  bool hard = false;
};

// If ICU cannot supply an iterator the list is empty, and lines then end only where a cluster
// passes the width.
std::vector<Break> line_breaks(const std::string& text) {
  std::vector<Break> out;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return out;
  it->setText(u);
  // UTF-16 index to byte offset.
  std::vector<uint32_t> byte_at(size_t(u.length()) + 1, uint32_t(text.size()));
  {
    int32_t k = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t start = i;
      const char32_t cp = base::utf8_next(text, i);
      // Both halves of a surrogate pair map to the start of their character. For "a", U+1F600 and
      // "b" the table reads 0, 1, 1, 5, 6.
      byte_at[size_t(k)] = uint32_t(start);
      if (cp > 0xFFFF && size_t(k) + 1 < byte_at.size()) byte_at[size_t(k) + 1] = uint32_t(start);
      k += cp > 0xFFFF ? 2 : 1;
    }
  }
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    if (b <= 0) continue;
    // The rule status belongs to the boundary just returned, so it is read before the iterator
    // moves on.
    const bool hard = it->getRuleStatus() >= UBRK_LINE_HARD && it->getRuleStatus() < UBRK_LINE_HARD_LIMIT;
    out.push_back({byte_at[size_t(std::min(b, u.length()))], hard});
  }
  return out;
}

// Finds a cluster by its run and its index in that run. The line code counts clusters through a
// list of these, across the whole paragraph.
struct ClusterRef {
  uint32_t run = 0, cluster = 0;
};

}  // namespace

// Works in stages that build on each other: characters, runs, clusters, break marks, line ranges,
// lines. `style_starts` must rise by byte offset and its indices must lie within `props`; text
// needs at least one style, since style 0 applies until the first start is reached.
EngineParagraph shape_paragraph(LayoutContext& context, FontCollection& fonts, const ParagraphRequest& req) {
  EngineParagraph out;
  const std::string& text = req.text;
  std::vector<StackFonts> stacks;
  stacks.reserve(req.props.size());
  for (const RunStyleProperties& p : req.props) stacks.push_back(stack_fonts(context, fonts, p));

  // Characters with their style, font and level.
  std::vector<CharInfo> chars;
  size_t style_cursor = 0;
  size_t props = 0;
  for (size_t i = 0; i < text.size();) {
    CharInfo c;
    c.start = uint32_t(i);
    c.cp = base::utf8_next(text, i);
    c.end = uint32_t(i);
    // A loop, because several starts can lie at or before one character; the last of them wins.
    // Starts (0, 0), (3, 1) and (3, 2) give the character at byte 3 style 2.
    while (style_cursor < req.style_starts.size() && req.style_starts[style_cursor].first <= c.start)
      props = req.style_starts[style_cursor++].second;
    c.props = props;
    const StackFonts& stack = stacks[props];
    // The font index is carried over only within one style, since it refers to that style's own
    // stack.
    if (!chars.empty() && joins_previous(c.cp) && chars.back().props == props) {
      c.font = chars.back().font;
    } else {
      // The stack is searched in order, so an earlier family wins over a later one that also maps
      // the character.
      for (size_t f = 0; f < stack.picks.size() && c.font < 0; ++f)
        if (maps(*stack.picks[f].font, c.cp)) c.font = int(f);
      if (c.font < 0 && !stack.picks.empty()) c.font = 0;  // drawn as the first font's missing glyph
    }
    chars.push_back(c);
  }
  const std::vector<uint8_t> levels = bidi_levels(text, chars);
  for (size_t i = 0; i < chars.size(); ++i) chars[i].level = levels[i];

  // Runs: maximal stretches of one style, font and level (characters without any font are left out).
  for (size_t i = 0; i < chars.size();) {
    size_t j = i + 1;
    while (j < chars.size() && chars[j].props == chars[i].props && chars[j].font == chars[i].font &&
           chars[j].level == chars[i].level)
      ++j;
    if (chars[i].font >= 0) {
      const RunStyleProperties& p = req.props[chars[i].props];
      const FontPick& pick = stacks[chars[i].props].picks[size_t(chars[i].font)];
      EngineRun run;
      run.start = chars[i].start;
      run.end = chars[j - 1].end;
      run.props = chars[i].props;
      // The run shares ownership of the font, so the result stays usable after `stacks` is gone.
      run.font = pick.font;
      run.size_px = p.size_px;
      run.level = chars[i].level;
      run.rtl = (chars[i].level & 1) != 0;
      run.skew_deg = p.italic && !pick.face->italic ? kSyntheticSkewDeg : 0.0f;
      // Asking for 700 from a face of 400 sets this; asking for 700 from a face of 600 does not.
      run.synthetic_bold = p.weight >= 600 && pick.face->weight <= 500;
      shape_run(context, req, p, run);
      out.runs.push_back(std::move(run));
    }
    i = j;
  }

  // Clusters in logical order across runs.
  std::vector<ClusterRef> order;
  // Runs were made from the start of the text to its end and their clusters are sorted, so this
  // list is in text order also for right-to-left runs.
  for (uint32_t r = 0; r < out.runs.size(); ++r)
    for (uint32_t c = 0; c < out.runs[r].clusters.size(); ++c) order.push_back({r, c});
  // Returns a reference into the run, so the widening done by justification changes the stored
  // clusters.
  const auto cl = [&](size_t i) -> EngineCluster& { return out.runs[order[i].run].clusters[order[i].cluster]; };

  // Break opportunities at cluster starts.
  std::vector<uint8_t> can_break(order.size(), 0), must_break(order.size(), 0);
  {
    const std::vector<Break> breaks = line_breaks(text);
    size_t b = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      while (b < breaks.size() && breaks[b].at < cl(i).start) ++b;
      // Both lists rise, so one pass pairs them. A break that falls inside a cluster, as in a
      // ligature, matches no start and is dropped, and the first cluster never begins with a
      // break.
      if (b < breaks.size() && breaks[b].at == cl(i).start && i > 0) {
        can_break[i] = 1;
        must_break[i] = breaks[b].hard ? 1 : 0;
      }
    }
  }

  // Greedy breaking: a line ends at the last opportunity before a non-space cluster would pass the
  // width; white space at a line's end may hang past it. A word with no opportunity on the line that
  // does not fit breaks before the first cluster that passes the width, as text engines do, so box
  // text stays inside its box; a line keeps at least one cluster.
  std::vector<std::pair<size_t, size_t>> line_ranges;
  {
    size_t s = 0;
    // The second condition gives a paragraph without clusters its one empty line.
    while (s < order.size() || line_ranges.empty()) {
      if (order.empty()) {
        line_ranges.push_back({0, 0});
        break;
      }
      // The first-line indent takes room from the first line only. Without a width the limit is
      // infinite, and just the hard breaks end a line.
      const float limit =
          req.width ? std::max(0.0f, *req.width - (line_ranges.empty() ? req.first_indent : 0.0f))
                    : std::numeric_limits<float>::infinity();
      float w = 0;
      size_t last_break = s, end = order.size();
      for (size_t i = s; i < order.size(); ++i) {
        if (i > s && must_break[i]) {
          end = i;
          break;
        }
        // Noted before the width test, so the break right in front of the cluster that does not
        // fit can still be used.
        if (i > s && can_break[i]) last_break = i;
        w += cl(i).advance;
        // With a limit of 10 and clusters of 3, 3, a space of 2, 3 and 3 and a break after the
        // space, the fourth reaches 11 and the line ends at cluster 3. Five clusters of 3 without
        // a break also end at 3, where the sum reaches 12.
        if (!cl(i).space && w > limit && (last_break > s || i > s)) {
          end = last_break > s ? last_break : i;
          break;
        }
      }
      line_ranges.push_back({s, end});
      s = end;
    }
  }

  for (size_t li = 0; li < line_ranges.size(); ++li) {
    const auto [s, e] = line_ranges[li];
    EngineLine line;
    line.start = s < order.size() ? cl(s).start : uint32_t(text.size());
    line.end = e > s ? cl(e - 1).end : line.start;
    if (order.empty()) line.start = line.end = uint32_t(text.size());
    // Trailing white space does not count towards the width.
    size_t last_ink = e;
    while (last_ink > s && cl(last_ink - 1).space) --last_ink;
    float natural = 0;
    for (size_t i = s; i < last_ink; ++i) natural += cl(i).advance;
    const float indent = li == 0 ? req.first_indent : 0.0f;
    float shift = 0;
    if (req.width) {
      const float room = *req.width - indent - natural;
      // A line that is full or too wide keeps a shift of 0 whatever the alignment, so the excess
      // lies past the end of the box.
      if (room > 0) {
        switch (req.align) {
          case EngineAlign::Left: break;
          case EngineAlign::Center: shift = room / 2; break;
          case EngineAlign::Right: shift = room; break;
          case EngineAlign::Justify: {
            // Every line but the paragraph's last widens its inner spaces to fill the width.
            if (li + 1 == line_ranges.size()) break;
            size_t spaces = 0;
            // Spaces at the line's end are left out, because they lie past `last_ink`. A line
            // without inner spaces stays at its natural width.
            for (size_t i = s; i < last_ink; ++i) spaces += cl(i).space ? 1 : 0;
            if (spaces == 0) break;
            // Room of 12 over three spaces adds 4 to each.
            const float extra = room / float(spaces);
            for (size_t i = s; i < last_ink; ++i) {
              if (!cl(i).space) continue;
              EngineRun& run = out.runs[order[i].run];
              cl(i).advance += extra;
              // The glyph's advance has to grow with its cluster's, or the glyphs after it would
              // not match the widths summed for the pieces. Each cluster lies on one line, so it
              // is widened at most once.
              if (const int g = run.last_glyph[order[i].cluster]; g >= 0) run.glyphs[size_t(g)].advance += extra;
              natural += extra;
            }
            break;
          }
        }
      }
    }
    line.width = natural;
    line.offset = indent + shift;

    // Pieces of the runs, logical, then in visual order by their levels.
    std::vector<EnginePiece> pieces;
    std::vector<UBiDiLevel> piece_levels;
    // A run that crosses a line break gives one piece to each line it touches.
    for (size_t i = s; i < e;) {
      size_t j = i + 1;
      while (j < e && order[j].run == order[i].run) ++j;
      EnginePiece piece;
      piece.run = order[i].run;
      piece.first_cluster = order[i].cluster;
      piece.cluster_count = uint32_t(j - i);
      // Trailing spaces are included here, though the line's width leaves them out.
      for (size_t k = i; k < j; ++k) piece.advance += cl(k).advance;
      pieces.push_back(piece);
      piece_levels.push_back(out.runs[piece.run].level);
      i = j;
    }
    std::vector<int32_t> visual(pieces.size());
    // Fills `visual` with the logical index of the piece at each visual place: levels 0, 1, 1, 0
    // give 0, 2, 1, 3.
    if (!pieces.empty()) ubidi_reorderVisual(piece_levels.data(), int32_t(pieces.size()), visual.data());
    float x = line.offset;
    for (size_t v = 0; v < pieces.size(); ++v) {
      EnginePiece piece = pieces[size_t(visual[v])];
      piece.offset = x;
      x += piece.advance;
      const EngineRun& run = out.runs[piece.run];
      // The tallest and the deepest run on the line set its height, so a line without pieces keeps
      // the defaults.
      line.ascent = std::max(line.ascent, run.ascent);
      line.descent = std::max(line.descent, run.descent);
      line.pieces.push_back(piece);
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

namespace {

bool same_bits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Equal for shaping: `style` only marks which run a piece came from, and the layout reads it from its own
// request, so it is left out.
bool same_for_shaping(const RunStyleProperties& a, const RunStyleProperties& b) {
  const auto same_variations = [](const std::vector<doc::FontVariation>& x,
                                  const std::vector<doc::FontVariation>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
      return p.axis == q.axis && same_bits(p.value, q.value);
    });
  };
  return a.families == b.families && same_bits(a.size_px, b.size_px) && a.weight == b.weight &&
         a.italic == b.italic && a.features == b.features && same_variations(a.variations, b.variations) &&
         same_bits(a.letter_spacing, b.letter_spacing) && a.underline == b.underline &&
         a.strikethrough == b.strikethrough && a.vertical_class == b.vertical_class &&
         a.language == b.language;
}

bool same_request(const ParagraphRequest& a, const ParagraphRequest& b) {
  return a.text == b.text && a.style_starts == b.style_starts && a.width.has_value() == b.width.has_value() &&
         (!a.width || same_bits(*a.width, *b.width)) && same_bits(a.first_indent, b.first_indent) &&
         a.align == b.align &&
         std::equal(a.props.begin(), a.props.end(), b.props.begin(), b.props.end(), same_for_shaping);
}

// What an entry holds, roughly: the request's text and the shaped runs' glyphs and clusters.
size_t entry_bytes(const ParagraphRequest& request, const EngineParagraph& shaped) {
  size_t n = sizeof(ShapedParagraphs::Entry) + request.text.size();
  // The two ints per cluster stand for the run's `first_glyph` and `last_glyph` entries.
  for (const EngineRun& run : shaped.runs)
    n += sizeof(EngineRun) + run.glyphs.size() * sizeof(EngineGlyph) +
         run.clusters.size() * (sizeof(EngineCluster) + 2 * sizeof(int));
  for (const EngineLine& line : shaped.lines)
    n += sizeof(EngineLine) + line.pieces.size() * sizeof(EnginePiece);
  return n;
}

// Hashes only part of the request; families, weights and features are left out. Requests that
// differ just there share a hash and are told apart by same_request, so whatever is added here
// must also be compared there.
uint64_t request_hash(const ParagraphRequest& r) {
  uint64_t h = base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>(r.text.data()), r.text.size()));
  h = base::splitmix64(h ^ (r.width ? std::bit_cast<uint32_t>(*r.width) : 0xFFFFFFFFull));
  h = base::splitmix64(h ^ (uint64_t(std::bit_cast<uint32_t>(r.first_indent)) << 8 | uint64_t(r.align)));
  for (const auto& [at, props] : r.style_starts) h = base::splitmix64(h ^ (uint64_t(at) << 20 | props));
  for (const RunStyleProperties& p : r.props) h = base::splitmix64(h ^ std::bit_cast<uint32_t>(p.size_px));
  return h;
}

}  // namespace

// The result is shared and constant, so a caller's paragraph stays valid after its entry has been
// dropped from the cache.
std::shared_ptr<const EngineParagraph> shape_paragraph_cached(LayoutContext& context, FontCollection& fonts,
                                                              const ParagraphRequest& request) {
  if (!context.paragraphs) context.paragraphs = std::make_shared<ShapedParagraphs>();
  ShapedParagraphs& cache = *context.paragraphs;
  const uint64_t h = request_hash(request);
  const auto [first, last] = cache.entries.equal_range(h);
  // Several entries can share a hash. One made under another font generation is passed over, and
  // stays until it is dropped for space.
  for (auto it = first; it != last; ++it)
    if (it->second.fonts_generation == fonts.generation && same_request(it->second.request, request)) {
      it->second.used = ++cache.clock;
      return it->second.shaped;
    }
  auto shaped = std::make_shared<const EngineParagraph>(shape_paragraph(context, fonts, request));
  // Past the budget the older half goes: a text being typed keeps its paragraphs, the layers laid out
  // before it give way.
  const size_t bytes = entry_bytes(request, *shaped);
  if (cache.bytes + bytes > kShapedParagraphBytes && !cache.entries.empty()) {
    std::vector<uint64_t> stamps;
    for (const auto& [key, e] : cache.entries) stamps.push_back(e.used);
    // The median stamp divides old from recent: with stamps 1 to 5 it is 3, so 1 and 2 go and 3, 4
    // and 5 stay.
    const auto middle = stamps.begin() + ptrdiff_t(stamps.size() / 2);
    std::nth_element(stamps.begin(), middle, stamps.end());
    const uint64_t keep_from = *middle;
    // A single entry is its own median and would be kept by the stamp test; the size test lets it
    // go.
    for (auto it = cache.entries.begin(); it != cache.entries.end();)
      if (it->second.used < keep_from || cache.entries.size() == 1) {
        cache.bytes -= it->second.bytes;
        it = cache.entries.erase(it);
      } else {
        ++it;
      }
  }
  ShapedParagraphs::Entry entry{request, fonts.generation, shaped, ++cache.clock, bytes};
  // same_request does not compare this callable, and dropping it means that nothing it captured
  // has to live as long as the entry.
  entry.request.is_boundary = nullptr;
  // Added after any clearing, even for a paragraph larger than the whole budget, so the total can
  // stand above the limit.
  cache.bytes += bytes;
  cache.entries.emplace(h, std::move(entry));
  return shaped;
}

}  // namespace qv::text
