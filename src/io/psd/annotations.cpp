/*
 * Reads the document's notes from the "Anno" block and writes them back, carrying along the
 * records it does not interpret. read_annotations splits the payload by record length and hands
 * text records to read_note; write_note is its counterpart and must keep the same field order. On
 * export, annotations_block_for_export writes the current notes to a temporary block and reads
 * them back, so that they can be compared with the kept ones in stored form. Only when they differ
 * is a new block built, from the notes and the raw records that next_annotation_copy hands out.
 */
#include "io/psd/annotations.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "io/psd/values.hpp"
#include "psd/stream.hpp"

namespace qv::io {

namespace {

// A four-byte length, which counts the header itself, followed by the four-byte record type.
constexpr size_t kRecordHeader = 8;

// Trailing NULs dropped, then CR LF and lone CR become LF.
std::string note_text(std::span<const uint8_t> bytes) {
  std::string s;
  // A leading FE FF marks big-endian UTF-16; without it the bytes are taken as Latin-1. An odd
  // last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    std::vector<uint16_t> units((bytes.size() - 2) / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = uint16_t((bytes[2 + 2 * i] << 8) | bytes[3 + 2 * i]);
    s = psd::string_from_utf16_lossy(units);
  } else {
    s = base::latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  while (!s.empty() && s.back() == '\0') s.pop_back();
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out.push_back(s[i]);
    } else {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// Spaces 1, 2 and 8 are converted as shown; with any other number the first three components are
// used as red, green and blue directly.
color::Color note_color(uint16_t space, const std::array<uint16_t, 4>& raw) {
  std::array<float, 4> c{};
  for (int i = 0; i < 4; ++i) c[i] = float(raw[i]) / 65535.0f;
  std::array<float, 3> rgb{c[0], c[1], c[2]};
  if (space == 1) {
    const float h = c[0] * 6.0f, s = c[1], v = c[2];
    const float fl = std::floor(h);
    // The remainder wraps the top of the hue range back to its start: raw hue 65535 gives h = 6,
    // sector 0 and f = 0, the same colour as hue 0. It also keeps the table index within 0 to 5.
    const int sector = ((int(fl) % 6) + 6) % 6;
    const float f = h - fl, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const std::array<std::array<float, 3>, 6> table{
        {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}}};
    rgb = table[size_t(sector)];
  } else if (space == 2) {
    // Components count as light, not ink: all four at 65535 give white, and a fourth component of
    // 0 gives black whatever the others are.
    rgb = {c[0] * c[3], c[1] * c[3], c[2] * c[3]};
  } else if (space == 8) {
    // This space runs from 0 to 10000, so the raw value is used instead of the one scaled by
    // 65535. Raw 2500 gives 0.75, and 10000 or more gives black.
    const float g = 1.0f - std::min(float(raw[0]) / 10000.0f, 1.0f);
    rgb = {g, g, g};
  }
  return {raster::ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0}, 1.0f};
}

// Fills every element, or says that the bytes ran out.
template <typename T, size_t N, typename Read>
bool read_all(psd::PsdCursor& c, std::array<T, N>& out, Read read) {
  for (T& v : out) {
    auto r = read(c);
    if (!r) return false;
    v = *r;
  }
  return true;
}

// Expects the cursor just past the record header. Fields have no markers, so even unused ones must
// be read to reach the next.
psd::PsdResult<doc::Note> read_note(psd::PsdCursor& c) {
  doc::Note note;
  auto open = psd::read_u8(c);
  if (!open) return base::unexpected(open.error());
  note.open = *open != 0;
  auto skip = psd::read_bytes(c, 3);
  if (!skip) return base::unexpected(skip.error());
  std::array<int32_t, 8> rects{};
  if (!read_all(c, rects, psd::read_i32)) return psd::fail(psd::PsdError::eof(c.position, 1));
  // Rectangles are stored as top, left, bottom, right, while the note keeps x before y, hence the
  // swapped indices. Of the first rectangle only the top left corner is kept.
  note.position = {double(rects[1]), double(rects[0])};
  note.popup = {double(rects[5]), double(rects[4]), double(rects[7]), double(rects[6])};
  auto space = psd::read_u16(c);
  if (!space) return base::unexpected(space.error());
  std::array<uint16_t, 4> comps{};
  if (!read_all(c, comps, psd::read_u16)) return psd::fail(psd::PsdError::eof(c.position, 1));
  note.color = note_color(*space, comps);
  std::array<std::string, 3> strings;
  for (std::string& s : strings) {
    // Remembered so that an error reports where the string begins and not where reading stopped.
    const uint64_t at = c.position;
    auto r = read_padded_pascal_latin1(c);
    if (!r) return psd::fail(psd::PsdError::eof(at, 1));
    s = std::move(*r);
  }
  note.author = std::move(strings[0]);
  // The second string is read only to get past it; write_note leaves it empty.
  note.modified = std::move(strings[2]);
  // Covers the inner length and type that write_note puts before the text; neither is checked
  // here.
  auto header = psd::read_bytes(c, 8);
  if (!header) return base::unexpected(header.error());
  auto count = psd::read_u32(c);
  if (!count) return base::unexpected(count.error());
  auto text = psd::read_bytes(c, *count);
  if (!text) return base::unexpected(text.error());
  note.text = note_text(*text);
  return note;
}

// Does no bounds check: the caller must make sure that four bytes exist from `at` on.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         uint32_t(b[at + 3]);
}

// NaN has to be caught first, because clamping lets it through and converting it to an integer is
// undefined.
int32_t rounded(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

void write_note(psd::PsdWriter& w, const doc::Note& note) {
  const size_t start = w.size();
  // Placeholder for the record length, filled in at the end once the size is known.
  w.write_u32(0);
  w.write_ostype(psd::os_type("txtA"));
  w.write_u8(note.open ? 1 : 0);
  w.write_u8(28);
  w.write_u16(1);
  const double x = note.position[0], y = note.position[1];
  const int32_t ix = rounded(x), iy = rounded(y);
  // The icon rectangle is 20 high and 16 wide: position (100, 50) writes 50, 100, 70, 116. The
  // sums are made in double so that a position near the 32-bit limit saturates instead of
  // overflowing.
  for (const int32_t v : {iy, ix, rounded(double(iy) + 20), rounded(double(ix) + 16)}) w.write_i32(v);
  const auto& p = note.popup;
  // A popup of four zeros means none was set, and one is placed relative to the note: position
  // (100, 50) gives top 70, left 120, bottom 210, right 360.
  const bool no_popup = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
  const std::array<double, 4> popup = no_popup ? std::array<double, 4>{y + 20, x + 20, y + 160, x + 260}
                                               : std::array<double, 4>{p[1], p[0], p[3], p[2]};
  for (const double v : popup) w.write_i32(rounded(v));
  w.write_u16(0);
  for (const float v : color::color_to_rgb(note.color))
    w.write_u16(base::saturate_cast<uint16_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 65535.0f)));
  w.write_u16(0);
  write_pascal_string_even(w.bytes(), note.author);
  write_pascal_string_even(w.bytes(), "");
  write_pascal_string_even(w.bytes(), note.modified);
  std::string text;
  for (size_t i = 0; i < note.text.size(); ++i) {
    // Line ends are stored as a lone CR, so "a\r\nb" and "a\nb" give the same bytes; note_text
    // turns them back into LF.
    if (note.text[i] == '\r' && i + 1 < note.text.size() && note.text[i + 1] == '\n') continue;
    text.push_back(note.text[i] == '\n' ? '\r' : note.text[i]);
  }
  const std::vector<uint16_t> units = psd::encode_utf16_vec(text);
  // The count covers the two-byte mark and two bytes per unit, and the inner length adds its own
  // four bytes, the type and the count. "Hi" gives 6 and 18.
  const uint32_t count = uint32_t(2 + 2 * units.size());
  w.write_u32(12 + count);
  w.write_ostype(psd::os_type("txtC"));
  w.write_u32(count);
  w.write_u8(0xFE);
  w.write_u8(0xFF);
  for (const uint16_t u : units) w.write_u16(u);
  const uint32_t length = uint32_t(w.size() - start);
  for (int i = 0; i < 4; ++i) w.bytes()[start + size_t(i)] = uint8_t(length >> (24 - 8 * i));
}

// Positions and popups are compared exactly, which works only when both notes hold stored, rounded
// values. The colour test is written as a negated "less than" so that a NaN component counts as a
// difference.
bool same_note(const doc::Note& a, const doc::Note& b) {
  if (a.open != b.open || a.author != b.author || a.text != b.text || a.modified != b.modified ||
      a.position != b.position || a.popup != b.popup)
    return false;
  const color::Rgb ca = color::color_to_rgb(a.color), cb = color::color_to_rgb(b.color);
  for (int k = 0; k < 3; ++k)
    if (!(std::abs(ca[k] - cb[k]) < 0.001953125f)) return false;
  return true;
}

}  // namespace

void write_pascal_string_even(std::vector<uint8_t>& out, std::string_view text) {
  const std::vector<uint16_t> units = psd::encode_utf16_vec(text);
  std::vector<uint8_t> chars;
  for (size_t i = 0; i < units.size() && chars.size() < 255; ++i) {
    const uint16_t u = units[i];
    // A surrogate pair is one character, so its second half is skipped and it gives a single '?'
    // instead of two.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      ++i;
    chars.push_back(u <= 0xFF ? uint8_t(u) : uint8_t('?'));
  }
  out.push_back(uint8_t(chars.size()));
  out.insert(out.end(), chars.begin(), chars.end());
  // The length byte counts towards the padding: "Bob" takes 4 bytes and needs none, "Anna" takes 5
  // and gets a zero.
  if (chars.size() % 2 == 0) out.push_back(0);
}

std::vector<uint8_t> annotation_record(const doc::Note& note) {
  psd::PsdWriter w;
  write_note(w, note);
  return std::move(w.bytes());
}

// The position moves past notes as well, so each call resumes after the last record given, and
// once the entries run out further calls keep returning nothing.
std::optional<RawAnnotation> next_annotation_copy(AnnotationCopies& state) {
  while (state.next < state.entries.size())
    if (const auto* raw = std::get_if<RawAnnotation>(&state.entries[state.next++])) return *raw;
  return std::nullopt;
}

std::vector<uint8_t> write_annotations_block(std::span<const doc::Note> notes,
                                             std::span<const RawAnnotation> raw) {
  psd::PsdWriter w;
  w.write_u16(2);
  w.write_u16(1);
  w.write_u32(uint32_t(notes.size() + raw.size()));
  for (const doc::Note& n : notes) write_note(w, n);
  for (const RawAnnotation& r : raw) w.write_bytes(r.bytes);
  return std::move(w.bytes());
}

std::vector<doc::PsdGlobalBlock> annotations_block_for_export(const doc::Document& document,
                                                              std::span<const doc::PsdGlobalBlock> kept) {
  std::vector<doc::PsdGlobalBlock> out(kept.begin(), kept.end());
  const auto anno = std::find_if(out.begin(), out.end(), [](const doc::PsdGlobalBlock& b) {
    return std::string_view(b.key.data(), 4) == "Anno";
  });
  std::optional<std::vector<AnnotationEntry>> entries;
  if (anno != out.end())
    entries =
        read_annotations(anno->data ? std::span<const uint8_t>(*anno->data) : std::span<const uint8_t>{});
  // The round trip gives the current notes the same rounding, default popup and replaced
  // characters as stored ones. Compared directly, a note at x = 10.4 would differ from its stored
  // 10 and the block would be rewritten for no change.
  const auto current = read_text_annotations(write_annotations_block(document.notes, {}));
  if (entries && current) {
    std::vector<const doc::Note*> kept_notes;
    for (const AnnotationEntry& e : *entries)
      if (const auto* n = std::get_if<doc::Note>(&e)) kept_notes.push_back(n);
    // Notes are compared pairwise, so a changed order counts as a change too.
    bool same = kept_notes.size() == current->size();
    for (size_t i = 0; same && i < kept_notes.size(); ++i) same = same_note(*kept_notes[i], (*current)[i]);
    if (same) return out;
  }
  if (anno == out.end() && document.notes.empty()) return out;
  std::vector<RawAnnotation> raw;
  AnnotationCopies copies{entries ? std::span<const AnnotationEntry>(*entries)
                                  : std::span<const AnnotationEntry>{}};
  while (auto r = next_annotation_copy(copies)) raw.push_back(std::move(*r));
  if (document.notes.empty() && raw.empty()) {
    // `anno` is a real element here: with no kept block and no notes the function has already
    // returned.
    out.erase(anno);
    return out;
  }
  auto data = std::make_shared<const std::vector<uint8_t>>(write_annotations_block(document.notes, raw));
  if (anno != out.end()) {
    anno->data = std::move(data);
  } else {
    out.push_back({{'8', 'B', 'I', 'M'}, {'A', 'n', 'n', 'o'}, std::move(data), std::nullopt});
  }
  return out;
}

// The first four bytes, the version, are not examined. One malformed record or note rejects the
// whole payload.
std::optional<std::vector<AnnotationEntry>> read_annotations(std::span<const uint8_t> payload) {
  if (payload.size() < 8) return std::nullopt;
  const uint32_t count = be32(payload, 4);
  // Every record has at least its 8 header bytes, so a larger count cannot be true; refusing it here
  // keeps a hostile count from reserving or looping on it.
  if (count > (payload.size() - 8) / kRecordHeader) return std::nullopt;
  std::vector<AnnotationEntry> out;
  out.reserve(count);
  size_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    // The subtraction cannot wrap, because `at` only advances by lengths already checked against
    // what was left.
    if (payload.size() - at < kRecordHeader) return std::nullopt;
    const uint32_t length = be32(payload, at);
    // A length below the header would not move past the record: malformed, not a loop.
    if (length < kRecordHeader || length > payload.size() - at) return std::nullopt;
    const auto record = payload.subspan(at, length);
    if (!std::equal(record.begin() + 4, record.begin() + 8, "txtA")) {
      out.push_back(RawAnnotation{{record.begin(), record.end()}});
    } else {
      psd::PsdCursor c{record, kRecordHeader, {}};  // a note ends with its record
      auto note = read_note(c);
      if (!note) return std::nullopt;
      out.push_back(std::move(*note));
    }
    // Moves on by the stored length and not by what read_note consumed, so extra bytes at the end
    // of a note do not shift the next record.
    at += length;
  }
  return out;
}

std::optional<std::vector<doc::Note>> read_text_annotations(std::span<const uint8_t> payload) {
  auto entries = read_annotations(payload);
  if (!entries) return std::nullopt;
  std::vector<doc::Note> notes;
  for (AnnotationEntry& e : *entries)
    if (auto* n = std::get_if<doc::Note>(&e)) notes.push_back(std::move(*n));
  return notes;
}

}  // namespace qv::io
