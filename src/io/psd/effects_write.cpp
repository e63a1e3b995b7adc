// Writing the object-based effects block. Numbers are computed from the model's 32-bit values in
// single precision (the × 100 of percentages included) and widened only when stored, so an opacity of
// 0.3 is written as the float 30.000002 that a reader narrows back to exactly 0.3.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "doc/effect_params.hpp"
#include "io/psd/descriptor_color.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/gradient.hpp"

namespace qv::io {

namespace {

using psd::Descriptor;
using psd::DescValue;

// The builders below pass one descriptor through by value: it is moved in and the result assigned
// back to `d`. A call without that assignment would leave `d` moved from and lose the items
// gathered so far.
Descriptor put(Descriptor d, std::string_view key, DescValue v) {
  return psd::descriptor_with(std::move(d), key, std::move(v));
}

// The array reference admits only literals of four characters plus the terminator, so a unit of
// another length does not compile.
DescValue unit(const char (&u)[5], float v) {
  return {psd::DescUnitFloat{psd::os_type(u), double(v)}};
}
DescValue percent(float fraction) {
  return unit("#Prc", fraction * 100.0f);
}
DescValue angle(float degrees) {
  return unit("#Ang", degrees);
}
DescValue pixels(float v) {
  return unit("#Pxl", v);
}
DescValue enumerated(std::string_view type, std::string_view value) {
  return {psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}
DescValue obj(Descriptor d) {
  return {psd::DescObject{std::move(d)}};
}
// The text is stored with a terminating zero unit, which text() of the reader strips again so that
// it does not become part of the name.
DescValue text(std::string_view s) {
  return {psd::DescText{psd::encode_utf16_nul(s)}};
}
DescValue colour(const color::Color& c) {
  return obj(color_to_descriptor(c));
}

// The coordinates come as finished values because the callers differ in kind: contour points pass
// plain doubles, the gradient offset passes percentages.
Descriptor point(std::string_view cls, DescValue x, DescValue y) {
  return put(put(psd::descriptor_of_class(cls), "Hrzn", std::move(x)), "Vrtc", std::move(y));
}

// Stores the keys that read_shadow looks up. `knocks_out` is written for a drop shadow only; for
// an inner shadow it reads back as false whatever it was.
Descriptor shadow(Descriptor d, const doc::Shadow& s, bool drop) {
  d = append_effect_common(std::move(d), s.common);
  d = put(std::move(d), "Clr ", colour(s.color));
  d = put(std::move(d), "uglg", {s.use_global_light});
  d = put(std::move(d), "lagl", angle(s.angle));
  d = put(std::move(d), "Dstn", pixels(s.distance));
  // A percentage, but stored with the pixel unit as the files carry it.
  d = put(std::move(d), "Ckmt", pixels(s.spread * 100.0f));
  d = put(std::move(d), "blur", pixels(s.size));
  d = put(std::move(d), "Nose", percent(s.noise));
  d = put(std::move(d), "AntA", {s.anti_alias});
  d = put(std::move(d), "TrnS", obj(contour_to_descriptor(s.contour)));
  if (drop) d = put(std::move(d), "layerConceals", {s.knocks_out});
  return d;
}

// Only one of "Clr " and "Grad" is written, because read_glow takes the gradient as soon as "Grad"
// is there. A pattern paint does not survive: it reads back as plain white.
Descriptor glow(Descriptor d, const doc::Glow& g, bool inner) {
  d = append_effect_common(std::move(d), g.common);
  if (const auto* c = std::get_if<vector::FxPaint::Color>(&g.paint.value))
    d = put(std::move(d), "Clr ", colour(c->color));
  else if (const auto* gradient = std::get_if<vector::Gradient>(&g.paint.value))
    d = append_fx_gradient(std::move(d), *gradient);
  else  // a glow cannot carry a pattern: white keeps it visible
    d = put(std::move(d), "Clr ", colour({raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}));
  d = put(std::move(d), "GlwT",
          enumerated("BETE", g.technique == doc::GlowTechnique::Precise ? "PrBL" : "SfBL"));
  d = put(std::move(d), "Ckmt", pixels(g.spread * 100.0f));
  d = put(std::move(d), "blur", pixels(g.size));
  d = put(std::move(d), "Nose", percent(g.noise));
  d = put(std::move(d), "ShdN", percent(g.jitter));
  d = put(std::move(d), "AntA", {g.anti_alias});
  d = put(std::move(d), "TrnS", obj(contour_to_descriptor(g.contour)));
  d = put(std::move(d), "Inpr", percent(g.range));
  if (inner)
    d = put(std::move(d), "glwS", enumerated("IGSr", g.source == doc::GlowSource::Center ? "SrcC" : "SrcE"));
  return d;
}

Descriptor stroke(Descriptor d, const doc::StrokeFx& s) {
  // Both tables are indexed directly, so they have to follow the order of `doc::StrokePosition`
  // and of the alternatives in `FxPaint::value`: colour, gradient, pattern. Reordering either type
  // would store wrong ids without an error.
  static constexpr std::string_view kPositions[] = {"OutF", "InsF", "CtrF"};
  static constexpr std::string_view kPaints[] = {"SClr", "GrFl", "Ptrn"};
  d = append_effect_common(std::move(d), s.common);
  d = put(std::move(d), "Styl", enumerated("FStl", kPositions[size_t(s.position)]));
  d = put(std::move(d), "Sz  ", pixels(s.size));
  d = put(std::move(d), "PntT", enumerated("FrFl", kPaints[s.paint.value.index()]));
  if (const auto* c = std::get_if<vector::FxPaint::Color>(&s.paint.value)) {
    d = put(std::move(d), "Clr ", colour(c->color));
  } else if (const auto* gradient = std::get_if<vector::Gradient>(&s.paint.value)) {
    d = append_fx_gradient(std::move(d), *gradient);
  } else {
    const auto& p = std::get<vector::FxPaint::Pattern>(s.paint.value);
    // Unlike the overlays' reference, the id is written even when empty.
    d = put(std::move(d), "Ptrn", obj(put(put(psd::descriptor_of_class("Ptrn"), "Nm  ", text(p.name)), "Idnt", text(p.id))));
    d = put(std::move(d), "Scl ", percent(p.scale));
  }
  return d;
}

Descriptor satin(Descriptor d, const doc::Satin& s) {
  d = append_effect_common(std::move(d), s.common);
  d = put(std::move(d), "Clr ", colour(s.color));
  d = put(std::move(d), "AntA", {s.anti_alias});
  d = put(std::move(d), "Invr", {s.invert});
  d = put(std::move(d), "lagl", angle(s.angle));
  d = put(std::move(d), "Dstn", pixels(s.distance));
  d = put(std::move(d), "blur", pixels(s.size));
  return put(std::move(d), "MpgS", obj(contour_to_descriptor(s.contour)));
}

// Writes its first three items itself instead of calling append_effect_common, which would add a
// "Md  " and an "Opct" that read_bevel does not look for.
Descriptor bevel(Descriptor d, const doc::Bevel& b) {
  // Indexed by the enumerators, as is the next table, so each has to keep the order of its enum;
  // read_bevel maps the same ids back by name.
  static constexpr std::string_view kTechniques[] = {"SfBL", "PrBL", "Slmt"};
  static constexpr std::string_view kStyles[] = {"OtrB", "InrB", "Embs", "PlEb", "strokeEmboss"};
  d = put(std::move(d), "enab", {b.enabled});
  d = put(std::move(d), "present", {true});
  d = put(std::move(d), "showInDialog", {true});
  d = put(std::move(d), "hglM", blend_mode_enum(b.highlight.blend));
  d = put(std::move(d), "hglC", colour(b.highlight_color));
  d = put(std::move(d), "hglO", percent(b.highlight.opacity));
  d = put(std::move(d), "sdwM", blend_mode_enum(b.shadow.blend));
  d = put(std::move(d), "sdwC", colour(b.shadow_color));
  d = put(std::move(d), "sdwO", percent(b.shadow.opacity));
  d = put(std::move(d), "bvlT", enumerated("bvlT", kTechniques[size_t(b.technique)]));
  d = put(std::move(d), "bvlS", enumerated("BESl", kStyles[size_t(b.style)]));
  d = put(std::move(d), "uglg", {b.use_global_light});
  d = put(std::move(d), "lagl", angle(b.angle));
  d = put(std::move(d), "Lald", angle(b.altitude));
  d = put(std::move(d), "srgR", percent(b.depth));
  d = put(std::move(d), "blur", pixels(b.size));
  d = put(std::move(d), "bvlD", enumerated("BESs", b.up ? "In  " : "Out "));
  d = put(std::move(d), "TrnS", obj(contour_to_descriptor(b.gloss_contour)));
  d = put(std::move(d), "Sftn", pixels(b.soften));
  // The switch is written in both cases, the three details only with a contour. The texture below
  // follows the same pattern.
  d = put(std::move(d), "useShape", {b.contour.has_value()});
  if (b.contour) {
    d = put(std::move(d), "MpgS", obj(contour_to_descriptor(b.contour->contour)));
    d = put(std::move(d), "AntA", {b.contour->anti_alias});
    d = put(std::move(d), "Inpr", percent(b.contour->range));
  }
  d = put(std::move(d), "useTexture", {b.texture.has_value()});
  if (const auto& t = b.texture) {
    d = put(std::move(d), "InvT", {t->invert});
    d = put(std::move(d), "Scl ", percent(t->scale));
    d = put(std::move(d), "textureDepth", percent(t->depth));
    d = put(std::move(d), "Ptrn", obj(pattern_ref_descriptor(t->name, t->id)));
    // The second argument is the angle. It is 0 because read_bevel takes none for a texture; the
    // pattern overlay passes its own angle there.
    d = pattern_placement_to_descriptor(std::move(d), 0, t->link, t->phase[0], t->phase[1]);
  }
  return d;
}

// `d` is captured by reference and moved on inside, which works because std::visit calls the
// lambda once. The last branch takes what the tests leave over, here the bevel, so an alternative
// added to `doc::Effect` without its own test would be handed to bevel().
Descriptor effect_body(Descriptor d, const doc::Effect& effect) {
  return std::visit(
      [&d](const auto& e) -> Descriptor {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, doc::DropShadow>) {
          return shadow(std::move(d), e, true);
        } else if constexpr (std::is_same_v<T, doc::InnerShadow>) {
          return shadow(std::move(d), e, false);
        } else if constexpr (std::is_same_v<T, doc::OuterGlow>) {
          return glow(std::move(d), e, false);
        } else if constexpr (std::is_same_v<T, doc::InnerGlow>) {
          return glow(std::move(d), e, true);
        } else if constexpr (std::is_same_v<T, doc::StrokeFx>) {
          return stroke(std::move(d), e);
        } else if constexpr (std::is_same_v<T, doc::ColorOverlay>) {
          return put(append_effect_common(std::move(d), e.common), "Clr ", colour(e.color));
        } else if constexpr (std::is_same_v<T, doc::GradientOverlay>) {
          return put(append_fx_gradient(append_effect_common(std::move(d), e.common), e.gradient), "Dthr",
                     {e.dither});
        } else if constexpr (std::is_same_v<T, doc::PatternOverlay>) {
          d = append_effect_common(std::move(d), e.common);
          d = put(std::move(d), "Ptrn", obj(pattern_ref_descriptor(e.name, e.id)));
          d = put(std::move(d), "Scl ", percent(e.scale));
          return pattern_placement_to_descriptor(std::move(d), e.angle, e.link, e.phase[0], e.phase[1]);
        } else if constexpr (std::is_same_v<T, doc::Satin>) {
          return satin(std::move(d), e);
        } else {
          return bevel(std::move(d), e);
        }
      },
      effect);
}

}  // namespace

// "present" and "showInDialog" are constants, and the reader looks at neither. A disabled effect
// is still written in full, with "enab" false.
psd::Descriptor append_effect_common(psd::Descriptor d, const doc::FxCommon& common) {
  d = put(std::move(d), "enab", {common.enabled});
  d = put(std::move(d), "present", {true});
  d = put(std::move(d), "showInDialog", {true});
  d = put(std::move(d), "Md  ", blend_mode_enum(common.blend));
  return put(std::move(d), "Opct", percent(common.opacity));
}

psd::Descriptor contour_to_descriptor(const doc::Contour& contour) {
  static const std::vector<doc::CurvePoint> kLinear{{0, 0}, {1, 1}};
  const auto* custom = std::get_if<doc::CustomContour>(&contour);
  psd::DescList points;
  // The linear contour becomes (0, 0) and (255, 255), the pair read_contour recognises. Custom
  // points are scaled in single precision first, so 0.5 is stored as 127.5. A custom contour
  // without points gives an empty list, which reads back as linear.
  for (const doc::CurvePoint& p : custom ? custom->points : kLinear)
    points.values.push_back(obj(point("CrPt", {double(p.input * 255.0f)}, {double(p.output * 255.0f)})));
  Descriptor d = put(psd::descriptor_of_class("ShpC"), "Nm  ", text(custom ? std::string_view(custom->name) : "Linear"));
  return put(std::move(d), "Crv ", {std::move(points)});
}

psd::Descriptor append_fx_gradient(psd::Descriptor d, const vector::Gradient& gradient) {
  // Indexed by `GradientStyle`, so the order has to match its enumerators. "Angl" has two roles: a
  // style id here and the key of the angle below.
  static constexpr std::string_view kStyles[] = {"Lnr ", "Rdl ", "Angl", "Rflc", "Dmnd"};
  d = put(std::move(d), "Grad", obj(gradient_to_descriptor(gradient.stops, gradient.opacity_stops, {})));
  d = put(std::move(d), "Angl", angle(gradient.angle));
  d = put(std::move(d), "Type", enumerated("GrdT", kStyles[size_t(gradient.style)]));
  d = put(std::move(d), "Rvrs", {gradient.reverse});
  d = put(std::move(d), "Algn", {gradient.align});
  d = put(std::move(d), "Scl ", percent(gradient.scale));
  return put(std::move(d), "Ofst",
             obj(point("Pnt ", percent(gradient.offset.x), percent(gradient.offset.y))));
}

// The loop finds a row for each alternative because the table holds each of the numbers 0 to 9
// once. The pointer leads into that global table, so it stays valid after the return and yields
// the row number by subtraction. The class id is the single key even for an object that ends up in
// a list.
EffectDescriptor effect_to_descriptor(const doc::Effect& effect) {
  const EffectKind* kind = nullptr;
  for (const EffectKind& k : kEffectKindTable)
    if (k.variant == effect.index()) kind = &k;
  return {kind, effect_body(psd::descriptor_of_class(kind->single_key), effect)};
}

// Works in two passes: each effect becomes a descriptor, grouped by table row, then each group is
// written under one key. Without items the block still holds the scale and the master switch.
std::vector<uint8_t> write_layer_effects_block(bool enabled, std::span<const doc::Effect> items,
                                               std::vector<std::string>* dropped) {
  // Kinds in the order of their first item: the reader gives the items back in that order. Instances of
  // one kind stay together in its list, so a style that interleaves kinds comes back grouped by kind.
  std::array<std::vector<Descriptor>, doc::kEffectKindCount> by_row;
  std::vector<size_t> rows;
  for (const doc::Effect& effect : items) {
    EffectDescriptor e = effect_to_descriptor(effect);
    const size_t row = size_t(e.kind - kEffectKindTable.data());
    // Has to be tested before the push below, so that a row is noted at its first effect only.
    // Drop shadow, stroke, drop shadow give the rows 0 and 9 and read back as shadow, shadow,
    // stroke.
    if (by_row[row].empty()) rows.push_back(row);
    by_row[row].push_back(std::move(e.descriptor));
  }
  Descriptor top = psd::descriptor_of_class("null");
  top = put(std::move(top), "Scl ", percent(1.0f));
  top = put(std::move(top), "masterFXSwitch", {enabled});
  for (const size_t row : rows) {
    std::vector<Descriptor>& objects = by_row[row];
    if (objects.empty()) continue;
    const EffectKind& kind = kEffectKindTable[row];
    // One object goes under the single key even if the kind has a list key; the reader then finds
    // no list and takes the object. Two colour overlays go into "solidFillMulti", while of two
    // satins one is kept under "ChFX".
    if (objects.size() == 1 || kind.list_key.empty()) {
      // Without a list key only the first of several survives: the format has no place for the rest,
      // and the caller is told which were left out.
      if (objects.size() > 1 && dropped)
        for (const doc::Effect& effect : items)
          if (effect.index() == kind.variant) {
            // One note per kind, not per lost effect: the search only serves to get a display name
            // and stops at the first match. The number is the count before dropping, so 3 means
            // that two were left out.
            dropped->push_back(
                fmt::format("only the first of its {} {} effects is written: the PSD format holds one of "
                            "that kind per layer",
                            objects.size(), doc::effect_display_name(effect)));
            break;
          }
      top = put(std::move(top), kind.single_key, obj(std::move(objects.front())));
    } else {
      psd::DescList list;
      for (Descriptor& o : objects) list.values.push_back(obj(std::move(o)));
      top = put(std::move(top), kind.list_key, {std::move(list)});
    }
  }
  // These four bytes are the ones read_effects_block skips before parsing; without them the
  // descriptor would be read from the wrong place.
  std::vector<uint8_t> out{0, 0, 0, 0};
  const std::vector<uint8_t> body = psd::write_versioned_descriptor(top, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace qv::io
