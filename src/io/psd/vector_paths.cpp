/*
 * Converts paths between pixel coordinates and 26-byte PSD records, either bare or behind the
 * 8-byte header of a block. Writing scales points to canvas fractions and maps operations to
 * codes; reading cuts the bytes into records and goes back the same way. The block functions also
 * settle the invert state, which is spread over flag bit 0, the initial fill and the first
 * operation. The mask functions build on them.
 */
#include "io/psd/vector_paths.hpp"

#include <algorithm>

namespace qv::io {

namespace {

// 8 header bytes, 4,000,000 records and up to 25 stray bytes, so at most 4,000,000 whole records
// are read. The resource limit gives the same count without a header, because that size itself,
// 4,000,001 records, is refused.
constexpr size_t kMaxPathBlockBytes = 104'000'033;
constexpr size_t kMaxPathResourceBytes = 104'000'026;
constexpr size_t kRecordBytes = 26;

int16_t op_code(vector::SubpathOp op) {
  switch (op) {
    case vector::SubpathOp::Combine:
      return 1;
    case vector::SubpathOp::Subtract:
      return 2;
    case vector::SubpathOp::Intersect:
      return 3;
    case vector::SubpathOp::Exclude:
      return 0;
    case vector::SubpathOp::Join:
      return -1;
  }
  return 1;
}

vector::SubpathOp op_from_code(int16_t code) {
  switch (code) {
    case 2:
      return vector::SubpathOp::Subtract;
    case 3:
      return vector::SubpathOp::Intersect;
    case 0:
      return vector::SubpathOp::Exclude;
    case -1:
      return vector::SubpathOp::Join;
    default:
      return vector::SubpathOp::Combine;
  }
}

// The division drops a trailing partial record: 60 bytes give 2 records and 8 ignored bytes.
std::vector<psd::PathRecord> records_of(std::span<const uint8_t> bytes) {
  std::vector<psd::PathRecord> out(bytes.size() / kRecordBytes);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* r = bytes.data() + i * kRecordBytes;
    out[i].selector = uint16_t(r[0] << 8 | r[1]);
    std::copy_n(r + 2, out[i].data.size(), out[i].data.begin());
  }
  return out;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

std::vector<psd::PathRecord> path_to_records(const vector::Path& path, uint32_t canvas_width,
                                             uint32_t canvas_height) {
  const double w = canvas_width ? canvas_width : 1.0;
  const double h = canvas_height ? canvas_height : 1.0;
  const auto scaled = [&](geom::Point p) { return psd::PsdPoint{p.x / w, p.y / h}; };
  std::vector<psd::PsdSubpath> subpaths;
  subpaths.reserve(path.subpaths.size());
  for (const vector::Subpath& sp : path.subpaths) {
    psd::PsdSubpath out;
    out.operation = op_code(sp.op);
    out.closed = sp.closed;
    out.knots.reserve(sp.knots.size());
    for (const vector::Knot& k : sp.knots)
      out.knots.push_back({scaled(k.in_ctrl), scaled(k.anchor), scaled(k.out_ctrl), k.smooth});
    subpaths.push_back(std::move(out));
  }
  return psd::path_records_from_subpaths(subpaths, path.inverted ? 1 : 0);
}

vector::Path records_to_path(std::span<const psd::PathRecord> records, uint32_t canvas_width,
                             uint32_t canvas_height) {
  const double w = canvas_width, h = canvas_height;
  const auto scaled = [&](psd::PsdPoint p) { return geom::Point{p.x * w, p.y * h}; };
  vector::Path path;
  for (const psd::PsdSubpath& sp : psd::subpaths_from_path_records(records)) {
    vector::Subpath out;
    out.closed = sp.closed;
    out.op = op_from_code(sp.operation);
    out.knots.reserve(sp.knots.size());
    // The anchor comes first here but second in the PSD knot, so the two brace lists are not
    // interchangeable.
    for (const psd::PsdKnot& k : sp.knots)
      out.knots.push_back({scaled(k.anchor), scaled(k.in_ctrl), scaled(k.out_ctrl), k.smooth});
    path.subpaths.push_back(std::move(out));
  }
  // Only the first record with selector 8 counts, and either of its two leading bytes can make the
  // path inverted.
  const auto initial = std::find_if(records.begin(), records.end(),
                                    [](const psd::PathRecord& r) { return r.selector == 8; });
  path.inverted = initial != records.end() && (initial->data[0] | initial->data[1]) != 0;
  return path;
}

std::vector<uint8_t> write_path_block(const vector::Path& path, uint32_t flags, uint32_t canvas_width,
                                      uint32_t canvas_height) {
  vector::Path copy = path;
  flags &= ~kPathFlagInvert;
  // The flag takes over the invert state, so the copy is cleared before its records are built;
  // otherwise the initial fill would state it a second time.
  if (copy.inverted && !copy.subpaths.empty()) {
    flags |= kPathFlagInvert;
    copy.inverted = false;
  }
  // read_path_block takes a leading Subtract to mean flipped operations, so keeping it would turn
  // later Combines into Subtracts and toggle the invert state.
  if (!copy.subpaths.empty() && copy.subpaths.front().op == vector::SubpathOp::Subtract)
    copy.subpaths.front().op = vector::SubpathOp::Combine;
  psd::PsdVectorMask block;
  block.flags = flags;
  block.records = path_to_records(copy, canvas_width, canvas_height);
  return psd::vector_mask_payload(block);
}

std::optional<PathBlock> read_path_block(std::span<const uint8_t> bytes, uint32_t canvas_width,
                                         uint32_t canvas_height) {
  // The minimum keeps the flags at offset 4 and the subspan at 8 in range.
  if (bytes.size() < 8 || bytes.size() > kMaxPathBlockBytes) return std::nullopt;
  PathBlock out;
  out.flags = be32(bytes.data() + 4);
  out.path = records_to_path(records_of(bytes.subspan(8)), canvas_width, canvas_height);
  // This value lasts only for a path without subpaths; otherwise the first operation replaces it
  // and the initial fill is ignored.
  bool toggle = out.path.inverted;
  if (!out.path.subpaths.empty()) {
    // A leading Subtract means the whole path was stored inverted with every operation flipped; the
    // first subpath itself becomes Combine.
    toggle = out.path.subpaths.front().op == vector::SubpathOp::Subtract;
    if (toggle)
      for (vector::Subpath& sp : out.path.subpaths) {
        if (sp.op == vector::SubpathOp::Combine)
          sp.op = vector::SubpathOp::Subtract;
        else if (sp.op == vector::SubpathOp::Subtract)
          sp.op = vector::SubpathOp::Combine;
      }
  }
  // Flag and toggle cancel out: with the flag set, Subtract then Combine becomes Combine then
  // Subtract, not inverted. With the flag clear, the same operations give an inverted path.
  out.path.inverted = ((out.flags & kPathFlagInvert) != 0) != toggle;
  return out;
}

std::vector<uint8_t> write_vector_mask_block(const vector::VectorMask& mask, uint32_t canvas_width,
                                             uint32_t canvas_height) {
  vector::Path copy = mask.path;
  // An empty mask path is stored with the opposite invert state: not inverted goes out as initial
  // fill 1. vector_mask_block_matches flips it back, so the two must change together.
  if (copy.subpaths.empty()) copy.inverted = !copy.inverted;
  const uint32_t flags = (mask.enabled ? 0 : kPathFlagDisabled) | (mask.linked ? 0 : kPathFlagNotLinked);
  return write_path_block(copy, flags, canvas_width, canvas_height);
}

bool vector_mask_block_matches(std::span<const uint8_t> bytes, const vector::VectorMask& mask,
                               uint32_t canvas_width, uint32_t canvas_height) {
  auto read = read_path_block(bytes, canvas_width, canvas_height);
  if (!read) return false;
  if (read->path.subpaths.empty()) read->path.inverted = !read->path.inverted;
  return read->path == mask.path && mask.enabled == ((read->flags & kPathFlagDisabled) == 0) &&
         mask.linked == ((read->flags & kPathFlagNotLinked) == 0);
}

// Unlike the mask comparison, this takes an empty path's invert state as read and ignores the
// disabled and not-linked bits.
bool vector_block_unchanged(uint32_t canvas_width, uint32_t canvas_height, const vector::Path& path,
                              std::span<const uint8_t> bytes) {
  const auto read = read_path_block(bytes, canvas_width, canvas_height);
  return read && read->path == path;
}

// With no flags to consult, the invert state comes from the initial fill alone and a leading
// Subtract stays as stored.
std::optional<vector::Path> read_path_resource(std::span<const uint8_t> bytes, uint32_t canvas_width,
                                               uint32_t canvas_height) {
  if (bytes.size() >= kMaxPathResourceBytes) return std::nullopt;
  return records_to_path(records_of(bytes), canvas_width, canvas_height);
}

}  // namespace qv::io
