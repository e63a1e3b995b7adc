// The print and artboard PDF writers byte by byte, their cross-reference offsets, the parallel zlib
// stream, and the files through qpdf and poppler when those are installed.
#include "codecs/pdf/pdf_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "base/os.hpp"
#include "support/temp_dir.hpp"

namespace qv::codecs::pdf_writer_test {
namespace {

// The tests run the PDF writers and examine the resulting bytes as a string.
// expect_consistent_xref follows the file the way a reader does, from startxref to the table and
// from there to each object, and content_of unpacks the page's drawing operators so that they can
// be compared as text. Most print tests start from grey_page and change a few fields. The last
// stage hands a page to external tools, which check the structure and render it, while the zlib
// tests check the compressor underneath on its own.
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// The buffer has one byte more than expected, so a stream that yields one byte too many comes back
// longer and fails the comparison. A stream that does not inflate gives an empty vector.
std::vector<uint8_t> inflate_all(std::span<const uint8_t> z, size_t expect) {
  std::vector<uint8_t> out(expect + 1);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, z.data(), z.size()) != Z_OK) return {};
  out.resize(n);
  return out;
}

// Every offset the xref lists points at "{N} 0 obj", startxref at "xref", each entry 20 bytes.
void expect_consistent_xref(const std::string& pdf, size_t objects) {
  // The search runs from the end, since that is where a reader starts and compressed data earlier
  // in the file may hold any bytes.
  const size_t sx = pdf.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  // The 10 skips the word and its newline; stoull then stops at the newline after the digits.
  const size_t xref_at = std::stoull(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(xref_at, 5, "xref\n"), 0);
  // The count includes entry 0, the head of the free list, so six objects need a table of seven.
  const std::string head = "xref\n0 " + std::to_string(objects + 1) + "\n";
  ASSERT_EQ(pdf.compare(xref_at, head.size(), head), 0);
  size_t e = xref_at + head.size();
  EXPECT_EQ(pdf.substr(e, 20), "0000000000 65535 f \n");
  for (size_t n = 1; n <= objects; ++n) {
    // Entry 0 fills the first 20 bytes, which puts entry n at 20 * n. Each has ten digits of
    // offset and ten bytes for generation, kind and line end.
    const std::string entry = pdf.substr(e + 20 * n, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n");
    const size_t off = std::stoull(entry.substr(0, 10));
    // The 6 is the length of the text after the number. The match must start at the offset itself,
    // so being one byte off fails.
    EXPECT_EQ(pdf.compare(off, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
  }
  EXPECT_EQ(pdf.compare(e + 20 * (objects + 1), 8, "trailer\n"), 0);
  EXPECT_NE(pdf.find("<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>"), std::string::npos);
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
}

// The decompressed content stream (object 4) of a print PDF.
std::string content_of(const std::string& pdf) {
  const std::regex len(R"(4 0 obj\n<< /Length (\d+) /Filter /FlateDecode >>\nstream\n)");
  std::smatch m;
  // The pattern needs object 4 to be a Flate stream with its length written in place; otherwise
  // the result is empty and the caller's comparison fails.
  if (!std::regex_search(pdf, m, len)) return {};
  const size_t at = m.position(0) + m.length(0);
  const size_t n = std::stoull(m[1]);
  // The data is cut out by its stated length and not by looking for endstream, so a wrong /Length
  // shows up as a failed inflate. The page text may unpack to about 1 MiB, far more than these
  // pages need.
  std::vector<uint8_t> z(pdf.begin() + at, pdf.begin() + at + n);
  return text(inflate_all(z, 1 << 20));
}

// The image is centred on a 612 by 792 point page: (612 - 576) / 2 = 18 and (792 - 384) / 2 = 204.
// The paper size is left at its default, which the expected page box relies on.
PrintPage grey_page() {
  PrintPage p;
  p.channels = 1;
  p.width = 4;
  p.height = 2;
  p.pixels = {0, 50, 100, 150, 200, 250, 255, 10};
  p.image_x = 18;
  p.image_y = 204;
  p.image_width = 576;
  p.image_height = 384;
  return p;
}

TEST(ZlibCompress, InflatesToTheInputAtEverySize) {
  // Sizes either side of the point where bands start, and a band count that leaves a short last band.
  for (size_t size : {size_t{0}, size_t{1}, size_t{70000}, (size_t{2} << 20) - 1, size_t{2} << 20,
                      (size_t{9} << 20) + 12345}) {
    std::vector<uint8_t> data(size);
    uint32_t s = 7;
    // Each third byte is pseudo-random and the others change every 4096 bytes, so the data has
    // parts that compress and parts that do not. The generator relies on unsigned wrap-around and
    // gives the same bytes on each run.
    for (size_t i = 0; i < size; ++i) {
      s = s * 1103515245u + 12345u;
      data[i] = (i % 3 == 0) ? static_cast<uint8_t>(s >> 24) : static_cast<uint8_t>(i / 4096);
    }
    const auto z = zlib_compress(data);
    // Even for empty input a zlib stream has a two-byte header and a four-byte checksum.
    ASSERT_GE(z.size(), 6u) << size;
    EXPECT_EQ(z[0], 0x78) << size;
    // The zlib format requires the header, read as a big-endian number, to be a multiple of 31:
    // 0x789C is 30876, or 31 * 996.
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << size;
    EXPECT_EQ(inflate_all(z, size), data) << size;
  }
}

TEST(PdfTextLiteral, EscapesAndReplaces) {
  const std::pair<std::string, std::string> cases[] = {
      {"Untitled (copy)", "(Untitled \\(copy\\))"},
      {"a\\b", "(a\\\\b)"},
      {"Caf\xC3\xA9", "(Caf?)"},
      {"\xE2\x82\xAC 5", "(? 5)"},
      {"tab\there\x7F", "(tab?here?)"},
      {"", "()"},
  };
  // A replacement stands for a whole character, not a byte: the two bytes of an accented letter
  // and the three of the euro sign each become one question mark. Control characters are replaced
  // too, while parentheses and backslashes gain a backslash.
  for (const auto& [in, want] : cases) EXPECT_EQ(pdf_text_literal(in), want) << in;
}

TEST(PrintPdf, GreyPageWithoutExtrasHasSixObjects) {
  auto r = write_print_pdf(grey_page());
  ASSERT_TRUE(r) << r.error();
  const std::string pdf = text(*r);
  // The second line is a comment of four bytes above 127, which tells transfer programs that the
  // file is binary.
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  expect_consistent_xref(pdf, 6);
  EXPECT_NE(pdf.find("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.00 792.00] /Resources << /XObject "
                     "<< /Im0 5 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>\nendobj\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
            std::string::npos);
  // White paper is painted first, then the image, scaled from the unit square by the cm matrix.
  // The block for the marks is written even when there are none.
  EXPECT_EQ(content_of(pdf),
            "q 1 g 0 0 612.00 792.00 re f Q\n"
            "q 576.000 0 0 384.000 18.000 204.000 cm /Im0 Do Q\n"
            "q 0 G 0.3 w\nQ\n");
}

TEST(PrintPdf, MarksAndCaptionsAreDrawnInOrder) {
  PrintPage p = grey_page();
  p.image_x = 100;
  p.image_y = 200;
  p.image_width = 50;
  p.image_height = 40;
  p.label = "Untitled (copy)";
  p.description = "";
  p.registration_marks = true;
  const std::string c = content_of(text(*write_print_pdf(p)));
  // Four circles of four curves each, each circle followed by its two cross-hair lines.
  size_t circles = 0;
  // Only the fourth curve of a circle is followed by the stroke operator, so counting this ending
  // counts circles and not curves.
  for (size_t at = c.find(" c S\n"); at != std::string::npos; at = c.find(" c S\n", at + 1)) ++circles;
  EXPECT_EQ(circles, 4u);
  // The image spans 100 to 150 across and starts at 200, so this mark is centred below it at x =
  // 125, 15 points under the edge. The radius is 5, the curve handles are 2.76 long (5 * 0.5523,
  // the usual circle approximation), and the cross-hairs reach 8 points each way.
  EXPECT_NE(c.find("130.00 185.00 m 130.00 187.76 127.76 190.00 125.00 190.00 c 122.24 190.00 120.00 187.76 "
                   "120.00 185.00 c 120.00 182.24 122.24 180.00 125.00 180.00 c 127.76 180.00 130.00 182.24 "
                   "130.00 185.00 c S\n117.00 185.00 m 133.00 185.00 l S\n125.00 177.00 m 125.00 193.00 l S\n"),
            std::string::npos)
      << c;
  // The gap is 30 with marks; the empty description writes nothing.
  EXPECT_TRUE(c.ends_with("Q\nBT /F1 8 Tf 0 g 100.00 270.00 Td (Untitled \\(copy\\)) Tj ET\n")) << c;

  p.registration_marks = false;
  p.corner_crop_marks = true;
  p.center_crop_marks = true;
  p.label.reset();
  p.description = "Notes";
  const std::string m = content_of(text(*write_print_pdf(p)));
  // Corner marks start 6 points off the image and are 18 long: from the left edge at 100 the first
  // runs from 94 to 76.
  EXPECT_NE(m.find("q 0 G 0.3 w\n94.00 200.00 m 76.00 200.00 l S\n100.00 194.00 m 100.00 176.00 l S\n"
                   "156.00 200.00 m 174.00 200.00 l S\n150.00 194.00 m 150.00 176.00 l S\n"),
            std::string::npos)
      << m;
  // The centre marks use the same distances at the middle of each side, x = 125 and y = 220.
  EXPECT_NE(m.find("125.00 194.00 m 125.00 176.00 l S\n125.00 246.00 m 125.00 264.00 l S\n"
                   "94.00 220.00 m 76.00 220.00 l S\n156.00 220.00 m 174.00 220.00 l S\nQ\n"),
            std::string::npos)
      << m;
  // The baseline of the description lies 38 points below the image's lower edge at 200.
  EXPECT_TRUE(m.ends_with("BT /F1 8 Tf 0 g 100.00 162.00 Td (Notes) Tj ET\n")) << m;
}

TEST(PrintPdf, ProfileAddsTheSeventhObject) {
  for (uint32_t channels : {3u, 4u}) {
    PrintPage p = grey_page();
    p.channels = channels;
    p.pixels.assign(size_t{4} * 2 * channels, 77);
    // These 300 bytes are not a real profile. The writer takes its component count from the page's
    // channels: 3 gives /N 3 with an RGB alternate, 4 gives /N 4 with CMYK.
    p.icc = std::vector<uint8_t>(300, 9);
    const std::string pdf = text(*write_print_pdf(p));
    expect_consistent_xref(pdf, 7);
    EXPECT_NE(pdf.find("/ColorSpace [/ICCBased 7 0 R]"), std::string::npos);
    const std::string alt = channels == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    EXPECT_NE(pdf.find("7 0 obj\n<< /N " + std::to_string(channels) + " /Alternate " + alt + " /Filter /FlateDecode"),
              std::string::npos);
  }
}

TEST(PrintPdf, RefusesGeometryThatIsNoNumberAndShortPixels) {
  // 1e300 is finite yet must be refused as well, so a test for infinity and NaN alone would not be
  // enough.
  const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::nan(""), 1e300};
  for (double v : bad) {
    PrintPage p = grey_page();
    p.image_width = v;
    EXPECT_FALSE(write_print_pdf(p)) << v;
    p = grey_page();
    p.image_y = v;
    EXPECT_FALSE(write_print_pdf(p)) << v;
  }
  PrintPage p = grey_page();
  // A 4x2 page with one channel needs 8 bytes and now has 7.
  p.pixels.pop_back();
  EXPECT_FALSE(write_print_pdf(p));
}

TEST(ArtboardsPdf, PagesAreTheBoardsAtTheirResolution) {
  // A start and an end marker with no picture between them are enough, because the JPEG bytes go
  // into the file as they are.
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  const std::vector<ArtboardPage> pages = {{3000, 1500, 300, jpeg}, {100, 50, 0, jpeg}};
  const std::string pdf = text(write_artboards_pdf(pages));
  // Two objects for catalog and page tree plus three for each page make eight, so the pages
  // themselves are numbers 3 and 6.
  expect_consistent_xref(pdf, 8);
  EXPECT_NE(pdf.find("<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"), std::string::npos);
  // 3000 pixels at 300 per inch are 10 inches, or 720 points; 1500 give 360.
  EXPECT_NE(pdf.find("/MediaBox [0 0 720.000 360.000] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R"),
            std::string::npos);
  // A resolution below 1 counts as 1 pixel per inch.
  EXPECT_NE(pdf.find("/MediaBox [0 0 7200.000 3600.000]"), std::string::npos);
  // The length 38 counts the operators alone and leaves out the newline before endstream.
  EXPECT_NE(pdf.find("4 0 obj\n<< /Length 38 >>\nstream\nq 720.000 0 0 360.000 0 0 cm /Im0 Do Q\nendstream\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Width 3000 /Height 1500 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
                     "/Length 4 >>\nstream\n\xFF\xD8\xFF\xD9\nendstream"),
            std::string::npos);
}

TEST(PrintPdf, QpdfAcceptsAndPopplerRendersThePage) {
  // The calls only find out whether the tools can be started; their output and exit codes are
  // ignored.
  if (!base::run_process("qpdf", std::vector<std::string>{"--version"}) ||
      !base::run_process("pdftoppm", std::vector<std::string>{"-v"}))
    GTEST_SKIP() << "qpdf or poppler-utils is not installed";
  ::qv::test::TempDir dir;
  PrintPage p;
  p.channels = 3;
  p.width = 64;
  p.height = 32;
  p.pixels.resize(size_t{64} * 32 * 3);
  for (size_t i = 0; i < p.pixels.size(); i += 3) p.pixels[i] = 255;  // pure red
  // Two inches square, with the image centred: (144 - 72) / 2 = 36 across and (144 - 36) / 2 = 54
  // up.
  p.paper_width = 144;
  p.paper_height = 144;
  p.image_x = 36;
  p.image_y = 54;
  p.image_width = 72;
  p.image_height = 36;
  p.label = "Label";
  p.corner_crop_marks = true;
  const auto pdf = *write_print_pdf(p);
  const std::string path = dir / "page.pdf";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // qpdf opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
  auto check = base::run_process("qpdf", std::vector<std::string>{"--check", path});
  ASSERT_TRUE(check);
  EXPECT_EQ(check->exit_code, 0) << text(check->out) << text(check->err);
  // Rendered at 72 dpi: the page centre is red, a corner white.
  auto ppm = base::run_process("pdftoppm", std::vector<std::string>{"-r", "72", "-singlefile", path, dir / "r"});
  ASSERT_TRUE(ppm && ppm->exit_code == 0);
  // With -singlefile the output name gets no page number, only the extension.
  std::ifstream in(dir / "r.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // each sample by one.
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, 144);
  std::vector<uint8_t> px(size_t(w) * h * 3);
  in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
  auto at = [&](int x, int y) { return &px[(size_t(y) * w + x) * 3]; };
  EXPECT_EQ(at(72, 72)[0], 255);
  // Red and white both have a red value of 255, so the green value is what tells the image from
  // the paper.
  EXPECT_EQ(at(72, 72)[1], 0);
  EXPECT_EQ(at(2, 2)[1], 255);
}

TEST(PdfPieces, SegmentsWithTwoDecimalsAndObjectsNumberedInTurn) {
  std::string content;
  pdf_stroke_line(content, 10, 20.5, 30, 40);
  pdf_stroke_line(content, 0, 0, 612, 792.25);
  EXPECT_EQ(content, "10.00 20.50 m 30.00 40.00 l S\n0.00 0.00 m 612.00 792.25 l S\n");

  std::vector<uint64_t> offsets;
  std::vector<uint8_t> out;
  for (const char* body : {"<< /A 1 >>", "<< /B 2 >>", "<< /C 3 >>"}) append_pdf_object(offsets, out, body);
  const std::string text(out.begin(), out.end());
  ASSERT_EQ(offsets.size(), 3u);
  // The numbers follow the order of the calls, starting from an empty offsets list. Each offset is
  // that of the object's own number, and the third object ends the buffer, so the rest of the
  // string is exactly that object.
  EXPECT_EQ(text.substr(offsets[2]), "3 0 obj\n<< /C 3 >>\nendobj\n");
  EXPECT_EQ(text.substr(offsets[1], 8), "2 0 obj\n");
}

}  // namespace
}  // namespace qv::codecs::pdf_writer_test
