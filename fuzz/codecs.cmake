# Our own parsers of outside bytes in the codecs. The Netpbm reader and the JPEG marker walks (with
# the JPEG reader behind them) are compiled from their own sources, so they build whatever the rest
# of the module needs from the compiler; the decode-entry target links the whole module.
set(QV_CODECS_CORE src/codecs/image/decoded_image.cpp src/codecs/format/catalogue.cpp
  src/codecs/image/convert.cpp)
list(TRANSFORM QV_CODECS_CORE PREPEND ${CMAKE_SOURCE_DIR}/)
qv_fuzz(codecs_pnm SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_pnm.cpp ${CMAKE_SOURCE_DIR}/src/codecs/pnm/pnm.cpp
  ${QV_CODECS_CORE} DEPS qv_base)
qv_fuzz(codecs_jpeg SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_jpeg.cpp ${CMAKE_SOURCE_DIR}/src/codecs/jpeg/jpeg_decode.cpp
  ${QV_CODECS_CORE} DEPS qv_base libjpeg-turbo::jpeg)
qv_fuzz(codecs_decode SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_decode.cpp DEPS qv_codecs)
# Per-format targets of the TIFF, OpenEXR, GIF, TGA, ICO, QOI and Radiance HDR readers.
foreach(kind tiff exr gif tga ico qoi hdr)
  qv_fuzz(codecs_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_${kind}.cpp DEPS qv_codecs)
endforeach()
