// The chunk renderer: for every chunk of the region, the layer pages the plan reads are found in the
// page cache or uploaded, one uniform buffer receives the chunk record and every pass's op record,
// and the passes draw in plan order into the scratch slots; the output slot is read back and handed
// to the sink. Every pass sets all the GL state it relies on, since the window's toolkit draws with
// the same context between frames.
#include "gpu/lib/compositor.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"
#include "compose/effects.hpp"
#include "compose/fx_cache.hpp"
#include "compose/fx_maps.hpp"
#include "compose/fx_paint.hpp"
#include "compose/gradient.hpp"
#include "compose/layer_list.hpp"
#include "compose/pattern.hpp"
#include "compose/placement.hpp"
#include "compose/records.hpp"
#include "compose/tiles.hpp"
#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "gpu/fx/effect_maps.hpp"
#include "gpu/lib/draw_state.hpp"
#include "raster/surface.hpp"

namespace qv::gpu {

namespace {

constexpr uint64_t kNoFence = 10'000'000'000ull;  // 10 s: a chunk that takes longer is a hung device

GLuint compile(GLenum type, const std::string& src, std::string& error) {
  const GLuint s = glCreateShader(type);
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetShaderInfoLog(s, len, nullptr, log.data());
    error = log.c_str();
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// A texture of one chunk's values that lives for one chunk (red only or RGBA floats).
GLuint upload_transient(GLenum internal, int32_t w, int32_t h, const float* values, std::string_view label) {
  const GLuint t = kernel_texture(internal, w, h, label);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, internal == GL_R32F ? GL_RED : GL_RGBA, GL_FLOAT, values);
  return t;
}

struct PageKey {
  uint64_t document = 0;
  uint64_t layer = 0;
  uint8_t key = 0;
  int32_t x0 = 0, y0 = 0;
  friend auto operator<=>(const PageKey&, const PageKey&) = default;
};

struct PageEntry {
  GLuint texture = 0;
  std::vector<uint64_t> stamp;  // what the pixels were made from: tile ids, format, default, transform
  uint64_t used = 0;            // use clock of the last render that read it
  uint64_t bytes = 0;
};

// The identity of a surface's pixels over `rect`: tiles are copied on write, so equal ids mean equal
// pixels and no pixel needs reading.
std::vector<uint64_t> surface_stamp(const raster::Surface& s, const geom::Rect& rect, uintptr_t transform) {
  std::vector<uint64_t> st;
  st.push_back(static_cast<uint64_t>(s.format.mode) | static_cast<uint64_t>(s.format.sample) << 8 |
               static_cast<uint64_t>(s.format.alpha) << 16);
  st.push_back(transform);
  for (uint8_t b : s.default_pixel) st.push_back(b);
  const int32_t T = raster::kTileSize;
  const int32_t tx0 = rect.x0 >= 0 ? rect.x0 / T : -((-rect.x0 + T - 1) / T);
  const int32_t ty0 = rect.y0 >= 0 ? rect.y0 / T : -((-rect.y0 + T - 1) / T);
  for (int64_t ty = ty0; ty * T < rect.y1; ++ty) {
    for (int64_t tx = tx0; tx * T < rect.x1; ++tx) {
      const auto it = s.tiles.find({static_cast<int32_t>(tx), static_cast<int32_t>(ty)});
      st.push_back(it == s.tiles.end() || !it->second ? 0 : raster::tile_id(it->second));
    }
  }
  return st;
}

// One plane of a layer's effect maps over `chunk`, filled where the maps do not reach with the
// plane's outside value. The CPU keeps no band maps for strokes: their bands come from its distance
// maps here, by the formula of the band kernel.
std::vector<float> fx_plane(const compose::FxMaps& fx, const FxMapSource& src, const doc::Layer& layer,
                            const geom::Rect& chunk) {
  using Plane = FxMapSource::Plane;
  const auto n = static_cast<size_t>(chunk.area());
  if (src.plane == Plane::Shape) return fx.crop(fx.shape.values, chunk, src.outside);
  if (src.effect < fx.maps.size() && src.index < fx.maps[src.effect].size())
    return fx.crop(fx.maps[src.effect][src.index].values, chunk, src.outside);
  const doc::StrokeFx* stroke = nullptr;
  size_t k = 0;
  for (const doc::Effect& e : layer.effects.items) {
    if (!doc::effect_enabled(e)) continue;
    if (k++ == src.effect) stroke = std::get_if<doc::StrokeFx>(&e);
  }
  std::vector<float> band(n, 0.0f);
  if (!stroke) return band;
  std::vector<float> d;
  float width = 0.0f;
  if (src.index == 0) {
    const bool shape_layer = std::holds_alternative<vector::ShapeContent>(layer.content);
    const auto& from = shape_layer && fx.shape_outer_distance ? fx.shape_outer_distance : fx.outer_distance;
    if (!from) return band;
    d = fx.crop(*from, chunk, 1e9f);
    width = compose::stroke_outward(*stroke);
  } else {
    // Without both distances the CPU draws no inner band.
    if (!fx.inner_distance || !fx.outer_distance) return band;
    d = fx.crop(*fx.inner_distance, chunk, 0.0f);
    width = compose::stroke_inward(*stroke);
  }
  for (size_t i = 0; i < std::min(n, d.size()); ++i) band[i] = std::clamp(width + 0.5f - d[i], 0.0f, 1.0f);
  return band;
}

// The colour field of an effect paint over `chunk` (RGBA per pixel), from the same layout the CPU
// paints with: gradients in the layer's effect frame (a stroke's in its paint box from the maps),
// patterns from the effect origin; none when the paint draws nothing.
template <typename MapsOf>
std::optional<std::vector<float>> paint_field(const FxPaintSource& src, const geom::Rect& chunk,
                                              const compose::CompositeContext& ctx,
                                              const compose::PatternCache& patterns, MapsOf&& maps_of) {
  const doc::Layer& l = *src.layer;
  const geom::Rect frame = compose::effect_frame(l, ctx);
  const geom::Point origin = compose::effect_origin(l, frame);
  const doc::Effect& e = *src.effect;
  if (const auto* po = std::get_if<doc::PatternOverlay>(&e))
    return compose::render_pattern_paint_region(&patterns, po->id, po->name,
                                                compose::pattern_overlay_placement(*po, origin), chunk);
  if (const auto* go = std::get_if<doc::GradientOverlay>(&e))
    return compose::render_paint_region(vector::FxPaint(go->gradient), frame, origin, chunk, &patterns);
  if (const auto* st = std::get_if<doc::StrokeFx>(&e))
    return compose::render_paint_region(st->paint, compose::stroke_paint_box(maps_of(l), *st, frame), origin, chunk,
                                        &patterns);
  if (const auto* g = std::get_if<doc::OuterGlow>(&e))
    return compose::render_paint_region(g->paint, frame, origin, chunk, &patterns);
  if (const auto* g = std::get_if<doc::InnerGlow>(&e))
    return compose::render_paint_region(g->paint, frame, origin, chunk, &patterns);
  return std::nullopt;
}

// The pattern an effect paints with, if it paints with one: the pattern's id and name as the paint
// names them and where its tile lies, as the CPU places it.
struct PatternUse {
  std::string_view id, name;
  compose::Placement placement;
};
std::optional<PatternUse> pattern_use(const FxPaintSource& src, const compose::CompositeContext& ctx) {
  const doc::Layer& l = *src.layer;
  const doc::Effect& e = *src.effect;
  const geom::Point origin = compose::effect_origin(l, compose::effect_frame(l, ctx));
  if (const auto* po = std::get_if<doc::PatternOverlay>(&e))
    return PatternUse{po->id, po->name, compose::pattern_overlay_placement(*po, origin)};
  const vector::FxPaint* paint = nullptr;
  if (const auto* st = std::get_if<doc::StrokeFx>(&e)) paint = &st->paint;
  if (const auto* g = std::get_if<doc::OuterGlow>(&e)) paint = &g->paint;
  if (const auto* g = std::get_if<doc::InnerGlow>(&e)) paint = &g->paint;
  if (const auto* pt = paint ? std::get_if<vector::FxPaint::Pattern>(&paint->value) : nullptr)
    return PatternUse{pt->id, pt->name, compose::fx_pattern_placement(*pt, origin)};
  return std::nullopt;
}

// The gradient an effect paints with, if it paints with one.
const vector::Gradient* effect_gradient(const doc::Effect& e) {
  if (const auto* go = std::get_if<doc::GradientOverlay>(&e)) return &go->gradient;
  const vector::FxPaint* paint = nullptr;
  if (const auto* st = std::get_if<doc::StrokeFx>(&e)) paint = &st->paint;
  if (const auto* g = std::get_if<doc::OuterGlow>(&e)) paint = &g->paint;
  if (const auto* g = std::get_if<doc::InnerGlow>(&e)) paint = &g->paint;
  return paint ? std::get_if<vector::Gradient>(&paint->value) : nullptr;
}

// An effect gradient's stops as the kernel reads them from the lookup rows: the colour stops (count,
// then location, r, g, b each) and the opacity stops (count, then location, opacity each), in their
// given order.
std::vector<float> gradient_stop_values(const compose::GradientStops& stops) {
  std::vector<float> v;
  v.push_back(static_cast<float>(stops.colors.size()));
  for (const auto& c : stops.colors) v.insert(v.end(), {c.location, c.r, c.g, c.b});
  v.push_back(static_cast<float>(stops.alphas.size()));
  for (const auto& a : stops.alphas) v.insert(v.end(), {a.location, a.opacity});
  return v;
}

// A gradient fill's ramp as the kernel reads it from the lookup rows: the colour stops (count, then
// location, r, g, b, a each, sorted), the midpoints (count, then one per interval) and the opacity
// stops (count, then location, opacity each).
std::vector<float> ramp_values(const compose::GradientRamp& ramp) {
  std::vector<float> v;
  v.push_back(static_cast<float>(ramp.color_stops.size()));
  for (const auto& c : ramp.color_stops) v.insert(v.end(), {c.location, c.r, c.g, c.b, c.a});
  v.push_back(static_cast<float>(ramp.midpoints.size()));
  v.insert(v.end(), ramp.midpoints.begin(), ramp.midpoints.end());
  v.push_back(static_cast<float>(ramp.opacity_stops.size()));
  for (const auto& o : ramp.opacity_stops) v.insert(v.end(), {o.location, o.opacity});
  return v;
}

// The pattern of a pattern fill layer, placed in the layer's visible bounds as the CPU fills it.
std::optional<PatternUse> fill_pattern_use(const doc::Layer& l, const compose::CompositeContext& ctx) {
  const auto* p = std::get_if<vector::Fill::Pattern>(&std::get<vector::Fill>(l.content).value);
  if (!p) return std::nullopt;
  return PatternUse{p->id, p->name,
                    compose::new_placement(compose::layer_visible_bounds(l, ctx.canvas), p->link, p->phase.x,
                                           p->phase.y, p->scale, p->angle)};
}

// What the pixels of a pattern's tile were made from: its size and its tiles' identities (tiles are
// copied on write, so an edited tile has a new identity).
uint64_t pattern_fingerprint(const doc::Pattern& p) {
  uint64_t f = uint64_t{p.width} << 32 | p.height;
  for (const auto& [key, tile] : p.surface.tiles) {
    const uint64_t id = tile ? raster::tile_id(tile) : 0;
    f = (f * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(int64_t{key.ty}) ^
        (static_cast<uint64_t>(int64_t{key.tx}) << 20) ^ id;
  }
  return f;
}

// The texture of one plane of a layer's GPU maps, placed over the maps' region in `op`; outside the
// region (and for a plane nothing wrote) the map reads as the plane's outside value, as the CPU fills
// its crops.
GLuint gpu_map_plane(const GpuFxMaps& gm, const FxMapSource& src, Op& op) {
  GLuint t = 0;
  op.map_fill = src.outside;
  if (src.plane == FxMapSource::Plane::Shape)
    t = gm.shape;
  else if (src.effect < gm.maps.size() && src.index < gm.maps[src.effect].size())
    t = gm.maps[src.effect][src.index];
  op.map_origin = {gm.region.x0, gm.region.y0};
  op.map_size = t ? IVec2{static_cast<int32_t>(gm.region.width()), static_cast<int32_t>(gm.region.height())} : IVec2{0, 0};
  return t;
}

struct PatternTexture {
  uint64_t fingerprint = 0;
  GLuint texture = 0;
};

}  // namespace

struct GpuCompositor::Impl {
  GLuint vao = 0, ubo = 0, dummy = 0;
  std::array<GLuint, kPassKindCount> programs{};
  // Layers' effect maps made on the GPU, kept between renders.
  std::unique_ptr<EffectMapCache> effect_cache = std::make_unique<EffectMapCache>();
  std::vector<GLuint> slot_tex, slot_fbo;
  std::map<PageKey, PageEntry> pages;
  // Pattern tiles by the pattern's id and name joined by a NUL, kept for the compositor's life.
  std::map<std::string, PatternTexture> patterns;
  uint64_t clock = 0;
  std::vector<uint8_t> uniforms;

  ~Impl() {
    effect_cache.reset();
    for (auto& [k, e] : patterns) glDeleteTextures(1, &e.texture);
    for (GLuint p : programs)
      if (p) glDeleteProgram(p);
    for (auto& [k, e] : pages) glDeleteTextures(1, &e.texture);
    if (!slot_fbo.empty()) glDeleteFramebuffers(static_cast<GLsizei>(slot_fbo.size()), slot_fbo.data());
    if (!slot_tex.empty()) glDeleteTextures(static_cast<GLsizei>(slot_tex.size()), slot_tex.data());
    if (dummy) glDeleteTextures(1, &dummy);
    if (ubo) glDeleteBuffers(1, &ubo);
    if (vao) glDeleteVertexArrays(1, &vao);
  }

  // The pattern's tile as a texture of premultiplied display RGBA (the CPU's own tile), uploaded only
  // when the pattern is new or its pixels changed. The caller has checked the sides fit the device.
  GLuint upload_pattern(const doc::Pattern& p, ComposeStats& stats) {
    std::string key = p.id;
    key.push_back('\0');
    key += p.name;
    const uint64_t fp = pattern_fingerprint(p);
    auto it = patterns.find(key);
    if (it != patterns.end() && it->second.fingerprint == fp) return it->second.texture;
    const auto w = static_cast<int32_t>(std::max<uint32_t>(p.width, 1));
    const auto h = static_cast<int32_t>(std::max<uint32_t>(p.height, 1));
    std::optional<compose::PatternTile> tile = compose::pattern_tile(p);
    std::vector<float> texels = tile ? std::move(tile->pixels) : std::vector<float>(size_t(w) * size_t(h) * 4, 0.0f);
    const GLuint t = upload_transient(GL_RGBA32F, w, h, texels.data(), "qv_pattern");
    ++stats.patterns_uploaded;
    if (it != patterns.end()) {
      glDeleteTextures(1, &it->second.texture);
      it->second = {fp, t};
    } else {
      patterns.emplace(std::move(key), PatternTexture{fp, t});
    }
    return t;
  }

  void ensure_slots(uint32_t n, int32_t edge) {
    while (slot_tex.size() < n) {
      const GLuint t = kernel_texture(GL_RGBA32F, edge, edge, "qv_compose_slot");
      GLuint f = 0;
      glGenFramebuffers(1, &f);
      glBindFramebuffer(GL_FRAMEBUFFER, f);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
      slot_tex.push_back(t);
      slot_fbo.push_back(f);
    }
  }
};

GpuLimits current_limits() {
  GpuLimits l;
  l.gl_version = epoxy_gl_version();
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &l.max_texture_size);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &l.max_texture_units);
  return l;
}

std::optional<std::string> check_gpu_support(const Plan& plan, const GpuLimits& limits, int32_t chunk_edge) {
  if (limits.gl_version < 43)
    return "OpenGL 4.3 is needed (this device offers " + std::to_string(limits.gl_version / 10) + "." +
           std::to_string(limits.gl_version % 10) + ")";
  if (limits.max_texture_units < 8) return std::string("too few texture units on this device");
  if (chunk_edge < 1 || chunk_edge > limits.max_texture_size)
    return "chunks of " + std::to_string(chunk_edge) + " pixels exceed this device's textures (" +
           std::to_string(limits.max_texture_size) + ")";
  for (const Pass& p : plan.passes) {
    if (pass_entry_name(p.kind).empty())
      return "no GPU kernel for pass " + std::to_string(static_cast<int>(p.kind));
    // Lookup rows stack up the texture's height: a cube or a gradient map of very many stops can
    // outgrow it.
    if (p.lut && p.lut->size() / kLutRow > static_cast<uint64_t>(std::max(limits.max_texture_size, 0)))
      return "a lookup table of " + std::to_string(p.lut->size() / kLutRow) + " rows exceeds this device's textures (" +
             std::to_string(limits.max_texture_size) + ")";
  }
  if (plan.output_slot >= std::max<uint32_t>(plan.slot_count, 1)) return std::string("plan without its output slot");
  return std::nullopt;
}

bool gpu_accepts_document(const doc::Document& document, const GpuLimits& limits, int32_t chunk_edge) {
  if (document.width == 0 || document.height == 0) return false;
  const auto plan = plan_document(document);
  return plan && !check_gpu_support(*plan, limits, chunk_edge);
}

std::vector<geom::Rect> grid_chunks(const geom::Rect& region, int32_t edge) {
  std::vector<geom::Rect> out;
  if (region.empty() || edge < 1) return out;
  for (int64_t y = region.y0; y < region.y1; y += edge)
    for (int64_t x = region.x0; x < region.x1; x += edge)
      out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y),
                     static_cast<int32_t>(std::min<int64_t>(x + edge, region.x1)),
                     static_cast<int32_t>(std::min<int64_t>(y + edge, region.y1))});
  return out;
}

uint64_t estimate_page_bytes(const Plan& plan, const geom::Rect& region, int32_t chunk_edge) {
  std::set<std::tuple<uint64_t, uint8_t>> colour, mask;
  for (const Pass& p : plan.passes) {
    if (p.content) colour.emplace(p.content->layer_id, p.content->page_key);
    if (p.mask && p.mask->has_pixels) mask.emplace(p.mask->layer_id, kPageMask);
  }
  const uint64_t chunks = grid_chunks(region, chunk_edge).size();
  const uint64_t texels = uint64_t(chunk_edge) * uint64_t(std::max(chunk_edge, 0));
  return chunks * texels * (colour.size() * 16 + mask.size() * 4);
}

GpuCompositor::GpuCompositor(int32_t chunk_edge) : chunk_edge_(chunk_edge), impl_(std::make_unique<Impl>()) {}
GpuCompositor::~GpuCompositor() = default;

uint64_t GpuCompositor::page_bytes() const {
  uint64_t n = 0;
  for (const auto& [k, e] : impl_->pages) n += e.bytes;
  return n;
}

void GpuCompositor::set_texture_limit(int32_t limit) {
  texture_limit_ = limit;
  impl_->effect_cache = std::make_unique<EffectMapCache>();
}

uint64_t GpuCompositor::effect_bytes() const { return impl_->effect_cache->bytes(); }
size_t GpuCompositor::effect_entries() const { return impl_->effect_cache->entries(); }

base::expected<std::unique_ptr<GpuCompositor>, std::string> GpuCompositor::build(int32_t chunk_edge) {
  if (chunk_edge < 1) return base::unexpected(std::string("chunk edge must be positive"));
  std::unique_ptr<GpuCompositor> c(new GpuCompositor(chunk_edge));
  Impl& im = *c->impl_;
  std::string error;
  const GLuint vs = compile(GL_VERTEX_SHADER, std::string(vertex_source()), error);
  if (!vs) return base::unexpected("vertex stage: " + error);
  for (PassKind kind : kBuiltPassKinds) {
    const std::string_view entry = pass_entry_name(kind);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source(entry), error);
    if (!fs) {
      glDeleteShader(vs);
      return base::unexpected(std::string(entry) + ": " + error);
    }
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(prog);
      glDeleteShader(vs);
      return base::unexpected(std::string(entry) + ": link failed");
    }
    glObjectLabel(GL_PROGRAM, prog, static_cast<GLsizei>(entry.size()), entry.data());
    im.programs[static_cast<size_t>(kind)] = prog;
  }
  glDeleteShader(vs);
  glGenVertexArrays(1, &im.vao);
  glGenBuffers(1, &im.ubo);
  glBindBuffer(GL_UNIFORM_BUFFER, im.ubo);
  glObjectLabel(GL_BUFFER, im.ubo, 19, "qv_compose_uniforms");
  // The dummy stands for every texture a pass does not read; it is cleared, never left undefined.
  im.dummy = kernel_texture(GL_RGBA32F, 1, 1, "qv_compose_dummy");
  const float zero[4] = {0, 0, 0, 0};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, zero);
  return c;
}

base::expected<EffectMapsReadback, std::string> read_effect_maps(GpuCompositor& compositor, const doc::Document& document,
                                                                 const doc::Layer& layer) {
  GpuCompositor::Impl& im = *compositor.impl_;
  const color::DisplayTransformRef transform = compose::document_display_transform(document);
  const color::DisplayTransformScope scope(transform);
  const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
  const compose::CompositeContext ctx = compose::new_composite_context(document, &patterns);
  ComposeStats stats;
  const MapKernels kernels{&im.programs, im.vao, im.dummy, current_limits().max_texture_size,
                           [&](const doc::Pattern& p) -> uint32_t { return im.upload_pattern(p, stats); }};
  FxCounters counters;
  auto built =
      im.effect_cache->build_effect_maps(layer, document, ctx, compose::effect_region(layer, ctx.canvas),
                                         std::nullopt, kernels, ++im.clock, counters);
  if (!built) return base::unexpected(built.error());
  const GpuFxMaps& gm = **built;
  EffectMapsReadback out;
  out.region = gm.region;
  const size_t n = static_cast<size_t>(gm.region.area());
  auto read = [&](GLuint t) {
    std::vector<float> v(n);
    if (!t || n == 0) return v;
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Textures may be larger than the region only when pooled; these are the entry's own.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, v.data());
    return v;
  };
  out.shape = read(gm.shape);
  for (const auto& part : gm.maps) {
    auto& o = out.maps.emplace_back();
    for (GLuint t : part) o.push_back(t ? read(t) : std::vector<float>{});
  }
  for (const auto& [k, t] : gm.fields) out.fields[k] = read(t);
  return out;
}

void forget_document(GpuCompositor& compositor, uint64_t document_id) {
  compositor.impl_->effect_cache->forget(document_id);
  auto& pages = compositor.impl_->pages;
  for (auto it = pages.begin(); it != pages.end();) {
    if (it->first.document == document_id) {
      glDeleteTextures(1, &it->second.texture);
      it = pages.erase(it);
    } else {
      ++it;
    }
  }
}

base::expected<ComposeStats, std::string> gpu_compose(GpuCompositor& compositor, GpuHealth& health,
                                                      const doc::Document& document, const geom::Rect& region,
                                                      const ChunkSink& sink) {
  if (auto f = health.fault()) return base::unexpected(f->message);
  auto planned = plan_document(document);
  if (!planned) return base::unexpected(planned.error());
  const Plan& plan = *planned;
  const int32_t edge = compositor.chunk_edge();
  if (auto why = check_gpu_support(plan, current_limits(), edge)) return base::unexpected(*why);

  GpuCompositor::Impl& im = *compositor.impl_;
  // Errors left by other users of the context (the window's toolkit) are theirs, not a device fault;
  // only a lost context among them is.
  for (int i = 0; i < 16; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (e == GL_CONTEXT_LOST) {
      health.record({GpuFault::Kind::Lost, "GPU device lost"});
      return base::unexpected(health.fault()->message);
    }
  }
  const color::DisplayTransformRef transform = compose::document_display_transform(document);
  const color::DisplayTransformScope scope(transform);
  const uintptr_t transform_id = reinterpret_cast<uintptr_t>(transform.get());
  const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
  const compose::CompositeContext ctx = compose::new_composite_context(document, &patterns);
  im.ensure_slots(std::max<uint32_t>(plan.slot_count, 1), edge);
  const uint64_t now = ++im.clock;

  ComposeStats stats;
  std::map<const doc::Layer*, std::shared_ptr<const compose::FxMaps>> fx_maps;
  std::vector<float> pixels, samples;
  std::vector<GLuint> transient;
  // Lookup rows go up once per render; every chunk reads the same texture.
  std::vector<GLuint> luts(plan.passes.size(), 0);
  for (size_t i = 0; i < plan.passes.size(); ++i) {
    const auto& rows = plan.passes[i].lut;
    if (!rows || rows->empty()) continue;
    const auto height = static_cast<int32_t>(rows->size() / kLutRow);
    luts[i] = kernel_texture(GL_R32F, static_cast<int32_t>(kLutRow), height, "qv_lut");
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(kLutRow), height, GL_RED, GL_FLOAT, rows->data());
  }
  struct LutRelease {
    std::vector<GLuint>& t;
    ~LutRelease() {
      for (GLuint x : t)
        if (x) glDeleteTextures(1, &x);
    }
  } lut_release{luts};
  // Pattern fills and effects that paint with a pattern sample its tile on the GPU; one the device
  // cannot hold is rendered per chunk on the CPU like a gradient, and one the document lacks paints
  // nothing (a fill is transparent there).
  struct PatternBind {
    GLuint texture = 0;
    bool none = false;
    Vec4 p3{}, p4{};
  };
  std::vector<PatternBind> pattern_binds(plan.passes.size());
  // A fill blends the paint a layer of the document's format shows (taken into its mode, stored at its
  // depth): only where that changes nothing are gradient and pattern fills painted on the GPU; elsewhere
  // the CPU renders them per chunk.
  const bool painted_as_is = compose::shown_unchanged(compose::fill_layer_format(ctx));
  const GpuLimits limits = current_limits();
  for (size_t i = 0; i < plan.passes.size(); ++i) {
    const Pass& pass = plan.passes[i];
    std::optional<PatternUse> use;
    if (pass.paint) use = pattern_use(*pass.paint, ctx);
    if (pass.content && pass.content->painted_fill && painted_as_is) use = fill_pattern_use(*pass.content->painted_fill, ctx);
    if (!use) continue;
    const doc::Pattern* pat = doc::find_preset_by_id_or_name(document.patterns, use->id, use->name);
    PatternBind& b = pattern_binds[i];
    if (!pat || pat->width == 0 || pat->height == 0) {
      b.none = true;
      continue;
    }
    const auto side = static_cast<uint32_t>(std::max(limits.max_texture_size, 0));
    if (pat->width > side || pat->height > side) continue;
    b.texture = im.upload_pattern(*pat, stats);
    const compose::Placement& pl = use->placement;
    b.p3 = {static_cast<float>(pl.origin_x), static_cast<float>(pl.origin_y), static_cast<float>(pl.cos),
            static_cast<float>(pl.sin)};
    b.p4 = {static_cast<float>(pl.inverse_scale), static_cast<float>(pat->width), static_cast<float>(pat->height), 0};
  }
  // Effect maps: made on the GPU where every plan of the layer can run as map passes, else the CPU's
  // own maps, cropped to each chunk. A layer whose effect region is larger than the texture limit has
  // its maps made page by page, each page's part of the region grown by how far the maps reach, as the
  // chunks of that page need them.
  const int32_t texture_limit = std::max(256, std::min(limits.max_texture_size, compositor.texture_limit_));
  const int32_t fx_page = std::max(edge, std::min(texture_limit, 2048) / edge * edge);
  struct PagedFx {
    geom::Rect region;
    int32_t reach = 0;
  };
  std::map<const doc::Layer*, PagedFx> paged_fx;
  std::map<std::tuple<const doc::Layer*, int32_t, int32_t>, const GpuFxMaps*> page_fx;
  std::map<const doc::Layer*, const GpuFxMaps*> gpu_fx;
  const MapKernels fx_kernels{&im.programs, im.vao, im.dummy, limits.max_texture_size,
                              [&](const doc::Pattern& p) -> uint32_t { return im.upload_pattern(p, stats); }};
  FxCounters fx_counters;
  for (const Pass& p : plan.passes) {
    if (!p.fx_map || gpu_fx.contains(p.fx_map->layer)) continue;
    const doc::Layer& l = *p.fx_map->layer;
    gpu_fx[&l] = nullptr;
    if (!compositor.gpu_effect_maps()) {
      ++stats.fx_layers_cpu;
      continue;
    }
    const geom::Rect fx_region = compose::effect_region(l, ctx.canvas);
    if (fx_region.width() > texture_limit || fx_region.height() > texture_limit) {
      // A page's maps reach beyond it on every side and must still fit the device's textures.
      const int32_t reach = effects_reach(layer_map_plans(l, document, ctx));
      if (2 * int64_t{reach} > int64_t{limits.max_texture_size} - fx_page) {
        ++stats.fx_layers_cpu;
      } else {
        paged_fx[&l] = {fx_region, reach};
        ++stats.fx_layers_gpu;
      }
      continue;
    }
    auto built = im.effect_cache->build_effect_maps(l, document, ctx, fx_region, std::nullopt, fx_kernels,
                                                    now, fx_counters);
    gpu_fx[&l] = built ? *built : nullptr;
    ++(built ? stats.fx_layers_gpu : stats.fx_layers_cpu);
  }
  // The GPU maps a pass of `chunk` reads for `layer`; none where they come from the CPU.
  auto fx_maps_at = [&](const doc::Layer& layer, const geom::Rect& chunk) -> const GpuFxMaps* {
    const auto paged = paged_fx.find(&layer);
    if (paged == paged_fx.end()) return gpu_fx[&layer];
    const auto floor_div = [](int32_t v, int32_t d) { return v >= 0 ? v / d : -((-int64_t{v} + d - 1) / d); };
    const auto px = static_cast<int32_t>(floor_div(chunk.x0, fx_page));
    const auto py = static_cast<int32_t>(floor_div(chunk.y0, fx_page));
    auto [it, fresh] = page_fx.try_emplace({&layer, px, py}, nullptr);
    if (!fresh) return it->second;
    const auto sat = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const geom::Rect cell{sat(int64_t{px} * fx_page), sat(int64_t{py} * fx_page),
                          sat((int64_t{px} + 1) * fx_page), sat((int64_t{py} + 1) * fx_page)};
    const geom::Rect& region = paged->second.region;
    const geom::Rect part = geom::rect_intersect(
        geom::rect_grown(geom::rect_intersect(region, cell), paged->second.reach), region);
    if (part.empty()) return nullptr;
    auto built = im.effect_cache->build_effect_maps(layer, document, ctx, part, std::array{px, py},
                                                    fx_kernels, now, fx_counters);
    return it->second = built ? *built : nullptr;
  };
  // The maps a gradient stroke's paint box comes from: the GPU entry's boxes, else the CPU's maps.
  auto maps_of = [&](const doc::Layer& l) -> const compose::FxMaps& {
    if (const auto it = gpu_fx.find(&l); it != gpu_fx.end() && it->second && it->second->stroke_boxes)
      return *it->second->stroke_boxes;
    auto& maps = fx_maps[&l];
    if (!maps) maps = compose::layer_fx_maps(l, ctx);
    return *maps;
  };
  // Effect gradients run on the GPU: the layout the CPU paints with (the effect frame, a stroke's paint
  // box from the maps, snapped) as the position's constants, the stops in lookup rows.
  struct GradientBind {
    bool on = false;
    Vec4 p1{}, p2{}, p3{};
  };
  std::vector<GradientBind> gradient_binds(plan.passes.size());
  for (size_t i = 0; i < plan.passes.size(); ++i) {
    const Pass& pass = plan.passes[i];
    if (pass.content && pass.content->painted_fill && !luts[i]) {
      if (!painted_as_is) continue;
      // A gradient fill layer: laid out in its visible bounds, its ramp (sorted stops, midpoints) in
      // lookup rows, dithered as the CPU dithers it.
      const doc::Layer& fl = *pass.content->painted_fill;
      const vector::Fill& fill = std::get<vector::Fill>(fl.content);
      const auto* fg = std::get_if<vector::Fill::Gradient>(&fill.value);
      const std::optional<compose::GradientRamp> ramp = fg ? compose::gradient_ramp(fill) : std::nullopt;
      if (!ramp) continue;
      const geom::Rect box = compose::layer_visible_bounds(fl, ctx.canvas);
      const auto [angle, scale, ox, oy] = compose::snap_gradient(fg->style, fg->angle, fg->scale, fg->offset.x, fg->offset.y, box);
      const auto k = compose::GradientPosition(fg->style, angle, scale, ox, oy, fg->reverse, box).constants();
      const std::vector<float> rows = lut_rows_from_values(ramp_values(*ramp));
      const auto height = static_cast<int32_t>(rows.size() / kLutRow);
      if (height > limits.max_texture_size) continue;
      luts[i] = upload_transient(GL_R32F, static_cast<int32_t>(kLutRow), height, rows.data(), "qv_fill_gradient");
      GradientBind& b = gradient_binds[i];
      b.on = true;
      b.p1 = {k.gx, k.gy, k.c, k.n};
      b.p2 = {k.chord, k.radius, k.theta, static_cast<float>(static_cast<int>(fg->style))};
      b.p3 = {fg->reverse ? 1.0f : 0.0f, fg->dither ? 1.0f : 0.0f, 0, 0};
      continue;
    }
    const vector::Gradient* gr = pass.paint && !luts[i] ? effect_gradient(*pass.paint->effect) : nullptr;
    if (!gr) continue;
    const doc::Layer& l = *pass.paint->layer;
    const geom::Rect frame = compose::effect_frame(l, ctx);
    geom::Rect box = frame;
    if (const auto* st = std::get_if<doc::StrokeFx>(pass.paint->effect)) {
      box = compose::stroke_paint_box(maps_of(l), *st, frame);
    }
    const auto [angle, scale, ox, oy] = compose::snap_gradient(gr->style, gr->angle, gr->scale, gr->offset.x, gr->offset.y, box);
    const auto k = compose::GradientPosition(gr->style, angle, scale, ox, oy, gr->reverse, box).constants();
    const std::vector<float> rows = lut_rows_from_values(gradient_stop_values(compose::prepare_gradient_stops(*gr)));
    const auto height = static_cast<int32_t>(rows.size() / kLutRow);
    if (height > limits.max_texture_size) continue;  // stops beyond the device's rows: painted per chunk
    luts[i] = upload_transient(GL_R32F, static_cast<int32_t>(kLutRow), height, rows.data(), "qv_fx_gradient");
    GradientBind& b = gradient_binds[i];
    b.on = true;
    b.p1 = {k.gx, k.gy, k.c, k.n};
    b.p2 = {k.chord, k.radius, k.theta, static_cast<float>(static_cast<int>(gr->style))};
    b.p3 = {gr->reverse ? 1.0f : 0.0f, 0, 0, 0};
  }
  for (const geom::Rect& chunk : grid_chunks(region, edge)) {
    const int32_t w = chunk.width(), h = chunk.height();
    ++stats.chunks;
    // Pages are the chunk's own rectangle of each layer, kept while their tiles stay the same.
    auto page = [&](uint64_t layer, uint8_t key, const raster::Surface& s, bool mask_page) -> GLuint {
      const PageKey pk{document.id, layer, key, chunk.x0, chunk.y0};
      std::vector<uint64_t> stamp = surface_stamp(s, chunk, transform_id);
      stamp.push_back(static_cast<uint64_t>(w) << 32 | static_cast<uint32_t>(h));
      auto it = im.pages.find(pk);
      if (it != im.pages.end() && it->second.stamp == stamp) {
        it->second.used = now;
        ++stats.pages_reused;
        return it->second.texture;
      }
      if (it == im.pages.end()) {
        PageEntry e;
        e.texture = kernel_texture(mask_page ? GL_R32F : GL_RGBA32F, edge, edge, mask_page ? "qv_page_mask" : "qv_page");
        e.bytes = uint64_t(edge) * uint64_t(edge) * (mask_page ? 4 : 16);
        it = im.pages.emplace(pk, std::move(e)).first;
      }
      it->second.stamp = std::move(stamp);
      it->second.used = now;
      glBindTexture(GL_TEXTURE_2D, it->second.texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      if (mask_page) {
        // The first sample of each pixel, as the CPU reads masks.
        if (!raster::read_region_into(s, chunk, samples)) samples.assign(size_t(w) * size_t(h), 1.0f);
        const size_t spp = samples.size() / (size_t(w) * size_t(h));
        if (spp > 1)
          for (size_t i = 0; i < size_t(w) * size_t(h); ++i) samples[i] = samples[i * spp];
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_FLOAT, samples.data());
      } else {
        pixels.resize(size_t(w) * size_t(h) * 4);
        color::read_region_rgba(s, chunk, pixels);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, pixels.data());
      }
      ++stats.pages_uploaded;
      return it->second.texture;
    };

    // Records: slot 0 holds the chunk, slot n + 1 the op of pass n.
    im.uniforms.assign(kUniformSlot * (plan.passes.size() + 1), 0);
    const Chunk rec{{chunk.x0, chunk.y0}, {w, h}};
    std::memcpy(im.uniforms.data(), &rec, sizeof rec);
    struct Bound {
      GLuint layer = 0, mask = 0, map = 0, pattern = 0;
    };
    std::vector<Bound> bound(plan.passes.size());
    for (size_t i = 0; i < plan.passes.size(); ++i) {
      const Pass& p = plan.passes[i];
      Op op = pass_op(p);
      if (p.content && p.content->painted_fill && (pattern_binds[i].none || pattern_binds[i].texture)) {
        // A pattern fill: its tile sampled on the GPU, or transparent where the document lacks it.
        op.flags |= F_TEX;
        op.tex_size = {0, 0};
        op.color = {0, 0, 0, 0};
        if (pattern_binds[i].texture) {
          bound[i].pattern = pattern_binds[i].texture;
          op.flags |= F_PATTERN;
          op.p3 = pattern_binds[i].p3;
          op.p4 = pattern_binds[i].p4;
        }
      } else if (p.content && p.content->painted_fill && gradient_binds[i].on) {
        op.flags |= F_GRADIENT;
        op.p1 = gradient_binds[i].p1;
        op.p2 = gradient_binds[i].p2;
        op.p3 = gradient_binds[i].p3;
      } else if (p.content && p.content->painted_fill) {
        const doc::Layer& fl = *p.content->painted_fill;
        const compose::RgbaBuffer paint = compose::render_fill_layer(fl, std::get<vector::Fill>(fl.content), chunk, ctx);
        const GLuint t = upload_transient(GL_RGBA32F, w, h, paint.pixels.data(), "qv_fill_paint");
        transient.push_back(t);
        ++stats.pages_uploaded;
        bound[i].layer = t;
        op.flags |= F_TEX;
        op.tex_origin = {chunk.x0, chunk.y0};
        op.tex_size = {w, h};
      } else if (p.content && p.content->shape_part) {
        auto parts = compose::render_shape_parts(*p.content->shape_part, chunk, ctx);
        const GLuint t = kernel_texture(GL_RGBA32F, w, h, "qv_shape_part");
        if (parts) {
          const compose::RgbaBuffer& part = p.content->page_key == kPageStroke ? parts->stroke : parts->fill;
          glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
          glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, part.pixels.data());
        }
        transient.push_back(t);
        ++stats.pages_uploaded;
        bound[i].layer = t;
        op.flags |= F_TEX;
        op.tex_origin = {chunk.x0, chunk.y0};
        op.tex_size = parts ? IVec2{w, h} : IVec2{0, 0};
      } else if (p.content && p.content->surface) {
        bound[i].layer = page(p.content->layer_id, p.content->page_key, *p.content->surface, false);
        op.flags |= F_TEX;
        op.tex_origin = {chunk.x0, chunk.y0};
        op.tex_size = {w, h};
      }
      if (p.paint && pattern_binds[i].none) {
        op.flags |= F_PAINT_NONE;
      } else if (p.paint && pattern_binds[i].texture) {
        bound[i].pattern = pattern_binds[i].texture;
        op.flags |= F_PATTERN;
        op.p3 = pattern_binds[i].p3;
        op.p4 = pattern_binds[i].p4;
      } else if (p.paint && gradient_binds[i].on) {
        op.flags |= F_GRADIENT;
        op.p1 = gradient_binds[i].p1;
        op.p2 = gradient_binds[i].p2;
        op.p3 = gradient_binds[i].p3;
      } else if (p.paint) {
        // A paint the device cannot hold (a pattern or stop list too large) over the chunk, laid out as
        // the CPU lays it.
        auto field = paint_field(*p.paint, chunk, ctx, patterns, maps_of);
        if (field) {
          const GLuint t = upload_transient(GL_RGBA32F, w, h, field->data(), "qv_fx_paint");
          transient.push_back(t);
          bound[i].layer = t;
          op.flags |= F_TEX;
          op.tex_origin = {chunk.x0, chunk.y0};
          op.tex_size = {w, h};
        } else {
          op.flags |= F_PAINT_NONE;
        }
      }
      if (const GpuFxMaps* gm = p.fx_map ? fx_maps_at(*p.fx_map->layer, chunk) : nullptr) {
        bound[i].map = gpu_map_plane(*gm, *p.fx_map, op);
      } else if (p.fx_map) {
        // The CPU's effect maps of the layer, built once per render and cropped to the chunk.
        auto& maps = fx_maps[p.fx_map->layer];
        if (!maps) maps = compose::layer_fx_maps(*p.fx_map->layer, ctx);
        samples = fx_plane(*maps, *p.fx_map, *p.fx_map->layer, chunk);
        samples.resize(size_t(w) * size_t(h), 0.0f);
        const GLuint t = upload_transient(GL_R32F, w, h, samples.data(), "qv_fx_map");
        transient.push_back(t);
        bound[i].map = t;
        op.map_origin = {chunk.x0, chunk.y0};
        op.map_size = {w, h};
      }
      if (p.mask && p.mask->has_pixels) {
        if (p.mask->kind == MaskSource::Kind::Pixels) {
          bound[i].mask = page(p.mask->layer_id, kPageMask, p.mask->layer->mask->surface, true);
        } else {
          // Vector and feathered masks: the CPU compositor's own coverage of this chunk.
          const compose::Coverage cov = compose::layer_coverage(*p.mask->layer, chunk, ctx);
          samples = cov ? *cov : std::vector<float>(size_t(w) * size_t(h), 1.0f);
          samples.resize(size_t(w) * size_t(h), 1.0f);
          const GLuint t = upload_transient(GL_R32F, w, h, samples.data(), "qv_mask_coverage");
          transient.push_back(t);
          bound[i].mask = t;
        }
        op.flags |= F_MASK_TEX;
        op.mask_origin = {chunk.x0, chunk.y0};
        op.mask_size = {w, h};
      }
      std::memcpy(im.uniforms.data() + kUniformSlot * (i + 1), &op, sizeof op);
    }
    glBindBuffer(GL_UNIFORM_BUFFER, im.ubo);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(im.uniforms.size()), im.uniforms.data(), GL_STREAM_DRAW);

    begin_kernel_draws(im.vao, im.ubo, w, h);
    for (size_t i = 0; i < plan.passes.size(); ++i) {
      const Pass& p = plan.passes[i];
      glBindFramebuffer(GL_FRAMEBUFFER, im.slot_fbo[p.target]);
      glUseProgram(im.programs[static_cast<size_t>(p.kind)]);
      glBindBufferRange(GL_UNIFORM_BUFFER, 1, im.ubo, static_cast<GLintptr>(kUniformSlot * (i + 1)), sizeof(Op));
      const GLuint units[8] = {p.a ? im.slot_tex[*p.a] : im.dummy,
                               p.b ? im.slot_tex[*p.b] : im.dummy,
                               bound[i].layer ? bound[i].layer : im.dummy,
                               bound[i].mask ? bound[i].mask : im.dummy,
                               luts[i] ? luts[i] : im.dummy,
                               p.c ? im.slot_tex[*p.c] : im.dummy,
                               bound[i].map ? bound[i].map : im.dummy,
                               bound[i].pattern ? bound[i].pattern : im.dummy};
      for (GLuint u = 0; u < 8; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, units[u]);
      }
      glDrawArrays(GL_TRIANGLES, 0, 3);
      ++stats.passes;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, im.slot_fbo[plan.output_slot]);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    pixels.resize(size_t(w) * size_t(h) * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    if (!transient.empty()) {
      glDeleteTextures(static_cast<GLsizei>(transient.size()), transient.data());
      transient.clear();
    }
    if (!health.poll()) return base::unexpected(health.fault()->message);
    sink(chunk, pixels);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!health.wait(kNoFence)) return base::unexpected(health.fault()->message);
  stats.fx_shape_updates = fx_counters.shape_updates;
  stats.fx_plan_runs = fx_counters.plan_runs;
  stats.fx_pixels = fx_counters.effect_pixels;
  std::set<uint64_t> layer_ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document)) layer_ids.insert(e.layer->id);
  im.effect_cache->end_render(document.id, now, layer_ids);
  im.effect_cache->trim(compositor.effect_budget_, now);

  // Trim the oldest pages beyond the budget; the pages of this render stay.
  uint64_t total = compositor.page_bytes();
  while (total > compositor.page_budget_) {
    auto oldest = im.pages.end();
    for (auto it = im.pages.begin(); it != im.pages.end(); ++it)
      if (it->second.used != now && (oldest == im.pages.end() || it->second.used < oldest->second.used)) oldest = it;
    if (oldest == im.pages.end()) break;
    total -= oldest->second.bytes;
    glDeleteTextures(1, &oldest->second.texture);
    im.pages.erase(oldest);
  }
  return stats;
}

}  // namespace qv::gpu
