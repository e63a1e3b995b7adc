# Our own parsers of outside bytes in the codecs, each target linked to the whole module.
qv_fuzz(codecs_pnm SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_pnm.cpp DEPS qv_codecs)
qv_fuzz(codecs_jpeg SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_jpeg.cpp DEPS qv_codecs)
qv_fuzz(codecs_decode SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_decode.cpp DEPS qv_codecs)
# Per-format targets of the TIFF, OpenEXR, GIF, TGA, ICO, QOI, Radiance HDR and BMP readers.
foreach(kind tiff exr gif tga ico qoi hdr bmp)
  qv_fuzz(codecs_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_${kind}.cpp DEPS qv_codecs)
endforeach()
