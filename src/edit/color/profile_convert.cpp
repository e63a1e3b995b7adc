// Profile resolution and whole-document profile conversion.
#include "edit/color/profile_convert.hpp"

#include <span>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "cms/compare.hpp"
#include "cms/convert.hpp"
#include "cms/pipeline.hpp"
#include "cms/write.hpp"
#include "color/display_convert.hpp"
#include "edit/layers/walk.hpp"
#include "io/linked_file_read.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using cms::IccColorSpace;
using engine::CommandError;
using raster::ColorMode;

namespace {

// An ICC file larger than this is refused before it is read: real profiles stay far below it.
constexpr uint64_t kMaxProfileFileBytes = 64ull << 20;

// Text for the unknown-profile message only. It lists the same ten names as builtin_profile_ids,
// which the two must keep in step by hand.
constexpr std::string_view kBuiltinIds =
    "srgb, display-p3, oprgb-compat, prophoto-compat, linear-srgb, rec2020, gray-gamma-2.2, sgray, lab-d50, "
    "coated-cmyk";

// Judges by spelling alone, without touching the disk: "Press.ICC" passes by its lowered suffix
// and "profiles/press" by its slash, while a bare "press" does not. resolve_profile_text and
// working_space_withheld both ask here, so a setting that could be read as a file is also one that
// can be withheld.
bool is_profile_path(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  return lower.ends_with(".icc") || lower.ends_with(".icm") || text.find('/') != std::string_view::npos ||
         text.find('\\') != std::string_view::npos;
}

// Picks one mode to stand for a family, so it is not a full inverse of mode_profile_space: Duotone
// maps to Gray, and Gray comes back as Grayscale. convert_document_to_profile refuses other kinds
// of space before calling, so there the default branch means Rgb.
ColorMode family_mode(IccColorSpace::Kind kind) {
  switch (kind) {
    case IccColorSpace::Kind::Gray: return ColorMode::Grayscale;
    case IccColorSpace::Kind::Cmyk: return ColorMode::Cmyk;
    case IccColorSpace::Kind::Lab: return ColorMode::Lab;
    default: return ColorMode::Rgb;
  }
}

// An explicit hint wins over the document's mode, and with neither the answer is Rgb.
ColorMode hinted_mode(const doc::Document* document, std::optional<ColorMode> hint) {
  if (hint) return *hint;
  return document ? document->mode : ColorMode::Rgb;
}

// A working-space setting resolved without settings and checked against the family it must have. A
// setting that is a file is the user's own: a control client's command never reads it (the path names a
// file beneath no root of the client's), it gets the family's built-in instead, whichever command asks.
cms::SharedProfile setting_profile(const std::string& setting, ColorMode mode) {
  // This test has to come before the resolution below, which would open the file.
  if (working_space_withheld(setting)) return builtin_profile_for_mode(mode);
  // With no document and no settings passed, a setting cannot refer to itself: "working" gives the
  // family's built-in instead of recursing, and "document" fails and falls through to the same
  // built-in.
  auto p = resolve_profile_text(setting, nullptr, mode);
  // The family is checked on the profile obtained, not on the name, so "sgray" stored as the RGB
  // working space yields the RGB built-in. Failures are swallowed here; callers get a fallback and
  // no message.
  if (p && *p && (*p)->color_space.kind == mode_profile_space(mode).kind) return *p;
  return builtin_profile_for_mode(mode);
}

// Converts one stored colour in place. A colour in a mode other than `source` is left alone, which
// also keeps a second pass from converting it again when the modes differ. When source and
// destination are the same mode, as from one RGB profile to another, nothing marks a colour as
// done, so callers must visit each colour exactly once.
void convert_color(color::Color& c, ColorMode source, ColorMode destination, const cms::Transform& t) {
  if (c.mode != source) return;
  const size_t k = raster::channel_count(source), n = raster::channel_count(destination);
  std::array<float, 16> in{}, out{};
  // The buffers are zero-filled and wider than a colour, and the copy is bounded by the colour's
  // own storage as well as by the channel count.
  std::copy_n(c.c.begin(), std::min<size_t>(k, c.c.size()), in.begin());
  cms::eval_pipeline(t.pipeline, in, out);
  // Components past the destination's count are zeroed so that none of the old mode's values
  // linger: from CMYK to grey, component 0 takes the result and the other three become 0.
  for (size_t i = 0; i < c.c.size(); ++i) c.c[i] = i < n ? std::clamp(out[i], 0.0f, 1.0f) : 0.0f;
  c.mode = destination;
}

void convert_gradient(vector::Gradient& g, ColorMode s, ColorMode d, const cms::Transform& t) {
  for (vector::ColorStop& stop : g.stops) convert_color(stop.color, s, d, t);
}

// The paint holds one alternative at a time, so at most one of these branches runs; a paint that
// is neither a colour nor a gradient stays as it is.
void convert_fx_paint(vector::FxPaint& paint, ColorMode s, ColorMode d, const cms::Transform& t) {
  if (auto* c = std::get_if<vector::FxPaint::Color>(&paint.value)) convert_color(c->color, s, d, t);
  if (auto* g = std::get_if<vector::Gradient>(&paint.value)) convert_gradient(*g, s, d, t);
}

}  // namespace

// The family a mode's profiles must belong to, and the yardstick for the fit checks in this code,
// which compare only `kind`. Bitmap and Duotone count as grey; modes not named here, such as
// Indexed and Multichannel, count as RGB.
IccColorSpace mode_profile_space(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {IccColorSpace::Kind::Gray, 0, 0};
    case ColorMode::Cmyk: return {IccColorSpace::Kind::Cmyk, 0, 0};
    case ColorMode::Lab: return {IccColorSpace::Kind::Lab, 0, 0};
    default: return {IccColorSpace::Kind::Rgb, 0, 0};
  }
}

// The mode whose channels a conversion takes as input. It must agree with mode_profile_space,
// since the source profile is chosen by that function and the channel count by this one: Duotone
// gives Grayscale and the Gray family, Indexed gives Rgb and the RGB family.
ColorMode conversion_source_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return ColorMode::Rgb;
    default: return mode;
  }
}

cms::SharedProfile builtin_profile_for_mode(ColorMode mode) {
  return cms::shared_default_profile(mode_profile_space(mode));
}

// Pairs of id and description in the order of builtin_profile_ids. An id is kept by the family of
// the profile it yields, and one that yields no profile is skipped.
std::vector<std::pair<std::string, std::string>> builtin_profiles_for_mode(ColorMode mode) {
  const IccColorSpace family = mode_profile_space(mode);
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view id : builtin_profile_ids())
    if (cms::SharedProfile p = cms::builtin_profile(id); p && p->color_space.kind == family.kind)
      out.emplace_back(std::string(id), p->description);
  return out;
}

// The array is static, so the returned span stays valid after the call.
std::span<const std::string_view> builtin_profile_ids() {
  static constexpr std::string_view kIds[] = {"srgb",    "display-p3",     "oprgb-compat", "prophoto-compat",
                                              "linear-srgb", "rec2020",    "gray-gamma-2.2", "sgray",
                                              "lab-d50", "coated-cmyk"};
  return kIds;
}

// The answer depends on the linked-file root in force at the moment of the call as well as on the
// setting, so it should be asked anew and not stored beside the settings. A plain name such as
// "sgray" is not a path and is not withheld under either kind of root.
bool working_space_withheld(std::string_view setting) {
  return is_profile_path(setting) && io::current_linked_file_root().confined;
}

// Works on a copy, so the user's stored paths survive. Only the three working spaces are replaced;
// the other settings pass through as they are.
prefs::ColorSettings usable_color_settings(const prefs::ColorSettings& settings) {
  prefs::ColorSettings out = settings;
  // The pairs hold pointers into `out`, so assigning through `setting` changes the copy that is
  // returned.
  for (auto [setting, builtin] : {std::pair{&out.working_rgb, "srgb"}, std::pair{&out.working_cmyk, "coated-cmyk"},
                                  std::pair{&out.working_gray, "sgray"}})
    if (working_space_withheld(*setting)) *setting = builtin;
  return out;
}

// Names the setting whose file was passed over when `text` was resolved, or nothing when `text`
// asks for no working space or the setting is usable. For example, "working" on a CMYK document
// whose working_cmyk is "press.icc" gives "workingCmyk" under a confined root. The accepted
// spellings must match those of resolve_profile_arg, or a fallback would go unreported.
std::optional<std::string_view> withheld_working_space_key(const prefs::ColorSettings& settings,
                                                           std::string_view text, const doc::Document* document,
                                                           std::optional<ColorMode> hint) {
  IccColorSpace::Kind kind;
  if (text == "working" || text == "default")
    kind = mode_profile_space(hinted_mode(document, hint)).kind;
  else if (text == "workingRgb" || text == "working-rgb")
    kind = IccColorSpace::Kind::Rgb;
  else if (text == "workingCmyk" || text == "working-cmyk")
    kind = IccColorSpace::Kind::Cmyk;
  else if (text == "workingGray" || text == "working-gray")
    kind = IccColorSpace::Kind::Gray;
  else
    return std::nullopt;
  switch (kind) {
    case IccColorSpace::Kind::Gray:
      return working_space_withheld(settings.working_gray) ? std::optional<std::string_view>("workingGray")
                                                           : std::nullopt;
    case IccColorSpace::Kind::Cmyk:
      return working_space_withheld(settings.working_cmyk) ? std::optional<std::string_view>("workingCmyk")
                                                           : std::nullopt;
    // There is no Lab setting to withhold: working_profile_for_mode uses the built-in for this
    // family.
    case IccColorSpace::Kind::Lab:
      return std::nullopt;
    default:
      return working_space_withheld(settings.working_rgb) ? std::optional<std::string_view>("workingRgb")
                                                          : std::nullopt;
  }
}

// Tells the client that a built-in stood in for a working space it asked for. It changes nothing
// when no setting was withheld or when the reply is not an object.
void note_withheld_working_space(nlohmann::json& reply, const prefs::ColorSettings& settings, std::string_view text,
                                 const doc::Document* document, std::optional<ColorMode> hint) {
  const std::optional<std::string_view> key = withheld_working_space_key(settings, text, document, hint);
  if (!key || !reply.is_object()) return;
  // Indexing creates a null entry when "notes" is absent. The next line turns that into an array,
  // and also replaces any existing value that is not one.
  nlohmann::json& notes = reply["notes"];
  if (!notes.is_array()) notes = nlohmann::json::array();
  const std::string note = prefs::withheld_working_space_note(*key);
  // The search keeps a command that resolves the same working space twice from repeating the note.
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
}

cms::SharedProfile working_space_profile(const std::string& setting, ColorMode mode) {
  return setting_profile(setting, mode);
}

// The mode is reduced to its family first, so Bitmap and Duotone documents follow the grey setting
// and Indexed ones the RGB setting. An unusable setting gives a built-in and not an error.
cms::SharedProfile working_profile_for_mode(const prefs::ColorSettings& settings, ColorMode mode) {
  switch (mode_profile_space(mode).kind) {
    case IccColorSpace::Kind::Gray: return setting_profile(settings.working_gray, mode);
    case IccColorSpace::Kind::Cmyk: return setting_profile(settings.working_cmyk, mode);
    case IccColorSpace::Kind::Lab: return builtin_profile_for_mode(ColorMode::Lab);
    default: return setting_profile(settings.working_rgb, mode);
  }
}

// An embedded profile counts only while its family matches the document's mode; an RGB profile on
// a greyscale document is ignored. The fallback is the built-in and not the working space, so
// changing the colour settings does not change how an untagged document is read.
cms::SharedProfile document_profile(const doc::Document& document) {
  if (document.icc_profile && document.icc_profile->color_space.kind == mode_profile_space(document.mode).kind)
    return document.icc_profile;
  return builtin_profile_for_mode(document.mode);
}

// The profile for reading the compositor's output, which can differ from the one describing the
// document's own pixels: a CMYK document gets sRGB here and its CMYK profile from
// document_profile.
cms::SharedProfile document_rgb_profile(const doc::Document& document) {
  switch (mode_profile_space(document.mode).kind) {
    case IccColorSpace::Kind::Rgb:
      return document_profile(document);
    case IccColorSpace::Kind::Gray:
      // A grey composite is the grey value on all three channels: read it with the grey profile's own
      // tone response, else with sGray's.
      for (const cms::SharedProfile& gray : {document_profile(document), cms::builtin_profile("sgray")})
        if (gray)
          if (std::optional<cms::Profile> rgb = cms::gray_profile_as_rgb(*gray))
            return std::make_shared<const cms::Profile>(cms::finish_profile(std::move(*rgb)));
      // Reached when neither grey profile can be expressed as an RGB one.
      return cms::builtin_profile("srgb");
    default:
      // The compositor renders CMYK and Lab documents to display sRGB already.
      return cms::builtin_profile("srgb");
  }
}

// Resolves a name without the settings, so the working-space words mean built-ins here. Reserved
// words are tried first, then built-in names, then paths; a name matched early never reaches the
// disk. The hint matters only for "working" and "default", and the family of the result is not
// checked against it: callers that need a particular family compare it themselves.
ProfileResult resolve_profile_text(std::string_view text, const doc::Document* document,
                                   std::optional<ColorMode> hint) {
  if (text == "working" || text == "default") return builtin_profile_for_mode(hinted_mode(document, hint));
  if (text == "workingRgb" || text == "working-rgb") return builtin_profile_for_mode(ColorMode::Rgb);
  if (text == "workingCmyk" || text == "working-cmyk") return builtin_profile_for_mode(ColorMode::Cmyk);
  if (text == "workingGray" || text == "working-gray") return builtin_profile_for_mode(ColorMode::Grayscale);
  if (text == "document") {
    if (!document) return base::unexpected(CommandError::no_active_document());
    return document_profile(*document);
  }
  if (auto id = cms::builtin_from_name(text)) return cms::build_builtin_profile(*id);
  // A bare word that matches nothing is reported as unknown and is not looked up as a file in the
  // current directory, so such a file has to be given with its extension or a separator.
  if (!is_profile_path(text))
    return base::unexpected(CommandError::failed(
        fmt::format("unknown profile `{}` (built-ins: {}, or a path to an .icc file)", text, kBuiltinIds)));
  // Reading and parsing fail with different messages, so the user can tell a missing or oversized
  // file from one that is not a valid profile.
  auto bytes = base::read_regular_file(std::string(text), kMaxProfileFileBytes);
  if (!bytes)
    return base::unexpected(CommandError::failed(fmt::format("cannot read profile `{}`: {}", text, bytes.error().text)));
  auto parsed = cms::parse_icc_profile(*bytes);
  if (!parsed) return base::unexpected(CommandError::failed("colour management: " + parsed.error().display()));
  return std::make_shared<const cms::Profile>(std::move(*parsed));
}

// The variant that honours the settings. The working-space words must be caught before the call to
// resolve_profile_text, which would answer them with built-ins. Those words do not fail, because
// an unusable setting falls back; errors come from the other names, such as "document" with no
// document or an unreadable path.
ProfileResult resolve_profile_arg(const prefs::ColorSettings& settings, std::string_view text,
                                  const doc::Document* document, std::optional<ColorMode> hint) {
  if (text == "working" || text == "default") return working_profile_for_mode(settings, hinted_mode(document, hint));
  if (text == "workingRgb" || text == "working-rgb") return setting_profile(settings.working_rgb, ColorMode::Rgb);
  if (text == "workingCmyk" || text == "working-cmyk")
    return setting_profile(settings.working_cmyk, ColorMode::Cmyk);
  if (text == "workingGray" || text == "working-gray")
    return setting_profile(settings.working_gray, ColorMode::Grayscale);
  return resolve_profile_text(text, document, hint);
}

namespace {
// Shared by the two functions below so that a profile of the wrong family gets the same message
// whether it was resolved or only recognised by name.
CommandError unfit_for_mode(std::string_view command, std::string_view description) {
  return CommandError::invalid_params(command, fmt::format("profile `{}` doesn't fit the colour mode", description));
}
}  // namespace

// `mode` serves twice, as the hint that picks the family for "working" and as the requirement the
// result must meet. Asking for "srgb" with mode Cmyk resolves and is then refused as invalid
// parameters, while an error from the resolution itself is passed on unchanged.
ProfileResult resolve_profile_for_mode(const prefs::ColorSettings& settings, std::string_view text,
                                       const doc::Document* document, ColorMode mode, std::string_view command) {
  auto profile = resolve_profile_arg(settings, text, document, mode);
  if (!profile) return profile;
  if ((*profile)->color_space.kind != mode_profile_space(mode).kind)
    return base::unexpected(unfit_for_mode(command, (*profile)->description));
  return profile;
}

std::optional<base::expected<cms::BuiltinProfile, CommandError>> builtin_for_mode(std::string_view text,
                                                                                  ColorMode mode,
                                                                                  std::string_view command) {
  // No working-space or "document" name is a built-in's, so this is what resolve_profile_arg would build.
  const std::optional<cms::BuiltinProfile> id = cms::builtin_from_name(text);
  // The result has three states: nothing means the text is no built-in's name and the caller has
  // to resolve it another way, an error means a built-in of the wrong family, and a value is a
  // fitting id. No profile is built in any of them.
  if (!id) return std::nullopt;
  if (cms::builtin_kind(*id) != mode_profile_space(mode).kind)
    return base::unexpected(unfit_for_mode(command, cms::builtin_description(*id)));
  return *id;
}

// Starts from the settings and lets the command's own parameters override them one by one.
// Parameters that are not an object leave the settings' choice standing.
base::expected<ConversionOptions, CommandError> conversion_options(const prefs::ColorSettings& settings,
                                                                   const nlohmann::json& params) {
  ConversionOptions out;
  // An unknown word in the settings quietly becomes relative colorimetric, unlike an unknown word
  // in the parameters, which is refused below.
  out.intent = cms::parse_rendering_intent(settings.intent).value_or(cms::RenderingIntent::RelativeColorimetric);
  out.bpc = settings.bpc;
  if (!params.is_object()) return out;
  // A value of the wrong type is ignored, not refused: "intent": 1 keeps the settings' intent, and
  // "bpc": "true", being a string, keeps the settings' compensation.
  if (auto it = params.find("intent"); it != params.end() && it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    auto intent = cms::parse_rendering_intent(text);
    if (!intent)
      return base::unexpected(
          CommandError::failed(fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", text)));
    out.intent = *intent;
  }
  if (auto it = params.find("bpc"); it != params.end() && it->is_boolean()) out.bpc = it->get<bool>();
  return out;
}

// The four words are those listed in the unknown-intent message; relative colorimetric is the
// default branch.
const char* intent_name(cms::RenderingIntent intent) {
  switch (intent) {
    case cms::RenderingIntent::Perceptual: return "perceptual";
    case cms::RenderingIntent::Saturation: return "saturation";
    case cms::RenderingIntent::AbsoluteColorimetric: return "absolute";
    default: return "relative";
  }
}

namespace {

// Whether convert_surface_colors takes `surface` through the transform (else the display conversion).
bool converts_through(const raster::Surface& surface, ColorMode source, raster::PixelFormat to,
                      const cms::Transform& t) {
  // The transform handles a surface only when its mode and channel counts match on both sides and
  // alpha is neither gained nor lost. The sample type is not compared. convert_document_to_profile
  // uses this same test for its memory estimate, so the estimate and the conversion take the same
  // branch.
  const raster::PixelFormat from = surface.format;
  return from.mode == source && raster::channel_count(source) == t.inputs &&
         raster::channel_count(to.mode) == t.outputs && from.alpha == to.alpha;
}

}  // namespace

raster::Surface convert_surface_colors(const raster::Surface& surface, ColorMode source, raster::PixelFormat to,
                                       const cms::Transform& t) {
  const raster::PixelFormat from = surface.format;
  if (!converts_through(surface, source, to, t)) return color::convert_surface_format(surface, to);
  // On this path the result keeps the surface's own sample type; `to.sample` matters only to the
  // display conversion above.
  const raster::PixelFormat dst_format{to.mode, from.sample, from.alpha};
  const size_t src_stride = raster::samples_per_pixel(from), dst_stride = raster::samples_per_pixel(dst_format);

  // Areas without a tile take their colour from the default pixel, so it goes through the
  // transform too. Otherwise they would keep numbers meant for the old profile.
  const std::vector<float> def = raster::default_pixel_values(surface);
  std::vector<float> def_out(dst_stride, 0.0f);
  cms::convert_f32(t, def, src_stride, def_out, dst_stride, true);
  raster::Surface out = raster::new_surface_with_default(dst_format, def_out);

  // Each distinct tile converts once and the keys that shared it share the result: a fill layer's one
  // tile under every key stays one tile.
  std::vector<size_t> of_key;
  // `of_key` receives, for each key in the order of surface.tiles, the index of its distinct tile.
  // If the first and third of three keys share a tile it is {0, 1, 0}: two tiles are converted and
  // three are inserted.
  const std::vector<const raster::SharedTile*> sources = raster::distinct_surface_tiles(surface, &of_key);
  if (sources.empty()) return out;
  // This memory starts uninitialised, so each tile has to be written by convert_tiles before it is
  // inserted.
  std::vector<raster::SharedTile> fresh =
      raster::SharedTile::uninitialised_batch(raster::tile_byte_size(dst_format), sources.size());
  std::vector<cms::TileBytes> pairs;
  pairs.reserve(sources.size());
  // The pairs refer to bytes inside `sources` and `fresh`, so neither may be altered until the
  // conversion has run.
  for (size_t i = 0; i < sources.size(); ++i)
    pairs.emplace_back((*sources[i])->bytes(), raster::unshare_tile(fresh[i]));
  cms::convert_tiles(t, static_cast<cms::SampleType>(from.sample), std::move(pairs), src_stride, dst_stride, true);
  size_t k = 0;
  // Relies on surface.tiles being walked in the same order that filled `of_key`, which holds
  // because the map is not touched in between.
  for (const auto& entry : surface.tiles) raster::insert_tile(out, entry.first, fresh[of_key[k++]]);
  return out;
}

// Handles solid and gradient fills; any other kind of fill is left as it is.
void convert_fill_colors(vector::Fill& fill, ColorMode s, ColorMode d, const cms::Transform& t) {
  if (auto* solid = std::get_if<vector::Fill::Solid>(&fill.value)) convert_color(solid->color, s, d, t);
  if (auto* g = std::get_if<vector::Fill::Gradient>(&fill.value))
    for (vector::ColorStop& stop : g->stops) convert_color(stop.color, s, d, t);
}

// Converts the colours a layer stores as values in its effects, fills, text and shapes. Pixels are
// not touched here: convert_document_to_profile converts the surfaces separately.
void convert_layer_colors(doc::Layer& layer, ColorMode s, ColorMode d, const cms::Transform& t) {
  for (doc::Effect& effect : layer.effects.items)
    std::visit(
        [&](auto& fx) {
          using T = std::decay_t<decltype(fx)>;
          // The base-class tests take in the effect types derived from Shadow and Glow. An effect
          // that matches no branch compiles and is skipped without notice, so a new effect type
          // that carries a colour needs a branch here.
          if constexpr (std::is_base_of_v<doc::Shadow, T> || std::is_same_v<T, doc::Satin> ||
                        std::is_same_v<T, doc::ColorOverlay>)
            convert_color(fx.color, s, d, t);
          else if constexpr (std::is_base_of_v<doc::Glow, T> || std::is_same_v<T, doc::StrokeFx>)
            convert_fx_paint(fx.paint, s, d, t);
          else if constexpr (std::is_same_v<T, doc::GradientOverlay>)
            convert_gradient(fx.gradient, s, d, t);
          else if constexpr (std::is_same_v<T, doc::Bevel>) {
            convert_color(fx.highlight_color, s, d, t);
            convert_color(fx.shadow_color, s, d, t);
          }
        },
        effect);
  if (auto* group = std::get_if<doc::GroupContent>(&layer.content)) {
    // The group's own effects were converted above; the recursion covers its children at any
    // depth.
    for (doc::Layer& child : group->children) convert_layer_colors(child, s, d, t);
  } else if (auto* fill = std::get_if<vector::Fill>(&layer.content)) {
    convert_fill_colors(*fill, s, d, t);
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    // The text's base colour and the colour in each run's style are stored separately, so both
    // need converting.
    convert_color(text->color, s, d, t);
    for (doc::TextRun& run : text->runs) convert_color(run.style.color, s, d, t);
  } else if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    // Stroke and fill are each optional, and the stroke's paint is itself a fill.
    if (shape->stroke) convert_fill_colors(shape->stroke->paint, s, d, t);
    if (shape->fill) convert_fill_colors(*shape->fill, s, d, t);
  }
}

// Everything that can return an error comes before the first write to the document, so a refused
// conversion leaves it unchanged. From there on, surfaces, stored colours, mode and profile all
// have to change together, since the numbers mean nothing without the profile they belong to.
base::expected<void, CommandError> convert_document_to_profile(doc::Document& document,
                                                               const cms::SharedProfile& destination,
                                                               cms::RenderingIntent intent, bool bpc,
                                                               std::string_view what) {
  const IccColorSpace space = destination->color_space;
  if (space.kind != IccColorSpace::Kind::Lab && space.kind != IccColorSpace::Kind::Rgb &&
      space.kind != IccColorSpace::Kind::Gray && space.kind != IccColorSpace::Kind::Cmyk)
    return base::unexpected(
        CommandError::failed(fmt::format("cannot convert to a {} profile", cms::debug_text(space))));
  const ColorMode target = family_mode(space.kind);
  // The source profile and source mode are both derived from document.mode, so they must be taken
  // before the mode is overwritten near the end.
  const cms::SharedProfile source = document_profile(document);
  const ColorMode from = conversion_source_mode(document.mode);
  cms::TransformOptions options;
  options.black_point_compensation = bpc;
  options.precise_float = true;
  options.intent = intent;
  auto made = cms::create_transform(*source, *destination, options);
  if (!made) return base::unexpected(CommandError::failed("colour management: " + made.error().display()));
  const cms::Transform& t = **made;

  const raster::SampleType depth = document.depth;
  // Every converted tile is new memory while the history keeps the old ones: refuse before any pixel.
  // A surface that goes through the transform converts each distinct tile once; the display conversion
  // makes a tile per key.
  uint64_t need = 0;
  for (const LayerSurface& ls : layer_surfaces(document.layers, false)) {
    const raster::PixelFormat to{target, depth, ls.surface->format.alpha};
    const uint64_t keys = ls.surface->tiles.size();
    // A layer with 500 keys sharing one tile counts as 1 tile and 500 keys through the transform,
    // but as 500 tiles through the display conversion.
    const uint64_t tiles = converts_through(*ls.surface, from, to, t)
                               ? raster::distinct_surface_tiles(*ls.surface).size()
                               : keys;
    // An overflowing sum becomes the largest value, so it shows up as a shortage of memory instead
    // of wrapping to a small number.
    need = base::checked_add(need, raster::tiles_and_keys_bytes(tiles, keys, to)).value_or(UINT64_MAX);
  }
  if (auto short_of = base::memory_shortfall(what, need))
    return base::unexpected(CommandError::failed(*short_of));
  for_each_layer_surface(document.layers, false, [&](raster::Surface& s, bool is_mask) {
    // Masks carry no document colour and keep their values.
    if (is_mask) return;
    s = convert_surface_colors(s, from, raster::PixelFormat{target, depth, s.format.alpha}, t);
  });
  for (doc::Layer& layer : document.layers) convert_layer_colors(layer, from, target, t);
  // Set only after the layers are done.
  document.mode = target;
  if (destination->icc_bytes) {
    document.icc_profile = destination;
  } else {
    // The destination is shared and const, so a profile without its ICC bytes is copied and the
    // bytes are added to the copy. Either way the document ends up with its own profile set, even
    // when a built-in was chosen.
    auto copy = std::make_shared<cms::Profile>(*destination);
    copy->icc_bytes = cms::load_icc_profile(*destination);
    document.icc_profile = std::move(copy);
  }
  // Both belong to modes the document can no longer be in, since the target is Grayscale, Cmyk,
  // Lab or Rgb.
  document.color_table.reset();
  document.duotone.reset();
  return {};
}

}  // namespace qv::edit
