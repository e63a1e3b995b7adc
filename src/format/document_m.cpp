/*
 * Describes the JSON form of the document-level records as constant tables, one per record, that
 * pair each struct member with a codec and a key, and writes a whole manifest as text through
 * them. The tables nest: the root record names the document's codec, which names those of layers,
 * channels and text styles. The macros after the tables turn each into a codec that both writes
 * and reads, so one table fixes both directions.
 */
#include "format/document_m.hpp"

#include "format/path_m.hpp"
#include "format/tables_p.hpp"
#include "format/values.hpp"
#include "format/variables_m.hpp"

namespace qv::format {

namespace {

using namespace tables;
using Attrs = base::JsonMapCodec<doc::StyleAttrs>;

using doc::CharacterStyleDef;
// The quoted keys are what saved files contain. A C++ member may be renamed freely, but a changed
// key would no longer match the files already written.
constexpr auto kCharacterStyleDef = base::record<CharacterStyleDef>(
    "CharacterStyleDef", field<&CharacterStyleDef::id, U32Codec>("id"),
    field<&CharacterStyleDef::name, StringCodec>("name"), field<&CharacterStyleDef::attrs, Attrs>("attrs", D));

using doc::ParagraphStyleDef;
constexpr auto kParagraphStyleDef = base::record<ParagraphStyleDef>(
    "ParagraphStyleDef", field<&ParagraphStyleDef::id, U32Codec>("id"),
    field<&ParagraphStyleDef::name, StringCodec>("name"),
    field<&ParagraphStyleDef::para_attrs, Attrs>("para_attrs", D),
    field<&ParagraphStyleDef::char_attrs, Attrs>("char_attrs", D));

using doc::TextStyles;
constexpr auto kTextStyles = base::record<TextStyles>(
    "TextStyles", field<&TextStyles::character, List<CharacterStyleDefCodec>>("character", D),
    field<&TextStyles::paragraph, List<ParagraphStyleDefCodec>>("paragraph", D),
    field<&TextStyles::basic, ParagraphStyleDefCodec>("basic", D),
    field<&TextStyles::psd_raw, Opt<base::JsonAnyCodec>>("psd_raw", D));

// Slices equal to their default (no group name, no slices) are left out. A group name without
// slices is written, so that it survives the save.
bool default_slices(const DocM& d) { return d.slices.list.empty() && d.slices.group_name.empty(); }

// A member missing from this table is neither written nor read, even when document_to_manifest
// fills it, so a new DocM member needs an entry here as well.
constexpr auto kDocM = base::record<DocM>(
    "DocM", field<&DocM::id, base::U64Codec>("id"), field<&DocM::name, StringCodec>("name"),
    field<&DocM::size, SizeCodec>("size"), field<&DocM::resolution_dpi, base::F32Codec>("resolution_dpi"),
    field<&DocM::mode, ColorModeCodec>("mode"), field<&DocM::depth, SampleTypeCodec>("depth"),
    field<&DocM::icc_profile, Opt<StringCodec>>("icc_profile", O), field<&DocM::layers, List<LayerMCodec>>("layers"),
    field<&DocM::channels, List<ChannelMCodec>>("channels"), field<&DocM::guides, GuidesCodec>("guides"),
    field<&DocM::selection, Opt<SurfaceMCodec>>("selection", O),
    field<&DocM::metadata, MetadataMCodec>("metadata"), field<&DocM::global_light, GlobalLightCodec>("global_light"),
    field<&DocM::paths, List<NamedPathCodec>>("paths", D), field<&DocM::work_path, Opt<PathCodec>>("work_path", D),
    field<&DocM::clipping_path, Opt<ClippingPathCodec>>("clipping_path", D),
    field<&DocM::quick_mask, Opt<ChannelMCodec>>("quick_mask", D),
    field<&DocM::patterns, List<PatternMCodec>>("patterns", D),
    field<&DocM::color_table, Opt<ColorTableCodec>>("color_table", D),
    field<&DocM::duotone, Opt<DuotoneCodec>>("duotone", D),
    field<&DocM::layer_comps, List<LayerCompMCodec>>("layer_comps", D),
    field<&DocM::last_applied_comp, Opt<U32Codec>>("last_applied_comp", D),
    field<&DocM::last_document_state, Opt<LayerCompMCodec>>("last_document_state", D),
    field<&DocM::variables, VariablesCodec>("variables", D), field<&DocM::timeline, Opt<TimelineCodec>>("timeline", D),
    field<&DocM::measurement, MeasurementCodec>("measurement", D), field<&DocM::notes, List<NoteCodec>>("notes", D),
    field<&DocM::text_styles, TextStylesCodec>("text_styles", D),
    field<&DocM::slices, SlicesCodec>("slices", D, default_slices));

// thumbnail and composite hold the names of bundle entries, such as thumb.png, not image data. On
// an open, read_manifest has already checked format_version on the plain tree before this table
// reads it.
constexpr auto kManifest = base::record<Manifest>(
    "Manifest", field<&Manifest::format_version, U32Codec>("format_version"),
    field<&Manifest::generator, StringCodec>("generator"), field<&Manifest::document, DocMCodec>("document"),
    field<&Manifest::thumbnail, Opt<StringCodec>>("thumbnail", D),
    field<&Manifest::composite, Opt<StringCodec>>("composite", D));

}  // namespace

// These stand outside the unnamed namespace because other files use the codecs they define, as
// read_manifest does ManifestCodec.
QV_JSON_RECORD_CODEC_FROM_TABLE(CharacterStyleDefCodec, kCharacterStyleDef)
QV_JSON_RECORD_CODEC_FROM_TABLE(ParagraphStyleDefCodec, kParagraphStyleDef)
QV_JSON_RECORD_CODEC_FROM_TABLE(TextStylesCodec, kTextStyles)
QV_JSON_RECORD_CODEC_FROM_TABLE(DocMCodec, kDocM)
QV_JSON_RECORD_CODEC_FROM_TABLE(ManifestCodec, kManifest)

namespace {

// A generous guess at the text of the layers: a tile reference takes about 300 bytes at the depths
// layers stand at, a layer's own members a few kilobytes. Room reserved and never written costs no
// memory, while growing a text of tens of megabytes copies it several times.
size_t text_size_hint(const std::vector<LayerM>& layers) {
  // A raster layer of 10 tiles with a mask of 2 gives 4096 + 3200 + 640 = 7936. A group adds its
  // children's sum to its own 4096. Cached surfaces and video frames are not counted; a low guess
  // costs extra copying, not correctness.
  size_t n = 0;
  for (const LayerM& l : layers) {
    n += 4096;
    if (l.mask) n += 320 * l.mask->surface.tiles.size();
    if (const auto* r = std::get_if<RasterContentM>(&l.content.value)) n += 320 * r->surface.tiles.size();
    if (const auto* g = std::get_if<GroupContentM>(&l.content.value)) n += text_size_hint(g->children);
    // A colour lookup table is written one number a line: about 32 bytes each with its indentation.
    if (const auto* a = std::get_if<AdjustmentContentM>(&l.content.value))
      if (const auto* lookup = std::get_if<doc::ColorLookup>(&a->adjustment); lookup && lookup->lut)
        n += 32 * lookup->lut->size();
  }
  return n;
}

}  // namespace

base::expected<std::string, std::string> write_manifest(const Manifest& m) {
  base::PrettyJsonWriter w;
  // The fixed 65536 bytes leave room for what stands outside the layers, such as channels and
  // metadata.
  w.reserve(65536 + text_size_hint(m.document.layers));
  ManifestCodec::write(w, m);
  // finish() is called on an rvalue, so the writer is not to be used after it. Its error is a bare
  // message, which prepare_bundle wraps without a line or column.
  return std::move(w).finish();
}

}  // namespace qv::format
