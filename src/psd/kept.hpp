// Blocks and resources of the file model as the document keeps them (`doc::PsdBlock`,
// `doc::PsdGlobalBlock`, `doc::PsdImageResource`) and back. Keeping copies the bytes out of the file
// buffer once, so the document does not hold the whole file alive; writing back shares them.
#pragma once

#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "psd/records.hpp"

namespace qv::psd {

doc::PsdBlock kept_layer_block(const AdditionalInfo& block);
doc::PsdGlobalBlock kept_global_block(const AdditionalInfo& block);
doc::PsdImageResource kept_resource(const ImageResource& resource);

AdditionalInfo file_block(const doc::PsdBlock& block);
AdditionalInfo file_block(const doc::PsdGlobalBlock& block);
ImageResource file_resource(const doc::PsdImageResource& resource);

}  // namespace qv::psd
