// The preset path language: tokens, the command machine, circles, stars and fitting.
#include "presets/preset_path.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <numbers>
#include <optional>
#include <vector>

#include "base/text.hpp"

namespace qv::presets {

using vector::Knot;
using vector::Path;
using vector::Point;
using vector::Subpath;
using vector::SubpathOp;

namespace {

// Commas are spaces and "!" stands alone, then the text splits at any Unicode white space.
std::vector<std::string> preset_path_tokens(std::string_view text) {
  // Letters and digits are not parted: "M0" stays one token, which run() refuses as an unknown
  // command, while "M 50,0!O" becomes M, 50, 0, ! and O.
  std::string spaced;
  spaced.reserve(text.size());
  for (char c : text) {
    if (c == ',')
      spaced += ' ';
    else if (c == '!')
      spaced += " ! ";
    else
      spaced += c;
  }
  std::vector<std::string> tokens;
  std::string_view rest = spaced;
  std::string current;
  while (!rest.empty()) {
    if (const size_t space = base::space_at_front(rest); space > 0) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string holds an unspecified value, so it is cleared before the next token
      // grows in it. In a run of spaces it stays empty and no empty token is pushed.
      current.clear();
      rest.remove_prefix(space);
      continue;
    }
    current += rest.front();
    rest.remove_prefix(1);
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool ascii_iequal_word(std::string_view s, std::string_view word) {
  return base::ascii_iequal(s, word);
}

// Decimal only: sign, digits with an optional fraction (".5" and "5." count), optional exponent; and
// the words inf, infinity and nan in any case, which are numbers the parser then refuses.
bool is_number_token(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (ascii_iequal_word(body, "inf") || ascii_iequal_word(body, "infinity") || ascii_iequal_word(body, "nan"))
    return true;
  size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // A lone sign or point, such as "-" or ".", gets here without a digit.
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  // Leftover text refuses the token: "0x10" stops at the x after one digit, though strtod_l would
  // read it as hexadecimal.
  return i == body.size();
}

// The value of a token is_number_token accepted, whatever the process locale says about the decimal
// point; none when it is not finite (the words, and exponents past the double range).
std::optional<double> finite_value(const std::string& token) {
  // Made on the first call and kept for the life of the process. Under a locale with a decimal
  // comma, plain strtod would stop at the point and read "0.5" as 0.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  const double v = strtod_l(token.c_str(), nullptr, c_locale);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// One pass over the tokens, for one run() per object, since run() moves done_ out. A command
// method takes its own operands and returns the problem's text or none; finish() carries the open
// subpath from current_ to done_.
class PathParser {
 public:
  explicit PathParser(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

  base::expected<Path, std::string> run() {
    while (pos_ < tokens_.size()) {
      const std::string& t = tokens_[pos_++];
      if (t.size() != 1) return fail("unknown command `" + t + "`");
      std::optional<std::string> problem;
      switch (t[0]) {
        case 'M': problem = move_to(); break;
        case 'L': problem = line_to(); break;
        case 'C': problem = curve_to(); break;
        case 'Q': problem = quad_to(); break;
        case 'O': problem = circle(); break;
        case 'Z': finish(); break;
        // The flag waits for the next M or O, so a second "!" before it changes nothing, and an L
        // or Z in between leaves it set.
        case '!': subtract_pending_ = true; break;
        // Surplus operands end here as well: M takes one pair, so "M 1 2 3 4" fails with "unknown
        // command `3`".
        default: return fail("unknown command `" + t + "`");
      }
      if (problem) return fail(std::move(*problem));
    }
    // Closes a last subpath that had no Z. Text with nothing but Z or "!" leaves done_ empty and
    // fails below.
    finish();
    if (done_.empty()) return fail("empty path");
    Path path;
    path.subpaths = std::move(done_);
    return path;
  }

 private:
  static base::expected<Path, std::string> fail(std::string message) { return base::unexpected(std::move(message)); }

  // One operand; the text it gives on failure.
  base::expected<double, std::string> number() {
    if (pos_ >= tokens_.size()) return base::unexpected(std::string("unexpected end"));
    const std::string& t = tokens_[pos_];
    std::optional<double> v;
    if (is_number_token(t)) v = finite_value(t);
    if (!v) return base::unexpected("expected a number at `" + t + "`");
    // The position moves after the token is accepted, so a failure quotes the token that caused
    // it.
    ++pos_;
    return *v;
  }

  template <size_t N>
  base::expected<std::array<double, N>, std::string> numbers() {
    std::array<double, N> out{};
    for (double& v : out) {
      auto n = number();
      if (!n) return base::unexpected(std::move(n.error()));
      v = *n;
    }
    return out;
  }

  // Also true for inf and nan, so "L inf 0" enters the operand loop and fails with "expected a
  // number at `inf`" rather than as an unknown command.
  bool number_next() const { return pos_ < tokens_.size() && is_number_token(tokens_[pos_]); }

  // Reading the flag clears it, so one "!" subtracts one subpath and the next is combined again.
  SubpathOp take_op() {
    const SubpathOp op = subtract_pending_ ? SubpathOp::Subtract : SubpathOp::Combine;
    subtract_pending_ = false;
    return op;
  }

  static Knot corner(Point p) { return Knot{p, p, p, false}; }

  // With no open subpath this does nothing, so a second Z adds nothing. Afterwards current_ is
  // empty, and L, C or Q needs a new M.
  void finish() {
    if (!current_) return;
    Subpath s = std::move(*current_);
    current_.reset();
    if (s.knots.empty()) return;
    // A closing segment drawn back onto the start becomes the closing segment, curve and all.
    if (s.knots.size() >= 2) {
      const Knot& first = s.knots.front();
      const Knot& last = s.knots.back();
      if (std::abs(last.anchor.x - first.anchor.x) < 1e-9 && std::abs(last.anchor.y - first.anchor.y) < 1e-9) {
        // "M 0 0 L 10 0 L 0 0 Z" arrives with three knots and leaves with two. The handle is
        // copied before pop_back(), which destroys the knot that last refers to.
        s.knots.front().in_ctrl = last.in_ctrl;
        s.knots.pop_back();
      }
    }
    s.closed = true;
    done_.push_back(std::move(s));
  }

  std::optional<std::string> move_to() {
    auto p = numbers<2>();
    if (!p) return p.error();
    // Closes an earlier subpath that had no Z; without this, the assignment to current_ would drop
    // it.
    finish();
    current_ = Subpath{};
    current_->op = take_op();
    // From here on an open subpath has at least one knot, which back() in curve_to() and quad_to()
    // relies on.
    current_->knots.push_back(corner({(*p)[0], (*p)[1]}));
    return std::nullopt;
  }

  std::optional<std::string> line_to() {
    if (!current_) return std::string("L before M");
    while (number_next()) {
      auto p = numbers<2>();
      if (!p) return p.error();
      current_->knots.push_back(corner({(*p)[0], (*p)[1]}));
    }
    return std::nullopt;
  }

  std::optional<std::string> curve_to() {
    if (!current_) return std::string("curve before M");
    while (number_next()) {
      auto g = numbers<6>();
      if (!g) return g.error();
      // A cubic is split over two knots: its first control point belongs to the knot it leaves,
      // its second to the knot it reaches. The new knot's outgoing handle rests on its anchor
      // until another curve moves it.
      current_->knots.back().out_ctrl = {(*g)[0], (*g)[1]};
      const Point p{(*g)[4], (*g)[5]};
      current_->knots.push_back(Knot{p, {(*g)[2], (*g)[3]}, p, false});
    }
    return std::nullopt;
  }

  std::optional<std::string> quad_to() {
    if (!current_) return std::string("curve before M");
    while (number_next()) {
      auto g = numbers<4>();
      if (!g) return g.error();
      const Point p0 = current_->knots.back().anchor;
      const Point q{(*g)[0], (*g)[1]};
      const Point p{(*g)[2], (*g)[3]};
      // The cubic with the same curve: each handle two thirds of the way to the control point.
      current_->knots.back().out_ctrl = {((q.x - p0.x) + (q.x - p0.x)) / 3 + p0.x,
                                         ((q.y - p0.y) + (q.y - p0.y)) / 3 + p0.y};
      // With p0.x 0, q.x 30 and p.x 60 the two handles land at x 20 and x 40.
      current_->knots.push_back(
          Knot{p, {((q.x - p.x) + (q.x - p.x)) / 3 + p.x, ((q.y - p.y) + (q.y - p.y)) / 3 + p.y}, p, false});
    }
    return std::nullopt;
  }

  std::optional<std::string> circle() {
    auto c = numbers<3>();
    if (!c) return c.error();
    // Closing first keeps the subpaths in the order they were written. Nothing is open afterwards,
    // so an L straight after O fails with "L before M".
    finish();
    const double cx = (*c)[0], cy = (*c)[1], r = (*c)[2];
    // The usual handle length for drawing a quarter circle with one cubic: r 50 gives about 27.61.
    const double kr = 0.55228475 * r;
    Subpath s;
    s.closed = true;
    s.op = take_op();
    s.knots = {Knot{{cx, cy - r}, {cx - kr, cy - r}, {cx + kr, cy - r}, true},
               Knot{{cx + r, cy}, {cx + r, cy - kr}, {cx + r, cy + kr}, true},
               Knot{{cx, cy + r}, {cx + kr, cy + r}, {cx - kr, cy + r}, true},
               Knot{{cx - r, cy}, {cx - r, cy + kr}, {cx - r, cy - kr}, true}};
    done_.push_back(std::move(s));
    return std::nullopt;
  }

  std::vector<std::string> tokens_;
  size_t pos_ = 0;
  std::vector<Subpath> done_;
  std::optional<Subpath> current_;
  bool subtract_pending_ = false;
};

}  // namespace

base::expected<Path, std::string> parse_preset_path(std::string_view text) {
  return PathParser(preset_path_tokens(text)).run();
}

std::string star_preset_path(uint32_t points, double inner_ratio) {
  std::string out;
  // Doubled in 64 bits, so a large count cannot wrap. Zero points skip the loop and give just "Z",
  // which the parser refuses as an empty path.
  const uint64_t count = 2 * static_cast<uint64_t>(points);
  for (uint64_t i = 0; i < count; ++i) {
    // Five points give ten corners 36 degrees apart, starting straight up at "M 50.000 0.000".
    // With an inner ratio of 0.4 the next corner has radius 20 and is "L 61.756 33.820".
    const double angle = static_cast<double>(i) * std::numbers::pi / points - std::numbers::pi / 2;
    const double radius = i % 2 == 0 ? 50.0 : 50.0 * inner_ratio;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %.3f %.3f ", i == 0 ? "M" : "L", std::cos(angle) * radius + 50,
                  std::sin(angle) * radius + 50);
    out += buf;
  }
  out += "Z";
  return out;
}

Path fit_path_to_rect(const Path& path, const std::array<double, 4>& rect, bool keep_aspect) {
  const std::optional<vector::PathBox> box = vector::path_bounds(path);
  if (!box) return path;
  // The floor keeps a flat path, such as a level line, from dividing by zero.
  const double size_x = std::max(box->x1 - box->x0, 1e-9), size_y = std::max(box->y1 - box->y0, 1e-9);
  double scale_x = rect[2] / size_x, scale_y = rect[3] / size_y;
  double off_x = 0, off_y = 0;
  if (keep_aspect) {
    double s = std::min(scale_x, scale_y);
    // A comparison with NaN is false, so std::min alone could return it; the other axis's scale is
    // used instead.
    if (std::isnan(scale_x)) s = scale_y;
    if (std::isnan(scale_y)) s = scale_x;
    scale_x = scale_y = s;
    // A 100 by 50 box at the origin fitted into 0, 0, 200, 200 has scales 2 and 4. It takes 2,
    // becomes 200 by 100 and is moved down by 50.
    off_x = rect[0] + (rect[2] - size_x * s) * 0.5 - box->x0 * s;
    off_y = rect[1] + (rect[3] - size_y * s) * 0.5 - box->y0 * s;
  } else {
    off_x = rect[0] - box->x0 * scale_x;
    off_y = rect[1] - box->y0 * scale_y;
  }
  return vector::transform_path(path, geom::Affine{{scale_x, 0, 0, scale_y, off_x, off_y}});
}

}  // namespace qv::presets
