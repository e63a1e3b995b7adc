# Our own parsers of outside bytes in the codecs, each target linked to the whole module.
qv_fuzz(codecs_pnm SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_pnm.cpp DEPS qv_codecs)
qv_fuzz(codecs_jpeg SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_jpeg.cpp DEPS qv_codecs)
qv_fuzz(codecs_decode SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_decode.cpp DEPS qv_codecs)
# Per-format targets of the TIFF, OpenEXR, GIF, TGA, ICO, QOI, Radiance HDR and BMP readers.
foreach(kind tiff exr gif tga ico qoi hdr bmp)
  qv_fuzz(codecs_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_${kind}.cpp DEPS qv_codecs)
endforeach()
# The text parsers of web export: the XMP descriptive fields (with their writer) and the asset names.
qv_fuzz(codecs_xmp_info SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_xmp_info.cpp DEPS qv_codecs)
qv_fuzz(codecs_asset_names SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_asset_names.cpp DEPS qv_codecs)
# The EPS path writer over paths and names from the input.
qv_fuzz(paths_eps SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paths_eps.cpp DEPS qv_codecs)
