# The gallery renderer over fuzzer bytes: any effect name and parameters on a 16 x 16 tile.
qv_fuzz(gallery_effect SOURCES ${CMAKE_SOURCE_DIR}/fuzz/gallery_effect.cpp DEPS qv_algo)
