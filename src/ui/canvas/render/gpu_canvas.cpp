#include "ui/canvas/render/gpu_canvas.hpp"

#include <epoxy/gl.h>
#include <imgui.h>
#include <spdlog/spdlog.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "codecs/image/convert.hpp"
#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "compose/proxy.hpp"
#include "compose/pattern.hpp"
#include "compose/records.hpp"
#include "gpu/gl/gl_context.hpp"
#include "geom/rect_parts.hpp"
#include "gpu/lib/compositor.hpp"
#include "ui/state/off_thread.hpp"

namespace qv::ui {

std::string_view canvas_f16_mode_name(CanvasF16Mode mode) {
  switch (mode) {
    case CanvasF16Mode::Off: return "Off";
    case CanvasF16Mode::Budget: return "Budget";
    case CanvasF16Mode::Always: return "Always";
  }
  return "Off";
}

uint32_t canvas_tile_size(std::optional<std::string_view> env, std::optional<uint32_t> preferred, uint32_t max_texture) {
  uint32_t tile = preferred.value_or(8192);
  if (env) {
    std::string_view v = *env;
    if (v.starts_with('+')) v.remove_prefix(1);
    uint32_t parsed = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
    if (!v.empty() && v.front() != '-' && v.front() != '+' && ec == std::errc() && end == v.data() + v.size())
      tile = parsed;
  }
  return std::clamp(tile, 64u, std::max(max_texture, 64u));
}

CanvasF16Mode canvas_f16_mode(std::optional<std::string_view> env, bool supported) {
  if (!supported) return CanvasF16Mode::Off;
  if (env == "1") return CanvasF16Mode::Always;
  if (env == "0") return CanvasF16Mode::Off;
  return CanvasF16Mode::Budget;
}

CanvasFormat canvas_format_for(CanvasF16Mode mode, bool high_depth, uint32_t width, uint32_t height) {
  if (!high_depth) return CanvasFormat::Rgba8Unorm;
  if (mode == CanvasF16Mode::Always) return CanvasFormat::Rgba16Float;
  if (mode == CanvasF16Mode::Budget && uint64_t{width} * height <= 100'000'000) return CanvasFormat::Rgba16Float;
  return CanvasFormat::Rgba8Unorm;
}

int64_t canvas_band_rows(uint32_t w) {
  if (w == 0 || w > 8'388'608u) return 256;
  return (int64_t{8'388'608} / w + 255) & ~int64_t{255};
}

std::vector<CanvasTile> canvas_tile_layout(uint32_t width, uint32_t height, uint32_t tile) {
  std::vector<CanvasTile> out;
  if (tile == 0) return out;
  for (uint64_t y0 = 0; y0 < height; y0 += tile)
    for (uint64_t x0 = 0; x0 < width; x0 += tile) {
      CanvasTile t;
      t.x = static_cast<int32_t>(x0);
      t.y = static_cast<int32_t>(y0);
      t.width = static_cast<int32_t>(std::min<uint64_t>(width - x0, tile));
      t.height = static_cast<int32_t>(std::min<uint64_t>(height - y0, tile));
      t.levels = static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(std::max(t.width, t.height))));
      out.push_back(t);
    }
  return out;
}

geom::Rect canvas_mip_region(const geom::Rect& r, int32_t tw, int32_t th, uint32_t level) {
  int32_t x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
  for (uint32_t i = 1; i <= level; ++i) {
    const int32_t lw = std::max(1, tw >> i), lh = std::max(1, th >> i);
    x0 = std::max(x0 / 2 - 1, 0);
    y0 = std::max(y0 / 2 - 1, 0);
    x1 = std::min(lw, (x1 + 1) / 2 + 1);
    y1 = std::min(lh, (y1 + 1) / 2 + 1);
  }
  return {x0, y0, x1, y1};
}

geom::Rect canvas_mip_footprint(const geom::Rect& r, int32_t bw, int32_t bh) {
  return {std::min(2 * r.x0, bw), std::min(2 * r.y0, bh), std::min(2 * r.x1, bw), std::min(2 * r.y1, bh)};
}

namespace {

// canvas_mip_patch into `dst` (the region's texels, row by row); false, with nothing written, when
// `below` does not hold the region's footprint. Rows are averaged in parallel: the patches of a
// page's band are a quarter of a megapixel and more, made on the window's thread.
bool mip_patch_into(CanvasFormat format, std::span<const uint8_t> below, const geom::Rect& br, int32_t bw, int32_t bh,
                    const geom::Rect& region, uint8_t* dst) {
  const size_t bpp = canvas_bytes_per_pixel(format);
  if (region.empty() || bw <= 0 || bh <= 0) return false;
  const geom::Rect need = canvas_mip_footprint(region, bw, bh);
  if (br.x0 > need.x0 || br.y0 > need.y0 || br.x1 < need.x1 || br.y1 < need.y1 ||
      below.size() < static_cast<size_t>(br.area()) * bpp)
    return false;
  const auto row_len = static_cast<size_t>(br.width());
  const auto out_row = static_cast<size_t>(region.width()) * bpp;
  // The texels below at (x, y), clamped at its last row and column as texelFetch with
  // min(p, size − 1) reads it.
  const auto row_at = [&](int32_t y) { return below.data() + static_cast<size_t>(std::min(y, bh - 1) - br.y0) * row_len * bpp; };
  const auto col = [&](int32_t x) { return static_cast<size_t>(std::min(x, bw - 1) - br.x0) * bpp; };
  // Texels whose four sources are all inside the level below: no clamping.
  const int32_t inner_end = std::clamp(bw / 2, region.x0, region.x1);
  const auto rows = [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* a = row_at(2 * y);
      const uint8_t* b = row_at(2 * y + 1);
      uint8_t* d = dst + static_cast<size_t>(y - region.y0) * out_row;
      int32_t x = region.x0;
      if (format == CanvasFormat::Rgba8Unorm) {
        const uint8_t* pa = a + col(2 * x);
        const uint8_t* pb = b + col(2 * x);
        for (; x < inner_end; ++x, pa += 8, pb += 8, d += 4)
          for (int c = 0; c < 4; ++c)
            d[c] = static_cast<uint8_t>((unsigned{pa[c]} + pa[4 + c] + pb[c] + pb[4 + c] + 2) / 4);
      }
      for (; x < region.x1; ++x, d += bpp) {
        const uint8_t* q[4] = {a + col(2 * x), a + col(2 * x + 1), b + col(2 * x), b + col(2 * x + 1)};
        if (format == CanvasFormat::Rgba8Unorm) {
          for (int c = 0; c < 4; ++c)
            d[c] = static_cast<uint8_t>((unsigned{q[0][c]} + q[1][c] + q[2][c] + q[3][c] + 2) / 4);
          continue;
        }
        for (int c = 0; c < 4; ++c) {
          uint16_t h[4];
          for (int k = 0; k < 4; ++k) std::memcpy(&h[k], q[k] + c * 2, 2);
          const float sum = ((codecs::half_to_float(h[0]) + codecs::half_to_float(h[1])) + codecs::half_to_float(h[2])) +
                            codecs::half_to_float(h[3]);
          const uint16_t v = canvas_half(sum * 0.25f);
          std::memcpy(d + c * 2, &v, 2);
        }
      }
    }
  };
  constexpr int64_t kSerialTexels = int64_t{1} << 15;
  if (region.area() <= kSerialTexels) {
    rows(region.y0, region.y1);
    return true;
  }
  const int32_t band = std::max<int32_t>(1, static_cast<int32_t>(kSerialTexels / std::max<int32_t>(region.width(), 1)));
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(region.y0, region.y1, band, [&](int32_t y) { rows(y, std::min(y + band, region.y1)); });
  });
  return true;
}

}  // namespace

void canvas_mip_patch(CanvasFormat format, std::span<const uint8_t> below, const geom::Rect& br, int32_t bw,
                      int32_t bh, const geom::Rect& region, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(region.area()) * canvas_bytes_per_pixel(format));
  if (!mip_patch_into(format, below, br, bw, bh, region, out.data())) std::fill(out.begin(), out.end(), uint8_t{0});
}

std::string gpu_event_text(const gpu::GpuFault& fault) {
  if (fault.kind == gpu::GpuFault::Kind::Error) return "GPU error: " + fault.message;
  if (fault.kind == gpu::GpuFault::Kind::OutOfMemory)
    return fault.message.empty() ? "GPU out of memory" : "GPU out of memory: " + fault.message;
  // Work that did not finish in time says so: the device was not lost, it was still busy.
  if (fault.kind == gpu::GpuFault::Kind::Timeout)
    return fault.message.empty() ? "GPU timeout" : "GPU timeout: " + fault.message;
  if (fault.message.empty()) return "GPU device lost";
  return "GPU device lost: " + fault.message;
}

std::pair<int, float> canvas_filter(float s) {
  if (s < 0.999f) return {0, std::max(0.0f, -std::log2(s))};
  if (s >= 2.0f || std::fabs(s - std::round(s)) < 0.001f) return {2, 0.0f};
  return {1, 0.0f};
}

// ---------------------------------------------------------------- GL objects

// A part of the page composited beside the frames: its rectangle and its texels, packed.
struct CanvasBand {
  geom::Rect rect;
  std::vector<uint8_t> texels;
};

struct GpuCanvas::Texture {
  std::vector<CanvasTile> tiles;       // in texels: document pixels unless windowed
  uint32_t width = 0, height = 0;      // the document's
  std::optional<CanvasWindow> window;  // the part and level held, for a document too large to hold whole
  CanvasFormat format = CanvasFormat::Rgba8Unorm;
  std::optional<std::pair<uint64_t, uint64_t>> shown;  // revision, display key
  // Document rectangles whose texels (every level) are older than the picture: the parts of a change
  // the view did not show. Never shown: a view composites what it shows of them first, or draws the
  // coarse picture over them.
  std::vector<geom::Rect> behind;
  // Document rectangles whose level 0 is current but whose mip levels are not: written for a view that
  // reads level 0 alone. A view that reads the levels has them rebuilt first; the frames after rebuild
  // the rest.
  std::vector<geom::Rect> mips_behind;
  // The view's part at the view's level, current wherever it covers, drawn over the tiles while any
  // part behind lies under it.
  std::unique_ptr<Texture> coarse;
  // Raised by every change of the picture. A part composited beside the frames is keyed by the
  // generation of the picture it was made from; one older than `kept_from` is dropped (a refresh that
  // was not visible first rewrote the page), and of a newer one only what no later change touched is
  // kept: the document rectangles of the visible-first changes by generation, while a part in flight
  // or waiting may be older than them.
  uint64_t generation = 0;
  uint64_t kept_from = 0;
  std::vector<std::pair<uint64_t, geom::Rect>> changes;
  // The part behind being composited (or waiting for a pause in the edits), keyed by the generation.
  OffThreadWork<CanvasBand> catch_up;
  uint64_t last_band = 0;                // the generation the last part started was made from
  std::optional<double> band_due_at;     // on the pace's clock, while the next part waits for it
  // For the views' kept pictures: this set's name (never reused), the count of texel writes into it,
  // and the last of them: its count, its document rectangle, and whether level 0 changed (or only the
  // levels above it, which a view reading level 0 alone does not see).
  struct Written {
    uint64_t n = 0;
    geom::Rect rect;
    bool level0 = true;
  };
  uint64_t serial = 0;
  uint64_t writes = 0;
  std::vector<Written> written;
  // The reduced copies of the document's surfaces that the last window composite of the page (its own
  // window, or its coarse picture) made: a coarse picture made again after an edit, also once the one
  // before was dropped, reduces only what the edit replaced.
  compose::ReducedCopies reduced;
  ~Texture() {
    for (const CanvasTile& t : tiles) glDeleteTextures(1, &t.texture);
  }
};

namespace {

// The parts behind a rectangle adds to: none it covers kept, nothing added that one covers; past a
// few dozen the list becomes its bounding box (composited again, the extra pixels come out as they are).
void add_behind(std::vector<geom::Rect>& behind, const geom::Rect& r) {
  if (r.empty()) return;
  const auto covers = [](const geom::Rect& a, const geom::Rect& b) {
    return a.x0 <= b.x0 && a.y0 <= b.y0 && a.x1 >= b.x1 && a.y1 >= b.y1;
  };
  for (const geom::Rect& b : behind)
    if (covers(b, r)) return;
  std::erase_if(behind, [&](const geom::Rect& b) { return covers(r, b); });
  behind.push_back(r);
  constexpr size_t kMostParts = 32;
  if (behind.size() > kMostParts) {
    geom::Rect box;
    for (const geom::Rect& b : behind) box = geom::rect_union(box, b);
    behind.assign(1, box);
  }
}

void remove_behind(std::vector<geom::Rect>& behind, const geom::Rect& done) {
  std::vector<geom::Rect> left;
  for (const geom::Rect& b : behind)
    for (const geom::Rect& part : geom::rect_subtract(b, done)) left.push_back(part);
  behind = std::move(left);
}

uint64_t area_of(std::span<const geom::Rect> rects) {
  uint64_t n = 0;
  for (const geom::Rect& r : rects) n += r.area();
  return n;
}

}  // namespace

// A display table as a 3D texture sampled linearly between its cells (half floats of the bytes).
struct GpuCanvas::Lut {
  uint32_t texture = 0;
  uint32_t edge = 0;
  uint64_t serial = 0;
  ~Lut() { glDeleteTextures(1, &texture); }
};

struct GpuCanvas::ViewSlot {
  GpuCanvas* canvas = nullptr;
  CanvasViewCallback view;
  int frame = 0;
};

namespace {

// Everything but texel content that a view's shaded picture depends on: a picture shaded under
// another key is shaded anew whole.
struct PictureKey {
  std::array<int, 4> clip{};  // device pixels, GL's corner: x0, y0, x1, y1
  float screen_w = 0, screen_h = 0, ppp = 0;
  float ox = 0, oy = 0, sx = 0, sy = 0;  // the mapping: document (0, 0) and one document pixel's step
  float grid = 0;
  bool nearest = false, pattern = false;
  uint8_t display = 0;
  uint64_t lut = 0;
  CanvasDisplaySettings settings;
  float gain = 0, inverse_gamma = 1;
  uint64_t texture = 0, coarse = 0;  // the texture sets' serials (0: no coarse picture)
  uint32_t width = 0, height = 0;
  std::optional<CanvasWindow> window, coarse_window;
  friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

}  // namespace

// One view's shaded page: an RGBA8 target covering the screen from GL's origin to the far corner of
// the view's clip, so its pixels are the window's own pixels at the same coordinates (the same
// viewport, the same rasterisation), transparent off the page.
struct GpuCanvas::Picture {
  uint32_t texture = 0, fbo = 0;
  int width = 0, height = 0;
  PictureKey key;
  bool shaded = false;    // it holds the page as `key` and the write counts say
  bool straight = false;  // the last frame drew the page straight into the frame
  uint64_t document_key = 0;
  uint64_t texture_writes = 0, coarse_writes = 0;  // the sets' write counts it shows
  int frame = 0;                                    // the last frame that drew it
  ~Picture() {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
  }
};

namespace {

constexpr const char* kQuadVertex = R"(#version 430 core
uniform vec2 u_screen;  // device pixels
uniform vec2 u_origin;  // device pixel of document (0, 0)
uniform vec2 u_scale;   // device pixels per document pixel, x negative when mirrored
uniform vec4 u_tile;    // x, y, width, height in document pixels
const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
void main() {
  vec2 p = u_origin + (u_tile.xy + u_tile.zw * kCorners[gl_VertexID]) * u_scale;
  vec2 n = p / u_screen * 2.0 - 1.0;
  gl_Position = vec4(n.x, -n.y, 0.0, 1.0);
}
)";

// One fragment of a tile: the texel by the zoom's filter (premultiplied), the 32-bit preview's
// exposure and gamma in linear light on the sRGB-encoded value (before the table, so a half-float
// canvas brings values above 1.0 into range instead of clipping them), the display table with the
// gamut warning, the transparency checkerboard beneath, and the pixel grid. Opaque out.
constexpr const char* kTileFragment = R"(#version 430 core
uniform sampler2D u_tex;
uniform sampler3D u_lut;
uniform vec2 u_screen;
uniform vec2 u_origin;
uniform vec2 u_scale;
uniform vec4 u_tile;
uniform vec2 u_filter;  // mode (0 mipmapped, 1 linear, 2 sharp magnified, 3 nearest), level of detail
uniform float u_grid;   // pixel-grid opacity
uniform vec4 u_checker;  // anchor x, y (device px), square (device px; 0 or less: white), display mode
uniform vec4 u_light;    // checker light rgb, gamut warning opacity
uniform vec4 u_dark;     // checker dark rgb, 32-bit preview gain (0: off)
uniform vec4 u_gamut;    // gamut warning rgb, 32-bit preview 1 / gamma
uniform float u_output_linear;
out vec4 o_color;
vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}
vec3 linear_to_srgb(vec3 c) {
  return mix(1.055 * pow(max(c, vec3(1e-12)), vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}
void main() {
  vec2 p = vec2(gl_FragCoord.x, u_screen.y - gl_FragCoord.y);
  vec2 d = (p - u_origin) / u_scale;
  vec2 t = d - u_tile.xy;
  vec2 size = u_tile.zw;
  vec4 c;
  if (u_filter.x < 0.5) {
    c = textureLod(u_tex, t / size, u_filter.y);
  } else if (u_filter.x < 1.5) {
    c = textureLod(u_tex, t / size, 0.0);
  } else if (u_filter.x > 2.5) {
    c = textureLod(u_tex, (floor(t) + 0.5) / size, 0.0);
  } else {
    vec2 tt = t - 0.5;
    vec2 i = floor(tt);
    vec2 f = clamp((tt - i - 0.5) * abs(u_scale) + 0.5, 0.0, 1.0);
    c = textureLod(u_tex, (i + 0.5 + f) / size, 0.0);
  }
  if (u_dark.w > 0.0 && c.a > 0.0) {
    vec3 lin = srgb_to_linear(max(c.rgb / c.a, vec3(0.0))) * u_dark.w;
    vec3 v = linear_to_srgb(min(pow(max(lin, vec3(1e-12)), vec3(u_gamut.w)), vec3(1.0)));
    c = vec4(v * c.a, c.a);
  }
  if (u_checker.w > 0.5 && c.a > 0.0) {
    float n = float(textureSize(u_lut, 0).x);
    vec3 k = clamp(c.rgb / c.a, 0.0, 1.0);
    vec4 l = textureLod(u_lut, (k * (n - 1.0) + 0.5) / n, 0.0);
    vec3 shown = l.rgb;
    if (u_checker.w > 1.5 && l.a > 0.5) shown = mix(l.rgb, u_gamut.rgb, u_light.w);
    c = vec4(shown * c.a, c.a);
  }
  vec3 checker = vec3(1.0);
  if (u_checker.z > 0.0) {
    vec2 cell = floor((p - u_checker.xy) / u_checker.z);
    checker = fract((cell.x + cell.y) * 0.5) > 0.25 ? u_dark.rgb : u_light.rgb;
  }
  vec3 rgb = c.rgb + checker * (1.0 - c.a);
  if (u_grid > 0.0) {
    vec2 e = fract(d) * abs(u_scale);
    if (e.x < 1.0 || e.y < 1.0) {
      vec3 line = dot(rgb, vec3(0.299, 0.587, 0.114)) > 0.55 ? vec3(0.0) : vec3(1.0);
      rgb = mix(rgb, line, u_grid);
    }
  }
  if (u_output_linear > 0.5) rgb = srgb_to_linear(rgb);
  o_color = vec4(rgb, 1.0);
}
)";

// The soft drop shadow around the page, 64 points wide on every side: the page's box blurred by two
// Gaussians (a wide ambient one 7 points down, a tight contact one just below), nothing drawn over the
// page itself. It is drawn as four strips round the page's whole pixels (above and below across the
// shadow's width, left and right beside the page), so a software rasteriser shades only the ring and
// not the page area as well; the strips meet on whole pixel edges, where no pixel centre lies, and
// the fragments of the page's part pixels are thrown away as a quad over the page would throw them.
constexpr const char* kShadowVertex = R"(#version 430 core
uniform vec2 u_screen;
uniform vec4 u_page;  // device px: min x, min y, max x, max y
uniform float u_ppp;
const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
void main() {
  float pad = 64.0 * u_ppp;
  vec2 lo = u_page.xy - pad, hi = u_page.zw + pad;
  vec2 far = lo + (hi - lo);
  vec2 in_lo = ceil(u_page.xy), in_hi = max(in_lo, floor(u_page.zw));
  int strip = gl_VertexID / 6;
  vec2 a = lo, b = far;
  if (strip == 0) b.y = in_lo.y;
  else if (strip == 1) a.y = in_hi.y;
  else {
    a.y = in_lo.y;
    b.y = in_hi.y;
    if (strip == 2) b.x = in_lo.x;
    else a.x = in_hi.x;
  }
  vec2 c = kCorners[gl_VertexID % 6];
  vec2 p = vec2(c.x < 0.5 ? a.x : b.x, c.y < 0.5 ? a.y : b.y);
  vec2 n = p / u_screen * 2.0 - 1.0;
  gl_Position = vec4(n.x, -n.y, 0.0, 1.0);
}
)";

constexpr const char* kShadowFragment = R"(#version 430 core
uniform vec2 u_screen;
uniform vec4 u_page;
uniform float u_ppp;
out vec4 o_color;
vec2 erf2(vec2 x) {
  vec2 s = sign(x), a = abs(x);
  vec2 t = 1.0 + 0.278393 * a + 0.230389 * a * a + 0.078108 * a * a * a * a;
  vec2 t2 = t * t;
  return s * (1.0 - 1.0 / (t2 * t2));
}
float box_blur(vec2 q, float sigma) {
  float k = 0.70710678 / sigma;
  vec2 h = (erf2((q - u_page.xy) * k) - erf2((q - u_page.zw) * k)) * 0.5;
  return h.x * h.y;
}
void main() {
  vec2 p = vec2(gl_FragCoord.x, u_screen.y - gl_FragCoord.y);
  if (all(greaterThanEqual(p, u_page.xy)) && all(lessThan(p, u_page.zw))) discard;
  float u = u_ppp;
  float ambient = box_blur(p - vec2(0.0, 7.0 * u), 16.0 * u) * 0.40;
  float contact = box_blur(p - vec2(0.0, 0.75 * u), 1.25 * u) * 0.30;
  o_color = vec4(0.0, 0.0, 0.0, 1.0 - (1.0 - ambient) * (1.0 - contact));
}
)";

constexpr const char* kMipVertex = R"(#version 430 core
void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One texel of level i from the 2 × 2 block of level i − 1 (the texture's base level during the
// pass); a level one texel across repeats it. Byte texels take the mean of the four bytes rounded half
// up, exactly; half floats the mean rounded here to the nearest half (ties to even), so the target's
// own conversion, whose rounding drivers choose, has nothing left to round. Either way the CPU's
// patches of `canvas_mip_patch` hold the same bytes on every driver.
constexpr const char* kMipFragment = R"(#version 430 core
uniform sampler2D u_src;
uniform int u_bytes;
out vec4 o_color;
void main() {
  ivec2 m = textureSize(u_src, 0) - 1;
  ivec2 p = ivec2(gl_FragCoord.xy) * 2;
  vec4 a = texelFetch(u_src, min(p, m), 0), b = texelFetch(u_src, min(p + ivec2(1, 0), m), 0);
  vec4 c = texelFetch(u_src, min(p + ivec2(0, 1), m), 0), d = texelFetch(u_src, min(p + ivec2(1, 1), m), 0);
  if (u_bytes != 0) {
    vec4 s = round(a * 255.0) + round(b * 255.0) + round(c * 255.0) + round(d * 255.0);
    o_color = floor((s + 2.0) * 0.25) / 255.0;
  } else {
    vec4 mean = (((a + b) + c) + d) * 0.25;
    ivec4 e;
    frexp(mean, e);
    ivec4 k = max(e - 11, ivec4(-24));  // a half's step at this magnitude (2^-24 below the normals)
    o_color = ldexp(roundEven(ldexp(mean, -k)), k);
  }
}
)";

// A view's kept picture laid over the frame: its texel at the same pixel, premultiplied (opaque on
// the page, transparent off it), blended as the tiles are.
constexpr const char* kPictureVertex = R"(#version 430 core
uniform vec4 u_rect;    // GL window pixels: x0, y0, x1, y1
uniform vec2 u_screen;  // the viewport's size
uniform vec2 u_size;    // the picture's size
out vec2 v_uv;
const vec2 kCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
void main() {
  vec2 p = mix(u_rect.xy, u_rect.zw, kCorners[gl_VertexID]);
  v_uv = p / u_size;
  gl_Position = vec4(p / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";
constexpr const char* kPictureFragment = R"(#version 430 core
uniform sampler2D u_picture;
in vec2 v_uv;
out vec4 o_color;
void main() { o_color = texture(u_picture, v_uv); }
)";

GLuint compile(GLenum kind, const char* source, std::string& error) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint link(const char* vs_source, const char* fs_source, std::string_view label, std::string& error) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vs_source, error);
  const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fs_source, error) : 0;
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = log;
    glDeleteProgram(p);
    return 0;
  }
  glObjectLabel(GL_PROGRAM, p, static_cast<GLsizei>(label.size()), label.data());
  return p;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

namespace {

std::unique_ptr<GpuCanvas::Lut> create_display_lut(uint32_t n, std::span<const uint8_t> bytes) {
  auto lut = std::make_unique<GpuCanvas::Lut>();
  lut->edge = n;
  glGenTextures(1, &lut->texture);
  glBindTexture(GL_TEXTURE_3D, lut->texture);
  // Half floats hold every byte value closely and are filtered in floating point: drivers filter 8-bit
  // texels with 8-bit weights, which on a steep table moves the shown colour by more than a step.
  glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA16F, static_cast<GLsizei>(n), static_cast<GLsizei>(n), static_cast<GLsizei>(n));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, static_cast<GLsizei>(n), static_cast<GLsizei>(n), static_cast<GLsizei>(n),
                  GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  for (const GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glTexParameteri(GL_TEXTURE_3D, axis, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  static constexpr std::string_view kLabel = "qv_display_lut";
  glObjectLabel(GL_TEXTURE, lut->texture, static_cast<GLsizei>(kLabel.size()), kLabel.data());
  glBindTexture(GL_TEXTURE_3D, 0);
  return lut;
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(std::max(c, 1e-12f), 1.0f / 2.4f) - 0.055f;
}

}  // namespace

struct GpuCanvas::Programs {
  GLuint tile = 0, mip = 0, shadow = 0, picture = 0, vao = 0, sampler = 0, fbo = 0;
  GLint s_screen = -1, s_page = -1, s_ppp = -1;
  GLint t_screen = -1, t_origin = -1, t_scale = -1, t_tile = -1, t_filter = -1, t_grid = -1, t_tex = -1;
  GLint t_lut = -1, t_checker = -1, t_light = -1, t_dark = -1, t_gamut = -1, t_output_linear = -1;
  GLint m_src = -1, m_bytes = -1, p_picture = -1, p_rect = -1, p_screen = -1, p_size = -1;
  ~Programs() {
    // A program still in use keeps its name until it is left: the toolkit's renderer, which restores the
    // program it found, would then name one that no longer exists.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (current != 0 && (static_cast<GLuint>(current) == tile || static_cast<GLuint>(current) == mip ||
                         static_cast<GLuint>(current) == shadow || static_cast<GLuint>(current) == picture))
      glUseProgram(0);
    glDeleteProgram(picture);
    glDeleteProgram(tile);
    glDeleteProgram(mip);
    glDeleteProgram(shadow);
    glDeleteVertexArrays(1, &vao);
    glDeleteSamplers(1, &sampler);
    glDeleteFramebuffers(1, &fbo);
  }
};

std::unique_ptr<GpuCanvas> GpuCanvas::create(gpu::GpuHealth health, const Options& options) {
  std::unique_ptr<GpuCanvas> c(new GpuCanvas());
  c->health_ = std::move(health);
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  if (max < 64) return nullptr;  // no room for the smallest tile
  c->max_texture_ = static_cast<uint32_t>(max);
  c->tile_ = canvas_tile_size(options.tile_env, options.preferred_tile, c->max_texture_);
  // GL 4.3 requires RGBA16F to be filterable and colour-renderable.
  c->f16_ = canvas_f16_mode(options.f16_env, true);
  auto p = std::make_unique<Programs>();
  std::string error;
  p->tile = link(kQuadVertex, kTileFragment, "qv_canvas_tile", error);
  p->mip = p->tile ? link(kMipVertex, kMipFragment, "qv_mip", error) : 0;
  p->shadow = p->mip ? link(kShadowVertex, kShadowFragment, "qv_canvas_shadow", error) : 0;
  p->picture = p->shadow ? link(kPictureVertex, kPictureFragment, "qv_canvas_picture", error) : 0;
  if (!p->tile || !p->mip || !p->shadow || !p->picture) {
    c->health_.record({gpu::GpuFault::Kind::Error, "canvas programs: " + error});
    return nullptr;
  }
  for (auto [loc, name] : {std::pair{&p->t_screen, "u_screen"}, {&p->t_origin, "u_origin"}, {&p->t_scale, "u_scale"},
                           {&p->t_tile, "u_tile"}, {&p->t_filter, "u_filter"}, {&p->t_grid, "u_grid"}, {&p->t_tex, "u_tex"},
                           {&p->t_lut, "u_lut"}, {&p->t_checker, "u_checker"}, {&p->t_light, "u_light"},
                           {&p->t_dark, "u_dark"}, {&p->t_gamut, "u_gamut"}, {&p->t_output_linear, "u_output_linear"}})
    *loc = glGetUniformLocation(p->tile, name);
  p->m_src = glGetUniformLocation(p->mip, "u_src");
  p->m_bytes = glGetUniformLocation(p->mip, "u_bytes");
  p->s_screen = glGetUniformLocation(p->shadow, "u_screen");
  p->s_page = glGetUniformLocation(p->shadow, "u_page");
  p->s_ppp = glGetUniformLocation(p->shadow, "u_ppp");
  p->p_picture = glGetUniformLocation(p->picture, "u_picture");
  p->p_rect = glGetUniformLocation(p->picture, "u_rect");
  p->p_screen = glGetUniformLocation(p->picture, "u_screen");
  p->p_size = glGetUniformLocation(p->picture, "u_size");
  // Bound for documents without a table of their own; alpha 0 marks every colour as in gamut.
  static constexpr uint8_t kIdentity[32] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0,
                                            0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 255, 255, 0};
  c->identity_lut_ = create_display_lut(2, kIdentity);
  c->identity_lut_->serial = ++c->serials_;
  glGenVertexArrays(1, &p->vao);
  glGenFramebuffers(1, &p->fbo);
  glGenSamplers(1, &p->sampler);
  glSamplerParameteri(p->sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(p->sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(p->sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(p->sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameterf(p->sampler, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(p->sampler, GL_TEXTURE_MAX_LOD, 32.0f);
  glObjectLabel(GL_SAMPLER, p->sampler, -1, "qv_canvas_trilinear");
  c->programs_ = std::move(p);
  const gpu::gl::GlInfo info = gpu::gl::current_gl_info();
  if (info.software()) c->cpu_mip_limit_ = kCpuMipPatchTexels;
  c->software_ = options.software_renderer;
  c->picture_cache_ = options.picture_cache;
  c->renderer_ = info.renderer;
  spdlog::info("gpu canvas: max texture {}, tile {}, 16F canvas {}", max, c->tile_, canvas_f16_mode_name(c->f16_));
  return c;
}

CompositorChoice GpuCanvas::compositor() const {
  const char* env = std::getenv(kCpuComposeVariable);
  return choose_canvas_compositor(env ? std::optional<std::string_view>(env) : std::nullopt, use_gpu_, software_,
                                  renderer_);
}

bool GpuCanvas::accepts_document(const doc::Document& document) const {
  if (compositor().compositor == CanvasCompositor::Cpu || failure_ || health_.fault()) return false;
  // Too large to hold whole: its window is composited on the CPU.
  if (canvas_uses_window(document.width, document.height)) return false;
  gpu::GpuLimits limits = gpu::current_limits();
  limits.max_texture_size = static_cast<int32_t>(std::min<uint32_t>(max_texture_, INT32_MAX));
  return gpu::gpu_accepts_document(document, limits, compositor_ ? compositor_->chunk_edge() : gpu::kDefaultChunkEdge);
}

std::string_view canvas_compositor_name(CanvasCompositor compositor) {
  return compositor == CanvasCompositor::Cpu ? "cpu" : "gpu";
}

CompositorChoice choose_canvas_compositor(std::optional<std::string_view> env_value, bool use_gpu,
                                          bool software_renderer, std::string_view renderer) {
  using enum CanvasCompositor;
  const std::string name = renderer.empty() ? std::string("unknown renderer") : std::string(renderer);
  if (env_value) {
    if (*env_value == "0") return {Gpu, std::string(kCpuComposeVariable) + "=0"};
    return {Cpu, "disabled by " + std::string(kCpuComposeVariable)};
  }
  if (!use_gpu) return {Cpu, "the GPU is turned off in the preferences (performance.useGpu)"};
  if (software_renderer) return {Cpu, "software renderer (" + name + "): the CPU compositor is faster there"};
  return {Gpu, name};
}

GpuCanvas::~GpuCanvas() = default;

// ---------------------------------------------------------------- display tables


std::array<float, 3> canvas_display_color(std::array<float, 3> rgb, const CanvasPreview32& preview,
                                          std::span<const uint8_t> lut, uint32_t n, uint8_t mode,
                                          const CanvasDisplaySettings& settings) {
  if (preview.gain > 0)
    for (float& c : rgb) {
      const float lin = srgb_to_linear(std::max(c, 0.0f)) * preview.gain;
      c = linear_to_srgb(std::min(std::pow(std::max(lin, 1e-12f), preview.inverse_gamma), 1.0f));
    }
  if (mode == 0 || n < 2 || lut.size() != size_t{n} * n * n * 4) return rgb;
  return display_table_color(rgb, lut.data(), n, mode, settings);
}

void GpuCanvas::set_display_lut(uint64_t key, uint32_t n, std::optional<std::span<const uint8_t>> bytes) {
  if (!health_.healthy()) return;
  lut_memos_.erase(key);
  if (!bytes) {
    luts_.erase(key);
    return;
  }
  if (n < 2 || bytes->size() != uint64_t{n} * n * n * 4) {
    spdlog::warn("set_display_lut: {} bytes for a {}\u00b3 LUT; ignored", bytes->size(), n);
    return;
  }
  luts_[key] = create_display_lut(n, *bytes);
  luts_[key]->serial = ++serials_;
  ++lut_uploads_;
}

std::optional<DisplayLutMemo> GpuCanvas::display_lut_memo(uint64_t key) const {
  const auto it = lut_memos_.find(key);
  return it == lut_memos_.end() ? std::nullopt : std::optional(it->second);
}

void GpuCanvas::set_preview32(uint64_t key, std::optional<CanvasPreview32> preview) {
  if (preview)
    previews_[key] = *preview;
  else
    previews_.erase(key);
}

// ---------------------------------------------------------------- textures

GpuCanvas::Texture& GpuCanvas::ensure_texture(uint64_t key, uint32_t w, uint32_t h, CanvasFormat format,
                                              bool& created, const CanvasWindow* window) {
  auto& slot = textures_[key];
  // A window of the same texel size keeps its textures: only the part they show moves.
  const uint32_t tw = window ? window->width : w, th = window ? window->height : h;
  created = !slot || slot->width != w || slot->height != h || slot->format != format ||
            slot->window.has_value() != (window != nullptr) ||
            (window && (slot->window->width != tw || slot->window->height != th));
  if (!created) {
    if (window) slot->window = *window;
    return *slot;
  }
  // The reduced copies go over to the new set: they are keyed by what made them, whatever the window.
  compose::ReducedCopies reduced = slot ? std::move(slot->reduced) : compose::ReducedCopies{};
  slot = make_texture(w, h, format, window);
  slot->reduced = std::move(reduced);
  return *slot;
}

std::unique_ptr<GpuCanvas::Texture> GpuCanvas::make_texture(uint32_t w, uint32_t h, CanvasFormat format,
                                                            const CanvasWindow* window) const {
  auto t = std::make_unique<Texture>();
  t->width = w;
  t->height = h;
  t->format = format;
  t->serial = ++serials_;
  if (window) t->window = *window;
  t->tiles = canvas_tile_layout(window ? window->width : w, window ? window->height : h, tile_);
  const std::string label = "qv_canvas_tile";
  for (CanvasTile& tile : t->tiles) {
    glGenTextures(1, &tile.texture);
    glBindTexture(GL_TEXTURE_2D, tile.texture);
    glTexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(tile.levels),
                   format == CanvasFormat::Rgba16Float ? GL_RGBA16F : GL_RGBA8, tile.width, tile.height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(tile.levels - 1));
    glObjectLabel(GL_TEXTURE, tile.texture, static_cast<GLsizei>(label.size()), label.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

namespace {

// Notes a write of texels `r` (the set's own coordinates: level 0, or with `level0` false only the
// mip levels over it) for the views' kept pictures, as the document rectangle it covers. The last few
// are kept: a picture further behind than that is shaded anew whole.
void note_written(GpuCanvas::Texture& t, const geom::Rect& r, bool level0) {
  if (r.empty()) return;
  geom::Rect d = r;
  if (t.window) {
    const auto f = static_cast<int64_t>(t.window->factor());
    const auto at = [&](int64_t origin, int32_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(origin + int64_t{v} * f, INT32_MIN, INT32_MAX));
    };
    d = {at(t.window->region.x0, r.x0), at(t.window->region.y0, r.y0), at(t.window->region.x0, r.x1),
         at(t.window->region.y0, r.y1)};
  }
  constexpr size_t kWrittenLog = 64;
  t.written.push_back({++t.writes, d, level0});
  if (t.written.size() > kWrittenLog) t.written.erase(t.written.begin());
}

}  // namespace

void GpuCanvas::write_canvas_rect(Texture& t, const geom::Rect& r, uint32_t row_length, const uint8_t* bytes) {
  note_written(t, r, true);
  const size_t bpp = canvas_bytes_per_pixel(t.format);
  const GLenum type = t.format == CanvasFormat::Rgba16Float ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_length));
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  for (const CanvasTile& tile : t.tiles) {
    const int32_t ix0 = std::max(r.x0, tile.x), ix1 = std::min(tile.x + tile.width, r.x1);
    const int32_t iy0 = std::max(r.y0, tile.y), iy1 = std::min(tile.y + tile.height, r.y1);
    if (ix0 >= ix1 || iy0 >= iy1) continue;
    const size_t offset = (static_cast<size_t>(iy0 - r.y0) * row_length + static_cast<size_t>(ix0 - r.x0)) * bpp;
    glBindTexture(GL_TEXTURE_2D, tile.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, ix0 - tile.x, iy0 - tile.y, ix1 - ix0, iy1 - iy0, GL_RGBA, type, bytes + offset);
    ++tile_writes_;
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Small patches on a software rasteriser: every level's draw there is a whole pass of the rasteriser
// (binning, its threads, a wait before the next level samples it), while reading the few texels of a
// level's footprint, averaging them and writing the level back are copies in memory.
void GpuCanvas::patch_tile_mips(const Texture& t, const CanvasTile& tile, const geom::Rect& l0) {
  const Programs& p = *programs_;
  const bool half = t.format == CanvasFormat::Rgba16Float;
  const GLenum type = half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
  GLint prev_read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, tile.texture);
  // The buffers stay with the canvas and only grow: made anew per patch, each level's megabytes were
  // mapped and cleared again on the window's thread.
  const size_t bpp = canvas_bytes_per_pixel(t.format);
  const auto room = [](std::vector<uint8_t>& v, size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
  };
  for (uint32_t i = 1; i < tile.levels; ++i) {
    const int32_t bw = std::max(1, tile.width >> (i - 1)), bh = std::max(1, tile.height >> (i - 1));
    const geom::Rect li = canvas_mip_region(l0, tile.width, tile.height, i);
    const geom::Rect f = canvas_mip_footprint(li, bw, bh);
    const size_t below_bytes = static_cast<size_t>(f.area()) * bpp, level_bytes = static_cast<size_t>(li.area()) * bpp;
    uint8_t* below = room(mip_below_, below_bytes);
    uint8_t* level = room(mip_level_, level_bytes);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tile.texture, static_cast<GLint>(i - 1));
    glReadPixels(f.x0, f.y0, static_cast<GLsizei>(f.width()), static_cast<GLsizei>(f.height()), GL_RGBA, type, below);
    if (!mip_patch_into(t.format, {below, below_bytes}, f, bw, bh, li, level)) std::fill_n(level, level_bytes, uint8_t{0});
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), li.x0, li.y0, static_cast<GLsizei>(li.width()),
                    static_cast<GLsizei>(li.height()), GL_RGBA, type, level);
  }
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prev_read));
  glBindTexture(GL_TEXTURE_2D, 0);
  ++cpu_mip_patches_;
}

void GpuCanvas::rebuild_canvas_mips(Texture& t, const geom::Rect& r) {
  note_written(t, r, false);
  const Programs& p = *programs_;
  std::vector<std::pair<const CanvasTile*, geom::Rect>> on_gpu;
  for (const CanvasTile& tile : t.tiles) {
    if (tile.levels < 2) continue;
    const geom::Rect local = geom::rect_intersect(r, {tile.x, tile.y, tile.x + tile.width, tile.y + tile.height});
    if (local.empty()) continue;
    const geom::Rect l0{local.x0 - tile.x, local.y0 - tile.y, local.x1 - tile.x, local.y1 - tile.y};
    if (l0.area() <= cpu_mip_limit_)
      patch_tile_mips(t, tile, l0);
    else
      on_gpu.emplace_back(&tile, l0);
  }
  if (on_gpu.empty()) return;
  GLint prev_fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, p.fbo);
  glUseProgram(p.mip);
  glBindVertexArray(p.vao);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, 0);
  glUniform1i(p.m_src, 0);
  glUniform1i(p.m_bytes, t.format == CanvasFormat::Rgba8Unorm ? 1 : 0);
  for (const auto& [tp, l0] : on_gpu) {
    const CanvasTile& tile = *tp;
    glBindTexture(GL_TEXTURE_2D, tile.texture);
    for (uint32_t i = 1; i < tile.levels; ++i) {
      const geom::Rect li = canvas_mip_region(l0, tile.width, tile.height, i);
      // Level i − 1 is the only one sampled while level i is drawn into.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(i - 1));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(i - 1));
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tile.texture, static_cast<GLint>(i));
      glViewport(0, 0, std::max(1, tile.width >> i), std::max(1, tile.height >> i));
      glScissor(li.x0, li.y0, li.x1 - li.x0, li.y1 - li.y0);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(tile.levels - 1));
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(prev_fbo));
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
}

bool GpuCanvas::write_texture_rect(uint64_t key, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   std::span<const uint8_t> bytes) {
  if (uint64_t{x} + w > INT32_MAX || uint64_t{y} + h > INT32_MAX) return false;
  return write_texels(key,
                      {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                       static_cast<int32_t>(y + h)},
                      bytes, true);
}

bool GpuCanvas::write_texels(uint64_t key, const geom::Rect& r, std::span<const uint8_t> bytes, bool mips) {
  if (!health_.healthy()) return false;
  auto it = textures_.find(key);
  if (it == textures_.end()) return false;
  Texture& t = *it->second;
  if (r.x0 < 0 || r.y0 < 0 || r.x1 < r.x0 || r.y1 < r.y0) return false;
  if (bytes.size() != r.area() * canvas_bytes_per_pixel(t.format)) return false;
  if (static_cast<uint64_t>(r.x1) > t.width || static_cast<uint64_t>(r.y1) > t.height) return false;
  if (r.empty()) return true;
  write_canvas_rect(t, r, static_cast<uint32_t>(r.width()), bytes.data());
  if (mips) {
    rebuild_canvas_mips(t, r);
    remove_behind(t.mips_behind, r);  // its levels are current over it again
  } else {
    add_behind(t.mips_behind, r);
  }
  return true;
}

bool GpuCanvas::upload_full_image(uint64_t key, const compose::RgbaBuffer& image, bool high_depth) {
  const auto w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
  if (w == 0 || h == 0 || !health_.healthy()) return false;
  const CanvasFormat format = canvas_format_for(f16_, high_depth, w, h);
  std::vector<uint8_t> packed;
  pack_canvas_pixels(format, {image.pixels.data(), image.pixels.size()}, packed);
  if (packed.size() != size_t{w} * h * canvas_bytes_per_pixel(format)) return false;
  bool created = false;
  Texture& t = ensure_texture(key, w, h, format, created);
  t.behind.clear();
  t.mips_behind.clear();
  t.coarse.reset();
  t.kept_from = ++t.generation;
  t.changes.clear();
  t.catch_up.forget_wish();
  const geom::Rect whole{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  write_canvas_rect(t, whole, w, packed.data());
  rebuild_canvas_mips(t, whole);
  return true;
}

std::vector<uint8_t> GpuCanvas::read_tile_level(uint64_t key, size_t index, uint32_t level) const {
  const auto it = textures_.find(key);
  if (it == textures_.end() || index >= it->second->tiles.size()) return {};
  const Texture& t = *it->second;
  const CanvasTile& tile = t.tiles[index];
  if (level >= tile.levels) return {};
  const int32_t w = std::max(1, tile.width >> level), h = std::max(1, tile.height >> level);
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * canvas_bytes_per_pixel(t.format));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, tile.texture);
  glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA,
                t.format == CanvasFormat::Rgba16Float ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

bool GpuCanvas::has_document_texture(uint64_t key, uint32_t w, uint32_t h) const {
  auto it = textures_.find(key);
  return it != textures_.end() && it->second->width == w && it->second->height == h;
}

std::optional<CanvasFormat> GpuCanvas::document_texture_format(uint64_t key) const {
  auto it = textures_.find(key);
  if (it == textures_.end()) return std::nullopt;
  return it->second->format;
}

std::optional<std::pair<uint64_t, uint64_t>> GpuCanvas::shown_state(uint64_t key) const {
  auto it = textures_.find(key);
  return it == textures_.end() ? std::nullopt : it->second->shown;
}

void GpuCanvas::set_shown_state(uint64_t key, uint64_t revision, uint64_t display_key) {
  if (auto it = textures_.find(key); it != textures_.end()) it->second->shown = std::pair{revision, display_key};
}

// ---------------------------------------------------------------- refresh

base::expected<uint64_t, std::string> GpuCanvas::gpu_compose_document(const doc::Document& document,
                                                                      const geom::Rect& dirty, CanvasFormat format,
                                                                      geom::Rect& done) {
  if (document.width == 0 || document.height == 0) return base::unexpected(std::string("empty document"));
  if (const CompositorChoice choice = compositor(); choice.compositor == CanvasCompositor::Cpu)
    return base::unexpected(choice.reason);
  if (auto f = health_.fault()) return base::unexpected(gpu_event_text(*f));
  if (failure_) return base::unexpected(*failure_);
  if (!compositor_) {
    auto built = gpu::GpuCompositor::build();
    if (!built) {
      spdlog::warn("{}; using the CPU compositor", built.error());
      failure_ = built.error();
      return base::unexpected(built.error());
    }
    compositor_ = std::move(*built);
  }
  const geom::Rect whole{0, 0, static_cast<int32_t>(document.width), static_cast<int32_t>(document.height)};
  bool created = false;
  const bool had = has_document_texture(document.id, document.width, document.height) &&
                   document_texture_format(document.id) == format;
  Texture& t = ensure_texture(document.id, document.width, document.height, format, created);
  done = had ? geom::rect_intersect(dirty, whole) : whole;
  if (done.empty()) return uint64_t{0};
  std::vector<uint8_t> packed;
  base::expected<gpu::ComposeStats, std::string> stats = base::unexpected(std::string());
  try {
    stats = gpu::gpu_compose(*compositor_, health_, document, done,
                             [&](const geom::Rect& chunk, std::span<const float> px) {
                               pack_canvas_pixels(format, px, packed);
                               write_canvas_rect(t, chunk, static_cast<uint32_t>(chunk.width()), packed.data());
                             });
  } catch (const std::exception&) {
    health_.record({gpu::GpuFault::Kind::Lost, "the GPU compositor stopped (internal error)"});
    textures_.erase(document.id);
    compositor_.reset();
    return base::unexpected(std::string("GPU device lost"));
  }
  if (auto f = health_.fault()) {
    if (created) textures_.erase(document.id);
    return base::unexpected(gpu_event_text(*f));
  }
  if (!stats) {
    if (created) textures_.erase(document.id);
    return base::unexpected(stats.error());
  }
  rebuild_canvas_mips(t, done);
  if (env_set("QUORVANE_GPU_SYNC")) glFinish();
  return uint64_t{stats->pages_uploaded};
}

void GpuCanvas::cpu_compose_full(uint64_t key, const doc::Document& document, CanvasFormat format) {
  const uint32_t w = document.width, h = document.height;
  if (w == 0 || h == 0 || !health_.healthy()) return;
  bool created = false;
  Texture& t = ensure_texture(key, w, h, format, created);
  t.mips_behind.clear();  // the whole chain is made below
  const compose::CompositeContext context = compose::new_composite_context(document, nullptr);
  const int64_t rows = canvas_band_rows(w);
  std::vector<uint8_t> packed;
  for (int64_t y = 0; y < h; y += rows) {
    const geom::Rect band{0, static_cast<int32_t>(y), static_cast<int32_t>(w),
                          static_cast<int32_t>(std::min<int64_t>(y + rows, h))};
    const compose::RgbaBuffer px = compose::composite_with_context(document, band, compose::kCompositeTileEdge, context);
    if (!health_.healthy()) return;
    pack_canvas_pixels(format, {px.pixels.data(), px.pixels.size()}, packed);
    write_canvas_rect(t, band, w, packed.data());
    glFlush();
    if (!health_.poll()) return;
  }
  rebuild_canvas_mips(t, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)});
}

void GpuCanvas::cpu_compose_window(Texture& t, const doc::Document& document, CanvasFormat format,
                                   const CanvasWindow& window, const geom::Rect& part,
                                   compose::ReducedCopies& kept) {
  if (!health_.healthy() || window.width == 0 || window.height == 0) return;
  const geom::Rect texels = canvas_window_texels(window, part);
  if (texels.empty()) return;
  const CanvasWindowComposite composite(document, window, texels, &kept);
  const int64_t rows = canvas_band_rows(static_cast<uint32_t>(texels.width()));
  std::vector<uint8_t> packed;
  for (int64_t y = texels.y0; y < texels.y1; y += rows) {
    const geom::Rect band{texels.x0, static_cast<int32_t>(y), texels.x1,
                          static_cast<int32_t>(std::min<int64_t>(y + rows, texels.y1))};
    const compose::RgbaBuffer fitted = composite.band(band);
    if (!health_.healthy()) return;
    pack_canvas_pixels(format, {fitted.pixels.data(), fitted.pixels.size()}, packed);
    write_canvas_rect(t, band, static_cast<uint32_t>(band.width()), packed.data());
    glFlush();
    if (!health_.poll()) return;
  }
  rebuild_canvas_mips(t, texels);
}

std::optional<CanvasWindow> GpuCanvas::document_window(uint64_t key) const {
  const auto it = textures_.find(key);
  return it == textures_.end() ? std::nullopt : it->second->window;
}

bool GpuCanvas::window_stale(uint64_t key, const std::optional<CanvasViewRequest>& view) const {
  const auto it = textures_.find(key);
  if (it == textures_.end() || !it->second->window) return false;
  return !canvas_window_serves(*it->second->window, it->second->width, it->second->height, view);
}

RefreshReport GpuCanvas::refresh_document_texture(uint64_t key, const doc::Document& document,
                                                  std::optional<geom::Rect> dirty, bool preview,
                                                  const std::optional<CanvasViewRequest>& view,
                                                  const std::shared_ptr<const doc::Document>& held) {
  RefreshReport report;
  auto lost = [&](const gpu::GpuFault& f) {
    RefreshReport r;
    r.mode = "lost";
    r.message = gpu_event_text(f);
    return r;
  };
  if (auto f = health_.fault()) return lost(*f);
  const uint32_t w = document.width, h = document.height;
  const bool high = document.depth != raster::SampleType::U8;
  const CanvasFormat fmt = canvas_format_for(f16_, high, w, h);
  const geom::Rect whole{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  // Too large to hold whole (on either compositor): the part the view shows, at its scale.
  if (canvas_uses_window(w, h)) {
    const double t0 = now_ms();
    const auto it = textures_.find(key);
    if (dirty && it != textures_.end() && it->second->width == w && it->second->height == h &&
        it->second->format == fmt && it->second->window &&
        canvas_window_serves(*it->second->window, w, h, view)) {
      const CanvasWindow kept = *it->second->window;
      const geom::Rect part = geom::rect_intersect(*dirty, kept.region);
      report.mode = "window-rect";
      if (part.empty()) return report;
      cpu_compose_window(*it->second, document, fmt, kept, part, it->second->reduced);
      if (auto f = health_.fault()) return lost(*f);
      report.pixels = static_cast<uint64_t>(part.area()) >> (2 * kept.level);
      report.first_ms = now_ms() - t0;
      return report;
    }
    const CanvasWindow wanted = canvas_view_window(w, h, view);
    bool created = false;
    Texture& t = ensure_texture(key, w, h, fmt, created, &wanted);
    cpu_compose_window(t, document, fmt, wanted, wanted.region, t.reduced);
    if (auto f = health_.fault()) return lost(*f);
    report.mode = "window";
    report.pixels = uint64_t{wanted.width} * wanted.height;
    report.first_ms = now_ms() - t0;
    return report;
  }
  // The texture kept, when it has the document's size and format.
  Texture* t = has_document_texture(key, w, h) && document_texture_format(key) == fmt ? textures_.at(key).get() : nullptr;
  std::optional<geom::Rect> partial;
  if (dirty && t) {
    partial = geom::rect_intersect(*dirty, whole);
    if (partial->empty()) {
      report.mode = "rect";
      return report;
    }
  }
  const double t0 = now_ms();
  const bool on_gpu = key == document.id && !preview;
  const bool cpu = !(on_gpu && compositor().compositor == CanvasCompositor::Gpu);
  // Visible first: a large change composited on the CPU is brought over where the view shows it now,
  // and the rest beside the frames; while parts are behind, every change goes that way.
  if (partial && held && view && background_ && cpu && (partial->area() > visible_first_px_ || !t->behind.empty())) {
    ++t->generation;
    // A part in flight or waiting, made from an older picture, keeps what this change did not touch.
    if (t->catch_up.running() || t->catch_up.waiting_key()) {
      t->changes.emplace_back(t->generation, *partial);
      constexpr size_t kMostChanges = 32;
      if (t->changes.size() > kMostChanges) {
        // Their bounding box as the newest: a part keeps less, never a texel a change touched.
        geom::Rect box;
        for (const auto& c : t->changes) box = geom::rect_union(box, c.second);
        t->changes.assign(1, {t->generation, box});
      }
    }
    add_behind(t->behind, *partial);
    if (t->coarse) {
      // The coarse picture stays current wherever it covers. A change over most of it has it made
      // afresh for the view (from the reduced copies, which redo only what the change replaced) rather
      // than written over: on the software rasteriser a key's frame that wrote most of the coarse
      // picture the frames before had drawn took several times as long (about 40 against 8 ms for a
      // key in the poster's first line at fit).
      const CanvasWindow& c = *t->coarse->window;
      const geom::Rect part = geom::rect_intersect(*partial, c.region);
      const uint64_t texels = canvas_window_texels(c, part).area();
      if (texels * 2 > uint64_t{c.width} * c.height) {
        t->coarse.reset();
      } else if (texels > 0) {
        cpu_compose_window(*t->coarse, document, fmt, c, part, t->reduced);
        report.pixels += texels;
      }
    }
    serve_view(key, *t, document, *view, report);
    if (auto f = health_.fault()) return lost(*f);
    if (report.mode.empty()) report.mode = t->coarse ? "coarse" : t->behind.empty() ? "rect" : "visible";
    advance_behind(key, *t, held);
    report.first_ms = now_ms() - t0 - report.second_ms;
    return report;
  }
  // Any other refresh brings the parts behind over with it (a whole one covers them anyway).
  if (t) {
    if (partial)
      for (const geom::Rect& b : t->behind) partial = geom::rect_union(*partial, b);
    t->behind.clear();
    t->coarse.reset();
    t->kept_from = ++t->generation;
    t->changes.clear();
    t->catch_up.forget_wish();
    t->band_due_at.reset();
  }
  if (on_gpu) {
    geom::Rect done;
    auto r = gpu_compose_document(document, partial.value_or(whole), fmt, done);
    if (r) {
      // Mip levels left behind by CPU refreshes before (the compositor changed since) come now.
      if (Texture* kept = kept_texture(key, w, h, fmt)) settle_mips(*kept);
      report.mode = partial ? "gpu-rect" : "gpu-full";
      report.pixels = static_cast<uint64_t>(done.area());
      report.first_ms = now_ms() - t0;
      report.gpu_uploads = *r;
      return report;
    }
    report.message = r.error();
  } else {
    report.message = "preview texture";
  }
  // A device that failed during the GPU attempt or the CPU work below has shown nothing new: the
  // report says "lost", never a refresh that did not happen.
  if (auto f = health_.fault()) return lost(*f);
  if (partial) {
    double composite_ms = 0, upload_ms = 0;
    // A view that reads level 0 alone gets its mip levels in the frames after.
    const bool mips_later = background_ && view && !view_reads_mips(*view);
    if (cpu_compose_rect(key, document, *partial, composite_ms, upload_ms, !mips_later)) {
      if (auto f = health_.fault()) return lost(*f);
      if (Texture* kept = view ? kept_texture(key, w, h, fmt) : nullptr) serve_view(key, *kept, document, *view, report);
      report.mode = "rect";
      report.pixels = static_cast<uint64_t>(partial->area());
      report.first_ms = composite_ms;
      report.second_ms = upload_ms;
      return report;
    }
  }
  cpu_compose_full(key, document, fmt);
  if (auto f = health_.fault()) return lost(*f);
  report.mode = "full";
  report.pixels = uint64_t{w} * h;
  report.first_ms = now_ms() - t0;
  return report;
}

bool GpuCanvas::cpu_compose_rect(uint64_t key, const doc::Document& document, const geom::Rect& rect,
                                 double& composite_ms, double& upload_ms, bool mips) {
  const CanvasFormat fmt = canvas_format_for(f16_, document.depth != raster::SampleType::U8, document.width,
                                             document.height);
  // Bands of about a megapixel: the composite's floats and the packed texels of one band are all that
  // is held, in buffers that the next band (and the next edit) reuses instead of asking the system for
  // fresh pages each time.
  const int64_t rows = std::max<int64_t>(1, int64_t{1 << 20} / std::max<int64_t>(rect.width(), 1));
  const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
  const compose::CompositeContext context = compose::new_composite_context(document, &patterns);
  for (int64_t y = rect.y0; y < rect.y1; y += rows) {
    const geom::Rect band{rect.x0, static_cast<int32_t>(y), rect.x1,
                          static_cast<int32_t>(std::min<int64_t>(y + rows, rect.y1))};
    const double b0 = now_ms();
    const compose::RgbaBuffer px = compose::composite_with_context(document, band, compose::kCompositeTileEdge, context);
    const double b1 = now_ms();
    pack_canvas_pixels(fmt, {px.pixels.data(), px.pixels.size()}, pack_scratch_);
    const bool written = write_texels(key, band, pack_scratch_, mips);
    composite_ms += b1 - b0;
    upload_ms += now_ms() - b1;
    if (!written) return false;
  }
  return true;
}

void GpuCanvas::serve_view(uint64_t key, Texture& t, const doc::Document& document, const CanvasViewRequest& view,
                           RefreshReport& report) {
  const geom::Rect whole{0, 0, static_cast<int32_t>(t.width), static_cast<int32_t>(t.height)};
  const uint32_t level = canvas_view_level(view.scale);
  // What the view samples: its part, grown by a texel of the level after the one it reads (its bilinear
  // reach) and that texel's own block, so no texel it reads is made from a part behind.
  const int64_t reach = int64_t{4} << std::min<uint32_t>(level, 24);
  const geom::Rect seen = geom::rect_intersect(geom::rect_grown(geom::rect_intersect(view.visible, whole), reach), whole);
  const auto shown_behind = [&] {
    std::vector<geom::Rect> out;
    for (const geom::Rect& b : t.behind)
      if (const geom::Rect r = geom::rect_intersect(b, seen); !r.empty()) out.push_back(r);
    return out;
  };
  const bool mips = view_reads_mips(view);
  // Mip levels behind that the view reads: rebuilt from their level 0 now.
  const auto serve_mips = [&] {
    if (!mips) return;
    std::vector<geom::Rect> stale;
    for (const geom::Rect& b : t.mips_behind)
      if (const geom::Rect r = geom::rect_intersect(b, seen); !r.empty()) stale.push_back(r);
    for (const geom::Rect& r : stale) {
      rebuild_canvas_mips(t, r);
      remove_behind(t.mips_behind, r);
    }
  };
  std::vector<geom::Rect> need = shown_behind();
  if (need.empty()) return serve_mips();
  double composite_ms = 0, upload_ms = 0;  // the composite's share is the caller's total less the upload's
  const auto compose_now = [&](std::span<const geom::Rect> parts) {
    for (const geom::Rect& r : parts) {
      if (!cpu_compose_rect(key, document, r, composite_ms, upload_ms, mips)) return false;
      remove_behind(t.behind, r);
      report.pixels += r.area();
    }
    return true;
  };
  if (t.coarse) {
    const CanvasWindow& c = *t.coarse->window;
    const geom::Rect cover = canvas_window_cover(c, t.width, t.height);
    const bool covered = std::all_of(need.begin(), need.end(), [&](const geom::Rect& r) {
      return r.x0 >= cover.x0 && r.y0 >= cover.y0 && r.x1 <= cover.x1 && r.y1 <= cover.y1;
    });
    if (c.level <= level && covered) return;  // the coarse picture shows it
    // A finer view, or one past its cover: what lies under it is composited now and it goes.
    std::vector<geom::Rect> under;
    for (const geom::Rect& b : t.behind)
      if (const geom::Rect r = geom::rect_intersect(b, cover); !r.empty()) under.push_back(r);
    if (!compose_now(under)) return;
    t.coarse.reset();
    need = shown_behind();
  }
  if (level > 0 && area_of(need) > visible_first_px_) {
    // A reduced view of a large part: the view's window at its level, drawn over the page until the
    // page catches up beneath it.
    const CanvasWindow window = canvas_view_window(t.width, t.height, view);
    t.coarse = make_texture(t.width, t.height, t.format, &window);
    cpu_compose_window(*t.coarse, document, t.format, window, window.region, t.reduced);
    report.mode = "coarse";
    report.pixels += uint64_t{window.width} * window.height;
  } else if (!compose_now(need)) {
    return;
  }
  serve_mips();
  report.second_ms += upload_ms;
}

bool GpuCanvas::view_reads_mips(const CanvasViewRequest& view) { return canvas_filter(view.scale).first == 0; }

GpuCanvas::Texture* GpuCanvas::kept_texture(uint64_t key, uint32_t w, uint32_t h, CanvasFormat format) {
  const auto it = textures_.find(key);
  if (it == textures_.end() || it->second->width != w || it->second->height != h || it->second->format != format ||
      it->second->window)
    return nullptr;
  return it->second.get();
}

void GpuCanvas::settle_mips(Texture& t) {
  for (const geom::Rect& r : t.mips_behind) rebuild_canvas_mips(t, r);
  t.mips_behind.clear();
}

bool GpuCanvas::take_band(uint64_t key, Texture& t, uint64_t made_at, const CanvasBand& band) {
  // The band less every change made since its picture: those texels are behind still.
  std::vector<geom::Rect> kept{band.rect};
  for (const auto& [generation, changed] : t.changes) {
    if (generation <= made_at) continue;
    std::vector<geom::Rect> left;
    for (const geom::Rect& k : kept)
      for (const geom::Rect& part : geom::rect_subtract(k, changed)) left.push_back(part);
    kept = std::move(left);
  }
  // Cut into many pieces, the band costs more to upload than to composite again.
  constexpr size_t kMostPieces = 16;
  if (kept.size() > kMostPieces) return false;
  const size_t bpp = canvas_bytes_per_pixel(t.format);
  const auto band_width = static_cast<size_t>(band.rect.width());
  if (band.texels.size() != band.rect.area() * bpp) return false;
  bool wrote = false;
  for (const geom::Rect& piece : kept) {
    std::span<const uint8_t> bytes = band.texels;
    if (piece != band.rect) {
      // The piece's rows out of the band's.
      const size_t row = static_cast<size_t>(piece.width()) * bpp;
      pack_scratch_.resize(row * static_cast<size_t>(piece.height()));
      for (int32_t y = piece.y0; y < piece.y1; ++y)
        std::memcpy(pack_scratch_.data() + static_cast<size_t>(y - piece.y0) * row,
                    band.texels.data() + (static_cast<size_t>(y - band.rect.y0) * band_width +
                                          static_cast<size_t>(piece.x0 - band.rect.x0)) * bpp,
                    row);
      bytes = pack_scratch_;
    }
    if (!write_texels(key, piece, bytes, true)) break;
    remove_behind(t.behind, piece);
    wrote = true;
  }
  return wrote;
}

void GpuCanvas::advance_behind(uint64_t key, Texture& t, const std::shared_ptr<const doc::Document>& held) {
  bool uploaded = false;
  if (auto done = t.catch_up.take()) {
    t.last_band = done->key;
    if (done->key >= t.kept_from && done->value) uploaded = take_band(key, t, done->key, *done->value);
  }
  // Mip levels behind, one part a frame once the page's parts are in.
  if (!uploaded && t.behind.empty() && !t.mips_behind.empty()) {
    const geom::Rect r = t.mips_behind.front();
    rebuild_canvas_mips(t, r);
    remove_behind(t.mips_behind, r);
  }
  if (t.coarse) {
    const geom::Rect cover = canvas_window_cover(*t.coarse->window, t.width, t.height);
    if (std::none_of(t.behind.begin(), t.behind.end(),
                     [&](const geom::Rect& b) { return !geom::rect_intersect(b, cover).empty(); }))
      t.coarse.reset();
  }
  // The changes a part in flight or waiting may be older than; none once no part is.
  const auto forget_old_changes = [&t] {
    std::optional<uint64_t> oldest = t.catch_up.running_key();
    if (const auto waiting = t.catch_up.waiting_key()) oldest = std::min(oldest.value_or(*waiting), *waiting);
    if (!oldest) t.changes.clear();
    else std::erase_if(t.changes, [&](const auto& c) { return c.first <= *oldest; });
  };
  t.band_due_at.reset();
  if (t.behind.empty() || !held) {
    if (t.behind.empty()) t.catch_up.forget_wish();
    forget_old_changes();
    return;
  }
  // While the edits keep coming (a change since the last part began), the next part waits for a pause
  // in them: what is behind is not shown meanwhile (the view's own part is composited in its frame, or
  // the coarse picture stands in for the page beneath it), and a part composited between two keys
  // would mostly be made again. A view that comes to show a part behind gets it at once.
  const uint64_t begun = t.catch_up.running_key().value_or(t.last_band);
  const bool paced = background_ && pace_.quiet_ms > 0 && clock_ && t.generation > begun;
  if (t.catch_up.running() && !paced) return forget_old_changes();
  // The next part: the first one's top rows, about a megapixel.
  const geom::Rect& first = t.behind.front();
  const int64_t rows = std::max<int64_t>(1, int64_t{1 << 20} / std::max<int64_t>(first.width(), 1));
  const geom::Rect band{first.x0, first.y0, first.x1, static_cast<int32_t>(std::min<int64_t>(first.y1, first.y0 + rows))};
  const CanvasFormat format = t.format;
  auto make = [held, band, format] {
    const compose::PatternCache patterns = compose::new_pattern_cache(held->patterns);
    const compose::CompositeContext context = compose::new_composite_context(*held, &patterns);
    const compose::RgbaBuffer px = compose::composite_with_context(*held, band, compose::kCompositeTileEdge, context);
    CanvasBand out{band, {}};
    pack_canvas_pixels(format, {px.pixels.data(), px.pixels.size()}, out.texels);
    return out;
  };
  if (paced) {
    const double now = clock_();
    const WantAnswer answer = t.catch_up.want(t.generation, make, now, pace_);
    if (answer.due_ms) t.band_due_at = now + *answer.due_ms;
    forget_old_changes();
    if (answer.started) t.last_band = t.generation;
    if (!answer.no_thread) return;
  } else {
    t.catch_up.forget_wish();
    forget_old_changes();
    if (background_ && t.catch_up.start(t.generation, make)) {
      t.last_band = t.generation;
      return;
    }
  }
  // No thread to be had: the part in this frame.
  double composite_ms = 0, upload_ms = 0;
  if (cpu_compose_rect(key, *held, band, composite_ms, upload_ms, true)) remove_behind(t.behind, band);
  t.last_band = t.generation;
}

std::optional<double> GpuCanvas::catch_up_due_ms(uint64_t key) const {
  const auto it = textures_.find(key);
  if (it == textures_.end() || !it->second->band_due_at || !clock_) return std::nullopt;
  return std::max(0.0, *it->second->band_due_at - clock_());
}

RefreshReport GpuCanvas::keep_up(uint64_t key, const std::shared_ptr<const doc::Document>& document,
                                 const CanvasViewRequest& view) {
  RefreshReport report;
  const auto it = textures_.find(key);
  if (!document || it == textures_.end() || !health_.healthy()) return report;
  Texture& t = *it->second;
  if (t.behind.empty() && !t.coarse && t.mips_behind.empty()) return report;
  const double t0 = now_ms();
  advance_behind(key, t, document);
  serve_view(key, t, *document, view, report);
  if (t.behind.empty()) {
    // The view took what was left (a finer view): no part waits for a pause any more.
    t.catch_up.forget_wish();
    t.band_due_at.reset();
  }
  if (!report.mode.empty() || report.pixels) {
    if (report.mode.empty()) report.mode = "visible";
    report.first_ms = now_ms() - t0 - report.second_ms;
  }
  return report;
}

uint64_t GpuCanvas::behind_pixels(uint64_t key) const {
  const auto it = textures_.find(key);
  return it == textures_.end() ? 0 : area_of(it->second->behind);
}

uint64_t GpuCanvas::mips_behind_pixels(uint64_t key) const {
  const auto it = textures_.find(key);
  return it == textures_.end() ? 0 : area_of(it->second->mips_behind);
}

bool GpuCanvas::composing_behind(uint64_t key) const {
  const auto it = textures_.find(key);
  return it != textures_.end() && it->second->catch_up.running();
}

void GpuCanvas::wait_behind(uint64_t key) const {
  if (const auto it = textures_.find(key); it != textures_.end()) it->second->catch_up.wait();
}

void GpuCanvas::retain_documents(std::span<const uint64_t> keys) {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (std::find(keys.begin(), keys.end(), it->first) != keys.end()) {
      ++it;
      continue;
    }
    if (compositor_) gpu::forget_document(*compositor_, it->first);
    it = textures_.erase(it);
  }
  const auto dropped = [&](const auto& kv) { return std::find(keys.begin(), keys.end(), kv.first) == keys.end(); };
  std::erase_if(luts_, dropped);
  std::erase_if(lut_memos_, dropped);
  std::erase_if(previews_, dropped);
  std::erase_if(pictures_, [&](const auto& kv) {
    return std::find(keys.begin(), keys.end(), kv.second->document_key) == keys.end();
  });
}

void GpuCanvas::release_gpu_canvas() {
  compositor_.reset();
  const auto f = health_.fault();
  failure_ = f ? gpu_event_text(*f) : std::string("GPU canvas released");
  textures_.clear();
  luts_.clear();
  lut_memos_.clear();
  previews_.clear();
  pictures_.clear();
}

// ---------------------------------------------------------------- painting

namespace {

void run_view_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* slot = static_cast<const GpuCanvas::ViewSlot*>(cmd->UserCallbackData);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!slot || !data) return;
  const ImVec2 s = data->FramebufferScale, o = data->DisplayPos;
  const std::array<float, 4> clip{(cmd->ClipRect.x - o.x) * s.x, (cmd->ClipRect.y - o.y) * s.y,
                                  (cmd->ClipRect.z - o.x) * s.x, (cmd->ClipRect.w - o.y) * s.y};
  slot->canvas->paint_canvas_view(slot->view, clip, data->DisplaySize.x * s.x, data->DisplaySize.y * s.y, s.x,
                                  slot->frame);
}

}  // namespace

std::shared_ptr<const void> GpuCanvas::add_canvas_callback(ImDrawList* dl, const CanvasViewCallback& view) {
  auto slot = std::make_shared<ViewSlot>(ViewSlot{this, view, ImGui::GetFrameCount()});
  dl->AddCallback(&run_view_callback, slot.get());
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  return slot;
}

namespace {

// A rectangle of device pixels in GL's window coordinates (rows from the bottom): x0, y0, x1, y1.
using GlRect = std::array<int, 4>;

bool gl_empty(const GlRect& r) { return r[2] <= r[0] || r[3] <= r[1]; }
uint64_t gl_area(const GlRect& r) {
  return gl_empty(r) ? 0 : static_cast<uint64_t>(r[2] - r[0]) * static_cast<uint64_t>(r[3] - r[1]);
}

// Rectangles that overlap or touch become their bounding box, so no pixel is shaded twice in a frame;
// past a handful, all of them one box.
void merge_regions(std::vector<GlRect>& rs) {
  const auto box = [](const GlRect& a, const GlRect& b) {
    return GlRect{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < rs.size() && !merged; ++i)
      for (size_t j = i + 1; j < rs.size(); ++j)
        if (rs[i][0] <= rs[j][2] && rs[j][0] <= rs[i][2] && rs[i][1] <= rs[j][3] && rs[j][1] <= rs[i][3]) {
          rs[i] = box(rs[i], rs[j]);
          rs.erase(rs.begin() + static_cast<ptrdiff_t>(j));
          merged = true;
          break;
        }
  }
  constexpr size_t kMostRegions = 16;
  if (rs.size() > kMostRegions) {
    GlRect all = rs.front();
    for (const GlRect& r : rs) all = box(all, r);
    rs.assign(1, all);
  }
}

}  // namespace

void GpuCanvas::paint_canvas_view(const CanvasViewCallback& view, const std::array<float, 4>& clip, float sw, float sh,
                                  float ppp, int frame) {
  if (!health_.healthy() || !programs_) return;
  const float cw = clip[2] - clip[0], ch = clip[3] - clip[1];
  if (cw <= 0 || ch <= 0 || sw <= 0 || sh <= 0) return;
  auto it = textures_.find(view.document_key);
  if (it == textures_.end()) return;
  const Texture& t = *it->second;
  if (t.width != view.width || t.height != view.height) return;  // being rebuilt
  // A new frame: the count starts again, and the pictures of views no frame drew lately (closed,
  // hidden, another tab) go.
  if (frame != shaded_frame_) {
    shaded_frame_ = frame;
    shaded_px_ = 0;
    std::erase_if(pictures_, [&](const auto& kv) {
      const int64_t age = int64_t{frame} - kv.second->frame;
      return age < 0 || age > 2;
    });
  }
  const Programs& p = *programs_;
  // The one mapping of the canvas: document (0, 0) and the step of one document pixel on screen.
  const auto o = view.mapping.doc_to_screen(0, 0);
  const auto e = view.mapping.doc_to_screen(1, 1);
  const float sx = static_cast<float>((e[0] - o[0]) * ppp), sy = static_cast<float>((e[1] - o[1]) * ppp);
  const float ox = static_cast<float>(o[0] * ppp), oy = static_cast<float>(o[1] * ppp);
  // A non-square pixel display steps less on one axis: that axis chooses the filter.
  const float scale = std::min(std::fabs(sx), std::fabs(sy));

  glViewport(0, 0, static_cast<GLsizei>(sw), static_cast<GLsizei>(sh));
  glEnable(GL_SCISSOR_TEST);
  const int sx0 = std::max(0, static_cast<int>(std::floor(clip[0]))), sy0 = std::max(0, static_cast<int>(std::floor(clip[1])));
  const int sx1 = static_cast<int>(std::ceil(clip[2])), sy1 = static_cast<int>(std::ceil(clip[3]));
  const int rows = static_cast<int>(sh);
  const GlRect clip_gl{sx0, rows - sy1, std::max(sx0, sx1), rows - sy0};
  const auto scissor = [](const GlRect& r) { glScissor(r[0], r[1], std::max(0, r[2] - r[0]), std::max(0, r[3] - r[1])); };
  scissor(clip_gl);
  // A window's last texels may reach past the page's edge: the page bounds what they draw.
  std::array<float, 4> page_clip = clip;
  if ((t.window || t.coarse) && !view.pattern) {
    const float px0 = std::min(ox, ox + static_cast<float>(t.width) * sx),
                px1 = std::max(ox, ox + static_cast<float>(t.width) * sx);
    const float py0 = std::min(oy, oy + static_cast<float>(t.height) * sy),
                py1 = std::max(oy, oy + static_cast<float>(t.height) * sy);
    page_clip = {std::max(clip[0], px0), std::max(clip[1], py0), std::min(clip[2], px1),
                 std::min(clip[3], py1)};
  }
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBindVertexArray(p.vao);
  if (view.shadow) {
    const float page_x0 = std::min(ox, ox + static_cast<float>(t.width) * sx);
    const float page_y0 = std::min(oy, oy + static_cast<float>(t.height) * sy);
    glUseProgram(p.shadow);
    glUniform2f(p.s_screen, sw, sh);
    glUniform4f(p.s_page, page_x0, page_y0, page_x0 + static_cast<float>(t.width) * std::fabs(sx),
                page_y0 + static_cast<float>(t.height) * std::fabs(sy));
    glUniform1f(p.s_ppp, ppp);
    glDrawArrays(GL_TRIANGLES, 0, 24);  // the four strips
  }
  glUseProgram(p.tile);
  glBindVertexArray(p.vao);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, p.sampler);
  glUniform1i(p.t_tex, 0);
  glUniform2f(p.t_screen, sw, sh);
  glUniform2f(p.t_origin, ox, oy);
  glUniform2f(p.t_scale, sx, sy);
  const float grid = view.pixel_grid && view.mapping.zoom >= 8.0f ? 0.16f : 0.0f;
  glUniform1f(p.t_grid, grid);
  // The display table and its mode as the last refresh left them; no table, the identity.
  const auto lut = luts_.find(view.document_key);
  const auto memo = lut_memos_.find(view.document_key);
  const uint8_t display = lut != luts_.end() && memo != lut_memos_.end() ? memo->second.mode : 0;
  const Lut& table = lut != luts_.end() ? *lut->second : *identity_lut_;
  const auto preview = previews_.find(view.document_key);
  const CanvasPreview32 hdr = preview != previews_.end() ? preview->second : CanvasPreview32{};
  const CanvasDisplaySettings& ds = display_settings_;
  // The checkerboard is fixed to the page's top-left corner on screen, mirrored or not.
  const float anchor_x = std::min(ox, ox + static_cast<float>(t.width) * sx);
  const float anchor_y = std::min(oy, oy + static_cast<float>(t.height) * sy);
  glActiveTexture(GL_TEXTURE1);
  glBindSampler(1, 0);
  glBindTexture(GL_TEXTURE_3D, table.texture);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(p.t_lut, 1);
  glUniform4f(p.t_checker, anchor_x, anchor_y, ds.checker_size > 0 ? ds.checker_size * ppp : 0.0f,
              static_cast<float>(display));
  glUniform4f(p.t_light, ds.checker_light[0], ds.checker_light[1], ds.checker_light[2], ds.gamut_opacity);
  glUniform4f(p.t_dark, ds.checker_dark[0], ds.checker_dark[1], ds.checker_dark[2], hdr.gain);
  glUniform4f(p.t_gamut, ds.gamut_color[0], ds.gamut_color[1], ds.gamut_color[2], hdr.inverse_gamma);
  // The toolkit's target stores the values it is given; no sRGB encoding happens on write.
  glUniform1f(p.t_output_linear, 0.0f);
  // A window's texel spans 2^level document pixels: the filter and level of detail go by its size.
  const auto texel_of = [](const Texture& set) { return set.window ? static_cast<float>(set.window->factor()) : 1.0f; };
  const auto filter_of = [&](const Texture& set) {
    const float texel = texel_of(set);
    return view.nearest && texel == 1.0f ? std::pair<int, float>{3, 0.0f} : canvas_filter(scale * texel);
  };
  // The tiles of one set placed with the page's corner at (cx, cy): the page's own, or the coarse
  // picture over them, drawn within `limit`. Tiles off the clip are skipped.
  // The page's tiles that the coarse picture hides whole are not drawn beneath it.
  const std::optional<geom::Rect> hidden =
      t.coarse && !t.window ? std::optional(canvas_window_cover(*t.coarse->window, t.width, t.height)) : std::nullopt;
  const auto draw_tiles = [&](const Texture& set, float cx, float cy, const GlRect& limit) {
    const float texel = texel_of(set);
    const auto [mode, lod] = filter_of(set);
    glUniform2f(p.t_filter, static_cast<float>(mode), lod);
    for (const CanvasTile& tile : set.tiles) {
      if (&set == &t && hidden && hidden->x0 <= tile.x && hidden->y0 <= tile.y && hidden->x1 >= tile.x + tile.width &&
          hidden->y1 >= tile.y + tile.height)
        continue;
      // The tile's place in document pixels.
      const double wx = set.window ? set.window->region.x0 : 0, wy = set.window ? set.window->region.y0 : 0;
      const float dx = static_cast<float>(wx + static_cast<double>(tile.x) * texel);
      const float dy = static_cast<float>(wy + static_cast<double>(tile.y) * texel);
      const float dw = static_cast<float>(tile.width) * texel, dh = static_cast<float>(tile.height) * texel;
      const float ax = cx + dx * sx, bx = ax + dw * sx;
      const float ay = cy + dy * sy, by = ay + dh * sy;
      if (std::min(ax, bx) > page_clip[2] || std::max(ax, bx) < page_clip[0] || std::min(ay, by) > page_clip[3] ||
          std::max(ay, by) < page_clip[1])
        continue;
      GlRect r = limit;
      if (set.window) {
        const int qx0 = std::max(0, static_cast<int>(std::floor(std::max(page_clip[0], std::min(ax, bx)))));
        const int qy0 = std::max(0, static_cast<int>(std::floor(std::max(page_clip[1], std::min(ay, by)))));
        const int qx1 = static_cast<int>(std::ceil(std::min(page_clip[2], std::max(ax, bx))));
        const int qy1 = static_cast<int>(std::ceil(std::min(page_clip[3], std::max(ay, by))));
        if (qx1 <= qx0 || qy1 <= qy0) continue;
        r = {std::max(limit[0], qx0), std::max(limit[1], rows - qy1), std::min(limit[2], qx1),
             std::min(limit[3], rows - qy0)};
        if (gl_empty(r)) continue;
      }
      scissor(r);
      glBindTexture(GL_TEXTURE_2D, tile.texture);
      glUniform4f(p.t_tile, dx, dy, dw, dh);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
  };
  // The page, then with the pattern preview its eight neighbours: the corners of the copies.
  const int reach = view.pattern ? 1 : 0;
  std::vector<std::array<float, 2>> copies;
  for (int iy = -reach; iy <= reach; ++iy)
    for (int ix = -reach; ix <= reach; ++ix)
      copies.push_back({ox + static_cast<float>(ix) * static_cast<float>(t.width) * sx,
                        oy + static_cast<float>(iy) * static_cast<float>(t.height) * sy});
  const auto draw_page = [&](const GlRect& limit) {
    for (const auto& [cx, cy] : copies) {
      glUniform2f(p.t_origin, cx, cy);
      draw_tiles(t, cx, cy, limit);
      if (t.coarse) draw_tiles(*t.coarse, cx, cy, limit);
    }
  };
  const auto unbind = [] {
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
  };
  if (!picture_cache_) {
    draw_page(clip_gl);
    shaded_px_ += gl_area(clip_gl);
    return unbind();
  }

  // The view's kept picture: shaded anew where it is stale, then laid over the frame.
  const PictureKey key{.clip = clip_gl, .screen_w = sw, .screen_h = sh, .ppp = ppp, .ox = ox, .oy = oy, .sx = sx,
                       .sy = sy, .grid = grid, .nearest = view.nearest, .pattern = view.pattern, .display = display,
                       .lut = table.serial, .settings = ds, .gain = hdr.gain, .inverse_gamma = hdr.inverse_gamma,
                       .texture = t.serial, .coarse = t.coarse ? t.coarse->serial : 0, .width = t.width,
                       .height = t.height, .window = t.window,
                       .coarse_window = t.coarse ? t.coarse->window : std::nullopt};
  std::unique_ptr<Picture>& kept = pictures_[view.view_key];
  if (!kept) kept = std::make_unique<Picture>();
  Picture& pic = *kept;
  pic.frame = frame;
  pic.document_key = view.document_key;
  const int tw = std::max(1, clip_gl[2]), th = std::max(1, clip_gl[3]);
  const uint64_t coarse_writes = t.coarse ? t.coarse->writes : 0;
  std::vector<GlRect> regions;
  // The screen pixels that sample the texels written into `set` since the picture showed its
  // `seen`-th write: each document rectangle grown by the filter's reach at the view's level (a
  // texel or two of the coarsest level read, a level's texel spanning 2^level document pixels; a
  // rebuilt level spreads a texel a level round the change) and a device pixel, on every copy; a
  // view that reads level 0 alone skips the writes of the levels above it. False when the picture is
  // further behind than the writes kept.
  // Page texels beneath the coarse picture, in tiles it hides whole, are not drawn.
  const auto under_coarse = [&](const Texture& set, const geom::Rect& r) {
    if (&set != &t || !hidden) return false;
    return std::all_of(t.tiles.begin(), t.tiles.end(), [&](const CanvasTile& tile) {
      const geom::Rect box{tile.x, tile.y, tile.x + tile.width, tile.y + tile.height};
      return geom::rect_intersect(box, r).empty() || (hidden->x0 <= box.x0 && hidden->y0 <= box.y0 &&
                                                       hidden->x1 >= box.x1 && hidden->y1 >= box.y1);
    });
  };
  const auto stale = [&](const Texture& set, uint64_t seen) {
    if (set.writes == seen) return true;
    if (set.writes < seen || set.writes - seen > set.written.size()) return false;
    const auto [mode, lod] = filter_of(set);
    const int coarsest = mode == 0 ? std::min(24, static_cast<int>(std::floor(lod)) + 1) : 0;
    const double grow = static_cast<double>(texel_of(set)) * static_cast<double>(int64_t{4} << coarsest);
    for (const Texture::Written& w : set.written) {
      if (w.n <= seen || (!w.level0 && mode != 0) || under_coarse(set, w.rect)) continue;
      const geom::Rect& r = w.rect;
      const double x0 = r.x0 - grow, y0 = r.y0 - grow, x1 = r.x1 + grow, y1 = r.y1 + grow;
      for (const auto& [cx, cy] : copies) {
        const double ax = cx + x0 * sx, bx = cx + x1 * sx, ay = cy + y0 * sy, by = cy + y1 * sy;
        const auto held = [](double v, int lo, int hi) {
          return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
        };
        const int left = held(std::floor(std::min(ax, bx)) - 1, clip_gl[0], clip_gl[2]);
        const int right = held(std::ceil(std::max(ax, bx)) + 1, clip_gl[0], clip_gl[2]);
        const int bottom = held(rows - std::ceil(std::max(ay, by)) - 1, clip_gl[1], clip_gl[3]);
        const int top = held(rows - std::floor(std::min(ay, by)) + 1, clip_gl[1], clip_gl[3]);
        if (const GlRect g{left, bottom, right, top}; !gl_empty(g)) regions.push_back(g);
      }
    }
    return true;
  };
  // What changed since the last frame of this view, whether that frame shaded the picture or drew the
  // page straight.
  const bool all =
      !(pic.key == key) || !stale(t, pic.texture_writes) || (t.coarse && !stale(*t.coarse, pic.coarse_writes));
  if (all) regions.assign(1, clip_gl);
  merge_regions(regions);
  uint64_t stale_px = 0;
  for (const GlRect& r : regions) stale_px += gl_area(r);
  pic.key = key;
  pic.texture_writes = t.writes;
  pic.coarse_writes = coarse_writes;
  // A frame that changes most of the view (a new zoom, a key that moves every line) draws the page
  // straight, as shading the picture and laying it over the frame would cost more; the first frame
  // after it in which nothing shown changed shades the picture whole, and the frames after that only
  // what changes.
  const bool current = pic.shaded && !pic.straight;
  if (current ? stale_px * 4 >= gl_area(clip_gl) * 3 : !(pic.straight && regions.empty())) {
    pic.straight = true;
    pic.shaded = false;
    draw_page(clip_gl);
    shaded_px_ += gl_area(clip_gl);
    return unbind();
  }
  if (!current) regions.assign(1, clip_gl);
  pic.straight = false;
  pic.shaded = true;
  if (!pic.texture || pic.width != tw || pic.height != th) {
    if (!pic.texture) {
      glGenTextures(1, &pic.texture);
      glGenFramebuffers(1, &pic.fbo);
    }
    glBindTexture(GL_TEXTURE_2D, pic.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    static constexpr std::string_view kLabel = "qv_canvas_picture";
    glObjectLabel(GL_TEXTURE, pic.texture, static_cast<GLsizei>(kLabel.size()), kLabel.data());
    GLint prev = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pic.fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pic.texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prev));
    pic.width = tw;
    pic.height = th;
  }
  if (!regions.empty()) {
    GLint prev_draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev_draw);
    std::array<GLfloat, 4> prev_clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, prev_clear.data());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pic.fbo);
    glClearColor(0, 0, 0, 0);
    for (const GlRect& r : regions) {
      scissor(r);
      glClear(GL_COLOR_BUFFER_BIT);
      draw_page(r);
      shaded_px_ += gl_area(r);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prev_draw));
    glClearColor(prev_clear[0], prev_clear[1], prev_clear[2], prev_clear[3]);
  }
  // Opaque where a tile drew, transparent elsewhere: blended as the tiles are, the frame gets the
  // very pixels a direct draw gives it.
  glUseProgram(p.picture);
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, pic.texture);
  glUniform1i(p.p_picture, 0);
  glUniform4f(p.p_rect, static_cast<float>(clip_gl[0]), static_cast<float>(clip_gl[1]), static_cast<float>(clip_gl[2]),
              static_cast<float>(clip_gl[3]));
  glUniform2f(p.p_screen, sw, sh);
  glUniform2f(p.p_size, static_cast<float>(pic.width), static_cast<float>(pic.height));
  scissor(clip_gl);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  unbind();
}

}  // namespace qv::ui
