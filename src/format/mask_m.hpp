// What a layer record carries beside its content: the pixel mask, the fill cache of a fill layer, the
// frames of a video layer with their source, and the Blend If ranges. Pixels travel as surface records
// (tile names), never inline.
#pragma once

#include <vector>

#include "base/json_codec.hpp"
#include "doc/layer.hpp"
#include "doc/mask.hpp"
#include "format/surface_m.hpp"
#include "vector/fill.hpp"

namespace qv::format {

struct MaskM {
  SurfaceM surface;
  bool enabled = true;
  bool linked = true;
  float density = 1.0f;
  float feather = 0.0f;
};

struct FillCacheM {
  vector::Fill fill;
  SurfaceM surface;
};

struct VideoDataM {
  std::vector<SurfaceM> frames;
  doc::VideoSource source;
  float fps = 30.0f;
  bool show_altered = false;  // absent: false
};

QV_JSON_CODEC(MaskMCodec, MaskM);            // surface, enabled, linked, density, feather: all required
QV_JSON_CODEC(FillCacheMCodec, FillCacheM);  // fill, surface
// "Blank", or {"File": {"path": …}}; the file's members as an array only as buffered content.
QV_JSON_CODEC(VideoSourceCodec, doc::VideoSource);
QV_JSON_CODEC(VideoDataMCodec, VideoDataM);  // frames, source, fps; show_altered (false)
QV_JSON_CODEC(BlendRangeCodec, doc::BlendRange);  // black, white: two u8 each
// {"ranges": [[this layer, underlying], ...]}. A list of neutral entries means what no list means (the
// layer writer leaves both out), so the two compare equal.
QV_JSON_CODEC(BlendIfCodec, doc::BlendIf);

}  // namespace qv::format
