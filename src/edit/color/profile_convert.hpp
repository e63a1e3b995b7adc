// Colour profiles as the colour commands name them, and the conversion of a whole document from the
// profile it is read in to another one.
//
// Profile texts: the working-space words ("working", "default", "workingRgb"/"working-rgb",
// "workingCmyk"/"working-cmyk", "workingGray"/"working-gray", "document", matched exactly), then the
// built-in names (cms::builtin_from_name), then a path to an ICC file (a text ending in .icc/.icm in
// any case, or holding a slash or backslash). Profiles read from files are read again every time.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "cms/builtin.hpp"
#include "cms/error.hpp"
#include "cms/transform.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "prefs/color_settings.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

using ProfileResult = base::expected<cms::SharedProfile, engine::CommandError>;

// The colour space the profiles of a mode have: Gray for Bitmap, Grayscale and Duotone; Rgb for
// Indexed, Rgb and Multichannel; Cmyk; Lab.
cms::IccColorSpace mode_profile_space(raster::ColorMode mode);
// The mode whose pixels and colours a document of `mode` holds: Bitmap and Duotone read as Grayscale,
// Indexed and Multichannel as Rgb.
raster::ColorMode conversion_source_mode(raster::ColorMode mode);

// The family default of a mode: "srgb", "sgray", "coated-cmyk" or "lab-d50".
cms::SharedProfile builtin_profile_for_mode(raster::ColorMode mode);
// Whether a working-space setting is withheld from the command that runs on this thread: a profile
// file while a control request runs (io::current_linked_file_root), which is the user's file and lies
// beneath no root of the client's. A withheld space resolves to its family's built-in for every command.
bool working_space_withheld(std::string_view setting);
// The settings as the command on this thread may use them, for work that resolves them on another
// thread, where no request's confinement applies: each withheld working space names its family's
// built-in instead, so that it resolves there as it would here.
prefs::ColorSettings usable_color_settings(const prefs::ColorSettings& settings);
// The colour-settings key ("workingRgb", "workingCmyk", "workingGray") of the working space that a
// command's profile text resolves through (resolve_profile_arg's words, "working" and "default" by the
// family of `hint`, else the document's mode, else Rgb) when that space is withheld on this thread, so
// its family's built-in stood in; nothing for any other text, and for Lab, which has no working space.
std::optional<std::string_view> withheld_working_space_key(const prefs::ColorSettings& settings,
                                                           std::string_view text, const doc::Document* document,
                                                           std::optional<raster::ColorMode> hint);
// Appends prefs::withheld_working_space_note to the "notes" array of `reply` (an object) when `text` resolved
// through a withheld working space: every command that resolves a profile name tells a client alike that a
// built-in stood in.
void note_withheld_working_space(nlohmann::json& reply, const prefs::ColorSettings& settings, std::string_view text,
                                 const doc::Document* document, std::optional<raster::ColorMode> hint);
// The profile a working-space setting gives a document of `mode`: the setting's profile when it
// resolves to one of the mode's family and is not withheld, else the family default.
cms::SharedProfile working_space_profile(const std::string& setting, raster::ColorMode mode);
// The working space of the mode's family from the settings; a setting that does not resolve, or gives
// a profile of another colour space, falls back to the family default. Lab has no working space.
cms::SharedProfile working_profile_for_mode(const prefs::ColorSettings& settings, raster::ColorMode mode);
// The built-in profiles of a mode's family (mode_profile_space), as (profile id, description) in the
// built-ins' order: the six RGB spaces, the two grey ones, Lab D50 or coated CMYK.
std::vector<std::pair<std::string, std::string>> builtin_profiles_for_mode(raster::ColorMode mode);
// The ten built-in profile ids in their fixed order: the RGB spaces, the grey ones, Lab D50, coated CMYK.
std::span<const std::string_view> builtin_profile_ids();
// The profile a document's colour values are read in: its embedded profile when that has the colour
// space of the document's mode, else the family default (the bytes stay in the document).
cms::SharedProfile document_profile(const doc::Document& document);

// What the canvas draws a document's colours as: an RGB document in its own RGB profile, every other
// document (and an RGB one without a usable profile) after its conversion to display sRGB.
cms::SharedProfile document_rgb_profile(const doc::Document& document);

// The resolver of the colour settings' own values (a working space, the monitor profile): the
// working-space words give the family defaults, since a setting cannot name the settings. `hint`
// chooses the family of "working"/"default": the hint, else the document's mode, else Rgb.
ProfileResult resolve_profile_text(std::string_view text, const doc::Document* document,
                                   std::optional<raster::ColorMode> hint);
// The resolver of every command that takes a profile: "working" and "default" give the working space
// of the hinted family, the working-space names that space through the colour settings, every other
// text through resolve_profile_text (a built-in id or an .icc path).
ProfileResult resolve_profile_arg(const prefs::ColorSettings& settings, std::string_view text,
                                  const doc::Document* document, std::optional<raster::ColorMode> hint);
// resolve_profile_arg for a document of `mode`, which the profile must describe: a profile of another
// colour space fails as invalid parameters of `command` "profile `{name}` doesn't fit the colour mode".
ProfileResult resolve_profile_for_mode(const prefs::ColorSettings& settings, std::string_view text,
                                       const doc::Document* document, raster::ColorMode mode,
                                       std::string_view command);
// A built-in that `text` names outright, for a document of `mode`, judged by its family alone without
// building it: the first build of the coated CMYK one takes most of a second, which a command that runs
// as a job spends there (cms::build_builtin_profile). The same refusal as resolve_profile_for_mode when
// it does not fit; nothing when `text` names no built-in.
std::optional<base::expected<cms::BuiltinProfile, engine::CommandError>> builtin_for_mode(
    std::string_view text, raster::ColorMode mode, std::string_view command);

// Intent and black-point compensation of a conversion command: the settings' values, replaced by an
// "intent" string (an unknown one fails) and a "bpc" bool of `params`; other JSON types are ignored.
struct ConversionOptions {
  cms::RenderingIntent intent = cms::RenderingIntent::RelativeColorimetric;
  bool bpc = true;
};
base::expected<ConversionOptions, engine::CommandError> conversion_options(const prefs::ColorSettings& settings,
                                                                           const nlohmann::json& params);
// "perceptual", "relative", "saturation", "absolute".
const char* intent_name(cms::RenderingIntent intent);

// A new surface of format `to` holding `surface` converted through `transform` when the surface is in
// `source` mode and the transform's channel counts fit both modes (alpha copied unchanged, tiles in
// parallel, absent tiles stay absent); otherwise the plain display conversion of the surface.
raster::Surface convert_surface_colors(const raster::Surface& surface, raster::ColorMode source,
                                       raster::PixelFormat to, const cms::Transform& transform);
// Every colour stored in the layer and its descendants (effects, fill, text and shape paints) whose mode
// is `source` converted through the transform's pipeline and clamped to 0..1.
void convert_layer_colors(doc::Layer& layer, raster::ColorMode source, raster::ColorMode destination,
                          const cms::Transform& transform);
void convert_fill_colors(vector::Fill& fill, raster::ColorMode source, raster::ColorMode destination,
                         const cms::Transform& transform);

// Converts the document in place to `destination`: every layer surface except masks and every stored
// layer colour through one transform, the mode of the destination's family, its ICC bytes embedded, the
// colour table and duotone data removed. Fails before changing anything; a conversion that cannot fit
// in memory is refused naming `what`.
base::expected<void, engine::CommandError> convert_document_to_profile(
    doc::Document& document, const cms::SharedProfile& destination, cms::RenderingIntent intent, bool bpc,
    std::string_view what = "Convert to Profile");

}  // namespace qv::edit
