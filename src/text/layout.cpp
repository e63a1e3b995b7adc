// Laying out a text layer: paragraphs, styles, line stacking, placement, kerning adjustments.
#include "text/layout.hpp"


#include <algorithm>
#include <bit>
#include <cmath>

#include "base/text.hpp"
#include "text/font_names.hpp"
#include "text/optical.hpp"
#include "text/paragraph.hpp"
#include "text/vertical.hpp"

namespace qv::text {

namespace {

// Index of the run holding a position: the last run starting at or before it, else the first.
size_t run_at(const std::vector<uint64_t>& starts, uint64_t pos) {
  // With equal starts the last one wins, so an empty run gives way to the run after it: starts 0,
  // 5, 5, 9 and position 5 give index 2. An empty list also gives 0, so callers need at least one
  // run before they index with the result.
  const auto it = std::upper_bound(starts.begin(), starts.end(), pos);
  return it == starts.begin() ? 0 : size_t(it - starts.begin() - 1);
}

// The upper case of one character when its UTF-8 length is that of the character, else nothing.
std::optional<std::string> same_length_upper(std::string_view ch, char32_t cp) {
  std::string up;
  // Below U+00B5 the letters a to z are the only ones with an upper case, so ICU is not needed for
  // them.
  if (cp < 0xB5) {
    if (cp >= 'a' && cp <= 'z') return std::string(1, char(cp - 'a' + 'A'));
    return std::nullopt;
  }
  up = unicode_upper(ch);
  if (up.size() != ch.size()) return std::nullopt;
  return up;
}

float box_x(const doc::TextShape::Box* box) { return box ? box->x : 0.0f; }

// What an upright or turned glyph of a column needs when the column is turned.
struct VerticalGlyph {
  // `advance` includes the horizontal scale, `origin` moves an upright glyph along the column, and
  // `centre` is the distance from the baseline to the middle between ascent and descent.
  float advance = 0, origin = 0, centre = 0;
  bool upright = false;
};

// Start of the character of `text` holding byte `pos`.
uint64_t char_start(std::string_view text, uint64_t pos) {
  while (pos > 0 && pos < text.size() && (uint8_t(text[pos]) & 0xC0) == 0x80) --pos;
  // A position at or past the end comes back unchanged.
  return pos;
}

}  // namespace

// Each paragraph is copied into a request, shaped and broken by the engine, and its lines are then
// stacked here. A line gets its leading, baseline, kerning and offset before its clusters, glyphs
// and decorations are recorded. Vertical text goes through the same steps as if it ran along x and
// is turned at the end of each line. `prev_baseline`, `pending` and `placed_any` carry the
// stacking from one paragraph to the next.
TextLayout layout_text(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                       float resolution) {
  TextLayout layout;
  // A glyph and a cluster per byte at most for most text: room up front spares the copies of growing, and
  // at ten thousand characters each copy is a fresh mapping the kernel faults in page by page.
  layout.glyphs.reserve(content.text.size());
  layout.clusters.reserve(content.text.size());
  // Pixels per point: 144 ppi gives 2. A resolution that is zero, negative or not finite falls
  // back to 1.
  const float scale = resolution > 0 && std::isfinite(resolution) ? resolution / 72.0f : 1.0f;
  layout.scale = scale;
  const std::string& text = content.text;
  const std::vector<doc::TextRun> runs = doc::text_runs_for_text(content);
  const std::vector<doc::ParagraphRun> paras = doc::paragraph_runs_for_text(content);
  // Byte offsets at which the runs start, each the sum of the lengths before it, in ascending
  // order as `run_at` needs.
  std::vector<uint64_t> run_starts, para_starts;
  for (uint64_t at = 0; const auto& r : runs) {
    run_starts.push_back(at);
    at += r.len;
  }
  for (uint64_t at = 0; const auto& r : paras) {
    para_starts.push_back(at);
    at += r.len;
  }

  // Styles with PostScript names honoured.
  for (const doc::TextRun& r : runs) {
    doc::CharStyle style = doc::clone_char_style(r.style);
    if (style.postscript_name) {
      const ResolvedFontName resolved = resolve_postscript_name(fonts, *style.postscript_name);
      // An exact match overrides the style's family, weight and slant. A guess is taken when the
      // style's own family is absent and the guessed one is present, so it cannot displace a font
      // that is there.
      if (resolved.exact || (!find_family(fonts, style.font_family) && find_family(fonts, resolved.family))) {
        style.font_family = resolved.family;
        style.weight = resolved.weight;
        style.italic = resolved.italic;
      }
    }
    // One style per run in the same order, so a run's index is also its style's index from here
    // on.
    layout.styles.push_back(std::move(style));
  }

  const doc::TextShape::Box* box = std::get_if<doc::TextShape::Box>(&content.shape.value);
  const bool vertical = content.orientation == doc::TextOrientation::Vertical;
  layout.vertical = vertical;
  // Columns run along y: their origin and length come from the box's top and height.
  const float line_origin = box ? (vertical ? box->y : box->x) : 0.0f;
  const float line_width = box ? (vertical ? box->height : box->width) : 0.0f;
  std::vector<std::string> fallbacks{"Inter"};
  fallbacks.insert(fallbacks.end(), fonts.fallback_families.begin(), fonts.fallback_families.end());

  const auto is_boundary_in = [&](uint64_t para_start, uint32_t prefix, uint64_t content_end) {
    // The arguments are captured by value, since they are gone once the lambda is returned; `text`
    // outlives it. The test reads the layer's text and not the upper-cased copy, so a sharp s
    // turned into "SS" still has no boundary between its two bytes.
    return [&text, para_start, prefix, content_end](uint32_t pos) {
      if (pos < prefix) return pos == 0;
      const uint64_t t = para_start + (pos - prefix);
      return t >= content_end || (uint8_t(text[t]) & 0xC0) != 0x80;
    };
  };

  bool placed_any = false;
  float prev_baseline = 0, pending = 0;
  const auto paragraphs = paragraph_ranges(text);
  // Once a line does not fit the box, later paragraphs are not looked at either.
  for (uint32_t pi = 0; pi < paragraphs.size() && !layout.truncated; ++pi) {
    // Named copies: clang 14 cannot capture structured bindings in the lambdas below.
    const uint64_t pstart = paragraphs[pi].first, pend = paragraphs[pi].second;
    const doc::ParagraphStyle& ps = paras[run_at(para_starts, pstart)].style;
    uint64_t cend = pend;
    while (cend > pstart && (text[cend - 1] == '\n' || text[cend - 1] == '\r')) --cend;

    ParagraphRequest req;
    // An invisible direction mark ahead of the text sets the paragraph's direction, whatever its
    // first letter is. It takes 3 bytes, so positions in the request lie `plen` beyond those in
    // the paragraph; other directions get no mark.
    std::string_view prefix;
    if (ps.direction == doc::TextDirection::Ltr) prefix = "\xE2\x80\x8E";
    if (ps.direction == doc::TextDirection::Rtl) prefix = "\xE2\x80\x8F";
    const uint32_t plen = uint32_t(prefix.size());
    req.text = std::string(prefix);
    for (uint64_t i = pstart; i < cend;) {
      const size_t at = i;
      size_t next = i;
      const char32_t cp = base::utf8_next(text, next);
      const std::string_view ch(text.data() + at, next - at);
      std::optional<std::string> up;
      if (layout.styles[run_at(run_starts, at)].caps == doc::Caps::AllCaps) up = same_length_upper(ch, cp);
      req.text += up ? std::string_view(*up) : ch;
      i = next;
    }
    const size_t first_run = run_at(run_starts, pstart);
    const doc::CharStyle& first_style = layout.styles[first_run];
    const float first_size = scale * first_style.size_pt;
    // Entry 0 is made before the runs are walked, so a request has properties from position 0 on
    // even when its paragraph is empty.
    req.props.push_back(run_style_properties(first_style, scale, fallbacks, uint32_t(first_run)));
    req.style_starts.push_back({0, 0});
    // The paragraph's start maps to 0 and not to `plen`, so the first run covers the direction
    // mark as well. With `pstart` 10 and `plen` 3, position 10 gives 0 and position 12 gives 5.
    const auto req_pos = [&](uint64_t t) { return t > pstart ? uint32_t(t - pstart) + plen : 0u; };
    // The bound of at least `pstart + 1` lets an empty paragraph still reach the run that starts
    // at its position.
    for (size_t r = first_run; r < runs.size() && run_starts[r] < std::max(cend, pstart + 1); ++r) {
      // Passes over runs that end before the paragraph, but keeps an empty run lying exactly at
      // its start.
      if (run_starts[r] + runs[r].len <= pstart && !(runs[r].len == 0 && run_starts[r] == pstart)) continue;
      const uint64_t from = std::max(run_starts[r], pstart);
      const uint64_t to = std::min(run_starts[r] + runs[r].len, cend);
      req.props.push_back(run_style_properties(layout.styles[r], scale, fallbacks, uint32_t(r)));
      const size_t own = req.props.size() - 1;
      req.style_starts.push_back({req_pos(from), own});
      if (!vertical) continue;
      // Upright and punctuation ranges take the vertical forms of the font and their class.
      for (uint64_t i = from; i < to;) {
        // Extends the range while the following characters have the same class, so a row of
        // upright characters makes one style entry and not one for each.
        size_t j = i;
        const VerticalClass cls = vertical_class_of(base::utf8_next(text, j));
        while (j < to) {
          size_t k = j;
          if (vertical_class_of(base::utf8_next(text, k)) != cls) break;
          j = k;
        }
        if (cls != VerticalClass::Sideways) {
          // Works on a copy, because `own` is needed again for the text after this range. The
          // copy's index is stored and not its address, since `req.props` may move as it grows.
          RunStyleProperties p = req.props[own];
          p.features.push_back({"vert", 1});
          p.vertical_class = uint8_t(cls);
          req.props.push_back(std::move(p));
          req.style_starts.push_back({req_pos(i), req.props.size() - 1});
          if (j < to) req.style_starts.push_back({req_pos(j), own});
        }
        i = j;
      }
    }
    req.is_boundary = is_boundary_in(pstart, plen, cend);
    const float start_indent = scale * ps.start_indent_pt;
    req.first_indent = scale * ps.first_line_indent_pt;
    float width = 0;
    if (box) {
      // Indents wider than the box would make the width negative: a length of 100 with indents of
      // 70 and 40 gives -10, which becomes 1.
      width = std::max(1.0f, line_width - start_indent - scale * ps.end_indent_pt);
      req.width = width;
      switch (ps.align) {
        case doc::TextAlign::Left: req.align = EngineAlign::Left; break;
        case doc::TextAlign::Center: req.align = EngineAlign::Center; break;
        case doc::TextAlign::Right: req.align = EngineAlign::Right; break;
        // The justified kinds are the same to the engine; what sets them apart is their last line,
        // which is moved or spread further down.
        default: req.align = EngineAlign::Justify; break;
      }
    }
    // A paragraph the edit did not touch comes back shaped and broken as it was; only its placement
    // below follows the lines above it.
    const std::shared_ptr<const EngineParagraph> shaped = shape_paragraph_cached(context, fonts, req);
    const EngineParagraph& eng = *shaped;
    // Space before counts once a line stands above. It adds to the space after the previous
    // paragraph: 6 and 4 put the next baseline 10 further on.
    if (placed_any) pending += scale * ps.space_before_pt;

    const auto to_text = [&](uint32_t pos) -> uint64_t {
      // The way back from `req_pos`: with `pstart` 10 and `plen` 3, position 5 gives 12, and
      // positions inside the mark give 10. The result stays within the paragraph's content and at
      // the start of a character.
      const uint64_t t = std::min<uint64_t>(pstart + (pos > plen ? pos - plen : 0), cend);
      return char_start(text, t);
    };
    const auto style_of = [&](uint32_t pos) -> const doc::CharStyle& {
      return layout.styles[run_at(run_starts, to_text(pos))];
    };

    for (size_t li = 0; li < eng.lines.size(); ++li) {
      const EngineLine& el = eng.lines[li];
      // Leading.
      float leading = 0;
      // The largest leading on the line decides. With automatic leading of 1.2, sizes of 12 and 20
      // pixels give 24. A fixed leading is in points and needs scaling, while `size_px` is already
      // in pixels.
      for (const EnginePiece& piece : el.pieces) {
        const EngineRun& run = eng.runs[piece.run];
        const doc::CharStyle& st = layout.styles[req.props[run.props].style];
        const float l = st.leading_pt ? *st.leading_pt * scale : run.size_px * ps.auto_leading;
        if (std::isfinite(l)) leading = std::max(leading, l);
      }
      if (leading == 0)
        leading = (first_style.leading_pt ? *first_style.leading_pt : first_style.size_pt * ps.auto_leading) * scale;

      float ascent = el.ascent, descent = el.descent;
      // A line without usable metrics, such as an empty one, still needs a height, which comes
      // from the paragraph's first style.
      if (!(ascent > 0) && !(descent > 0)) {
        ascent = 0.8f * first_size;
        descent = 0.2f * first_size;
      }
      if (vertical) {
        float half = 0;
        // A column is as wide as its largest size, split evenly about the centre line, and the
        // font's ascent and descent are not used.
        for (const EnginePiece& piece : el.pieces) half = std::max(half, 0.5f * eng.runs[piece.run].size_px);
        if (!(half > 0)) half = 0.5f * first_size;
        ascent = descent = half;
      }
      // For vertical text this is the x of the column's centre line negated, so it grows as
      // columns go leftwards and the stacking is the same for both directions. With a box from 0
      // to 200 and a half column of 10, the first baseline is -190 and the centre lies at x 190.
      // Text without a box starts at 0.
      float baseline = 0;
      if (placed_any) {
        baseline = prev_baseline + leading + pending;
      } else if (box && vertical) {
        // The first column's centre line lies half a column inside the box's right edge.
        baseline = ascent - (box->x + box->width);
      } else if (box) {
        // The first baseline lies below the box's top by the height of the letter d, the tallest
        // among the line's fonts. -1 marks that no piece gave a height, and the line's ascent is
        // used then.
        float first_offset = -1;
        for (const EnginePiece& piece : el.pieces) {
          const EngineRun& run = eng.runs[piece.run];
          const ShapingFont& f = *run.font;
          const float unit = font_unit_px(f, run.size_px);
          float v = -1;
          hb_codepoint_t g = 0;
          hb_glyph_extents_t ext{};
          if (hb_font_get_nominal_glyph(f.font, 'd', &g) && hb_font_get_glyph_extents(f.font, g, &ext) &&
              ext.height != 0) {
            v = float(ext.y_bearing) * unit;
          } else {
            hb_position_t cap = 0;
            // Fonts without a usable d go by their capital height, and without that by three
            // quarters of their ascender.
            if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && cap != 0) {
              v = float(cap) * unit;
            } else {
              hb_font_extents_t fe{};
              hb_font_get_h_extents(f.font, &fe);
              v = 0.75f * float(fe.ascender) * unit;
            }
          }
          first_offset = std::max(first_offset, v);
        }
        baseline = box->y + (first_offset >= 0 ? first_offset : ascent);
      }
      // Half a pixel of tolerance keeps rounding from dropping a line that just fits. For columns
      // the test is whether the left edge, at -(baseline + ascent), passes the box's left side.
      // Without a box the result is not used.
      const bool overflows = vertical ? baseline + ascent > 0.5f - box_x(box)
                                      : box && baseline + descent > box->y + box->height + 0.5f;
      if (box && overflows) {
        // Set before this line is recorded, so the layout ends with the last line that fits whole;
        // if the first one does not fit, there are no lines.
        layout.truncated = true;
        break;
      }

      // Kerning adjustments between the line's clusters, in visual order.
      struct KCluster {
        uint32_t run, cluster;
      };
      std::vector<KCluster> kc;
      for (const EnginePiece& piece : el.pieces) {
        const EngineRun& run = eng.runs[piece.run];
        for (uint32_t k = 0; k < piece.cluster_count; ++k) {
          // Right-to-left clusters are taken from the end: a piece of 3 starting at cluster 4
          // gives 6, 5, 4.
          const uint32_t c = run.rtl ? piece.first_cluster + piece.cluster_count - 1 - k : piece.first_cluster + k;
          kc.push_back({piece.run, c});
        }
      }
      std::vector<float> adjust(kc.size(), 0.0f);
      float total = 0;
      const auto kernable = [&](const EngineRun& run, const EngineCluster& c) {
        return c.has_glyph && !c.space && c.end > plen && !run.rtl &&
               req.props[run.props].vertical_class == uint8_t(VerticalClass::Sideways);
      };
      // An adjustment belongs to the gap after a cluster, so the last one on the line keeps 0.
      for (size_t i = 0; i + 1 < kc.size(); ++i) {
        const EngineRun& ra = eng.runs[kc[i].run];
        const EngineRun& rb = eng.runs[kc[i + 1].run];
        const EngineCluster& c = ra.clusters[kc[i].cluster];
        const EngineCluster& cb = rb.clusters[kc[i + 1].cluster];
        // The direction mark is not the user's text and takes no kerning.
        if (c.start < plen) continue;
        const doc::CharStyle& sa = style_of(c.start);
        const doc::CharStyle& sb = style_of(cb.start);
        // Manual kerning applies whatever the kerning mode is, in thousandths of the size.
        float k = std::isfinite(sa.kern) ? sa.kern : 0.0f;
        // Optical kerning compares two outlines at one scale, so both sides must share the font
        // file, face, variation coordinates and size. Manual kerning on either side switches it
        // off for the pair.
        const bool optical = sa.kerning == doc::Kerning::Optical && sb.kerning == doc::Kerning::Optical &&
                             sa.kern == 0 && sb.kern == 0 && kernable(ra, c) && kernable(rb, cb) &&
                             ra.font->bytes == rb.font->bytes && ra.font->face_index == rb.font->face_index &&
                             ra.font->coords == rb.font->coords && std::abs(ra.size_px - rb.size_px) <= 0.001f;
        if (optical) {
          // The glyphs that meet at the gap: the last of the left cluster and the first of the
          // right one. A negative index means there is none.
          const int last = ra.last_glyph[kc[i].cluster], first = rb.first_glyph[kc[i + 1].cluster];
          if (last >= 0 && first >= 0) {
            const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(ra.font->bytes->data()));
            if (const auto v = optical_kern_pair(context.optical, id, *ra.font, ra.glyphs[size_t(last)].id,
                                                 rb.glyphs[size_t(first)].id)) {
              // Small type is loosened: 0 from 95 pt up, about 20.3 thousandths at 15 pt and below.
              const float size = sa.size_pt;
              const float loosen = std::isfinite(size) && size > 0
                                       ? 11.0f * std::log(95.0f / std::min(std::max(size, 15.0f), 95.0f))
                                       : 0.0f;
              k = k + *v + loosen;
            }
          }
        }
        // A value of -50 at 20 pixels narrows the gap by 1 pixel.
        adjust[i] = k / 1000.0f * ra.size_px;
        total += adjust[i];
      }

      // Line offset.
      const float W = el.width, O = el.offset;
      const bool last_line = li + 1 == eng.lines.size();
      float offset = 0;
      if (box) {
        // The engine aligned the line without knowing the adjustments. If they widen it by 6,
        // right-aligned text has to start 6 further left and centred text 3.
        const float c = ps.align == doc::TextAlign::Right ? total
                        : ps.align == doc::TextAlign::Center ? total / 2 : 0.0f;
        offset = line_origin + start_indent - c;
        // The engine's own offset `O` is taken out, so that the line ends at the paragraph's right
        // edge.
        if (last_line && ps.align == doc::TextAlign::JustifyRight) offset += (width - W - total) - O;
        if (last_line && ps.align == doc::TextAlign::JustifyCenter) offset += 0.5f * (width - W - total) - O;
      } else {
        switch (ps.align) {
          case doc::TextAlign::Center:
          case doc::TextAlign::JustifyCenter: offset = -0.5f * (W + total) - O; break;
          case doc::TextAlign::Right:
          case doc::TextAlign::JustifyRight: offset = -(W + total) - O; break;
          default: offset = start_indent - O; break;
        }
      }

      // Placement.
      const uint32_t line_index = uint32_t(layout.lines.size());
      // Remembered so that the passes after placement change this line's records and leave earlier
      // lines alone.
      const size_t first_cluster_record = layout.clusters.size();
      const size_t first_glyph_record = layout.glyphs.size();
      // Width gained so far over the engine's own, from kerning and horizontal scale. After the
      // last piece `W + R` is the real length of the line.
      float R = 0;
      size_t ki = 0;  // kerning cluster cursor, visual
      std::vector<VerticalGlyph> vglyphs;  // vertical text: one per glyph of the line
      for (const EnginePiece& piece : el.pieces) {
        const EngineRun& run = eng.runs[piece.run];
        const RunStyleProperties& props = req.props[run.props];
        const doc::CharStyle& st = layout.styles[props.style];
        const uint32_t run_index = uint32_t(layout.runs.size());
        // One record per piece, so a run broken over two lines is recorded twice. Glyphs refer to
        // it by `run_index`.
        layout.runs.push_back({run.font->bytes, uint64_t(reinterpret_cast<uintptr_t>(run.font->bytes->data())),
                               run.font->face_index, run.font->coords, run.size_px, run.skew_deg, run.synthetic_bold});
        const float h = st.horizontal_scale > 0 && std::isfinite(st.horizontal_scale) ? st.horizontal_scale : 1.0f;
        const float start = piece.offset + offset + R;
        const size_t piece_k = ki;
        // Clusters.
        float p = start;
        for (uint32_t k = 0; k < piece.cluster_count; ++k) {
          // `kc` is already in visual order, so `p` moves from left to right for both directions.
          const uint32_t c = kc[ki + k].cluster;
          const EngineCluster& ec = run.clusters[c];
          const float adv = h * ec.advance + adjust[ki + k];
          if (ec.end > plen)
            layout.clusters.push_back({to_text(ec.start), to_text(ec.end), line_index, p, adv, run.rtl});
          p += adv;
        }
        // Vertical text: the class, metrics and nominal glyphs of the run.
        const VerticalClass vclass = VerticalClass(props.vertical_class);
        VerticalMetrics vm;
        std::vector<uint32_t> nominal;
        if (vertical) {
          // Punctuation also needs the glyphs its characters have without substitution, to tell
          // below whether the font supplied a vertical form.
          vm = vertical_metrics(run.font.get(), run.size_px);
          if (vclass == VerticalClass::Punctuation)
            for (size_t i = run.start; i < run.end;) {
              hb_codepoint_t g = 0;
              if (hb_font_get_nominal_glyph(run.font->font, base::utf8_next(req.text, i), &g)) nominal.push_back(g);
            }
        }
        // Glyphs: each takes the adjustments of the clusters before its own.
        float q = piece.offset;
        size_t added = 0;  // adjustments of this piece already in R
        for (const EngineGlyph& g : run.glyphs) {
          // A run may reach over several lines; glyphs of its other pieces are placed with those.
          if (g.cluster < piece.first_cluster || g.cluster >= piece.first_cluster + piece.cluster_count) continue;
          const uint32_t visual = run.rtl ? piece.first_cluster + piece.cluster_count - 1 - g.cluster
                                          : g.cluster - piece.first_cluster;
          while (added < visual) R += adjust[piece_k + added++];
          // The position uses the unscaled `q`; what scaling adds has gathered in `R`.
          layout.glyphs.push_back({run_index, g.id, g.dx + q + offset + R, g.dy + baseline, props.style, 0});
          if (vertical) {
            VerticalGlyph vg;
            vg.advance = g.advance * h;
            // A punctuation glyph that is not among the nominal ones was replaced by the font's
            // vertical form and stands upright. One that is still nominal has no such form and is
            // turned with the column.
            vg.upright = vclass == VerticalClass::Upright ||
                         (vclass == VerticalClass::Punctuation &&
                          std::find(nominal.begin(), nominal.end(), g.id) == nominal.end());
            vg.origin = vg.upright ? vertical_origin(*run.font, vm, g.id) : 0.0f;
            vg.centre = (run.ascent - run.descent) / 2;
            vglyphs.push_back(vg);
          }
          q += g.advance;
          // At a scale of 1.5 an advance of 10 moves the following glyphs 5 further.
          R += (h - 1) * g.advance;
        }
        while (added < piece.cluster_count) R += adjust[piece_k + added++];
        // Adjustments after the piece's last glyph are in `R` by now, so the next piece starts in
        // the right place.
        ki += piece.cluster_count;
        // Decorations over the piece.
        const float x0 = start, x1 = piece.offset + offset + piece.advance + R;
        const float t = scale * st.baseline_shift_pt;
        if (vertical) {
          // Bars along the column, in turned coordinates; the baseline shift does not move them.
          if (props.underline) {
            // Half the type size to the right of the column's centre line, which lies at x =
            // -baseline.
            const float bx0 = -(baseline - run.size_px / 2);
            layout.decorations.push_back({bx0, x0, bx0 + std::max(1.0f, run.underline_size), x1, props.style});
          }
          if (props.strikethrough) {
            const float m = std::max(1.0f, run.strike_size) / 2;
            layout.decorations.push_back({-(baseline + m), x0, -(baseline - m), x1, props.style});
          }
        } else if (props.underline) {
          // y grows downwards, so a positive baseline shift `t` lifts the bar along with the text.
          // Bars are at least one pixel thick to stay visible.
          const float y0 = baseline - run.underline_offset - t;
          layout.decorations.push_back({x0, y0, x1, y0 + std::max(1.0f, run.underline_size), props.style});
        }
        if (!vertical && props.strikethrough) {
          const float y0 = baseline - run.strike_offset - t;
          layout.decorations.push_back({x0, y0, x1, y0 + std::max(1.0f, run.strike_size), props.style});
        }
      }

      // Vertical text: the halves of neighbouring CJK brackets and stops are squeezed out.
      if (vertical) {
        const size_t n = layout.clusters.size() - first_cluster_record;
        // Entry j holds how far cluster j moves back, the sum of what was taken out before it.
        std::vector<float> squeeze(n, 0.0f);  // S(j)
        const auto first_char = [&](uint64_t pos) {
          size_t i = pos;
          return pos < text.size() ? base::utf8_next(text, i) : char32_t(0);
        };
        const auto last_char = [&](uint64_t start, uint64_t end) {
          uint64_t p = end - 1;  // end > start
          while (p > start && (uint8_t(text[p]) & 0xC0) == 0x80) --p;
          return first_char(p);
        };
        for (size_t j = 0; j + 1 < n; ++j) {
          const LayoutCluster& a = layout.clusters[first_cluster_record + j];
          const LayoutCluster& b = layout.clusters[first_cluster_record + j + 1];
          float sq = 0;
          if (!a.rtl && !b.rtl && a.text_end > a.text_start && b.text_end > b.text_start) {
            const char32_t L = last_char(a.text_start, a.text_end), N = first_char(b.text_start);
            // A closing mark before another mark loses the empty half behind it, and an opening
            // mark after another loses the half in front. A closing and an opening mark, 20 pixels
            // each, end up 10 closer. A mark next to an ordinary character keeps its width.
            if (is_close_mark(L) && (is_close_mark(N) || is_open_mark(N)))
              sq = a.advance / 2;
            else if (is_open_mark(L) && is_open_mark(N))
              sq = b.advance / 2;
          }
          squeeze[j + 1] = squeeze[j] + (sq > 0 && std::isfinite(sq) ? sq : 0.0f);
        }
        if (n > 0 && squeeze[n - 1] > 0) {
          // The positions before the move, which are needed to find each glyph's cluster once the
          // clusters have shifted.
          std::vector<float> before;
          for (size_t k = first_cluster_record; k < layout.clusters.size(); ++k)
            before.push_back(layout.clusters[k].position);
          for (size_t k = 0; k < n; ++k) layout.clusters[first_cluster_record + k].position -= squeeze[k];
          for (size_t gi = first_glyph_record; gi < layout.glyphs.size(); ++gi) {
            // A glyph goes with the last cluster starting at or before it; the small tolerance
            // takes up rounding.
            size_t k = 0;
            for (size_t j = 0; j < n; ++j)
              if (before[j] <= layout.glyphs[gi].x + 0.001f) k = j;
            layout.glyphs[gi].x -= squeeze[k];
          }
          // Keeps the line's length true for the spreading and the line record below.
          R -= squeeze[n - 1];
        }
      }

      // The last line of JustifyAll paragraph text is spread over the width.
      if (box && last_line && ps.align == doc::TextAlign::JustifyAll) {
        // Uses the length after kerning and squeezing. With a width of 200, a length of 180 and 5
        // clusters the step is 5, so the last cluster moves by the whole 20.
        const float spare = width - (W + R);
        const size_t n = layout.clusters.size() - first_cluster_record;
        // A single cluster has no gap to widen, and the check also keeps the division below from
        // having a zero divisor.
        if (spare > 0 && n >= 2) {
          const float step = spare / float(n - 1);
          std::vector<float> before;
          for (size_t k = first_cluster_record; k < layout.clusters.size(); ++k)
            before.push_back(layout.clusters[k].position);
          for (size_t k = 0; k < n; ++k) layout.clusters[first_cluster_record + k].position += float(k) * step;
          for (size_t gi = first_glyph_record; gi < layout.glyphs.size(); ++gi) {
            size_t k = 0;
            for (size_t j = 0; j < n; ++j)
              if (before[j] <= layout.glyphs[gi].x + 0.001f) k = j;
            layout.glyphs[gi].x += float(k) * step;
          }
          R += spare;
        }
      }

      // Vertical text: the column is turned, upright glyphs hanging from its centre line.
      if (vertical) {
        // This has to come last, because the steps above treat x as the distance along the column.
        // `vglyphs` has one entry per glyph of the line in the same order, so the indices match.
        for (size_t k = 0; k < vglyphs.size(); ++k) {
          LayoutGlyph& g = layout.glyphs[first_glyph_record + k];
          const VerticalGlyph& vg = vglyphs[k];
          const float along = g.x;
          if (vg.upright) {
            // Centres the glyph on the column by its width: a baseline of -190 and an advance of
            // 20 give x 180.
            g.x = -baseline - 0.5f * vg.advance;
            g.y = along + vg.origin;
            g.orientation = 1;
          } else {
            // A quarter turn clockwise; `centre` brings the middle of the type onto the centre
            // line.
            g.x = -(g.y + vg.centre);
            g.y = along;
            g.orientation = 2;
          }
        }
      }

      const float line_start = O + offset;
      layout.lines.push_back({to_text(el.start), to_text(el.end), pi, baseline, line_start, line_start + W + R,
                              ascent, descent});
      prev_baseline = baseline;
      // Paragraph spacing counts for the first line after it and not for the rest.
      pending = 0;
      placed_any = true;
    }
    pending += scale * ps.space_after_pt;
  }
  return layout;
}

// Finished layouts kept in a LayoutContext, ordered by last use. Whole inputs are stored and not a
// hash, so two texts cannot be mistaken for each other.
struct LaidOutTexts {
  struct Entry {
    doc::TextContent inputs;  // what layout_text reads of the content; the rest left at its default
    // The float's bit pattern, so that even a NaN resolution matches itself.
    uint32_t resolution_bits = 0;
    uint64_t fonts_generation = 0;
    std::vector<std::string> fallbacks;
    std::shared_ptr<const TextLayout> layout;
  };
  std::vector<Entry> entries;  // the newest last
};

namespace {

// Must copy the same fields that `same_layout_inputs` compares. A field that layout comes to
// depend on has to be added to both, or a stale layout would be handed out after it changes.
// Others, such as the antialiasing, can change without a new layout.
doc::TextContent layout_inputs(const doc::TextContent& content) {
  doc::TextContent inputs;
  inputs.text = content.text;
  inputs.font_family = content.font_family;
  inputs.size_pt = content.size_pt;
  inputs.color = content.color;
  inputs.runs = content.runs;
  inputs.paragraphs = content.paragraphs;
  inputs.shape = content.shape;
  inputs.orientation = content.orientation;
  return inputs;
}

bool same_layout_inputs(const doc::TextContent& inputs, const doc::TextContent& content) {
  // Sizes are compared by their bits, so a NaN size still finds its entry and 0 differs from -0.
  return inputs.text == content.text && inputs.font_family == content.font_family &&
         std::bit_cast<uint32_t>(inputs.size_pt) == std::bit_cast<uint32_t>(content.size_pt) &&
         inputs.color == content.color && inputs.runs == content.runs && inputs.paragraphs == content.paragraphs &&
         inputs.shape == content.shape && inputs.orientation == content.orientation;
}

}  // namespace

SharedTextLayout shared_layout_text(LayoutContext& context, FontCollection& fonts, const doc::TextContent& content,
                                    float resolution) {
  if (!context.laid_out) context.laid_out = std::make_shared<LaidOutTexts>();
  auto& entries = context.laid_out->entries;
  const uint32_t resolution_bits = std::bit_cast<uint32_t>(resolution);
  const auto hit = std::find_if(entries.begin(), entries.end(), [&](const LaidOutTexts::Entry& e) {
    // The cheap comparisons come first; the text and its runs are compared when the rest agrees.
    return e.resolution_bits == resolution_bits && e.fonts_generation == fonts.generation &&
           e.fallbacks == fonts.fallback_families && same_layout_inputs(e.inputs, content);
  });
  if (hit != entries.end()) {
    // Moves the hit to the end as the one used last: A, B, C with a hit on A becomes B, C, A.
    // `hit` then points at another entry, so the result is read from the back.
    std::rotate(hit, hit + 1, entries.end());
    // The flag tells the caller whether the layout was newly made.
    return {entries.back().layout, false};
  }
  auto made = std::make_shared<const TextLayout>(layout_text(context, fonts, content, resolution));
  // The front holds the entry unused for longest. Callers that still hold its layout keep it alive
  // through their shared pointer.
  if (entries.size() >= kRememberedLayouts) entries.erase(entries.begin());
  // The generation is read after the layout has been made, and `made` is copied here because the
  // return below moves it.
  entries.push_back({layout_inputs(content), resolution_bits, fonts.generation, fonts.fallback_families, made});
  return {std::move(made), true};
}

}  // namespace qv::text
