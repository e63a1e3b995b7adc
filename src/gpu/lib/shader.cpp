// The compositor kernels. Each mirrors one step of the CPU compositor formula for formula, in the same
// operation order, so both paths round alike; `precise` keeps the driver from fusing the products
// that feed a threshold or a quantisation into one rounding where the CPU rounds twice.
#include "gpu/lib/shader.hpp"

#include <string>

namespace qv::gpu {

namespace {

// The corners come from gl_VertexID alone, so a draw needs three vertices and no vertex buffer.
// Vertex 1 gives uv (2, 0) and so clip (3, 1); vertex 2 gives uv (0, 2) and so (-1, -3). The long
// edge between them runs exactly through the corner (1, -1), so the triangle covers the whole
// viewport without the diagonal seam two triangles would have. Face culling has to be off, as
// begin_kernel_draws leaves it, for the winding not to matter.
constexpr std::string_view kVertex = R"glsl(#version 430 core
void main() {
  // Vertices 0, 1, 2 at clip (-1, 1), (3, 1), (-1, -3): one triangle over the whole target.
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)glsl";

// One text holds the whole kernel library, so every program has the same blocks and sampler
// bindings. The C++ records behind the two blocks must match the std140 offsets: in OpBlock
// opacity starts at byte 16, color at 64, map_origin at 144 and p4 at 160. Dropping pad0 would
// pull opacity to byte 12 and shift the fields after it. A field added to either block has to be
// added on both sides. Flat lookup lists wrap after 4096 entries, so entry 5000 is texel (904, 1).
constexpr std::string_view kShared = R"glsl(
layout(std140, binding = 0) uniform ChunkBlock { ivec2 origin; ivec2 size; } chunk;
layout(std140, binding = 1) uniform OpBlock {
  int mode; int kind; uint flags; uint pad0;
  float opacity; float mask_density; float mask_default; float map_fill;
  ivec2 tex_origin; ivec2 tex_size; ivec2 mask_origin; ivec2 mask_size;
  vec4 color; vec4 p0; vec4 p1; vec4 p2; vec4 p3;
  ivec2 map_origin; ivec2 map_size; vec4 p4;
} op;
layout(binding = 0) uniform sampler2D tex_a;
layout(binding = 1) uniform sampler2D tex_b;
layout(binding = 2) uniform sampler2D layer_tex;
layout(binding = 3) uniform sampler2D mask_tex;
layout(binding = 4) uniform sampler2D lut_tex;
layout(binding = 5) uniform sampler2D tex_c;
layout(binding = 6) uniform sampler2D map_tex;
layout(binding = 7) uniform sampler2D pat_tex;
layout(location = 0) out vec4 frag;

const uint F_PATTERN = 524288u, F_GRADIENT = 8u;
const uint F_MASK = 1u, F_MASK_TEX = 2u, F_TEX = 4u, F_CHANNELS = 4096u, F_TEXT_GAMMA = 8192u,
           F_ADD_DIFF = 16384u, F_QUANT = 32768u, F_LAB = 65536u;
const int M_PASS = 0, M_NORMAL = 1, M_DISSOLVE = 2;
const float EDGE = 1e-4;

bool has(uint f) { return (op.flags & f) != 0u; }
ivec2 local_px() { return ivec2(floor(gl_FragCoord.xy)); }
ivec2 doc_px(ivec2 p) { return chunk.origin + p; }
bool inside(ivec2 p, ivec2 size) { return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y; }
float round_half_up(float x) { precise float y = x + 0.5; return floor(y); }
float rem_euclid(float x, float m) { return x - floor(x / m) * m; }

float mask_value(ivec2 d) {
  if (!has(F_MASK)) return 1.0;
  float v = op.mask_default;
  if (has(F_MASK_TEX)) {
    ivec2 m = d - op.mask_origin;
    if (inside(m, op.mask_size)) v = texelFetch(mask_tex, m, 0).r;
  }
  // A full density passes the mask through untouched, as the CPU reads it (1 - (1 - v) is not v).
  if (op.mask_density >= 1.0) return v;
  precise float hidden = (1.0 - v) * max(op.mask_density, 0.0);
  return 1.0 - hidden;
}

// Texel index i of a tile n texels wide, repeating: the remainder taken on non-negative operands only
// (GLSL leaves % of a negative undefined), so negative indices wrap to the far end.
int wrap_texel(int i, int n) { return i >= 0 ? i % n : (n - 1) - ((-1 - i) % n); }

// The repeating pattern tile `pat_tex` (premultiplied) at document pixel d, placed by p3 = (origin x, y,
// cosine, sine) and p4 = (1 / scale, tile width, tile height): bilinear over the four nearest texel
// centres, taps of weight 0 not read, straight alpha out. Positions too far out for an int, or not
// finite, give transparent black.
vec4 pattern_sample(ivec2 d) {
  precise float dx = (float(d.x) + 0.5) - op.p3.x;
  precise float dy = (float(d.y) + 0.5) - op.p3.y;
  precise float u = (dx * op.p3.z - dy * op.p3.w) * op.p4.x - 0.5;
  precise float v = (dx * op.p3.w + dy * op.p3.z) * op.p4.x - 0.5;
  if (!(abs(u) < 1e9) || !(abs(v) < 1e9)) return vec4(0.0);
  float xf = floor(u), yf = floor(v);
  precise float fx = u - xf;
  precise float fy = v - yf;
  int tw = int(op.p4.y), th = int(op.p4.z);
  int x0 = wrap_texel(int(xf), tw), y0 = wrap_texel(int(yf), th);
  int x1 = x0 + 1 == tw ? 0 : x0 + 1, y1 = y0 + 1 == th ? 0 : y0 + 1;
  precise float w00 = (1.0 - fx) * (1.0 - fy);
  precise float w10 = fx * (1.0 - fy);
  precise float w01 = (1.0 - fx) * fy;
  precise float w11 = fx * fy;
  precise vec4 acc = vec4(0.0);
  if (w00 != 0.0) acc += w00 * texelFetch(pat_tex, ivec2(x0, y0), 0);
  if (w10 != 0.0) acc += w10 * texelFetch(pat_tex, ivec2(x1, y0), 0);
  if (w01 != 0.0) acc += w01 * texelFetch(pat_tex, ivec2(x0, y1), 0);
  if (w11 != 0.0) acc += w11 * texelFetch(pat_tex, ivec2(x1, y1), 0);
  if (!(acc.a > 0.0)) return vec4(0.0);
  return vec4(acc.rgb / acc.a, min(acc.a, 1.0));
}

// Entry i of the lookup rows, read as one flat list.
float lut_entry(int i) { return texelFetch(lut_tex, ivec2(i % 4096, i / 4096), 0).r; }

// An effect gradient's position t at document pixel d, the CPU's steps in the same order: p1 = (centre
// x, y, cosine, sine), p2 = (chord, radius, angle in radians, style), p3.x > 0.5 reversed.
float effect_gradient_t(ivec2 d) {
  precise float dx = (float(d.x) + 0.5) - op.p1.x;
  precise float dy = (float(d.y) + 0.5) - op.p1.y;
  float c = op.p1.z, n = op.p1.w;
  precise float j = c * dx - n * dy;
  precise float k = j - 0.5 * (c - n);
  int style = int(op.p2.w);
  precise float t = 0.0;
  if (style == 0) {
    t = k / op.p2.x + 0.5;
  } else if (style == 1) {
    t = sqrt(dx * dx + dy * dy) / op.p2.y;
  } else if (style == 2) {
    // atan of (0, 0) is undefined in GLSL; the CPU's atan2(-0, +0) is 0 there.
    float a = dx == 0.0 && dy == 0.0 ? 0.0 : atan(-dy, dx);
    precise float q = (op.p2.z - a) / 6.2831855;
    precise float u = q - trunc(q);
    t = u < 0.0 ? u + 1.0 : u;
  } else if (style == 3) {
    t = abs(k / (0.5 * op.p2.x));
  } else if (style == 4) {
    t = (abs(n * dx + c * dy) + abs(j)) / op.p2.y;
  }
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return op.p3.x > 0.5 ? 1.0 - t : t;
}

// The colour a gradient fill layer has at t from its ramp in the lookup rows, the CPU's steps in the
// same order: colour stops sorted by location as (count, then location, r, g, b, a each), midpoints
// (count, then one per interval), opacity stops (count, then location, opacity each); p3.y > 0.5
// dithers r, g and b by at most half an 8-bit step at document pixel d.
float clamp_keep_nan(float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); }
vec4 ramp_stop(int i) {
  int k = 2 + 5 * i;
  return vec4(lut_entry(k), lut_entry(k + 1), lut_entry(k + 2), lut_entry(k + 3));
}
vec4 fill_gradient_color(float t, ivec2 d) {
  int nc = int(lut_entry(0));
  int mids = 1 + 5 * nc;
  int nm = int(lut_entry(mids));
  vec4 c = vec4(0.0);
  if (nc > 0) {
    if (t <= lut_entry(1)) {
      c = ramp_stop(0);
    } else {
      c = ramp_stop(nc - 1);
      for (int i = 0; i + 1 < nc; ++i) {
        float p0 = lut_entry(1 + 5 * i), p1 = lut_entry(6 + 5 * i);
        if (!(p1 >= t)) continue;
        precise float u = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
        float m = clamp_keep_nan(i < nm ? lut_entry(mids + 1 + i) : 0.5, 0.05, 0.95);
        if (!(abs(m - 0.5) < 0.000001)) {
          precise float lo = (u * 0.5) / m;
          precise float hi = 0.5 + ((u - m) * 0.5) / (1.0 - m);
          u = u <= m ? lo : hi;
        }
        vec4 a = ramp_stop(i), b = ramp_stop(i + 1);
        precise vec4 mixed = a + u * (b - a);
        c = mixed;
        break;
      }
    }
  }
  int base = mids + 1 + nm;
  int no = int(lut_entry(base));
  if (no > 0) {
    float o;
    if (t <= lut_entry(base + 1)) {
      o = lut_entry(base + 2);
    } else {
      o = lut_entry(base + 2 * no);
      for (int j = 0; j + 1 < no; ++j) {
        float q0 = lut_entry(base + 1 + 2 * j), q1 = lut_entry(base + 3 + 2 * j);
        if (!(q1 >= t)) continue;
        precise float v = q1 > q0 ? (t - q0) / (q1 - q0) : 0.0;
        float a = lut_entry(base + 2 + 2 * j), b = lut_entry(base + 4 + 2 * j);
        precise float m = a + v * (b - a);
        o = m;
        break;
      }
    }
    precise float alpha = c.a * o;
    c.a = alpha;
  }
  if (op.p3.y > 0.5) {
    uint h = (uint(d.x) * 0x9E3779B1u) ^ (uint(d.y) * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    precise float noise = (float(h % 65536u) / 65535.0 - 0.5) / 255.0;
    precise vec3 shifted = c.rgb + noise;
    c.rgb = vec3(clamp_keep_nan(shifted.r, 0.0, 1.0), clamp_keep_nan(shifted.g, 0.0, 1.0),
                 clamp_keep_nan(shifted.b, 0.0, 1.0));
  }
  return c;
}

vec4 layer_at(ivec2 d) {
  if (has(F_GRADIENT)) return fill_gradient_color(effect_gradient_t(d), d);
  if (has(F_PATTERN)) return pattern_sample(d);
  if (has(F_TEX)) {
    ivec2 t = d - op.tex_origin;
    if (inside(t, op.tex_size)) return texelFetch(layer_tex, t, 0);
  }
  return op.color;
}

// A 4096-entry row read with linear interpolation, as the CPU reads its tone tables; NaN reads entry 0
// (clamp is undefined for NaN, and int() of NaN is too).
float lut(int row, float v) {
  float cv = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
  precise float x = cv * 4095.0;
  int i = int(x);
  int j = min(i + 1, 4095);
  float f = x - float(i);
  return texelFetch(lut_tex, ivec2(i, row), 0).r * (1.0 - f) + texelFetch(lut_tex, ivec2(j, row), 0).r * f;
}
float lut_at(int i) { return texelFetch(lut_tex, ivec2(i % 4096, i / 4096), 0).r; }

float srgb_to_linear(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
float linear_to_srgb(float x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055; }

// ---- separable blend formulas (b backdrop, s source); guards in the CPU's order
float burn_edge(float b, float s) {
  if (b >= 1.0 - EDGE) return 1.0;
  if (s <= 0.0) return 0.0;
  return 1.0 - min((1.0 - b) / s, 1.0);
}
float dodge_edge(float b, float s) {
  if (b <= EDGE) return 0.0;
  if (s >= 1.0) return 1.0;
  return min(b / (1.0 - s), 1.0);
}
float vivid(float b, float s) {
  if (s <= 0.5) {
    if (s <= 0.0) return 0.0;
    precise float s2 = 2.0 * s;
    return 1.0 - min((1.0 - b) / s2, 1.0);
  }
  if (s >= 1.0) return 1.0;
  precise float r = 2.0 * (1.0 - s);
  return min(b / r, 1.0);
}
float vivid_edge(float b, float s) {
  if (s <= 0.5) {
    if (b >= 1.0 - EDGE) return 1.0;
  } else if (b <= EDGE) {
    return 0.0;
  }
  return vivid(b, s);
}

float blend_channel(int mode, float b, float s) {
  precise float r;
  switch (mode) {
    case 3: r = min(b, s); break;
    case 4: r = b * s; break;
    case 5: r = burn_edge(b, s); break;
    case 6: r = max((b + s) - 1.0, 0.0); break;
    case 8: r = max(b, s); break;
    case 9: r = (b + s) - b * s; break;
    case 10: r = dodge_edge(b, s); break;
    case 11: r = min(b + s, 1.0); break;
    case 13: {
      precise float t = 2.0 * b - 1.0;
      r = b <= 0.5 ? b * (2.0 * s) : (s + t) - t * s;
      break;
    }
    case 14: {
      precise float low = (1.0 - 2.0 * s) * (b * b) + (2.0 * b) * s;
      precise float high = (2.0 * s - 1.0) * sqrt(max(b, 0.0)) + (2.0 * b) * (1.0 - s);
      r = s <= 0.5 ? low : high;
      break;
    }
    case 15: {
      precise float t = 2.0 * s - 1.0;
      r = s <= 0.5 ? (2.0 * b) * s : (b + t) - t * b;
      break;
    }
    case 16: r = vivid(b, s); break;
    case 17: r = clamp((b + 2.0 * s) - 1.0, 0.0, 1.0); break;
    case 18: r = s <= 0.5 ? min(b, 2.0 * s) : max(b, 2.0 * s - 1.0); break;
    case 19: r = vivid_edge(b, s) >= 0.499999 ? 1.0 : 0.0; break;
    case 20: r = abs(b - s); break;
    case 21: r = (b + s) - (2.0 * b) * s; break;
    case 22: r = max(b - s, 0.0); break;
    case 23: r = s <= 0.0 ? (b > 0.0 ? 1.0 : 0.0) : min(b / s, 1.0); break;
    default: r = s; break;
  }
  return r;
}

// ---- whole-colour formulas
float lum(vec3 c) { precise float l = (0.3 * c.r + 0.59 * c.g) + 0.11 * c.b; return l; }
float sat(vec3 c) { return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b); }
vec3 set_sat(vec3 c, float s) {
  float mx = max(max(c.r, c.g), c.b);
  float mn = min(min(c.r, c.g), c.b);
  if (!(mx > mn)) return vec3(0.0);
  vec3 o;
  for (int i = 0; i < 3; ++i) {
    precise float v = ((c[i] - mn) * s) / (mx - mn);
    if (c[i] == mn) v = 0.0;
    if (c[i] == mx) v = s;
    o[i] = v;
  }
  return o;
}
vec3 set_lum(vec3 c, float l) {
  precise float d = l - lum(c);
  vec3 v = vec3(c.r + d, c.g + d, c.b + d);
  float lp = lum(v);
  float n = min(min(v.r, v.g), v.b);
  float x = max(max(v.r, v.g), v.b);
  bool flat_low = abs(lp - n) < 1e-12;
  bool flat_high = abs(x - lp) < 1e-12;
  for (int i = 0; i < 3; ++i) {
    if (n < 0.0) {
      precise float low = lp + ((v[i] - lp) * lp) / (lp - n);
      v[i] = flat_low ? lp : low;
    }
    if (x > 1.0) {
      precise float high = lp + ((v[i] - lp) * (1.0 - lp)) / (x - lp);
      v[i] = flat_high ? lp : high;
    }
  }
  return v;
}

vec3 blend_rgb(int mode, vec3 b, vec3 s) {
  switch (mode) {
    case 7: return lum(b) > lum(s) ? s : b;
    case 12: return lum(s) > lum(b) ? s : b;
    case 24: return set_lum(set_sat(s, sat(b)), lum(b));
    case 25: return set_lum(set_sat(b, sat(s)), lum(b));
    case 26: return set_lum(s, lum(b));
    case 27: return set_lum(b, lum(s));
    default: return vec3(blend_channel(mode, b.r, s.r), blend_channel(mode, b.g, s.g), blend_channel(mode, b.b, s.b));
  }
}

// ---- CIELAB under D50, for Normal in Lab documents
float lab_f(float t) { return t > 0.008856453 ? pow(t, 1.0 / 3.0) : t / 0.12841856 + 0.13793103; }
float lab_finv(float t) { return t > 0.20689656 ? t * t * t : (t - 0.13793103) * 0.12841856; }
vec3 srgb_to_lab(vec3 c) {
  float r = srgb_to_linear(c.r), g = srgb_to_linear(c.g), b = srgb_to_linear(c.b);
  float X = ((0.436074 * r + 0.385064 * g) + 0.14308 * b) / 0.96422;
  float Y = (0.222504 * r + 0.716878 * g) + 0.060618 * b;
  float Z = ((0.013932 * r + 0.097104 * g) + 0.714173 * b) / 0.82521;
  float fx = lab_f(X), fy = lab_f(Y), fz = lab_f(Z);
  return vec3(116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz));
}
vec3 lab_to_srgb(vec3 lab) {
  float fy = (lab.x + 16.0) / 116.0;
  float fx = fy + lab.y / 500.0;
  float fz = fy - lab.z / 200.0;
  float X = lab_finv(fx) * 0.96422, Y = lab_finv(fy), Z = lab_finv(fz) * 0.82521;
  float r = (-1.616867 * Y + 3.133856 * X) - 0.490615 * Z;
  float g = (1.916142 * Y - 0.978768 * X) + 0.033454 * Z;
  float b = (-0.228991 * Y + 0.071945 * X) + 1.405243 * Z;
  return vec3(linear_to_srgb(clamp(r, 0.0, 1.0)), linear_to_srgb(clamp(g, 0.0, 1.0)),
              linear_to_srgb(clamp(b, 0.0, 1.0)));
}

// ---- source over with blending, straight alpha
vec4 composite(int mode, vec4 b, vec4 s, float opacity) {
  precise float as = opacity * s.a;
  if (!(as > 0.0)) return b;
  float ab = b.a;
  precise float ar = as + ab * (1.0 - as);
  if (!(ar > 0.0)) return vec4(0.0);
  if (mode == M_NORMAL || mode == M_PASS || mode == M_DISSOLVE) {
    if (mode == M_NORMAL && has(F_LAB) && ab > 0.0) {
      vec3 ls = srgb_to_lab(s.rgb), lb = srgb_to_lab(b.rgb);
      float ws = as / ar;
      float wb = ab * (1.0 - as) / ar;
      return vec4(lab_to_srgb(ws * ls + wb * lb), ar);
    }
    precise vec3 c = (as * s.rgb + ab * (1.0 - as) * b.rgb) / ar;
    return vec4(c, ar);
  }
  vec3 bl = blend_rgb(mode, b.rgb, s.rgb);
  precise vec3 c = (ab * as * bl + (1.0 - ab) * as * s.rgb + ab * (1.0 - as) * b.rgb) / ar;
  return vec4(c, ar);
}

vec3 text_enc(vec3 c, float g) {
  vec3 o;
  for (int i = 0; i < 3; ++i) o[i] = pow(srgb_to_linear(max(c[i], 0.0)), 1.0 / g);
  return o;
}
vec3 text_dec(vec3 w, float g) {
  vec3 o;
  for (int i = 0; i < 3; ++i) o[i] = linear_to_srgb(pow(max(w[i], 0.0), g));
  return o;
}

// The type-layer variant: the three terms mixed in linear light raised to 1 / gamma; never Lab.
vec4 composite_g(int mode, vec4 b, vec4 s, float opacity, bool gamma_on) {
  if (!gamma_on) return composite(mode, b, s, opacity);
  precise float as = opacity * s.a;
  if (!(as > 0.0)) return b;
  float ab = b.a;
  precise float ar = as + ab * (1.0 - as);
  if (!(ar > 0.0)) return vec4(0.0);
  vec3 bl = blend_rgb(mode, b.rgb, s.rgb);
  float g = op.p4.w;
  vec3 pw = (ab * (1.0 - as)) * text_enc(b.rgb, g) + ((1.0 - ab) * as) * text_enc(s.rgb, g) +
            (ab * as) * text_enc(bl, g);
  return vec4(text_dec(pw / ar, g), ar);
}

float dissolve_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x8da6b343u) ^ (uint(d.y) * 0xd8163841u) ^ 0x9e3779b9u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return float(h & 0xffffu) / 65536.0;
}

// ---- kernels
vec4 fs_clear() { return vec4(0.0); }

vec4 fs_content() {
  ivec2 d = doc_px(local_px());
  vec4 v = layer_at(d);
  v.a *= mask_value(d);
  return v;
}

vec4 fs_mask() {
  ivec2 p = local_px();
  vec4 v = texelFetch(tex_a, p, 0);
  v.a *= mask_value(doc_px(p));
  return v;
}

vec4 fs_blend() {
  ivec2 p = local_px();
  vec4 b = texelFetch(tex_a, p, 0);
  vec4 s = texelFetch(tex_b, p, 0);
  if (op.mode == M_DISSOLVE) {
    // The coverage becomes all or nothing per document pixel, so the grain stays put under panning.
    if (!(s.a > 0.0)) return b;
    precise float k = s.a * op.opacity;
    float a = dissolve_noise(doc_px(p)) < k ? 1.0 : 0.0;
    return composite(M_NORMAL, b, vec4(s.rgb, a), 1.0);
  }
  return composite_g(op.mode, b, s, op.opacity, has(F_TEXT_GAMMA));
}

// A clipped layer over its base: blended as if the base were opaque, the base's alpha kept.
vec4 fs_atop() {
  ivec2 p = local_px();
  vec4 b = texelFetch(tex_a, p, 0);
  if (!(b.a > 0.0)) return b;
  vec4 s = texelFetch(tex_b, p, 0);
  int mode = op.mode == M_DISSOLVE ? M_NORMAL : op.mode;
  vec4 o = composite_g(mode, vec4(b.rgb, 1.0), s, op.opacity, has(F_TEXT_GAMMA));
  return vec4(o.rgb, b.a);
}

vec4 fs_lerp() {
  ivec2 p = local_px();
  vec4 a = texelFetch(tex_a, p, 0);
  if (has(F_QUANT)) {
    float steps = op.p0.x;
    precise vec4 scaled = a * steps + 0.5;
    return floor(scaled) / steps;
  }
  vec4 b = texelFetch(tex_b, p, 0);
  if (has(F_CHANNELS)) {
    // Excluded channels keep the untouched backdrop A; the result's alpha stays.
    precise vec3 c = a.rgb + op.p0.rgb * (b.rgb - a.rgb);
    return vec4(c, b.a);
  }
  if (has(F_ADD_DIFF)) {
    // a + (b - c) in premultiplied colour: what clipped layers add to a pass-through group.
    vec4 c = texelFetch(tex_c, p, 0);
    float alpha = clamp(a.a + b.a - c.a, 0.0, 1.0);
    if (!(alpha > 0.0)) return vec4(0.0);
    precise vec3 sum = a.rgb * a.a + b.rgb * b.a - c.rgb * c.a;
    return vec4(clamp(sum / alpha, 0.0, 1.0), alpha);
  }
  // A pass-through group mixed back over its backdrop by opacity and mask, weighted by alpha.
  precise float w = op.opacity * mask_value(doc_px(p));
  precise float wa = a.a * (1.0 - w);
  precise float wb = b.a * w;
  if (!(wa + wb > 0.0)) return vec4(0.0);
  precise vec3 c = (a.rgb * wa + b.rgb * wb) / (wa + wb);
  return vec4(c, wa + wb);
}

// ---- adjustments, formula for formula the CPU's
float clamp01(float v) { return clamp(v, 0.0, 1.0); }
float gray(vec3 c) { precise float y = (0.299 * c.r + 0.587 * c.g) + 0.114 * c.b; return y; }
// C's fmod: exact for the small quotients it meets here, unlike x - m floor(x / m) on negatives.
float c_fmod(float x, float m) { precise float r = x - m * trunc(x / m); return r; }
float wrap_to(float x, float m) {
  float r = c_fmod(x, m);
  if (r < 0.0) r += m;
  return r >= m ? 0.0 : r;
}
vec3 rgb_to_hsl(vec3 c) {
  float mx = max(max(c.r, c.g), c.b);
  float mn = min(min(c.r, c.g), c.b);
  precise float l = (mx + mn) / 2.0;
  precise float d = mx - mn;
  if (abs(d) < 1e-7) return vec3(0.0, 0.0, l);
  precise float s = l > 0.5 ? d / ((2.0 - mx) - mn) : d / (mx + mn);
  precise float h;
  if (mx == c.r) {
    h = c_fmod((c.g - c.b) / d, 6.0);
    if (h < 0.0) h += 6.0;
  } else if (mx == c.g) {
    h = (c.b - c.r) / d + 2.0;
  } else {
    h = (c.r - c.g) / d + 4.0;
  }
  return vec3(h / 6.0, s, l);
}
float hue_ch(float p, float q, float t0) {
  float t = c_fmod(t0, 1.0);
  if (t < 0.0) t += 1.0;
  precise float r;
  if (t < 1.0 / 6.0) r = p + ((q - p) * 6.0) * t;
  else if (t < 0.5) r = q;
  else if (t < 2.0 / 3.0) r = p + ((q - p) * (2.0 / 3.0 - t)) * 6.0;
  else r = p;
  return r;
}
vec3 hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0) return vec3(l);
  precise float q = l < 0.5 ? (1.0 + s) * l : (l + s) - l * s;
  precise float p = 2.0 * l - q;
  return vec3(hue_ch(p, q, h + 1.0 / 3.0), hue_ch(p, q, h), hue_ch(p, q, h - 1.0 / 3.0));
}
float bayer4(ivec2 d) {
  const float m[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  precise float v = ((m[(d.y & 3) * 4 + (d.x & 3)] + 0.5) / 16.0 - 0.5) / 255.0;
  return v;
}
vec3 dithered(vec3 c, ivec2 d) {
  float k = bayer4(d);
  precise vec3 o = c + vec3(k);
  return clamp(o, 0.0, 1.0);
}

float modern_bc(float x0, float b, float ct) {
  precise float x = x0;
  if (b != 0.0) {
    float s = pow(1.375, b / 50.0);
    precise float pw = b >= 0.0 ? max(4.5 - 0.013 * b, 2.0) : 5.0 - 0.072 * b;
    float u = clamp01(x);
    precise float y = s * u + (1.0 - s) * pow(u, pw);
    x = clamp01(y);
  }
  if (ct != 0.0) {
    float u = clamp01(x);
    precise float k = ct / 128.0;
    precise float e = 1.0 - k, m = 1.0 + k;
    precise float t = u <= 0.5 ? 2.0 * u : 2.0 * (1.0 - u);
    precise float t2 = t * t;
    precise float t3 = t2 * t;
    precise float h = ((0.5 * e) * ((t3 - 2.0 * t2) + t) + 0.5 * (3.0 * t2 - 2.0 * t3)) + (0.5 * m) * (t3 - t2);
    x = u <= 0.5 ? h : 1.0 - h;
  }
  return clamp01(x);
}

float exposure_ch(float c, vec4 p) {
  float g = p.w;
  precise float x = max(p.x * pow(max(c, 0.0), g) + p.y, 0.0);
  float y = max(pow(x, 1.0 / p.z), 0.0);
  return clamp01(pow(y, 1.0 / g));
}

vec3 preserve_luma(vec3 o, float l) {
  precise float l2 = max(gray(o), 1e-6);
  precise vec3 r = (o * l) / l2;
  return clamp(r, 0.0, 1.0);
}

vec3 cube_at(int n, int r, int g, int b) {
  int i = ((b * n + g) * n + r) * 3;
  return vec3(lut_at(i), lut_at(i + 1), lut_at(i + 2));
}
vec3 color_lookup(vec3 c) {
  int n = int(op.p0.x);
  float top = float(n - 1);
  ivec3 i0;
  precise vec3 f;
  for (int k = 0; k < 3; ++k) {
    float v = c[k] > 0.0 ? (c[k] < 1.0 ? c[k] : 1.0) : 0.0;
    precise float p = v * top;
    i0[k] = min(int(p), n - 2);
    f[k] = p - float(i0[k]);
  }
  int r = i0.x, g = i0.y, b = i0.z;
  vec3 c000 = cube_at(n, r, g, b), c111 = cube_at(n, r + 1, g + 1, b + 1);
  precise vec3 o;
  if (op.p0.y <= 0.5) {
    vec3 c100 = cube_at(n, r + 1, g, b), c010 = cube_at(n, r, g + 1, b), c110 = cube_at(n, r + 1, g + 1, b);
    vec3 c001 = cube_at(n, r, g, b + 1), c101 = cube_at(n, r + 1, g, b + 1), c011 = cube_at(n, r, g + 1, b + 1);
    precise vec3 x00 = c000 + (c100 - c000) * f.r;
    precise vec3 x10 = c010 + (c110 - c010) * f.r;
    precise vec3 x01 = c001 + (c101 - c001) * f.r;
    precise vec3 x11 = c011 + (c111 - c011) * f.r;
    precise vec3 y0 = x00 + (x10 - x00) * f.g;
    precise vec3 y1 = x01 + (x11 - x01) * f.g;
    o = y0 + (y1 - y0) * f.b;
    return o;
  }
  vec3 q1, q2;
  precise vec4 w;
  if (f.r > f.g) {
    if (f.g > f.b) { q1 = cube_at(n, r + 1, g, b); q2 = cube_at(n, r + 1, g + 1, b); w = vec4(1.0 - f.r, f.r - f.g, f.g - f.b, f.b); }
    else if (f.r > f.b) { q1 = cube_at(n, r + 1, g, b); q2 = cube_at(n, r + 1, g, b + 1); w = vec4(1.0 - f.r, f.r - f.b, f.b - f.g, f.g); }
    else { q1 = cube_at(n, r, g, b + 1); q2 = cube_at(n, r + 1, g, b + 1); w = vec4(1.0 - f.b, f.b - f.r, f.r - f.g, f.g); }
  } else {
    if (f.b > f.g) { q1 = cube_at(n, r, g, b + 1); q2 = cube_at(n, r, g + 1, b + 1); w = vec4(1.0 - f.b, f.b - f.g, f.g - f.r, f.r); }
    else if (f.b > f.r) { q1 = cube_at(n, r, g + 1, b); q2 = cube_at(n, r, g + 1, b + 1); w = vec4(1.0 - f.g, f.g - f.b, f.b - f.r, f.r); }
    else { q1 = cube_at(n, r, g + 1, b); q2 = cube_at(n, r + 1, g + 1, b); w = vec4(1.0 - f.g, f.g - f.r, f.r - f.b, f.b); }
  }
  o = ((w.x * c000 + w.y * q1) + w.z * q2) + w.w * c111;
  return o;
}

// The stops as the planner packs them: their count, then location and colour of each.
vec3 gradient_map(float t) {
  int count = int(lut_at(0));
  if (count == 0) return vec3(t);
  vec3 first = vec3(lut_at(2), lut_at(3), lut_at(4));
  if (count == 1 || t <= lut_at(1)) return first;
  for (int k = 1; k < count; ++k) {
    float p0 = lut_at(1 + 4 * (k - 1)), p1 = lut_at(1 + 4 * k);
    if (!(t <= p1)) continue;
    precise float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
    vec3 c0 = vec3(lut_at(2 + 4 * (k - 1)), lut_at(3 + 4 * (k - 1)), lut_at(4 + 4 * (k - 1)));
    vec3 c1 = vec3(lut_at(2 + 4 * k), lut_at(3 + 4 * k), lut_at(4 + 4 * k));
    precise vec3 o = c0 + f * (c1 - c0);
    return o;
  }
  int l = count - 1;
  return vec3(lut_at(2 + 4 * l), lut_at(3 + 4 * l), lut_at(4 + 4 * l));
}

vec3 selective(vec3 c) {
  float r = c.r, g = c.g, b = c.b;
  float mx = max(max(r, g), b), mn = min(min(r, g), b);
  precise float mid = ((r + g) + b - mx) - mn;
  precise float w[9];
  w[0] = r >= mx ? mx - mid : 0.0;
  w[1] = b <= mn ? mid - mn : 0.0;
  w[2] = g >= mx ? mx - mid : 0.0;
  w[3] = r <= mn ? mid - mn : 0.0;
  w[4] = b >= mx ? mx - mid : 0.0;
  w[5] = g <= mn ? mid - mn : 0.0;
  w[6] = max(2.0 * (mn - 0.5), 0.0);
  w[7] = clamp((1.0 - abs(mx - 0.5)) - abs(mn - 0.5), 0.0, 1.0);
  w[8] = max(2.0 * (0.5 - mx), 0.0);
  precise vec3 d = vec3(0.0);
  for (int i = 0; i < 9; ++i) {
    if (!(w[i] > 0.0)) continue;
    float k = lut_at(4 * i + 3) / 100.0;
    precise vec3 t = w[i] * (vec3(lut_at(4 * i), lut_at(4 * i + 1), lut_at(4 * i + 2)) / 100.0 + vec3(k));
    if (op.p0.x > 0.5) t *= vec3(1.0) - c;
    d += t;
  }
  return clamp(c - d, 0.0, 1.0);
}

vec3 hue_saturation(vec3 c) {
  float dh = 0.0, ds = 0.0, dl = 0.0;
  if (op.p1.x > 0.5) {
    float mx = max(max(c.r, c.g), c.b), mn = min(min(c.r, c.g), c.b);
    precise float d = mx - mn;
    float h = clamp(rgb_to_hsl(c).x, 0.0, 1.0);
    // Range edits fade out towards grey.
    float k = min(4.0 * d, 1.0);
    dh = lut(0, h) * k;
    ds = lut(1, h) * k;
    dl = lut(2, h) * k;
  }
  precise float sat = clamp(op.p0.y + ds, -1.0, 1.0);
  precise float light = clamp(op.p0.z + dl, -1.0, 1.0);
  precise float shift = op.p0.x + dh;
  vec3 hsl = rgb_to_hsl(c);
  precise float hh, ss;
  if (op.p0.w > 0.5) {
    hh = wrap_to(shift, 360.0) / 360.0;
    ss = max(abs(sat), 0.25);
  } else {
    hh = wrap_to(hsl.x + shift / 360.0, 1.0);
    ss = clamp(hsl.y * (1.0 + sat), 0.0, 1.0);
  }
  precise vec3 o = hsl_to_rgb(hh, ss, hsl.z);
  if (light > 0.0) o = o + (vec3(1.0) - o) * light;
  else if (light < 0.0) o = o * (1.0 + light);
  return o;
}

vec3 black_white(vec3 c) {
  float w[6] = float[6](op.p0.x, op.p0.y, op.p0.z, op.p0.w, op.p1.x, op.p1.y);
  float r = c.r, g = c.g, b = c.b;
  float mx = max(max(r, g), b), mn = min(min(r, g), b);
  precise float mid = ((r + g) + b - mx) - mn;
  int primary = (r >= g && r >= b) ? 0 : (g >= b ? 2 : 4);
  int secondary = (b <= r && b <= g) ? 1 : (r <= g ? 3 : 5);
  precise float grey = clamp((mn + ((mid - mn) * w[secondary]) / 100.0) + ((mx - mid) * w[primary]) / 100.0, 0.0, 1.0);
  if (op.p1.z <= 0.5) return vec3(grey);
  precise vec3 o = 0.5 * grey + 0.5 * clamp((2.0 * grey) * op.p2.rgb, 0.0, 1.0);
  return o;
}

// The kinds of the adjustment record (plan.cpp's adjustment_op); any other kind, 0 included, leaves c.
vec3 adjust(vec3 c, ivec2 d) {
  switch (op.kind) {
    case 1: return vec3(1.0) - c;
    case 2: {
      precise float level = floor(255.0 * gray(c) + 0.5);
      return vec3(level >= op.p0.x ? 1.0 : 0.0);
    }
    case 3: {
      float n = op.p0.x;
      vec3 o;
      for (int i = 0; i < 3; ++i) {
        precise float x = floor(clamp(c[i], 0.0, 1.0) * 255.0 + 0.5);
        precise float q = min(floor(x * n / 256.0), n - 1.0);
        o[i] = floor(q * 255.0 / (n - 1.0)) / 255.0;
      }
      return o;
    }
    case 4: {
      precise vec3 o = ((c - vec3(0.5)) * op.p0.y + vec3(0.5)) + vec3(op.p0.x);
      return clamp(o, 0.0, 1.0);
    }
    case 5: return vec3(modern_bc(c.r, op.p0.x, op.p0.y), modern_bc(c.g, op.p0.x, op.p0.y), modern_bc(c.b, op.p0.x, op.p0.y));
    case 6: return vec3(exposure_ch(c.r, op.p0), exposure_ch(c.g, op.p0), exposure_ch(c.b, op.p0));
    case 7: return vec3(lut(0, c.r), lut(1, c.g), lut(2, c.b));
    case 8: return hue_saturation(c);
    case 9: {
      vec3 hsl = rgb_to_hsl(c);
      // A grey has no hue to strengthen: it only takes the saturation factor.
      precise float boost = hsl.y > 0.0 ? (op.p0.x * (1.0 - hsl.y)) * max(hsl.y, 0.1) : 0.0;
      precise float s = clamp(hsl.y * (1.0 + op.p0.y) + boost, 0.0, 1.0);
      return hsl_to_rgb(hsl.x, s, hsl.z);
    }
    case 10: {
      precise float r = clamp(((op.p0.x * c.r + op.p0.y * c.g) + op.p0.z * c.b) + op.p0.w, 0.0, 1.0);
      if (op.p3.x > 0.5) return vec3(r);
      precise float g = clamp(((op.p1.x * c.r + op.p1.y * c.g) + op.p1.z * c.b) + op.p1.w, 0.0, 1.0);
      precise float b = clamp(((op.p2.x * c.r + op.p2.y * c.g) + op.p2.z * c.b) + op.p2.w, 0.0, 1.0);
      return vec3(r, g, b);
    }
    case 11: {
      float k = op.p0.w;
      precise vec3 f = c * (1.0 - k) + (c * op.p0.rgb) * k;
      return op.p1.x > 0.5 ? preserve_luma(f, gray(c)) : f;
    }
    case 12: return black_white(c);
    case 13: {
      float t = gray(c);
      if (op.p0.x > 0.5) t = 1.0 - t;
      vec3 o = gradient_map(t);
      return op.p0.y > 0.5 ? dithered(o, d) : o;
    }
    case 14: {
      float l = gray(c);
      precise float ws = clamp(1.0 - 2.0 * l, 0.0, 1.0);
      precise float wh = clamp(2.0 * l - 1.0, 0.0, 1.0);
      precise float wm = (1.0 - ws) - wh;
      precise vec3 shift = (((ws * op.p0.rgb + wm * op.p1.rgb) + wh * op.p2.rgb) / 100.0) * 0.5;
      precise vec3 o = clamp(c + shift, 0.0, 1.0);
      return op.p3.x > 0.5 ? preserve_luma(o, l) : o;
    }
    case 15: return selective(c);
    case 16: {
      vec3 o = color_lookup(c);
      return op.p0.z > 0.5 ? dithered(o, d) : o;
    }
    default: return c;
  }
}

// Transparent pixels keep their colour; alpha is never written.
vec4 fs_adjust() {
  ivec2 p = local_px();
  vec4 v = texelFetch(tex_a, p, 0);
  if (!(v.a > 0.0)) return v;
  return vec4(adjust(v.rgb, doc_px(p)), v.a);
}

// The adjusted copy B mixed into the backdrop A by opacity and mask through the layer's blend mode;
// the backdrop's alpha stays.
vec4 fs_adjmix() {
  ivec2 p = local_px();
  vec4 d = texelFetch(tex_a, p, 0);
  precise float w = op.opacity * mask_value(doc_px(p));
  if (!(w > 0.0)) return d;
  vec4 a = texelFetch(tex_b, p, 0);
  vec3 bl = blend_rgb(op.mode, d.rgb, a.rgb);
  precise vec3 c = d.rgb + w * (bl - d.rgb);
  return vec4(c, d.a);
}

// ---- layer effects: the styled layer built over its backdrop step by step, as the CPU builds it.
// Slot C of a pass holds the layer's shape coverage g in every channel; `map_tex` holds the map the
// pass reads over the chunk.
const float INSIDE_EPS = 0.5 / 255.0;
const uint F_KNOCKOUT = 16u, F_VECTOR = 64u, F_OUTLINE = 131072u, F_PAINT_NONE = 262144u;

float map_at(ivec2 p) {
  ivec2 m = doc_px(p) - op.map_origin;
  return inside(m, op.map_size) ? texelFetch(map_tex, m, 0).r : op.map_fill;
}

// kind 0: the shape coverage from the content's alpha (a stroked shape's fill and stroke under its
// mask with F_VECTOR; the outline map's where it covers more); kind 1: the interior, the layer's
// colour at fill opacity (op.opacity) inside the shape, as a share of the coverage where the
// coverage is not the content's own alpha.
vec4 fs_fx_init() {
  ivec2 p = local_px();
  vec4 c = texelFetch(tex_a, p, 0);
  if (op.kind == 0) {
    precise float g = c.a;
    if (has(F_VECTOR)) {
      // A stroked shape covers where its fill or its stroke does, under its mask.
      float s = texelFetch(tex_b, p, 0).a;
      g = (c.a + (1.0 - c.a) * s) * mask_value(doc_px(p));
    }
    if (has(F_OUTLINE)) {
      float m = map_at(p);
      g = isnan(g) ? m : max(g, m);
    }
    return vec4(g);
  }
  float g = texelFetch(tex_c, p, 0).r;
  float a;
  if (!(g > INSIDE_EPS)) a = 0.0;
  else if (!has(F_OUTLINE) && !has(F_VECTOR)) a = op.opacity;
  else {
    float m = has(F_VECTOR) ? mask_value(doc_px(p)) : 1.0;
    precise float share = (c.a * m) / g;
    a = op.opacity * min(1.0, share);
  }
  return vec4(c.rgb, a);
}

// A solid colour blended onto slot A through a matte times op.opacity. Matte by kind: 0 the map,
// 1 inside the shape, 2 the map relative to the shape coverage, 3 the map inside the shape (an inner
// stroke band); a knocked-out shadow is hidden under the layer by p0.y.
// The effect gradient's colour at t from its stops in the lookup rows, interpolated between stops in
// their given order as the CPU does: colour stops as (count, then location, r, g, b each), then
// opacity stops as (count, then location, opacity each); grey t without colour stops, opaque
// without opacity stops.
vec4 effect_gradient_color(float t) {
  vec3 rgb = vec3(t);
  int nc = int(lut_entry(0));
  if (nc > 0) {
    if (nc == 1 || t <= lut_entry(1)) {
      rgb = vec3(lut_entry(2), lut_entry(3), lut_entry(4));
    } else {
      rgb = vec3(lut_entry(4 * nc - 2), lut_entry(4 * nc - 1), lut_entry(4 * nc));
      for (int i = 1; i < nc; ++i) {
        float p0 = lut_entry(4 * i - 3), p1 = lut_entry(4 * i + 1);
        if (!(p1 >= t)) continue;
        precise float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
        vec3 a = vec3(lut_entry(4 * i - 2), lut_entry(4 * i - 1), lut_entry(4 * i));
        vec3 b = vec3(lut_entry(4 * i + 2), lut_entry(4 * i + 3), lut_entry(4 * i + 4));
        precise vec3 m = a + f * (b - a);
        rgb = m;
        break;
      }
    }
  }
  int base = 1 + 4 * nc;
  int na = int(lut_entry(base));
  float alpha = 1.0;
  if (na > 0) {
    if (na == 1 || t <= lut_entry(base + 1)) {
      alpha = lut_entry(base + 2);
    } else {
      alpha = lut_entry(base + 2 * na);
      for (int i = 1; i < na; ++i) {
        float p0 = lut_entry(base + 2 * i - 1), p1 = lut_entry(base + 2 * i + 1);
        if (!(p1 >= t)) continue;
        precise float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
        float a = lut_entry(base + 2 * i), b = lut_entry(base + 2 * i + 2);
        precise float m = a + f * (b - a);
        alpha = m;
        break;
      }
    }
  }
  return vec4(rgb, alpha);
}

// An effect's paint at local pixel p: its gradient, its pattern tile (or a paint rendered into the
// layer texture), else its solid colour, opaque.
vec4 effect_paint(ivec2 p) {
  if (has(F_GRADIENT)) return effect_gradient_color(effect_gradient_t(doc_px(p)));
  return has(F_TEX) || has(F_PATTERN) ? layer_at(doc_px(p)) : vec4(op.color.rgb, 1.0);
}

vec4 fs_fx_paint() {
  ivec2 p = local_px();
  vec4 t = texelFetch(tex_a, p, 0);
  float g = texelFetch(tex_c, p, 0).r;
  precise float m;
  if (op.kind == 0) m = map_at(p);
  else if (op.kind == 1) m = g > INSIDE_EPS ? 1.0 : 0.0;
  else if (op.kind == 2) m = g > INSIDE_EPS ? min(map_at(p) / g, 1.0) : 0.0;
  else m = g > INSIDE_EPS ? map_at(p) : 0.0;
  if (has(F_KNOCKOUT)) m *= 1.0 - g * op.p0.y;
  precise float a = m * op.opacity;
  if (!(a > 0.0) || has(F_PAINT_NONE)) return t;
  vec4 c = effect_paint(p);
  precise float sa = a * c.a;
  return composite(op.mode, t, vec4(c.rgb, sa), 1.0);
}

// kind 0: the interior takes the shape's coverage; kind 1: the styled layer B faded over the
// backdrop A by the layer's opacity, on premultiplied colour; kind 2: A made opaque (the base a
// clipped layer is styled over); kind 3: B's colour where the base A has alpha, A's alpha kept;
// kind 4 below.
vec4 fs_fx_merge() {
  ivec2 p = local_px();
  vec4 a = texelFetch(tex_a, p, 0);
  if (op.kind == 0) {
    float g = texelFetch(tex_c, p, 0).r;
    return vec4(a.rgb, a.a * min(g, 1.0));
  }
  if (op.kind == 2) return vec4(a.rgb, 1.0);
  vec4 b = texelFetch(tex_b, p, 0);
  if (op.kind == 3) return a.a > 0.0 ? vec4(b.rgb, a.a) : a;
  if (op.kind == 4) {
    // A shape's own stroke B over the interior A, at fill opacity, as a share of the coverage.
    float g = texelFetch(tex_c, p, 0).r;
    if (!(b.a > 0.0) || !(g > INSIDE_EPS)) return a;
    precise float share = min((b.a * mask_value(doc_px(p))) / g, 1.0) * op.opacity;
    return composite(M_NORMAL, a, vec4(b.rgb, share), 1.0);
  }
  float o = op.opacity;
  precise float A = a.a + o * (b.a - a.a);
  if (!(A > 0.0)) return vec4(0.0);
  precise vec3 c = (a.rgb * a.a + o * (b.rgb * b.a - a.rgb * a.a)) / A;
  return vec4(c, A);
}

float outline_share(float cov, float l) {
  float outside_part = max(1.0 - clamp(cov, 0.0, 1.0), 0.0);
  float rest = 1.0 - clamp(l, 0.0, 1.0);
  return rest <= 0.000001 ? 1.0 : min(outside_part / rest, 1.0);
}

// The outside stroke bands. kind 0: from the coverage K the strokes before claimed (A.r), this
// stroke's band m: the map outside the shape, p0.y what it is inside (0 for shape layers), B the
// finished interior (its alpha limits the band on a shape's outline); gives
// (K, m). kind 1: the stroke blended at full strength over the work image A, added premultiplied to
// the sum B by the coverage it claims. kind 2: K grown by that coverage.
vec4 fs_fx_stroke() {
  ivec2 p = local_px();
  vec4 a = texelFetch(tex_a, p, 0);
  if (op.kind == 0) {
    float g = texelFetch(tex_c, p, 0).r;
    precise float m = map_at(p);
    if (has(F_OUTLINE)) m *= outline_share(g, texelFetch(tex_b, p, 0).a);
    else if (g > INSIDE_EPS) m = op.p0.y;
    return vec4(a.r, m, 0.0, 0.0);
  }
  vec4 km = op.kind == 1 ? texelFetch(tex_c, p, 0) : a;
  precise float cov = (km.g * op.opacity) * (1.0 - km.r);
  if (op.kind == 2) {
    precise float k = km.r + cov;
    return vec4(k, 0.0, 0.0, 0.0);
  }
  vec4 s = texelFetch(tex_b, p, 0);
  if (!(cov > 0.0)) return s;
  vec4 pt = has(F_PAINT_NONE) ? a : composite(op.mode, a, effect_paint(p), 1.0);
  precise vec3 rgb = s.rgb + (pt.rgb * pt.a) * cov;
  precise float alpha = s.a + pt.a * cov;
  return vec4(rgb, alpha);
}

// The bands' sum B mixed into the work image A where the strokes claimed coverage C.r.
vec4 fs_fx_stroke_end() {
  ivec2 p = local_px();
  vec4 w = texelFetch(tex_a, p, 0);
  float K = texelFetch(tex_c, p, 0).r;
  if (!(K > 0.0)) return w;
  vec4 S = texelFetch(tex_b, p, 0);
  precise float k = 1.0 - min(K, 1.0);
  precise float A = k * w.a + S.a;
  if (!(A > 0.0)) return w;
  precise vec3 c = (S.rgb + (k * w.a) * w.rgb) / A;
  return vec4(c, min(A, 1.0));
}

// ---- effect maps: one step of the CPU's map builders per kernel, over the layer's effect region
// (chunk.origin its top-left document pixel, chunk.size its size); every map has texel (0, 0) there.
float ra(ivec2 p) { return inside(p, chunk.size) ? texelFetch(tex_a, p, 0).r : 0.0; }
vec4 mout(float v) { return vec4(v, 0.0, 0.0, 1.0); }

// A whole-pixel shift by p0.xy; p0.z beyond the region (never inverted), p0.w > 0.5 inverts.
vec4 fs_mshift() {
  ivec2 p = local_px();
  // Offsets beyond any texture are clamped before int() (undefined for values out of range).
  ivec2 s = p - ivec2(int(clamp(op.p0.x, -1e8, 1e8)), int(clamp(op.p0.y, -1e8, 1e8)));
  if (!inside(s, chunk.size)) return mout(op.p0.z);
  float v = texelFetch(tex_a, s, 0).r;
  if (op.p0.w > 0.5) v = 1.0 - v;
  return mout(v);
}

// A grown by p0.x whole pixels along the outside distance B, its new edge anti-aliased over one pixel.
vec4 fs_mdilate() {
  ivec2 p = local_px();
  float a = texelFetch(tex_a, p, 0).r, d = texelFetch(tex_b, p, 0).r;
  float r = op.p0.x;
  if (d < 0.0) {
    precise float g = a + r;
    return mout(min(g, 1.0));
  }
  precise float e0 = (r + 0.5) - d;
  float e = clamp_keep_nan(e0, 0.0, 1.0);
  return mout(a < e ? e : a);
}

// One direction of the separable blur (p0.x > 0.5 vertical) of radius p0.y with the weights in lookup
// row 0, as stored; neighbours beyond the region drop their terms.
vec4 fs_mblur() {
  ivec2 p = local_px();
  int r = int(op.p0.y);
  bool vertical = op.p0.x > 0.5;
  ivec2 step = vertical ? ivec2(0, 1) : ivec2(1, 0);
  int n = vertical ? chunk.size.y : chunk.size.x;
  int c = vertical ? p.y : p.x;
  int k0 = max(0, r - c), k1 = min(2 * r, n - 1 - c + r);
  precise float acc = 0.0;
  for (int k = k0; k <= k1; ++k) acc += texelFetch(tex_a, p + step * (k - r), 0).r * texelFetch(lut_tex, ivec2(k, 0), 0).r;
  return mout(acc);
}

// A precise glow from the distance A: solid p0.x pixels, fading over p0.y; p0.z > 0.5 inverts.
vec4 fs_mglow() {
  float d = texelFetch(tex_a, local_px(), 0).r;
  precise float t = 1.0 - (d - op.p0.x) / op.p0.y;
  float m = d <= op.p0.x ? 1.0 : clamp_keep_nan(t, 0.0, 1.0);
  return mout(op.p0.z > 0.5 ? 1.0 - m : m);
}

// The last step of a map: |A - B| (p0.x), inverted (p0.y), through the table (p0.z), times the shape
// (p0.w), in that order.
vec4 fs_mfinish() {
  ivec2 p = local_px();
  float v = texelFetch(tex_a, p, 0).r;
  if (op.p0.x > 0.5) v = abs(v - texelFetch(tex_b, p, 0).r);
  if (op.p0.y > 0.5) v = 1.0 - v;
  if (op.p0.z > 0.5) v = lut(0, v);
  if (op.p0.w > 0.5) {
    precise float m = v * texelFetch(layer_tex, p, 0).r;
    v = m;
  }
  return mout(v);
}

// A chiselled bevel's height from the inside (A) and outside (B) distances over the size p0.y:
// form p0.x 0 outer, 1 both sides, else inner.
vec4 fs_mbevelh() {
  ivec2 p = local_px();
  float din = texelFetch(tex_a, p, 0).r, dout = texelFetch(tex_b, p, 0).r;
  float s = op.p0.y;
  int form = int(op.p0.x);
  if (form == 0) return mout(1.0 - clamp_keep_nan(dout / s, 0.0, 1.0));
  if (form == 1) {
    precise float half_size = s * 0.5;
    if (din > 0.0) {
      precise float h = 0.5 + 0.5 * min(din / half_size, 1.0);
      return mout(h);
    }
    precise float h = 0.5 - 0.5 * clamp_keep_nan(dout / half_size, 0.0, 1.0);
    return mout(h);
  }
  return mout(clamp_keep_nan(din / s, 0.0, 1.0));
}

// One shading of the height map A against the light p0 (x, y, z, flat shade): the highlight or with
// p1.z the shadow, through the gloss table (p1.w), then weighted by `region`.
float bevel_part(ivec2 p, float depth, float region) {
  precise float gx = (ra(p + ivec2(1, 0)) - ra(p - ivec2(1, 0))) * 0.5 * depth;
  precise float gy = (ra(p + ivec2(0, 1)) - ra(p - ivec2(0, 1))) * 0.5 * depth;
  precise float shade = (-gx * op.p0.x - gy * op.p0.y + op.p0.z) / sqrt(gx * gx + gy * gy + 1.0);
  float se = op.p0.w;
  precise float k = shade - se;
  float v;
  if (op.p1.z > 0.5) {
    precise float q = -k / max(se, 0.001);
    v = k > 0.0 ? 0.0 : clamp_keep_nan(q, 0.0, 1.0);
  } else {
    precise float q = k / max(1.0 - se, 0.001);
    v = k > 0.0 ? min(q, 1.0) : 0.0;
  }
  // The gloss reshapes the shading before the region weight, so a gloss that does not start at 0
  // paints nothing outside the bevel.
  if (op.p1.w > 0.5) v = lut(0, v);
  precise float w = v * region;
  return w;
}

// A bevel's highlight or shadow; shade code p1.y 0 inner, 1 outer, 2 emboss, 3 pillow emboss.
vec4 fs_mbevelshade() {
  ivec2 p = local_px();
  float s = texelFetch(layer_tex, p, 0).r;
  float c = op.p1.y;
  float hmax = ra(p);
  if (c > 1.5)
    hmax = max(max(max(hmax, ra(p + ivec2(1, 0))), max(ra(p - ivec2(1, 0)), ra(p + ivec2(0, 1)))), ra(p - ivec2(0, 1)));
  float outside_region = s < 1.0 - INSIDE_EPS && hmax > 0.00001 ? 1.0 : 0.0;
  if (c < 0.5) return mout(bevel_part(p, op.p1.x, s));
  if (c < 1.5) return mout(bevel_part(p, op.p1.x, outside_region));
  float inner = s > INSIDE_EPS ? bevel_part(p, op.p1.x, s) : 0.0;
  float od = c > 2.5 ? -op.p1.x : op.p1.x;
  precise float v = inner + (1.0 - min(s, 1.0)) * bevel_part(p, od, outside_region);
  return mout(v);
}

// A stroke band p0.x pixels wide from the distance A.
vec4 fs_mstroke() {
  float d = texelFetch(tex_a, local_px(), 0).r;
  precise float t = (op.p0.x + 0.5) - d;
  return mout(clamp_keep_nan(t, 0.0, 1.0));
}

// A bevel texture added to the height A: the pattern's luma times its alpha (p0.y > 0.5 inverted),
// times the strength p0.x.
vec4 fs_mbeveltex() {
  ivec2 p = local_px();
  vec4 c = pattern_sample(doc_px(p));
  precise float l = ((0.299 * c.r + 0.587 * c.g) + 0.114 * c.b) * c.a;
  if (op.p0.y > 0.5) l = 1.0 - l;
  precise float v = texelFetch(tex_a, p, 0).r + op.p0.x * l;
  return mout(v);
}

vec4 fs_copy() { return texelFetch(tex_a, local_px(), 0); }

// A inside the document rectangle p1 = (x0, y0, x1, y1), B outside it: an artboard's result stitched
// into the backdrop it was composited over.
vec4 fs_copy_rect() {
  ivec2 p = local_px();
  ivec2 d = doc_px(p);
  ivec4 r = ivec4(op.p1);
  bool in_rect = d.x >= r.x && d.y >= r.y && d.x < r.z && d.y < r.w;
  return in_rect ? texelFetch(tex_a, p, 0) : texelFetch(tex_b, p, 0);
}
)glsl";

}  // namespace

// Picks the GLSL function that fragment_source calls from main for a kind of pass. The strings
// must match function names in kShared letter for letter; the C++ compiler cannot check that, so a
// misspelling shows up when the GLSL is compiled. A kind without a kernel gives an empty view,
// which has to be caught before it is handed to fragment_source. The views point at literals and
// stay valid for the life of the program.
std::string_view pass_entry_name(PassKind kind) {
  switch (kind) {
    // Reads no slot and writes alpha 0 to the whole viewport. Over such a target a source keeps
    // its own colour exactly as if nothing were below: with source alpha 0.4 and backdrop alpha 0,
    // composite gets a result alpha of 0.4 and a colour of 0.4 × s / 0.4 = s.
    case PassKind::Clear: return "fs_clear";
    // The paint is chosen in a fixed order: gradient, pattern, layer texture, then op.color, which
    // also fills pixels the texture does not reach. The mask scales alpha alone, because colour is
    // straight. A mask value of 0.25 at density 0.5 hides 0.75 × 0.5 = 0.375 and leaves 0.625;
    // outside the mask texture mask_default goes through the same step. In a fill gradient the
    // midpoint bends the position between two stops: with midpoint 0.25, a quarter of the way
    // already counts as (0.25 × 0.5) / 0.25 = 0.5.
    case PassKind::Content: return "fs_content";
    // Masks a result that already lies in slot A. Slot A is read at the local pixel, while the
    // mask is looked up at the document pixel because its texture has an origin of its own. The
    // factor multiplies whatever alpha is there, so a mask already applied by fs_content must not
    // be applied here again: a value of 0.5 would then leave 0.25.
    case PassKind::Mask: return "fs_mask";
    // Puts source B over backdrop A. With backdrop alpha 0.5, source alpha 1 and opacity 0.5,
    // Normal gives as = 0.5, a result alpha of 0.5 + 0.5 × 0.5 = 0.75 and a colour of two thirds
    // source, one third backdrop. A source without coverage returns the backdrop bit for bit.
    // Dissolve spends the opacity in its threshold, so composite then gets opacity 1; passing
    // op.opacity again would fade the surviving grains. The noise depends on the document pixel
    // alone, which keeps the grain continuous across chunk borders.
    case PassKind::Blend: return "fs_blend";
    // With the base taken as opaque, the result does not depend on how transparent the base is.
    // For a base alpha of 0.3 and a Normal source of alpha 0.5, the colour is half source and half
    // base, and 0.3 is written back as alpha. Where the base has no alpha it is returned
    // unchanged, so a clipped layer cannot spill beyond it. Turning Dissolve into Normal also
    // matters for Lab documents, since composite takes its Lab branch for mode 1 alone.
    case PassKind::Atop: return "fs_atop";
    // Four jobs share this kernel, and the first flag that is set wins: quantise, channel mix,
    // added difference, else the group mix. Quantising reads slot A alone; with 255 steps 0.5
    // becomes floor(128) / 255. The group mix weights colour by alpha: a backdrop of alpha 1 and a
    // group of alpha 0.5 at weight 0.5 give shares of 0.5 and 0.25, so the alpha is 0.75 and the
    // backdrop counts twice as much as the group. Without that weighting, colour stored under
    // transparent pixels would leak in.
    case PassKind::Lerp: return "fs_lerp";
    // Writes a fully adjusted copy; opacity, mask and blend mode are left to fs_adjmix. Kind 3
    // with n = 4 turns 0.5 into level 128, band floor(128 × 4 / 256) = 2 and the value 170 / 255;
    // n must be at least 2, as the last step divides by n - 1. The colour cube needs two entries
    // per axis: its lower corner is held at n - 2, so with 33 entries an input of 1 uses cell 31
    // with fraction 1 and reads no entry past the end.
    case PassKind::Adjust: return "fs_adjust";
    // Needs the output of fs_adjust in slot B and the untouched backdrop in slot A. It calls
    // blend_rgb directly rather than composite, because an adjustment covers nothing and so must
    // not add alpha. With a backdrop of 0.2, an adjusted value of 0.8, Multiply and a weight of
    // 0.5, the blend gives 0.16 and the result is 0.2 + 0.5 × (0.16 - 0.2) = 0.18. A weight of 0
    // returns the backdrop without any rounding.
    case PassKind::AdjMix: return "fs_adjmix";
    // The rectangle is half open: with p1 = (0, 0, 512, 512), pixel 511 comes from A and pixel 512
    // from B, so rectangles that share an edge do not both claim a column. Both slots are read at
    // the same local pixel, so they must hold the same chunk. The bounds travel as floats, which
    // hold whole numbers exactly up to 16777216.
    case PassKind::CopyRect: return "fs_copy_rect";
    // The entry is called fs_copy although the kind is CopyFull. It fetches single texels, so
    // nothing is filtered, clamped or scaled on the way, and an image whose channels are not
    // colour, such as the claimed coverage and band of fs_fx_stroke, passes through the shader
    // unchanged.
    case PassKind::CopyFull: return "fs_copy";
    // Kind 0 has to run first, because kind 1 reads its coverage back from slot C. For a stroked
    // shape, fill 0.5 and stroke 0.5 make a coverage of 0.5 + 0.5 × 0.5 = 0.75 before the mask.
    // The isnan test is there because GLSL leaves max with a NaN operand undefined. In kind 1,
    // coverage up to half an 8-bit step counts as outside and gets alpha 0. Where coverage and
    // content differ, content alpha 0.3 under coverage 0.6 gives half of the fill opacity.
    case PassKind::FxInit: return "fs_fx_init";
    // Kind 2 divides the map by the coverage because kind 0 of fs_fx_merge multiplies the interior
    // by that coverage: a map value of 0.3 under coverage 0.6 paints with 0.5, and 0.5 × 0.6 is
    // 0.3 again. Without the division the soft edge would count twice. Knockout scales the matte
    // by 1 - g × p0.y, so at full coverage and p0.y = 1 nothing is painted under the layer. Matte,
    // opacity and paint alpha are multiplied into the source alpha first, which is why composite
    // is called with opacity 1.
    case PassKind::FxPaint: return "fs_fx_paint";
    // Kinds 2 and 3 belong together: the first gives a clipped layer an opaque base to be styled
    // over, the second puts the base's real alpha back. In kind 1 the mix runs on premultiplied
    // colour, so a transparent backdrop adds no colour: with a.a = 0 the sum is o × b.rgb × b.a
    // divided by o × b.a, which is b.rgb. Kind 0 multiplies alpha by the coverage, so it must run
    // once per interior, after the paints that were divided by that coverage.
    case PassKind::FxMerge: return "fs_fx_merge";
    // The kinds run as 0, 1, 2 for each stroke, and the pair (K, m) of kind 0 is read from slot C
    // by kind 1 and from slot A by kind 2. Kinds 1 and 2 work out the same coverage, so they need
    // the same op.opacity. A first stroke with m = 1 at opacity 0.6 claims 0.6; a second one at
    // full opacity claims 1 × (1 - 0.6) = 0.4, and K reaches 1, so a third gets nothing. Earlier
    // strokes therefore lie on top of later ones.
    case PassKind::FxStroke: return "fs_fx_stroke";
    // Closes the sequence of fs_fx_stroke passes and must run after the last band, when K and the
    // sum are complete. The sum is already premultiplied, so it is added as it is, while the work
    // image is scaled by what the strokes left free. For K = 0.6, a sum alpha of 0.6 and an opaque
    // work image, 0.4 of that image remains and the alpha is 0.4 + 0.6 = 1. Pixels that no stroke
    // claimed return the work image untouched.
    case PassKind::FxStrokeEnd: return "fs_fx_stroke_end";
    // Each output pixel fetches its source backwards: a shift of (3, -2) makes pixel (10, 10) read
    // (7, 12). Fractions are cut off by int(), so 2.7 moves by 2. A source pixel beyond the region
    // yields p0.z as it stands, even when inversion is on, so p0.z has to be given as the value
    // wanted in the finished map. From this kernel on, the M kernels that use chunk.size expect
    // the size of the effect region there, not of a document chunk.
    case PassKind::MShift: return "fs_mshift";
    // For r = 5, a pixel at distance 4.5 is still full, one at 5.2 gets 5.5 - 5.2 = 0.3 and one at
    // 5.5 gets 0. The larger of the old value and the new edge is kept, so existing coverage is
    // not lowered. A negative distance takes the other path, where r is added to the coverage
    // itself: 0.4 with r = 0.5 becomes 0.9. The comparison a < e also decides the NaN case: it is
    // false, and a stays.
    case PassKind::MDilate: return "fs_mdilate";
    // A full blur is two passes, the second reading the first one's output along the other axis.
    // The kernel has 2r + 1 weights with the centre at k = r. The loop bounds keep the fetches
    // inside the region: for r = 3 at pixel 1, k starts at 2 and the first texel read is pixel 0;
    // at pixel 98 of 100, k ends at 4, which is pixel 99. The weights that remain are not scaled
    // up again, so the result falls off at the border as if zeros lay beyond.
    case PassKind::MBlur: return "fs_mblur";
    // With 2 solid pixels and a fade of 4, distance 2 gives 1, distance 3 gives 1 - 1/4 = 0.75 and
    // distance 6 or more gives 0. The solid part is tested before the ramp is used, so the ramp's
    // value does not matter there. Inversion comes last and turns the same curve into one that is
    // 0 near the edge and rises to 1 with distance. A NaN distance is passed on rather than
    // clamped.
    case PassKind::MGlow: return "fs_mglow";
    // Swapping the steps would change the picture. With A = 0.8 and B = 0.5 the difference is 0.3,
    // inverted 0.7, then looked up, then scaled by the shape. Because the shape comes last, a
    // table that does not start at 0 still leaves nothing where the coverage is 0. The table is
    // read between entries: 0.5 lands at 2047.5 and takes half of entry 2047 and half of 2048. The
    // layer_tex slot carries the shape here, not layer pixels.
    case PassKind::MFinish: return "fs_mfinish";
    // Gives the height that fs_mbevelshade later takes its slopes from. For a size of 10, form 0
    // at outside distance 4 gives 1 - 0.4 = 0.6 and the inner form at inside distance 4 gives 0.4.
    // Form 1 spends half the size on each side of the edge: 2 pixels inside give 0.5 + 0.5 × 0.4 =
    // 0.7 and 2 pixels outside give 0.3, so the slopes meet at 0.5 on the edge. The size is a
    // divisor and must be above 0.
    case PassKind::MBevelH: return "fs_mbevelh";
    // Slopes are central differences of the height times the depth, with height 0 beyond the
    // region. With light (0.6, 0, 0.8) and flat shade 0.8, level ground gives k = 0 and paints
    // nothing. A slope gx = -1 shades to 1.4 / √2 ≈ 0.99, a highlight of about 0.95; gx = 1 shades
    // to 0.14, a shadow of about 0.82. The emboss codes take the highest of five heights, so a
    // pixel of height 0 beside the bevel still counts. Code 3 negates the depth outside the shape,
    // which reverses the slope there.
    case PassKind::MBevelShade: return "fs_mbevelshade";
    // The half pixel centres the soft edge on the nominal width: for a band of 3 pixels, distance
    // 2.5 is still full, 3 gives 0.5 and 3.5 gives 0. Widening the band by one pixel moves that
    // edge by exactly one pixel without changing its softness. The result goes to the red channel,
    // where map_at reads it for the stroke passes.
    case PassKind::MStroke: return "fs_mstroke";
    // Changes the height, so it belongs after fs_mbevelh and before fs_mbevelshade, which then
    // shades the texture as relief. The sum is not clamped: luma 0.5 at strength 2 raises the
    // height by 1. A transparent texel counts as 0, or as 1 when inverted. The tile is placed by
    // document pixel, and its indices wrap at both ends: in a tile 64 texels wide, -1 reads 63,
    // -64 reads 0 and -65 reads 63 again.
    case PassKind::MBevelTex: return "fs_mbeveltex";
    // With this label the compiler does not warn about an enumerator that has no case. A new kind
    // therefore needs a kernel in kShared, a case here and an entry in the table of
    // pass_kind_name, and forgetting the case shows only as an empty name.
    default: return {};
  }
}

// Looks the name up by the enum's numeric value, unlike pass_entry_name, which matches enumerators
// one by one. The two functions therefore break in different ways when PassKind changes:
// reordering the enum leaves the entry names right but makes this one return the name of another
// kind.
std::string_view pass_kind_name(PassKind kind) {
  // The entries must follow the numeric order of PassKind, which is not the order of the cases in
  // pass_entry_name: here Adjust and AdjMix stand before Lerp. A kind inserted in the middle of
  // the enum needs its name at the same place, or the later names slip by one. More names than
  // kPassKindCount do not compile; fewer leave empty views at the end.
  static constexpr std::array<std::string_view, kPassKindCount> kNames{
      "Clear",    "Content",  "Mask",        "Blend",  "Atop",        "Adjust", "AdjMix",  "Lerp",
      "FxInit",   "FxPaint",  "FxMerge",     "FxStroke", "FxStrokeEnd", "CopyRect", "CopyFull", "MShift",
      "MDilate",  "MBlur",    "MGlow",       "MFinish", "MBevelH",    "MBevelShade", "MStroke", "MBevelTex"};
  // The unsigned cast lets a single upper bound do for both sides: a negative value would turn
  // into a huge index and fail the same test as one past the end.
  const auto i = static_cast<size_t>(kind);
  // A value outside the table gives an empty view instead of a read past the array. The last valid
  // index is size() - 1, so a kind equal to kPassKindCount is already refused.
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

// Builds the complete fragment shader for one kernel by putting a one-line main behind the shared
// library. For "fs_mask" that line reads void main() { frag = fs_mask(); }. The entry must name a
// function of kShared that takes no arguments and returns a vec4; nothing is checked here, and an
// empty entry gives frag = (); which does not compile. The caller owns the returned string.
std::string fragment_source(std::string_view entry) {
  // GLSL allows nothing but blanks and comments before #version, so this line has to come first,
  // and kShared carries no version of its own. The binding qualifiers in kShared need at least
  // version 420. The number agrees with the one in kVertex, the other half of the program.
  std::string s = "#version 430 core\n";
  // The whole library goes into each program, including the kernels that main does not call. That
  // costs compile time, but a helper or constant can be used by any kernel without a list of
  // dependencies, and a syntax error in one kernel stops every program from compiling.
  s += kShared;
  // Main has to follow the library, because GLSL wants a function declared before it is called and
  // frag is declared there too. Each kernel thus returns its colour as a plain value, and this is
  // the one place that writes the output.
  s += "void main() { frag = ";
  s += entry;
  s += "(); }\n";
  return s;
}

// One vertex shader serves all kernels. It passes no varyings on, so it links with any text from
// fragment_source; the kernels find their pixel from gl_FragCoord instead. The view points at a
// constant and stays valid for the life of the program.
std::string_view vertex_source() { return kVertex; }

}  // namespace qv::gpu
