/*
 * Turns SVG text into tinted icons on screen and builds square buttons on them. An icon's text
 * comes from a table filled once, is parsed element by element into a path, stroked into coverage
 * bytes and uploaded as a white texture, cached by pixel size and name. Painting fetches that
 * texture and applies the colour, so one texture serves different tints. The buttons reserve and
 * register their box with ImGui first, then paint the icon over whatever fill and outline their
 * state calls for. Making a texture needs a current GL context, and releasing them empties the
 * shared cache.
 */
#include "ui/toolkit/icons.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>

#include "gpu/gl/texture.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icon_data.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "vector/coverage.hpp"
#include "vector/stroke.hpp"

namespace qv::ui {

namespace {

// Our own drawings, in the same stroke form, for the names the icon set does not have.
constexpr std::pair<std::string_view, std::string_view> kOwnIcons[] = {
    {"slice-knife",
     R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M3 21 14.5 9.5" /><path d="M14.5 9.5 19 5a2.12 2.12 0 0 1 3 3l-4.5 4.5z" /><path d="m7 17 2 2" /></svg>)"},
    {"eraser-background",
     R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="m7 21-4.3-4.3a1 1 0 0 1 0-1.4l9.6-9.6a1 1 0 0 1 1.4 0l5.6 5.6a1 1 0 0 1 0 1.4L11 21" /><path d="M22 21H7" /><rect x="15" y="2" width="7" height="5" rx="1" /></svg>)"},
    {"eraser-magic",
     R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="m7 21-4.3-4.3a1 1 0 0 1 0-1.4l9.6-9.6a1 1 0 0 1 1.4 0l5.6 5.6a1 1 0 0 1 0 1.4L11 21" /><path d="M22 21H7" /><path d="M19 2v4" /><path d="M17 4h4" /></svg>)"},
};

// `names` holds views of the keys of `svg`. A map's keys stay where they are when others are
// added, so the views hold as long as no entry is erased.
struct IconTable {
  std::map<std::string, std::string, std::less<>> svg;
  std::vector<std::string_view> names;
};

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// Filled by the first caller under call_once and only read afterwards, so the references and views
// handed out stay valid for as long as the program runs.
const IconTable& icon_table() {
  static IconTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    const auto add = [](std::string_view name, std::string_view text) {
      // White strokes 1.75 wide: the tint gives the colour when the icon is drawn.
      std::string s = replace_all(std::string(text), "currentColor", "#ffffff");
      table.svg[std::string(name)] = replace_all(std::move(s), "stroke-width=\"2\"", "stroke-width=\"1.75\"");
    };
    for (const auto& [name, text] : embedded_icon_sources()) add(name, text);
    // Added after the built-in set, so a drawing of ours replaces one of the same name.
    for (const auto& [name, text] : kOwnIcons) add(name, text);
    // Taken last, when no more entries come; walking the map gives the name order.
    for (const auto& [name, _] : table.svg) table.names.push_back(name);
  });
  return table;
}

// ---------------------------------------------------------------- the SVG subset of line icons

constexpr size_t kMaxIconPoints = 20000;

// A cursor over attribute text. Commas count as blanks, so "1,2" and "1 2" read alike; a failed
// read moves the cursor past blanks only.
struct Reader {
  std::string_view s;
  size_t i = 0;
  void skip() {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  bool at_number() {
    skip();
    return i < s.size() && (s[i] == '-' || s[i] == '+' || s[i] == '.' || (s[i] >= '0' && s[i] <= '9'));
  }
  // Reads the longest number at the cursor, so packed text splits by itself: "10-5" gives 10, then
  // -5. from_chars takes no leading plus, hence the skip, and it does accept "inf" and "nan",
  // which the finite test refuses.
  std::optional<double> number() {
    skip();
    double v = 0;
    const char* b = s.data() + i;
    const char* e = s.data() + s.size();
    if (b < e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    // Icon coordinates are small: anything far outside the view box is no icon.
    if (ec != std::errc() || !std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
    i = size_t(p - s.data());
    return v;
  }
  // Arc flags are single digits and may touch what follows ("a1 1 0 011 1").
  std::optional<bool> flag() {
    skip();
    if (i < s.size() && (s[i] == '0' || s[i] == '1')) return s[i++] == '1';
    return std::nullopt;
  }
};

// Gathers the subpaths of one drawing. `pen` is where the next segment starts and `start` where
// the current subpath began. `cur` points into `path.subpaths`, whose elements may move when it
// grows, so `move` sets it anew after each push; null means no subpath is open.
struct Builder {
  vector::Path path;
  size_t points = 0;
  vector::Subpath* cur = nullptr;
  vector::Point start{}, pen{};

  // Counts each knot added, merged ones included; the count runs over the whole drawing, not one
  // element.
  bool room() { return ++points <= kMaxIconPoints; }
  bool move(vector::Point p) {
    path.subpaths.push_back({});
    cur = &path.subpaths.back();
    cur->knots.push_back({p, p, p, false});
    start = pen = p;
    return room();
  }
  bool line(vector::Point p) { return cubic(pen, p, p); }
  // A segment is shared between two knots: c1 becomes the outgoing control of the knot before, c2
  // the incoming control of the new one. The new knot's own outgoing control stays on its anchor
  // until another segment follows. With no open subpath, one is opened at the pen.
  bool cubic(vector::Point c1, vector::Point c2, vector::Point p) {
    if (!cur && !move(pen)) return false;
    cur->knots.back().out_ctrl = c1;
    cur->knots.push_back({p, c2, p, false});
    pen = p;
    return room();
  }
  void close() {
    if (!cur) return;
    cur->closed = true;
    // A closing point on the start merges into it.
    if (cur->knots.size() > 1) {
      const vector::Knot& last = cur->knots.back();
      if (std::abs(last.anchor.x - start.x) < 1e-9 && std::abs(last.anchor.y - start.y) < 1e-9) {
        // The incoming control passes to the first knot before the duplicate goes, or a curved
        // last segment would lose its shape.
        cur->knots.front().in_ctrl = last.in_ctrl;
        cur->knots.pop_back();
      }
    }
    // After a close the pen is back at the subpath's start, so a relative command that follows
    // counts from there; without a move, drawing on opens a new subpath.
    pen = start;
    cur = nullptr;
  }
  // An elliptical arc as cubic pieces of at most a quarter turn each.
  bool arc(double rx, double ry, double rot_deg, bool large, bool sweep, vector::Point p) {
    const vector::Point p0 = pen;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // With a zero radius, or both ends on the same point, there is no ellipse to find, and the
    // divisions below would fail.
    if (rx < 1e-12 || ry < 1e-12 || (p0.x == p.x && p0.y == p.y)) return line(p);
    const double phi = rot_deg * std::numbers::pi / 180.0, c = std::cos(phi), s = std::sin(phi);
    const double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
    const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // The radii are too small to reach both ends, so they grow until they just do. From (0, 0) to
    // (4, 0) with radius 1, lambda is 4, both radii become 2 and the centre falls on (2, 0).
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can bring the numerator just under zero when the radii only just reach, so it is
    // held at zero before the root.
    double k = std::sqrt(std::max(0.0, num / den));
    // Two ellipses of these radii pass through both ends; the sign picks the centre that matches
    // the two flags.
    if (large == sweep) k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const double cx = c * cx1 - s * cy1 + (p0.x + p.x) / 2, cy = s * cx1 + c * cy1 + (p0.y + p.y) / 2;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry)) return line(p);
    const auto angle = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle comes out between minus and plus half a turn, so a whole turn is added or taken to
    // run the way `sweep` asks: -90 degrees with `sweep` set becomes 270.
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    // The small subtraction keeps rounding from adding a piece: a half turn computed a hair too
    // long still gives two, not three.
    const int pieces = std::max(1, int(std::ceil(std::abs(dt) / (std::numbers::pi / 2) - 1e-9)));
    // The control length that makes a cubic follow a circular arc, as a share of the radius: about
    // 0.5523 for a quarter turn. It takes the sign of `step`, so the controls also point the right
    // way on a backward arc.
    const double step = dt / pieces, h = 4.0 / 3.0 * std::tan(step / 4);
    const auto at = [&](double t) {
      return vector::Point{cx + rx * std::cos(t) * c - ry * std::sin(t) * s, cy + rx * std::cos(t) * s + ry * std::sin(t) * c};
    };
    const auto d = [&](double t) {
      return vector::Point{-rx * std::sin(t) * c - ry * std::cos(t) * s, -rx * std::sin(t) * s + ry * std::cos(t) * c};
    };
    double t = t1;
    for (int n = 0; n < pieces; ++n) {
      const vector::Point a = at(t), b = at(t + step), da = d(t), db = d(t + step);
      // The last piece ends on the given point itself, not the computed one, so rounding doesn't
      // shift the pen and a closing arc meets its start.
      const vector::Point end = n + 1 == pieces ? p : b;
      if (!cubic({a.x + h * da.x, a.y + h * da.y}, {b.x - h * db.x, b.y - h * db.y}, end)) return false;
      t += step;
    }
    return true;
  }
};

// Reads commands until the text ends. A letter sets the command; numbers without a new letter
// repeat the last one, so "L1 1 2 2" is two lines. Each pass consumes input or returns false, and
// on false the builder keeps what was drawn before the error.
bool parse_path_data(std::string_view d, Builder& b) {
  Reader r{d};
  char cmd = 0;
  vector::Point last_ctrl{};
  char last_cmd = 0;
  while (true) {
    r.skip();
    if (r.i >= d.size()) return true;
    const char ch = d[r.i];
    if (std::isalpha(static_cast<unsigned char>(ch))) {
      cmd = ch;
      ++r.i;
    } else if (!cmd || cmd == 'z' || cmd == 'Z') {
      // Numbers before any command, or straight after a close, belong to nothing.
      return false;
    } else if (cmd == 'm') {
      cmd = 'l';  // coordinates after a move are lines
    } else if (cmd == 'M') {
      cmd = 'L';
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    // Fixed once per command, so every point of a relative curve counts from where that curve
    // began, not from the point read before it.
    const vector::Point o = rel ? b.pen : vector::Point{0, 0};
    const auto pt = [&]() -> std::optional<vector::Point> {
      auto x = r.number();
      if (!x) return std::nullopt;
      auto y = r.number();
      if (!y) return std::nullopt;
      return vector::Point{o.x + *x, o.y + *y};
    };
    const char up = char(std::toupper(static_cast<unsigned char>(cmd)));
    // The reflected control point of a smooth curve, or the pen when the last command was no curve.
    const auto reflected = [&](bool cubic_family) {
      const bool follows = cubic_family ? (last_cmd == 'C' || last_cmd == 'S') : (last_cmd == 'Q' || last_cmd == 'T');
      return follows ? vector::Point{2 * b.pen.x - last_ctrl.x, 2 * b.pen.y - last_ctrl.y} : b.pen;
    };
    bool ok = true;
    switch (up) {
      case 'Z': b.close(); last_cmd = 'Z'; continue;
      case 'M': { auto p = pt(); ok = p && b.move(*p); break; }
      case 'L': { auto p = pt(); ok = p && b.line(*p); break; }
      case 'H': { auto x = r.number(); ok = x && b.line({(rel ? b.pen.x : 0) + *x, b.pen.y}); break; }
      case 'V': { auto y = r.number(); ok = y && b.line({b.pen.x, (rel ? b.pen.y : 0) + *y}); break; }
      case 'C': {
        // Initialisers in one declaration run from left to right, which keeps the reads in the
        // order of the text.
        auto c1 = pt(), c2 = pt(), p = pt();
        ok = c1 && c2 && p && b.cubic(*c1, *c2, *p);
        if (ok) last_ctrl = *c2;
        break;
      }
      case 'S': {
        const vector::Point c1 = reflected(true);
        auto c2 = pt(), p = pt();
        ok = c2 && p && b.cubic(c1, *c2, *p);
        if (ok) last_ctrl = *c2;
        break;
      }
      case 'Q': case 'T': {
        const vector::Point p0 = b.pen;
        // A quadratic curve is raised to a cubic whose controls lie two thirds of the way from
        // each end to q: ends (0, 0) and (6, 0) with q (3, 3) give (2, 2) and (4, 2). The
        // quadratic control itself is kept as last_ctrl, since a following T reflects that one.
        std::optional<vector::Point> q = up == 'Q' ? pt() : std::optional(reflected(false));
        auto p = q ? pt() : std::nullopt;
        ok = q && p &&
             b.cubic({p0.x + 2.0 / 3 * (q->x - p0.x), p0.y + 2.0 / 3 * (q->y - p0.y)},
                     {p->x + 2.0 / 3 * (q->x - p->x), p->y + 2.0 / 3 * (q->y - p->y)}, *p);
        if (ok) last_ctrl = *q;
        break;
      }
      case 'A': {
        // A number that fails leaves the cursor on the same text, so the reads after it fail too.
        // Testing `rot`, then each flag, then `p` therefore covers all the values, and the radii
        // can be dereferenced once `p` is there.
        auto rx = r.number(), ry = r.number(), rot = r.number();
        auto large = rot ? r.flag() : std::nullopt;
        auto sweep = large ? r.flag() : std::nullopt;
        auto p = sweep ? pt() : std::nullopt;
        ok = p && b.arc(*rx, *ry, *rot, *large, *sweep, *p);
        break;
      }
      default: return false;
    }
    if (!ok) return false;
    last_cmd = up;
  }
}

// The value of attribute `name` in one element's text, or nothing.
std::optional<std::string_view> attribute(std::string_view element, std::string_view name) {
  for (size_t at = element.find(name); at != std::string_view::npos; at = element.find(name, at + 1)) {
    // A name counts only after a blank and right before an equals sign and a double quote. So
    // "width" does not match inside "stroke-width", nor "r" at the start of "rx".
    const bool starts = at > 0 && (element[at - 1] == ' ' || element[at - 1] == '\n' || element[at - 1] == '\t');
    size_t q = at + name.size();
    if (!starts || q + 1 >= element.size() || element[q] != '=' || element[q + 1] != '"') continue;
    const size_t end = element.find('"', q + 2);
    if (end == std::string_view::npos) return std::nullopt;
    return element.substr(q + 2, end - q - 2);
  }
  return std::nullopt;
}

// A missing attribute gives the fallback, but one that is present must be a number to its end:
// "2px" gives nothing, and the caller can tell that from a default.
std::optional<double> number_attribute(std::string_view element, std::string_view name, double fallback) {
  auto v = attribute(element, name);
  if (!v) return fallback;
  Reader r{*v};
  auto n = r.number();
  r.skip();
  if (!n || r.i != v->size()) return std::nullopt;
  return n;
}

// One arc cannot turn all the way round, as its ends would coincide, so two half turns are drawn.
// Each gives two cubics; the last knot lands on the first and merges into it, leaving four. A
// radius of zero or less draws nothing and is no error.
bool add_ellipse(Builder& b, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return true;
  return b.move({cx + rx, cy}) && b.arc(rx, ry, 0, false, true, {cx - rx, cy}) &&
         b.arc(rx, ry, 0, false, true, {cx + rx, cy}) && (b.close(), true);
}

bool add_element(std::string_view tag, std::string_view el, Builder& b) {
  const auto num = [&](std::string_view n, double fallback = 0) { return number_attribute(el, n, fallback); };
  if (tag == "path") {
    auto d = attribute(el, "d");
    // Every path starts from the view box's origin: a first relative move ("m6 6") is taken from there,
    // not from where the previous element ended.
    b.pen = b.start = {};
    // Without this a path beginning with a drawing command would carry on the subpath the previous
    // element left open.
    b.cur = nullptr;
    return d && parse_path_data(*d, b);
  }
  if (tag == "circle") {
    auto cx = num("cx"), cy = num("cy"), r = num("r");
    return cx && cy && r && add_ellipse(b, *cx, *cy, *r, *r);
  }
  if (tag == "ellipse") {
    auto cx = num("cx"), cy = num("cy"), rx = num("rx"), ry = num("ry");
    return cx && cy && rx && ry && add_ellipse(b, *cx, *cy, *rx, *ry);
  }
  if (tag == "line") {
    auto x1 = num("x1"), y1 = num("y1"), x2 = num("x2"), y2 = num("y2");
    return x1 && y1 && x2 && y2 && b.move({*x1, *y1}) && b.line({*x2, *y2});
  }
  if (tag == "rect") {
    auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
    if (!x || !y || !w || !h) return false;
    auto rx = num("rx", -1), ry = num("ry", -1);
    if (!rx || !ry) return false;
    // -1 stands for a missing radius, which takes the other's value, or 0 when both are missing.
    // Each is then held to half its side: rx 10 alone on a 7 by 5 rectangle gives 3.5 across and
    // 2.5 down.
    double a = *rx < 0 ? (*ry < 0 ? 0 : *ry) : *rx, c = *ry < 0 ? a : *ry;
    a = std::min(a, *w / 2);
    c = std::min(c, *h / 2);
    if (*w <= 0 || *h <= 0) return true;
    const double x0 = *x, y0 = *y, x1 = *x + *w, y1 = *y + *h;
    if (a <= 0 || c <= 0) {
      bool ok = b.move({x0, y0}) && b.line({x1, y0}) && b.line({x1, y1}) && b.line({x0, y1});
      b.close();
      return ok;
    }
    // Runs clockwise on screen from the end of the top left corner, and the last arc returns to
    // that point, so closing merges the two.
    bool ok = b.move({x0 + a, y0}) && b.line({x1 - a, y0}) && b.arc(a, c, 0, false, true, {x1, y0 + c}) &&
              b.line({x1, y1 - c}) && b.arc(a, c, 0, false, true, {x1 - a, y1}) && b.line({x0 + a, y1}) &&
              b.arc(a, c, 0, false, true, {x0, y1 - c}) && b.line({x0, y0 + c}) &&
              b.arc(a, c, 0, false, true, {x0 + a, y0});
    b.close();
    return ok;
  }
  if (tag == "polyline" || tag == "polygon") {
    auto pts = attribute(el, "points");
    if (!pts) return false;
    Reader r{*pts};
    bool first = true;
    while (r.at_number()) {
      auto x = r.number();
      auto y = x ? r.number() : std::nullopt;
      // An x without its y refuses the whole element.
      if (!y) return false;
      if (!(first ? b.move({*x, *y}) : b.line({*x, *y}))) return false;
      first = false;
    }
    r.skip();
    // Text left over after the last pair is an error, not ignored.
    if (r.i != pts->size()) return false;
    if (tag == "polygon") b.close();
    return true;
  }
  return true;  // other elements draw nothing here
}

}  // namespace

std::span<const std::string_view> icon_names() { return icon_table().names; }

bool icon_exists(std::string_view name) { return icon_table().svg.contains(name); }

IconImage icon_image(std::string_view name, float size, Rgba8 tint) {
  const IconTable& t = icon_table();
  IconImage image{"bytes://icons/" + std::string(name) + ".svg", {}, size, tint};
  auto it = t.svg.find(name);
  // The address keeps the name that was asked for even when the square's drawing stands in. The
  // SVG text is a view into the table, not a copy.
  if (it == t.svg.end()) it = t.svg.find("square");
  if (it != t.svg.end()) image.svg = it->second;
  return image;
}

// Walks the tags in order and hands each to add_element with one builder, so all elements end up
// in one path. Nesting is not followed: a group's children are read as if they stood alone, and
// its attributes have no effect.
base::expected<vector::Path, std::string> parse_icon_svg(std::string_view svg) {
  Builder b;
  size_t at = 0;
  while ((at = svg.find('<', at)) != std::string_view::npos) {
    const size_t end = svg.find('>', at);
    if (end == std::string_view::npos) return base::unexpected(std::string("an element is not closed"));
    const std::string_view el = svg.substr(at + 1, end - at - 1);
    at = end + 1;
    if (el.empty() || el[0] == '/' || el[0] == '!' || el[0] == '?') continue;
    // The slash ends the name too, so a self-closing tag without a blank before it is still
    // recognised.
    const size_t name_end = el.find_first_of(" \n\t/");
    const std::string_view tag = el.substr(0, name_end);
    if (!add_element(tag, el, b)) return base::unexpected("the " + std::string(tag) + " element does not read");
    if (b.points > kMaxIconPoints) return base::unexpected(std::string("the drawing is too large for an icon"));
  }
  return std::move(b.path);
}

// The path is scaled from 24 units to `px` before stroking, so the result is drawn at its final
// size instead of being resampled. One byte per pixel comes back, row after row, px × px in all.
base::expected<std::vector<uint8_t>, std::string> render_icon_alpha(std::string_view svg, uint32_t px) {
  if (px == 0 || px > 1024) return base::unexpected(std::string("icons are drawn at 1 to 1024 pixels"));
  auto path = parse_icon_svg(svg);
  if (!path) return base::unexpected(std::move(path.error()));
  const double scale = px / 24.0;
  for (vector::Subpath& sp : path->subpaths)
    for (vector::Knot& k : sp.knots)
      for (vector::Point* p : {&k.anchor, &k.in_ctrl, &k.out_ctrl}) *p = {p->x * scale, p->y * scale};
  double width = 2;
  // Only the text up to the first ">" is searched, so a stroke width on a child element is not
  // used. One that is unreadable or not between 0 and 24 leaves 2. At 48 pixels, 1.75 becomes 3.5.
  if (auto w = number_attribute(svg.substr(0, svg.find('>')), "stroke-width", 2); w && *w > 0 && *w < 24) width = *w;
  vector::StrokeParams stroke;
  stroke.width = width * scale;
  stroke.cap = vector::LineCap::Round;
  stroke.join = vector::LineJoin::Round;
  stroke.miter_limit = 4;
  const vector::FlattenedPath outline = vector::stroke_outline(*path, stroke, 0.05);
  std::vector<uint8_t> alpha(size_t{px} * px);
  vector::flattened_coverage_a8_into(outline, vector::Rect{0, 0, int32_t(px), int32_t(px)}, alpha);
  return alpha;
}

// Whole points keep the icon's edges even: a 20-point button gives 10.4, so 10.
float icon_side(float size) { return std::round(size * 0.52f); }

// Selection is tested before hovering, so a selected button looks the same under the pointer. The
// fill and outline colours mean something only when their flag is set.
IconButtonLook icon_button_look(const ThemePalette& p, bool toggle, bool selected, bool hovered) {
  IconButtonLook look;
  if (selected) {
    look.fill = look.outline = true;
    look.fill_colour = toggle ? p.accent_wash : p.handle_fill;
    look.outline_colour = toggle ? p.accent_soft : p.border;
    look.tint = toggle ? p.accent_text : p.text;
  } else if (hovered) {
    look.fill = true;
    look.fill_colour = p.hover_fill;
    look.tint = p.text;
  } else {
    look.tint = toggle ? p.text_muted : p.text_faint;
  }
  return look;
}

namespace {

// Icon textures by name and pixel size, white with straight alpha, made on first use in the window's
// context and kept while that window lives.
// By pixel size, then by name looked up as the caller's text: an icon drawn again makes no strings.
using IconTextures = std::map<uint32_t, std::map<std::string, gpu::gl::TextureHandle, std::less<>>>;
IconTextures& icon_textures() {
  static IconTextures cache;
  return cache;
}

// A drawing that fails is cached as an empty handle, so it is not parsed again on each frame. A
// missing context returns before anything is stored under the name, so a later call with a context
// can still make the texture.
const gpu::gl::Texture* icon_texture(std::string_view name, uint32_t px) {
  auto& cache = icon_textures()[px];
  if (auto it = cache.find(name); it != cache.end()) return it->second.get();
  // Textures need the window's context; without one (a headless frame) nothing is drawn.
  if (!SDL_GL_GetCurrentContext()) return nullptr;
  const IconImage image = icon_image(name, float(px), {});
  gpu::gl::TextureHandle handle;
  if (auto alpha = render_icon_alpha(image.svg, px)) {
    std::vector<uint8_t> rgba(alpha->size() * 4, 255);
    for (size_t i = 0; i < alpha->size(); ++i) rgba[i * 4 + 3] = (*alpha)[i];
    handle = gpu::gl::upload_rgba8(px, px, rgba, image.source);
  }
  return cache.emplace(std::string(name), std::move(handle)).first->second.get();
}

}  // namespace

void release_icon_textures() {
  icon_textures().clear();
}

void paint_icon(std::string_view name, float x, float y, float side, Rgba8 tint) {
  // The texture is made in framebuffer pixels while the icon is placed in points: a side of 10 at
  // scale 1.5 asks for 15 pixels. A scale not yet set counts as 1.
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  if (const gpu::gl::Texture* tex = icon_texture(name, uint32_t(std::max(1.0f, side * scale))))
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex->id())), ImVec2(x, y),
                                         ImVec2(x + side, y + side), ImVec2(0, 0), ImVec2(1, 1), toolkit_colour(tint));
}

namespace {

Response square_icon_button(std::string_view name, float size, bool selected, std::string_view tooltip, bool toggle) {
  Response r;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The id comes from the icon's name within the window's id stack, so two buttons with the same
  // icon in one window need different id scopes around them.
  const ImGuiID id = window->GetID(name.data(), name.data() + name.size());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect box(pos, ImVec2(pos.x + size, pos.y + size));
  ImGui::ItemSize(box);
  // The space is already taken by ItemSize, so a button scrolled out of view still holds its
  // place; it only skips input and drawing.
  if (!ImGui::ItemAdd(box, id)) return r;
  bool hovered = false, held = false;
  r.clicked = ImGui::ButtonBehavior(box, id, &hovered, &held);
  // Return presses the ringed button, a toggle's look or not, wherever the walk hands it on: only a
  // modal window's walk does (its footer's new, up, down and delete would otherwise leave the Return to
  // the window's OK); the tool strip, the options bar and the panels keep it theirs.
  if (ringed_button_takes_enter(id)) r.clicked = true;
  r.hovered = hovered;
  r.pressed = held;
  r.id = id;
  r.rect = {box.Min.x, box.Min.y, box.Max.x, box.Max.y};
  const ThemePalette& p = theme_palette();
  IconButtonLook look = icon_button_look(p, toggle, selected, hovered);
  // The draw list ignores the style's alpha, which a disabled scope lowers: dim the colours ourselves so
  // a button that cannot act also looks it.
  if (const float alpha = ImGui::GetStyle().Alpha; alpha < 1.0f) {
    look.fill_colour = scale_color(look.fill_colour, alpha);
    look.outline_colour = scale_color(look.outline_colour, alpha);
    look.tint = scale_color(look.tint, alpha);
  }
  ImDrawList* dl = window->DrawList;
  const float radius = std::max(0.0f, std::round(p.corner_radius));
  if (look.fill) dl->AddRectFilled(box.Min, box.Max, toolkit_colour(look.fill_colour), radius);
  if (look.outline) dl->AddRect(box.Min, box.Max, toolkit_colour(look.outline_colour), radius, 0, 1.0f);
  const float side = icon_side(size);
  // Rounded to whole points, so centring does not blur the icon: size 20 with side 10 starts 5
  // points in.
  const ImVec2 a(std::round(pos.x + (size - side) / 2), std::round(pos.y + (size - side) / 2));
  paint_icon(name, a.x, a.y, side, look.tint);
  // The text goes through "%s" so that a percent sign in a translation is not read as a format.
  if (hovered && (!toggle || !tooltip.empty())) ImGui::SetTooltip("%s", std::string(i18n::tr(tooltip)).c_str());
  return r;
}

}  // namespace

Response icon_button(std::string_view name, float size, bool selected, std::string_view tooltip) {
  return square_icon_button(name, size, selected, tooltip, false);
}

Response icon_toggle_button(std::string_view name, float size, bool selected, std::string_view tooltip) {
  return square_icon_button(name, size, selected, tooltip, true);
}

namespace {

// The faint icon that takes no click; `tooltip_text` is asked only while the pointer is over it.
template <typename Text>
Response greyed_icon_button(std::string_view name, float size, const Text& tooltip_text) {
  // Registers the item for its place and hover but never runs ButtonBehavior, so it cannot be
  // pressed. `enabled` is cleared before the early return, so a clipped button reports it as well.
  Response r;
  r.enabled = false;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(name.data(), name.data() + name.size());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect box(pos, ImVec2(pos.x + size, pos.y + size));
  ImGui::ItemSize(box);
  if (!ImGui::ItemAdd(box, id)) return r;
  r.id = id;
  r.rect = {box.Min.x, box.Min.y, box.Max.x, box.Max.y};
  // Without this flag a button inside a disabled scope would not count as hovered, and its tooltip
  // would not show.
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const float side = icon_side(size);
  paint_icon(name, std::round(pos.x + (size - side) / 2), std::round(pos.y + (size - side) / 2), side,
             scale_color(theme_palette().text_faint, 0.6f));
  if (r.hovered) ImGui::SetTooltip("%s", std::string(tooltip_text()).c_str());
  return r;
}

}  // namespace

Response unavailable_icon_button(std::string_view name, float size, std::string_view tooltip, std::string_view reason) {
  return greyed_icon_button(name, size, [&] {
    std::string text(i18n::tr(tooltip));
    if (!reason.empty()) text.append("\n").append(reason);
    return text;
  });
}

Response unavailable_icon_button(std::string_view name, float size, const std::function<std::string()>& tooltip_text) {
  // Calling an empty std::function throws, so one without a target gives empty text instead.
  return greyed_icon_button(name, size, [&] { return tooltip_text ? tooltip_text() : std::string(); });
}

void panel_close_button(bool& close) {
  if (icon_toggle_button("x", 20, false, "Close").clicked) close = true;
  // A control client finds the cross by its window: "qv-close.{id}", the id being the window name's part
  // after "###" (the whole name without one).
  const std::string_view name = ImGui::GetCurrentWindow()->Name;
  const size_t hashes = name.find("###");
  // With the window name "Layers###panel" the id noted is "qv-close.panel", which stays the same
  // when the visible title is translated.
  thread_local std::string id;
  note_last_item_rect(join_id(id, {"qv-close.", hashes == std::string_view::npos ? name : name.substr(hashes + 3)}));
}

bool panel_header(std::string_view title) {
  const ThemePalette& p = theme_palette();
  constexpr float kClose = 20, kTitle = 12;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  // A title wider than the room left of the cross is cut with an ellipsis: it never widens the window
  // nor runs under the cross.
  const ElidedLabel label = elided_label_galley(title, InterfaceFont::SemiBold, kTitle, p.text, right - kClose - 6 - start.x);
  paint_elided_label(label, start.x, start.y + (kClose - label.height) * 0.5f);
  // In a window narrower than the cross, it starts at the left edge rather than before it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(right - kClose, start.x), start.y));
  bool close = false;
  panel_close_button(close);
  // The row's height is fixed by the cross, so the cursor is set below it by hand; the title is
  // painted at a given position and the layout is not left to follow it.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kClose + ImGui::GetStyle().ItemSpacing.y));
  separator_line();
  ImGui::Dummy(ImVec2(0, 4));
  return close;
}

}  // namespace qv::ui
