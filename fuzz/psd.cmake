# PSD/PSB parsers: the file reader with the writer's round trip, the channel decoders with their
# encoders, action descriptors read and written back, and the block and resource readers (simple
# blocks, resources, slices, filter effects, pattern blocks, path records).
foreach(target psd_read psd_channels psd_descriptor psd_blocks)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_psd)
endforeach()
# The block-to-document mappings (paths, shape blocks, fills, warps, linked files, patterns).
qv_fuzz(psd_mappings SOURCES fuzz/psd_mappings.cpp DEPS qv_io)
