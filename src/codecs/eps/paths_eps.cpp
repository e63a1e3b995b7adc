/*
 * Builds the PostScript text in one forward pass, with every piece appended to the same string.
 * The page size and resolution fix the scale first, since the header boxes and all later
 * coordinates depend on it. Each path then becomes a name comment followed by its subpaths'
 * operators.
 */
#include "codecs/eps/paths_eps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::codecs {

namespace {

void append_fixed4(std::string& out, double v) {
  // The longest finite double prints as 315 characters here (sign, 309 digits, point, four
  // decimals), so the text is not cut.
  char buffer[400];
  // %.4f gives the nearest four-decimal text of the stored double; -0.0000 reads as 0.
  int n = std::snprintf(buffer, sizeof buffer, "%.4f", v);
  if (n < 0) return;
  std::string_view s(buffer, static_cast<size_t>(std::min(n, int(sizeof buffer) - 1)));
  if (s == "-0.0000") s = "0.0000";
  out += s;
}

void append_comment_text(std::string& out, std::string_view text, bool parentheses) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // unsigned, they pass through unchanged.
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f || (parentheses && (c == '(' || c == ')'))) ? '_' : c;
  }
}

}  // namespace

EpsText write_paths_eps(const EpsPage& page, const std::vector<EpsPath>& paths) {
  const double d = 72.0 / std::max(page.resolution, 1.0);
  const double wpt = page.width * d, hpt = page.height * d;
  EpsText out;
  std::string& t = out.text;
  auto pair = [&](double x, double y) {
    append_fixed4(t, x);
    t += ' ';
    append_fixed4(t, y);
  };
  // On a page 100 pixels high at 144 per inch, d is 0.5 and y = 10 gives 50 - 5 = 45.
  auto point = [&](const EpsPoint& p) { pair(p.x * d, hpt - p.y * d); };
  t += "%!PS-Adobe-2.0 EPSF-1.2\n%%Creator: VESKA\n%%Title: (";
  append_comment_text(t, page.title, true);
  t += ")\n%%BoundingBox: 0 0 ";
  char box[128];
  std::snprintf(box, sizeof box, "%.0f %.0f", std::ceil(wpt), std::ceil(hpt));
  t += box;
  t += "\n%%HiResBoundingBox: 0 0 ";
  pair(wpt, hpt);
  t += "\n%AI3_Cropmarks: 0 0 ";
  pair(wpt, hpt);
  t += "\n%%DocumentProcessColors: Black\n%%EndComments\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  for (const EpsPath& path : paths) {
    std::vector<const EpsSubpath*> subs;
    // Dropping empty subpaths here keeps k[0] and k.size() - 1 valid below, and stops them from
    // making a path compound.
    for (const EpsSubpath& s : path.subpaths)
      if (!s.knots.empty()) subs.push_back(&s);
    if (subs.empty()) continue;
    ++out.paths;
    t += "%%Note: ";
    append_comment_text(t, path.name, false);
    t += '\n';
    const bool compound = subs.size() >= 2;
    if (compound) t += "*u\n";
    for (const EpsSubpath* s : subs) {
      const auto& k = s->knots;
      point(k[0].anchor);
      t += " m\n";
      // Three knots give three segments when closed, the last wrapping to k[0], and two when open;
      // a single knot writes only its moveto.
      const size_t segments = s->closed ? k.size() : k.size() - 1;
      for (size_t i = 0; i < segments && k.size() > 1; ++i) {
        const EpsKnot& a = k[i];
        const EpsKnot& b = k[(i + 1) % k.size()];
        if (a.out_ctrl == a.anchor && b.in_ctrl == b.anchor) {
          point(b.anchor);
          t += " L\n";
        } else {
          point(a.out_ctrl);
          t += ' ';
          point(b.in_ctrl);
          t += ' ';
          point(b.anchor);
          t += " C\n";
        }
      }
      t += s->closed ? "n\n" : "N\n";
    }
    if (compound) t += "*U\n";
  }
  t += "%%PageTrailer\n%%Trailer\n%%EOF\n";
  return out;
}

}  // namespace qv::codecs
