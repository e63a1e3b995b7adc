// The ICC profile parser: header, tag table and the tags the conversions and the writer need.
#include "cms/profile.hpp"

#include "base/numeric.hpp"

namespace qv::cms {
namespace {

// Bounds the reservation and the loop over a tag count that comes straight from the input.
inline constexpr uint64_t kMaxTags = 1024;

// The high 16 bits are ignored, so 0x00010002 gives 2, while 0x0004 gives 0. The result is always
// a valid 0..3 intent.
uint8_t read_intent(uint32_t v) {
  // Only the low 16 bits take part; anything beyond 0..3 there means perceptual.
  if (v & 0xFFFCu) return 0;
  return uint8_t(v & 3u);
}

// Returns the first table whose channel counts disagree with the profile, or nothing. The PCS side
// must have 3 channels in each table present; the device side is compared only when the colour
// space is known, since otherwise there is no count to hold it to.
std::optional<IccError> check_channels(const Profile& p) {
  const uint32_t c = channel_count(p.color_space);
  const bool unknown = p.color_space.kind == IccColorSpace::Kind::Unknown;
  const auto message = [&](const char* which, const LutPipeline& l) {
    return IccError::invalid(std::string(which) + " tag has " + std::to_string(l.inputs) + "\u2192" +
                             std::to_string(l.outputs) + " channels for a " + debug_text(p.color_space) +
                             " profile");
  };
  for (const auto& l : p.a2b)
    if (l && ((!unknown && l->inputs != c) || l->outputs != 3)) return message("AToB", *l);
  for (const auto& l : p.b2a)
    if (l && (l->inputs != 3 || (!unknown && l->outputs != c))) return message("BToA", *l);
  return std::nullopt;
}

}  // namespace

base::expected<Profile, IccError> parse_icc_profile(std::span<const uint8_t> bytes) {
  const uint64_t len = bytes.size();
  // The fixed header takes 128 bytes and the tag count 4 more, so after this test the header reads
  // below stay in bounds.
  if (len < 132) return base::unexpected(IccError::truncated());
  const uint8_t* h = bytes.data();
  if (be32(h + 36) != sig("acsp")) return base::unexpected(IccError::not_icc());
  const uint64_t declared = be32(h);
  // A declared size is used only if it covers the header and fits the input. With 1000 bytes
  // given, a declared 900 limits the tags to the first 900, while a declared 5000 falls back to
  // 1000.
  const uint64_t eff = (declared >= 132 && declared <= len) ? declared : len;
  const auto data = bytes.first(eff);

  Profile p;
  p.device_class = profile_class_from_signature(be32(h + 12));
  p.color_space = color_space_from_signature(be32(h + 16));
  p.version_major = h[8];
  p.version_minor = h[9];
  // Any other signature here is treated as XYZ.
  p.pcs_is_lab = be32(h + 20) == sig("Lab ");
  p.rendering_intent = read_intent(be32(h + 64));

  const uint64_t n = be32(h + 128);
  if (n > kMaxTags) return base::unexpected(IccError::invalid(std::to_string(n) + " tags"));
  std::vector<TagEntry> tags;
  tags.reserve(n);
  for (uint64_t k = 0; k < n; ++k) {
    // Entries are 12 bytes each, so entry 2 starts at 156. The file stores signature, offset,
    // size, but TagEntry takes the offset first.
    const uint64_t at = 132 + 12 * k;
    if (!base::range_within(at, 12, eff)) return base::unexpected(IccError::truncated());
    tags.push_back({be32(h + at + 4), be32(h + at), be32(h + at + 8)});
  }

// Returns the error of a failed read, otherwise leaves var in the surrounding scope. The value
// inside is itself optional, so an absent tag is no error and the code below has to test *var. It
// expands to several statements and needs a braced block around it.
#define QV_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return base::unexpected(std::move(var).error())

  QV_TRY(wtpt, read_xyz_tag(tags, data, sig("wtpt")));
  if (*wtpt) {
    // A white point with a zero or negative component cannot scale anything; treat it as D50.
    const XyzValue w = **wtpt;
    p.white_point = (w.x > 0 && w.y > 0 && w.z > 0) ? w : kD50;
  }
  // Unlike the white point, a black point that fails to read is dropped without failing the parse.
  if (auto bkpt = read_xyz_tag(tags, data, sig("bkpt")); bkpt && *bkpt) p.black_point = **bkpt;

  QV_TRY(chad, find_tag(tags, data, sig("chad")));
  // The nine numbers start after 8 bytes and take 4 each, hence the minimum of 44. A shorter tag
  // or another type leaves the matrix absent.
  if (*chad && (*chad)->size() >= 44 && be32((*chad)->data()) == sig("sf32")) {
    Matrix3 m;
    for (int k = 0; k < 9; ++k) m[k] = s15f16((*chad)->data() + 8 + 4 * k);
    p.chromatic_adaptation = m;
  }

  QV_TRY(rxyz, read_xyz_tag(tags, data, sig("rXYZ")));
  QV_TRY(gxyz, read_xyz_tag(tags, data, sig("gXYZ")));
  QV_TRY(bxyz, read_xyz_tag(tags, data, sig("bXYZ")));
  if (*rxyz && *gxyz && *bxyz) {
    const XyzValue r = **rxyz, g = **gxyz, b = **bxyz;
    // Each tag holds one colorant, which becomes a column, so multiplying by linear RGB gives XYZ.
    // The matrix is set only when all three are present.
    p.colorant_matrix = Matrix3{r.x, g.x, b.x, r.y, g.y, b.y, r.z, g.z, b.z};
  }

  QV_TRY(rtrc, read_curve_tag(tags, data, sig("rTRC")));
  QV_TRY(gtrc, read_curve_tag(tags, data, sig("gTRC")));
  QV_TRY(btrc, read_curve_tag(tags, data, sig("bTRC")));
  // The curves are kept as a full set or not at all, so later code can test one optional for the
  // three.
  if (*rtrc && *gtrc && *btrc)
    p.rgb_trc = std::array<ToneCurve, 3>{std::move(**rtrc), std::move(**gtrc), std::move(**btrc)};

  QV_TRY(ktrc, read_curve_tag(tags, data, sig("kTRC")));
  p.gray_trc = std::move(*ktrc);

  static constexpr uint32_t kA2B[3] = {sig("A2B0"), sig("A2B1"), sig("A2B2")};
  static constexpr uint32_t kB2A[3] = {sig("B2A0"), sig("B2A1"), sig("B2A2")};
  // Slot k holds the tag with suffix k, the order the intent lookup relies on.
  for (int k = 0; k < 3; ++k) {
    QV_TRY(l, read_lut_tag(tags, data, kA2B[k], LutDirection::DeviceToPcs));
    p.a2b[k] = std::move(*l);
  }
  for (int k = 0; k < 3; ++k) {
    QV_TRY(l, read_lut_tag(tags, data, kB2A[k], LutDirection::PcsToDevice));
    p.b2a[k] = std::move(*l);
  }

  QV_TRY(desc, find_tag(tags, data, sig("desc")));
  if (*desc) p.description = read_text_tag(**desc);
  QV_TRY(cprt, find_tag(tags, data, sig("cprt")));
  if (*cprt) p.copyright = read_text_tag(**cprt);
#undef QV_TRY

  // Runs once all tables are loaded, as a mismatch between a table and the colour space would make
  // later stage lists disagree in width.
  if (auto bad = check_channels(p)) return base::unexpected(std::move(*bad));
  // Keeps the whole input, including bytes past the declared size that the tag reads above left
  // out.
  p.icc_bytes = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  return p;
}

}  // namespace qv::cms
