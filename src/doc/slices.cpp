#include "doc/slices.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"

namespace qv::doc {

namespace {

// Unicode letters and numbers. The C library's UTF-8 locale carries the Unicode classes; where it is
// missing only ASCII letters and digits count.
bool is_unicode_alnum(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (cp == 0xFFFD) return false;
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!loc) return false;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

}  // namespace

std::string slice_file_stem(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each character, and each maximal ill-formed byte sequence (read as U+FFFD), gives one output
  // character.
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = base::utf8_next(text, i);
    if (cp == '-' || is_unicode_alnum(cp))
      out.append(text, start, i - start);
    else
      out.push_back('_');
  }
  return out;
}

std::string slice_base_name(const Document& doc) {
  const std::string& name = doc.name;
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (stem.empty()) return "Untitled";
  return slice_file_stem(stem);
}

std::vector<geom::Rect> auto_slice_rects(const geom::Rect& canvas, const std::vector<geom::Rect>& occupied) {
  std::vector<geom::Rect> result;
  if (canvas.x0 >= canvas.x1 || canvas.y0 >= canvas.y1) return result;
  std::vector<int32_t> xs{canvas.x0, canvas.x1}, ys{canvas.y0, canvas.y1};
  std::vector<geom::Rect> occ;
  for (const auto& r : occupied) {
    const geom::Rect c = geom::rect_intersect(r, canvas);
    if (c.x0 < c.x1 && c.y0 < c.y1) {
      occ.push_back(c);
      xs.push_back(c.x0);
      xs.push_back(c.x1);
      ys.push_back(c.y0);
      ys.push_back(c.y1);
    }
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  const auto index = [](const std::vector<int32_t>& v, int32_t value) {
    return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), value) - v.begin());
  };
  // Every edge is a grid line, so a cell is covered exactly when it lies in a rectangle's span of grid
  // cells. The rows are swept with a count of covering rectangles per column, kept up to date as
  // rectangles start and end, so a document of many slices costs the grid and their spans, not their
  // product.
  struct Span {
    size_t col0, col1;
  };
  std::vector<std::vector<Span>> starts(ys.size()), ends(ys.size());
  for (const geom::Rect& r : occ) {
    const Span span{index(xs, r.x0), index(xs, r.x1)};
    starts[index(ys, r.y0)].push_back(span);
    ends[index(ys, r.y1)].push_back(span);
  }
  std::vector<uint32_t> cover(xs.size(), 0);
  // The automatic rectangles that reach down to the current row's top, by their sides: a run with the
  // same sides in this row extends that rectangle instead of starting one.
  std::map<std::pair<int32_t, int32_t>, size_t> open, next_open;
  for (size_t row = 0; row + 1 < ys.size(); ++row) {
    for (const Span& s : ends[row])
      for (size_t c = s.col0; c < s.col1; ++c) --cover[c];
    for (const Span& s : starts[row])
      for (size_t c = s.col0; c < s.col1; ++c) ++cover[c];
    const int32_t top = ys[row], bottom = ys[row + 1];
    std::optional<int32_t> run_start;
    next_open.clear();
    auto close_run = [&](int32_t end) {
      const std::pair<int32_t, int32_t> sides{*run_start, end};
      size_t at;
      if (auto it = open.find(sides); it != open.end()) {
        at = it->second;
        result[at].y1 = bottom;
      } else {
        at = result.size();
        result.push_back(geom::Rect{*run_start, top, end, bottom});
      }
      next_open.emplace(sides, at);
      run_start.reset();
    };
    for (size_t col = 0; col + 1 < xs.size(); ++col) {
      const bool occupied_cell = cover[col] > 0;
      if (!occupied_cell && !run_start) run_start = xs[col];
      if (occupied_cell && run_start) close_run(xs[col]);
    }
    if (run_start) close_run(xs.back());
    open.swap(next_open);
  }
  return result;
}

std::vector<SliceLayoutEntry> slice_layout(const Document& doc) {
  const std::string base = slice_base_name(doc);
  // Canvas sides are used as signed 32-bit values.
  const int32_t w = static_cast<int32_t>(doc.width), h = static_cast<int32_t>(doc.height);
  const geom::Rect canvas{0, 0, w, h};
  // The stored slices that show, clipped, then the automatic ones, each by its place in that sequence.
  // Reading order sorts small keys rather than the entries: moving 5,000 entries with their names through
  // a stable merge sort was a fifth of the table's time. The sequence index breaks ties as the stable
  // sort kept them.
  std::vector<geom::Rect> occupied;
  std::vector<const Slice*> shown;
  for (const Slice& s : doc.slices.list) {
    const geom::Rect c{std::max(s.rect.x0, 0), std::max(s.rect.y0, 0), std::min(s.rect.x1, w), std::min(s.rect.y1, h)};
    if (!(c.x0 < c.x1 && c.y0 < c.y1)) continue;
    occupied.push_back(c);
    shown.push_back(&s);
  }
  const size_t stored = occupied.size();
  std::vector<geom::Rect> rects = std::move(occupied);
  {
    const std::vector<geom::Rect> autos = auto_slice_rects(canvas, rects);
    rects.insert(rects.end(), autos.begin(), autos.end());
  }
  struct Key {
    int32_t y0, x0;
    uint32_t index;
  };
  std::vector<Key> order(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) order[i] = {rects[i].y0, rects[i].x0, static_cast<uint32_t>(i)};
  const auto before = [](const Key& a, const Key& b) {
    return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 != b.x0 ? a.x0 < b.x0 : a.index < b.index;
  };
  // Each part sorted alone, then merged: stored slices in reading order followed by automatic ones in
  // theirs drove one sort of the whole into its heap-sort fallback.
  const auto middle = order.begin() + static_cast<std::ptrdiff_t>(stored);
  std::sort(order.begin(), middle, before);
  std::sort(middle, order.end(), before);
  std::inplace_merge(order.begin(), middle, order.end(), before);
  const bool single = rects.size() == 1;
  // The first stored slice of each id, as a search from the front of the list finds it.
  std::unordered_map<uint32_t, const Slice*> first_with_id;
  first_with_id.reserve(doc.slices.list.size());
  for (const Slice& s : doc.slices.list) first_with_id.emplace(s.id, &s);
  std::vector<SliceLayoutEntry> entries(rects.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SliceLayoutEntry& e = entries[i];
    const size_t from = order[i].index;
    e.rect = rects[from];
    e.number = i + 1;
    const Slice* src = nullptr;
    if (from < stored) {
      e.stored_id = shown[from]->id;
      if (auto it = first_with_id.find(*e.stored_id); it != first_with_id.end()) src = it->second;
    }
    if (src) {
      e.origin = src->origin;
      e.kind = src->kind;
    }
    if (src && !src->name.empty()) {
      e.name = src->name;
    } else if (single) {
      e.name = base;
    } else {
      // The number with at least two digits, as "%02llu" writes it, without the formatted-output call
      // that took a sixth of the table's time.
      char num[24];
      const auto [end, ec] = std::to_chars(num, num + sizeof num, e.number);
      const size_t digits = static_cast<size_t>(end - num);
      e.name.reserve(base.size() + 3 + digits);
      e.name.append(base).push_back('_');
      if (digits < 2) e.name.push_back('0');
      e.name.append(num, digits);
    }
  }
  return entries;
}

}  // namespace qv::doc
