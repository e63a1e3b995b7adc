// The wire records every compositor kernel reads and the kernels' source text. `Chunk` and `Op` are
// std140 uniform blocks: the host writes them byte for byte, so their offsets are fixed here and
// checked at compile time against the block declarations of the shader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::gpu {

// The compositor's pass kinds by index; each has one fragment entry (fs_clear, fs_content, ...).
enum class PassKind : uint8_t {
  Clear = 0,
  Content = 1,
  Mask = 2,
  Blend = 3,
  Atop = 4,
  Adjust = 5,
  AdjMix = 6,
  Lerp = 7,
  FxInit = 8,
  FxPaint = 9,
  FxMerge = 10,
  FxStroke = 11,
  FxStrokeEnd = 12,
  CopyRect = 13,
  CopyFull = 14,
  // The effect-map kernels: single-channel maps of a layer's effects over its effect region.
  MShift = 15,
  MDilate = 16,
  MBlur = 17,
  MGlow = 18,
  MFinish = 19,
  MBevelH = 20,
  MBevelShade = 21,
  MStroke = 22,
  MBevelTex = 23,
};
inline constexpr size_t kPassKindCount = 24;

// The kinds this build has kernels for.
inline constexpr std::array<PassKind, 24> kBuiltPassKinds{
    PassKind::Clear,     PassKind::Content,  PassKind::Mask,    PassKind::Blend,       PassKind::Atop,
    PassKind::Adjust,    PassKind::AdjMix,   PassKind::Lerp,    PassKind::CopyRect,    PassKind::CopyFull,
    PassKind::FxInit,    PassKind::FxPaint,  PassKind::FxMerge, PassKind::FxStroke,    PassKind::FxStrokeEnd,
    PassKind::MShift,    PassKind::MDilate,  PassKind::MBlur,   PassKind::MGlow,       PassKind::MFinish,
    PassKind::MBevelH,   PassKind::MBevelShade, PassKind::MStroke, PassKind::MBevelTex};
// Whether a kind is one of the effect-map kernels.
inline constexpr bool is_map_pass(PassKind k) { return k >= PassKind::MShift && k <= PassKind::MBevelTex; }
// The kind's name ("MBlur"), as fingerprints and diagnostics write it.
std::string_view pass_kind_name(PassKind kind);
// The fragment entry of a kind ("fs_blend"); empty for a kind without a kernel.
std::string_view pass_entry_name(PassKind kind);

struct Chunk {
  std::array<int32_t, 2> origin{};  // document pixel of the chunk's top-left pixel
  std::array<int32_t, 2> size{};
};
static_assert(sizeof(Chunk) == 16);

using Vec4 = std::array<float, 4>;
using IVec2 = std::array<int32_t, 2>;

struct Op {
  int32_t mode = 1;  // BlendMode index
  int32_t kind = 0;  // the kernel's sub-kind
  uint32_t flags = 0;
  uint32_t pad0 = 0;
  float opacity = 1.0f;
  float mask_density = 1.0f;
  float mask_default = 1.0f;
  float map_fill = 0.0f;  // what `map_tex` reads outside the map (0 for coverage, far for distances)
  IVec2 tex_origin{};
  IVec2 tex_size{};
  IVec2 mask_origin{};
  IVec2 mask_size{};
  Vec4 color{};
  Vec4 p0{};
  Vec4 p1{};
  Vec4 p2{};
  Vec4 p3{};
  IVec2 map_origin{};
  IVec2 map_size{};
  Vec4 p4{};
};
static_assert(sizeof(Op) == 176);
static_assert(offsetof(Op, flags) == 8 && offsetof(Op, opacity) == 16 && offsetof(Op, tex_origin) == 32 &&
              offsetof(Op, mask_size) == 56 && offsetof(Op, color) == 64 && offsetof(Op, p3) == 128 &&
              offsetof(Op, map_origin) == 144 && offsetof(Op, p4) == 160);

// Records sit in 256-byte slots of one uniform buffer (slot n at byte 256 n), which every device's
// uniform offset alignment divides.
inline constexpr size_t kUniformSlot = 256;

// Op flag bits, as the shader declares them.
inline constexpr uint32_t F_MASK = 1u;
inline constexpr uint32_t F_MASK_TEX = 2u;
inline constexpr uint32_t F_TEX = 4u;
inline constexpr uint32_t F_GRADIENT = 8u;
inline constexpr uint32_t F_KNOCKOUT = 16u;
inline constexpr uint32_t F_NO_LAYER = 32u;
inline constexpr uint32_t F_VECTOR = 64u;
inline constexpr uint32_t F_ATOP = 128u;
inline constexpr uint32_t F_GATE = 256u;
inline constexpr uint32_t F_REL = 512u;
inline constexpr uint32_t F_STROKE_OUT = 1024u;
inline constexpr uint32_t F_FIRST = 2048u;
inline constexpr uint32_t F_CHANNELS = 4096u;
inline constexpr uint32_t F_TEXT_GAMMA = 8192u;
inline constexpr uint32_t F_ADD_DIFF = 16384u;
inline constexpr uint32_t F_QUANT = 32768u;
inline constexpr uint32_t F_LAB = 65536u;
inline constexpr uint32_t F_OUTLINE = 131072u;
inline constexpr uint32_t F_PAINT_NONE = 262144u;  // an effect paint that draws nothing (no such pattern)
inline constexpr uint32_t F_PATTERN = 524288u;     // the layer's colour, or an effect's paint, from `pat_tex`

// The GLSL 4.30 text of one fragment entry's program: the shared source with `main` calling `entry`.
std::string fragment_source(std::string_view entry);
// The full-screen triangle every pass draws.
std::string_view vertex_source();

}  // namespace qv::gpu
