// Random layered documents for holding the GPU compositor to the CPU one: every layer kind the GPU
// path plans (pixels of any depth, type layers, stroked shapes, solid, gradient and pattern fills, isolated
// and pass-through groups, artboards), all blend modes, every kind of adjustment,
// opacities, pixel masks with densities and feathers, clipping runs, hidden layers and excluded
// channels, and layer effects painted with solid colours, gradients and the document's pattern.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "doc/adjustment.hpp"
#include "doc/document.hpp"
#include "doc/effects.hpp"
#include "doc/layer.hpp"
#include "doc/text_content.hpp"
#include "vector/shape_content.hpp"
#include "raster/surface.hpp"

namespace qv::gpu::test {

struct RandomDocOptions {
  std::vector<color::BlendMode> modes;  // empty: all 28
  bool masks = true;
  bool groups = true;
  bool adjustments = true;
  bool effects = true;
};

// The id of the pattern every random document carries (effects may also name one it does not).
inline constexpr const char* kRandomPatternId = "random-tile";

class RandomDocs {
 public:
  explicit RandomDocs(uint32_t seed, RandomDocOptions o = {}) : rng_(seed), opt_(std::move(o)) {}

  doc::Document document(uint32_t w, uint32_t h, raster::ColorMode mode, raster::SampleType depth) {
    doc::Document d = doc::new_document("random", w, h, mode, depth);
    mode_ = mode;
    depth_ = depth;
    w_ = static_cast<int32_t>(w);
    h_ = static_cast<int32_t>(h);
    d.patterns.push_back(pattern());
    const int n = 2 + uniform(0, 4);
    for (int i = 0; i < n; ++i) d.layers.push_back(layer(0));
    return d;
  }

  // A tile of a few pixels of random colour and alpha, under kRandomPatternId.
  doc::Pattern pattern() {
    doc::Pattern p;
    p.id = kRandomPatternId;
    p.name = "random tile";
    p.width = static_cast<uint32_t>(uniform(1, 5));
    p.height = static_cast<uint32_t>(uniform(1, 5));
    p.surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    std::vector<float> v(size_t(p.width) * p.height * 4);
    for (float& x : v) x = unit();
    if (!raster::write_region(p.surface, {0, 0, int32_t(p.width), int32_t(p.height)}, v)) std::abort();
    return p;
  }

  color::Color colour() {
    color::Color c;
    c.c = {unit(), unit(), unit(), 0};
    return c;
  }

  // An effect gradient of any style, angle, scale, offset and stop layout.
  vector::Gradient gradient() {
    vector::Gradient g;
    for (int i = 0, n = uniform(2, 3); i < n; ++i) g.stops.push_back({unit(), colour()});
    g.opacity_stops = {{0.0f, unit()}, {unit(), 1.0f}};
    g.style = static_cast<vector::GradientStyle>(uniform(0, 4));
    g.angle = -180.0f + 360.0f * unit();
    g.scale = 0.3f + 1.5f * unit();
    g.reverse = chance(0.3f);
    g.align = chance(0.7f);
    g.offset = {-30.0f + 60.0f * unit(), -30.0f + 60.0f * unit()};
    return g;
  }

  // The paint of a glow or a stroke: half the time a solid colour, else a gradient or the document's
  // pattern at some scale (now and then a pattern the document lacks, which paints nothing).
  vector::FxPaint fx_paint() {
    const int k = uniform(0, 3);
    if (k <= 1) return vector::FxPaint::Color{colour()};
    if (k == 2) return gradient();
    vector::FxPaint::Pattern p;
    p.id = chance(0.15f) ? "missing" : kRandomPatternId;
    p.scale = chance(0.5f) ? 1.0f : 0.4f + 2.0f * unit();
    return p;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_); }
  bool chance(float p) { return unit() < p; }

  // Values that sit on the formulas' edges (0, 1, one half, just inside the edge guards) as often as
  // smooth ones.
  float sample() {
    static constexpr float kEdges[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.99995f, 0.00005f, 1.0f / 255.0f};
    return chance(0.3f) ? kEdges[uniform(0, 7)] : unit();
  }

  raster::Surface pixels(raster::PixelFormat fmt) {
    raster::Surface s = raster::new_surface(fmt);
    const int32_t x0 = uniform(-20, w_ / 2), y0 = uniform(-20, h_ / 2);
    const geom::Rect r{x0, y0, x0 + uniform(8, w_ + 20), y0 + uniform(8, h_ + 20)};
    const size_t spp = raster::samples_per_pixel(fmt);
    std::vector<float> v(static_cast<size_t>(r.area()) * spp);
    for (float& x : v) x = sample();
    (void)raster::write_region(s, r, v);
    return s;
  }

  color::BlendMode mode() {
    if (!opt_.modes.empty()) return opt_.modes[static_cast<size_t>(uniform(0, int(opt_.modes.size()) - 1))];
    return static_cast<color::BlendMode>(uniform(1, 27));
  }

  // One adjustment of the kind with variant index `which`, its settings drawn over their whole range
  // (RGB channels for Levels and Curves).
  doc::Adjustment adjustment(int which) {
    auto spread = [&](float lo, float hi) { return lo + (hi - lo) * unit(); };
    auto rgb = [&] { return doc::Rgb3{unit(), unit(), unit()}; };
    switch (which) {
      case 0: return doc::BrightnessContrast{spread(-150, 150), spread(-100, 100), chance(0.5f)};
      case 1: {
        doc::Levels lv;
        auto channel = [&] {
          doc::LevelsChannel c;
          c.in_black = spread(0, 0.4f);
          c.in_white = spread(0.6f, 1);
          c.gamma = spread(0.3f, 3);
          c.out_black = spread(0, 0.3f);
          c.out_white = spread(0.7f, 1);
          return c;
        };
        lv.master = channel();
        for (auto& c : lv.per_channel) c = chance(0.5f) ? channel() : doc::LevelsChannel{};
        return lv;
      }
      case 2: {
        doc::Curves cv;
        auto curve = [&] {
          doc::Curve c{{0, spread(0, 0.2f)}};
          for (int i = 0, n = uniform(0, 3); i < n; ++i) c.push_back({0.2f + 0.2f * float(i) + 0.1f * unit(), unit()});
          c.push_back({1, spread(0.8f, 1)});
          return c;
        };
        cv.master = curve();
        for (auto& c : cv.per_channel) c = chance(0.5f) ? curve() : doc::identity_curve();
        return cv;
      }
      case 3: return doc::Exposure{spread(-3, 3), spread(-0.2f, 0.2f), spread(0.2f, 3)};
      case 4: return doc::Vibrance{spread(-100, 100), spread(-100, 100)};
      case 5: {
        doc::HueSaturation hs;
        hs.hue = spread(-180, 180);
        hs.saturation = spread(-100, 100);
        hs.lightness = spread(-100, 100);
        hs.colorize = chance(0.25f);
        for (auto& r : hs.ranges)
          if (chance(0.4f)) r = {spread(-180, 180), spread(-100, 100), spread(-100, 100), r.bounds};
        return hs;
      }
      case 6: {
        doc::ColorBalance cb;
        for (auto* t : {&cb.shadows, &cb.midtones, &cb.highlights})
          for (float& v : *t) v = spread(-100, 100);
        cb.preserve_luminosity = chance(0.5f);
        return cb;
      }
      case 7: {
        doc::BlackWhite bw;
        for (float& w : bw.weights) w = spread(-200, 300);
        if (chance(0.5f)) bw.tint = rgb();
        return bw;
      }
      case 8: return doc::PhotoFilter{rgb(), unit(), chance(0.5f)};
      case 9: {
        doc::ChannelMixer cm;
        for (auto& row : cm.matrix)
          for (float& v : row) v = spread(-1.5f, 2);
        cm.monochrome = chance(0.3f);
        return cm;
      }
      case 10: {
        doc::ColorLookup cl;
        cl.size = static_cast<uint32_t>(uniform(2, 9));
        auto v = std::make_shared<std::vector<float>>(size_t{3} * cl.size * cl.size * cl.size);
        for (float& x : *v) x = unit();
        cl.lut = std::move(v);
        cl.tetrahedral = chance(0.5f);
        cl.dither = chance(0.5f);
        return cl;
      }
      case 11: return doc::Invert{};
      case 12: return doc::Posterize{static_cast<uint32_t>(uniform(0, 12))};
      case 13: return doc::Threshold{unit()};
      case 14: {
        doc::GradientMap gm;
        gm.stops.clear();
        float at = 0;
        for (int i = 0, n = uniform(0, 4); i < n; ++i) {
          at = chance(0.2f) ? at : std::min(at + 0.4f * unit(), 1.0f);  // repeated locations are hard steps
          gm.stops.push_back({at, rgb()});
        }
        gm.reverse = chance(0.5f);
        gm.dither = chance(0.5f);
        return gm;
      }
      case 15: {
        doc::SelectiveColor sc;
        for (auto& r : sc.adjustments)
          for (float& v : r) v = chance(0.5f) ? 0.0f : spread(-100, 100);
        sc.relative = chance(0.5f);
        return sc;
      }
      default: return doc::Unsupported{"mixr", nullptr};
    }
  }

  // One layer effect: 0-5 the kinds of those variant indices, 6 satin, 8 a gradient overlay, 9 a
  // pattern overlay, others a bevel. Glows and strokes take any paint (fx_paint), strokes sit at any
  // position, bevels take any style and technique.
  doc::Effect effect(int which) {
    auto spread = [&](float lo, float hi) { return lo + (hi - lo) * unit(); };
    auto common = [&] { return doc::FxCommon{true, mode(), chance(0.4f) ? 1.0f : unit()}; };
    auto shadow = [&](doc::Shadow& s) {
      s.common = common();
      s.color = colour();
      s.angle = spread(-180, 180);
      s.distance = spread(0, 12);
      s.spread = unit();
      s.size = spread(0, 14);
      s.knocks_out = chance(0.5f);
    };
    auto glow = [&](doc::Glow& g) {
      g.common = common();
      g.paint = fx_paint();
      g.technique = static_cast<doc::GlowTechnique>(uniform(0, 1));
      g.spread = unit();
      g.size = spread(0, 14);
      g.range = spread(0.2f, 1);
      g.source = static_cast<doc::GlowSource>(uniform(0, 1));
    };
    switch (which) {
      case 0: {
        doc::DropShadow d;
        shadow(d);
        return d;
      }
      case 1: {
        doc::InnerShadow d;
        shadow(d);
        return d;
      }
      case 2: {
        doc::OuterGlow g;
        glow(g);
        return g;
      }
      case 3: {
        doc::InnerGlow g;
        glow(g);
        return g;
      }
      case 4: {
        doc::StrokeFx st{common(), spread(0.5f, 8), static_cast<doc::StrokePosition>(uniform(0, 2)), {}};
        st.paint = fx_paint();
        return st;
      }
      case 5: return doc::ColorOverlay{common(), colour()};
      case 6: {
        doc::Satin sa;
        sa.common = common();
        sa.color = colour();
        sa.angle = spread(-180, 180);
        sa.distance = spread(0, 12);
        sa.size = spread(0, 12);
        sa.invert = chance(0.5f);
        return sa;
      }
      case 8: {
        doc::GradientOverlay go;
        go.common = common();
        go.gradient = gradient();
        return go;
      }
      case 9: {
        doc::PatternOverlay po;
        po.common = common();
        po.id = chance(0.1f) ? "missing" : kRandomPatternId;
        po.scale = chance(0.4f) ? 1.0f : spread(0.3f, 3);
        po.angle = chance(0.4f) ? 0.0f : spread(-180, 180);
        po.link = chance(0.6f);
        po.phase = {spread(-20, 20), spread(-20, 20)};
        return po;
      }
      default: {
        doc::Bevel b;
        b.style = static_cast<doc::BevelStyle>(uniform(0, 4));
        b.technique = static_cast<doc::BevelTechnique>(uniform(0, 2));
        b.depth = spread(0.1f, 5);
        b.up = chance(0.5f);
        b.size = spread(1, 12);
        b.soften = spread(0, 4);
        b.angle = spread(-180, 180);
        b.altitude = spread(0, 90);
        b.highlight = common();
        b.highlight_color = colour();
        b.shadow = common();
        b.shadow_color = colour();
        return b;
      }
    }
  }

  // Any kind of `effect`, every one equally likely.
  doc::Effect any_effect() { return effect(uniform(0, 9)); }

  doc::Layer layer(int depth) {
    doc::Layer l;
    const int kind = uniform(0, 9);
    if (kind == 0 && opt_.groups && depth < 2) {
      std::vector<doc::Layer> children;
      const int n = 1 + uniform(0, 3);
      for (int i = 0; i < n; ++i) children.push_back(layer(depth + 1));
      doc::GroupContent g;
      g.children = std::move(children);
      l = doc::new_layer("group", std::move(g));
      l.blend = chance(0.5f) ? color::BlendMode::PassThrough : mode();
      if (depth == 0 && chance(0.3f)) {
        doc::Artboard ab;
        ab.rect = {uniform(-10, w_ / 2), uniform(-10, h_ / 2), uniform(w_ / 2, w_ + 10), uniform(h_ / 2, h_ + 10)};
        const int bg = uniform(0, 3);
        if (bg == 0) ab.background = doc::ArtboardBackground::White{};
        if (bg == 1) ab.background = doc::ArtboardBackground::Black{};
        if (bg == 2) ab.background = doc::ArtboardBackground::Transparent{};
        if (bg == 3) {
          color::Color c;
          c.c = {unit(), unit(), unit(), 0};
          c.alpha = chance(0.3f) ? 0.0f : unit();
          ab.background = doc::ArtboardBackground::Custom{c};
        }
        l.group()->artboard = ab;
      }
    } else if (kind == 2 && opt_.adjustments) {
      l = doc::new_layer("adjustment", adjustment(uniform(0, int(doc::kAdjustmentKindCount) - 1)));
      l.blend = mode();
    } else if (kind == 3) {
      // A type layer: its rendered pixels blend at the text gamma.
      doc::TextContent t;
      t.cache = pixels({mode_, depth_, true});
      l = doc::new_layer("text", std::move(t));
      l.blend = mode();
    } else if (kind == 4 && chance(0.35f)) {
      // A pattern fill at any placement (now and then of a pattern the document lacks: transparent).
      vector::Fill::Pattern pf;
      pf.id = chance(0.1f) ? "missing" : kRandomPatternId;
      pf.scale = chance(0.4f) ? 1.0f : 0.3f + 2.5f * unit();
      pf.angle = chance(0.4f) ? 0.0f : -180.0f + 360.0f * unit();
      pf.link = chance(0.5f);
      pf.phase = {-20.0f + 40.0f * unit(), -20.0f + 40.0f * unit()};
      l = doc::new_layer("pattern", vector::Fill{pf});
      l.blend = mode();
    } else if (kind == 4) {
      vector::Fill::Gradient gr;
      for (int i = 0, n = uniform(2, 3); i < n; ++i) {
        color::Color c;
        c.c = {unit(), unit(), unit(), 0};
        gr.stops.push_back({unit(), c});
      }
      gr.opacity_stops = {{0.0f, unit()}, {1.0f, 1.0f}};
      gr.style = static_cast<vector::GradientStyle>(uniform(0, 4));
      gr.angle = 360.0f * unit();
      gr.dither = chance(0.5f);
      if (chance(0.5f))
        for (size_t i = 0; i + 1 < gr.stops.size(); ++i) gr.midpoints.push_back(chance(0.2f) ? 0.5f : unit());
      l = doc::new_layer("gradient", vector::Fill{gr});
      l.blend = mode();
    } else if (kind == 5) {
      // A stroked polygon: with clipped layers above, drawn as fill, clipped layers, then stroke.
      vector::ShapeContent sh;
      vector::Subpath sp;
      sp.closed = true;
      for (int i = 0; i < 4; ++i) {
        const double x = uniform(0, w_), y = uniform(0, h_);
        sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
      }
      sh.path.subpaths.push_back(sp);
      color::Color fc;
      fc.c = {unit(), unit(), unit(), 0};
      sh.fill.emplace(vector::Fill::Solid{fc});
      vector::ShapeStroke st;
      st.width = 1.0f + 4.0f * unit();
      color::Color sc;
      sc.c = {unit(), unit(), unit(), 0};
      st.paint = vector::Fill{vector::Fill::Solid{sc}};
      sh.stroke = st;
      if (chance(0.7f)) sh.cache = pixels({mode_, depth_, true});  // else not rendered yet: drawn by neither path
      l = doc::new_layer("shape", std::move(sh));
      l.blend = mode();
    } else if (kind == 1) {
      color::Color c;
      c.mode = raster::ColorMode::Rgb;
      c.c = {sample(), sample(), sample(), 0};
      c.alpha = chance(0.5f) ? 1.0f : unit();
      l = doc::new_layer("fill", vector::Fill{vector::Fill::Solid{c}});
      l.blend = mode();
    } else {
      l = doc::new_layer("pixels", pixels({mode_, depth_, true}));
      l.blend = mode();
    }
    l.opacity = chance(0.5f) ? 1.0f : unit();
    l.fill_opacity = chance(0.7f) ? 1.0f : unit();
    l.clipped = chance(0.25f);
    l.visible = !chance(0.1f);
    if (opt_.masks && chance(0.3f)) {
      doc::Mask m;
      m.surface = pixels({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
      if (chance(0.3f)) m.surface.default_pixel = {255};
      m.density = chance(0.5f) ? 1.0f : unit();
      m.enabled = !chance(0.15f);
      if (chance(0.2f)) m.feather = 0.5f + 3.0f * unit();  // softened by the CPU's own mask raster
      l.mask = std::move(m);
    }
    if (mode_ == raster::ColorMode::Rgb && chance(0.1f)) l.excluded_channels = 1u << uniform(0, 2);
    if (opt_.effects && chance(0.2f)) {
      for (int i = 0, n = uniform(1, 3); i < n; ++i) l.effects.items.push_back(any_effect());
      if (chance(0.1f)) l.effects.enabled = false;  // the master switch hides them all
    }
    return l;
  }

 private:
  std::mt19937 rng_;
  RandomDocOptions opt_;
  raster::ColorMode mode_ = raster::ColorMode::Rgb;
  raster::SampleType depth_ = raster::SampleType::U8;
  int32_t w_ = 0, h_ = 0;
};

}  // namespace qv::gpu::test
