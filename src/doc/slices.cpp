#include "doc/slices.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>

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
  auto covered = [&](int32_t x, int32_t y) {
    return std::any_of(occ.begin(), occ.end(), [&](const geom::Rect& r) { return r.contains(x, y); });
  };
  for (size_t row = 0; row + 1 < ys.size(); ++row) {
    const int32_t top = ys[row], bottom = ys[row + 1];
    std::optional<int32_t> run_start;
    auto close_run = [&](int32_t end) {
      const geom::Rect r{*run_start, top, end, bottom};
      auto it = std::find_if(result.begin(), result.end(),
                             [&](const geom::Rect& o) { return o.x0 == r.x0 && o.x1 == r.x1 && o.y1 == r.y0; });
      if (it != result.end())
        it->y1 = r.y1;
      else
        result.push_back(r);
      run_start.reset();
    };
    for (size_t col = 0; col + 1 < xs.size(); ++col) {
      const bool occupied_cell = covered(xs[col], top);
      if (!occupied_cell && !run_start) run_start = xs[col];
      if (occupied_cell && run_start) close_run(xs[col]);
    }
    if (run_start) close_run(xs.back());
  }
  return result;
}

std::vector<SliceLayoutEntry> slice_layout(const Document& doc) {
  const std::string base = slice_base_name(doc);
  // Canvas sides are used as signed 32-bit values.
  const int32_t w = static_cast<int32_t>(doc.width), h = static_cast<int32_t>(doc.height);
  const geom::Rect canvas{0, 0, w, h};
  std::vector<SliceLayoutEntry> entries;
  std::vector<geom::Rect> occupied;
  for (const Slice& s : doc.slices.list) {
    const geom::Rect c{std::max(s.rect.x0, 0), std::max(s.rect.y0, 0), std::min(s.rect.x1, w), std::min(s.rect.y1, h)};
    if (!(c.x0 < c.x1 && c.y0 < c.y1)) continue;
    SliceLayoutEntry e;
    e.stored_id = s.id;
    e.rect = c;
    entries.push_back(std::move(e));
    occupied.push_back(c);
  }
  for (const geom::Rect& r : auto_slice_rects(canvas, occupied)) {
    SliceLayoutEntry e;
    e.rect = r;
    entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const SliceLayoutEntry& a, const SliceLayoutEntry& b) {
    return a.rect.y0 != b.rect.y0 ? a.rect.y0 < b.rect.y0 : a.rect.x0 < b.rect.x0;
  });
  const bool single = entries.size() == 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    SliceLayoutEntry& e = entries[i];
    e.number = i + 1;
    const Slice* src = nullptr;
    if (e.stored_id) {
      for (const Slice& s : doc.slices.list)
        if (s.id == *e.stored_id) {
          src = &s;
          break;
        }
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
      char num[32];
      std::snprintf(num, sizeof num, "%02llu", static_cast<unsigned long long>(e.number));
      e.name = base + "_" + num;
    }
  }
  return entries;
}

}  // namespace qv::doc
