# The liquify field and the puppet warp over arbitrary input: strokes of any tool, size and points
# (huge, infinite and NaN values included) keep every dirty rectangle within the mesh; pins anywhere on
# small layers of any alpha give a warped surface without failing.
qv_fuzz(liquify_strokes SOURCES ${CMAKE_SOURCE_DIR}/fuzz/liquify_strokes.cpp DEPS qv_algo)
qv_fuzz(puppet_warp SOURCES ${CMAKE_SOURCE_DIR}/fuzz/puppet_warp.cpp DEPS qv_algo)
# The warp reader over any JSON (read, print, read again: the same warp; splits stay bounded) and the
# mesh resampler over any vertices, whose output stays within 2^20 + 1 pixels of the origin.
qv_fuzz(warp_params SOURCES ${CMAKE_SOURCE_DIR}/fuzz/warp_params.cpp DEPS qv_edit)
qv_fuzz(mesh_warp SOURCES ${CMAKE_SOURCE_DIR}/fuzz/mesh_warp.cpp DEPS qv_raster)
