# Flat export conversions: CMYK pictures to sRGB on one thread and on the pool, with lcms2 converting the
# same pixels through the same profile bytes as the peer when it is installed.
qv_bench(flat_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/flat_export.cpp DEPS qv_io qv_cms qv_codecs PEERS LCMS2)
