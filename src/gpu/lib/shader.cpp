// The compositor kernels. Each mirrors one step of the CPU compositor formula for formula, in the same
// operation order, so both paths round alike; `precise` keeps the driver from fusing the products
// that feed a threshold or a quantisation into one rounding where the CPU rounds twice.
#include "gpu/lib/shader.hpp"

#include <string>

namespace qv::gpu {

namespace {

constexpr std::string_view kVertex = R"glsl(#version 430 core
void main() {
  // Vertices 0, 1, 2 at clip (-1, 1), (3, 1), (-1, -3): one triangle over the whole target.
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)glsl";

constexpr std::string_view kShared = R"glsl(
layout(std140, binding = 0) uniform ChunkBlock { ivec2 origin; ivec2 size; } chunk;
layout(std140, binding = 1) uniform OpBlock {
  int mode; int kind; uint flags; uint pad0;
  float opacity; float mask_density; float mask_default; float pad1;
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

vec4 layer_at(ivec2 d) {
  if (has(F_TEX)) {
    ivec2 t = d - op.tex_origin;
    if (inside(t, op.tex_size)) return texelFetch(layer_tex, t, 0);
  }
  return op.color;
}

float lut(int row, float v) {
  float x = clamp(v, 0.0, 1.0) * 4095.0;
  int i = int(floor(x));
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

// Adjustment kinds by their index among the adjustments: 11 Invert, 12 Posterize (p0.x levels),
// 13 Threshold (p0.x the level on the 0..255 scale). Transparent pixels keep their colour.
vec4 fs_adjust() {
  vec4 v = texelFetch(tex_a, local_px(), 0);
  if (!(v.a > 0.0)) return v;
  vec3 c = v.rgb;
  if (op.kind == 11) {
    c = vec3(1.0) - c;
  } else if (op.kind == 12) {
    float n = op.p0.x;
    for (int i = 0; i < 3; ++i) {
      precise float x = floor(clamp(c[i], 0.0, 1.0) * 255.0 + 0.5);
      precise float q = min(floor(x * n / 256.0), n - 1.0);
      c[i] = floor(q * 255.0 / (n - 1.0)) / 255.0;
    }
  } else if (op.kind == 13) {
    precise float y = (0.299 * c.r + 0.587 * c.g) + 0.114 * c.b;
    precise float level = floor(255.0 * y + 0.5);
    c = vec3(level >= op.p0.x ? 1.0 : 0.0);
  }
  return vec4(c, v.a);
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

std::string_view pass_entry_name(PassKind kind) {
  switch (kind) {
    case PassKind::Clear: return "fs_clear";
    case PassKind::Content: return "fs_content";
    case PassKind::Mask: return "fs_mask";
    case PassKind::Blend: return "fs_blend";
    case PassKind::Atop: return "fs_atop";
    case PassKind::Lerp: return "fs_lerp";
    case PassKind::Adjust: return "fs_adjust";
    case PassKind::AdjMix: return "fs_adjmix";
    case PassKind::CopyRect: return "fs_copy_rect";
    case PassKind::CopyFull: return "fs_copy";
    default: return {};
  }
}

std::string fragment_source(std::string_view entry) {
  std::string s = "#version 430 core\n";
  s += kShared;
  s += "void main() { frag = ";
  s += entry;
  s += "(); }\n";
  return s;
}

std::string_view vertex_source() { return kVertex; }

}  // namespace qv::gpu
