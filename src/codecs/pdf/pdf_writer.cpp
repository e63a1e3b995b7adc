// The print and artboard PDF writers: objects in a fixed order, a cross-reference table of 20-byte
// entries and a trailer, every number in plain fixed-point notation.
#include "codecs/pdf/pdf_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv::codecs {

namespace {

// Fixed-point with `decimals` digits, no exponent and no grouping ("-3.50").
void put_fixed(std::string& s, double v, int decimals) {
  // The largest double has 309 digits before the point, so sign, point and the two or three
  // decimals used here fit easily. to_chars adds no terminator, which is why the text is appended
  // by its end pointer.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  s.append(buf, r.ptr);
}

std::string fixed(double v, int decimals) {
  std::string s;
  put_fixed(s, v, decimals);
  return s;
}

void append_text(std::vector<uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

void write_header(std::vector<uint8_t>& out) {
  append_text(out, "%PDF-1.4\n%");
  // Four bytes above 127 in a comment line tell tools that the file is binary and must not be
  // converted as text.
  const uint8_t binary[] = {0xE2, 0xE3, 0xCF, 0xD3, '\n'};
  out.insert(out.end(), std::begin(binary), std::end(binary));
}

// Runs last, when every object has been appended. offsets[k] belongs to object k + 1 and entry 0
// heads the free list, so five objects give a size of 6. /Root names object 1, so the catalogue
// must be the first object appended.
void write_xref_and_trailer(const std::vector<uint64_t>& offsets, std::vector<uint8_t>& out) {
  // Taken before the table is appended, since startxref must give the position of the "xref"
  // keyword.
  const uint64_t xref_at = out.size();
  const size_t n = offsets.size() + 1;
  std::string s = "xref\n0 " + std::to_string(n) + "\n0000000000 65535 f \n";
  for (uint64_t off : offsets) {
    char entry[32];
    // Ten digits, five digits, the letter, three spaces and the line feed make 20 bytes, which
    // lets a reader reach an entry by multiplication. Offset 17 becomes 0000000017.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(off));
    s += entry;
  }
  s += "trailer\n<< /Size " + std::to_string(n) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) +
       "\n%%EOF\n";
  append_text(out, s);
}

const char* device_space(uint32_t channels) {
  if (channels == 1) return "/DeviceGray";
  if (channels == 4) return "/DeviceCMYK";
  return "/DeviceRGB";
}

// Draws a circle of radius 5 around (u, v) from four Bézier quarters, then a cross whose arms
// reach 8. The control distance k is 5 × 0.5523, the usual factor for a quarter circle.
void registration_mark(std::string& c, double u, double v) {
  constexpr double k = 2.7615;
  const double nums[] = {u + 5, v,     u + 5, v + k, u + k, v + 5, u,     v + 5, u - k, v + 5, u - 5,
                         v + k, u - 5, v,     u - 5, v - k, u - k, v - 5, u,     v - 5, u + k, v - 5,
                         u + 5, v - k, u + 5, v};
  size_t i = 0;
  // Takes the next number of the table, so the table's order is the operand order: a start point,
  // then three points for each curve.
  auto num = [&] {
    put_fixed(c, nums[i++], 2);
    c += ' ';
  };
  num();
  num();
  c += "m ";
  for (int seg = 0; seg < 4; ++seg) {
    for (int j = 0; j < 6; ++j) num();
    c += seg == 3 ? "c S\n" : "c ";
  }
  pdf_stroke_line(c, u - 8, v, u + 8, v);
  pdf_stroke_line(c, u, v - 8, u, v + 8);
}

bool in_range(double v) {
  // The largest real a PDF reader is required to handle; "inf" and "nan" are no PDF numbers at all.
  return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

}  // namespace

void append_pdf_object(std::vector<uint64_t>& offsets, std::vector<uint8_t>& out, std::string_view body) {
  // Recorded before anything is written, so it marks the start of the object, and the new count is
  // its number. The order of calls therefore fixes the numbers that references such as "2 0 R"
  // rely on.
  offsets.push_back(out.size());
  append_text(out, std::to_string(offsets.size()) + " 0 obj\n");
  append_text(out, body);
  append_text(out, "\nendobj\n");
}

// `dict` must already carry a /Length equal to stream.size(), as nothing is added here. The line
// feed before "endstream" is not part of that length.
void append_pdf_stream_object(std::vector<uint64_t>& offsets, std::vector<uint8_t>& out, std::string_view dict,
                              std::span<const uint8_t> stream) {
  offsets.push_back(out.size());
  append_text(out, std::to_string(offsets.size()) + " 0 obj\n");
  append_text(out, dict);
  append_text(out, "\nstream\n");
  out.insert(out.end(), stream.begin(), stream.end());
  append_text(out, "\nendstream\nendobj\n");
}

// Sets neither colour nor width; both come from the graphics state in force at that point of the
// content.
void pdf_stroke_line(std::string& content, double x1, double y1, double x2, double y2) {
  put_fixed(content, x1, 2);
  content += ' ';
  put_fixed(content, y1, 2);
  content += " m ";
  put_fixed(content, x2, 2);
  content += ' ';
  put_fixed(content, y2, 2);
  content += " l S\n";
}

std::string pdf_text_literal(std::string_view text) {
  std::string out = "(";
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      // One "?" per character: skip the continuation bytes of a UTF-8 sequence (a stray byte counts alone).
      size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      // `j` ends as the number of bytes consumed. C3 A9 gives one "?", while E2 followed by "A"
      // gives "?" and leaves the "A" for the next round.
      size_t j = 1;
      while (j < len && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) ++j;
      out += '?';
      i += j;
      continue;
    }
    if (b < 32 || b == 127) {
      out += '?';
    } else {
      // An unescaped parenthesis could end the string early or leave it open, and a lone backslash
      // would start an escape.
      if (b == '(' || b == ')' || b == '\\') out += '\\';
      out += static_cast<char>(b);
    }
    ++i;
  }
  out += ')';
  return out;
}

// Builds and compresses the streams first, then writes the objects in a fixed order: 1 catalogue,
// 2 page tree, 3 page, 4 content, 5 image, 6 font and, with a profile, 7 ICC. The references are
// literal text, so moving an object means renumbering them.
base::expected<std::vector<uint8_t>, std::string> write_print_pdf(const PrintPage& p) {
  for (double v : {p.paper_width, p.paper_height, p.image_x, p.image_y, p.image_width, p.image_height})
    if (!in_range(v)) return base::unexpected(std::string("the page geometry is out of range"));
  // The width is widened first, so 50000 × 50000 × 4 does not wrap at 32 bits. A longer buffer is
  // accepted and its surplus left out of the image stream.
  if (p.pixels.size() < uint64_t{p.width} * p.height * p.channels)
    return base::unexpected(std::string("the image data is shorter than the image"));

  const double x = p.image_x, y = p.image_y, w = p.image_width, h = p.image_height;
  const double mx = x + w / 2, my = y + h / 2;
  // The white page comes first because later painting covers earlier painting; q and Q keep the
  // fill colour from leaking out.
  std::string c = "q 1 g 0 0 " + fixed(p.paper_width, 2) + " " + fixed(p.paper_height, 2) + " re f Q\n";
  // An image fills the unit square, so the matrix scales it to w × h and moves it to (x, y).
  // Restoring the state afterwards leaves the marks in page units.
  c += "q " + fixed(w, 3) + " 0 0 " + fixed(h, 3) + " " + fixed(x, 3) + " " + fixed(y, 3) + " cm /Im0 Do Q\n";
  // Black, 0.3 wide strokes for all the marks, in force until the Q after them.
  c += "q 0 G 0.3 w\n";
  if (p.corner_crop_marks) {
    // The last two numbers of each corner point away from the image. Marks start 6 outside it and
    // end at 24: with x = 100 the left one runs from 94 to 76.
    const double corners[4][4] = {{x, y, -1, -1}, {x + w, y, 1, -1}, {x, y + h, -1, 1}, {x + w, y + h, 1, 1}};
    for (const auto& k : corners) {
      pdf_stroke_line(c, k[0] + 6 * k[2], k[1], k[0] + 24 * k[2], k[1]);
      pdf_stroke_line(c, k[0], k[1] + 6 * k[3], k[0], k[1] + 24 * k[3]);
    }
  }
  if (p.center_crop_marks) {
    pdf_stroke_line(c, mx, y - 6, mx, y - 24);
    pdf_stroke_line(c, mx, y + h + 6, mx, y + h + 24);
    pdf_stroke_line(c, x - 6, my, x - 24, my);
    pdf_stroke_line(c, x + w + 6, my, x + w + 24, my);
  }
  if (p.registration_marks) {
    // Centred 15 outside the edge, so its arms cover 7 to 23, within the band the crop marks use.
    registration_mark(c, mx, y - 15);
    registration_mark(c, mx, y + h + 15);
    registration_mark(c, x - 15, my);
    registration_mark(c, x + w + 15, my);
  }
  c += "Q\n";
  // With marks, the captions start 30 away to clear the 24 the marks reach. The lower baseline
  // drops by another 8, the font size, so the text hangs below the gap.
  const double gap = (p.corner_crop_marks || p.center_crop_marks || p.registration_marks) ? 30 : 6;
  auto caption = [&](const std::optional<std::string>& text, double baseline) {
    if (!text || text->empty()) return;
    c += "BT /F1 8 Tf 0 g " + fixed(x, 2) + " " + fixed(baseline, 2) + " Td " + pdf_text_literal(*text) +
         " Tj ET\n";
  };
  caption(p.label, y + h + gap);
  caption(p.description, y - gap - 8);

  const auto content = zlib_compress({reinterpret_cast<const uint8_t*>(c.data()), c.size()});
  const auto image = zlib_compress({p.pixels.data(), size_t{p.width} * p.height * p.channels});
  std::vector<uint8_t> icc;
  if (p.icc) icc = zlib_compress(*p.icc);
  // An empty result means that compression failed. The profile is tested only when there is one,
  // as `icc` is otherwise empty by design.
  if (content.empty() || image.empty() || (p.icc && icc.empty()))
    return base::unexpected(std::string("the image could not be compressed"));

  std::vector<uint8_t> out;
  std::vector<uint64_t> offsets;
  out.reserve(image.size() + icc.size() + content.size() + 2048);
  write_header(out);
  append_pdf_object(offsets, out, "<< /Type /Catalog /Pages 2 0 R >>");
  append_pdf_object(offsets, out, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  append_pdf_object(offsets, out,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + fixed(p.paper_width, 2) + " " +
                        fixed(p.paper_height, 2) +
                        "] /Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>");
  append_pdf_stream_object(offsets, out,
                           "<< /Length " + std::to_string(content.size()) + " /Filter /FlateDecode >>", content);
  // Object 7 is named only when a profile exists, the same condition under which it is appended
  // after the font.
  const std::string space = p.icc ? std::string("[/ICCBased 7 0 R]") : std::string(device_space(p.channels));
  append_pdf_stream_object(offsets, out,
                           "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
                               std::to_string(p.height) + " /ColorSpace " + space +
                               " /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(image.size()) +
                               " >>",
                           image);
  append_pdf_object(offsets, out, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  if (p.icc)
    append_pdf_stream_object(offsets, out,
                             "<< /N " + std::to_string(p.channels) + " /Alternate " + device_space(p.channels) +
                                 " /Filter /FlateDecode /Length " + std::to_string(icc.size()) + " >>",
                             icc);
  write_xref_and_trailer(offsets, out);
  return out;
}

// Objects 1 and 2 are the catalogue and the page tree; board i then takes 3i + 3 for the page, 3i
// + 4 for its content and 3i + 5 for its image. The second board thus has 6, 7 and 8.
std::vector<uint8_t> write_artboards_pdf(std::span<const ArtboardPage> pages) {
  std::vector<uint8_t> out;
  std::vector<uint64_t> offsets;
  size_t bytes = 1024;
  for (const auto& pg : pages) bytes += pg.jpeg.size() + 512;
  out.reserve(bytes);
  write_header(out);
  append_pdf_object(offsets, out, "<< /Type /Catalog /Pages 2 0 R >>");
  // The page tree precedes the pages, so their numbers are worked out before they are written.
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i) kids += ' ';
    kids += std::to_string(3 * i + 3) + " 0 R";
  }
  append_pdf_object(offsets, out,
                    "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const ArtboardPage& pg = pages[i];
    // A NaN or infinite resolution counts as 1, as does anything below 1, which keeps the division
    // below finite.
    const double ppi = std::isfinite(pg.resolution) ? std::max(1.0, double{pg.resolution}) : 1.0;
    // PDF units are 1/72 inch: 1920 pixels at 144 per inch make a page 960 wide.
    const double W = pg.width * (72.0 / ppi), H = pg.height * (72.0 / ppi);
    append_pdf_object(offsets, out,
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + fixed(W, 3) + " " + fixed(H, 3) +
                          "] /Resources << /XObject << /Im0 " + std::to_string(3 * i + 5) + " 0 R >> >> /Contents " +
                          std::to_string(3 * i + 4) + " 0 R >>");
    const std::string content = "q " + fixed(W, 3) + " 0 0 " + fixed(H, 3) + " 0 0 cm /Im0 Do Q";
    append_pdf_stream_object(offsets, out, "<< /Length " + std::to_string(content.size()) + " >>",
                             {reinterpret_cast<const uint8_t*>(content.data()), content.size()});
    // The JPEG bytes go in as they are, and DCTDecode leaves the decoding to the PDF reader.
    append_pdf_stream_object(offsets, out,
                             "<< /Type /XObject /Subtype /Image /Width " + std::to_string(pg.width) + " /Height " +
                                 std::to_string(pg.height) +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                                 std::to_string(pg.jpeg.size()) + " >>",
                             pg.jpeg);
  }
  write_xref_and_trailer(offsets, out);
  return out;
}

}  // namespace qv::codecs
